import assert from 'node:assert/strict';
import test from 'node:test';
import {
  foldGoogleProviders,
  knownProviders,
  LAST_SEEN_KEY,
  MODELS_FIRST_SEEN_KEY,
  MODELS_SEEDED_KEY,
  modelFamily,
  modelTitle,
  providerColorStyle,
  providerColorToken,
  providerDescriptors,
  providerDisplayName,
  providerModelIds,
  providerOrderIndex,
  providerVisibleUnderPolicy,
  recordNewModels,
  rememberSeenProviders,
  snapshotProviderIds,
  visibleProviders,
} from '../../main/usage/catalogue.js';
import { MemoryStorage } from './support/memory-storage.mjs';

test('order, names and colours of providers', () => {
  assert.equal(providerOrderIndex('codex'), 0);
  assert.equal(providerOrderIndex('pi'), 16);
  assert.equal(providerOrderIndex('acme-bot'), 1000);
  assert.equal(providerDisplayName('roo-code'), 'Roo Code');
  assert.equal(providerDisplayName('acme-bot'), 'Acme Bot');
  assert.equal(providerDisplayName('my_agent tool'), 'My Agent Tool');
  assert.equal(providerDisplayName('', 'Unknown'), 'Unknown');
  assert.equal(providerColorToken('acme-bot'), 'claude', 'index 1,000 modulo 9');
  assert.equal(providerColorToken('copilot'), 'mint');
  assert.equal(providerColorStyle('Claude Code!'), '--soft-provider:var(--provider-claudecode,var(--provider-fallback))');
  assert.equal(providerColorStyle('!!'), '--soft-provider:var(--provider-fallback,var(--provider-fallback))');
});

test('providers present in a snapshot', () => {
  const snapshot = {
    activity: { countsByProvider: { crush: 1, kimi: 0 }, active_provider_ids: ['grok'] },
    providers: {
      'acme-bot': { tokens: { today: 3 } },
      droid: { source: 'local' },
      opencode: { status: 'not_found' },
      claude: { enabled: false, tokens: { today: 9 } },
      grok: { enabled: false },
      crush: { status: 'not_found' },
      kimi: { limits: null },
      goose: { activity_count: 2 },
    },
  };
  assert.deepEqual(snapshotProviderIds(snapshot), ['opencode', 'goose', 'grok', 'droid', 'crush', 'acme-bot']);
  assert.deepEqual(snapshotProviderIds(snapshot, { connectedOnly: true }), ['goose', 'grok', 'droid', 'crush', 'acme-bot']);
  const descriptors = providerDescriptors(['acme-bot', 'droid', 'kimi', '', 'droid']);
  assert.deepEqual(
    descriptors.map((d) => [d.key, d.name, d.color]),
    [['kimi', 'Kimi', 'rose'], ['droid', 'Droid', 'claude'], ['acme-bot', 'Acme Bot', 'gemini']],
  );
});

test('known and visible providers, and the last-seen list', () => {
  const storage = new MemoryStorage({ [LAST_SEEN_KEY]: 'claude,codex' });
  assert.deepEqual(knownProviders(null, storage).map((d) => d.key), ['codex', 'claude'], 'no snapshot: the stored ids');
  assert.deepEqual(visibleProviders(null, new Set(['claude']), storage).map((d) => d.key), ['codex']);
  const scan = { source: 'windows-process-scan', activity: { countsByProvider: { gemini: 1 } }, providers: {} };
  rememberSeenProviders(scan, storage, 'windows-process-scan');
  assert.equal(storage.getItem(LAST_SEEN_KEY), 'claude,codex', 'a process scan changes nothing');
  rememberSeenProviders({ providers: {} }, storage, 'connector');
  assert.equal(storage.getItem(LAST_SEEN_KEY), 'claude,codex', 'an empty list changes nothing');
  rememberSeenProviders({ providers: { grok: { tokens: { today: 1 } } } }, storage, 'connector');
  assert.equal(storage.getItem(LAST_SEEN_KEY), 'grok');
});

test('Google folding sums today and the daily tokens', () => {
  const folded = foldGoogleProviders({
    gemini: { status: 'ok', tokens: { today: 100, week: 900 }, dailyTokens: { '2026-12-13': 10, '2026-12-14': 100 } },
    antigravity: { status: 'idle', tokens: { today: 50 }, dailyTokens: { '2026-12-14': 50 } },
    codex: { tokens: { today: 1 } },
  });
  assert.deepEqual(Object.keys(folded), ['gemini', 'codex']);
  assert.equal(folded.gemini.tokens.today, 150);
  assert.equal(folded.gemini.tokens.week, 900);
  assert.equal(folded.gemini.status, 'idle', 'later fields replace earlier ones');
  assert.deepEqual(folded.gemini.dailyTokens, { '2026-12-13': 10, '2026-12-14': 150 });
});

test('visibility under the display policy', () => {
  const snapshot = {
    activity: { countsByProvider: { antigravity: 1 } },
    providers: {
      codex: { status: 'ok', tokens: { today: 0, month: 0 } },
      claude: { tokens: { week: 10 } },
      gemini: { status: 'ok' },
      grok: { status: 'disabled', tokens: { today: 5 } },
      kimi: {},
    },
    providerInstances: [
      { provider: 'kimi', limits: { weeklyUsedPercent: 3 } },
      { providerID: 'codex', limits: { stale: true, weeklyUsedPercent: 50 } },
    ],
  };
  const visible = providerVisibleUnderPolicy(snapshot, { isHidden: (id) => id === 'hidden', requiresEvidence: true });
  assert.deepEqual(['codex', 'claude', 'gemini', 'grok', 'kimi'].map(visible), [false, true, true, false, true]);
  const hidesGemini = providerVisibleUnderPolicy(snapshot, { isHidden: (id) => id === 'gemini', requiresEvidence: true });
  assert.equal(hidesGemini('antigravity'), false, 'hiding the folded id hides Antigravity');
  const lenient = providerVisibleUnderPolicy(snapshot, { isHidden: () => false, requiresEvidence: false });
  assert.equal(lenient('codex'), true);
  assert.equal(lenient('grok'), true);
});

test('model families, titles and ids', () => {
  const families = [
    ['Claude Sonnet 4.6 (1M)', 'Sonnet'],
    ['gemini-3-pro-preview', 'Gemini Pro'],
    ['gemini-3-flash', 'Gemini Flash'],
    ['Gemini', 'Gemini'],
    ['gpt-5-spark', 'Spark'],
    ['claude and gpt mix', 'Claude+GPT'],
    ['  o3 ', 'o3'],
    ['', 'Model'],
  ];
  for (const [label, family] of families) assert.equal(modelFamily(label), family, label);
  assert.equal(modelTitle('claude-opus-4-5'), 'Opus 4 5');
  assert.equal(modelTitle('gpt-5-codex'), 'GPT 5 Codex');
  assert.equal(modelTitle('models/gemini__api-3'), 'Gemini API 3');
  assert.deepEqual(providerModelIds({ models: { 'gpt-5': {}, Unknown: {} }, current_model: { model_id: ' o3 ' } }), ['gpt-5', 'o3']);
  assert.deepEqual(providerModelIds({ currentModel: 'gpt-5', models: { 'gpt-5': {} } }), ['gpt-5']);
});

test('new models: the first run seeds silently, later ones are announced', () => {
  const storage = new MemoryStorage();
  const snapshot = (models) => ({ providers: { codex: { models: Object.fromEntries(models.map((m) => [m, {}])) } } });
  assert.deepEqual(recordNewModels({ providers: {} }, storage), []);
  assert.deepEqual(recordNewModels(null, storage), []);
  assert.equal(storage.getItem(MODELS_SEEDED_KEY), null, 'a snapshot without models seeds nothing');
  assert.deepEqual(recordNewModels(snapshot(['a', 'b', 'c']), storage, 1_000_000), []);
  assert.equal(storage.getItem(MODELS_SEEDED_KEY), '1');
  assert.deepEqual(JSON.parse(storage.getItem(MODELS_FIRST_SEEN_KEY)), { a: 1000, b: 1000, c: 1000 });
  assert.deepEqual(recordNewModels(snapshot(['a', 'b', 'c', 'd']), storage, 2_000_000), [{ modelID: 'd', providerID: 'codex' }]);
  assert.deepEqual(recordNewModels(snapshot(['a', 'd', 'e', 'f']), storage, 3_000_000).map((m) => m.modelID), ['e', 'f']);
  assert.deepEqual(recordNewModels(snapshot(['a', 'd']), storage), [], 'nothing new');
  storage.setItem(MODELS_FIRST_SEEN_KEY, '{broken');
  assert.equal(recordNewModels(snapshot(['a', 'd']), storage, 4_000_000).length, 2, 'an unreadable map counts every model as new');
});
