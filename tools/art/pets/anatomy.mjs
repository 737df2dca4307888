// Ears, faces and tails for the four-legged rig, parameterised per species.
import { ellipse, path, curveLimb, polygonD, taperD, n, shade, circle, g } from '../svg.mjs';
import { stageEye, squintEye, blush, catMouth } from './parts.mjs';

/** Two upright pointed ears. opt: size, width, lean, color, inner, tip, farColor. */
export function pointyEars(ctx, opt = {}) {
  const { hx, hy, kind } = ctx;
  const { rx, ry } = kind.head;
  const size = opt.size ?? 1;
  const wid = opt.width ?? 1;
  const lean = opt.lean ?? 0;
  const col = opt.color ?? kind.headFur ?? kind.fur;
  const inner = opt.inner ?? '#ffb1a8';
  const sweep = ctx.m.stage === 'sprinting' ? -0.35 : ctx.m.stage === 'running' ? -0.18 : 0;
  const ear = (cx, dir, c) => {
    const b0 = [hx + (cx - 0.36 * wid) * rx, hy - (0.82 - dir * 0.12) * ry];
    const b1 = [hx + (cx + 0.36 * wid) * rx, hy - (0.82 + dir * 0.12) * ry];
    const tip = [hx + (cx + dir * (0.12 + (opt.flare ?? 0)) + lean + sweep) * rx, hy - (0.9 + 0.75 * size + sweep * 0.3) * ry];
    const midB = [(b0[0] + b1[0]) / 2, (b0[1] + b1[1]) / 2];
    const inPt = (p, k) => [midB[0] + (p[0] - midB[0]) * k, midB[1] + (p[1] - midB[1]) * k];
    let out = path(`M${n(b0[0])} ${n(b0[1])}Q${n(b0[0] + (tip[0] - b0[0]) * 0.3 - 4)} ${n(tip[1] + (b0[1] - tip[1]) * 0.35)} ${n(tip[0])} ${n(tip[1])}Q${n(b1[0] + (tip[0] - b1[0]) * 0.3 + 4)} ${n(tip[1] + (b1[1] - tip[1]) * 0.35)} ${n(b1[0])} ${n(b1[1])}Z`, c);
    if (opt.tip) {
      const t0 = [b0[0] + (tip[0] - b0[0]) * 0.6, b0[1] + (tip[1] - b0[1]) * 0.6];
      const t1 = [b1[0] + (tip[0] - b1[0]) * 0.6, b1[1] + (tip[1] - b1[1]) * 0.6];
      out += path(polygonD([t0, tip, t1]), opt.tip, { sw: 0 }) + path(`M${n(b0[0])} ${n(b0[1])}L${n(tip[0])} ${n(tip[1])}L${n(b1[0])} ${n(b1[1])}`, 'none');
    }
    if (inner !== 'none') out += path(polygonD([inPt(b0, 0.55), inPt(tip, 0.7), inPt(b1, 0.55)]), inner, { stroke: 'none' });
    return out;
  };
  const farX = opt.farX ?? -0.45;
  const nearX = opt.nearX ?? 0.42;
  return { back: ear(farX, -1, opt.farColor ?? col) + ear(nearX, 1, col), front: '' };
}

/** Round ears (hamster, red panda, otter, bear-like). */
export function roundEars(ctx, opt = {}) {
  const { hx, hy, kind } = ctx;
  const { rx, ry } = kind.head;
  const r = (opt.size ?? 0.3) * rx;
  const col = opt.color ?? kind.headFur ?? kind.fur;
  const inner = opt.inner ?? '#f5a9a0';
  const ear = (u, v) => circle(hx + u * rx, hy + v * ry, r, col) + (inner !== 'none' ? circle(hx + u * rx, hy + v * ry + r * 0.1, r * 0.55, inner, { stroke: 'none' }) : '');
  return { back: ear(opt.farU ?? -0.5, opt.v ?? -0.78) + ear(opt.nearU ?? 0.35, (opt.v ?? -0.78) - 0.08), front: '' };
}

/** Floppy hanging ears: one in front at the side of the head, one peeking behind. */
export function floppyEars(ctx, opt = {}) {
  const { hx, hy, kind, m } = ctx;
  const { rx, ry } = kind.head;
  const col = opt.color ?? shade(kind.headFur ?? kind.fur, 0.12);
  const len = (opt.len ?? 0.75) * 1.3;
  const flap = m.sleeping ? 0 : m.stage === 'walking' ? 6 * Math.sin(2 * m.phi) : m.stage === 'running' ? 12 + 8 * Math.sin(2 * m.phi) : 28 + 10 * Math.sin(m.phi);
  const earShape = (ax, ay, sx, rot) => {
    const w = 0.3 * rx * sx, h = len * ry;
    return g(path(`M${n(-w * 0.7)} 0C${n(-w * 1.2)} ${n(h * 0.5)} ${n(-w * 0.9)} ${n(h)} 0 ${n(h)}C${n(w * 0.9)} ${n(h)} ${n(w * 1.1)} ${n(h * 0.4)} ${n(w * 0.7)} 0Z`, col), `translate(${n(ax)} ${n(ay)}) rotate(${n(rot)})`);
  };
  const back = earShape(hx + 0.42 * rx, hy - 0.82 * ry, 0.8, -28 + flap * 0.5);
  const front = earShape(hx - 0.52 * rx, hy - 0.8 * ry, 1.2, 18 + flap);
  return { back, front };
}

/** A dog's face: eyes, a muzzle to the right with the nose on its tip, tongue when running. */
export function dogFace(ctx, opt = {}) {
  const { hx, hy, kind, m } = ctx;
  const { rx, ry } = kind.head;
  const es = (opt.eye ?? 0.19) * ry;
  const mx = hx + (opt.mx ?? 0.55) * rx;
  const my = hy + (opt.my ?? 0.35) * ry;
  const mrx = (opt.mrx ?? 0.45) * rx;
  const mry = (opt.mry ?? 0.32) * ry;
  let out = '';
  if (opt.cheeks) out += opt.cheeks;
  const tongue = !m.sleeping && m.stage !== 'walking';
  if (tongue) out += ellipse(mx + mrx * 0.1, my + mry * 0.95, mrx * 0.28, mry * 0.55, '#ff7b8f', { sw: 3 });
  out += ellipse(mx, my, mrx, mry, opt.muzzle ?? '#fff3e4', { stroke: opt.muzzleStroke, sw: 4.5 });
  const e1 = [hx + (opt.e1 ?? -0.08) * rx, hy - (opt.ey ?? 0.08) * ry];
  const e2 = [hx + (opt.e2 ?? 0.45) * rx, hy - (opt.ey ?? 0.08) * ry];
  if (m.stage === 'sprinting') out += squintEye(e1[0], e1[1], es * 0.9) + squintEye(e2[0], e2[1], es * 0.9);
  else out += stageEye(m, e1[0], e1[1], es, { iris: opt.iris }) + stageEye(m, e2[0], e2[1], es, { iris: opt.iris });
  if (opt.brows) out += ellipse(e1[0] - 1, e1[1] - es * 1.7, es * 0.55, es * 0.35, opt.brows, { stroke: 'none' }) + ellipse(e2[0] + 1, e2[1] - es * 1.7, es * 0.55, es * 0.35, opt.brows, { stroke: 'none' });
  const nx = mx + mrx * (opt.nosePos ?? 0.62);
  const ny = my - mry * 0.45;
  const nr = (opt.nose ?? 0.15) * rx;
  out += ellipse(nx, ny, nr, nr * 0.72, opt.noseColor ?? '#2a2230', { stroke: 'none' });
  out += circle(nx + nr * 0.35, ny - nr * 0.3, nr * 0.3, '#ffffff', { stroke: 'none', opacity: 0.8 });
  out += catMouth(nx - 2, ny + mry * 0.55, mrx * 0.3);
  if (opt.blush !== false) out += blush(hx - 0.42 * rx, hy + 0.3 * ry, 0.14 * rx);
  return out;
}

/** A tail built from control points relative to the tail base with per-point widths. */
export function shapedTail(ctx, rel, widths, color, opt = {}) {
  const [bx, by] = ctx.tailBase;
  const pts = rel.map(([x, y]) => [bx + x, by + y]);
  let out = path(taperD(pts, widths), color);
  if (opt.tip) {
    const k = opt.tipFrom ?? pts.length - 2;
    out += path(taperD(pts.slice(k), widths.slice(k)), opt.tip);
  }
  if (opt.rings) {
    for (const i of opt.rings) {
      const a = pts[i], b = pts[Math.min(pts.length - 1, i + 1)];
      const dx = b[0] - a[0], dy = b[1] - a[1];
      const len = Math.hypot(dx, dy) || 1;
      const w = widths[i] * 0.5;
      out += path(`M${n(a[0] - (dy / len) * w)} ${n(a[1] + (dx / len) * w)}L${n(a[0] + (dy / len) * w)} ${n(a[1] - (dx / len) * w)}`, 'none', { stroke: opt.ringColor, sw: opt.ringWidth ?? 7 });
    }
    out += path(taperD(pts, widths), 'none');
  }
  return out;
}

/** Sway of a tail for the frame: -1..1 in walk/run, streaming back while sprinting. */
export function tailState(m) {
  return {
    sway: m.sleeping ? 0 : Math.sin(m.phi * (m.stage === 'walking' ? 1 : 2)),
    back: m.stage === 'sprinting' ? 1 : m.stage === 'running' ? 0.55 : 0,
  };
}

/** A thin curving tail (chihuahua, dachshund, cheetah). */
export function thinTail(ctx, opt = {}) {
  const { sway, back } = tailState(ctx.m);
  const [x, y] = ctx.tailBase;
  const len = opt.len ?? 1;
  if (ctx.sleeping) {
    const pts = [[x + 4, y], [x - 14 * len, y + 8], [x - 22 * len, -(opt.w ?? 9) * 0.6], [x - 8 * len, -(opt.w ?? 9) * 0.55]];
    return curveLimb(pts, opt.w ?? 9, opt.color ?? ctx.kind.fur);
  }
  const up = opt.up ?? 1;
  const pts = [
    [x + 4, y],
    [x - 14 * len, y - 8 * up + back * 6],
    [x - 24 * len - back * 8, y - 22 * up + back * 18 + sway * 3],
    [x - 26 * len - back * 20, y - 36 * up + back * 32 + sway * 6],
  ];
  let out = curveLimb(pts, opt.w ?? 9, opt.color ?? ctx.kind.fur);
  if (opt.tip) out += curveLimb(pts.slice(-2), opt.w ?? 9, opt.tip, { outline: 0 });
  return out;
}
