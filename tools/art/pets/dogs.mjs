// Dogs: shiba inu, welsh corgi, chihuahua, pomeranian, golden retriever and dachshund.
import { ellipse, path, curveLimb, n, smoothD } from '../svg.mjs';
import { quadruped } from './quadruped.mjs';
import { pointyEars, floppyEars, dogFace, shapedTail, tailState, thinTail } from './anatomy.mjs';

const CREAM = '#fff2dd';

/** A tail curled into a ring over the back (shiba, pomeranian). */
function curlTail(ctx, color, opt = {}) {
  const [x, y] = ctx.tailBase;
  const { sway } = tailState(ctx.m);
  const w = opt.w ?? 14;
  if (ctx.sleeping) {
    const pts = [[x + 6, y], [x - 12, y + 6], [x - 14, -w * 0.6], [x + 14, -w * 0.55]];
    return curveLimb(pts, w, color) + (opt.inner ? curveLimb(pts.slice(-2), w * 0.45, opt.inner, { outline: 0 }) : '');
  }
  const s = opt.size ?? 1;
  const pts = [
    [x + 6, y + 2],
    [x - 10 * s, y - 10 * s],
    [x - 10 * s + sway, y - 28 * s],
    [x + 6 * s + sway, y - 34 * s],
    [x + 16 * s + sway * 0.5, y - 22 * s],
    [x + 8 * s, y - 14 * s],
  ];
  let out = curveLimb(pts, w, color);
  if (opt.inner) out += curveLimb(pts.slice(2, 5), w * 0.4, opt.inner, { outline: 0 });
  return out;
}

const shiba = {
  fur: '#e98f3c',
  sock: CREAM,
  body: { x: 0, y: -46, rx: 50, ry: 26 },
  head: { x: 50, y: -78, rx: 36, ry: 31 },
  leg: { w: 15, front: 30, back: -32, gap: 12 },
  ears: (ctx) => pointyEars(ctx, { size: 0.75, width: 0.95, inner: '#fff0dc', nearX: 0.4, farX: -0.42 }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    // Cream cheeks and muzzle band of a shiba.
    return ellipse(hx + 0.35 * rx, hy + 0.62 * ry, 0.95 * rx, 0.48 * ry, CREAM, { stroke: 'none' });
  },
  face: (ctx) => dogFace(ctx, { muzzle: CREAM, brows: '#fff2dd', mx: 0.6, my: 0.32, mrx: 0.42, mry: 0.3 }),
  bodyMarks: ({ B }) => ellipse(B.x + 10, B.y + B.ry * 0.85, B.rx * 0.75, B.ry * 0.5, CREAM, { stroke: 'none' }) + ellipse(B.x + B.rx * 0.8, B.y + 2, B.rx * 0.3, B.ry * 0.7, CREAM, { stroke: 'none' }),
  tail: (ctx) => curlTail(ctx, '#e98f3c', { inner: CREAM }),
};

const corgi = {
  fur: '#ec9a45',
  sock: '#ffffff',
  body: { x: 0, y: -38, rx: 56, ry: 24 },
  head: { x: 56, y: -70, rx: 35, ry: 30 },
  leg: { w: 15, front: 36, back: -38, gap: 10 },
  ears: (ctx) => pointyEars(ctx, { size: 1.05, width: 1.15, inner: '#ffc7b5', nearX: 0.5, farX: -0.5, lean: 0 }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    // White blaze down the middle of the face and a white muzzle.
    return path(`M${n(hx + 0.18 * rx)} ${n(hy - ry)}L${n(hx + 0.3 * rx)} ${n(hy - ry)}L${n(hx + 0.42 * rx)} ${n(hy)}L${n(hx + 0.08 * rx)} ${n(hy)}Z`, '#ffffff', { stroke: 'none' }) + ellipse(hx + 0.4 * rx, hy + 0.62 * ry, 0.8 * rx, 0.45 * ry, '#ffffff', { stroke: 'none' });
  },
  face: (ctx) => dogFace(ctx, { muzzle: '#ffffff', mx: 0.6, my: 0.34 }),
  bodyMarks: ({ B }) => ellipse(B.x + B.rx * 0.7, B.y + 4, B.rx * 0.38, B.ry * 0.95, '#ffffff', { stroke: 'none' }) + ellipse(B.x, B.y + B.ry * 0.9, B.rx * 0.8, B.ry * 0.4, '#ffffff', { stroke: 'none' }),
  // A short fluffy nub.
  tail: (ctx) => {
    const [x, y] = ctx.tailBase;
    const wag = ctx.sleeping ? 0 : Math.sin(ctx.m.phi * 2) * 3;
    return ellipse(x - 2, y - 3 + wag, 11, 9, '#ec9a45');
  },
  sleep: { headDx: 10 },
};

const chihuahua = {
  fur: '#e9c08a',
  body: { x: 0, y: -46, rx: 38, ry: 21 },
  head: { x: 40, y: -82, rx: 36, ry: 31 },
  leg: { w: 11, front: 24, back: -24, gap: 9 },
  ears: (ctx) => pointyEars(ctx, { size: 0.95, width: 1.2, inner: '#ffb3a7', nearX: 0.7, farX: -0.65, flare: 0.3 }),
  face: (ctx) =>
    dogFace(ctx, { muzzle: '#fbe3c0', eye: 0.24, e1: -0.14, e2: 0.42, ey: 0.02, mx: 0.52, my: 0.45, mrx: 0.32, mry: 0.24, nose: 0.09, iris: '#4a2c1c' }),
  bodyMarks: ({ B }) => ellipse(B.x + 6, B.y + B.ry * 0.9, B.rx * 0.7, B.ry * 0.5, '#fbe3c0', { stroke: 'none' }),
  tail: (ctx) => thinTail(ctx, { w: 7, len: 0.8 }),
  sleep: { headDx: 4 },
};

/** A fluffy round body drawn as a scalloped outline (pomeranian). */
function fluff(cx, cy, rx, ry, color, bumps = 11, depth = 0.14) {
  const pts = [];
  for (let i = 0; i < bumps * 2; i++) {
    const a = (i / (bumps * 2)) * Math.PI * 2;
    const k = i % 2 ? 1 : 1 - depth;
    pts.push([cx + Math.cos(a) * rx * k, cy + Math.sin(a) * ry * k]);
  }
  return path(smoothD(pts, true), color);
}

const pomeranian = {
  fur: '#f2a548',
  body: { x: 0, y: -48, rx: 44, ry: 32 },
  head: { x: 40, y: -80, rx: 34, ry: 30 },
  leg: { w: 12, front: 24, back: -26, gap: 10, hip: -30 },
  ears: (ctx) => pointyEars(ctx, { size: 0.45, width: 0.7, inner: '#ffd9b8', nearX: 0.42, farX: -0.35 }),
  // Ruff of fur around the head, drawn behind it.
  mid: ({ hx, hy, kind }) => fluff(hx - 6, hy + 12, kind.head.rx * 1.15, kind.head.ry * 1.05, '#f7b865', 10, 0.16),
  bodyMarks: ({ B }) => ellipse(B.x + B.rx * 0.5, B.y + B.ry * 0.6, B.rx * 0.5, B.ry * 0.5, '#ffd9a3', { stroke: 'none' }),
  face: (ctx) => dogFace(ctx, { muzzle: '#ffe2b8', eye: 0.22, e1: -0.1, e2: 0.42, ey: 0.0, mx: 0.48, my: 0.38, mrx: 0.34, mry: 0.26, nose: 0.1 }),
  // Plume tail fanned over the back.
  tail: (ctx) => {
    const [x, y] = ctx.tailBase;
    const { sway } = tailState(ctx.m);
    if (ctx.sleeping) return fluff(x + 2, y - 4, 20, 15, '#f7b865', 7, 0.18);
    return fluff(x + 6 + sway, y - 20, 20, 17, '#f7b865', 8, 0.18);
  },
  bodyShape: ({ B }) => fluff(B.x, B.y, B.rx * 1.04, B.ry * 1.04, '#f2a548', 12, 0.12),
};
const golden = {
  fur: '#e8ae57',
  sock: '#f2c983',
  body: { x: 0, y: -50, rx: 54, ry: 27 },
  head: { x: 54, y: -82, rx: 36, ry: 31 },
  leg: { w: 15, front: 32, back: -34, gap: 12 },
  ears: (ctx) => floppyEars(ctx, { color: '#d8963f', len: 1.05 }),
  face: (ctx) => dogFace(ctx, { muzzle: '#f7d39b', mx: 0.82, my: 0.3, mrx: 0.5, mry: 0.34, muzzleStroke: '#2a2230', e1: -0.05, e2: 0.45 }),
  bodyMarks: ({ B }) => ellipse(B.x + B.rx * 0.7, B.y + 6, B.rx * 0.36, B.ry * 0.9, '#f4c77e', { stroke: 'none' }),
  // Feathered tail.
  tail: (ctx) => {
    const { sway, back } = tailState(ctx.m);
    if (ctx.sleeping) return shapedTail(ctx, [[4, 0], [-14, 10], [-24, 28], [-4, 36]], [12, 18, 16, 4], '#dfa04a');
    return shapedTail(ctx, [[4, 0], [-16, -2 + back * 6], [-32 - back * 8, -10 + back * 12 + sway * 4], [-44 - back * 14, -22 + back * 22 + sway * 7]], [12, 20, 16, 4], '#dfa04a');
  },
};

const dachshund = {
  fur: '#a9582b',
  sock: '#8d4621',
  body: { x: 0, y: -34, rx: 70, ry: 21 },
  head: { x: 70, y: -62, rx: 32, ry: 27 },
  leg: { w: 14, front: 50, back: -52, gap: 10 },
  ears: (ctx) => floppyEars(ctx, { color: '#7e3d1b', len: 0.95 }),
  face: (ctx) => dogFace(ctx, { muzzle: '#c97a47', mx: 0.95, my: 0.3, mrx: 0.6, mry: 0.32, muzzleStroke: '#2a2230', e1: -0.02, e2: 0.45 }),
  bodyMarks: ({ B }) => ellipse(B.x + 10, B.y + B.ry * 0.85, B.rx * 0.8, B.ry * 0.4, '#c4703f', { stroke: 'none' }),
  tail: (ctx) => thinTail(ctx, { w: 9, len: 1.1, up: 0.7 }),
  sleep: { headDx: 6, squash: 0.95 },
  kneeScale: 0.5,
};

export const DOGS = {
  shibaInu: (m) => quadruped(shiba, m),
  welshCorgi: (m) => quadruped(corgi, m),
  chihuahua: (m) => quadruped(chihuahua, m),
  pomeranian: (m) => quadruped(pomeranian, m),
  goldenRetriever: (m) => quadruped(golden, m),
  dachshund: (m) => quadruped(dachshund, m),
};

