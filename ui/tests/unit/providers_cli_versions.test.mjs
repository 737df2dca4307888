import assert from 'node:assert/strict';
import test from 'node:test';
import {
  cliVersionRows,
  cliVersionTexts,
  createRegistryStore,
  providerCliInfo,
  publishedVersionOf,
  REGISTRY_MAX_CHARS,
  REGISTRY_REFRESH_SPACING_MS,
  versionNumberOf,
} from '../../main/usage/cli-versions.js';
import { createProviderFeedStore, createProviderStatusRefresh } from '../../main/usage/feeds.js';
import { FakeClock, settle } from './support/fake-clock.mjs';
import { MemoryStorage } from './support/memory-storage.mjs';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const l = (key, ...values) => (values.length > 0 ? `${key}(${values.join(',')})` : key);
const DESCRIPTORS = [
  { key: 'codex', registryUrl: 'https://registry.example/@openai/codex', statusUrl: '' },
  { key: 'claude', registryUrl: 'https://registry.example/@anthropic-ai/claude-code', statusUrl: '' },
  { key: 'kimi', registryUrl: '', statusUrl: '' },
];

test('the version a CLI prints and the version the registry publishes', () => {
  const printed = [
    ['codex-cli 0.46.0', '0.46.0'],
    ['2.0.14 (Claude Code)', '2.0.14'],
    ['0.9.0\n', '0.9.0'],
    ['v1.2', '1.2'],
    ['gemini 7', null],
    ['', null],
    [null, null],
  ];
  for (const [text, version] of printed) assert.equal(versionNumberOf(text), version, String(text));
  const published = [
    [{ version: '0.47.0' }, '0.47.0'],
    [{ version: '1.0.0-beta.2' }, '1.0.0-beta.2'],
    [{ version: 'latest' }, null],
    [{ version: `1.${'0'.repeat(70)}` }, null],
    [{ version: 47 }, null],
    [['0.47.0'], null],
  ];
  for (const [document, version] of published) assert.equal(publishedVersionOf(document), version, JSON.stringify(document).slice(0, 40));
});

test('probe rows: only rows that name a provider, with their fields as text or null', () => {
  assert.deepEqual(cliVersionRows(null), []);
  assert.deepEqual(cliVersionRows({ provider: 'codex' }), []);
  const rows = cliVersionRows([
    { provider: 'codex', command: 'codex', installed: true, version: 'codex-cli 0.46.0', path: '/usr/bin/codex', error: null },
    { provider: 'antigravity', command: 'agy', installed: false, version: null, path: null, error: 'not found on PATH' },
    { provider: '', installed: true },
    'claude',
    { provider: 'grok', installed: 'yes', version: 7 },
  ]);
  assert.deepEqual(rows, [
    { provider: 'codex', command: 'codex', installed: true, version: 'codex-cli 0.46.0', path: '/usr/bin/codex', error: null },
    { provider: 'antigravity', command: 'agy', installed: false, version: null, path: null, error: 'not found on PATH' },
    { provider: 'grok', command: 'grok', installed: false, version: null, path: null, error: null },
  ]);
});

test('what a provider card says of its CLI', () => {
  const state = {
    cliVersions: cliVersionRows([
      { provider: 'codex', command: 'codex', installed: true, version: 'codex-cli 0.46.0', path: '/usr/bin/codex' },
      { provider: 'claude', command: 'claude', installed: true, version: '2.0.14 (Claude Code)', path: '/usr/bin/claude' },
      { provider: 'gemini', command: 'gemini', installed: false, error: 'not found on PATH' },
      { provider: 'grok', command: 'grok', installed: true, version: '', path: '/opt/grok' },
    ]),
    intelligence: { registries: { codex: { version: '0.47.0' }, claude: { version: '2.0.14' }, gemini: { version: '0.9.0' }, copilot: { version: '1.0.0' } } },
  };
  const rows = [
    ['codex', 'cliInstalledVersion(0.46.0) · cliLatestVersion(0.47.0)', 'cliUpdateAvailable', 'an older CLI than the registry has'],
    ['claude', 'cliInstalledVersion(2.0.14) · cliLatestVersion(2.0.14)', '', 'the newest one'],
    ['gemini', 'cliNotInstalled · cliLatestVersion(0.9.0)', '', 'not installed: no update is offered'],
    ['grok', 'cliVersionUnknown', '', 'installed without a version and no package'],
    ['copilot', 'cliLatestVersion(1.0.0)', '', 'not probed, only the registry known'],
  ];
  for (const [id, line, update, why] of rows) assert.deepEqual(cliVersionTexts(providerCliInfo(state, id), l), { line, update }, why);
  assert.equal(providerCliInfo(state, 'kimi'), null, 'nothing known');
  assert.equal(providerCliInfo({ cliVersions: [], intelligence: {} }, 'codex'), null);
  assert.equal(providerCliInfo(state, 'codex').path, '/usr/bin/codex');
  assert.equal(providerCliInfo(state, 'gemini').path, '');
});

function registry(clock) {
  const server = { requests: [], replies: {} };
  server.fetch = async (url, init) => {
    server.requests.push({ url, init });
    if (server.hold) await server.hold;
    const reply = server.replies[url];
    if (reply instanceof Error) throw reply;
    return new Response(typeof reply?.stream === 'function' ? reply.stream() : (reply?.body ?? JSON.stringify({ version: '0.47.0' })), { status: reply?.status ?? 200 });
  };
  server.store = () => createRegistryStore({ fetch: server.fetch, now: clock.now, setTimer: clock.setTimer, clearTimer: clock.clearTimer });
  return server;
}

test('the registry is asked once an hour per package, failures keep the last version', async () => {
  const clock = new FakeClock(NOW);
  const server = registry(clock);
  const store = server.store();
  const codex = 'https://registry.example/@openai/codex/latest';
  const claude = 'https://registry.example/@anthropic-ai/claude-code/latest';
  server.replies[claude] = { body: JSON.stringify({ name: '@anthropic-ai/claude-code', version: '2.0.15' }) };

  let release;
  server.hold = new Promise((resolve) => {
    release = resolve;
  });
  const first = store.refresh(DESCRIPTORS);
  const joined = store.refresh(DESCRIPTORS, true);
  assert.equal(first, joined, 'a refresh in flight is shared');
  release();
  server.hold = null;
  assert.deepEqual(await first, { codex: { version: '0.47.0', fetchedAt: NOW }, claude: { version: '2.0.15', fetchedAt: NOW } });
  assert.deepEqual(server.requests.map((request) => request.url).sort(), [claude, codex], 'one request per package; kimi has none');
  assert.ok(server.requests.every((request) => request.init.credentials === 'omit' && request.init.cache === 'no-store' && request.init.headers.Accept === 'application/json'));

  await clock.advance(REGISTRY_REFRESH_SPACING_MS - 1);
  await store.refresh(DESCRIPTORS);
  assert.equal(server.requests.length, 2, 'not again within the hour');

  server.replies[codex] = { status: 503, body: 'down' };
  server.replies[claude] = { body: 'x'.repeat(300_000) };
  await store.refresh(DESCRIPTORS, true);
  assert.equal(server.requests.length, 4, 'forced');
  assert.equal(store.value.codex.version, '0.47.0', 'a failed answer keeps the last version');
  assert.equal(store.value.claude.version, '2.0.15', 'an oversized answer is not read');

  // An answer of 50 MB arriving in 64 KiB pieces: the reading stops once past the cap.
  const piece = new TextEncoder().encode('7'.repeat(65_536));
  let pulled = 0;
  let cancelled = false;
  server.replies[claude] = {
    stream: () =>
      new ReadableStream({
        pull(controller) {
          pulled += 1;
          if (pulled > 800) controller.close();
          else controller.enqueue(piece);
        },
        cancel() {
          cancelled = true;
        },
      }),
  };
  await store.refresh(DESCRIPTORS, true);
  assert.equal(store.value.claude.version, '2.0.15', 'an endless answer is not taken');
  assert.ok(cancelled && pulled <= Math.ceil(REGISTRY_MAX_CHARS / piece.length) + 2, `read ${pulled} pieces of 64 KiB`);
  const lastTo = (url) => server.requests.filter((request) => request.url === url).at(-1);
  assert.equal(lastTo(claude).init.signal.aborted, true, 'the request itself is aborted at the cap, not only its reader');
  assert.equal(lastTo(codex).init.signal.aborted, false, 'an answer within the cap is not aborted');

  server.replies[codex] = new TypeError('Failed to fetch');
  server.replies[claude] = { body: '{"version":"2.1.0"}' };
  await clock.advance(REGISTRY_REFRESH_SPACING_MS);
  const after = await store.refresh(DESCRIPTORS);
  assert.deepEqual(after.claude, { version: '2.1.0', fetchedAt: clock.now() });
  assert.equal(after.codex.version, '0.47.0');
  await settle();
  assert.equal(clock.pending, 0, 'every abort timer was cleared');
});

test('the status refresh brings the installed CLIs and the published versions along', async () => {
  const clock = new FakeClock(NOW);
  const server = registry(clock);
  const feedFetch = async () => new Response('down', { status: 503 });
  const state = { intelligence: { statuses: {}, registries: {}, loadedAt: 0, loading: false }, cliVersions: [] };
  let probes = 0;
  let probeReply = [{ provider: 'codex', command: 'codex', installed: true, version: 'codex-cli 0.46.0', path: '/usr/bin/codex', error: null }];
  const refresh = createProviderStatusRefresh({
    state,
    feedStore: createProviderFeedStore({ storage: new MemoryStorage(), fetch: feedFetch, now: clock.now, setTimer: clock.setTimer, clearTimer: clock.clearTimer, feedUrl: () => 'https://discover.example/feed' }),
    descriptors: DESCRIPTORS,
    registryStore: server.store(),
    readCliVersions: async () => {
      probes += 1;
      if (probeReply instanceof Error) throw probeReply;
      return cliVersionRows(probeReply);
    },
    t: (key) => key,
    fetch: server.fetch,
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
  });
  await refresh(false);
  assert.equal(state.cliVersions[0].version, 'codex-cli 0.46.0');
  assert.equal(state.intelligence.registries.codex.version, '0.47.0');
  assert.equal(providerCliInfo(state, 'codex').updateAvailable, true);

  probeReply = new Error('bridge gone');
  await refresh(true);
  assert.equal(probes, 2, 'forced: probed again');
  assert.equal(state.cliVersions.length, 1, 'a failed probe keeps the rows');
  assert.equal(state.intelligence.registries.codex.version, '0.47.0');
});
