// Empty states that tell the truth: a filter that keeps no limit says so (the accounts are there),
// and insights read the week the overview charts instead of waiting for usage it already has.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { currentRenderContext, renderWindow } from '../../main/spine/render.js';
import { resolveRoute } from '../../main/spine/routes.js';
import { localDayKey } from '../../main/spine/time.js';
import { deliver, FIRST_RUN_DONE, freshSnapshot, startPage } from './support/page.mjs';

const large = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/snapshot-large.json', import.meta.url), 'utf8'));

function draw(state, route, changes = {}) {
  Object.assign(state, { view: 'dashboard', dashboardRoute: resolveRoute(...route.split('/')), ...changes });
  return renderWindow(currentRenderContext()).replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
}

test('a limits filter that keeps nothing says there is nothing of that kind, and offers all', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const state = startPage(FIRST_RUN_DONE);
  state.language = 'en';
  const snapshot = freshSnapshot();
  // One account, far from its limit, fresh and available.
  snapshot.providers = { codex: { tokens: { today: 5, week: 5 } } };
  snapshot.providerInstances = [{ id: 'codex:a', provider: 'codex', label: 'Codex · a', limits: { weeklyUsedPercent: 20 } }];
  deliver('snapshot-updated', snapshot);
  const rows = [
    ['nearLimit', 'No account is near its limit.'],
    ['stale', 'No limit is stale.'],
    ['unavailable', 'No limit is unavailable.'],
  ];
  for (const [filter, words] of rows) {
    const text = draw(state, 'usage/limits', { usageLimitsFilter: filter });
    assert.ok(text.includes(`${words} Show all limits`), filter);
    assert.ok(!text.includes('No AI tools connected yet'), `${filter}: the accounts are connected`);
  }
  deliver('snapshot-updated', null);
  assert.match(draw(state, 'usage/limits', { usageLimitsFilter: 'nearLimit' }), /No AI tools connected yet/, 'without accounts, the set-up card');
});

test("insights read the week of a snapshot that counts by day, as the overview's chart does", (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const state = startPage(FIRST_RUN_DONE);
  state.language = 'en';
  const snapshot = structuredClone(large);
  snapshot.source = 'connector';
  snapshot.generatedAt = new Date().toISOString();
  const today = new Date();
  for (const provider of Object.values(snapshot.providers)) {
    const values = Object.values(provider.dailyTokens).slice(-7);
    provider.dailyTokens = Object.fromEntries(values.map((value, index) => [localDayKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - (6 - index), 12)), value]));
  }
  deliver('snapshot-updated', snapshot);
  const insights = draw(state, 'usage/insights');
  assert.ok(!insights.includes('Usage waiting'), 'no waiting while the week has tokens');
  const week = currentRenderContext().usage.insights.summary.totalTokens;
  const charted = currentRenderContext().softGaugeModel().days.reduce((sum, day) => sum + day.total, 0);
  assert.ok(week > 0);
  assert.equal(Math.round(week), Math.round(charted), "the overview's week");
});
