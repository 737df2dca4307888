// The remote hosts the page reaches, by role. Each is also an origin of the pages' content-security
// policy (tools/asset_table/base-policy.txt and the native policy); a test keeps them together.

// The code host and its two release-asset download hosts: the only hosts an update installer
// may come from.
export const RELEASE_DOWNLOAD_HOSTS = Object.freeze(['github.com', 'objects.githubusercontent.com', 'release-assets.githubusercontent.com']);
