import assert from 'node:assert/strict';
import test from 'node:test';
import {
  aliasMap,
  buildProviderRows,
  currentModelName,
  desktopAppRecords,
  fallbackDetailProvider,
  movedOrder,
  orderProviders,
  withAlias,
} from '../../main/providers/rows.js';
import { PROVIDER_DESCRIPTORS } from '../../main/usage/catalogue.js';

const NOW = new Date(2026, 2, 10, 15);
const day = (back) => {
  const date = new Date(NOW.getFullYear(), NOW.getMonth(), NOW.getDate() - back);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};

const snapshot = () => ({
  providers: {
    codex: { tokens: { today: 0, week: 900 }, status: 'ok', currentModel: { displayName: 'models/gpt-5-codex' } },
    gemini: { tokens: { today: 100, week: 'n/a' }, dailyTokens: { [day(0)]: 100 }, status: 'ok', models: { 'gemini-2.5-pro': { today: 5, week: 30 }, 'gemini-flash': 20 } },
    antigravity: { tokens: { today: 50, month: 7 }, dailyTokens: { [day(0)]: 50, [day(1)]: 5 }, status: 'ok' },
    claude: { status: 'disabled', tokens: { today: 3 } },
    kimi: { status: 'not_found' },
  },
  providerInstances: [
    { id: 'codex:work', providerID: 'codex', label: 'Codex · work@acme.dev', authState: 'connected', defaultActive: true, limits: { status: 'ok' } },
    { id: 'codex:home', provider: 'codex', auth_state: 'keychain_denied', limits: { reason: 'TOKEN_MISSING' } },
    { id: 'ag:1', providerID: 'antigravity', label: 'Antigravity · me@gmail.com', authState: 'sideways' },
    { id: 'x:1', providerID: 'xcode-agent', limits: { stale: true } },
  ],
  desktopApps: { claude: { status: 'ok', usageImport: 'allowlisted_usage' } },
});

const build = (overrides = {}) =>
  buildProviderRows(overrides.snapshot ?? snapshot(), {
    catalog: PROVIDER_DESCRIPTORS,
    history: { [day(0)]: { kimi: { tokens: 40 }, codex: { tokens: 999 } }, [day(6)]: { kimi: { tokens: 2 } }, [day(7)]: { kimi: { tokens: 1_000 } } },
    displayName: (id) => `~${id}`,
    now: NOW,
    ...overrides,
  });

const pick = (row, keys) => Object.fromEntries(keys.map((key) => [key, row[key]]));

test('rows: one per account, Antigravity under Gemini, catalogue-only providers detecting', () => {
  const { rows, order } = build({ savedOrder: ['grok', 'acme', 'antigravity', 'grok'] });
  assert.deepEqual(order, ['grok', 'gemini', 'codex', 'claude', 'kimi', 'hermes', 'xcode-agent'], 'saved order first (unknown ids ignored), then the default order');
  const keys = ['id', 'providerName', 'accountAlias', 'authState', 'status', 'isGroupStart', 'canRenameAlias'];
  assert.deepEqual(
    rows.map((row) => pick(row, keys)),
    [
      { id: 'grok', providerName: 'Grok', accountAlias: '—', authState: 'unknown', status: 'detecting', isGroupStart: true, canRenameAlias: false },
      { id: 'gemini|ag:1', providerName: 'Gemini', accountAlias: 'me', authState: 'unknown', status: 'live', isGroupStart: true, canRenameAlias: true },
      { id: 'codex|codex:work', providerName: 'Codex', accountAlias: 'work@acme.dev', authState: 'connected', status: 'live', isGroupStart: true, canRenameAlias: true },
      { id: 'codex|codex:home', providerName: 'Codex', accountAlias: 'home', authState: 'keychain_denied', status: 'unavailable', isGroupStart: false, canRenameAlias: true },
      { id: 'claude', providerName: 'Claude', accountAlias: '—', authState: 'unknown', status: 'off', isGroupStart: true, canRenameAlias: false },
      { id: 'kimi', providerName: 'Kimi', accountAlias: '—', authState: 'unknown', status: 'detecting', isGroupStart: true, canRenameAlias: false },
      { id: 'hermes', providerName: 'Hermes', accountAlias: '—', authState: 'unknown', status: 'detecting', isGroupStart: true, canRenameAlias: false },
      { id: 'xcode-agent|x:1', providerName: '~xcode-agent', accountAlias: '1', authState: 'unknown', status: 'stale', isGroupStart: true, canRenameAlias: true },
    ],
  );
  const gemini = rows.find((row) => row.providerID === 'gemini');
  assert.deepEqual(rows.map((row) => row.accountOrigin), ['', '~antigravity', '', '', '', '', '', ''], "an account folded into Gemini names its own provider");
  assert.equal(gemini.todayTokens, 150, 'Gemini and Antigravity tokens are summed');
  assert.equal(gemini.weekTokens, 0, 'a week key that is not a number reads 0');
  assert.equal(gemini.model, 'gemini-2.5-pro', 'the model with the largest total (an object counts the sum of its numbers)');
  const codex = rows.find((row) => row.providerID === 'codex');
  assert.deepEqual(pick(codex, ['todayTokens', 'weekTokens', 'model', 'isDefaultActive', 'canMoveUp', 'canMoveDown', 'canChooseDesktopApp']), {
    todayTokens: 0,
    weekTokens: 900,
    model: 'gpt-5-codex',
    isDefaultActive: true,
    canMoveUp: true,
    canMoveDown: true,
    canChooseDesktopApp: true,
  });
  assert.equal(rows.find((row) => row.id === 'codex|codex:home').reason, 'TOKEN_MISSING');
  const kimi = rows.find((row) => row.providerID === 'kimi');
  assert.deepEqual([kimi.todayTokens, kimi.weekTokens], [40, 42], 'without token keys the history over today and the last seven days');
  assert.equal(rows.find((row) => row.providerID === 'claude').source, 'desktopApp');
  assert.equal(codex.source, 'cli');
  assert.equal(rows.at(-1).canMoveDown, false);
});

test('status: off over everything, stale for every enabled row of a stale snapshot', () => {
  const enabled = { codex: { enabled: false }, gemini: { enabled: 'false' } };
  const off = build({ enabled });
  assert.ok(off.rows.filter((row) => row.providerID === 'codex').every((row) => row.status === 'off' && !row.isEnabled));
  assert.equal(off.rows.find((row) => row.providerID === 'gemini').isEnabled, true, 'only exactly false switches a provider off');

  for (const stale of [{ stale: true }, { activity: { status: 'stale' } }]) {
    const { rows } = build({ snapshot: { ...snapshot(), ...stale }, enabled });
    assert.deepEqual(
      [...new Set(rows.map((row) => `${row.providerID}:${row.status}`))],
      ['codex:off', 'claude:off', 'gemini:stale', 'kimi:stale', 'grok:stale', 'hermes:stale', 'xcode-agent:stale'],
      JSON.stringify(stale),
    );
  }
});

test('aliases, hidden providers and management reach the rows', () => {
  const { rows } = build({ aliases: aliasMap({ 'codex:work': '  Work  ', 'codex:home': '   ' }), hidden: new Set(['codex']), managementAvailable: false });
  const work = rows.find((row) => row.instanceID === 'codex:work');
  assert.deepEqual(pick(work, ['savedAlias', 'accountAlias', 'isVisible', 'canToggleEnabled']), { savedAlias: 'Work', accountAlias: 'Work', isVisible: false, canToggleEnabled: false });
  assert.equal(rows.find((row) => row.instanceID === 'codex:home').accountAlias, 'home');
});

test('an empty snapshot still lists the catalogue', () => {
  const { rows, desktopApps } = buildProviderRows(null, { catalog: PROVIDER_DESCRIPTORS, now: NOW });
  assert.deepEqual(
    rows.map((row) => `${row.id}:${row.status}`),
    ['codex:detecting', 'claude:detecting', 'gemini:detecting', 'kimi:detecting', 'grok:detecting', 'hermes:detecting'],
  );
  assert.deepEqual(desktopApps.map((app) => [app.id, app.configured, app.healthy]), [
    ['claude', false, false],
    ['codex', false, false],
  ]);
  assert.deepEqual(buildProviderRows({}, { now: NOW }).rows, []);
});

test('desktop app records read the snapshot, the provider record and the configuration', () => {
  const apps = desktopAppRecords(
    { desktopApps: { claude: { status: 'installed_no_data', readable_files: '3', usage_import: 'none' } }, providers: { codex: { desktopApp: { status: 'ok', configured: true } } } },
    { claude: { path: '/opt/Claude' }, codex: { path: 7 } },
  );
  assert.deepEqual(
    apps.map((app) => pick(app, ['id', 'status', 'usageImport', 'readableFiles', 'configuredPath', 'configured', 'healthy'])),
    [
      { id: 'claude', status: 'installed_no_data', usageImport: 'none', readableFiles: 3, configuredPath: '/opt/Claude', configured: true, healthy: false },
      { id: 'codex', status: 'ok', usageImport: '', readableFiles: 0, configuredPath: '', configured: true, healthy: true },
    ],
  );
});

test('ordering, moving and the detail fallback', () => {
  assert.deepEqual(orderProviders(['zeta', 'alpha', 'hermes', 'codex', 'gemini'], ['antigravity', 'gemini']), ['gemini', 'codex', 'hermes', 'alpha', 'zeta']);
  const rows = [
    [['a', 'b', 'c'], 'c', 1, null, 'j on the last provider keeps it last'],
    [['a', 'b', 'c'], 'a', -1, null],
    [['a', 'b', 'c'], 'c', -5, ['c', 'a', 'b'], 'clamped to the list'],
    [['a', 'b', 'b', '', 'c'], 'a', 1, ['b', 'a', 'c'], 'duplicates and empty ids dropped'],
    [['a', 'b'], 'x', 1, null, 'not in the list'],
    [['a', 'b'], 'a', 'two', null],
  ];
  for (const [order, id, offset, expected, why] of rows) assert.deepEqual(movedOrder(order, id, offset), expected, why ?? `${id} ${offset}`);
  assert.equal(fallbackDetailProvider(['codex', 'claude'], new Set(['codex']), ['hermes']), 'claude');
  assert.equal(fallbackDetailProvider(['codex'], new Set(['codex']), ['hermes']), 'codex');
  assert.equal(fallbackDetailProvider([], new Set(), ['hermes']), 'hermes');
});

test('aliases are kept in a map without prototype', () => {
  const aliases = aliasMap(JSON.parse('{"__proto__": "Polluted", "a": " A ", "b": "  ", "": "x", "c": 5}'));
  assert.equal(Object.getPrototypeOf(aliases), null);
  assert.deepEqual({ ...aliases }, { ['__proto__']: 'Polluted', a: 'A' });
  assert.equal({}.polluted, undefined);
  assert.deepEqual({ ...withAlias(aliases, 'a', '   ') }, { ['__proto__']: 'Polluted' }, 'an alias of only spaces removes it');
  assert.deepEqual(aliasMap([1, 2]), Object.create(null));
  assert.equal(currentModelName({ currentModel: { id: 'x', displayName: '' } }), 'x');
  assert.equal(currentModelName({ models: { a: 'many', b: { x: 1, y: '2' } } }), 'b');
  assert.equal(currentModelName(null), '');
});
