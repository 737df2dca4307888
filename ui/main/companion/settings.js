// Settings kept in step with the system at start: launch at log-on and the update check. The
// settings destination fills these in.

// Reads the launch-at-log-on state into the page.
export async function syncLaunchAtLogin() {}

// Checks for a newer release; `force` skips the check's own spacing.
export async function checkForUpdates({ force = false } = {}) {
  void force;
}
