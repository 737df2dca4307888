// The projects screen's model, the usage lab's grading and the Reflect state.
import assert from 'node:assert/strict';
import test from 'node:test';
import { lastActiveValue, projectBarPercent, projectKey, projectName, projectProviderLines, projectSummary, toggleProject } from '../../main/history/projects.js';
import { capabilityList, labReportOf, reflectContext, sourceBreakdown, usageLabGaps, usageLabMetrics, usageLabRows } from '../../main/history/usage-lab.js';

const providers = [
  { key: 'codex', name: 'Codex', color: 'codex' },
  { key: 'claude', name: 'Claude', color: 'claude' },
];

test('project summary: count, total, top (first among equals) and its share', () => {
  const rows = [{ path: '/a', displayName: 'alpha', totalTokens: 800 }, { path: '/b', total: 200 }];
  const summary = projectSummary(rows);
  assert.deepEqual([summary.active, summary.totalTokens, projectName(summary.top), Math.round(summary.topShare)], [2, 1000, 'alpha', 80]);
  assert.equal(projectBarPercent(200, 800), 25);
  assert.equal(projectSummary([{ path: '/x', tokens: 5 }, { path: '/y', tokens: 5 }]).top.path, '/x');
  const empty = projectSummary([{ path: '/z', totalTokens: 0 }]);
  assert.deepEqual([empty.topShare, empty.totalTokens], [0, 0], 'no NaN without tokens');
  assert.deepEqual(projectSummary([]), { active: 0, totalTokens: 0, top: null, topShare: 0 });
});

test('project bars: 7 % floor beside a project with tokens, 0 when the top has none', () => {
  const cases = [[0, 800, 7], [800, 800, 100], [1, 800, 7], [0, 0, 0], [5, 0, 0]];
  for (const [total, top, expected] of cases) assert.equal(projectBarPercent(total, top), expected, `${total}/${top}`);
});

test('project names, keys, dates and provider lines read every spelling', () => {
  assert.deepEqual([projectName({ label: 'L', path: '/p' }), projectName({ path: '/p' }), projectName({})], ['L', '/p', '']);
  assert.deepEqual([projectKey({ id: 'i', path: '/p' }), projectKey({ path: '/p', displayName: 'd' }), projectKey({ displayName: 'd' })], ['i', '/p', 'd']);
  assert.equal(lastActiveValue({ updated_at: '2026-12-01T10:00:00Z' }).getTime(), Date.parse('2026-12-01T10:00:00Z'));
  assert.equal(lastActiveValue({ lastActive: 'yesterday' }), 'yesterday');
  assert.equal(lastActiveValue({}), null);
  const lines = projectProviderLines({ totalTokens: 100, providerTokens: { claude: 99, codex: 1, other: 5 } }, providers);
  assert.deepEqual(lines.map((line) => [line.key, line.tokens, line.percent]), [['codex', 1, 4], ['claude', 99, 99]]);
});

test('expanding a card twice collapses it; an empty key changes nothing', () => {
  const expanded = new Set();
  toggleProject(expanded, '/p');
  assert.deepEqual([...expanded], ['/p']);
  toggleProject(expanded, '');
  toggleProject(expanded, '/p');
  assert.equal(expanded.size, 0);
});

test('Reflect: off without the connector switch, empty once it is on', () => {
  assert.equal(reflectContext(null).phase, 'disabled');
  assert.equal(reflectContext({ reflect: { enabled: 'true' } }).phase, 'disabled');
  assert.equal(reflectContext({ reflect: { enabled: true } }).phase, 'empty');
  assert.deepEqual([reflectContext({}).sessions, reflectContext({}).week], [[], null]);
});

test('capabilities as a list, a text or an object of flags', () => {
  const cases = [
    [['usage.labReport', '', null, 'x'], ['usage.labReport', 'x']],
    ['usage.labReport', ['usage.labReport']],
    [{ 'usage.labReport': true, 'insights.periods': false, other: null, yes: 1 }, ['usage.labReport', 'yes']],
    [undefined, []],
  ];
  for (const [capabilities, expected] of cases) assert.deepEqual(capabilityList({ capabilities }), expected, JSON.stringify(capabilities));
});

const statuses = (row) => Object.fromEntries(row.checks.map((check) => [check.id, check.status]));

test('source breakdown by provider: codex groups, claude counts only its surfaces, a failed one has none', () => {
  const surfaces = { cli: 2, exec: 3, desktop_app: 0, vscode: 4, unknown: 9 };
  assert.deepEqual(sourceBreakdown('codex', { usageBySource: { status: 'ok', bySurface: surfaces } }), [['cli', 5], ['other', 4]]);
  assert.deepEqual(sourceBreakdown('codex', { usageBySource: { status: 'error', bySurface: surfaces } }), []);
  assert.deepEqual(sourceBreakdown('claude', { usage_by_source: { by_surface: { exec: 5 } } }), [], 'claude counts only cli, app and desktop_app');
  assert.deepEqual(sourceBreakdown('claude', { usageBySource: { bySurface: { app: 1, desktop_app: 2 } } }), [['app', 3]]);
  assert.deepEqual(sourceBreakdown('gemini', { codexUsageBreakdown: { bySurface: { web: 1, cli: 0 } } }), [['web', 1]]);
});

test('usage lab rows: the seven checks from the record and the report entry', () => {
  const snapshot = {
    source: 'connector',
    activity: { countsByProvider: { claude: 2 } },
    usageLab: { providers: [{ provider: 'claude', quotaCount: 1, dailyTokens: { '2026-12-01': 5 }, hourlyTokens: {}, projects: { isAvailable: true }, isAvailable: true }] },
    providers: {},
  };
  const records = {
    codex: {
      source: 'sessions',
      status: 'ok',
      tokens: { all: 0, week: 1500 },
      models: { status: 'ok', 'gpt-5': {} },
      limits: { weeklyUsedPercent: '12' },
      dailyTokens: { '2026-12-01': 1 },
      hourly_tokens: { '2026-12-01T09': 1 },
      projects: { '/w/a': { tokens: 0 } },
      usageBySource: { status: 'error', bySurface: { cli: 10 } },
    },
  };
  const [codex, claude] = usageLabRows(snapshot, providers, (id) => records[id] ?? null, []);
  assert.deepEqual(statuses(codex), { usage: 'ready', quota: 'ready', model: 'ready', dayHour: 'ready', project: 'ready', tools: 'missing', process: 'missing' });
  assert.deepEqual([codex.totalTokens, codex.modelCount, codex.projectCount, codex.sourceText, codex.statusText], [1500, 1, 1, 'sessions', 'ok']);
  assert.equal(codex.checks[0].detail, 1500);
  assert.deepEqual(statuses(claude), { usage: 'missing', quota: 'ready', model: 'missing', dayHour: 'partial', project: 'partial', tools: 'partial', process: 'ready' });
  assert.deepEqual([claude.sourceText, claude.statusText, claude.processCount], ['connector', '-', 2]);
});

test('usage lab metrics and gaps', () => {
  const snapshot = { capabilities: { 'usage.labReport': true, 'insights.periods': false } };
  const capabilities = capabilityList(snapshot);
  const rows = usageLabRows(snapshot, providers, () => null);
  const metrics = usageLabMetrics(rows, labReportOf(snapshot), capabilities);
  assert.deepEqual(metrics.map((m) => m.value ?? m.valueKey), ['0/2', '0/2', '2/2', 'usageLabReady']);
  assert.deepEqual(metrics[3].detailValues, [1]);
  assert.equal(usageLabMetrics([], null, [])[0].value, '0/7', 'no rows: the built-in providers');
  assert.equal(usageLabMetrics([], { providers: [] }, [])[3].valueKey, 'usageLabReady', 'a lab report counts');
  assert.deepEqual(usageLabGaps(rows, null, capabilities), ['usageLabGapTools', 'usageLabGapProject', 'usageLabGapHourly', 'usageLabGapExplorer']);
  const ready = [{ sourceText: 'x', checks: ['usage', 'quota', 'model', 'dayHour', 'project', 'tools', 'process'].map((id) => ({ id, status: 'ready' })) }];
  assert.deepEqual(usageLabGaps(ready, { hourly_tokens: [1] }, ['usage.labReport']), ['usageLabGapExplorer'], 'the explorer gap is always listed');
  assert.deepEqual(usageLabGaps(ready, { hourly: {}, hourlyTokens: 3 }, []), ['usageLabGapCapability', 'usageLabGapExplorer']);
});
