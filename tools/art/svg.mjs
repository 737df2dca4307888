// Small SVG-building helpers shared by every drawing. Shapes carry the house outline unless told
// otherwise, so figures keep one consistent dark edge at every size.

export const INK = '#2a2230';
export const OUTLINE = 6;

const r2 = (n) => (Math.round(n * 100) / 100).toString();

export const n = r2;

/** Formats attributes, dropping null/undefined ones. */
function attrs(o) {
  return Object.entries(o)
    .filter(([, v]) => v !== undefined && v !== null && v !== false)
    .map(([k, v]) => `${k}="${typeof v === 'number' ? r2(v) : v}"`)
    .join(' ');
}

function strokeAttrs(opt) {
  if (opt.stroke === 'none' || opt.sw === 0) return { stroke: 'none' };
  return {
    stroke: opt.stroke ?? INK,
    'stroke-width': opt.sw ?? OUTLINE,
    'stroke-linejoin': 'round',
    'stroke-linecap': 'round',
  };
}

function common(opt) {
  return {
    opacity: opt.opacity,
    transform: opt.transform,
    'fill-opacity': opt.fillOpacity,
    'stroke-opacity': opt.strokeOpacity,
  };
}

export function ellipse(cx, cy, rx, ry, fill, opt = {}) {
  const tr = opt.rot ? `rotate(${r2(opt.rot)} ${r2(cx)} ${r2(cy)})` : undefined;
  return `<ellipse ${attrs({ cx, cy, rx: Math.max(0.01, rx), ry: Math.max(0.01, ry), fill, ...strokeAttrs(opt), ...common(opt), transform: opt.transform ?? tr })}/>`;
}

export function circle(cx, cy, r, fill, opt = {}) {
  return `<circle ${attrs({ cx, cy, r: Math.max(0.01, r), fill, ...strokeAttrs(opt), ...common(opt) })}/>`;
}

export function rect(x, y, w, h, fill, opt = {}) {
  return `<rect ${attrs({ x, y, width: w, height: h, rx: opt.rx, ry: opt.ry ?? opt.rx, fill, ...strokeAttrs(opt), ...common(opt) })}/>`;
}

export function path(d, fill, opt = {}) {
  return `<path ${attrs({ d, fill: fill ?? 'none', 'fill-rule': opt.evenodd ? 'evenodd' : undefined, ...strokeAttrs(opt), ...common(opt) })}/>`;
}

/** A stroked line of width `w` in `color` with the outline around it (drawn as two strokes). */
export function limb(points, w, color, opt = {}) {
  const d = polyD(points);
  const ow = opt.outline ?? OUTLINE;
  const base = { fill: 'none', 'stroke-linecap': opt.cap ?? 'round', 'stroke-linejoin': 'round', ...common(opt) };
  const outer = ow > 0 ? `<path ${attrs({ d, ...base, stroke: opt.stroke ?? INK, 'stroke-width': w + ow })}/>` : '';
  return outer + `<path ${attrs({ d, ...base, stroke: color, 'stroke-width': w })}/>`;
}

/** A plain stroke without outline. */
export function line(points, color, w, opt = {}) {
  return `<path ${attrs({ d: opt.curve ? smoothD(points) : polyD(points), fill: 'none', stroke: color, 'stroke-width': w, 'stroke-linecap': opt.cap ?? 'round', 'stroke-linejoin': 'round', ...common(opt) })}/>`;
}

/** A smooth stroked curve through points with the outline around it. */
export function curveLimb(points, w, color, opt = {}) {
  const d = smoothD(points);
  const ow = opt.outline ?? OUTLINE;
  const base = { fill: 'none', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', ...common(opt) };
  const outer = ow > 0 ? `<path ${attrs({ d, ...base, stroke: opt.stroke ?? INK, 'stroke-width': w + ow })}/>` : '';
  return outer + `<path ${attrs({ d, ...base, stroke: color, 'stroke-width': w })}/>`;
}

export function polyD(points) {
  return points.map(([x, y], i) => `${i ? 'L' : 'M'}${r2(x)} ${r2(y)}`).join('');
}

/** Closed polygon path. */
export function polygonD(points) {
  return polyD(points) + 'Z';
}

/** Catmull-Rom spline through the points as cubic Béziers (open, or closed when `closed`). */
export function smoothD(points, closed = false, tension = 1) {
  const p = points;
  const count = p.length;
  if (count < 2) return '';
  const get = (i) => (closed ? p[(i + count) % count] : p[Math.max(0, Math.min(count - 1, i))]);
  let d = `M${r2(p[0][0])} ${r2(p[0][1])}`;
  const segs = closed ? count : count - 1;
  for (let i = 0; i < segs; i++) {
    const p0 = get(i - 1), p1 = get(i), p2 = get(i + 1), p3 = get(i + 2);
    const c1 = [p1[0] + ((p2[0] - p0[0]) / 6) * tension, p1[1] + ((p2[1] - p0[1]) / 6) * tension];
    const c2 = [p2[0] - ((p3[0] - p1[0]) / 6) * tension, p2[1] - ((p3[1] - p1[1]) / 6) * tension];
    d += `C${r2(c1[0])} ${r2(c1[1])} ${r2(c2[0])} ${r2(c2[1])} ${r2(p2[0])} ${r2(p2[1])}`;
  }
  return closed ? d + 'Z' : d;
}

export function g(children, transform, opt = {}) {
  const body = Array.isArray(children) ? children.join('') : children;
  const a = attrs({ transform, opacity: opt.opacity, 'clip-path': opt.clip });
  return a ? `<g ${a}>${body}</g>` : `<g>${body}</g>`;
}

export function svgDoc(width, height, body, defs = '') {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${defs ? `<defs>${defs}</defs>` : ''}${body}</svg>`;
}

// ---- colour helpers --------------------------------------------------------------------------

export function hexToRgb(hex) {
  const h = hex.replace('#', '');
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

export function rgbToHex([r, g2, b]) {
  const c = (v) => Math.max(0, Math.min(255, Math.round(v))).toString(16).padStart(2, '0');
  return `#${c(r)}${c(g2)}${c(b)}`;
}

/** Mixes colour a toward colour b by t (0 = a, 1 = b). */
export function mix(a, b, t) {
  const x = hexToRgb(a);
  const y = hexToRgb(b);
  return rgbToHex(x.map((v, i) => v + (y[i] - v) * t));
}

export const shade = (c, t) => mix(c, '#1a1420', t);
export const tint = (c, t) => mix(c, '#ffffff', t);

// ---- geometry ---------------------------------------------------------------------------------

export const rad = (deg) => (deg * Math.PI) / 180;

/** Point at distance len from (x, y), at `deg` degrees from straight down, turning toward +x. */
export function down(x, y, deg, len) {
  const a = rad(deg);
  return [x + Math.sin(a) * len, y + Math.cos(a) * len];
}

/** Deterministic pseudo-random numbers for scatter (mulberry32). */
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * Closed outline of a stroke along `points` whose width varies per point (`widths`), as a
 * smooth path: used for tails, tentacles and other tapering shapes.
 */
export function taperD(points, widths) {
  const left = [];
  const right = [];
  for (let i = 0; i < points.length; i++) {
    const a = points[Math.max(0, i - 1)];
    const b = points[Math.min(points.length - 1, i + 1)];
    let dx = b[0] - a[0], dy = b[1] - a[1];
    const len = Math.hypot(dx, dy) || 1;
    dx /= len; dy /= len;
    const w = widths[i] / 2;
    left.push([points[i][0] - dy * w, points[i][1] + dx * w]);
    right.push([points[i][0] + dy * w, points[i][1] - dx * w]);
  }
  return smoothD([...left, ...right.reverse()], true, 0.9);
}
