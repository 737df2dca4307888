import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { framePlacement, gridIndexAt, gridMoment, mascotFrame, MASCOTS, nextMascotFrameDelay, nextMascotGridIndex, normalizeMascot, trimmedBox } from '../../main/spine/mascots.js';

test('stored ids: catalogue ids stay, legacy ids map, anything else is the orange cat', () => {
  const cases = [
    ['horse', 'horse'],
    ['babyDinosaur', 'babyDinosaur'],
    ['taxiHorse', 'horse'],
    ['cat', 'cuteCatOrange'],
    ['airplane787', 'cuteCatOrange'],
    ['cheetah', 'cuteCatOrange'],
    ['littleGhost', 'cuteCatOrange'],
    ['', 'cuteCatOrange'],
    [null, 'cuteCatOrange'],
    ['toString', 'cuteCatOrange'],
    ['Horse', 'cuteCatOrange'],
  ];
  for (const [stored, id] of cases) assert.equal(normalizeMascot(stored), id, String(stored));
});

test('the catalogue: 30 pets, each with its sheet in ui/assets/sprites and a grid that divides it', () => {
  assert.equal(MASCOTS.length, 30);
  assert.equal(new Set(MASCOTS.map((mascot) => mascot.id)).size, 30);
  for (const mascot of MASCOTS) {
    const file = new URL(`../../assets/sprites/${mascot.sheet}-sprite.png`, import.meta.url);
    const header = fs.readFileSync(file).subarray(16, 24);
    const width = header.readUInt32BE(0);
    const height = header.readUInt32BE(4);
    assert.equal(width % mascot.columns, 0, `${mascot.id} width ${width}`);
    assert.equal(height % mascot.rows, 0, `${mascot.id} height ${height}`);
    assert.ok(mascot.frames <= mascot.columns, mascot.id);
  }
});

test('frame selection by pet, stage and time', () => {
  const cases = [
    ['dachshund', 'sleeping', 420 * 4, { column: 4, row: 0 }, 'a dachshund animates in its sleep'],
    ['dachshund', 'sleeping', 420 * 6, { column: 0, row: 0 }, 'six frames, then round again'],
    ['horse', 'sleeping', 5_000, { column: 0, row: 0 }, 'a sleeping horse is still'],
    ['horse', 'walking', 160 * 3, { column: 3, row: 1 }, 'walking row'],
    ['cuteCatOrange', 'sprinting', 30 * 5, { column: 5, row: 1 }, 'cute cats sprint on row 1, 30 ms a frame'],
    ['cuteCatOrange', 'running', 70 * 5, { column: 5, row: 1 }, 'and run on the same row at 70 ms'],
    ['cuteCatOrange', 'sleeping', 9_999, { column: 0, row: 3 }, 'map B sleeps on row 3'],
    ['abibi', 'running', 70 * 11, { column: 11, row: 2 }, 'twelve frames'],
    ['goldenRetriever', 'running', 70 * 6, { column: 0, row: 2 }, 'the seventh column is never shown'],
    ['nobody', 'walking', 160, { column: 1, row: 0 }, 'an unknown id draws the orange cat'],
  ];
  for (const [id, stage, t, frame, why] of cases) assert.deepEqual(mascotFrame(id, stage, t), frame, why);
});

test('the next change of frame: the end of the current frame, a floor, none for a still pet', () => {
  const cases = [
    ['cuteCatOrange', 'walking', 0, 0, 160, 'a frame lasts its interval'],
    ['cuteCatOrange', 'walking', 150, 0, 10, 'the rest of the current frame'],
    ['cuteCatOrange', 'sprinting', 10, 1000 / 30, 1000 / 30, 'never sooner than the floor'],
    ['cuteCatOrange', 'sleeping', 100, 0, null, 'a pet that does not animate asleep stands still'],
    ['cuteCatOrange', 'jogging', 100, 0, null, 'an unknown stage sleeps'],
    ['dachshund', 'sleeping', 400, 0, 20, 'a pet that animates asleep moves on at 420 ms'],
  ];
  for (const [id, stage, t, floor, expected, why] of cases) assert.equal(nextMascotFrameDelay(id, stage, t, floor), expected, why);
  // At the moment it names, the frame has changed.
  const t = 1234;
  const delay = nextMascotFrameDelay('horse', 'running', t);
  assert.notDeepEqual(mascotFrame('horse', 'running', t + delay), mascotFrame('horse', 'running', t + delay - 1));
});

test('the grid of moments: every change falls on one, each stage keeps its pace, pets of all paces share moments', () => {
  const seconds = 60;
  const last = gridIndexAt(seconds * 1000);
  assert.equal(last, 30 * seconds, 'thirty moments a second, exact on whole seconds');
  assert.equal(gridIndexAt(gridMoment(7)), 7, 'a moment is its own index');
  // Walked from moment 0 the way the painter walks it: each pet's changes, at the moments named.
  const changes = (id, stage) => {
    const moments = [];
    let frame = mascotFrame(id, stage, 0);
    for (let index = nextMascotGridIndex(id, stage, 0); index !== null && index <= last; index = nextMascotGridIndex(id, stage, index)) {
      const next = mascotFrame(id, stage, gridMoment(index));
      assert.notDeepEqual(next, frame, `${id} ${stage}: the frame changes at each moment named (${index})`);
      // The first moment that shows the change: at most one moment after the frame's edge.
      const before = moments.at(-1) ?? 0;
      if (index - 1 > before) assert.deepEqual(mascotFrame(id, stage, gridMoment(index - 1)), frame, `${id} ${stage}: no moment missed before ${index}`);
      frame = next;
      moments.push(index);
    }
    return moments;
  };
  const cases = [
    ['horse', 'walking', 160],
    ['horse', 'running', 70],
    ['dachshund', 'sleeping', 420],
    ['abibi', 'walking', 160],
  ];
  const all = new Set();
  for (const [id, stage, interval] of cases) {
    const moments = changes(id, stage);
    // The stage's pace, whole frames over the minute: one change per interval.
    assert.equal(moments.length, Math.floor((seconds * 1000) / interval), `${id} ${stage}: ${interval} ms a frame`);
    for (const index of moments) all.add(index);
  }
  // A sprint (30 ms) is faster than the grid: it changes at every moment, so a page with a
  // sprinting pet repaints for no other pet at a moment of its own.
  const sprint = new Set(changes('cuteCatOrange', 'sprinting'));
  assert.equal(sprint.size, last);
  assert.deepEqual([...all].filter((index) => !sprint.has(index)), [], 'every change on a moment of the sprint');
  assert.equal(nextMascotGridIndex('horse', 'sleeping', 12), null, 'a still pet names no moment');
});

test('the trimmed box: visible pixels widened by 10 and 6, clamped to the cell; an empty cell whole', () => {
  const cell = (width, height, opaque) => {
    const rgba = new Uint8ClampedArray(width * height * 4);
    for (const [x, y, alpha] of opaque) rgba[(y * width + x) * 4 + 3] = alpha;
    return rgba;
  };
  assert.deepEqual(trimmedBox(cell(60, 40, [[30, 20, 255], [35, 22, 13]]), 60, 40), { x: 20, y: 14, width: 26, height: 15 });
  assert.deepEqual(trimmedBox(cell(60, 40, [[2, 1, 200], [58, 39, 200]]), 60, 40), { x: 0, y: 0, width: 60, height: 40 });
  assert.deepEqual(trimmedBox(cell(60, 40, [[30, 20, 12]]), 60, 40), { x: 0, y: 0, width: 60, height: 40 }, 'alpha 12 is not visible');
  assert.deepEqual(trimmedBox(cell(8, 4, []), 8, 4), { x: 0, y: 0, width: 8, height: 4 });
});

test('a frame stands on the canvas floor, centred, zoomed only while there is room across', () => {
  assert.deepEqual(framePlacement({ width: 100, height: 50 }, 300, 120, 1), { x: 30, y: 0, width: 240, height: 120 }, 'fitted and centred');
  const zoomed = framePlacement({ width: 100, height: 100 }, 200, 100, 1.04);
  assert.deepEqual(zoomed, { x: 48, y: -4, width: 104, height: 104 });
  const narrow = framePlacement({ width: 100, height: 50 }, 100, 100, 1.04);
  assert.deepEqual(narrow, { x: 0, y: 50, width: 100, height: 50 });
});
