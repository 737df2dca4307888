// The account session kept by the native side. The account feature fills this in.

// Refreshes the account session at start.
export async function refreshAccountSession() {}
