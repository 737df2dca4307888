// The remote hosts the page's own requests reach, by role. The content-security policy's
// connect-src allows exactly these origins besides the page's own (the native side builds it; the
// copy in tools/asset_table/base-policy.txt is compared with it, and with this table, by tests).
export const HOSTS = Object.freeze({
  connector: 'http://127.0.0.1:8765',
  openaiStatus: 'https://status.openai.com',
  claudeStatus: 'https://status.claude.com',
  googleCloudStatus: 'https://status.cloud.google.com',
  npmRegistry: 'https://registry.npmjs.org',
  codeHostApi: 'https://api.github.com',
  codeHost: 'https://github.com',
  codeHostDownloads: 'https://objects.githubusercontent.com',
  codeHostReleaseAssets: 'https://release-assets.githubusercontent.com',
  telemetry: 'https://telemetry.norvel.app',
  discover: 'https://discover.norvel.app',
  accountApi: 'https://api.norvel.app',
  makerSite: 'https://norvel.app',
});
