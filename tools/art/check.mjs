// Checks the committed images against the catalogue: exact size, 8-bit RGBA, no interlace; for
// sprite sheets a figure in every used cell, a transparent edge around it, nothing in the unused
// cells, and frames of one cycle that differ from each other. The ICO must hold PNG entries of
// the listed sizes.
//   node tools/art/check.mjs     prints every problem, exits 1 when there is one
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ROOT, ALL_PNGS, ICO, usedCells } from './catalog.mjs';
import { decodePng } from './png.mjs';

/** Share of a used cell's pixels that must be solid (alpha >= 128) to count as a figure. */
export const MIN_FIGURE_SHARE = 0.01;

function cellStats(img, x0, y0, w, h) {
  let solid = 0;
  let any = 0;
  let edge = 0;
  for (let y = y0; y < y0 + h; y++) {
    for (let x = x0; x < x0 + w; x++) {
      const a = img.pixels[(y * img.width + x) * 4 + 3];
      if (a === 0) continue;
      any++;
      if (a >= 128) solid++;
      if (x === x0 || y === y0 || x === x0 + w - 1 || y === y0 + h - 1) edge++;
    }
  }
  return { solid, any, edge };
}

function cellBytes(img, x0, y0, w, h) {
  const out = Buffer.alloc(w * h * 4);
  for (let j = 0; j < h; j++) img.pixels.copy(out, j * w * 4, ((y0 + j) * img.width + x0) * 4, ((y0 + j) * img.width + x0 + w) * 4);
  return out;
}

/** Problems of a decoded sheet image (RGBA pixels) against its catalogue entry. */
export function sheetProblems(sheet, img) {
  const problems = [];
  const cw = Math.floor(sheet.width / sheet.columns);
  const ch = Math.floor(sheet.height / sheet.rows);
  if (cw * sheet.columns !== sheet.width || ch * sheet.rows !== sheet.height) problems.push(`grid ${sheet.columns}x${sheet.rows} does not divide ${sheet.width}x${sheet.height}`);
  const used = usedCells(sheet);
  const usedKey = new Set(used.map((c) => `${c.row}:${c.col}`));
  for (const c of used) {
    const s = cellStats(img, c.col * cw, c.row * ch, cw, ch);
    if (s.solid < cw * ch * MIN_FIGURE_SHARE) problems.push(`cell row ${c.row} col ${c.col} (${c.group}) holds no figure`);
    if (s.edge > 0) problems.push(`cell row ${c.row} col ${c.col} (${c.group}) touches its cell edge (${s.edge} px)`);
  }
  for (let row = 0; row < sheet.rows; row++) {
    for (let col = 0; col < sheet.columns; col++) {
      if (usedKey.has(`${row}:${col}`)) continue;
      const s = cellStats(img, col * cw, row * ch, cw, ch);
      if (s.any > 0) problems.push(`unused cell row ${row} col ${col} is not empty (${s.any} px)`);
    }
  }
  // Frames of one cycle must all differ, or the animation stalls.
  const groups = new Map();
  for (const c of used) {
    if (!groups.has(c.group)) groups.set(c.group, []);
    groups.get(c.group).push(c);
  }
  for (const [group, cells] of groups) {
    const bytes = cells.map((c) => cellBytes(img, c.col * cw, c.row * ch, cw, ch));
    for (let i = 0; i < bytes.length; i++) {
      for (let j = i + 1; j < bytes.length; j++) {
        if (bytes[i].equals(bytes[j])) problems.push(`${group}: frames ${cells[i].index} and ${cells[j].index} are identical`);
      }
    }
  }
  return problems;
}

/** Problems of one PNG file of the catalogue. */
export function pngProblems(entry, buf) {
  let img;
  try {
    img = decodePng(buf);
  } catch (e) {
    return [`cannot decode: ${e.message}`];
  }
  const problems = [];
  if (img.width !== entry.width || img.height !== entry.height) problems.push(`size ${img.width}x${img.height}, expected ${entry.width}x${entry.height}`);
  if (img.bitDepth !== 8) problems.push(`bit depth ${img.bitDepth}, expected 8`);
  if (img.colorType !== 6) problems.push(`colour type ${img.colorType}, expected 6 (RGBA)`);
  if (img.interlace !== 0) problems.push('interlaced, expected non-interlaced');
  if (problems.length) return problems;
  if (entry.kind === 'sheet') return sheetProblems(entry, img);
  let opaque = 0;
  for (let i = 3; i < img.pixels.length; i += 4) if (img.pixels[i] >= 128) opaque++;
  if (opaque < img.width * img.height * 0.1) problems.push('image is mostly empty');
  return problems;
}

/** Problems of the ICO file: header, directory and each PNG entry. */
export function icoProblems(ico, buf) {
  const problems = [];
  if (buf.length < 6 || buf.readUInt16LE(0) !== 0 || buf.readUInt16LE(2) !== 1) return ['not an icon file (bad header)'];
  const count = buf.readUInt16LE(4);
  if (count !== ico.sizes.length) problems.push(`${count} images, expected ${ico.sizes.length}`);
  const seen = [];
  for (let i = 0; i < count; i++) {
    const o = 6 + i * 16;
    if (o + 16 > buf.length) return [...problems, `directory entry ${i} is truncated`];
    const w = buf[o] || 256;
    const h = buf[o + 1] || 256;
    const len = buf.readUInt32LE(o + 8);
    const off = buf.readUInt32LE(o + 12);
    if (off + len > buf.length) {
      problems.push(`image ${i} lies outside the file`);
      continue;
    }
    const sub = pngProblems({ kind: 'icon', width: w, height: h }, buf.subarray(off, off + len));
    problems.push(...sub.map((p) => `image ${i} (${w}x${h}): ${p}`));
    seen.push(w);
  }
  const missing = ico.sizes.filter((s) => !seen.includes(s));
  if (missing.length) problems.push(`missing sizes ${missing.join(', ')}`);
  return problems;
}

/** Every problem of every shipped image, as { file, problems }. */
export function checkAll(root = ROOT) {
  const results = [];
  for (const entry of ALL_PNGS) {
    const file = path.join(root, entry.file);
    if (!fs.existsSync(file)) {
      results.push({ file: entry.file, problems: ['missing'] });
      continue;
    }
    results.push({ file: entry.file, problems: pngProblems(entry, fs.readFileSync(file)) });
  }
  const icoFile = path.join(root, ICO.file);
  results.push({ file: ICO.file, problems: fs.existsSync(icoFile) ? icoProblems(ICO, fs.readFileSync(icoFile)) : ['missing'] });
  return results;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const results = checkAll();
  let bad = 0;
  for (const r of results) {
    if (!r.problems.length) continue;
    bad++;
    console.log(`${r.file}:`);
    for (const p of r.problems) console.log(`  ${p}`);
  }
  console.log(`${results.length} files checked, ${bad} with problems`);
  process.exit(bad ? 1 : 0);
}
