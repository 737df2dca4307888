// The provider CLIs: what the native probe finds installed on this machine and the newest version
// each CLI's package has on the npm registry, for the overview's "Server Status & Versions" and
// the provider detail. The registry is asked at most once an hour unless forced; a failed request
// keeps the last version it gave, and nothing of it is ever shown as an error. The readers are
// pure; the store takes fetch and the clock as arguments.
import { isPlainObject } from './numbers.js';
import { compareVersions } from './snapshot-model.js';
import { boundedText, isDigit, runEndFrom } from '../spine/text.js';
import { timedGet } from './feeds.js';

export const REGISTRY_REFRESH_SPACING_MS = 3_600_000;
export const REGISTRY_MAX_CHARS = 256_000;
const VERSION_MAX_CHARS = 64;

// A text of the probe's reply, cut to what the pages keep of a text.
const text = (value) => (typeof value === 'string' ? boundedText(value) : null);

// The dotted version number in what a CLI prints for `--version` ("codex-cli 0.46.0",
// "2.0.14 (Claude Code)"), or null when it holds none.
export function versionNumberOf(value) {
  if (typeof value !== 'string') return null;
  // Each run of digits is read once: one that is not followed by "." and a digit cannot begin a
  // version anywhere inside it either.
  for (let start = 0; start < value.length; ) {
    if (!isDigit(value[start])) {
      start += 1;
      continue;
    }
    let end = runEndFrom(value, start, isDigit);
    while (value[end] === '.' && isDigit(value[end + 1])) end = runEndFrom(value, end + 1, isDigit);
    if (value.slice(start, end).includes('.')) return value.slice(start, end);
    start = end;
  }
  return null;
}

// The rows of a `get_cli_versions` reply that name a provider; anything else reads as no rows.
export function cliVersionRows(reply) {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((row) => isPlainObject(row) && typeof row.provider === 'string' && row.provider !== '')
    .map((row) => ({
      provider: row.provider,
      command: text(row.command) ?? row.provider,
      installed: row.installed === true,
      version: text(row.version),
      path: text(row.path),
      error: text(row.error),
    }));
}

// The registry document of a package's latest version: its address under the package's address.
export const latestVersionUrl = (registryUrl) => `${registryUrl}/latest`;

// The version a registry document names, when it is a plain dotted version of sane length.
export function publishedVersionOf(document) {
  const version = isPlainObject(document) ? document.version : null;
  if (typeof version !== 'string' || version.length > VERSION_MAX_CHARS || !/^\d+(\.\d+)+([-+][0-9A-Za-z.-]*)?$/.test(version)) return null;
  return version;
}

async function readLatest(descriptor, { fetch, setTimer, clearTimer }) {
  const init = { cache: 'no-store', headers: { Accept: 'application/json' } };
  const { response, body } = await timedGet(fetch, latestVersionUrl(descriptor.registryUrl), { setTimer, clearTimer }, init, REGISTRY_MAX_CHARS);
  if (!response.ok || body === null) return null;
  try {
    return publishedVersionOf(JSON.parse(body));
  } catch {
    return null;
  }
}

// The newest published versions: `value` maps a provider id to {version, fetchedAt}.
//   fetch; now(); setTimer/clearTimer.
export function createRegistryStore({ fetch = globalThis.fetch, now = () => Date.now(), setTimer = (run, ms) => setTimeout(run, ms), clearTimer = (timer) => clearTimeout(timer) } = {}) {
  const store = { value: {}, refresh };
  let lastAttempt = null;
  let inFlight = null;

  // Asks the registry for every descriptor that names a package (all at once); resolves to the
  // versions known afterwards. Within an hour of the last attempt, unless forced, nothing is asked.
  function refresh(descriptors, force = false) {
    if (inFlight) return inFlight;
    if (!force && lastAttempt !== null && now() - lastAttempt < REGISTRY_REFRESH_SPACING_MS) return Promise.resolve(store.value);
    lastAttempt = now();
    const packaged = descriptors.filter((descriptor) => typeof descriptor.registryUrl === 'string' && descriptor.registryUrl !== '');
    inFlight = Promise.all(
      packaged.map(async (descriptor) => {
        try {
          return [descriptor.key, await readLatest(descriptor, { fetch, setTimer, clearTimer })];
        } catch {
          return [descriptor.key, null];
        }
      }),
    )
      .then((results) => {
        const next = { ...store.value };
        for (const [key, version] of results) if (version !== null) next[key] = { version, fetchedAt: now() };
        store.value = next;
        return store.value;
      })
      .finally(() => {
        inFlight = null;
      });
    return inFlight;
  }

  return store;
}

// What the pages show of a provider's CLI: whether the probe ran for it and found it, the version
// it reports (its dotted number), the newest published one and whether that is newer. Null when
// nothing at all is known.
export function providerCliInfo(state, id) {
  const row = (Array.isArray(state?.cliVersions) ? state.cliVersions : []).find((entry) => entry.provider === id) ?? null;
  const registries = state?.intelligence?.registries;
  const latest = isPlainObject(registries) && Object.hasOwn(registries, id) ? (registries[id]?.version ?? null) : null;
  if (row === null && latest === null) return null;
  const version = row?.installed ? versionNumberOf(row.version) : null;
  return {
    id,
    probed: row !== null,
    installed: row?.installed === true,
    command: row?.command ?? '',
    path: row?.installed ? (row.path ?? '') : '',
    version,
    latest,
    updateAvailable: version !== null && latest !== null && compareVersions(latest, version) > 0,
  };
}

// The line of texts that tells a provider's CLI state, and the chip when an update is available.
//   l(key, ...values): the page's texts.
export function cliVersionTexts(info, l) {
  if (info === null) return null;
  const parts = [];
  if (info.probed) {
    if (!info.installed) parts.push(l('cliNotInstalled'));
    else parts.push(info.version ? l('cliInstalledVersion', info.version) : l('cliVersionUnknown'));
  }
  if (info.latest) parts.push(l('cliLatestVersion', info.latest));
  return { line: parts.join(' · '), update: info.updateAvailable ? l('cliUpdateAvailable') : '' };
}
