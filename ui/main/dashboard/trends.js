// The trends feed. The trends screen fills this in.

// Starts a trends fetch when the cached feed is stale.
export function refreshTrendsIfStale() {}
