// Lays the frames of one pet into its sheet. Every frame is drawn in figure space; one scale and
// offset per sheet (from the union of all frames' extents) keeps the figure the same size in
// every cell and inside its cell.
import { motion } from './pets/motion.mjs';
import { usedCells } from './catalog.mjs';
import { rasterise, alphaBox } from './render.mjs';
import { svgDoc, n } from './svg.mjs';

const SLOT_W = 640;
const SLOT_H = 480;
const ORIGIN_X = 320;
const ORIGIN_Y = 400;

/** Frame descriptions (cell, stage, phase) for a sheet. */
export function sheetFrames(sheet) {
  const cells = usedCells(sheet);
  if (sheet.sequence) {
    const total = cells.length;
    return cells.map((c) => ({ ...c, stage: sheet.sequence, p: c.index / total }));
  }
  return cells.map((c) => {
    const cycle = sheet.cycles.find((k) => k.stage === c.group);
    return { ...c, stage: c.group, p: c.col / cycle.frames };
  });
}

/** Union of the alpha extents of the drawn frames in figure units. */
function measure(drawn) {
  const cols = Math.min(8, drawn.length);
  const rows = Math.ceil(drawn.length / cols);
  const body = drawn
    .map((d, i) => `<g transform="translate(${(i % cols) * SLOT_W + ORIGIN_X} ${Math.floor(i / cols) * SLOT_H + ORIGIN_Y})">${d.body}</g>`)
    .join('');
  const defs = drawn.map((d) => d.defs).join('');
  const W = cols * SLOT_W;
  const img = rasterise(svgDoc(W, rows * SLOT_H, body, defs));
  let u = null;
  drawn.forEach((_, i) => {
    const sx = (i % cols) * SLOT_W;
    const sy = Math.floor(i / cols) * SLOT_H;
    const b = alphaBox(img.rgba, W, sx, sy, SLOT_W, SLOT_H, 1);
    if (!b) throw new Error(`frame ${i} drew nothing`);
    if (b.x0 === sx || b.y0 === sy || b.x1 === sx + SLOT_W || b.y1 === sy + SLOT_H) throw new Error(`frame ${i} exceeds the measuring slot`);
    const fb = { x0: b.x0 - sx - ORIGIN_X, y0: b.y0 - sy - ORIGIN_Y, x1: b.x1 - sx - ORIGIN_X, y1: b.y1 - sy - ORIGIN_Y };
    u = u ? { x0: Math.min(u.x0, fb.x0), y0: Math.min(u.y0, fb.y0), x1: Math.max(u.x1, fb.x1), y1: Math.max(u.y1, fb.y1) } : fb;
  });
  return u;
}

/** Draws `sheet` with `draw(motion)` -> { defs, body } and returns { width, height, rgba }. */
export function renderSheet(sheet, draw, opt = {}) {
  const frames = sheetFrames(sheet);
  const drawn = frames.map((f) => draw(motion(f.stage, f.p), f));
  const u = measure(drawn);
  const cw = Math.floor(sheet.width / sheet.columns);
  const ch = Math.floor(sheet.height / sheet.rows);
  const mx = Math.max(3, cw * (opt.margin ?? 0.05));
  const my = Math.max(3, ch * (opt.margin ?? 0.05));
  const s = Math.min((cw - 2 * mx) / (u.x1 - u.x0), (ch - 2 * my) / (u.y1 - u.y0));
  const ox = cw / 2 - ((u.x0 + u.x1) / 2) * s;
  const oy = ch - my - u.y1 * s;
  const body = frames
    .map((f, i) => `<g transform="translate(${n(f.col * cw + ox)} ${n(f.row * ch + oy)}) scale(${Math.round(s * 1e5) / 1e5})">${drawn[i].body}</g>`)
    .join('');
  const defs = drawn.map((d) => d.defs).join('');
  return rasterise(svgDoc(sheet.width, sheet.height, body, defs));
}
