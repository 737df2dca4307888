// Whether a newer release of the program exists: the release list of the maker's release
// repository, each release's Windows manifest (`latest-windows.json`) and the installer it names,
// checked at most once a day unless forced. The requests come in as functions, so the check runs
// the same against the network, the native side or a test's fakes.
import { APP_VERSION, HOST_PLATFORM, LATEST_RELEASE_URL, UPDATE_CHECK_INTERVAL_MS, UPDATE_MANIFEST_ASSET } from '../spine/constants.js';
import { RELEASE_DOWNLOAD_HOSTS } from '../spine/hosts.js';
import { isPlainObject } from '../usage/numbers.js';
import { compareVersions } from '../usage/snapshot-model.js';

// The releases carry a Windows installer: on any other system it cannot run, and a newer release
// is offered through its release page instead.
export const INSTALLER_RUNS_HERE = HOST_PLATFORM === 'windows';

export const LAST_CHECKED_KEY = 'norvel.updates.lastCheckedAt';
export const LEGACY_LAST_CHECKED_KEY = 'norVel.lastUpdateCheck.v1';
const MAX_DISPLAY_ASSETS = 4;
const INSTALLER_EXTENSION = /\.(exe|msi|msix|msixbundle)$/i;

const nonEmptyText = (value) => typeof value === 'string' && value.trim() !== '';
const firstText = (object, keys) => {
  for (const key of keys) if (nonEmptyText(object?.[key])) return object[key].trim();
  return '';
};

// A version as shown: trimmed, without a leading "v", cut at the first "-".
export const normalizeVersion = (text) => String(text ?? '').trim().replace(/^[vV]/, '').split('-')[0];

// A SHA-256 digest as 64 lower-case hexadecimal digits, or the empty text.
export function digestOf(value) {
  const text = typeof value === 'string' ? value.trim().toLowerCase() : '';
  return /^[0-9a-f]{64}$/.test(text) ? text : '';
}

// The normalised installer URL when it parses, is https and names the code host or one of its
// release-asset hosts exactly (no other port); else the empty text.
export function allowedInstallerUrl(text) {
  if (typeof text !== 'string') return '';
  let url;
  try {
    url = new URL(text.trim());
  } catch {
    return '';
  }
  return url.protocol === 'https:' && RELEASE_DOWNLOAD_HOSTS.includes(url.host) ? url.href : '';
}

const URL_FIELDS = ['downloadUrl', 'download_url', 'url'];
const hasUrlField = (asset) => isPlainObject(asset) && URL_FIELDS.some((key) => nonEmptyText(asset[key]));
const digestField = (object) => digestOf(object?.sha256 ?? object?.hash);

function fromAsset(asset) {
  if (typeof asset === 'string') return { url: allowedInstallerUrl(asset), sha256: '' };
  return { url: allowedInstallerUrl(firstText(asset, URL_FIELDS)), sha256: digestField(asset) };
}

// The installer a manifest names: {url, sha256}, url empty when there is no acceptable one.
export function chooseInstaller(manifest) {
  const none = { url: '', sha256: '' };
  const named = firstText(manifest, ['downloadUrl', 'download_url', 'installerUrl', 'installer_url', 'url']);
  if (named) {
    const url = allowedInstallerUrl(named);
    return url ? { url, sha256: digestField(manifest) } : none;
  }
  const assets = manifest?.assets;
  if (Array.isArray(assets)) {
    const installer =
      assets.find((asset) => isPlainObject(asset) && INSTALLER_EXTENSION.test(firstText(asset, ['name']) || firstText(asset, ['url']))) ??
      assets.find(hasUrlField);
    return installer ? fromAsset(installer) : none;
  }
  if (isPlainObject(assets)) {
    const preferred = ['windows', 'win64', 'x64', 'installer'].filter((key) => Object.hasOwn(assets, key)).map((key) => assets[key]);
    const candidate = [...preferred, ...Object.values(assets)].find((value) => nonEmptyText(value) || hasUrlField(value));
    return candidate === undefined ? none : fromAsset(candidate);
  }
  return none;
}

function displayAssets(manifest, release) {
  let names = [];
  if (Array.isArray(manifest.assets)) {
    names = manifest.assets.map((asset) => (typeof asset === 'string' ? asset : firstText(asset, ['name']) || firstText(asset, ['url']))).filter(Boolean);
  } else if (isPlainObject(manifest.assets)) {
    names = Object.keys(manifest.assets);
  }
  if (names.length === 0 && Array.isArray(release.assets)) names = release.assets.map((asset) => firstText(asset, ['name'])).filter(Boolean);
  return names.slice(0, MAX_DISPLAY_ASSETS);
}

const notesPreview = (notes) =>
  notes
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(Boolean)
    .slice(0, 2)
    .join('\n');

// The update record of a release and its manifest, for a program at `appVersion`. Where the
// installer cannot run (`installerRunsHere` false) a newer release is available without one: it
// is installed by hand from its release page.
export function updateFromRelease(release, manifest, appVersion = APP_VERSION, installerRunsHere = INSTALLER_RUNS_HERE) {
  const chosen = chooseInstaller(manifest);
  const installer = installerRunsHere ? chosen : { url: '', sha256: '' };
  const version = normalizeVersion(firstText(manifest, ['version', 'tagName', 'tag_name']) || firstText(release, ['tag_name', 'name']) || 'Latest');
  const hasInstaller = installer.url !== '';
  const newer = compareVersions(version, appVersion) > 0;
  const notes = (nonEmptyText(manifest.notes) ? manifest.notes : nonEmptyText(release.body) ? release.body : '').trim();
  return {
    state: newer && (hasInstaller || !installerRunsHere) ? 'available' : 'latest',
    installerRunsHere,
    version,
    url: firstText(release, ['html_url']) || LATEST_RELEASE_URL,
    downloadUrl: installer.url,
    installerSha256: installer.sha256,
    hasInstaller,
    assets: displayAssets(manifest, release),
    notes,
    notesPreview: notesPreview(notes),
  };
}

const failure = (error) => ({ state: 'error', couldNotCheck: true, error: error || 'Unknown' });
const messageOf = (error) => String(error?.message ?? error ?? '');

// Reads one release's manifest: each candidate URL through the native side first (when given),
// then directly; the first object that parses is the manifest, else null.
async function readManifest(asset, { nativeManifest, fetchJson }) {
  const candidates = [asset.browser_download_url, asset.url].filter(nonEmptyText);
  for (const url of candidates) {
    if (nativeManifest) {
      try {
        const manifest = JSON.parse(await nativeManifest(url));
        if (isPlainObject(manifest)) return manifest;
      } catch {
        // Falls through to the direct request.
      }
    }
    try {
      const apiForm = url === asset.url;
      const reply = await fetchJson(url, apiForm ? { Accept: 'application/octet-stream' } : {});
      if (reply.status >= 200 && reply.status < 300 && isPlainObject(reply.json)) return reply.json;
    } catch {
      // The next candidate.
    }
  }
  return null;
}

// One check against the release list at `listUrl`. `fetchJson(url, headers)` resolves to
// {status, json} (json undefined when the body is not JSON) or rejects; `nativeManifest(url)`,
// when given, resolves to a manifest's text.
export async function runUpdateCheck({ listUrl, fetchJson, nativeManifest = null, appVersion = APP_VERSION, installerRunsHere = INSTALLER_RUNS_HERE }) {
  let releases;
  try {
    const reply = await fetchJson(listUrl, {});
    if (reply.status < 200 || reply.status >= 300) return failure(`HTTP ${reply.status}`);
    if (reply.json === undefined) return failure('invalid release list');
    const body = reply.json;
    releases = Array.isArray(body) ? body : body === null || body === '' ? [] : [body];
  } catch (error) {
    return failure(messageOf(error));
  }
  for (const release of releases.filter(isPlainObject)) {
    const asset = Array.isArray(release.assets) ? release.assets.find((item) => isPlainObject(item) && item.name === UPDATE_MANIFEST_ASSET) : undefined;
    if (!asset) continue;
    const manifest = await readManifest(asset, { nativeManifest, fetchJson });
    if (manifest) return updateFromRelease(release, manifest, appVersion, installerRunsHere);
  }
  return failure(installerRunsHere ? 'No Windows update info was found.' : 'No update info was found.');
}

// The stored time of the last successful check (the legacy key moves to the current one).
export function readLastChecked(storage) {
  let value = storage.getItem(LAST_CHECKED_KEY);
  if (value === null) {
    value = storage.getItem(LEGACY_LAST_CHECKED_KEY);
    if (value !== null) {
      storage.setItem(LAST_CHECKED_KEY, value);
      storage.removeItem(LEGACY_LAST_CHECKED_KEY);
    }
  }
  return Number(value) || 0;
}

// The throttled check over a holder of the update state (`holder.update`). `check()` runs one
// check; `now()` is the clock; `render()` draws; `track(name, props)` queues telemetry.
export function createUpdateChecker({ holder, storage, check, now = Date.now, render = () => {}, track = () => {}, appVersion = APP_VERSION }) {
  let running = 0;
  return async function checkForUpdate(force = false) {
    if (!force && running > 0) return holder.update;
    const lastCheckedAt = holder.update.lastCheckedAt || 0;
    if (!force && lastCheckedAt > 0 && now() - lastCheckedAt < UPDATE_CHECK_INTERVAL_MS) {
      if (holder.update.state === 'idle') holder.update = { ...holder.update, state: 'latest', version: appVersion, lastCheckedAt };
      return holder.update;
    }
    holder.update = { ...holder.update, state: 'checking', lastCheckedAt };
    if (force) render();
    running += 1;
    let result;
    try {
      result = await check();
    } catch (error) {
      result = failure(messageOf(error));
    } finally {
      running -= 1;
    }
    let checkedAt = lastCheckedAt;
    if (result.state !== 'error') {
      checkedAt = now();
      try {
        storage.setItem(LAST_CHECKED_KEY, String(checkedAt));
        storage.removeItem(LEGACY_LAST_CHECKED_KEY);
      } catch {
        // The next start checks again.
      }
    }
    holder.update = { ...result, lastCheckedAt: checkedAt };
    if (result.state === 'available') track('update_available', { version: result.version, has_installer: result.hasInstaller });
    return holder.update;
  };
}
