import assert from 'node:assert/strict';
import test from 'node:test';
import {
  createProviderFeedStore,
  createProviderStatusRefresh,
  FEED_CACHE_KEY,
  mergeProviderFeed,
  policyPlanName,
  providerFeedUrl,
  providerNotes,
  providerStatusState,
  statusFromSourceBody,
  validatePolicyCatalog,
  validateProviderFeed,
} from '../../main/usage/feeds.js';
import { FakeClock, settle } from './support/fake-clock.mjs';
import { MemoryStorage } from './support/memory-storage.mjs';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const iso = (offsetMs) => new Date(NOW + offsetMs).toISOString();
const MINUTE = 60_000;
const t = (key) => key;

const catalogue = (overrides = {}) => ({
  schemaVersion: 1,
  revision: 3,
  version: '2026.03',
  effectiveAt: iso(-MINUTE),
  publishedAt: iso(-MINUTE),
  providers: [
    {
      id: 'claude',
      displayName: 'Claude',
      quotaAuthority: 'provider_reported',
      reviewStatus: 'verified',
      reviewedAt: iso(-MINUTE),
      sourceURLs: ['https://support.example/claude'],
      plans: [{ id: 'max', displayName: 'Max (20x)', aliases: ['max_20x', 'Max 20X'], windows: [{ id: '5h', applicability: 'provider_reported' }] }],
      notes: { en: 'Limits are shared across Claude apps.', ko: '한도는 Claude 앱과 공유됩니다.' },
    },
  ],
  ...overrides,
});

const entry = (overrides = {}) => ({ id: 'codex', state: 'operational', summary: 'All systems operational', fetchedAt: iso(-MINUTE), sourceURL: 'https://status.openai.com', ...overrides });
const feed = (overrides = {}) => ({ generatedAt: iso(-MINUTE), ttlSeconds: 600, providers: [entry()], policyCatalog: catalogue(), ...overrides });

test('a feed is accepted only whole', () => {
  const many = Array.from({ length: 65 }, (_, i) => entry({ id: `p${i}` }));
  const rows = [
    [feed(), true],
    [feed({ generatedAt: iso(59_000) }), true, 'slightly in the future'],
    [feed({ generatedAt: iso(61_000) }), false, 'too far in the future'],
    [feed({ generatedAt: '10 March 2026' }), false, 'not a date-time text'],
    [feed({ providers: many }), false, '65 providers'],
    [feed({ providers: many.slice(0, 64) }), true, '64 providers'],
    [feed({ providers: [entry({ summary: '' })] }), false, 'empty summary'],
    [feed({ providers: [entry({ summary: 'x'.repeat(1_201) })] }), false, 'summary too long'],
    [feed({ providers: [entry(), entry()] }), false, 'duplicate id'],
    [feed({ providers: [entry({ state: 'down' })] }), false, 'unknown state'],
    [feed({ providers: [entry({ id: 'x'.repeat(65) })] }), false, 'id too long'],
    [feed({ providers: 'codex' }), false],
    [[], false],
  ];
  for (const [input, accepted, why] of rows) assert.equal(validateProviderFeed(input, NOW) !== null, accepted, why ?? JSON.stringify(input).slice(0, 60));

  const record = validateProviderFeed(feed({ ttlSeconds: 0, providers: [entry({ fetchedAt: 'yesterday', stale: 'yes', sourceURL: 'http://status.openai.com' })] }), NOW);
  assert.equal(record.ttlSeconds, 300);
  assert.deepEqual(record.providers[0], { id: 'codex', state: 'operational', summary: 'All systems operational', fetchedAt: null, stale: false, sourceURL: null });
  assert.equal(validateProviderFeed(feed({ ttlSeconds: 86_400 }), NOW).ttlSeconds, 3_600);
  assert.equal(validateProviderFeed(feed({ ttlSeconds: 'abc' }), NOW).ttlSeconds, 300);
});

test('a catalogue that fails its checks is dropped and the feed kept', () => {
  const provider = catalogue().providers[0];
  const rows = [
    [catalogue(), true],
    [catalogue({ schemaVersion: 2 }), false],
    [catalogue({ revision: 0 }), false],
    [catalogue({ revision: 1.5 }), false],
    [catalogue({ effectiveAt: iso(MINUTE) }), false, 'not yet effective'],
    [catalogue({ publishedAt: iso(59_000) }), true],
    [catalogue({ providers: [] }), false],
    [catalogue({ providers: [{ ...provider, reviewedAt: null }] }), false, 'verified without review time'],
    [catalogue({ providers: [{ ...provider, reviewStatus: 'source_only', reviewedAt: null }] }), true],
    [catalogue({ providers: [{ ...provider, reviewedAt: undefined }] }), false, 'review time missing'],
    [catalogue({ providers: [{ ...provider, sourceURLs: ['http://example.com'] }] }), false],
    [catalogue({ providers: [{ ...provider, quotaAuthority: 'estimated' }] }), false],
    [catalogue({ providers: [{ ...provider, notes: { en: '' } }] }), false],
    [catalogue({ providers: [{ ...provider, plans: [{ ...provider.plans[0], windows: [{ id: 'w', applicability: 'guess' }] }] }] }), false],
    [catalogue({ providers: [provider, provider] }), false, 'duplicate provider'],
  ];
  for (const [input, accepted, why] of rows) {
    assert.equal(validatePolicyCatalog(JSON.parse(JSON.stringify(input)), NOW) !== null, accepted, why ?? JSON.stringify(input).slice(0, 80));
  }
  const record = validateProviderFeed(feed({ policyCatalog: catalogue({ schemaVersion: 2 }) }), NOW);
  assert.equal(record.policyCatalog, null);
  assert.equal(record.providers.length, 1);
});

test('merging keeps the cached catalogue unless the new one supersedes it', () => {
  const cached = validateProviderFeed(feed(), NOW);
  const rows = [
    [null, catalogue(), 3, 'first catalogue'],
    [cached, null, 3, 'an invalid new catalogue keeps the cached one'],
    [cached, catalogue({ revision: 2 }), 3, 'a lower revision keeps the cached one'],
    [cached, catalogue({ revision: 3, version: 'changed' }), 3, 'the same revision with other content keeps the cached one'],
    [cached, catalogue({ revision: 4, version: 'next' }), 4],
  ];
  for (const [before, next, revision, why] of rows) {
    const fresh = validateProviderFeed(feed({ policyCatalog: next }), NOW);
    assert.equal(mergeProviderFeed(before, fresh).policyCatalog?.revision, revision, why);
  }
  assert.equal(mergeProviderFeed(null, validateProviderFeed(feed({ policyCatalog: null }), NOW)).policyCatalog, null);
});

test('a feed entry shows its state only while it is fresh', () => {
  const rows = [
    [entry(), false, 'operational'],
    [entry({ state: 'degraded', fetchedAt: iso(-16 * MINUTE) }), false, 'unknown', '16 minutes old'],
    [entry({ state: 'degraded', fetchedAt: iso(-15 * MINUTE) }), false, 'degraded'],
    [entry({ fetchedAt: iso(2 * MINUTE) }), false, 'unknown', 'two minutes in the future'],
    [entry({ stale: true }), false, 'unknown'],
    [entry({ fetchedAt: null }), false, 'unknown'],
    [entry(), true, 'unknown', 'the feed failed'],
    [null, false, 'unknown'],
  ];
  for (const [input, failed, state, why] of rows) assert.equal(providerStatusState(input, failed, NOW), state, why ?? JSON.stringify(input));
});

test('status pages map to a state', () => {
  const incident = (title, impact, end) => ({ end, status_impact: impact, affected_products: [{ title }] });
  const rows = [
    ['codex', { status: { indicator: 'none', description: 'All Systems Operational' } }, 'operational', true, 'All Systems Operational'],
    ['claude', { status: { indicator: 'minor' } }, 'degraded', false, 'minor'],
    ['codex', { status: { indicator: 'critical', description: '' } }, 'outage', false, 'critical'],
    ['gemini', [incident('Gemini Code Assist', 'SERVICE_OUTAGE')], 'outage', false, 'providerStatusIncident'],
    ['antigravity', [incident('Gemini Code Assist', 'SERVICE_OUTAGE')], 'outage', false, 'providerStatusIncident'],
    ['gemini', [incident('Vertex Gemini API', 'SERVICE_DISRUPTION')], 'degraded', false, 'providerStatusIncident'],
    ['gemini', [incident('Gemini Code Assist', 'SERVICE_OUTAGE', '2026-03-09T00:00:00Z'), incident('Cloud SQL', 'SERVICE_OUTAGE')], 'operational', true, 'providerStatusOperational'],
  ];
  for (const [key, body, state, ok, label] of rows) {
    const record = statusFromSourceBody(key, 'https://status.example/x', body, NOW, t);
    assert.deepEqual(record, { key, ok, state, label, fetchedAt: iso(0), sourceURL: 'https://status.example/x' }, `${key} ${JSON.stringify(body)}`);
  }
  assert.throws(() => statusFromSourceBody('codex', '', [], NOW, t), /invalid_status_response/);
  assert.throws(() => statusFromSourceBody('codex', '', { status: {} }, NOW, t), /invalid_status_response/);
});

test('notes and plan names come from the catalogue', () => {
  const parsed = validatePolicyCatalog(catalogue(), NOW);
  assert.equal(providerNotes(parsed, 'claude', 'ko'), '한도는 Claude 앱과 공유됩니다.');
  assert.equal(providerNotes(parsed, 'claude', 'ja'), 'Limits are shared across Claude apps.');
  assert.equal(providerNotes(parsed, 'codex', 'en'), null);
  const sourceOnly = validatePolicyCatalog(catalogue({ providers: [{ ...catalogue().providers[0], reviewStatus: 'source_only' }] }), NOW);
  assert.equal(providerNotes(sourceOnly, 'claude', 'en'), null, 'only verified notes show');
  const rows = [
    [parsed, 'claude', 'MAX-20x', 'Max (20x)'],
    [null, 'claude', 'max_20x', 'Ultra'],
    [null, 'claude', 'ultra', 'Ultra'],
    [null, 'claude', 'Max 5x', 'Max'],
    [null, 'codex', 'max5x', 'max5x'],
    [parsed, 'claude', '', ''],
    [parsed, 'claude', null, null],
  ];
  for (const [catalog, id, plan, name] of rows) assert.equal(policyPlanName(catalog, id, plan), name, `${id} ${plan}`);
});

function feedServer(clock) {
  const server = { requests: [], status: 200, body: JSON.stringify(feed()), statusPages: {} };
  server.fetch = async (url, init) => {
    server.requests.push({ url, init });
    if (url.startsWith('https://discover.example/')) {
      if (server.hold) await server.hold;
      return new Response(server.body, { status: server.status });
    }
    const page = server.statusPages[url];
    if (page instanceof Error) throw page;
    return new Response(JSON.stringify(page?.body ?? {}), { status: page?.status ?? 200 });
  };
  server.store = (storage = new MemoryStorage()) =>
    createProviderFeedStore({ storage, fetch: server.fetch, now: clock.now, setTimer: clock.setTimer, clearTimer: clock.clearTimer, feedUrl: (language) => providerFeedUrl('https://discover.example', language) });
  return server;
}

test('the feed is requested at most every five minutes, once at a time, and cached', async () => {
  const clock = new FakeClock(NOW);
  const server = feedServer(clock);
  const storage = new MemoryStorage();
  const store = server.store(storage);
  let release;
  server.hold = new Promise((resolve) => (release = resolve));
  const [first, second] = [store.refresh('zh-Hans', false), store.refresh('en', false)];
  release();
  server.hold = null;
  assert.equal(await first, await second);
  assert.equal(server.requests.length, 1, 'two refreshes started together make one request');
  assert.equal(server.requests[0].url, 'https://discover.example/api/status/providers?lang=zh-Hans');
  assert.equal(server.requests[0].init.credentials, 'omit');
  assert.equal(server.requests[0].init.headers.Accept, 'application/json');
  assert.equal(JSON.parse(storage.getItem(FEED_CACHE_KEY)).providers[0].id, 'codex');

  await clock.advance(4 * MINUTE);
  await store.refresh('en', false);
  assert.equal(server.requests.length, 1);
  await store.refresh('en', true);
  assert.equal(server.requests.length, 2, 'a forced refresh asks within five minutes');

  server.body = JSON.stringify(feed({ providers: [entry({ summary: '' })] }));
  assert.equal((await store.refresh('en', true)).providers[0].summary, 'All systems operational', 'an invalid feed keeps the cache');
  assert.equal(store.failed, true);
  server.body = 'x'.repeat(256_001);
  await store.refresh('en', true);
  assert.equal(store.failed, true);
  assert.equal(server.requests.at(-1).init.signal.aborted, true, 'an answer past the cap is aborted there');
  server.body = JSON.stringify(feed());
  await store.refresh('en', true);
  assert.equal(store.failed, false);

  storage.setItem(FEED_CACHE_KEY, `{"x":"${'y'.repeat(256_000)}"}`);
  assert.equal(server.store(storage).value, null, 'an oversized cache is ignored');
  storage.setItem(FEED_CACHE_KEY, JSON.stringify(store.value));
  assert.equal(server.store(storage).value.providers[0].id, 'codex');
});

test('statuses come from the feed, else from the status pages', async () => {
  const clock = new FakeClock(NOW);
  const server = feedServer(clock);
  const state = { intelligence: { statuses: {}, loadedAt: 0, loading: false } };
  const updateChecks = [];
  const descriptors = [
    { key: 'codex', statusUrl: 'https://status.openai.com/api/v2/summary.json' },
    { key: 'gemini', statusUrl: 'https://status.cloud.google.com/incidents.json' },
    { key: 'claude', statusUrl: 'https://status.claude.com/api/v2/summary.json' },
    { key: 'kimi', statusUrl: '' },
  ];
  const refresh = createProviderStatusRefresh({
    state,
    feedStore: server.store(),
    descriptors,
    language: () => 'ko',
    checkForUpdates: async (options) => updateChecks.push(options),
    t,
    fetch: server.fetch,
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
  });
  await refresh(false);
  assert.deepEqual(state.intelligence.statuses.codex, { key: 'codex', state: 'operational', ok: true, label: 'All systems operational', fetchedAt: iso(-MINUTE), sourceURL: 'https://status.openai.com' });
  assert.equal(state.intelligence.feedFailed, false);
  assert.deepEqual(updateChecks, [{ force: false }]);

  await refresh(false);
  assert.equal(updateChecks.length, 1, 'not again within five minutes');

  server.status = 503;
  server.statusPages['https://status.openai.com/api/v2/summary.json'] = { body: { status: { indicator: 'minor', description: 'Degraded' } } };
  server.statusPages['https://status.cloud.google.com/incidents.json'] = { status: 500 };
  server.statusPages['https://status.claude.com/api/v2/summary.json'] = new TypeError('Failed to fetch');
  await refresh(true);
  const statuses = state.intelligence.statuses;
  assert.equal(Object.getPrototypeOf(statuses), null);
  assert.equal(statuses.codex.state, 'degraded');
  assert.deepEqual(statuses.gemini, { key: 'gemini', ok: null, label: 'HTTP 500' });
  assert.deepEqual(statuses.claude, { key: 'claude', ok: null, label: 'Failed to fetch' });
  assert.deepEqual(statuses.kimi, { key: 'kimi', ok: null });
  assert.equal(state.intelligence.feedFailed, true);
  assert.equal(state.intelligence.providerFeed.providers[0].id, 'codex', 'the cached feed is still handed on');
  assert.deepEqual(updateChecks.at(-1), { force: true });
  assert.ok(server.requests.filter((request) => !request.url.startsWith('https://discover')).every((request) => request.init.cache === 'no-store' && request.init.credentials === 'omit'));
  await settle();
  assert.equal(clock.pending, 0, 'every abort timer was cleared');
});
