import assert from 'node:assert/strict';
import test from 'node:test';
import {
  barView,
  bubbleDuration,
  catFrame,
  catSprite,
  entryPages,
  initialCompanionState,
  nextRotation,
  nextCatFrameDelay,
  resizeArguments,
  rotates,
  takeCompanionPayload,
} from '../../overlay/model.js';

const take = (payloads, state = initialCompanionState()) => payloads.reduce(takeCompanionPayload, state);

test('an empty or missing payload gives the sleeping bar with no text and the title "Nor Vel"', () => {
  for (const payload of [{}, null, undefined, 'x']) {
    const state = take([payload]);
    assert.equal(state.stage, 'sleeping');
    assert.equal(state.opacity, 0.96);
    assert.equal(state.scale, 1);
    assert.equal(state.theme, 'light');
    assert.equal(state.pack, 'classic');
    assert.deepEqual(barView(state), { text: '', title: 'Nor Vel', mascotHidden: false });
  }
});

test('opacity and scale: 0 or not a number take the default, then the range applies', () => {
  const cases = [
    [{ opacity: 0 }, 0.96, 1],
    [{ opacity: 'x' }, 0.96, 1],
    [{ opacity: 'abc', scale: 'abc' }, 0.96, 1],
    [{ opacity: 0.1 }, 0.35, 1],
    [{ opacity: 2 }, 1, 1],
    [{ opacity: '0.5' }, 0.5, 1],
    [{ scale: 0 }, 0.96, 1],
    [{ scale: 0.5 }, 0.96, 0.75],
    [{ scale: 3 }, 0.96, 1.5],
    [{ scale: Number.POSITIVE_INFINITY }, 0.96, 1],
  ];
  for (const [payload, opacity, scale] of cases) {
    const state = take([payload]);
    assert.deepEqual([state.opacity, state.scale], [opacity, scale], JSON.stringify(payload));
  }
});

test('usage text, tooltip and the mascot follow showUsage and hidesMascot', () => {
  const menuBar = { groups: [{ id: 'codex', text: 'co 59%' }], text: 'co 59%', tooltip: 'co 59%' };
  const cases = [
    [{ menuBar }, { text: 'co 59%', title: 'co 59%', mascotHidden: false }, 'text shown'],
    [{ menuBar, showUsage: false, hidesMascot: true }, { text: '', title: 'Nor Vel', mascotHidden: false }, 'no text: the mascot stays'],
    [{ menuBar, hidesMascot: true }, { text: 'co 59%', title: 'co 59%', mascotHidden: true }, 'text and hidesMascot'],
    [{ menuBar: { ...menuBar, tooltip: '' } }, { text: 'co 59%', title: 'Nor Vel', mascotHidden: false }, 'empty tooltip'],
    [{ menuBar: { groups: { id: 'x' }, text: 'co' } }, { text: '', title: 'Nor Vel', mascotHidden: false }, 'groups not a list'],
  ];
  for (const [payload, view, why] of cases) assert.deepEqual(barView(take([payload])), view, why);
});

test('rotation keeps its place for the same groups, restarts on a change, and stops while the popover is open', () => {
  const groups = (texts) => texts.map((text, i) => ({ id: `p${i}`, text }));
  const payload = (texts, extra = {}) => ({ menuBar: { groups: groups(texts), text: texts[0] ?? '' }, ...extra });
  let state = take([payload(['a 1%', 'b 2%'])]);
  assert.equal(rotates(state), true);
  state = { ...state, menuBarRotationIndex: 1 };
  assert.equal(barView(state).text, 'b 2%');
  assert.equal(take([payload(['a 1%', 'b 2%'])], state).menuBarRotationIndex, 1, 'same ids and texts keep the place');
  assert.equal(take([payload(['a 1%', 'b 3%'])], state).menuBarRotationIndex, 0, 'a changed text restarts');
  assert.equal(rotates(take([payload(['a 1%'])])), false, 'one group never rotates');

  // The first payload with the popover open still takes the text over; later ones do not.
  const opened = take([payload(['c 5%', 'd 6%'], { popoverOpen: true })], state);
  assert.equal(barView(opened).text, 'c 5%');
  assert.equal(rotates(opened), false);
  const frozen = take([payload(['e 7%'], { popoverOpen: true, showUsage: false })], opened);
  assert.deepEqual(frozen.menuBarGroups, opened.menuBarGroups);
  assert.equal(barView(frozen).text, 'c 5%');
  const closed = take([payload(['e 7%', 'f 8%'])], frozen);
  assert.equal(barView(closed).text, 'e 7%');
  assert.equal(rotates(closed), true);
});

test('a group that does not fit is shown as pages of whole entries, each named with its tag', () => {
  const fitsIn = (n) => (candidate) => candidate.length <= n;
  const two = 'co dev@example.com 59% / ops@example.com 41%';
  const cases = [
    ['co 59%', 10, ['co 59%'], 'one entry'],
    [two, 60, [two], 'everything fits'],
    [two, 30, ['co dev@example.com 59%', 'co ops@example.com 41%'], 'one entry a page'],
    ['co a 1% / b 2% / c 3%', 14, ['co a 1% / b 2%', 'co c 3%'], 'as many whole entries as fit'],
    ['co a-very-long-name 1% / b 2%', 8, ['co a-very-long-name 1%', 'co b 2%'], 'an entry too long alone keeps a page'],
    ['', 5, [''], 'no text'],
  ];
  for (const [text, width, pages, why] of cases) assert.deepEqual(entryPages(text, fitsIn(width)), pages, why);

  // The rotation walks a group's pages before it moves on; the next group is measured anew.
  const groups = [{ id: 'a', text: two }, { id: 'b', text: 'cl 72%' }];
  let state = take([{ menuBar: { groups, text: two } }]);
  state = { ...state, menuBarPages: entryPages(two, fitsIn(30)) };
  assert.equal(barView(state).text, 'co dev@example.com 59%');
  state = { ...state, ...nextRotation(state) };
  assert.equal(barView(state).text, 'co ops@example.com 41%');
  state = { ...state, ...nextRotation(state) };
  assert.deepEqual([state.menuBarRotationIndex, state.menuBarPages, barView(state).text], [1, null, 'cl 72%']);
  // One group of two pages rotates too.
  const alone = { ...take([{ menuBar: { groups: [groups[0]], text: two } }]), menuBarPages: entryPages(two, fitsIn(30)) };
  assert.equal(rotates(alone), true);
  assert.equal(barView({ ...alone, ...nextRotation(alone) }).text, 'co ops@example.com 41%');
  assert.equal(barView({ ...alone, ...nextRotation({ ...alone, menuBarPageIndex: 1 }) }).text, 'co dev@example.com 59%');
});

test('the cat frame: the stage row, its interval, column 0 under reduced motion, row 3 for others', () => {
  const cases = [
    ['sleeping', 0, false, { row: 3, column: 0 }],
    ['sleeping', 460 * 7, false, { row: 3, column: 1 }],
    ['walking', 180 * 5 + 1, false, { row: 0, column: 5 }],
    ['running', 85 * 2, false, { row: 1, column: 2 }],
    ['sprinting', 42 * 3, false, { row: 2, column: 3 }],
    ['sprinting', 42 * 3, true, { row: 2, column: 0 }],
    ['jogging', 360 * 2, false, { row: 3, column: 2 }],
    ['jogging', 359, false, { row: 3, column: 0 }],
  ];
  for (const [stage, t, reduced, expected] of cases) {
    const frame = catFrame(stage, t, reduced);
    assert.deepEqual({ row: frame.row, column: frame.column }, expected, `${stage} at ${t}`);
    assert.equal(frame.x, 0 - frame.column * 50);
    assert.equal(frame.y, 0 - frame.row * 25);
  }
});

test('the cat the native side draws: the row and pace of the stage, still under reduced motion, none while hidden', () => {
  const box = { x: 7.3333, y: 5.125, width: 28, height: 14 };
  const cases = [
    ['sleeping', false, false, { row: 3, frameMs: 460 }],
    ['walking', false, false, { row: 0, frameMs: 180 }],
    ['running', false, false, { row: 1, frameMs: 85 }],
    ['sprinting', false, false, { row: 2, frameMs: 42 }],
    ['sprinting', true, false, { row: 2, frameMs: 0 }],
    ['jogging', false, false, { row: 3, frameMs: 360 }],
    ['sprinting', false, true, { row: 2, frameMs: 42, shown: false }],
  ];
  for (const [stage, reduced, hidden, expected] of cases) {
    const sprite = catSprite(stage, reduced, box, hidden);
    assert.deepEqual(sprite, { shown: true, x: 7.33, y: 5.13, width: 28, height: 14, columns: 6, rows: 5, ...expected }, `${stage} ${reduced} ${hidden}`);
    // The same cells catFrame puts in the page.
    assert.equal(sprite.row, catFrame(stage, 0, reduced).row);
  }
  assert.deepEqual(catSprite('walking', false, { x: NaN, y: 1, width: 0, height: 0 }, true).x, 0, 'a hidden box reports no number it cannot');
});

test('the next cat frame: at the end of the frame of the stage, at most 30 a second', () => {
  const cases = [
    ['sleeping', 0, 460],
    ['sleeping', 459, 1000 / 30],
    ['walking', 100, 80],
    ['sprinting', 42 * 5 + 1, 41],
    ['sprinting', 42 * 5 + 20, 1000 / 30],
    ['jogging', 10, 350],
  ];
  for (const [stage, t, expected] of cases) {
    assert.equal(nextCatFrameDelay(stage, t), expected, `${stage} at ${t}`);
    assert.notEqual(catFrame(stage, t + expected, false).column, catFrame(stage, t, false).column, `${stage}: the frame has moved on`);
  }
});

test('bubble time: at least 3 s, 8 s when missing or not a number', () => {
  const cases = [[1_000, 3_000], [undefined, 8_000], [0, 8_000], ['abc', 8_000], [20_000, 20_000], ['9000', 9_000]];
  for (const [duration, ms] of cases) assert.equal(bubbleDuration(duration), ms, String(duration));
});

test('the size report uses the larger scroll size, the clamped scale and the extra room', () => {
  const measured = { surfaceWidth: 200, surfaceHeight: 30, barWidth: 210.2, barHeight: 30, surfaceBox: 30, barBox: 30, barOffset: 0 };
  assert.deepEqual(resizeArguments(measured, '1', 1.25), { width: 251, height: 46, devicePixelRatio: 1.25, heightAboveBar: 0 });
  assert.deepEqual(resizeArguments(measured, '3', 0), { width: 356, height: 61, devicePixelRatio: 1, heightAboveBar: 0 });
  assert.deepEqual(resizeArguments(measured, '', undefined), { width: 251, height: 46, devicePixelRatio: 1, heightAboveBar: 0 });
});

test('the size report gives how much lower the bar sits than in the window of the bar alone', () => {
  const cases = [
    [{ surfaceHeight: 104, surfaceBox: 104, barBox: 30, barOffset: 74 }, '1', 74, 'the menu over the bar'],
    [{ surfaceHeight: 104, surfaceBox: 156, barBox: 45, barOffset: 111 }, '1.5', 111, 'at 150 %'],
    [{ surfaceHeight: 86, surfaceBox: 86.4, barBox: 30, barOffset: 56.4 }, '1', 56, 'a bubble of a fractional height, to the nearest pixel'],
    [{ surfaceHeight: 104, surfaceBox: 104, barBox: 30, barOffset: 0 }, '1', 0, 'the menu under the bar'],
    [{ surfaceHeight: 86, surfaceBox: 86.4, barBox: 30, barOffset: 0 }, '1', 0, 'a bubble under the bar: never below zero'],
    [{ surfaceHeight: 104 }, '1', 0, 'not measured'],
  ];
  for (const [measured, scale, expected, why] of cases) {
    assert.equal(resizeArguments({ surfaceWidth: 200, barWidth: 200, barHeight: 30, ...measured }, scale, 1).heightAboveBar, expected, why);
  }
});
