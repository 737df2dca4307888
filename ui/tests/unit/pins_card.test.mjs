// The proof card's word wrap and drawing, on a recording stand-in for a canvas context.
import assert from 'node:assert/strict';
import test from 'node:test';
import { drawProofCard, wrapLines } from '../../main/history/pin-card.js';

// Ten pixels a character.
const measure = (text) => text.length * 10;

test('word wrap: lines fill up to the limit, the third line is the last, a long word stands alone', () => {
  const cases = [
    ['', 100, 3, [], 'nothing'],
    ['one two three', 130, 3, ['one two three'], 'exactly the limit fits'],
    ['one two three', 120, 3, ['one two', 'three'], 'one pixel less'],
    ['  spaced\n\tout  words ', 200, 3, ['spaced out words'], 'runs of white space split words'],
    ['aaa bbb ccc ddd eee fff ggg hhh', 70, 3, ['aaa bbb', 'ccc ddd', 'eee fff'], 'cut after the third line, no ellipsis'],
    ['aaa bbb ccc ddd eee fff', 70, 3, ['aaa bbb', 'ccc ddd', 'eee fff'], 'three full lines'],
    ['supercalifragilistic is long', 100, 3, ['supercalifragilistic', 'is long'], 'a wide first word on its own line'],
    ['a supercalifragilistic b', 100, 3, ['a', 'supercalifragilistic', 'b'], 'a wide word in the middle'],
    ['a b c d', 10, 2, ['a', 'b'], 'two lines at most'],
  ];
  for (const [text, width, lines, expected, why] of cases) assert.deepEqual(wrapLines(text, width, lines, measure), expected, why);
});

function recorder() {
  const calls = [];
  const g = new Proxy(
    { measureText: (text) => ({ width: text.length * 20 }) },
    {
      get(target, name) {
        if (name in target) return target[name];
        return (...args) => calls.push([name, ...args]);
      },
      set(target, name, value) {
        calls.push([`${String(name)}=`, value]);
        return true;
      },
    },
  );
  return { g, calls };
}

const card = { title: 'Night Owl', flavor: 'word '.repeat(200).trim(), footer: '3/1/2026 · norvel.app', enamelHex: '#58c8ff', tier: 'legend' };

test('the card: background, art fitted into its box, title, three flavour lines, footer', () => {
  const { g, calls } = recorder();
  drawProofCard(g, card, { width: 512, height: 256 });
  const named = (name) => calls.filter((call) => call[0] === name);
  assert.deepEqual(calls.slice(0, 2), [['fillStyle=', '#0d1226'], ['fillRect', 0, 0, 1080, 1080]]);
  assert.deepEqual(named('drawImage')[0].slice(2), [344, 150, 392, 196], 'aspect kept, centred in 344,52 392x392');
  assert.ok(calls.some((call) => call[0] === 'shadowBlur=' && call[1] === 32));
  assert.equal(named('arc').length, 0);
  const texts = named('fillText');
  assert.deepEqual(texts[0], ['fillText', 'Night Owl', 540, 600, 860]);
  assert.deepEqual(texts.slice(1, 4).map((call) => [call[2], call[3], call[4]]), [[540, 668, 820], [540, 710, 820], [540, 752, 820]], 'three lines, 42 apart');
  assert.equal(texts.length, 5);
  assert.deepEqual(texts[4], ['fillText', '3/1/2026 · norvel.app', 540, 946, 860]);
  assert.ok(calls.some((call) => call[0] === 'font=' && call[1] === '600 30px Consolas, monospace'));
});

test('without art the card draws a disc in the enamel colour ringed by the tier colour', () => {
  const rings = { legend: '#d9c8ff', epic: '#ffd25a', rare: '#dfe6ee', common: '#b77c4b', mythic: '#b77c4b' };
  for (const [tier, ring] of Object.entries(rings)) {
    const { g, calls } = recorder();
    drawProofCard(g, { ...card, tier }, null);
    assert.deepEqual(calls.find((call) => call[0] === 'arc').slice(1, 4), [540, 300, 170]);
    const after = calls.slice(calls.findIndex((call) => call[0] === 'arc'));
    assert.deepEqual(after.find((call) => call[0] === 'fillStyle=')[1], '#58c8ff');
    assert.deepEqual(after.find((call) => call[0] === 'strokeStyle=')[1], ring, tier);
    assert.ok(after.some((call) => call[0] === 'lineWidth=' && call[1] === 24));
    assert.equal(calls.filter((call) => call[0] === 'drawImage').length, 0);
  }
  const { g, calls } = recorder();
  drawProofCard(g, card, { width: 0, height: 0 });
  assert.ok(calls.some((call) => call[0] === 'arc'), 'an image without a size counts as no art');
});
