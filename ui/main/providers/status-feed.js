// Provider status feeds and CLI versions, and the connector configuration store. The providers
// feature fills these in.

// Refreshes the provider status and CLI information; `force` ignores the cache.
export async function refreshProviderStatus({ force = false } = {}) {
  void force;
}

// The connector configuration store: `load` resolves to true when it brought new data.
export const providerConfigStore = {
  loading: false,
  load: async ({ force = false } = {}) => {
    void force;
    return false;
  },
};

// Opens the native file picker for a provider's desktop app.
export async function chooseDesktopApp(provider) {
  void provider;
}
