import assert from 'node:assert/strict';
import test from 'node:test';
import { allowedInstallerUrl, chooseInstaller, createUpdateChecker, digestOf, INSTALLER_RUNS_HERE, runUpdateCheck } from '../../main/companion/updates.js';
import { compareVersions } from '../../main/usage/snapshot-model.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const SHA = 'ab'.repeat(32);
const DOWNLOAD = 'https://github.com/dalmore/norvel-releases/releases/download/v26.48.0/NorvelSetup.exe';

test('versions compare by their dotted numbers', () => {
  const cases = [
    ['26.47.5', 'v26.47.5-beta', 0],
    ['26.48', '26.47.9', 1],
    ['26.47', '26.47.0', 0],
    ['V1.2.10', '1.2.9', 1],
    ['', '0.0.0', 0],
    ['1.2x.3', '1.2', 0],
  ];
  for (const [a, b, order] of cases) assert.equal(compareVersions(a, b), order, `${a} vs ${b}`);
});

test('installer URLs: https on the code host or its two asset hosts only', () => {
  const cases = [
    [DOWNLOAD, DOWNLOAD],
    ['https://objects.githubusercontent.com/x/setup.exe', 'https://objects.githubusercontent.com/x/setup.exe'],
    ['https://release-assets.githubusercontent.com/a', 'https://release-assets.githubusercontent.com/a'],
    ['  https://GitHub.com/a b  ', 'https://github.com/a%20b'],
    ['http://github.com/a', ''],
    ['https://github.com:8443/a', ''],
    ['https://evil.example/github.com/a', ''],
    ['https://github.com.evil.example/a', ''],
    ['https://api.github.com/repos/x', ''],
    ['not a url', ''],
    [42, ''],
  ];
  for (const [text, url] of cases) assert.equal(allowedInstallerUrl(text), url, String(text));
  assert.equal(digestOf(` ${SHA.toUpperCase()} `), SHA);
  assert.equal(digestOf(SHA.slice(1)), '', '63 digits');
  assert.equal(digestOf(`${SHA.slice(1)}g`), '', 'not hexadecimal');
});

test('choosing the installer from a manifest', () => {
  const cases = [
    [{ downloadUrl: DOWNLOAD, sha256: SHA }, { url: DOWNLOAD, sha256: SHA }, 'a URL field with its digest'],
    [{ installer_url: DOWNLOAD, hash: SHA.slice(1) }, { url: DOWNLOAD, sha256: '' }, 'a 63-digit digest is dropped'],
    [{ url: 'https://evil.example/setup.exe', assets: [{ name: 'a.exe', url: DOWNLOAD }] }, { url: '', sha256: '' }, 'a refused URL field does not fall back to the assets'],
    [
      { assets: [{ name: 'notes.txt', url: 'https://github.com/n' }, { name: 'Setup.MSIX', download_url: DOWNLOAD, sha256: SHA }] },
      { url: DOWNLOAD, sha256: SHA },
      'the first asset with an installer extension',
    ],
    [{ assets: [{ name: 'notes.txt' }, { name: 'readme', url: DOWNLOAD }] }, { url: DOWNLOAD, sha256: '' }, 'else the first asset with a URL'],
    [{ assets: [{ name: 'setup.exe', url: 'https://evil.example/setup.exe' }] }, { url: '', sha256: '' }, 'an asset on another host'],
    [{ assets: { linux: DOWNLOAD.replace('.exe', '.deb'), x64: { url: DOWNLOAD, hash: SHA } } }, { url: DOWNLOAD, sha256: SHA }, 'platform keys first'],
    [{ assets: { mac: 'https://github.com/mac.dmg' } }, { url: 'https://github.com/mac.dmg', sha256: '' }, 'then any value'],
    [{ assets: { windows: {} } }, { url: '', sha256: '' }, 'no URL anywhere'],
    [{ version: '1' }, { url: '', sha256: '' }, 'nothing named'],
  ];
  for (const [manifest, installer, why] of cases) assert.deepEqual(chooseInstaller(manifest), installer, why);
});

const release = (tag, assets, extra = {}) => ({
  tag_name: tag,
  html_url: `https://github.com/dalmore/norvel-releases/releases/tag/${tag}`,
  body: 'First line\n\n  Second line  \nThird',
  assets,
  ...extra,
});
const manifestAsset = (tag) => ({
  name: 'latest-windows.json',
  browser_download_url: `https://github.com/dalmore/norvel-releases/releases/download/${tag}/latest-windows.json`,
  url: `https://api.github.com/repos/dalmore/norvel-releases/releases/assets/${tag}`,
});

// A fetchJson over a table of URL -> {status, json}; other URLs reject. Records the requests.
function fakeNetwork(table) {
  const requests = [];
  const fetchJson = async (url, headers) => {
    requests.push({ url, headers });
    if (!Object.hasOwn(table, url)) throw new Error(`offline: ${url}`);
    return table[url];
  };
  return { fetchJson, requests };
}

test('a check walks the releases to the first readable manifest and reads its version and installer', async () => {
  const list = [release('v26.49.0', [{ name: 'NorvelSetup.exe' }]), release('v26.48.0-rc1', [{ name: 'NorvelSetup.exe' }, manifestAsset('v26.48.0-rc1')])];
  const manifestUrl = list[1].assets[1].browser_download_url;
  const apiUrl = list[1].assets[1].url;
  const network = fakeNetwork({
    'list': { status: 200, json: list },
    [apiUrl]: { status: 200, json: { version: 'v26.48.0-rc1', downloadUrl: DOWNLOAD, sha256: SHA } },
  });
  const native = [];
  const update = await runUpdateCheck({
    listUrl: 'list',
    fetchJson: network.fetchJson,
    installerRunsHere: true,
    nativeManifest: async (url) => {
      native.push(url);
      throw new Error('manifest http 404');
    },
  });
  assert.deepEqual(update, {
    state: 'available',
    installerRunsHere: true,
    version: '26.48.0',
    url: list[1].html_url,
    downloadUrl: DOWNLOAD,
    installerSha256: SHA,
    hasInstaller: true,
    assets: ['NorvelSetup.exe', 'latest-windows.json'],
    notes: 'First line\n\n  Second line  \nThird',
    notesPreview: 'First line\nSecond line',
  });
  assert.deepEqual(native, [manifestUrl, apiUrl], 'the native side is asked first for each candidate');
  assert.deepEqual(
    network.requests.map((r) => [r.url, r.headers]),
    [
      ['list', {}],
      [manifestUrl, {}],
      [apiUrl, { Accept: 'application/octet-stream' }],
    ],
  );
});

test('check outcomes where the installer runs: latest without an installer, errors with their texts', async () => {
  const tag = 'v26.50.0';
  const asset = manifestAsset(tag);
  const withManifest = (manifest, extra) => ({ list: { status: 200, json: [release(tag, [asset], extra)] }, [asset.browser_download_url]: { status: 200, json: manifest } });
  const cases = [
    [withManifest({ downloadUrl: 'https://evil.example/setup.exe' }), { state: 'latest', version: '26.50.0', hasInstaller: false }, 'an installer on another host'],
    [withManifest({ version: '26.47.5', downloadUrl: DOWNLOAD }), { state: 'latest', version: '26.47.5', hasInstaller: true }, 'the same version'],
    [withManifest({ downloadUrl: DOWNLOAD }, { tag_name: undefined, name: undefined }), { state: 'latest', version: 'Latest', hasInstaller: true }, 'no version anywhere'],
    [{ list: { status: 503, json: {} } }, { state: 'error', couldNotCheck: true, error: 'HTTP 503' }, 'the list fails'],
    [{ list: { status: 200, json: undefined } }, { state: 'error', couldNotCheck: true, error: 'invalid release list' }, 'the list is not JSON'],
    [{}, { state: 'error', couldNotCheck: true, error: 'offline: list' }, 'nothing answers'],
    [{ list: { status: 200, json: [release(tag, [{ name: 'setup.exe' }])] } }, { state: 'error', couldNotCheck: true, error: 'No Windows update info was found.' }, 'no manifest asset'],
    [{ list: { status: 200, json: [release(tag, [asset])], [asset.browser_download_url]: { status: 404, json: {} } } }, { state: 'error', couldNotCheck: true, error: 'No Windows update info was found.' }, 'manifest not found'],
    [{ list: { status: 200, json: release(tag, [asset]) }, [asset.browser_download_url]: { status: 200, json: { downloadUrl: DOWNLOAD } } }, { state: 'available', version: '26.50.0' }, 'one release object, not a list'],
    [{ list: { status: 200, json: [] } }, { state: 'error', couldNotCheck: true, error: 'No Windows update info was found.' }, 'an empty list'],
  ];
  for (const [table, expected, why] of cases) {
    const update = await runUpdateCheck({ listUrl: 'list', fetchJson: fakeNetwork(table).fetchJson, appVersion: '26.47.5', installerRunsHere: true });
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(update[key], value, `${why}: ${key}`);
    if (update.state === 'error') assert.deepEqual(Object.keys(update).sort(), ['couldNotCheck', 'error', 'state'], why);
  }
});

test('where the installer cannot run, a newer release is available without one, for its release page', async () => {
  const tag = 'v26.50.0';
  const asset = manifestAsset(tag);
  const withManifest = (manifest) => ({ list: { status: 200, json: [release(tag, [asset])] }, [asset.browser_download_url]: { status: 200, json: manifest } });
  const cases = [
    [withManifest({ downloadUrl: DOWNLOAD, sha256: SHA }), { state: 'available', version: '26.50.0', hasInstaller: false, downloadUrl: '', installerSha256: '' }, 'a newer release with its installer'],
    [withManifest({ downloadUrl: 'https://evil.example/setup.exe' }), { state: 'available', hasInstaller: false }, 'a newer release whose installer would be refused anyway'],
    [withManifest({ version: '26.47.5', downloadUrl: DOWNLOAD }), { state: 'latest', hasInstaller: false }, 'the same version'],
    [{ list: { status: 200, json: [] } }, { state: 'error', error: 'No update info was found.' }, 'no word of another system'],
  ];
  for (const [table, expected, why] of cases) {
    const update = await runUpdateCheck({ listUrl: 'list', fetchJson: fakeNetwork(table).fetchJson, appVersion: '26.47.5', installerRunsHere: false });
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(update[key], value, `${why}: ${key}`);
  }
  assert.equal(INSTALLER_RUNS_HERE, false, 'this build runs on Linux');
});

test('the daily throttle: no request within 24 h of a success; failures keep the stored time', async () => {
  const DAY = 86_400_000;
  let clock = 10 * DAY;
  let outcome = { state: 'latest', version: '26.47.5' };
  const storage = new MemoryStorage();
  const holder = { update: { state: 'idle', lastCheckedAt: clock - 3_600_000 } };
  const checks = [];
  const tracked = [];
  const checkForUpdate = createUpdateChecker({
    holder,
    storage,
    now: () => clock,
    check: async () => {
      checks.push(clock);
      return outcome;
    },
    track: (name, props) => tracked.push([name, props]),
    appVersion: '26.47.5',
  });

  // An hour after a successful check: the program's own version, no request.
  assert.deepEqual(await checkForUpdate(false), { state: 'latest', version: '26.47.5', lastCheckedAt: clock - 3_600_000 });
  assert.equal(checks.length, 0);

  // Forced: a request; success stores the time.
  outcome = { state: 'available', version: '26.48.0', hasInstaller: true };
  await checkForUpdate(true);
  assert.deepEqual([checks.length, holder.update.lastCheckedAt, storage.getItem('norvel.updates.lastCheckedAt')], [1, clock, String(clock)]);
  assert.deepEqual(tracked, [['update_available', { version: '26.48.0', has_installer: true }]]);

  // A day later a failure keeps the stored time, so the next start checks again.
  clock += DAY;
  outcome = { state: 'error', couldNotCheck: true, error: 'HTTP 500' };
  await checkForUpdate(false);
  assert.equal(holder.update.lastCheckedAt, clock - DAY);
  assert.equal(storage.getItem('norvel.updates.lastCheckedAt'), String(clock - DAY));
  await checkForUpdate(false);
  assert.equal(checks.length, 3);
});

test('a check that is running is not started again unless forced', async () => {
  const pending = [];
  const holder = { update: { state: 'idle', lastCheckedAt: 0 } };
  let started = 0;
  const checkForUpdate = createUpdateChecker({
    holder,
    storage: new MemoryStorage({ 'norVel.lastUpdateCheck.v1': '5' }),
    check: () => {
      started += 1;
      return new Promise((resolve) => pending.push(() => resolve({ state: 'latest', version: '1' })));
    },
  });
  const first = checkForUpdate(false);
  assert.equal(holder.update.state, 'checking');
  assert.equal((await checkForUpdate(false)).state, 'checking');
  assert.equal(started, 1);
  const forced = checkForUpdate(true);
  assert.equal(started, 2);
  for (const release of pending) release();
  await Promise.all([first, forced]);
  assert.equal(holder.update.state, 'latest');
});

test('installing: without an installer the release page; with one the native install, its failure toasted', async () => {
  const { createUpdateInstaller } = await import('../../main/companion/update-control.js');
  const run = async (update, invoke) => {
    const seen = [];
    const install = createUpdateInstaller({
      holder: { update },
      invoke: invoke && (async (command, args) => {
        seen.push(['invoke', command, args]);
        return invoke();
      }),
      open: (url) => seen.push(['open', url]),
      refuse: (url) => seen.push(['refuse', url]),
      toast: (text) => seen.push(['toast', text]),
      track: (name, props) => seen.push(['track', name, props]),
      flush: async () => seen.push(['flush']),
      unknown: () => 'Unknown',
    });
    await install();
    return seen;
  };
  const page = 'https://github.com/dalmore/norvel-releases/releases/tag/v26.50.0';
  const installable = { url: page, version: '26.50.0', downloadUrl: DOWNLOAD, installerSha256: SHA, hasInstaller: true };
  assert.deepEqual(await run({ url: page, version: '26.50.0', downloadUrl: '', hasInstaller: false }, async () => null), [['open', page]], 'no installer here: the release page, nothing else');
  assert.deepEqual(await run(installable, async () => null), [
    ['track', 'update_installed', { version: '26.50.0' }],
    ['flush'],
    ['invoke', 'install_update', { url: DOWNLOAD, expectedSha256: SHA }],
  ]);
  assert.deepEqual((await run(installable, async () => Promise.reject('update sha256 mismatch'))).slice(3), [['toast', 'update sha256 mismatch'], ['open', page]], 'the release page, not the installer');
  assert.deepEqual((await run({ ...installable, url: '' }, async () => Promise.reject(''))).slice(3), [['toast', 'Unknown'], ['open', 'https://github.com/dalmore/norvel-releases/releases/latest']]);
  assert.deepEqual((await run(installable, null)).at(-1), ['open', page], 'outside the shell');
  // The release list names the page; only one of the release repository's pages opens.
  const rows = [
    ['http://evil.example/release', false, 'another site'],
    ['https://github.com@evil.example/dalmore/norvel-releases/releases', false, 'the host behind user information'],
    ['http:///etc/passwd', false, 'no host'],
    ['http://github.com/dalmore/norvel-releases/releases/tag/v1', false, 'plain http'],
    ['https://github.com:8443/dalmore/norvel-releases/releases/tag/v1', false, 'another port'],
    ['https://github.com/dalmore/other/releases/tag/v1', false, 'another repository'],
    ['https://github.com/dalmore/norvel-releases/releases/../../other/releases', false, 'out of the repository by ".."'],
    ['https://github.com/dalmore/norvel-releasesX/releases', false, 'a longer repository name'],
    ['https://github.com.evil.example/dalmore/norvel-releases/releases', false, 'a host that begins like it'],
    ['javascript:alert(1)', false, 'a script'],
    ['https://github.com/dalmore/norvel-releases/releases/tag/v26.50.0', true, 'a release page'],
    ['https://github.com/dalmore/norvel-releases/releases', true, 'the releases'],
    ['https://GitHub.com/dalmore/norvel-releases/releases/latest', true, 'the host in capitals'],
  ];
  for (const [url, opens, why] of rows) {
    const seen = await run({ url, version: '26.50.0', downloadUrl: '', hasInstaller: false }, null);
    assert.deepEqual(seen, [[opens ? 'open' : 'refuse', opens ? new URL(url).href : url]], why);
  }
});
