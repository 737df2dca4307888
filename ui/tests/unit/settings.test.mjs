import assert from 'node:assert/strict';
import test from 'node:test';
import { budgetProviders, devKitTapStep, onWindows, selectedSettingsTab, settingsTabs } from '../../main/companion/settings.js';
import { formatBytes, formatRate, loadTone, systemMetricsView } from '../../main/companion/system-metrics.js';

test('the Developer Kit: the fifth tap unlocks, the tenth locks again and the count starts over', () => {
  let state = { taps: 0, unlocked: false };
  const changes = [];
  for (let tap = 1; tap <= 15; tap++) {
    state = devKitTapStep(state);
    if (state.change) changes.push([tap, state.change]);
  }
  assert.deepEqual(changes, [
    [5, 'unlocked'],
    [10, 'locked'],
    [15, 'unlocked'],
  ]);
  // Unlocked from storage when the page starts: the tenth tap of this page locks it.
  let stored = { taps: 0, unlocked: true };
  for (let tap = 1; tap < 10; tap++) stored = devKitTapStep(stored);
  assert.equal(stored.unlocked, true);
  assert.equal(devKitTapStep(stored).change, 'locked');
});

test('settings tabs: the Developer Kit only while unlocked; an unknown or hidden tab shows General', () => {
  assert.deepEqual(settingsTabs({ devKitUnlocked: false }).map((tab) => tab.id), ['general', 'privacy', 'updates', 'notifications']);
  assert.equal(settingsTabs({ devKitUnlocked: true }).at(-1).id, 'developer');
  const cases = [
    [{ settingsTab: 'updates', devKitUnlocked: false }, 'updates'],
    [{ settingsTab: 'developer', devKitUnlocked: false }, 'general'],
    [{ settingsTab: 'developer', devKitUnlocked: true }, 'developer'],
    [{ settingsTab: 'nowhere', devKitUnlocked: true }, 'general'],
  ];
  for (const [state, tab] of cases) assert.equal(selectedSettingsTab(state), tab, JSON.stringify(state));
});

test('budgets are offered for the snapshot providers and those with a budget, in provider order', () => {
  assert.deepEqual(budgetProviders({ snapshot: { providers: { gemini: {}, codex: {} } }, budgets: { zed: 5, claude: 20 } }), ['codex', 'claude', 'gemini', 'zed']);
  assert.deepEqual(budgetProviders({ snapshot: null, budgets: {} }), ['codex', 'claude']);
  assert.deepEqual([onWindows('windows'), onWindows('linux'), onWindows()], [true, false, false]);
});

test('the machine load as the resources card writes it', () => {
  assert.deepEqual([loadTone(95), loadTone(70), loadTone(69.9)], ['danger', 'warn', 'ok']);
  assert.deepEqual([formatBytes(3 * 1024 ** 3), formatBytes(1536 * 1024), formatBytes(2048), formatBytes(undefined)], ['3.0 GB', '2 MB', '2 KB', '0 KB']);
  assert.deepEqual([formatRate(1.5 * 1024 ** 2), formatRate(2048), formatRate(12.4)], ['1.5 MB/s', '2 KB/s', '12 B/s']);
  const view = systemMetricsView({ cpu_percent: 12, mem_percent: 50, disk_percent: 91, mem_used: 8 * 1024 ** 3, mem_total: 16 * 1024 ** 3, disk_used: 0, disk_total: 0, net_down_bps: 0, net_up_bps: 2048, gpu_percent: null });
  assert.deepEqual(Object.keys(view.values), ['cpu', 'mem', 'disk'], 'no GPU value without a GPU sample');
  assert.equal(view.memDetail, '8.0 GB / 16.0 GB');
  assert.equal(view.net, '↓ 0 B/s   ↑ 2 KB/s');
});
