// The maker's account service as this page reaches it, settled at start-up.
export const services = {
  // The account API base URL (a loopback developer override, else the maker's API).
  accountApiBase: '',
  // Whether Google sign-in can run: both the API base and the client id are set.
  signInConfigured: false,
};
