// Other four-legged pets: fox, red panda, otter, hamster, hedgehog, horse, cheetah, rabbit,
// crocodile, dragon and griffin.
import { ellipse, path, polygonD, taperD, n, shade, circle, g, smoothD, line } from '../svg.mjs';
import { quadruped } from './quadruped.mjs';
import { pointyEars, roundEars, dogFace, shapedTail, tailState } from './anatomy.mjs';
import { stageEye, squintEye, blush } from './parts.mjs';
import { catFace } from './cats.mjs';

const WHITE = '#fffaf3';

// ---- fox -------------------------------------------------------------------------------------

const fox = {
  fur: '#f2843a',
  sock: '#3d2b2b',
  body: { x: 0, y: -46, rx: 47, ry: 24 },
  head: { x: 48, y: -78, rx: 35, ry: 30 },
  leg: { w: 13, front: 28, back: -30, gap: 11 },
  ears: (ctx) => pointyEars(ctx, { size: 1.0, width: 1.0, inner: '#fff0e0', tip: '#3d2b2b', nearX: 0.42, farX: -0.45, flare: 0.08 }),
  headMarks: ({ hx, hy, kind }) => ellipse(hx + 0.3 * kind.head.rx, hy + 0.75 * kind.head.ry, 1.0 * kind.head.rx, 0.5 * kind.head.ry, WHITE, { stroke: 'none' }),
  face: (ctx) => dogFace(ctx, { muzzle: WHITE, mx: 0.66, my: 0.36, mrx: 0.42, mry: 0.26, nose: 0.1 }),
  bodyMarks: ({ B }) => ellipse(B.x + B.rx * 0.75, B.y + 8, B.rx * 0.35, B.ry * 0.8, WHITE, { stroke: 'none' }),
  tail: (ctx) => {
    const { sway, back } = tailState(ctx.m);
    if (ctx.sleeping) return shapedTail(ctx, [[6, 2], [-12, 14], [-8, 24], [20, 22], [44, 18]], [12, 22, 24, 20, 6], '#f2843a', { tip: WHITE, tipFrom: 3 });
    return shapedTail(ctx, [[6, 0], [-16, -4 + back * 4], [-36 - back * 6, -14 + back * 12 + sway * 3], [-52 - back * 14, -26 + back * 22 + sway * 6], [-60 - back * 20, -36 + back * 30 + sway * 8]], [12, 24, 28, 22, 6], '#f2843a', { tip: WHITE, tipFrom: 3 });
  },
};

// ---- red panda -------------------------------------------------------------------------------

const redPanda = {
  fur: '#c9552b',
  headFur: '#d5652f',
  sock: '#3a2220',
  body: { x: 0, y: -46, rx: 48, ry: 25 },
  head: { x: 50, y: -78, rx: 37, ry: 31 },
  leg: { w: 15, front: 30, back: -32, gap: 11 },
  ears: (ctx) => pointyEars(ctx, { size: 0.5, width: 1.05, color: '#fff4e8', inner: '#5a2a1c', nearX: 0.5, farX: -0.55, flare: 0.1 }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    return (
      ellipse(hx + 0.45 * rx, hy + 0.62 * ry, 0.6 * rx, 0.42 * ry, WHITE, { stroke: 'none' }) +
      ellipse(hx - 0.1 * rx, hy - 0.4 * ry, 0.2 * rx, 0.12 * ry, WHITE, { stroke: 'none' }) +
      ellipse(hx + 0.48 * rx, hy - 0.4 * ry, 0.2 * rx, 0.12 * ry, WHITE, { stroke: 'none' }) +
      ellipse(hx - 0.6 * rx, hy + 0.5 * ry, 0.4 * rx, 0.35 * ry, WHITE, { stroke: 'none' })
    );
  },
  face: (ctx) => dogFace(ctx, { muzzle: WHITE, mx: 0.55, my: 0.42, mrx: 0.36, mry: 0.26, nose: 0.1, blush: false }),
  bodyMarks: ({ B }) => ellipse(B.x + 4, B.y + B.ry * 0.9, B.rx * 0.85, B.ry * 0.45, '#3a2220', { stroke: 'none' }),
  tail: (ctx) => {
    const { sway, back } = tailState(ctx.m);
    const o = { rings: [1, 2, 3], ringColor: '#7a2c16', ringWidth: 8 };
    if (ctx.sleeping) return shapedTail(ctx, [[6, 2], [-14, 12], [-10, 24], [16, 24], [42, 20]], [14, 22, 22, 20, 10], '#d5652f', o);
    return shapedTail(ctx, [[6, 0], [-18, -2 + back * 4], [-38 - back * 6, -8 + back * 10 + sway * 3], [-56 - back * 12, -16 + back * 16 + sway * 5], [-68 - back * 16, -24 + back * 22 + sway * 7]], [14, 24, 25, 22, 10], '#d5652f', o);
  },
};

// ---- otter -----------------------------------------------------------------------------------

const otter = {
  fur: '#8b5a3b',
  headFur: '#93613f',
  body: { x: 0, y: -38, rx: 50, ry: 24 },
  head: { x: 54, y: -64, rx: 33, ry: 29 },
  leg: { w: 14, front: 34, back: -34, gap: 10 },
  sock: '#6e4329',
  ears: (ctx) => roundEars(ctx, { size: 0.2, inner: '#5e3a25', farU: -0.55, nearU: 0.25, v: -0.78 }),
  headMarks: ({ hx, hy, kind }) => ellipse(hx + 0.35 * kind.head.rx, hy + 0.55 * kind.head.ry, 0.85 * kind.head.rx, 0.55 * kind.head.ry, '#e9cfac', { stroke: 'none' }),
  face: (ctx) => {
    const { hx, hy, kind } = ctx;
    const { rx, ry } = kind.head;
    let out = dogFace(ctx, { muzzle: '#f3e1c6', mx: 0.55, my: 0.36, mrx: 0.42, mry: 0.3, nose: 0.14, e1: -0.1, e2: 0.4 });
    // Whiskers.
    for (const dy of [-2, 4]) out += line([[hx + 0.72 * rx, hy + 0.4 * ry + dy], [hx + 1.22 * rx, hy + 0.3 * ry + dy * 1.8]], '#5e3a25', 2);
    return out;
  },
  bodyMarks: ({ B }) => ellipse(B.x + 10, B.y + B.ry * 0.85, B.rx * 0.8, B.ry * 0.45, '#b5835a', { stroke: 'none' }),
  tail: (ctx) => {
    const { sway, back } = tailState(ctx.m);
    if (ctx.sleeping) return shapedTail(ctx, [[6, 2], [-14, 10], [-28, 16], [-40, 18]], [22, 18, 11, 3], '#7f5134');
    return shapedTail(ctx, [[6, 0], [-16, 4 - back * 2], [-32, 8 + sway * 3 - back * 4], [-44, 6 + sway * 5 - back * 8]], [22, 17, 10, 3], '#7f5134');
  },
  sleep: { headDx: 4, squash: 1 },
  kneeScale: 0.6,
};

// ---- hamster ---------------------------------------------------------------------------------

const hamster = {
  fur: '#f0ac5c',
  body: { x: 0, y: -40, rx: 44, ry: 34 },
  head: { x: 30, y: -58, rx: 35, ry: 31 },
  leg: { w: 12, front: 22, back: -22, gap: 10, hip: -14 },
  sock: '#ffd9c2',
  ears: (ctx) => roundEars(ctx, { size: 0.26, inner: '#ff9fa8', farU: -0.55, nearU: 0.35, v: -0.8 }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    return ellipse(hx + 0.3 * rx, hy + 0.62 * ry, 0.95 * rx, 0.5 * ry, WHITE, { stroke: 'none' }) + ellipse(hx + 0.28 * rx, hy - 0.78 * ry, 0.12 * rx, 0.35 * ry, '#d98a3c', { stroke: 'none' });
  },
  face: (ctx) => {
    const { hx, hy, kind } = ctx;
    const { rx, ry } = kind.head;
    let out = dogFace(ctx, { muzzle: WHITE, mx: 0.42, my: 0.42, mrx: 0.3, mry: 0.22, nose: 0.08, noseColor: '#ff7d93', e1: -0.12, e2: 0.5, ey: 0.02, eye: 0.2 });
    out += blush(hx + 0.85 * rx, hy + 0.32 * ry, 0.14 * rx);
    return out;
  },
  bodyMarks: ({ B }) => ellipse(B.x + 10, B.y + B.ry * 0.7, B.rx * 0.75, B.ry * 0.5, WHITE, { stroke: 'none' }),
  tail: null,
  sleep: { headDx: -6, headLift: 4, squash: 0.85, stretch: 1.05 },
  hindSwing: 0.8,
};

// ---- hedgehog --------------------------------------------------------------------------------

function spikes(cx, cy, rx, ry, from, to, count, color, depth = 0.22) {
  const pts = [];
  for (let i = 0; i <= count * 2; i++) {
    const a = from + ((to - from) * i) / (count * 2);
    const k = i % 2 ? 1 + depth : 1;
    pts.push([cx + Math.cos(a) * rx * k, cy + Math.sin(a) * ry * k]);
  }
  pts.push([cx + Math.cos(to) * rx * 0.5, cy + Math.sin(to) * ry * 0.3]);
  pts.push([cx + Math.cos(from) * rx * 0.5, cy + Math.sin(from) * ry * 0.3]);
  return path(polygonD(pts), color);
}

const hedgehog = {
  fur: '#f1d4b0',
  body: { x: 0, y: -40, rx: 48, ry: 28 },
  head: { x: 46, y: -50, rx: 30, ry: 25 },
  leg: { w: 12, front: 26, back: -26, gap: 10 },
  sock: '#a9785a',
  ears: (ctx) => roundEars(ctx, { size: 0.22, color: '#e3bf95', inner: '#c98f7a', farU: -0.45, nearU: -0.05, v: -0.85 }),
  // The prickly mantle over back and crown, drawn over the body and under the face.
  mid: ({ B, m, sleeping }) => {
    const lift = sleeping ? 0 : -m.rise;
    const cy = B.y + lift + 6;
    return g(
      spikes(B.x - 4, cy, B.rx * 1.08, B.ry * 1.35, Math.PI * 0.95, Math.PI * 2.12, 9, '#7b5134', 0.26) +
        spikes(B.x - 4, cy, B.rx * 0.86, B.ry * 1.05, Math.PI * 1.05, Math.PI * 1.95, 6, '#a06d47', 0.2),
    );
  },
  face: (ctx) => dogFace(ctx, { muzzle: '#f7e2c7', mx: 0.72, my: 0.3, mrx: 0.52, mry: 0.3, nose: 0.14, e1: 0.02, e2: 0.42, ey: 0.12 }),
  bodyMarks: null,
  tail: null,
  sleep: { headDx: 0, headLift: 2, squash: 1 },
};

// ---- horse -----------------------------------------------------------------------------------

const MANE = '#5a3322';
const horse = {
  fur: '#b8743f',
  hoof: '#463630',
  body: { x: 0, y: -70, rx: 50, ry: 24 },
  head: { x: 70, y: -130, rx: 23, ry: 25 },
  leg: { w: 13, front: 34, back: -36, gap: 10 },
  ears: (ctx) => pointyEars(ctx, { size: 0.55, width: 0.55, inner: '#e8a77a', nearX: 0.05, farX: -0.4, lean: -0.1 }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    return path(`M${n(hx + 0.15 * rx)} ${n(hy - ry)}L${n(hx + 0.4 * rx)} ${n(hy - ry)}L${n(hx + 0.3 * rx)} ${n(hy + 0.4 * ry)}Z`, WHITE, { stroke: 'none' });
  },
  face: (ctx) => {
    const { hx, hy, kind, m } = ctx;
    const { rx, ry } = kind.head;
    // A long muzzle reaching forward and down.
    let out = ellipse(hx + 0.95 * rx, hy + 0.5 * ry, 0.95 * rx, 0.55 * ry, '#d9a273', { rot: 22 });
    out += ellipse(hx + 1.5 * rx, hy + 0.5 * ry, 0.11 * rx, 0.09 * ry, '#4a3028', { stroke: 'none' });
    out += path(`M${n(hx + 0.95 * rx)} ${n(hy + 0.9 * ry)}Q${n(hx + 1.2 * rx)} ${n(hy + 1.0 * ry)} ${n(hx + 1.45 * rx)} ${n(hy + 0.84 * ry)}`, 'none', { sw: 2.5 });
    if (m.stage === 'sprinting') out += squintEye(hx + 0.15 * rx, hy - 0.1 * ry, 0.22 * ry);
    else out += stageEye(m, hx + 0.15 * rx, hy - 0.1 * ry, 0.22 * ry);
    out += blush(hx - 0.25 * rx, hy + 0.35 * ry, 0.18 * rx);
    // Forelock.
    out += path(`M${n(hx - 0.3 * rx)} ${n(hy - 0.95 * ry)}Q${n(hx + 0.1 * rx)} ${n(hy - 1.2 * ry)} ${n(hx + 0.45 * rx)} ${n(hy - 0.6 * ry)}Q${n(hx + 0.05 * rx)} ${n(hy - 0.7 * ry)} ${n(hx - 0.3 * rx)} ${n(hy - 0.95 * ry)}Z`, MANE);
    return out;
  },
  tail: (ctx) => {
    const { sway, back } = tailState(ctx.m);
    if (ctx.sleeping) return shapedTail(ctx, [[4, 0], [-14, 10], [-22, 24], [-6, 34]], [12, 18, 16, 6], MANE);
    return shapedTail(ctx, [[4, 0], [-16, 2 + back * 2], [-28 - back * 10, 14 - back * 4 + sway * 3], [-34 - back * 22, 32 - back * 14 + sway * 5]], [12, 20, 18, 6], MANE);
  },
  sleep: { headDx: 4, headLift: 8 },
};
// Horse mane and neck: a thick tapered neck from the withers to the head, the mane along its top.
horse.mid = ({ point, hx, hy, B, sleeping, m }) => {
  const base = sleeping ? [B.x + B.rx * 0.45, B.y - B.ry * 0.2] : point([B.x + B.rx * 0.6, B.y - B.ry * 0.2]);
  const top = [hx - 2, hy + 8];
  const mid = [(base[0] + top[0]) / 2 + 4, (base[1] + top[1]) / 2];
  const wave = m.sleeping ? 0 : Math.sin(m.phi * 2) * 2.5;
  const mane = path(taperD([[base[0] - 16, base[1] - 6], [mid[0] - 14, mid[1] - 4 + wave], [top[0] - 12, top[1] - 16]], [14, 18, 14]), MANE);
  const neck = path(taperD([base, mid, top], [36, 28, 26]), '#b8743f');
  return mane + neck;
};

// ---- cheetah ---------------------------------------------------------------------------------

const cheetah = {
  fur: '#f2c25a',
  farFur: '#d4a442',
  muzzle: '#fff1d2',
  iris: '#c98f1c',
  body: { x: 0, y: -56, rx: 54, ry: 21 },
  head: { x: 52, y: -84, rx: 30, ry: 26 },
  leg: { w: 12, front: 34, back: -34, gap: 10 },
  ears: (ctx) => roundEars(ctx, { size: 0.26, inner: '#3a2a22', farU: -0.5, nearU: 0.35, v: -0.78 }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    const spots = [[-0.5, -0.55], [-0.2, -0.75], [0.15, -0.7], [-0.75, -0.1]];
    return spots.map(([u, v]) => circle(hx + u * rx, hy + v * ry, 2.6, '#2e2320', { stroke: 'none' })).join('');
  },
  face: (ctx) => {
    const { hx, hy, kind } = ctx;
    const { rx, ry } = kind.head;
    // Tear marks run from the inner eye corners down to the mouth.
    const tears = path(`M${n(hx + 0.06 * rx)} ${n(hy + 0.12 * ry)}Q${n(hx + 0.02 * rx)} ${n(hy + 0.45 * ry)} ${n(hx + 0.18 * rx)} ${n(hy + 0.6 * ry)}`, 'none', { stroke: '#2e2320', sw: 3.5 }) + path(`M${n(hx + 0.6 * rx)} ${n(hy + 0.12 * ry)}Q${n(hx + 0.58 * rx)} ${n(hy + 0.4 * ry)} ${n(hx + 0.48 * rx)} ${n(hy + 0.58 * ry)}`, 'none', { stroke: '#2e2320', sw: 3.5 });
    return catFace(ctx) + tears;
  },
  bodyMarks: ({ B }) => {
    const spots = [[-0.7, -0.3], [-0.45, -0.65], [-0.2, -0.2], [0.05, -0.6], [0.3, -0.25], [0.55, -0.55], [0.75, -0.1], [-0.55, 0.2], [0.1, 0.15], [0.5, 0.2], [-0.85, 0.05], [-0.05, -0.9]];
    return ellipse(B.x + 6, B.y + B.ry * 0.85, B.rx * 0.7, B.ry * 0.4, '#fff1d2', { stroke: 'none' }) + spots.map(([u, v]) => circle(B.x + u * B.rx, B.y + v * B.ry, 3.6, '#2e2320', { stroke: 'none' })).join('');
  },
  tail: (ctx) => {
    const { sway, back } = tailState(ctx.m);
    const o = { rings: [2, 3, 4], ringColor: '#2e2320', ringWidth: 5, tip: '#2e2320', tipFrom: 5 };
    if (ctx.sleeping) return shapedTail(ctx, [[4, 0], [-14, 10], [-18, 22], [-4, 26], [16, 26], [30, 25], [38, 24]], [10, 10, 9, 9, 9, 8, 7], '#f2c25a', o);
    return shapedTail(ctx, [[4, 0], [-16, 6], [-30, 14 - back * 8], [-42 - back * 8, 18 - back * 16 + sway * 3], [-52 - back * 16, 12 - back * 18 + sway * 5], [-58 - back * 22, 2 - back * 14 + sway * 7], [-60 - back * 26, -6 - back * 10 + sway * 8]], [10, 10, 9, 9, 8, 8, 7], '#f2c25a', o);
  },
};

// ---- rabbit ----------------------------------------------------------------------------------

function rabbitEars(ctx) {
  const { hx, hy, kind, m } = ctx;
  const { rx, ry } = kind.head;
  const back = m.sleeping ? 55 : m.stage === 'sprinting' ? 40 : m.stage === 'running' ? 22 : 6 + 4 * Math.sin(m.phi * 2);
  const ear = (x, y, rot, c) => g(ellipse(0, -ry * 0.8, rx * 0.26, ry * 0.85, c) + ellipse(0, -ry * 0.75, rx * 0.13, ry * 0.62, '#ffb0c0', { stroke: 'none' }), `translate(${n(x)} ${n(y)}) rotate(${n(rot)})`);
  return { back: ear(hx - 0.3 * rx, hy - 0.55 * ry, -back - 14, shade(kind.fur, 0.1)) + ear(hx + 0.15 * rx, hy - 0.6 * ry, -back + 6, kind.fur), front: '' };
}

const rabbit = {
  fur: '#f6ede3',
  farFur: '#ddd0c4',
  muzzle: '#ffffff',
  nose: '#ff7d93',
  body: { x: 0, y: -40, rx: 42, ry: 28 },
  head: { x: 40, y: -70, rx: 33, ry: 29 },
  leg: { w: 14, front: 26, back: -24, gap: 10 },
  gait: 'hop',
  ears: rabbitEars,
  face: (ctx) => {
    const { hx, hy, kind } = ctx;
    const { rx, ry } = kind.head;
    return catFace(ctx) + path(polygonD([[hx + 0.28 * rx, hy + 0.46 * ry], [hx + 0.4 * rx, hy + 0.46 * ry], [hx + 0.4 * rx, hy + 0.6 * ry], [hx + 0.28 * rx, hy + 0.6 * ry]]), '#ffffff', { sw: 2 });
  },
  bodyMarks: ({ B }) => ellipse(B.x + 8, B.y + B.ry * 0.75, B.rx * 0.7, B.ry * 0.45, '#ffffff', { stroke: 'none' }),
  tail: (ctx) => {
    const [x, y] = ctx.tailBase;
    return circle(x - 2, y + 2, 10, '#ffffff');
  },
  hindSwing: 1.2,
};

// ---- crocodile -------------------------------------------------------------------------------

const CROC = '#5daf4f';
const croc = {
  fur: CROC,
  farFur: '#468c3c',
  body: { x: 0, y: -36, rx: 48, ry: 23 },
  head: { x: 58, y: -52, rx: 42, ry: 20 },
  leg: { w: 14, front: 30, back: -30, gap: 12 },
  ears: ({ hx, hy, kind }) => {
    // Eye bumps on top of the head.
    const { rx, ry } = kind.head;
    return { back: circle(hx - 0.3 * rx, hy - 0.82 * ry, 0.22 * rx, '#4f9b44') + circle(hx + 0.05 * rx, hy - 0.88 * ry, 0.24 * rx, CROC), front: '' };
  },
  headMarks: ({ hx, hy, kind }) => ellipse(hx + 0.1 * kind.head.rx, hy + 0.95 * kind.head.ry, 1.1 * kind.head.rx, 0.45 * kind.head.ry, '#d9eaa0', { stroke: 'none' }),
  face: (ctx) => {
    const { hx, hy, kind, m } = ctx;
    const { rx, ry } = kind.head;
    let out = '';
    const ex = hx + 0.05 * rx, ey = hy - 0.88 * ry;
    if (m.sleeping) out += path(`M${n(ex - 5)} ${n(ey)}Q${n(ex)} ${n(ey + 5)} ${n(ex + 5)} ${n(ey)}`, 'none', { sw: 3 });
    else out += circle(ex, ey, 0.15 * rx, '#fff6a8', { sw: 2.5 }) + ellipse(ex + 1, ey, 2, 4.2, '#2a2230', { stroke: 'none' });
    // Smile along the jaw with a few teeth.
    out += path(`M${n(hx - 0.5 * rx)} ${n(hy + 0.25 * ry)}Q${n(hx + 0.3 * rx)} ${n(hy + 0.55 * ry)} ${n(hx + 0.92 * rx)} ${n(hy + 0.15 * ry)}`, 'none', { sw: 3 });
    for (const u of [0.0, 0.3, 0.6]) out += path(polygonD([[hx + u * rx, hy + 0.38 * ry], [hx + (u + 0.1) * rx, hy + 0.38 * ry], [hx + (u + 0.05) * rx, hy + 0.7 * ry]]), '#ffffff', { sw: 1.8 });
    out += circle(hx + 0.85 * rx, hy - 0.45 * ry, 2.2, '#2a2230', { stroke: 'none' });
    out += blush(hx - 0.45 * rx, hy + 0.2 * ry, 0.12 * rx);
    return out;
  },
  bodyMarks: ({ B }) => {
    let out = ellipse(B.x + 6, B.y + B.ry * 0.9, B.rx * 0.85, B.ry * 0.45, '#d9eaa0', { stroke: 'none' });
    for (let i = 0; i < 5; i++) out += ellipse(B.x - B.rx * 0.6 + i * B.rx * 0.3, B.y - B.ry * 0.55, 6, 4, '#468c3c', { stroke: 'none' });
    return out;
  },
  back: ({ B, point, sleeping }) => {
    // Ridge of scutes along the back.
    let out = '';
    for (let i = 0; i < 5; i++) {
      const x = B.x - B.rx * 0.6 + i * B.rx * 0.3;
      const p0 = point([x - 7, B.y - B.ry * 0.8]);
      const p1 = point([x, B.y - B.ry - 9]);
      const p2 = point([x + 7, B.y - B.ry * 0.8]);
      out += path(polygonD([p0, p1, p2]), '#468c3c');
    }
    return out;
  },
  tail: (ctx) => {
    const { sway } = tailState(ctx.m);
    if (ctx.sleeping) return shapedTail(ctx, [[8, 2], [-16, 10], [-34, 16], [-46, 18]], [28, 20, 11, 3], CROC);
    return shapedTail(ctx, [[8, 0], [-16, 8], [-34, 16 + sway * 3], [-48, 22 + sway * 5]], [28, 20, 11, 3], CROC);
  },
  sleep: { headDx: 2, headLift: 0, squash: 1 },
  kneeScale: 0.4,
};

// ---- baby dragon -----------------------------------------------------------------------------

const DRAGON = '#6cc48b';
function dragonWing(ctx, near) {
  const { m, point, B, sleeping } = ctx;
  const flap = sleeping ? -0.2 : Math.sin(m.phi * (m.stage === 'walking' ? 1 : 2)) * (m.stage === 'sprinting' ? 1 : 0.6);
  const root = sleeping ? [B.x + (near ? 4 : 14), B.y - B.ry * 0.6] : point([B.x + (near ? 4 : 14), B.y - B.ry * 0.7]);
  const span = near ? 1 : 0.85;
  const tipY = -34 - flap * 16;
  const pts = [
    root,
    [root[0] - 14 * span, root[1] + tipY * span],
    [root[0] - 40 * span, root[1] + (tipY + 10) * span],
    [root[0] - 30 * span, root[1] - 6 * span],
    [root[0] - 20 * span, root[1] + 2],
    [root[0] - 8, root[1] + 4],
  ];
  const d = `M${n(pts[0][0])} ${n(pts[0][1])}L${n(pts[1][0])} ${n(pts[1][1])}L${n(pts[2][0])} ${n(pts[2][1])}Q${n(pts[3][0] + 4)} ${n(pts[3][1] - 4)} ${n(pts[3][0])} ${n(pts[3][1])}Q${n(pts[4][0])} ${n(pts[4][1] - 8)} ${n(pts[4][0])} ${n(pts[4][1])}Q${n(pts[5][0])} ${n(pts[5][1] - 6)} ${n(pts[5][0])} ${n(pts[5][1])}Z`;
  return path(d, near ? '#b08cf0' : '#8f6ad6') + line([pts[0], pts[1], pts[2]], '#6a4bb0', 4);
}

const dragon = {
  fur: DRAGON,
  body: { x: 0, y: -46, rx: 44, ry: 27 },
  head: { x: 44, y: -80, rx: 35, ry: 30 },
  leg: { w: 15, front: 26, back: -28, gap: 11 },
  back: ({ B, point, sleeping }) => {
    let out = '';
    for (let i = 0; i < 4; i++) {
      const x = B.x - B.rx * 0.65 + i * B.rx * 0.35;
      const p0 = point([x - 7, B.y - B.ry * 0.75]);
      const p1 = point([x - 2, B.y - B.ry - 12]);
      const p2 = point([x + 7, B.y - B.ry * 0.75]);
      out += path(polygonD([p0, p1, p2]), '#ff9d6b');
    }
    return out;
  },
  farWing: (ctx) => dragonWing(ctx, false),
  front: (ctx) => dragonWing(ctx, true),
  ears: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    const horn = (x, y, lean, c) => path(`M${n(x - 6)} ${n(y)}Q${n(x - 4 + lean * 0.4)} ${n(y - 16)} ${n(x + lean)} ${n(y - 24)}Q${n(x + 6)} ${n(y - 10)} ${n(x + 7)} ${n(y)}Z`, c);
    return { back: horn(hx - 0.45 * rx, hy - 0.72 * ry, -8, '#e9dcb2') + horn(hx + 0.15 * rx, hy - 0.85 * ry, -6, '#fff1c9'), front: '' };
  },
  headMarks: ({ hx, hy, kind }) => ellipse(hx + 0.5 * kind.head.rx, hy + 0.65 * kind.head.ry, 0.7 * kind.head.rx, 0.42 * kind.head.ry, '#9fe0b0', { stroke: 'none' }),
  face: (ctx) => dogFace(ctx, { muzzle: '#9fe0b0', mx: 0.6, my: 0.34, mrx: 0.45, mry: 0.32, nose: 0.06, e1: -0.08, e2: 0.45, eye: 0.21 }),
  bodyMarks: ({ B }) => {
    let out = ellipse(B.x + 8, B.y + B.ry * 0.65, B.rx * 0.7, B.ry * 0.55, '#ffe08a', { stroke: 'none' });
    for (let i = 0; i < 3; i++) out += path(`M${n(B.x - 12 + i * 14)} ${n(B.y + B.ry * 0.25)}q6 4 12 0`, 'none', { stroke: '#e8b85a', sw: 2.5 });
    return out;
  },
  tail: (ctx) => {
    const { sway, back } = tailState(ctx.m);
    const pts = ctx.sleeping ? [[6, 2], [-16, 12], [-20, 24], [2, 26], [24, 24]] : [[6, 0], [-16, 4], [-34, 6 - back * 4 + sway * 3], [-48 - back * 6, -2 - back * 4 + sway * 6], [-56 - back * 10, -14 + back * 4 + sway * 8]];
    const [bx, by] = ctx.tailBase;
    const end = [bx + pts[4][0], by + pts[4][1]];
    const prev = [bx + pts[3][0], by + pts[3][1]];
    const ang = Math.atan2(end[1] - prev[1], end[0] - prev[0]);
    const spade = (r) => {
      const f = [end[0] + Math.cos(ang) * r * 1.6, end[1] + Math.sin(ang) * r * 1.6];
      const l = [end[0] + Math.cos(ang + 1.9) * r, end[1] + Math.sin(ang + 1.9) * r];
      const rr = [end[0] + Math.cos(ang - 1.9) * r, end[1] + Math.sin(ang - 1.9) * r];
      return path(polygonD([l, f, rr, end]), '#ff9d6b');
    };
    return shapedTail(ctx, pts, [14, 13, 11, 9, 6], DRAGON) + spade(10);
  },
  sleep: { headDx: 6 },
};

// ---- baby griffin ----------------------------------------------------------------------------

const LION = '#dcaa64';
function griffinWing(ctx, near) {
  const { m, point, B, sleeping } = ctx;
  const flap = sleeping ? -0.3 : Math.sin(m.phi * (m.stage === 'walking' ? 1 : 2)) * (m.stage === 'sprinting' ? 1 : 0.55);
  const root = sleeping ? [B.x + (near ? 2 : 12), B.y - B.ry * 0.5] : point([B.x + (near ? 2 : 12), B.y - B.ry * 0.65]);
  const k = near ? 1 : 0.85;
  const lift = flap * 18;
  const tip = [root[0] - 44 * k, root[1] - (22 + lift) * k];
  const d = smoothD([root, [root[0] - 18 * k, root[1] - (24 + lift * 0.6) * k], tip, [root[0] - 38 * k, root[1] - (6 + lift * 0.4) * k], [root[0] - 28 * k, root[1] + 2], [root[0] - 14 * k, root[1] + 8]], true, 0.8);
  let out = path(d, near ? '#a8743f' : '#8a5d31');
  // Feather lines.
  for (let i = 1; i <= 2; i++) out += line([[root[0] - 10 * i * k, root[1] + 2], [root[0] - (14 + 12 * i) * k, root[1] - (8 + lift * 0.3 * i) * k]], '#6b4524', 3);
  return out;
}

const griffin = {
  fur: LION,
  headFur: '#fdf9f1',
  body: { x: 0, y: -46, rx: 46, ry: 26 },
  head: { x: 46, y: -80, rx: 33, ry: 30 },
  leg: { w: 14, front: 28, back: -30, gap: 11 },
  sock: null,
  farWing: (ctx) => griffinWing(ctx, false),
  front: (ctx) => griffinWing(ctx, true),
  ears: ({ hx, hy, kind }) => {
    // Feather tufts at the back of the head.
    const { rx, ry } = kind.head;
    const tuft = (x, y, c) => path(`M${n(x)} ${n(y)}Q${n(x - 14)} ${n(y - 12)} ${n(x - 22)} ${n(y - 26)}Q${n(x - 2)} ${n(y - 16)} ${n(x + 10)} ${n(y - 2)}Z`, c);
    return { back: tuft(hx - 0.45 * rx, hy - 0.6 * ry, '#e7dcc8') + tuft(hx - 0.1 * rx, hy - 0.82 * ry, '#fdf9f1'), front: '' };
  },
  face: (ctx) => {
    const { hx, hy, kind, m } = ctx;
    const { rx, ry } = kind.head;
    // Hooked golden beak.
    let out = path(`M${n(hx + 0.45 * rx)} ${n(hy - 0.15 * ry)}Q${n(hx + 1.15 * rx)} ${n(hy - 0.2 * ry)} ${n(hx + 1.2 * rx)} ${n(hy + 0.35 * ry)}Q${n(hx + 1.0 * rx)} ${n(hy + 0.2 * ry)} ${n(hx + 0.88 * rx)} ${n(hy + 0.3 * ry)}Q${n(hx + 0.62 * rx)} ${n(hy + 0.45 * ry)} ${n(hx + 0.45 * rx)} ${n(hy + 0.3 * ry)}Z`, '#f6b531');
    if (m.stage === 'sprinting') out += squintEye(hx + 0.12 * rx, hy - 0.12 * ry, 0.2 * ry);
    else out += stageEye(m, hx + 0.12 * rx, hy - 0.12 * ry, 0.24 * ry);
    out += blush(hx - 0.2 * rx, hy + 0.35 * ry, 0.16 * rx);
    return out;
  },
  // Golden bird legs at the front, lion legs behind: a scaly sock on the front pair only.
  bodyMarks: ({ B }) => ellipse(B.x + 8, B.y + B.ry * 0.85, B.rx * 0.7, B.ry * 0.4, '#f0d3a0', { stroke: 'none' }) + ellipse(B.x + B.rx * 0.8, B.y - 2, B.rx * 0.35, B.ry, '#fdf9f1', { stroke: 'none' }),
  frontSock: '#f6b531',
  tail: (ctx) => {
    const { sway, back } = tailState(ctx.m);
    const o = { tip: '#8a5d31', tipFrom: 3 };
    if (ctx.sleeping) return shapedTail(ctx, [[4, 0], [-14, 10], [-18, 22], [-2, 26], [12, 25]], [8, 8, 8, 14, 6], LION, o);
    return shapedTail(ctx, [[4, 0], [-14, -4 + back * 4], [-24 - back * 8, -18 + back * 14 + sway * 3], [-26 - back * 20, -32 + back * 26 + sway * 5], [-22 - back * 30, -40 + back * 34 + sway * 6]], [8, 8, 8, 15, 6], LION, o);
  },
  sleep: { headDx: 6 },
};

export const ANIMALS = {
  babyFox: (m) => quadruped(fox, m),
  redPanda: (m) => quadruped(redPanda, m),
  otter: (m) => quadruped(otter, m),
  hamster: (m) => quadruped(hamster, m),
  hedgehog: (m) => quadruped(hedgehog, m),
  horse: (m) => quadruped(horse, m),
  cheetah: (m) => quadruped(cheetah, m),
  babyRabbit: (m) => quadruped(rabbit, m),
  babyCrocodile: (m) => quadruped(croc, m),
  babyDragon: (m) => quadruped(dragon, m),
  babyGriffin: (m) => quadruped(griffin, m),
};

export const HORSE = horse;

