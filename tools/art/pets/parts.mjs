// Face parts and small effects shared by every creature.
import { INK, OUTLINE, circle, ellipse, path, limb, n, g } from '../svg.mjs';

/** An open eye: dark oval with a white glint. `s` is the eye height. */
export function eye(x, y, s, opt = {}) {
  const col = opt.color ?? INK;
  let out = ellipse(x, y, s * 0.72, s, col, { stroke: 'none' });
  if (opt.iris) out += ellipse(x, y + s * 0.2, s * 0.5, s * 0.62, opt.iris, { stroke: 'none' });
  out += circle(x + s * 0.25, y - s * 0.38, s * 0.32, '#ffffff', { stroke: 'none' });
  return out;
}

/** A closed, sleeping eye: a downward curve. */
export function closedEye(x, y, s) {
  return path(`M${n(x - s)} ${n(y)}Q${n(x)} ${n(y + s * 0.9)} ${n(x + s)} ${n(y)}`, 'none', { sw: Math.max(3, s * 0.45) });
}

/** A happy squint used while sprinting: an upward arc. */
export function squintEye(x, y, s) {
  return path(`M${n(x - s)} ${n(y + s * 0.35)}Q${n(x)} ${n(y - s * 0.8)} ${n(x + s)} ${n(y + s * 0.35)}`, 'none', { sw: Math.max(3, s * 0.45) });
}

export function blush(x, y, r, color = '#ff8fa3') {
  return ellipse(x, y, r, r * 0.62, color, { stroke: 'none', opacity: 0.7 });
}

/** The eye for a stage: closed while asleep, otherwise open. */
export function stageEye(m, x, y, s, opt = {}) {
  if (m.sleeping) return closedEye(x, y + s * 0.2, s * 0.8);
  return eye(x, y, s, opt);
}

/** A small cat-style mouth: two curves under the nose. */
export function catMouth(x, y, s) {
  return path(`M${n(x - s)} ${n(y)}Q${n(x - s * 0.5)} ${n(y + s * 0.8)} ${n(x)} ${n(y)}Q${n(x + s * 0.5)} ${n(y + s * 0.8)} ${n(x + s)} ${n(y)}`, 'none', { sw: 2.6 });
}

/** One "z" of a sleeping creature, with outline, at (x, y) of size s. */
export function zee(x, y, s, opacity = 1) {
  const pts = [
    [x - s / 2, y - s / 2],
    [x + s / 2, y - s / 2],
    [x - s / 2, y + s / 2],
    [x + s / 2, y + s / 2],
  ];
  return g(limb(pts, s * 0.22, '#ffffff', { outline: OUTLINE * 0.75, cap: 'round', stroke: '#3d3a66' }), undefined, { opacity });
}

/** Two rising z's above (x, y) for the sleeping cycle, moving with phase p. */
export function sleepZees(x, y, p, s = 22) {
  // One z grows and drifts up over the cycle; a smaller one trails it.
  const k = 0.5 - 0.5 * Math.cos(p * Math.PI * 2);
  return zee(x + 16 + k * 6, y - 16 - k * 8, s * 0.55, 0.55 + 0.45 * k) + zee(x, y + 2 - k * 4, s * (0.85 + 0.15 * k), 1);
}
