// The remote origins the main page may reach with its own requests (fetch), by role. The
// program's content-security policy allows exactly these in connect-src; a test holds the two
// lists equal, so a feature that needs a new origin adds it here and to the policy together.
// Requests the native side makes for the page (discover, sponsor, account API) need no entry, but
// their browser-only fallbacks do.

export const PAGE_HOSTS = Object.freeze({
  // The local connector, read directly only without the native bridge.
  connector: 'http://127.0.0.1:8765',
  // The providers' public status pages.
  openaiStatus: 'https://status.openai.com',
  claudeStatus: 'https://status.claude.com',
  googleCloudStatus: 'https://status.cloud.google.com',
  // The package registry that names the CLIs' latest versions.
  npmRegistry: 'https://registry.npmjs.org',
  // The code host: its API (release list), its site and its download hosts.
  codeHostApi: 'https://api.github.com',
  codeHost: 'https://github.com',
  codeHostDownloads: 'https://objects.githubusercontent.com',
  codeHostReleaseAssets: 'https://release-assets.githubusercontent.com',
  // The maker's services: telemetry and sponsor slots, the discover and status feeds, the
  // account API, and the web site (trends).
  makerTelemetry: 'https://telemetry.norvel.app',
  makerDiscover: 'https://discover.norvel.app',
  makerAccountApi: 'https://api.norvel.app',
  makerSite: 'https://norvel.app',
});


// The hosts an update installer may be downloaded from: the code host and its two download hosts.
export const RELEASE_DOWNLOAD_HOSTS = Object.freeze(
  [PAGE_HOSTS.codeHost, PAGE_HOSTS.codeHostDownloads, PAGE_HOSTS.codeHostReleaseAssets].map((origin) => new URL(origin).host),
);
