import assert from 'node:assert/strict';
import test from 'node:test';
import {
  compareVersions,
  connectorStatusOf,
  connectorStatusProperties,
  dedupeProviderInstances,
  isConnectorWaiting,
  isSnapshotFresh,
  providerCurrentModel,
  providerRecord,
  resolveMotionStage,
  snapshotSource,
  usageSamples,
  versionNeedsAutoInstall,
} from '../../main/usage/snapshot-model.js';

const NOW = Date.UTC(2026, 11, 14, 12);

test('provider instances: a repeated id is dropped, instances without an id all stay', () => {
  const snapshot = { providerInstances: [{ id: 'a', n: 1 }, { id: 'b' }, { id: 'a', n: 2 }, { n: 3 }, { id: '' }, { n: 4 }, { id: 'b' }] };
  dedupeProviderInstances(snapshot);
  assert.deepEqual(snapshot.providerInstances, [{ id: 'a', n: 1 }, { id: 'b' }, { n: 3 }, { id: '' }, { n: 4 }]);
  assert.equal(dedupeProviderInstances(null), null);
  assert.deepEqual(dedupeProviderInstances({ providerInstances: 'x' }), { providerInstances: 'x' });
});

test('snapshot source and motion stage', () => {
  assert.equal(snapshotSource({ source: 'connector' }), 'connector');
  assert.equal(snapshotSource({ activity: { source: 'windows-process-scan' } }), 'windows-process-scan');
  assert.equal(snapshotSource(null), 'process-scan');
  const rows = [
    ['sleeping', 2, 'walking'],
    ['sleeping', 0, 'sleeping'],
    ['jogging', 0, 'running'],
    ['hyperSprinting', 1, 'sprinting'],
    ['walking', 0, 'walking'],
    ['dancing', 0, 'sleeping'],
    [undefined, '3', 'walking'],
    [null, 'x', 'sleeping'],
  ];
  for (const [stage, count, expected] of rows) assert.equal(resolveMotionStage(stage, count), expected, `${stage} ${count}`);
});

test('freshness: the same instant in seconds or milliseconds; future, stale and cached snapshots', () => {
  const rows = [
    [{ generatedAt: (NOW - 60_000) / 1000 }, true, 'epoch seconds'],
    [{ generatedAt: NOW - 60_000 }, true, 'epoch milliseconds'],
    [{ generatedAt: String(NOW - 60_000) }, true, 'digits'],
    [{ servedAt: new Date(NOW - 60_000).toISOString() }, true, 'served time'],
    [{ activity: { updatedAt: new Date(NOW).toISOString() } }, true, 'activity time'],
    [{ generatedAt: NOW + 31_000 }, false, '31 s ahead'],
    [{ generatedAt: NOW + 30_000 }, true, '30 s ahead'],
    [{ generatedAt: NOW - 121_000 }, false, 'older than 120 s'],
    [{ generatedAt: NOW, cached: true }, false, 'cached'],
    [{ generatedAt: NOW, stale: true }, false, 'stale'],
    [{ generatedAt: NOW, status: 'stale' }, false, 'stale status'],
    [{ generatedAt: 'yesterday-ish' }, false, 'no time'],
    [null, false, 'no snapshot'],
  ];
  for (const [snapshot, fresh, why] of rows) assert.equal(isSnapshotFresh(snapshot, NOW), fresh, why);
  assert.equal(isConnectorWaiting({ source: 'connector', generatedAt: NOW - 300_000 }, NOW), false, 'five minutes old is not waiting yet');
  assert.equal(isConnectorWaiting({ source: 'connector', generatedAt: NOW - 601_000 }, NOW), true);
  assert.equal(isConnectorWaiting({ source: 'windows-process-scan' }, NOW), false);
});

test('connector status and its telemetry properties', () => {
  const rows = [
    [{ source: 'windows-process-scan' }, 'connector_missing'],
    [{ source: 'connector', requiresConnectorUpdate: true }, 'connector_update_required'],
    [{ source: 'connector', activity: { status: 'error' } }, 'watcher_error'],
    [{ source: 'connector', activity: { status: 'ok', processCount: 2 } }, 'active'],
    [{ source: 'connector', activity: { status: 'ok' } }, 'idle'],
  ];
  for (const [snapshot, status] of rows) assert.equal(connectorStatusOf(snapshot), status);
  const properties = connectorStatusProperties({
    source: 'connector',
    connectorVersion: '26.47.2',
    activity: { status: 'ok', processCount: 2, motionStage: 'jogging', totalCPUPercent: 18.25, processes: [{ memoryBytes: 1_048_576 * 3 }, { rssKB: 1024 }] },
  });
  assert.deepEqual(properties, { status: 'active', connector_version: '26.47.2', stage: 'running', process_count: 2, cpu_percent: 18.3, memory_mb: 4 });
});

test("a provider's current model", () => {
  const rows = [
    [{ currentModel: { id: 'ft:gpt-5:acme:1' } }, 'gpt-5'],
    [{ current_model: { modelID: 'Unknown' }, models: { a: { week: 3 }, b: { week: 9, today: 0 } } }, 'b'],
    [{ models: { a: { today: 2, week: 50 }, b: { today: 5 } } }, 'b'],
    [{ models: { none: { all: 4 } } }, null],
    [{}, null],
  ];
  for (const [entry, expected] of rows) assert.equal(providerCurrentModel(entry), expected, JSON.stringify(entry));
});

test('usage samples for visible providers with running processes', () => {
  const snapshot = {
    activity: {
      motionStage: 'running',
      counts_by_provider: { codex: 2, claude: 0, kimi: 1 },
      processes: [{ kind: 'codex', cpuPercent: 1.26, memoryBytes: 2_097_152 }, { kind: 'codex', cpuPercent: '2', rssBytes: 1_048_576 }, { kind: 'claude', cpuPercent: 50 }],
    },
  };
  const record = (id) => ({ status: 'ok', tokens: { today: 5, week: 0, month: 20, week_input: 3, all_cacheRead: '4' }, limits: { planType: 'pro' }, models: { 'gpt-5': { today: 5 } }, id });
  const samples = usageSamples(snapshot, ['codex', 'claude'], record);
  assert.equal(samples.length, 1);
  assert.deepEqual(samples[0], {
    provider: 'codex',
    stage: 'running',
    process_count: 2,
    cpu_percent: 3.3,
    memory_mb: 3,
    status: 'ok',
    tokens_today: 5,
    tokens_week: 0,
    tokens_month: 20,
    tokens_total: 20,
    plan_type: 'pro',
    model: 'gpt-5',
    tokens_week_input: 3,
  });
});

test('provider records: stale copies, and the live quota in front of its own', () => {
  const snapshot = {
    generatedAt: NOW,
    providers: { codex: { status: 'ok', limits: { status: 'ok', planType: 'pro', quotas: [{ id: 'codex:live', usedPercent: 1 }, { id: 'w', usedPercent: 40 }] } } },
  };
  const live = { providers: { codex: { status: 'ok', reason: 'fresh', source: 'oauth', quota: { used_percent: 70, reset_at: 1_765_712_400, window: '5h' } } } };
  const merged = providerRecord(snapshot, live, 'codex', { now: NOW });
  assert.deepEqual(merged.limits.quotas, [
    { id: 'codex:live', label: 'Tightest limit', window: '5h', usedPercent: 70, remainingPercent: null, resetAt: 1_765_712_400, source: 'oauth' },
    { id: 'w', usedPercent: 40 },
  ]);
  assert.equal(merged.limits.reason, 'fresh');
  assert.equal(merged.limits.planType, 'pro');
  assert.equal(merged.liveUsage, live.providers.codex);
  const described = providerRecord(snapshot, { providers: { codex: { quota: { remainingPercent: 20, resetDescription: 'Resets at 5 pm' } } } }, 'codex', { now: NOW });
  assert.equal(described.limits.quotas[0].label, 'Resets at 5 pm');
  assert.equal(described.limits.quotas[0].window, 'Resets at 5 pm');
  assert.equal(described.limits.quotas[0].source, 'on-demand-oauth');
  const unmerged = providerRecord(snapshot, { providers: { codex: { quota: { window: '5h' } } } }, 'codex', { now: NOW });
  assert.deepEqual(unmerged.limits.quotas, snapshot.providers.codex.limits.quotas, 'a live quota without percentages is not merged');
  const stale = providerRecord({ ...snapshot, generatedAt: NOW - 121_000 }, live, 'codex', { now: NOW });
  assert.equal(stale.stale, true);
  assert.equal(stale.liveUsage, undefined);
  assert.equal(providerRecord(snapshot, null, 'codex', { now: NOW }), snapshot.providers.codex);
  assert.equal(providerRecord(snapshot, live, 'kimi', { now: NOW }), null);
});

test('connector versions', () => {
  assert.equal(compareVersions('v26.47.10', '26.47.2'), 1);
  assert.equal(compareVersions('26.47', '26.47.0'), 0);
  assert.equal(compareVersions('26.46.9-beta', '26.47.2'), -1);
  const rows = [
    [{ connectorVersion: '26.47.1' }, 'connector', true],
    [{ connectorVersion: '26.47.2' }, 'connector', false],
    [{ connectorVersion: '26.47.2', requiresConnectorUpdate: true }, 'connector', true],
    [{ connectorVersion: '26.48.0', requiresConnectorUpdate: true }, 'connector', false],
    [{ connectorVersion: 'dev' }, 'connector', false],
    [{ connectorVersion: '26.1.0' }, 'windows-process-scan', false],
  ];
  for (const [snapshot, source, expected] of rows) assert.equal(versionNeedsAutoInstall(snapshot, source), expected, JSON.stringify(snapshot));
});
