// Review sheets for the art: every pet as the tray shows it (trimmed, fitted to 28 px inside a
// 32 px icon, dark edge added) and as the pages show it (trimmed with padding, fitted to 24 px,
// standing on the bottom edge), magnified for viewing. Output goes to build/art-review/.
//   node tools/art/review.mjs [pets|pins|art] [filter]
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, SHEETS, PINS, ART, STAGES } from './catalog.mjs';
import { decodePng, encodePng } from './png.mjs';
import { rasterise } from './render.mjs';
import { svgDoc } from './svg.mjs';

const OUT = path.join(ROOT, 'build/art-review');

function crop(img, x, y, w, h) {
  const out = Buffer.alloc(w * h * 4);
  for (let j = 0; j < h; j++) img.pixels.copy(out, j * w * 4, ((y + j) * img.width + x) * 4, ((y + j) * img.width + x + w) * 4);
  return { width: w, height: h, pixels: out };
}

function box(img, test) {
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let y = 0; y < img.height; y++)
    for (let x = 0; x < img.width; x++)
      if (test(img.pixels[(y * img.width + x) * 4 + 3])) {
        x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
      }
  return x1 < 0 ? null : { x0, y0, x1, y1 };
}

function lanczos(x, a = 3) {
  if (x === 0) return 1;
  if (Math.abs(x) >= a) return 0;
  const px = Math.PI * x;
  return (a * Math.sin(px) * Math.sin(px / a)) / (px * px);
}

/** Separable Lanczos-3 resampling on premultiplied values. */
function resize(img, W, H) {
  const pass = (src, sw, sh, dw, dh, vertical) => {
    const out = new Float64Array(dw * dh * 4);
    const srcLen = vertical ? sh : sw;
    const dstLen = vertical ? dh : dw;
    const scale = srcLen / dstLen;
    const support = 3 * Math.max(1, scale);
    for (let d = 0; d < dstLen; d++) {
      const center = (d + 0.5) * scale - 0.5;
      const lo = Math.max(0, Math.floor(center - support));
      const hi = Math.min(srcLen - 1, Math.ceil(center + support));
      const ws = [];
      let sum = 0;
      for (let s = lo; s <= hi; s++) {
        const w = lanczos((s - center) / Math.max(1, scale));
        ws.push(w);
        sum += w;
      }
      const other = vertical ? dw : dh;
      for (let o = 0; o < other; o++) {
        const acc = [0, 0, 0, 0];
        for (let s = lo; s <= hi; s++) {
          const w = ws[s - lo] / sum;
          const si = vertical ? (s * sw + o) * 4 : (o * sw + s) * 4;
          for (let c = 0; c < 4; c++) acc[c] += src[si + c] * w;
        }
        const di = vertical ? (d * dw + o) * 4 : (o * dw + d) * 4;
        for (let c = 0; c < 4; c++) out[di + c] = acc[c];
      }
    }
    return out;
  };
  const pm = new Float64Array(img.width * img.height * 4);
  for (let i = 0; i < pm.length; i += 4) {
    const a = img.pixels[i + 3] / 255;
    pm[i] = img.pixels[i] * a; pm[i + 1] = img.pixels[i + 1] * a; pm[i + 2] = img.pixels[i + 2] * a; pm[i + 3] = img.pixels[i + 3];
  }
  const v = pass(pm, img.width, img.height, img.width, H, true);
  const h = pass(v, img.width, H, W, H, false);
  const out = Buffer.alloc(W * H * 4);
  for (let i = 0; i < out.length; i += 4) {
    const a = Math.max(0, Math.min(255, h[i + 3]));
    out[i + 3] = Math.round(a);
    for (let c = 0; c < 3; c++) out[i + c] = a > 0 ? Math.max(0, Math.min(255, Math.round(h[i + c] / (a / 255)))) : 0;
  }
  return { width: W, height: H, pixels: out };
}

function blend(dst, i, r, g, b, a) {
  const da = dst[i + 3] / 255, sa = a / 255;
  const oa = sa + da * (1 - sa);
  if (oa === 0) return;
  dst[i] = (r * sa + dst[i] * da * (1 - sa)) / oa;
  dst[i + 1] = (g * sa + dst[i + 1] * da * (1 - sa)) / oa;
  dst[i + 2] = (b * sa + dst[i + 2] * da * (1 - sa)) / oa;
  dst[i + 3] = oa * 255;
}

/** The tray's icon: trim (alpha >= 13, one pixel of room), fit 28, centre in 32, dark edge. */
export function trayIcon(cell) {
  const b = box(cell, (a) => a >= 13);
  let t = cell;
  if (b) {
    const x0 = Math.max(b.x0 - 1, 0), y0 = Math.max(b.y0 - 1, 0);
    const x1 = Math.min(b.x1 + 1, cell.width - 1), y1 = Math.min(b.y1 + 1, cell.height - 1);
    t = crop(cell, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  }
  const s = Math.min(28 / t.width, 28 / t.height);
  const tw = Math.max(1, Math.min(28, Math.round(t.width * s)));
  const th = Math.max(1, Math.min(28, Math.round(t.height * s)));
  const sc = resize(t, tw, th);
  const ox = Math.floor((32 - tw) / 2), oy = Math.floor((32 - th) / 2);
  const canvas = Buffer.alloc(32 * 32 * 4);
  const mask = new Uint8Array(32 * 32);
  for (let y = 0; y < th; y++)
    for (let x = 0; x < tw; x++) {
      const a = sc.pixels[(y * tw + x) * 4 + 3];
      if (a < 25) continue;
      const m = Math.min(a, 168);
      for (let dy = -1; dy <= 1; dy++)
        for (let dx = -1; dx <= 1; dx++) {
          const X = ox + x + dx, Y = oy + y + dy;
          if (X >= 0 && Y >= 0 && X < 32 && Y < 32) mask[Y * 32 + X] = Math.max(mask[Y * 32 + X], m);
        }
    }
  for (let i = 0; i < mask.length; i++) if (mask[i]) { canvas[i * 4] = 16; canvas[i * 4 + 1] = 18; canvas[i * 4 + 2] = 22; canvas[i * 4 + 3] = mask[i]; }
  for (let y = 0; y < th; y++)
    for (let x = 0; x < tw; x++) {
      const si = (y * tw + x) * 4;
      if (sc.pixels[si + 3] > 0) blend(canvas, ((oy + y) * 32 + ox + x) * 4, sc.pixels[si], sc.pixels[si + 1], sc.pixels[si + 2], sc.pixels[si + 3]);
    }
  return { width: 32, height: 32, pixels: canvas };
}

/** The pages' canvas: trim (alpha > 12, 10 px / 6 px of room), fit, stand on the bottom edge. */
export function pageCanvas(cell, W, H) {
  const b = box(cell, (a) => a > 12);
  let t = cell;
  if (b) {
    const x0 = Math.max(0, b.x0 - 10), y0 = Math.max(0, b.y0 - 6);
    const x1 = Math.min(cell.width, b.x1 + 1 + 10), y1 = Math.min(cell.height, b.y1 + 1 + 6);
    t = crop(cell, x0, y0, x1 - x0, y1 - y0);
  }
  const s = Math.min(W / t.width, H / t.height);
  const tw = Math.max(1, Math.round(t.width * s)), th = Math.max(1, Math.round(t.height * s));
  const sc = resize(t, tw, th);
  const out = Buffer.alloc(W * H * 4);
  const ox = Math.floor((W - tw) / 2), oy = H - th;
  for (let y = 0; y < th; y++) sc.pixels.copy(out, ((oy + y) * W + ox) * 4, y * tw * 4, (y + 1) * tw * 4);
  return { width: W, height: H, pixels: out };
}

const uri = (img) => `data:image/png;base64,${encodePng(img.width, img.height, img.pixels).toString('base64')}`;

function image(x, y, img, scale) {
  return `<image x="${x}" y="${y}" width="${img.width * scale}" height="${img.height * scale}" href="${uri(img)}" style="image-rendering:pixelated" image-rendering="optimizeSpeed"/>`;
}

function text(x, y, s, size = 14, fill = '#ddd') {
  return `<text x="${x}" y="${y}" font-family="Pretendard" font-weight="700" font-size="${size}" fill="${fill}">${s}</text>`;
}

function cellsOf(sheet, img) {
  const cw = Math.floor(sheet.width / sheet.columns), ch = Math.floor(sheet.height / sheet.rows);
  const at = (row, col) => crop(img, col * cw, row * ch, cw, ch);
  if (sheet.sequence) {
    const total = sheet.columns * sheet.rows;
    return [0, 1, 2, 3, 4, 5].map((k) => Math.floor((k * total) / 6)).map((i) => ({ label: `#${i}`, cell: at(Math.floor(i / sheet.columns), i % sheet.columns) }));
  }
  const picks = [];
  for (const stage of STAGES) {
    const c = sheet.cycles.find((k) => k.stage === stage);
    const cols = stage === 'sleeping' ? [0, Math.floor(c.frames / 2)] : [0, Math.floor(c.frames / 3), Math.floor((2 * c.frames) / 3)];
    for (const col of cols) picks.push({ label: `${stage[0]}${col}`, cell: at(c.row, col) });
  }
  return picks;
}

function petReview(filter) {
  const words = filter ? filter.toLowerCase().split(',') : [];
  const sheets = SHEETS.filter((s) => !words.length || words.some((w) => s.id.toLowerCase().includes(w)));
  const Z = 3;
  const rowH = 88 * Z + 26;
  const parts = [];
  let y = 10;
  let width = 0;
  for (const sheet of sheets) {
    const file = path.join(ROOT, sheet.file);
    if (!fs.existsSync(file)) continue;
    const img = decodePng(fs.readFileSync(file));
    const picks = cellsOf(sheet, img);
    parts.push(text(8, y + 20, sheet.id, 15));
    let x = 150;
    for (const p of picks) {
      const tray = trayIcon(p.cell);
      parts.push(`<rect x="${x}" y="${y}" width="${32 * Z}" height="${32 * Z}" fill="#1f1f1f"/>`);
      parts.push(`<rect x="${x}" y="${y + 32 * Z}" width="${32 * Z}" height="${32 * Z}" fill="#e8e8e8"/>`);
      parts.push(image(x, y, tray, Z));
      parts.push(image(x, y + 32 * Z, tray, Z));
      const page = pageCanvas(p.cell, 24, 24);
      parts.push(`<rect x="${x + 12}" y="${y + 64 * Z + 4}" width="${24 * Z}" height="${24 * Z}" fill="#fcfcfc"/>`);
      parts.push(image(x + 12, y + 64 * Z + 4, page, Z));
      parts.push(text(x + 2, y + 88 * Z + 18, p.label, 11, '#999'));
      x += 32 * Z + 6;
    }
    // The picker preview size, 104 x 52, walking frame.
    const prev = pageCanvas(picks[2].cell, 104, 52);
    parts.push(`<rect x="${x}" y="${y}" width="208" height="104" fill="#fcfcfc"/>`);
    parts.push(image(x, y, prev, 2));
    x += 216;
    width = Math.max(width, x);
    y += rowH;
  }
  return svgDoc(width + 10, y + 10, `<rect width="100%" height="100%" fill="#2b2b2b"/>` + parts.join(''));
}

/** All pets at a glance: tray icon (walking, sleeping) and page canvas, 8 pets to a row. */
function contact() {
  const Z = 3;
  const cols = 6;
  const tileW = (32 * 2 + 24) * Z + 30;
  const tileH = 32 * Z + 30;
  const parts = [];
  SHEETS.forEach((sheet, i) => {
    const file = path.join(ROOT, sheet.file);
    if (!fs.existsSync(file)) return;
    const img = decodePng(fs.readFileSync(file));
    const picks = cellsOf(sheet, img);
    const walk = picks.find((p) => p.label === 'w0') ?? picks[0];
    const sleep = picks.find((p) => p.label === 's0') ?? picks[1];
    const x = 10 + (i % cols) * tileW;
    const y = 10 + Math.floor(i / cols) * tileH;
    parts.push(`<rect x="${x}" y="${y}" width="${64 * Z}" height="${32 * Z}" fill="#1f1f1f"/>`);
    parts.push(image(x, y, trayIcon(walk.cell), Z));
    parts.push(image(x + 32 * Z, y, trayIcon(sleep.cell), Z));
    parts.push(`<rect x="${x + 64 * Z + 4}" y="${y + 8 * Z}" width="${24 * Z}" height="${24 * Z}" fill="#fcfcfc"/>`);
    parts.push(image(x + 64 * Z + 4, y + 8 * Z, pageCanvas(walk.cell, 24, 24), Z));
    parts.push(text(x, y + 32 * Z + 16, sheet.id, 13));
  });
  const rows = Math.ceil(SHEETS.length / cols);
  return svgDoc(20 + cols * tileW, 20 + rows * tileH, `<rect width="100%" height="100%" fill="#2b2b2b"/>` + parts.join(''));
}

function gallery(items, thumbW, thumbH, cols) {
  const parts = [];
  items.forEach((it, i) => {
    const x = 10 + (i % cols) * (thumbW + 10);
    const y = 10 + Math.floor(i / cols) * (thumbH + 26);
    const file = path.join(ROOT, it.file);
    if (!fs.existsSync(file)) return;
    parts.push(`<image x="${x}" y="${y}" width="${thumbW}" height="${thumbH}" href="data:image/png;base64,${fs.readFileSync(file).toString('base64')}"/>`);
    parts.push(text(x, y + thumbH + 16, it.id, 12));
  });
  const rows = Math.ceil(items.length / cols);
  return svgDoc(10 + cols * (thumbW + 10), 10 + rows * (thumbH + 26), `<rect width="100%" height="100%" fill="#3a3a3a"/>` + parts.join(''));
}

const [what = 'pets', filter] = process.argv.slice(2);
fs.mkdirSync(OUT, { recursive: true });
let svg;
if (what === 'pets') svg = petReview(filter);
else if (what === 'contact') svg = contact();
else if (what === 'pins') svg = gallery(PINS.filter((p) => !filter || p.id.includes(filter)), 160, 160, 8);
else svg = gallery(ART.filter((p) => !filter || p.id.includes(filter)), 336, 190, 4);
const img = rasterise(svg);
const file = path.join(OUT, `${what}${filter ? '-' + filter : ''}.png`);
fs.writeFileSync(file, encodePng(img.width, img.height, img.rgba));
console.log(file, img.width, img.height);

