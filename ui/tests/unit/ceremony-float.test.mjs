import assert from 'node:assert/strict';
import { test } from 'node:test';
import { CEREMONY_REST_MS, CEREMONY_RISE_MS, ceremonyLift, nextCeremonyStep } from '../../main/history/ceremony-float.js';

test('the stage rests, then rises and sinks a whole pixel at a time, 12 steps a cycle', () => {
  const cases = [
    [0, 0, 'at rest when it appears'],
    [CEREMONY_REST_MS - 1, 0, 'still at rest'],
    [CEREMONY_REST_MS + 0.2 * CEREMONY_RISE_MS, 0, 'not yet a pixel up'],
    [CEREMONY_REST_MS + 0.21 * CEREMONY_RISE_MS, 1, 'the first pixel up'],
    [CEREMONY_REST_MS + 0.5 * CEREMONY_RISE_MS, 3, 'half way up'],
    [CEREMONY_REST_MS + CEREMONY_RISE_MS - 1, 6, 'at the top'],
    [CEREMONY_REST_MS + 1.1 * CEREMONY_RISE_MS, 6, 'still at the top as it starts to sink'],
    [CEREMONY_REST_MS + 1.5 * CEREMONY_RISE_MS, 3, 'half way down'],
    [CEREMONY_REST_MS + 2 * CEREMONY_RISE_MS - 1, 0, 'down again'],
    [CEREMONY_REST_MS + 2.5 * CEREMONY_RISE_MS, 3, 'rising again'],
  ];
  for (const [ms, lift, why] of cases) assert.equal(ceremonyLift(ms), lift, why);

  // Walked a millisecond at a time over two cycles: each wait given ends just past the next change,
  // and the lift changes by one pixel each time, 12 times a cycle.
  let changes = 0;
  let ms = 0;
  const end = CEREMONY_REST_MS + 4 * CEREMONY_RISE_MS;
  for (;;) {
    const wait = nextCeremonyStep(ms);
    if (ms + wait > end) break;
    let first = ms + 1;
    while (ceremonyLift(first) === ceremonyLift(ms)) first += 1;
    assert.ok(wait >= first - ms && wait <= first - ms + 2, `at ${ms} ms: waits ${wait} ms, the lift changes after ${first - ms}`);
    assert.equal(Math.abs(ceremonyLift(ms + wait) - ceremonyLift(ms)), 1, `at ${ms} ms: one pixel at a time`);
    ms += wait;
    changes += 1;
  }
  assert.equal(changes, 24, '12 steps a cycle');
});
