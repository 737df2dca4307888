// The committed art: every image of the catalogue decodes to its stated size and format, sprite
// sheets hold a figure in each used cell and nothing elsewhere, and cycles do not repeat a frame.
// Also covers the PNG reader and the sheet checks themselves on small fixtures.
import test from 'node:test';
import assert from 'node:assert/strict';
import { checkAll, sheetProblems, pngProblems } from '../../../tools/art/check.mjs';
import { encodePng, decodePng, crc32 } from '../../../tools/art/png.mjs';

test('shipped images', async (t) => {
  for (const { file, problems } of checkAll()) {
    await t.test(file, () => assert.deepEqual(problems, []));
  }
});

function pixels(w, h, seed) {
  const px = Buffer.alloc(w * h * 4);
  let s = seed;
  for (let i = 0; i < px.length; i++) {
    s = (s * 1103515245 + 12345) >>> 0;
    px[i] = s >>> 24;
  }
  return px;
}

test('PNG reader undoes every row filter', () => {
  const px = pixels(7, 5, 42);
  for (const filter of [0, 1, 2, 3, 4]) {
    const img = decodePng(encodePng(7, 5, px, { filter }));
    assert.equal(img.width, 7, `filter ${filter}`);
    assert.ok(img.pixels.equals(px), `filter ${filter}`);
  }
  assert.ok(decodePng(encodePng(7, 5, px)).pixels.equals(px), 'adaptive filters');
});

/** Rewrites one IHDR byte of a valid PNG and fixes the chunk's CRC. */
function withHeaderByte(png, index, value) {
  const out = Buffer.from(png);
  out[16 + index] = value;
  out.writeUInt32BE(crc32(out.subarray(12, 29)), 29);
  return out;
}

test('PNG format problems are reported', () => {
  const good = encodePng(4, 4, pixels(4, 4, 1));
  const entry = { kind: 'art', width: 4, height: 4 };
  const cases = [
    { png: withHeaderByte(good, 9, 2), want: ['colour type 2, expected 6 (RGBA)'], why: 'RGB without alpha' },
    { png: withHeaderByte(good, 8, 16), want: ['bit depth 16, expected 8'], why: '16-bit channels' },
    { png: withHeaderByte(good, 12, 1), want: ['interlaced, expected non-interlaced'], why: 'Adam7' },
    { png: good, entry: { ...entry, width: 5 }, want: ['size 4x4, expected 5x4'], why: 'wrong width' },
    { png: Buffer.concat([good.subarray(0, 19), Buffer.from([good[19] ^ 1]), good.subarray(20)]), want: ['cannot decode: bad CRC in IHDR chunk'], why: 'damaged header' },
    { png: good.subarray(0, 40), want: ['cannot decode: truncated file'], why: 'cut after the header' },
    { png: good.subarray(0, good.length - 20), want: ['cannot decode: truncated IDAT chunk'], why: 'cut inside the image data' },
  ];
  for (const c of cases) assert.deepEqual(pngProblems(c.entry ?? entry, c.png), c.want, c.why);
});

// A 2 x 2 grid of 4 x 4 cells; `blocks` places a 2 x 2 opaque block per cell at (dx, dy).
function sheetImage(blocks) {
  const img = { width: 8, height: 8, pixels: Buffer.alloc(8 * 8 * 4) };
  for (const [row, col, dx, dy, shadeValue] of blocks) {
    for (let y = 0; y < 2; y++) {
      for (let x = 0; x < 2; x++) {
        const i = ((row * 4 + dy + y) * 8 + col * 4 + dx + x) * 4;
        img.pixels[i] = shadeValue;
        img.pixels[i + 3] = 255;
      }
    }
  }
  return img;
}

test('sheet checks', () => {
  const sequence = { kind: 'sheet', width: 8, height: 8, columns: 2, rows: 2, sequence: 'walking' };
  const staged = { kind: 'sheet', width: 8, height: 8, columns: 2, rows: 2, cycles: [{ stage: 'walking', row: 0, frames: 1 }, { stage: 'running', row: 1, frames: 1 }] };
  const four = [[0, 0, 1, 1, 10], [0, 1, 1, 1, 20], [1, 0, 1, 1, 30], [1, 1, 1, 1, 40]];
  const cases = [
    { sheet: sequence, blocks: four, want: [], why: 'four distinct framed figures' },
    { sheet: sequence, blocks: [[0, 0, 1, 1, 10], [0, 1, 1, 1, 10], [1, 0, 1, 1, 30], [1, 1, 1, 1, 40]], want: ['sequence: frames 0 and 1 are identical'], why: 'a repeated frame' },
    { sheet: sequence, blocks: [[0, 0, 0, 1, 10], [0, 1, 1, 1, 20], [1, 0, 1, 1, 30], [1, 1, 1, 1, 40]], want: ['cell row 0 col 0 (sequence) touches its cell edge (2 px)'], why: 'figure on the left edge' },
    { sheet: sequence, blocks: four.slice(0, 3), want: ['cell row 1 col 1 (sequence) holds no figure'], why: 'empty frame' },
    { sheet: staged, blocks: [[0, 0, 1, 1, 10], [1, 0, 1, 1, 30]], want: [], why: 'second column unused and empty' },
    { sheet: staged, blocks: [[0, 0, 1, 1, 10], [1, 0, 1, 1, 30], [0, 1, 1, 1, 20]], want: ['unused cell row 0 col 1 is not empty (4 px)'], why: 'art in the unused column' },
  ];
  for (const c of cases) assert.deepEqual(sheetProblems(c.sheet, sheetImage(c.blocks)), c.want, c.why);
});
