import assert from 'node:assert/strict';
import test from 'node:test';
import { accountAvailability, buildOverviewActions, minutesSince, remainingText, serviceStatus, statusProviderIds } from '../../main/dashboard/overview-model.js';

const t = (key, ...values) => (values.length > 0 ? `${key}(${values.join(',')})` : key);
const account = (id, fields = {}) => ({ id, hint: id, isStale: false, signInReason: null, weeklyRemaining: 80, health: 'good', ...fields });
const modelOf = (...accounts) => ({ cards: [{ id: 'codex', name: 'Codex', accounts }] });

test('actions: one per account at most, by urgency, with the connector and what is new', () => {
  const model = modelOf(
    account('a', { weeklyRemaining: 9.6 }),
    account('b', { weeklyRemaining: 0.4 }),
    account('c', { weeklyRemaining: 30 }),
    account('d', { isStale: true, weeklyRemaining: 1 }),
    account('e', { signInReason: 'token_missing', weeklyRemaining: 2 }),
    account('f', { weeklyRemaining: 29 }),
  );
  const actions = buildOverviewActions(model, false, false, t);
  assert.deepEqual(
    actions.map((action) => [action.id, action.detail]),
    [
      ['critical:b', 'overviewRemaining(<1%)'],
      ['critical:a', 'overviewRemaining(10%)'],
      ['stale:d', 'softConnectorWaiting'],
      ['error:e', 'token_missing'],
      ['approaching:f', 'overviewRemaining(29%)'],
    ],
  );
  assert.equal(actions[0].title, 'overviewActionCritical(Codex · b)');
  assert.ok(actions.every((action) => action.destination === 'usage/limits'));
  assert.ok(!actions.some((action) => action.id === 'whats-new'), 'five account actions push out what is new');
});

test('actions of the connector and an empty model', () => {
  const missing = buildOverviewActions(null, true, true, t);
  assert.deepEqual(missing.map((action) => [action.kind, action.id, action.title, action.destination]), [
    ['connector', 'connector-intervention', 'connectorFirstInstallTitle', 'account/connections'],
    ['informational', 'whats-new', 'softWhatsNew', 'whats-new'],
  ]);
  const update = buildOverviewActions(modelOf(), false, true, t);
  assert.deepEqual(update.map((action) => [action.title, action.detail]), [
    ['connectorUpdateHeadlineUpdateRequired', 'connectorUpdateDetailPresent'],
    ['softWhatsNew', 'whatsNewDetail'],
  ]);
  assert.deepEqual(buildOverviewActions(modelOf(), false, false, t).map((action) => action.id), ['whats-new']);
  const failing = buildOverviewActions(modelOf(), true, true, t, 'answer refused');
  assert.deepEqual(failing[0], { kind: 'connector', urgency: 0, id: 'connector-intervention', title: 'connectorUpdateHeadlineFailing', detail: 'answer refused', destination: 'account/connections' }, 'a failing connector is not offered an install');
  assert.deepEqual([remainingText(0), remainingText(0.4), remainingText(9.6)], ['0%', '<1%', '10%']);
});

test('availability, age and the status section', () => {
  const model = { cards: [{ id: 'grok', accounts: [account('a'), account('b', { health: 'low' }), account('c', { health: 'blocked' }), account('d', { health: 'unknown' })] }] };
  const counts = accountAvailability(model);
  assert.deepEqual([counts.total, counts.available, counts.blocked, counts.low, counts.unknown], [4, 2, 1, 1, 1]);
  assert.deepEqual(statusProviderIds(model), ['grok', 'codex', 'claude', 'gemini']);
  assert.deepEqual(statusProviderIds({ cards: [{ id: 'claude', accounts: [] }] }), ['claude', 'codex', 'gemini']);
  const now = Date.UTC(2026, 0, 1, 12);
  assert.equal(minutesSince(new Date(now - 150_000).toISOString(), now), 2);
  assert.equal(minutesSince(now + 60_000, now), 0);
  assert.equal(minutesSince(null, now), null);
  const intelligence = {
    statuses: {
      codex: { state: 'degraded', fetchedAt: '2026-01-01T11:58:00Z', sourceURL: 'https://status.openai.com/api/v2/summary.json' },
      claude: { state: 'operational', sourceURL: 'javascript:alert(1)' },
      gemini: { state: 'weird' },
    },
  };
  assert.deepEqual(serviceStatus(intelligence, 'codex'), { id: 'codex', state: 'degraded', labelKey: 'overviewStatusDegraded', checkedAt: Date.UTC(2026, 0, 1, 11, 58), url: 'https://status.openai.com/' });
  assert.equal(serviceStatus(intelligence, 'claude').url, 'https://status.claude.com/', 'a bad source falls back to the catalogue');
  assert.equal(serviceStatus(intelligence, 'gemini').labelKey, 'overviewStatusUnknown');
  assert.deepEqual(serviceStatus({ statuses: {} }, 'grok'), { id: 'grok', state: 'unknown', labelKey: 'overviewStatusUnknown', checkedAt: null, url: '' });
  assert.equal(serviceStatus(undefined, '__proto__').state, 'unknown');
});
