import assert from 'node:assert/strict';
import test from 'node:test';
import { createProviderConfigStore, managementAvailable, providerEnabled } from '../../main/providers/config-store.js';
import { FakeClock, fakeInvoke, settle } from './support/fake-clock.mjs';

const t = (key) => key;
const newState = (snapshot = null) => ({
  snapshot,
  toast: '',
  providerConfig: { providers: {}, desktopApps: {}, loading: false, writeError: '', loadedAt: 0 },
});

// A deferred answer a test resolves or rejects when it wants.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function storeWith(handlers, { state = newState(), clock = new FakeClock(), fetch } = {}) {
  const invoke = handlers === null ? null : fakeInvoke(handlers);
  let renders = 0;
  let refreshes = 0;
  const store = createProviderConfigStore({
    state,
    invoke,
    fetch,
    now: clock.now,
    render: () => renders++,
    refreshSnapshot: async () => refreshes++,
    t,
  });
  return { store, state, invoke, clock, renders: () => renders, refreshes: () => refreshes };
}

const plain = (value) => JSON.parse(JSON.stringify(value));

test('management needs a connector that offers its configuration', () => {
  const rows = [
    [null, '', true, 'no snapshot yet'],
    [{ capabilities: ['config.providers'] }, '', true],
    [{ capabilities: 'connector.config' }, '', true],
    [{ capabilities: { 'connector.config': {}, 'config.providers': false } }, '', true],
    [{ capabilities: { 'config.providers': null, other: true } }, '', false],
    [{ capabilities: ['snapshot.v1'] }, '', false, 'loads, but the connector cannot change it'],
    [{}, '', false],
    [null, 'requires_update', false, 'the connector is too old'],
    [{ capabilities: ['config.providers'] }, 'could_not_reach', true],
  ];
  for (const [snapshot, writeError, expected, why] of rows) {
    const state = newState(snapshot);
    state.providerConfig.writeError = writeError;
    assert.equal(managementAvailable(state), expected, why ?? JSON.stringify(snapshot));
  }
  assert.equal(providerEnabled({ providers: { codex: { enabled: false }, claude: { enabled: 0 } } }, 'codex'), false);
  assert.equal(providerEnabled({ providers: { codex: { enabled: false }, claude: { enabled: 0 } } }, 'claude'), true);
  assert.equal(providerEnabled({ providers: {} }, 'constructor'), true);
});

test('loads are spaced 30 s apart unless forced, and a 404 is reported once', async () => {
  const clock = new FakeClock();
  let answer = () => ({ providers: { codex: { enabled: false, extra: 1 } }, desktopApps: { claude: { path: 'C:/Claude.exe' } } });
  const { store, state, invoke } = storeWith({ get_provider_config: () => answer() }, { clock });
  assert.equal(await store.loadProviderConfig(false), true);
  assert.deepEqual(plain(state.providerConfig.providers), { codex: { enabled: false, extra: 1 } });
  assert.equal(Object.getPrototypeOf(state.providerConfig.providers), null, 'maps keyed by connector ids have no prototype');
  assert.equal(state.providerConfig.desktopApps.claude.path, 'C:/Claude.exe');
  await clock.advance(29_999);
  assert.equal(await store.loadProviderConfig(false), false);
  assert.equal(invoke.named('get_provider_config').length, 1, 'no request within 30 s');

  answer = () => {
    throw new Error('requires_update');
  };
  assert.equal(await store.loadProviderConfig(true), true, 'the first 404 asks for a render');
  assert.equal(state.providerConfig.writeError, 'requires_update');
  assert.equal(store.managementAvailable(), false);
  assert.equal(await store.loadProviderConfig(true), false, 'the same error again does not');
  answer = () => {
    throw new Error('could_not_reach');
  };
  assert.equal(await store.loadProviderConfig(true), false);
  assert.equal(state.providerConfig.providers.codex.enabled, false, 'an unreachable connector keeps the last values');
  answer = () => ({ providers: {} });
  assert.equal(await store.loadProviderConfig(true), true);
  assert.equal(state.providerConfig.writeError, '', 'a connector that answers is new enough');
});

test('toggles made while a batch is under way go out as one further batch', async () => {
  const answers = [];
  const { store, state, invoke } = storeWith({
    get_provider_config: () => ({ providers: plain(state.providerConfig.providers) }),
    set_providers_enabled: ({ changes }) => {
      const answer = deferred();
      answers.push(answer);
      return answer.promise.then(() => ({ providers: Object.fromEntries(Object.entries(changes).map(([id, enabled]) => [id, { enabled }])) }));
    },
  });
  const first = store.setProviderEnabled('codex', false);
  assert.equal(state.providerConfig.loading, true, 'a toggle marks the store busy at once');
  assert.equal(state.providerConfig.providers.codex.enabled, false, 'and shows at once');
  await settle();
  const others = ['claude', 'gemini', 'kimi'].map((id) => store.setProviderEnabled(id, false));
  answers[0].resolve();
  await settle();
  answers[1].resolve();
  const results = await Promise.all([first, ...others]);
  const batches = invoke.named('set_providers_enabled').map((call) => call.args.changes);
  assert.deepEqual(batches, [{ codex: false }, { claude: false, gemini: false, kimi: false }]);
  assert.ok(results.every((result) => result.error === '' && result.superseded === false));
  assert.equal(state.providerConfig.loading, false);
});

test('a second toggle of a provider before its batch is sent supersedes the first', async () => {
  const { store, invoke } = storeWith({ get_provider_config: { providers: {} }, set_providers_enabled: { providers: { codex: { enabled: false } } } });
  const on = store.setProviderEnabled('codex', true);
  const off = store.setProviderEnabled('codex', false);
  assert.deepEqual(await on, { error: '', superseded: true });
  assert.deepEqual(await off, { error: '', superseded: false });
  assert.deepEqual(
    invoke.named('set_providers_enabled').map((call) => call.args.changes),
    [{ codex: false }],
  );
});

test('a failed toggle keeps its override until the re-read, then the server value shows', async () => {
  const server = { codex: { enabled: true } };
  const read = deferred();
  let reads = 0;
  const { store, state, refreshes } = storeWith({
    get_provider_config: () => (++reads === 1 ? { providers: server } : read.promise.then(() => ({ providers: server }))),
    set_providers_enabled: () => {
      throw new Error('could_not_reach');
    },
  });
  await store.loadProviderConfig(true);
  const result = store.setProviderEnabled('codex', false);
  await settle();
  assert.equal(state.providerConfig.writeError, 'could_not_reach');
  assert.equal(state.toast, 'providersToggleFailed');
  assert.equal(state.providerConfig.providers.codex.enabled, false, 'the switch does not flicker back before the re-read');
  read.resolve();
  assert.deepEqual(await result, { error: 'could_not_reach', superseded: false });
  assert.equal(refreshes(), 1, 'the snapshot is re-read after the write');
  assert.equal(state.providerConfig.providers.codex.enabled, true);
});

test('writes run one after another and a re-read started before a write is dropped', async () => {
  const pathWrite = deferred();
  const order = [];
  const apps = {};
  const { store, state, invoke } = storeWith({
    get_provider_config: () => {
      order.push('read');
      return { providers: { codex: { enabled: true } }, desktopApps: apps };
    },
    set_desktop_app_path: ({ provider, path }) => {
      order.push('path');
      return pathWrite.promise.then(() => {
        apps[provider] = { path };
        return { providers: { codex: { enabled: true } }, desktopApps: apps };
      });
    },
    set_providers_enabled: ({ changes }) => {
      order.push('toggle');
      return { providers: { codex: { enabled: changes.codex } } };
    },
  });
  const path = store.setDesktopAppPath('codex', '  /opt/codex  ');
  assert.equal(state.providerConfig.desktopApps.codex.path, '/opt/codex', 'the path shows at once, trimmed');
  const load = store.loadProviderConfig(true);
  const toggle = store.setProviderEnabled('codex', false);
  await settle();
  assert.deepEqual(order, ['path'], 'the toggle waits for the path write; the load never started (the store is busy)');
  assert.equal(await load, false);
  pathWrite.resolve();
  await Promise.all([path, toggle]);
  assert.deepEqual(order.slice(0, 2), ['path', 'toggle']);
  assert.equal(state.toast, 'desktopAppPathSaved');
  assert.equal(state.providerConfig.desktopApps.codex.path, '/opt/codex');
  assert.equal(state.providerConfig.providers.codex.enabled, true, 'the final re-read holds the server value');
  assert.equal(invoke.named('set_desktop_app_path')[0].args.path, '/opt/codex');
});

test('a failed path write puts the previous path back; blank paths clear', async () => {
  const { store, state, invoke } = storeWith({
    get_provider_config: { providers: {}, desktopApps: { claude: { path: '/old', note: 'kept' } } },
    set_desktop_app_path: ({ path }) => {
      if (path === '/bad') throw new Error('could_not_reach: set desktop app path');
      return { providers: {}, desktopApps: { claude: { path, note: 'kept' } } };
    },
  });
  await store.loadProviderConfig(true);
  await store.setDesktopAppPath('claude', '/bad');
  assert.equal(state.providerConfig.desktopApps.claude.path, '/old');
  assert.equal(state.providerConfig.writeError, 'could_not_reach');
  assert.equal(state.toast, 'desktopAppPathFailed');
  await store.setDesktopAppPath('claude', '   ');
  await store.setDesktopAppPath('claude', '');
  assert.deepEqual(
    invoke.named('set_desktop_app_path').map((call) => call.args),
    [
      { provider: 'claude', path: '/bad' },
      { provider: 'claude', path: null },
      { provider: 'claude', path: null },
    ],
  );
});

test('the picker saves a chosen path, ignores a cancel and reports a failure', async () => {
  let choice = '/usr/bin/codex-desktop';
  const apps = {};
  const { store, state, invoke } = storeWith({
    get_provider_config: () => ({ providers: {}, desktopApps: apps }),
    choose_desktop_app: () => {
      if (choice instanceof Error) throw choice;
      return choice;
    },
    set_desktop_app_path: ({ provider, path }) => {
      apps[provider] = { path };
      return { providers: {}, desktopApps: apps };
    },
  });
  await store.chooseDesktopApp('codex');
  assert.equal(state.providerConfig.desktopApps.codex.path, '/usr/bin/codex-desktop');
  choice = null;
  await store.chooseDesktopApp('codex');
  assert.equal(invoke.named('set_desktop_app_path').length, 1, 'a cancelled picker saves nothing');
  choice = new Error('requires_update');
  await store.chooseDesktopApp('codex');
  assert.equal(state.providerConfig.writeError, 'requires_update');
  assert.equal(store.managementAvailable(), false);
  state.toast = '';
  await store.chooseDesktopApp('codex');
  await store.setProviderEnabled('codex', false);
  assert.equal(invoke.named('choose_desktop_app').length, 3, 'without management nothing is asked');
  assert.equal(state.toast, 'providersChooseAppNeedsUpdate', 'and the button says why');
  assert.equal(invoke.named('set_providers_enabled').length, 0);

  const preview = storeWith(null);
  await preview.store.chooseDesktopApp('codex');
  assert.equal(preview.state.toast, 'providersChooseAppNeedsDesktop', 'without the desktop program it says so too');
});

test('without the bridge the page reads and writes the connector configuration itself', async () => {
  const requests = [];
  let document = { providers: { codex: { enabled: true, model: 'x' } }, desktopApps: null, other: { kept: true } };
  let status = 200;
  const fetch = async (url, init) => {
    requests.push({ url, method: init.method, headers: init.headers, cache: init.cache, body: init.body ? JSON.parse(init.body) : undefined });
    if (status !== 200) return new Response('', { status });
    if (init.method === 'POST') document = JSON.parse(init.body);
    return Response.json(document);
  };
  const { store, state } = storeWith(null, { fetch });
  assert.equal(await store.loadProviderConfig(true), true);
  await store.setProviderEnabled('codex', false);
  await store.setDesktopAppPath('claude', '/Applications/Claude.app');
  const posts = requests.filter((request) => request.method === 'POST');
  assert.deepEqual(posts[0].body, { providers: { codex: { enabled: false, model: 'x' } }, desktopApps: null, other: { kept: true } });
  assert.deepEqual(posts[1].body.desktopApps, { claude: { path: '/Applications/Claude.app' } });
  assert.deepEqual(posts[0].headers, { Accept: 'application/json', 'Content-Type': 'application/json' });
  assert.ok(requests.every((request) => request.url === 'http://127.0.0.1:8765/v1/config' && request.cache === 'no-store'));
  assert.equal(state.providerConfig.providers.codex.enabled, false);

  status = 404;
  assert.equal(await store.loadProviderConfig(true), true);
  assert.equal(state.providerConfig.writeError, 'requires_update');
  status = 500;
  state.providerConfig.writeError = '';
  assert.equal(await store.loadProviderConfig(true), false);
  assert.equal(state.providerConfig.writeError, '');
});
