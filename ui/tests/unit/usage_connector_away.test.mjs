// The connector going away and coming back: while only the process scan answers, the page keeps
// the connector's last usage in view, marked stale, and says it waits for the connector; nothing
// of it counts as new usage; the connector's return replaces it at once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { buildLimitsModel } from '../../main/usage/limits-model.js';
import { currentRenderContext, renderWindow } from '../../main/spine/render.js';
import { resolveRoute } from '../../main/spine/routes.js';
import { carryLastConnectorUsage, isCarriedSnapshot } from '../../main/usage/snapshot-model.js';
import { deliver, FIRST_RUN_DONE, freshSnapshot, richSnapshot, startPage } from './support/page.mjs';

const large = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/snapshot-large.json', import.meta.url), 'utf8'));

// The process scan's snapshot as the native side sends it.
const scan = () => ({
  source: 'process-scan',
  connectorVersion: 'windows-process-scan',
  generatedAt: String(Math.floor(Date.now() / 1000)),
  requiresConnectorUpdate: true,
  activity: { status: 'ok', processCount: 3, motionStage: 'walking', countsByProvider: { codex: 2, claude: 1 }, processes: [] },
  providers: {},
});

test('only a scan after a connector snapshot carries the connector usage, stale', () => {
  const last = richSnapshot();
  const carried = carryLastConnectorUsage(scan(), last);
  assert.equal(isCarriedSnapshot(carried), true);
  assert.equal(carried.source, 'process-scan', 'still the scan: the connector is missing');
  assert.equal(carried.stale, true);
  assert.equal(carried.carriedAt, last.generatedAt);
  assert.deepEqual(carried.activity, scan().activity, "the scan's own activity");
  assert.deepEqual(Object.keys(carried.providers).sort(), Object.keys(last.providers).sort());
  for (const record of [...Object.values(carried.providers), ...carried.providerInstances]) {
    assert.equal(record.stale, true);
    if (record.limits) assert.equal(record.limits.stale, true);
  }
  assert.equal(last.providerInstances[0].limits.stale, undefined, 'the connector snapshot itself is not changed');

  const rows = [
    [freshSnapshot(), last, 'a connector snapshot'],
    [scan(), null, 'no connector snapshot before'],
    [scan(), scan(), 'a scan before'],
    [null, last, 'no snapshot'],
  ];
  for (const [snapshot, before, why] of rows) assert.equal(carryLastConnectorUsage(snapshot, before), snapshot, why);
});

test('with the connector away the page keeps its last quotas stale, waits for it, and takes it back at once', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const state = startPage({ ...FIRST_RUN_DONE, 'norVel.appLanguage': 'en' });
  state.language = 'en';
  const draw = (view, route) => {
    Object.assign(state, { view, dashboardRoute: resolveRoute(route ?? 'overview') });
    return renderWindow(currentRenderContext()).replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
  };
  const limitRows = () => buildLimitsModel(state.snapshot, currentRenderContext().softGaugeModel(), { filter: 'all', frozenOrder: [], locale: 'en' }).allRows;

  deliver('snapshot-updated', richSnapshot());
  const liveRows = limitRows();
  assert.ok(liveRows.some((row) => row.state !== 'stale'), 'live rows first');
  assert.match(draw('popover'), /Busy · \d+ processes|Working · \d+ processes|Idle/);
  const history = JSON.stringify(state.history);

  deliver('snapshot-updated', scan());
  const staleRows = limitRows();
  // Gemini showed only by its running process, which the scan does not see; every other window stays.
  const ids = (rows) => rows.map((row) => row.id).filter((id) => !id.startsWith('gemini:')).sort();
  assert.deepEqual(ids(staleRows), ids(liveRows), 'the quota windows stay');
  assert.deepEqual(new Set(staleRows.map((row) => row.state)), new Set(['stale']));
  const overview = draw('dashboard', 'overview');
  assert.doesNotMatch(overview, /Live · /, 'no live pill');
  assert.match(overview, /Waiting for connector checked 0m ago/);
  assert.match(overview, /is stale Waiting for connector/, 'the stale accounts are the first actions');
  assert.match(draw('popover'), /Nor Vel Waiting for connector /, 'the popover chip waits');
  assert.equal(JSON.stringify(state.history), history, 'carried usage is not recorded again');

  deliver('snapshot-updated', freshSnapshot());
  assert.equal(isCarriedSnapshot(state.snapshot), false);
  assert.match(draw('dashboard', 'overview'), /Live · /, 'the first connector snapshot is live again');
});

// The large snapshot's providers show their use by their accounts' limits alone (no token counter
// of the day, week or month): carried, those limits keep every provider's card in view.
test('providers seen only by their limits keep their cards while the connector is away', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const state = startPage(FIRST_RUN_DONE);
  const snapshot = structuredClone(large);
  snapshot.source = 'connector';
  snapshot.generatedAt = new Date().toISOString();
  const cards = () => currentRenderContext().softGaugeModel().cards.map((card) => [card.id, card.accounts.length, card.accounts.every((account) => account.isStale)]);
  deliver('snapshot-updated', snapshot);
  const live = cards();
  assert.ok(live.length >= 7 && live.every(([, , stale]) => !stale), 'live cards first');
  deliver('snapshot-updated', scan());
  assert.deepEqual(cards(), live.map(([id, count]) => [id, count, true]), 'the same cards, every account stale');
});
