// Cats: the four cute cats, the Bengal, the midnight cat, the overlay cat and the older walk sheet.
import { ellipse, path, curveLimb, polygonD, n, smoothD } from '../svg.mjs';
import { quadruped } from './quadruped.mjs';
import { stageEye, blush, catMouth, squintEye } from './parts.mjs';

export function catEars({ hx, hy, kind, far }, opt = {}) {
  const H = kind.head;
  const col = kind.earFur ?? kind.headFur ?? kind.fur;
  const inner = kind.earInner ?? '#ff9fb0';
  const size = opt.size ?? 1;
  const ear = (b0, b1, tip, c) => {
    const outer = path(polygonD([b0, tip, b1]), c);
    const k = 0.55;
    const mid = [(b0[0] + b1[0]) / 2, (b0[1] + b1[1]) / 2];
    const i0 = [mid[0] + (b0[0] - mid[0]) * k, mid[1] + (b0[1] - mid[1]) * k];
    const i1 = [mid[0] + (b1[0] - mid[0]) * k, mid[1] + (b1[1] - mid[1]) * k];
    const it = [mid[0] + (tip[0] - mid[0]) * 0.72, mid[1] + (tip[1] - mid[1]) * 0.72];
    return outer + path(polygonD([i0, it, i1]), inner, { stroke: 'none' });
  };
  const rx = H.rx, ry = H.ry;
  const back =
    ear([hx - 0.78 * rx, hy - 0.45 * ry], [hx - 0.05 * rx, hy - 0.85 * ry], [hx - 0.55 * rx, hy - (0.85 + 0.62 * size) * ry], opt.farCol ?? col) +
    ear([hx + 0.12 * rx, hy - 0.88 * ry], [hx + 0.82 * rx, hy - 0.42 * ry], [hx + 0.62 * rx, hy - (0.85 + 0.62 * size) * ry], col);
  return { back, front: '' };
}

export function catFace({ hx, hy, kind, m }) {
  const H = kind.head;
  const rx = H.rx, ry = H.ry;
  const es = ry * 0.2;
  let out = '';
  if (kind.muzzle) out += ellipse(hx + 0.34 * rx, hy + 0.38 * ry, 0.4 * rx, 0.3 * ry, kind.muzzle, { stroke: 'none' });
  const iris = kind.iris;
  if (m.stage === 'sprinting' && !kind.noSquint) {
    out += squintEye(hx + 0.0 * rx, hy + 0.02 * ry, es * 0.9) + squintEye(hx + 0.66 * rx, hy + 0.02 * ry, es * 0.9);
  } else {
    out += stageEye(m, hx + 0.0 * rx, hy + 0.0 * ry, es, { iris }) + stageEye(m, hx + 0.66 * rx, hy + 0.0 * ry, es, { iris });
  }
  out += path(polygonD([[hx + 0.26 * rx, hy + 0.24 * ry], [hx + 0.42 * rx, hy + 0.24 * ry], [hx + 0.34 * rx, hy + 0.34 * ry]]), kind.nose ?? '#ff7d93', { sw: 2.2 });
  out += catMouth(hx + 0.34 * rx, hy + 0.36 * ry, 0.1 * rx);
  out += blush(hx - 0.34 * rx, hy + 0.36 * ry, 0.15 * rx) + blush(hx + 0.98 * rx, hy + 0.34 * ry, 0.1 * rx);
  return out;
}

/** A long curvy cat tail rising from the base, swaying with the phase. */
export function catTail(ctx, opt = {}) {
  const { m, tailBase: [x, y], kind } = ctx;
  const w = opt.w ?? 11;
  const col = opt.color ?? kind.fur;
  if (ctx.sleeping) {
    // Curled around the body along the ground.
    const B = ctx.B;
    const pts = [[x + 4, y], [x - 14, y + 10], [x - 12, -w * 0.6], [x + 20, -w * 0.55], [B.x + B.rx * 0.2, -w * 0.55]];
    let out = curveLimb(pts, w, col);
    if (opt.tip) out += curveLimb(pts.slice(-2), w, opt.tip, { outline: 0 });
    return out;
  }
  const sway = Math.sin(ctx.m.phi) * (m.stage === 'walking' ? 6 : 4);
  const back = m.stage === 'sprinting' ? 1 : m.stage === 'running' ? 0.6 : 0;
  const pts = [
    [x + 4, y + 2],
    [x - 16, y - 6 + back * 4],
    [x - 24 - back * 10, y - 22 + back * 14 + sway * 0.4],
    [x - 18 - back * 22, y - 38 + back * 26 + sway],
    [x - 8 - back * 32, y - 44 + back * 34 + sway * 1.2],
  ];
  let out = curveLimb(pts, w, col);
  if (opt.tip) out += curveLimb(pts.slice(-2), w, opt.tip, { outline: 0 });
  if (opt.rings) {
    const d = smoothD(pts);
    out += `<path d="${d}" fill="none" stroke="${opt.rings}" stroke-width="${w}" stroke-dasharray="6 8" stroke-linecap="butt"/>`;
  }
  return out;
}

function stripes(color, B, count = 3) {
  let out = '';
  for (let i = 0; i < count; i++) {
    const x = B.x - B.rx * 0.5 + i * B.rx * 0.42;
    out += path(`M${n(x - 6)} ${n(B.y - B.ry - 2)}Q${n(x + 2)} ${n(B.y - B.ry * 0.4)} ${n(x - 4)} ${n(B.y - B.ry * 0.05)}`, 'none', { stroke: color, sw: 6 });
  }
  return out;
}

function catKind(o) {
  return {
    fur: o.fur,
    farFur: o.farFur,
    headFur: o.headFur,
    muzzle: o.muzzle,
    iris: o.iris,
    nose: o.nose,
    earInner: o.earInner,
    sock: o.sock,
    body: { x: 0, y: -44, rx: 50, ry: 26, ...o.body },
    head: { x: 48, y: -76, rx: 37, ry: 31, ...o.head },
    leg: { w: 15, front: 30, back: -32, gap: 12, ...o.leg },
    ears: (ctx) => catEars(ctx, o.earOpt),
    face: catFace,
    tail: (ctx) => catTail(ctx, o.tailOpt),
    bodyMarks: o.bodyMarks,
    headMarks: o.headMarks,
    front: o.front,
    back: o.back,
    zees: o.zees,
    sleep: o.sleep,
  };
}

const orange = catKind({
  fur: '#f6a24b',
  muzzle: '#fff4e3',
  bodyMarks: ({ B }) => stripes('#d97a2b', B) + ellipse(B.x + 8, B.y + B.ry * 0.85, B.rx * 0.7, B.ry * 0.45, '#fff4e3', { stroke: 'none' }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    return [0, 1, 2].map((i) => path(`M${n(hx - 0.2 * rx + i * 0.22 * rx)} ${n(hy - ry)}L${n(hx - 0.16 * rx + i * 0.22 * rx)} ${n(hy - 0.62 * ry)}`, 'none', { stroke: '#d97a2b', sw: 5 })).join('');
  },
  tailOpt: { tip: '#d97a2b' },
});

const calico = catKind({
  fur: '#fbf5ea',
  farFur: '#e3dacb',
  muzzle: '#ffffff',
  bodyMarks: ({ B }) =>
    ellipse(B.x - B.rx * 0.45, B.y - B.ry * 0.45, B.rx * 0.42, B.ry * 0.6, '#f09a45', { stroke: 'none' }) +
    ellipse(B.x + B.rx * 0.35, B.y - B.ry * 0.7, B.rx * 0.34, B.ry * 0.45, '#3d3541', { stroke: 'none' }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    return ellipse(hx - 0.55 * rx, hy - 0.55 * ry, 0.6 * rx, 0.55 * ry, '#f09a45', { stroke: 'none' }) + ellipse(hx + 0.75 * rx, hy - 0.7 * ry, 0.45 * rx, 0.4 * ry, '#3d3541', { stroke: 'none' });
  },
  earOpt: { farCol: '#f09a45' },
  tailOpt: { color: '#f09a45', tip: '#3d3541' },
});

const white = catKind({
  fur: '#fdfcf8',
  farFur: '#dcdde6',
  muzzle: '#ffffff',
  iris: '#5aa8e8',
  earInner: '#ffb3c1',
  bodyMarks: ({ B }) => ellipse(B.x, B.y + B.ry * 0.9, B.rx, B.ry * 0.45, '#eceef5', { stroke: 'none' }),
  tailOpt: {},
});

const black = catKind({
  fur: '#4d4863',
  farFur: '#353144',
  muzzle: '#6a6483',
  iris: '#ffd54a',
  nose: '#ff8fa3',
  earInner: '#c46b8a',
  bodyMarks: ({ B }) => ellipse(B.x - 6, B.y - B.ry * 0.6, B.rx * 0.7, B.ry * 0.26, '#57516d', { stroke: 'none' }),
  tailOpt: {},
});

// A bigger-boned, spotted cat with a golden coat and rosettes.
const bengal = catKind({
  fur: '#e9ac55',
  farFur: '#c98d3f',
  muzzle: '#fff1d6',
  iris: '#7bc67e',
  body: { rx: 56, ry: 26 },
  head: { rx: 34, ry: 29 },
  leg: { w: 14, front: 34, back: -36 },
  bodyMarks: ({ B }) => {
    const spots = [[-0.6, -0.4], [-0.25, -0.6], [0.1, -0.35], [0.45, -0.55], [-0.4, 0.05], [0.0, 0.1], [0.35, -0.05], [0.7, -0.25], [-0.75, -0.05]];
    return (
      ellipse(B.x + 6, B.y + B.ry * 0.85, B.rx * 0.65, B.ry * 0.4, '#fbe3b8', { stroke: 'none' }) +
      spots.map(([u, v], i) => ellipse(B.x + u * B.rx, B.y + v * B.ry, 7 - (i % 3), 5.5, '#6b3d1e', { stroke: 'none' }) + ellipse(B.x + u * B.rx + 1, B.y + v * B.ry, 3, 2.5, '#c9772f', { stroke: 'none' })).join('')
    );
  },
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    return [-0.15, 0.1, 0.35].map((u) => path(`M${n(hx + u * rx)} ${n(hy - ry)}L${n(hx + u * rx + 2)} ${n(hy - 0.6 * ry)}`, 'none', { stroke: '#6b3d1e', sw: 4.5 })).join('');
  },
  tailOpt: { rings: '#6b3d1e', tip: '#3a2416' },
});

// Deep indigo cat with a starry coat, moon collar tag and glowing eyes.
const midnight = catKind({
  fur: '#3b3f8f',
  farFur: '#2b2d6a',
  muzzle: '#5a5fb5',
  iris: '#ffe066',
  nose: '#ff9fcf',
  earInner: '#8f7bff',
  body: { rx: 54, ry: 27 },
  bodyMarks: ({ B }) =>
    ellipse(B.x - 4, B.y - B.ry * 0.6, B.rx * 0.75, B.ry * 0.3, '#4b50a8', { stroke: 'none' }) +
    [[-0.5, -0.2, 5], [0.05, -0.45, 4], [0.45, -0.1, 4.5], [-0.15, 0.2, 3.5]].map(([u, v, r]) => star(B.x + u * B.rx, B.y + v * B.ry, r, '#ffe98a')).join(''),
  front: ({ hx, hy, kind, sleeping }) => {
    // Collar with a crescent-moon tag under the chin.
    const { rx, ry } = kind.head;
    const cx = hx + 0.1 * rx, cy = hy + 0.92 * ry;
    if (sleeping) return '';
    return ellipse(cx, cy - 2, rx * 0.55, 5, '#7bf1d6', { sw: 3.5 }) + moon(cx + 2, cy + 9, 7.5, '#ffe066');
  },
  tailOpt: { tip: '#8f7bff' },
});

// The overlay companion: charcoal with a lighter saddle patch and mint eyes.
const overlayCat = catKind({
  fur: '#5d6a80',
  farFur: '#485366',
  muzzle: '#c9d2de',
  iris: '#75e8c2',
  earInner: '#8aa0b8',
  bodyMarks: ({ B }) => ellipse(B.x - B.rx * 0.3, B.y - B.ry * 0.35, B.rx * 0.3, B.ry * 0.45, '#465166', { stroke: 'none' }),
  tailOpt: { tip: '#75e8c2' },
});

// Grey tabby for the older walking sheet.
const tabby = catKind({
  fur: '#a8adb8',
  farFur: '#858b98',
  muzzle: '#f4f4f6',
  bodyMarks: ({ B }) => stripes('#6f7584', B, 4) + ellipse(B.x + 8, B.y + B.ry * 0.85, B.rx * 0.7, B.ry * 0.45, '#eef0f4', { stroke: 'none' }),
  headMarks: ({ hx, hy, kind }) => {
    const { rx, ry } = kind.head;
    return [0, 1, 2].map((i) => path(`M${n(hx - 0.2 * rx + i * 0.22 * rx)} ${n(hy - ry)}L${n(hx - 0.16 * rx + i * 0.22 * rx)} ${n(hy - 0.62 * ry)}`, 'none', { stroke: '#6f7584', sw: 5 })).join('');
  },
  tailOpt: { rings: '#6f7584' },
});

export function star(x, y, r, color) {
  const pts = [];
  for (let i = 0; i < 8; i++) {
    const a = (i * Math.PI) / 4 - Math.PI / 2;
    const rr = i % 2 ? r * 0.42 : r;
    pts.push([x + Math.cos(a) * rr, y + Math.sin(a) * rr]);
  }
  return path(polygonD(pts), color, { stroke: 'none' });
}

export function moon(x, y, r, color) {
  return path(`M${n(x + r * 0.3)} ${n(y - r)}A${n(r)} ${n(r)} 0 1 0 ${n(x + r * 0.3)} ${n(y + r)}A${n(r * 0.75)} ${n(r * 0.75)} 0 1 1 ${n(x + r * 0.3)} ${n(y - r)}Z`, color, { sw: 2.5 });
}

export const CATS = {
  cuteCatOrange: (m) => quadruped(orange, m),
  cuteCatCalico: (m) => quadruped(calico, m),
  cuteCatWhite: (m) => quadruped(white, m),
  cuteCatBlack: (m) => quadruped(black, m),
  bengalCat: (m) => quadruped(bengal, m),
  proMidnightCat: (m) => quadruped(midnight, m),
  overlayCat: (m) => quadruped(overlayCat, m),
  catWalk: (m) => quadruped(tabby, m),
};

