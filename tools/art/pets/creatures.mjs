// Two-legged, floating and hopping creatures, and the objects: penguin, dinosaur, golem,
// mushroom fairy, Abibi, octopus, ghost, slime, cloud, money gun and propeller plane.
import { ellipse, path, limb, polygonD, taperD, n, shade, tint, circle, g, smoothD, line, rect } from '../svg.mjs';
import { stageEye, squintEye, blush, catMouth, sleepZees, eye, closedEye } from './parts.mjs';

const TAU = Math.PI * 2;
const wrap = (body, defs = '') => ({ defs, body: Array.isArray(body) ? body.join('') : body });

/** Walking pose of a two-legged creature. */
function gaitOf(m) {
  const amp = { sleeping: 0, walking: 22, running: 36, sprinting: 48 }[m.stage];
  const bob = { sleeping: 0, walking: 3, running: 6, sprinting: 8 }[m.stage];
  const lean = { sleeping: 0, walking: 2, running: 8, sprinting: 16 }[m.stage];
  return {
    a: amp * Math.sin(m.phi),
    b: -amp * Math.sin(m.phi),
    liftA: Math.max(0, Math.cos(m.phi)),
    liftB: Math.max(0, -Math.cos(m.phi)),
    rise: bob * (0.5 - 0.5 * Math.cos(2 * m.phi)),
    lean,
    sway: Math.sin(m.phi),
  };
}

/** A short leg from the hip with a foot: angle deg (forward +), lift 0..1 shortens it. */
function leg(hip, len, ang, lift, w, color, foot) {
  const l = len * (1 - 0.35 * lift);
  const a = (ang * Math.PI) / 180;
  const end = [hip[0] + Math.sin(a) * l, hip[1] + Math.cos(a) * l];
  let out = limb([hip, end], w, color);
  if (foot) out += ellipse(end[0] + foot.rx * 0.35, end[1] + foot.ry * 0.2, foot.rx, foot.ry, foot.color ?? color);
  return out;
}

// ---- baby penguin ----------------------------------------------------------------------------

function penguin(m) {
  const G = gaitOf(m);
  const NAVY = '#33405f';
  const out = [];
  if (m.sleeping) {
    // Sitting with feet forward, head nodding.
    const br = 1 + 0.05 * m.breath;
    out.push(ellipse(26, -6, 13, 7, '#ffa23a'), ellipse(8, -6, 13, 7, '#f08c25'));
    out.push(ellipse(-26, -30, 10, 20, shade(NAVY, 0.2), { rot: 30 }));
    out.push(ellipse(0, -40 * br, 38, 40 * br, NAVY));
    out.push(ellipse(8, -34 * br, 27, 31 * br, '#ffffff'));
    out.push(ellipse(14, -56 * br, 24, 15, '#ffffff', { stroke: 'none' }));
    out.push(ellipse(-14, -34, 9, 22, shade(NAVY, 0.05), { rot: 20 }));
    const fy = -56 * br;
    out.push(closedEye(2, fy, 6) + closedEye(24, fy, 6));
    out.push(path(polygonD([[12, fy + 6], [22, fy + 6], [17, fy + 14]]), '#ffa23a', { sw: 3 }));
    out.push(blush(-6, fy + 10, 6) + blush(32, fy + 10, 5));
    out.push(sleepZees(24, fy - 40, m.p));
    return wrap(out);
  }
  const lift = -G.rise;
  const tilt = Math.sin(m.phi) * (m.stage === 'walking' ? 7 : 5) + G.lean;
  const hipY = -14 + lift;
  out.push(leg([-10, hipY], 10, G.b, G.liftB, 10, '#e98a22', { rx: 12, ry: 6, color: '#f08c25' }));
  const body = [];
  const flap = m.stage === 'sprinting' ? -60 + 20 * Math.sin(m.phi * 2) : m.stage === 'running' ? -30 + 30 * Math.sin(m.phi * 2) : 10 * Math.sin(m.phi);
  body.push(g(ellipse(0, 22, 9, 22, shade(NAVY, 0.25)), `translate(-20 ${-62 + lift}) rotate(${n(40 - flap * 0.5)})`));
  body.push(ellipse(0, -52 + lift, 38, 42, NAVY));
  body.push(ellipse(9, -45 + lift, 27, 33, '#ffffff'));
  // Face patch, eyes and beak.
  const fy = -70 + lift;
  body.push(ellipse(15, fy + 3, 24, 16, '#ffffff', { stroke: 'none' }));
  if (m.stage === 'sprinting') body.push(squintEye(4, fy, 6) + squintEye(27, fy, 6));
  else body.push(eye(4, fy, 7) + eye(27, fy, 7));
  body.push(path(polygonD([[30, fy + 7], [46, fy + 10], [30, fy + 15]]), '#ffa23a', { sw: 3 }));
  body.push(blush(-4, fy + 12, 6) + blush(36, fy + 15, 4.5));
  body.push(g(ellipse(0, 20, 9, 22, tint(NAVY, 0.08)), `translate(12 ${-56 + lift}) rotate(${n(-10 - flap)})`));
  out.push(g(body, `rotate(${n(tilt)} 0 ${n(-10 + lift)})`));
  out.push(leg([12, hipY], 10, G.a, G.liftA, 10, '#ffa23a', { rx: 12, ry: 6, color: '#ffa23a' }));
  return wrap(out);
}

// ---- baby dinosaur ---------------------------------------------------------------------------

function dinosaur(m) {
  const G = gaitOf(m);
  const GREEN = '#7ccb5b';
  const out = [];
  const sl = m.sleeping;
  const lift = sl ? 0 : -G.rise;
  const br = sl ? 1 + 0.05 * m.breath : 1;
  const by = sl ? -28 : -50 + lift;
  const body = { x: 0, y: by, rx: 36, ry: (sl ? 27 : 31) * br };
  const head = sl ? { x: 44, y: -28, rx: 32, ry: 25 } : { x: 30, y: -94 + lift + Math.sin(m.phi * 2) * 1.5, rx: 32, ry: 27 };
  const sway = sl ? 0 : Math.sin(m.phi) * 4;
  // Tail.
  const tb = [body.x - body.rx * 0.7, body.y + 8];
  const tail = sl ? [[0, 0], [-22, 8], [-44, 18], [-58, 24]] : [[0, 0], [-22, 10], [-44, 16 + sway], [-62, 14 + sway * 1.5]];
  const tpts = tail.map(([x, y]) => [tb[0] + x, tb[1] + y]);
  if (sl) tpts.forEach((p) => (p[1] = Math.min(p[1], -6)));
  // Back plates along the back, behind the body.
  const plates = [];
  for (let i = 0; i < 4; i++) {
    const t = i / 3;
    const x = body.x - body.rx * 0.8 + t * body.rx * 1.2;
    const y = body.y - Math.sqrt(Math.max(0, 1 - ((x - body.x) / body.rx) ** 2)) * body.ry;
    plates.push(path(polygonD([[x - 8, y + 6], [x - 1, y - 12], [x + 8, y + 6]]), '#ff9b5e'));
  }
  out.push(plates.join(''));
  out.push(path(taperD(tpts, [26, 20, 12, 4]), GREEN));
  if (!sl) out.push(leg([-10, body.y + 20], 18, G.b, G.liftB, 15, shade(GREEN, 0.2), { rx: 12, ry: 7, color: shade(GREEN, 0.2) }));
  out.push(ellipse(body.x, body.y, body.rx, body.ry, GREEN));
  out.push(ellipse(body.x + 10, body.y + 6, body.rx * 0.6, body.ry * 0.65, '#f4efad', { stroke: 'none' }));
  if (!sl) out.push(leg([12, body.y + 20], 18, G.a, G.liftA, 15, GREEN, { rx: 12, ry: 7, color: GREEN }));
  else out.push(ellipse(20, -8, 14, 8, GREEN));
  // Tiny arm.
  const armA = sl ? 60 : 30 + 25 * Math.sin(m.phi + 1) * (m.stage === 'walking' ? 0.5 : 1);
  const sh = [body.x + 22, body.y - 6];
  out.push(limb([sh, [sh[0] + Math.sin((armA * Math.PI) / 180) * 12, sh[1] + Math.cos((armA * Math.PI) / 180) * 12]], 8, GREEN));
  // Head with a crest of plates.
  out.push(path(polygonD([[head.x - 22, head.y - 14], [head.x - 14, head.y - 36], [head.x - 4, head.y - 22]]), '#ff9b5e'));
  out.push(path(polygonD([[head.x - 4, head.y - 22], [head.x + 6, head.y - 40], [head.x + 14, head.y - 24]]), '#ff9b5e'));
  out.push(ellipse(head.x, head.y, head.rx, head.ry, GREEN));
  out.push(ellipse(head.x + 14, head.y + 8, head.rx * 0.72, head.ry * 0.55, '#a6e08a', { stroke: 'none' }));
  const e1 = [head.x - 4, head.y - 6], e2 = [head.x + 18, head.y - 6];
  if (m.stage === 'sprinting') out.push(squintEye(...e1, 5.5) + squintEye(...e2, 5.5));
  else out.push(stageEye(m, ...e1, 6.5) + stageEye(m, ...e2, 6.5));
  out.push(circle(head.x + 30, head.y + 2, 2, '#2a2230', { stroke: 'none' }));
  out.push(path(`M${n(head.x + 8)} ${n(head.y + 12)}Q${n(head.x + 18)} ${n(head.y + 20)} ${n(head.x + 28)} ${n(head.y + 11)}`, 'none', { sw: 3 }));
  out.push(blush(head.x - 16, head.y + 8, 5.5));
  if (sl) out.push(sleepZees(head.x + 6, head.y - 44, m.p));
  return wrap(out);
}

// ---- mini golem ------------------------------------------------------------------------------

function golem(m) {
  const G = gaitOf(m);
  const STONE = '#9ea6b2';
  const DARK = '#7d8592';
  const MOSS = '#7cc36a';
  const out = [];
  const sl = m.sleeping;
  const lift = sl ? 0 : -G.rise * 0.8;
  const br = sl ? 1 + 0.03 * m.breath : 1;
  const bodyY = sl ? -10 : -26 + lift;
  const bw = 66, bh = 54 * br;
  const lean = sl ? 0 : G.lean * 0.5;
  const armSwing = sl ? 0 : G.a * 0.8;
  const arm = (x, ang, c) => {
    const sh = [x, bodyY - bh + 14];
    const a = (ang * Math.PI) / 180;
    const hand = [sh[0] + Math.sin(a) * 26, sh[1] + Math.cos(a) * 26];
    return limb([sh, hand], 18, c) + ellipse(hand[0], hand[1] + 4, 13, 11, c);
  };
  if (!sl) out.push(arm(-22, -armSwing, DARK));
  // Legs.
  if (!sl) {
    out.push(leg([-12, bodyY - 4], 14, G.b, G.liftB, 18, DARK, { rx: 13, ry: 8, color: DARK }));
    out.push(leg([12, bodyY - 4], 14, G.a, G.liftA, 18, STONE, { rx: 13, ry: 8, color: STONE }));
  } else {
    out.push(ellipse(26, -9, 16, 9, STONE) + ellipse(-20, -9, 16, 9, DARK));
  }
  const body = [];
  body.push(rect(-bw / 2, bodyY - bh, bw, bh, STONE, { rx: 16 }));
  // Cracks and a mossy top.
  body.push(path(`M${n(-bw / 2 + 8)} ${n(bodyY - bh * 0.35)}l10 -6l6 8l9 -5`, 'none', { stroke: DARK, sw: 3.5 }));
  body.push(path(`M${n(bw / 2 - 10)} ${n(bodyY - 14)}l-8 -5l-4 7`, 'none', { stroke: DARK, sw: 3.5 }));
  body.push(path(`M${n(-bw / 2 + 4)} ${n(bodyY - bh + 10)}Q${n(-bw / 2 + 6)} ${n(bodyY - bh - 4)} ${n(-10)} ${n(bodyY - bh - 4)}Q${n(10)} ${n(bodyY - bh - 10)} ${n(bw / 2 - 6)} ${n(bodyY - bh + 6)}Q${n(bw / 2 - 14)} ${n(bodyY - bh + 12)} ${n(4)} ${n(bodyY - bh + 6)}Q${n(-14)} ${n(bodyY - bh + 14)} ${n(-bw / 2 + 4)} ${n(bodyY - bh + 10)}Z`, MOSS));
  body.push(path(`M0 ${n(bodyY - bh - 6)}q-3 -12 -10 -14q8 -1 11 10q2 -10 10 -12q-6 6 -7 16z`, '#5fb35a', { sw: 3 }));
  // Glowing eyes and a rune on the chest.
  const ey = bodyY - bh * 0.62;
  if (sl) {
    body.push(line([[-2, ey], [10, ey]], '#2a2230', 4) + line([[18, ey], [30, ey]], '#2a2230', 4));
  } else {
    const h = m.stage === 'sprinting' ? 5 : 9;
    body.push(rect(0, ey - h / 2, 9, h, '#6ff0ff', { rx: 3, sw: 3 }) + rect(18, ey - h / 2, 9, h, '#6ff0ff', { rx: 3, sw: 3 }));
  }
  body.push(path(`M${n(6)} ${n(bodyY - 22)}l6 -8l6 8l-6 8z`, sl ? '#5b8f9a' : '#6ff0ff', { sw: 3 }));
  body.push(blush(-8, ey + 10, 5) + blush(34, ey + 10, 4));
  out.push(g(body, `rotate(${n(lean)} 0 ${n(bodyY)})`));
  if (!sl) out.push(arm(26, armSwing, STONE));
  else out.push(ellipse(34, bodyY - 12, 12, 10, STONE));
  if (sl) out.push(sleepZees(30, bodyY - bh - 36, m.p));
  return wrap(out);
}

// ---- mushroom fairy --------------------------------------------------------------------------

function mushroomFairy(m) {
  const G = gaitOf(m);
  const CAP = '#e8514b';
  const STEM = '#fbe8cf';
  const out = [];
  const sl = m.sleeping;
  const lift = sl ? 0 : -G.rise * 1.2;
  const br = sl ? 1 + 0.05 * m.breath : 1;
  const stemY = sl ? -8 : -22 + lift;
  const flap = sl ? 0.2 : 0.5 + 0.5 * Math.sin(m.phi * (m.stage === 'walking' ? 2 : 4));
  // Gossamer wings behind.
  const wing = (dx, rot, s) => g(ellipse(-14 * s, -12 * s, 16 * s, 24 * s, '#c9f0ff', { sw: 3.5, fillOpacity: 0.85 }) + ellipse(-10 * s, 10 * s, 10 * s, 14 * s, '#e2d4ff', { sw: 3.5, fillOpacity: 0.85 }), `translate(${n(-16 + dx)} ${n(stemY - 38)}) rotate(${n(rot)})`);
  out.push(wing(-4, -20 - flap * 25, 0.95));
  out.push(wing(4, -5 - flap * 20, 1));
  if (!sl) out.push(leg([-8, stemY - 4], 14, G.b, G.liftB, 10, '#e8cfae', { rx: 9, ry: 6, color: '#a8674a' }));
  // Stem body with a face.
  const body = [];
  body.push(path(`M${n(-26)} ${n(stemY)}Q${n(-30)} ${n(stemY - 46 * br)} ${n(-18)} ${n(stemY - 52 * br)}L${n(22)} ${n(stemY - 52 * br)}Q${n(34)} ${n(stemY - 46 * br)} ${n(28)} ${n(stemY)}Q${n(2)} ${n(stemY + 8)} ${n(-26)} ${n(stemY)}Z`, STEM));
  const fy = stemY - 30 * br;
  if (m.stage === 'sprinting') body.push(squintEye(-4, fy, 5) + squintEye(16, fy, 5));
  else body.push(stageEye(m, -4, fy, 6) + stageEye(m, 16, fy, 6));
  body.push(catMouth(6, fy + 9, 4));
  body.push(blush(-14, fy + 8, 5) + blush(26, fy + 8, 5));
  // Cap with spots.
  const cy = stemY - 50 * br + (sl ? 6 : 0);
  const tilt = sl ? 10 : Math.sin(m.phi * 2) * 3 + G.lean * 0.4;
  const cap = [];
  cap.push(path(`M${n(-54)} ${n(cy + 6)}Q${n(-52)} ${n(cy - 54)} ${n(2)} ${n(cy - 56)}Q${n(56)} ${n(cy - 54)} ${n(58)} ${n(cy + 6)}Q${n(2)} ${n(cy + 16)} ${n(-54)} ${n(cy + 6)}Z`, CAP));
  for (const [x, y, r] of [[-30, -14, 8], [-2, -34, 10], [30, -18, 9], [8, -8, 6], [-46, 0, 5], [48, -2, 5]]) cap.push(circle(x, cy + y, r, '#fff8ee', { stroke: 'none' }));
  cap.push(path(`M${n(-54)} ${n(cy + 6)}Q${n(-52)} ${n(cy - 54)} ${n(2)} ${n(cy - 56)}Q${n(56)} ${n(cy - 54)} ${n(58)} ${n(cy + 6)}Q${n(2)} ${n(cy + 16)} ${n(-54)} ${n(cy + 6)}Z`, 'none'));
  body.push(g(cap, `rotate(${n(tilt)} 2 ${n(cy)})`));
  // Little arms.
  const armA = sl ? 20 : 30 + G.a * 0.8;
  body.push(limb([[24, stemY - 26], [24 + Math.sin((armA * Math.PI) / 180) * 12, stemY - 26 + Math.cos((armA * Math.PI) / 180) * 12]], 7, STEM));
  out.push(g(body));
  if (!sl) out.push(leg([12, stemY - 4], 14, G.a, G.liftA, 10, '#f2dcc0', { rx: 9, ry: 6, color: '#b8764f' }));
  else out.push(ellipse(-10, -5, 10, 6, '#a8674a') + ellipse(18, -5, 10, 6, '#b8764f'));
  if (sl) out.push(sleepZees(40, cy - 62, m.p));
  // A sparkle trail while moving fast.
  if (m.stage === 'running' || m.stage === 'sprinting') {
    for (let i = 0; i < 3; i++) {
      const k = (m.p * 2 + i / 3) % 1;
      const x = -60 - k * 30, y = stemY - 40 + Math.sin((k + i) * TAU) * 10;
      out.push(sparkle(x, y, 7 * (1 - k * 0.6), '#ffe27a'));
    }
  }
  return wrap(out);
}

export function sparkle(x, y, r, color) {
  return path(`M${n(x)} ${n(y - r)}Q${n(x + r * 0.2)} ${n(y - r * 0.2)} ${n(x + r)} ${n(y)}Q${n(x + r * 0.2)} ${n(y + r * 0.2)} ${n(x)} ${n(y + r)}Q${n(x - r * 0.2)} ${n(y + r * 0.2)} ${n(x - r)} ${n(y)}Q${n(x - r * 0.2)} ${n(y - r * 0.2)} ${n(x)} ${n(y - r)}Z`, color, { sw: 2.5 });
}

// ---- Abibi -----------------------------------------------------------------------------------
// A round, fluffy chick-like sprite with a leaf sprout on its head.

function abibi(m) {
  const G = gaitOf(m);
  const FLUFF = '#ffd45e';
  const out = [];
  const sl = m.sleeping;
  const lift = sl ? 0 : -G.rise * 1.3;
  const br = sl ? 1 + 0.05 * m.breath : 1;
  const cy = sl ? -44 * br : -60 + lift;
  const r = 44;
  const tilt = sl ? 0 : Math.sin(m.phi) * 5 + G.lean;
  if (!sl) {
    out.push(leg([-10, cy + r - 12], 18, G.b, G.liftB, 7, '#e58a2a', { rx: 10, ry: 5, color: '#e58a2a' }));
    out.push(leg([12, cy + r - 12], 18, G.a, G.liftA, 7, '#ff9a3c', { rx: 10, ry: 5, color: '#ff9a3c' }));
  }
  const body = [];
  const flap = sl ? 0 : m.stage === 'walking' ? Math.sin(m.phi * 2) * 12 : m.stage === 'running' ? -20 + Math.sin(m.phi * 4) * 20 : -45 + Math.sin(m.phi * 4) * 15;
  // Fluffy round body.
  const fl = [];
  for (let i = 0; i < 24; i++) {
    const a = (i / 24) * TAU;
    const k = i % 2 ? 1 : 0.94;
    fl.push([Math.cos(a) * r * k, cy + Math.sin(a) * r * k * (sl ? 0.92 * br : 1)]);
  }
  body.push(path(smoothD(fl, true), FLUFF));
  body.push(ellipse(6, cy + 14, 26, 22, '#fff0b8', { stroke: 'none' }));
  // Sprout on top.
  const sway = sl ? 0 : Math.sin(m.phi * 2) * 6;
  const top = [2, cy - r + 2];
  body.push(line([top, [top[0] + sway * 0.3, top[1] - 14]], '#2a2230', 8) + line([top, [top[0] + sway * 0.3, top[1] - 14]], '#4caf50', 4));
  body.push(g(path('M0 0Q-16 -14 -26 -6Q-14 6 0 0Z', '#6cc46a', { sw: 4 }), `translate(${n(top[0] + sway * 0.3)} ${n(top[1] - 14)}) rotate(${n(-10 + sway)})`));
  body.push(g(path('M0 0Q16 -18 28 -8Q16 6 0 0Z', '#7fd87a', { sw: 4 }), `translate(${n(top[0] + sway * 0.3)} ${n(top[1] - 14)}) rotate(${n(10 + sway)})`));
  // Face.
  const fy = cy - 6;
  if (m.stage === 'sprinting') body.push(squintEye(-2, fy, 7) + squintEye(26, fy, 7));
  else body.push(stageEye(m, -2, fy, 8.5) + stageEye(m, 26, fy, 8.5));
  body.push(path(polygonD([[8, fy + 8], [20, fy + 8], [14, fy + 17]]), '#ff9a3c', { sw: 3 }));
  body.push(blush(-14, fy + 12, 7) + blush(38, fy + 12, 6));
  // Near wing.
  body.push(g(ellipse(0, 12, 10, 17, '#ffc94a'), `translate(-16 ${n(cy + 8)}) rotate(${n(55 - flap)})`));
  out.push(g(body, `rotate(${n(tilt)} 0 ${n(cy + r)})`));
  if (sl) out.push(ellipse(-8, -4, 10, 5, '#e58a2a') + ellipse(20, -4, 10, 5, '#ff9a3c'));
  if (sl) out.push(sleepZees(30, cy - r - 36, m.p));
  return wrap(out);
}

// ---- baby octopus ----------------------------------------------------------------------------

function octopus(m) {
  const PINK = '#ff8db0';
  const out = [];
  const sl = m.sleeping;
  const speed = { sleeping: 0, walking: 1, running: 2, sprinting: 3 }[m.stage];
  const bob = sl ? 0 : Math.sin(m.phi * (speed > 1 ? 2 : 1)) * (3 + speed * 2);
  const cy = sl ? -44 : -70 + bob;
  const lean = sl ? 0 : speed * 6 + Math.sin(m.phi + 0.7) * 3;
  const br = sl ? 1 + 0.05 * m.breath : 1;
  const arms = [];
  const count = 5;
  for (let i = 0; i < count; i++) {
    const u = (i - (count - 1) / 2) / ((count - 1) / 2); // -1..1
    const base = [u * 26, cy + 22];
    const pts = [base];
    for (let k = 1; k <= 4; k++) {
      const t = k / 4;
      const wave = Math.sin(m.phi * (speed > 1 ? 2 : 1) + i * 1.3 + t * 3) * (sl ? 2 : 4 + speed * 2) * t;
      const trail = -speed * 9 * t * t;
      const spread = sl ? u * 22 * t : u * 10 * t;
      let x = base[0] + spread + trail + wave;
      let y = base[1] + t * (sl ? 22 : 40 - speed * 5);
      if (sl) y = Math.min(y, -5);
      if (k === 4) x += u >= 0 ? 8 : -8; // curl at the tip
      pts.push([x, y]);
    }
    arms.push({ pts, u });
  }
  // Far arms first in a darker pink, near arms in front.
  for (const a of arms.filter((a) => Math.abs(a.u) > 0.3 && a.u < 0)) out.push(path(taperD(a.pts, [16, 13, 10, 7, 4]), shade(PINK, 0.15)));
  const head = [];
  head.push(ellipse(0, cy - 8, 44, 40 * br, PINK));
  head.push(ellipse(-14, cy - 30, 10, 6, '#ffc2d6', { stroke: 'none', rot: -25 }));
  for (const [x, y, r] of [[-24, -2, 4], [-30, -16, 3], [24, -26, 3.5]]) head.push(circle(x, cy + y, r, '#ff6f9a', { stroke: 'none' }));
  const fy = cy + 2;
  if (m.stage === 'sprinting') head.push(squintEye(-2, fy, 7) + squintEye(22, fy, 7));
  else head.push(stageEye(m, -2, fy, 8) + stageEye(m, 22, fy, 8));
  head.push(ellipse(10, fy + 14, 4, sl ? 2 : 3.5, '#c9456f', { sw: 2.5 }));
  head.push(blush(-16, fy + 10, 6) + blush(34, fy + 10, 5));
  out.push(g(head, `rotate(${n(lean)} 0 ${n(cy)})`));
  for (const a of arms.filter((a) => !(Math.abs(a.u) > 0.3 && a.u < 0))) {
    out.push(g(path(taperD(a.pts, [16, 13, 10, 7, 4]), PINK), `rotate(${n(lean * 0.6)} 0 ${n(cy)})`));
  }
  if (sl) out.push(sleepZees(32, cy - 62, m.p));
  // Bubbles while swimming fast.
  if (speed >= 2) {
    for (let i = 0; i < speed - 1; i++) {
      const k = (m.p + i * 0.5) % 1;
      out.push(circle(-48 - k * 26, cy - 10 - k * 20, 5 + k * 3, '#d7f3ff', { sw: 3 }));
    }
  }
  return wrap(out);
}

// ---- little ghost ----------------------------------------------------------------------------

function ghost(m) {
  const out = [];
  const sl = m.sleeping;
  const speed = { sleeping: 0, walking: 1, running: 2, sprinting: 3 }[m.stage];
  const bob = Math.sin(m.phi * (speed > 1 ? 2 : 1)) * (sl ? 2 : 5);
  const top = sl ? -88 : -112 + bob;
  const w = 40;
  const lean = sl ? 0 : speed * 7 + 2 * Math.sin(m.phi + 0.7);
  const br = sl ? 1 + 0.04 * m.breath : 1;
  const bottom = sl ? -8 : -26 + bob;
  // Body: dome with a wavy hem that ripples and trails back when moving fast.
  const hem = [];
  const waves = 4;
  for (let i = 0; i <= waves * 2; i++) {
    const t = i / (waves * 2);
    const x = w - t * 2 * w;
    const ripple = Math.sin(m.phi * (speed > 1 ? 2 : 1) + t * TAU) * (sl ? 1.5 : 4);
    const y = bottom + (i % 2 ? -10 : 2) + ripple + (speed * 5 * t);
    hem.push([x - speed * 8 * t, y]);
  }
  const d = `M${n(-w)} ${n(bottom)}L${n(-w)} ${n(top + w * br)}A${n(w)} ${n(w * br)} 0 0 1 ${n(w)} ${n(top + w * br)}L${n(w)} ${n(bottom)}` + hem.slice(1).map(([x, y], i) => (i % 2 === 0 ? `Q${n(x)} ${n(y)}` : ` ${n(x)} ${n(y)}`)).join('') + 'Z';
  const body = [];
  // Little arms.
  const wave = sl ? 0 : Math.sin(m.phi * 2) * 10;
  body.push(g(ellipse(0, 0, 12, 8, '#e6e8f8'), `translate(${n(-w - 2)} ${n(top + 56)}) rotate(${n(-30 + wave)})`));
  body.push(path(d, '#f8f9ff'));
  body.push(ellipse(-14, top + 22, 9, 6, '#ffffff', { stroke: 'none', rot: -30 }));
  const fy = top + 44;
  if (m.stage === 'sprinting') body.push(squintEye(-4, fy, 7) + squintEye(20, fy, 7));
  else body.push(stageEye(m, -4, fy, 8.5) + stageEye(m, 20, fy, 8.5));
  if (!sl) body.push(ellipse(8, fy + 16, 5, 6, '#4a3a56', { sw: 2.5 }) + ellipse(8, fy + 19, 3, 2.4, '#ff8fa3', { stroke: 'none' }));
  else body.push(catMouth(8, fy + 12, 4));
  body.push(blush(-18, fy + 12, 6.5) + blush(34, fy + 12, 5.5));
  body.push(g(ellipse(0, 0, 12, 8, '#eef0fb'), `translate(${n(w + 2)} ${n(top + 58)}) rotate(${n(30 - wave)})`));
  if (sl) body.push(path(`M${n(-30)} ${n(top + 16)}Q${n(-8)} ${n(top - 36)} ${n(30)} ${n(top + 10)}Z`, '#7f8cff') + circle(-34, top + 18, 7, '#ffffff'));
  out.push(g(body, `rotate(${n(lean)} 0 ${n(top + 50)})`));
  if (sl) out.push(sleepZees(40, top - 22, m.p));
  return wrap(out);
}

// ---- slime -----------------------------------------------------------------------------------

function slime(m) {
  const GREEN = '#5fd68a';
  const out = [];
  const sl = m.sleeping;
  const speed = { sleeping: 0, walking: 1, running: 2, sprinting: 3 }[m.stage];
  // Hop: squash on the ground at the start of the cycle, stretch on the way up.
  const hopH = [0, 14, 26, 34][speed];
  const k = sl ? 0 : Math.sin(m.phi * 0.5 * 2 * (speed === 1 ? 1 : 1)); // one hop per cycle
  const air = sl ? 0 : Math.max(0, Math.sin(m.phi));
  const squash = sl ? 1.2 + 0.06 * m.breath : 1 + 0.25 * Math.max(0, -Math.sin(m.phi)) - 0.15 * air * (speed / 3);
  const h = 70 / squash;
  const w = 46 * squash;
  const y0 = -air * hopH;
  const lean = sl ? 0 : speed * 5 * (air > 0 ? 1 : 0.3) + 3 * Math.sin(m.phi + 0.7);
  const d = `M${n(-w)} ${n(y0)}Q${n(-w - 4)} ${n(y0 - h * 0.55)} ${n(-w * 0.35)} ${n(y0 - h * 0.9)}Q${n(0)} ${n(y0 - h * 1.1)} ${n(w * 0.35)} ${n(y0 - h * 0.92)}Q${n(w + 4)} ${n(y0 - h * 0.55)} ${n(w)} ${n(y0)}Q${n(0)} ${n(y0 + 6)} ${n(-w)} ${n(y0)}Z`;
  const body = [];
  body.push(path(d, GREEN));
  body.push(path(`M${n(-w * 0.8)} ${n(y0 - 4)}Q${n(0)} ${n(y0 + 2)} ${n(w * 0.8)} ${n(y0 - 4)}Q${n(0)} ${n(y0 - 14)} ${n(-w * 0.8)} ${n(y0 - 4)}Z`, '#3fb46c', { stroke: 'none' }));
  body.push(ellipse(-w * 0.45, y0 - h * 0.62, 9, 13, '#ffffff', { stroke: 'none', rot: 30, opacity: 0.85 }));
  body.push(circle(-w * 0.6, y0 - h * 0.35, 4, '#ffffff', { stroke: 'none', opacity: 0.75 }));
  const fy = y0 - h * 0.42;
  if (m.stage === 'sprinting') body.push(squintEye(-4, fy, 7) + squintEye(22, fy, 7));
  else body.push(stageEye(m, -4, fy, 8.5) + stageEye(m, 22, fy, 8.5));
  body.push(sl ? catMouth(9, fy + 12, 4) : path(`M${n(2)} ${n(fy + 10)}Q${n(9)} ${n(fy + 20)} ${n(16)} ${n(fy + 10)}Z`, '#3a2a40', { sw: 2.5 }));
  body.push(blush(-18, fy + 11, 6.5) + blush(34, fy + 11, 5.5));
  out.push(g(body, `rotate(${n(lean)} 0 ${n(y0)})`));
  // Droplets flung off while leaping.
  if (speed >= 2) {
    for (let i = 0; i < speed - 1; i++) {
      const t = (m.p + i * 0.45) % 1;
      out.push(ellipse(-w - 10 - t * 24, -10 - t * 16 - i * 8, 6 - t * 2, 7 - t * 2, GREEN, { sw: 3 }));
    }
  }
  if (sl) out.push(sleepZees(30, y0 - h - 26, m.p));
  return wrap(out);
}

// ---- cloud creature --------------------------------------------------------------------------

function cloud(m) {
  const out = [];
  const sl = m.sleeping;
  const speed = { sleeping: 0, walking: 1, running: 2, sprinting: 3 }[m.stage];
  const bob = Math.sin(m.phi * (speed > 1 ? 2 : 1)) * (sl ? 0 : 4);
  const br = sl ? 1 + 0.04 * m.breath : 1;
  const cy = (sl ? -44 : -74) + bob;
  const stretch = 1 + speed * 0.05;
  const puffs = [[-40, 6, 24], [-18, -14, 30], [14, -20, 32], [40, -2, 26], [20, 12, 26], [-14, 12, 26]];
  const lean = sl ? 0 : speed * 4 + 2 * Math.sin(m.phi + 0.7);
  const body = [];
  const shapeD = (grow) => puffs.map(([x, y, r]) => `M${n(x * stretch * br + r * grow)} ${n(cy + y * br)}a${n(r * grow)} ${n(r * grow)} 0 1 0 ${n(-2 * r * grow)} 0a${n(r * grow)} ${n(r * grow)} 0 1 0 ${n(2 * r * grow)} 0Z`).join('');
  // Outline: the union's edge, drawn as a fat stroke under the fill.
  body.push(`<path d="${shapeD(1)}" fill="#2a2230" stroke="#2a2230" stroke-width="12" stroke-linejoin="round"/>`);
  body.push(`<path d="${shapeD(1)}" fill="#ffffff"/>`);
  body.push(ellipse(4, cy + 20 * br, 50, 12, '#dbe9ff', { stroke: 'none' }));
  const fy = cy - 2;
  if (m.stage === 'sprinting') body.push(squintEye(0, fy, 7) + squintEye(26, fy, 7));
  else body.push(stageEye(m, 0, fy, 8.5) + stageEye(m, 26, fy, 8.5));
  body.push(sl ? catMouth(13, fy + 12, 4) : path(`M${n(7)} ${n(fy + 10)}Q${n(13)} ${n(fy + 18)} ${n(19)} ${n(fy + 10)}`, 'none', { sw: 3 }));
  body.push(blush(-14, fy + 10, 7) + blush(40, fy + 10, 6));
  out.push(g(body, `rotate(${n(lean)} 0 ${n(cy)})`));
  // Little rain drops under it as it hurries, wind puffs behind.
  if (!sl) {
    for (let i = 0; i < speed; i++) {
      const t = (m.p * (speed > 1 ? 2 : 1) + i / speed) % 1;
      const x = -30 + i * 26 - t * 10 * speed;
      out.push(path(`M${n(x)} ${n(cy + 36 + t * 24)}q-5 8 0 11q5 -3 0 -11z`, '#7cc4ff', { sw: 2.5 }));
    }
  }
  if (sl) out.push(sleepZees(46, cy - 56, m.p));
  return wrap(out);
}

// ---- money gun -------------------------------------------------------------------------------

function bill(x, y, rot, s = 1) {
  return g(rect(-16 * s, -9 * s, 32 * s, 18 * s, '#8ee0a6', { rx: 2.5, sw: 3.5 }) + circle(0, 0, 5 * s, '#4cae6f', { stroke: 'none' }) + rect(-13 * s, -6 * s, 26 * s, 12 * s, 'none', { rx: 1.5, stroke: '#4cae6f', sw: 1.6 }), `translate(${n(x)} ${n(y)}) rotate(${n(rot)})`);
}

function moneyGun(m) {
  const out = [];
  const sl = m.sleeping;
  const speed = { sleeping: 0, walking: 1, running: 2, sprinting: 3 }[m.stage];
  const kick = sl ? 0 : Math.max(0, Math.cos(m.phi * speed)) * (speed * 2.5);
  const bob = sl ? 1.5 * m.breath : Math.sin(m.phi * 2) * 2;
  const tilt = sl ? 18 + m.breath : -kick * 1.5;
  const gun = [];
  const GREEN = '#3fae6a';
  const GOLD = '#ffd34d';
  // Stack of bills loaded on top.
  gun.push(rect(-34, -96, 42, 18, '#8ee0a6', { rx: 3, sw: 4 }) + rect(-30, -104, 38, 12, '#a7ecb9', { rx: 3, sw: 4 }));
  // Barrel and body.
  gun.push(rect(-44, -82, 100, 36, GREEN, { rx: 12, sw: 6 }));
  gun.push(rect(50, -78, 16, 28, GOLD, { rx: 5, sw: 5 }));
  gun.push(rect(-40, -78, 88, 8, '#5fd08a', { rx: 4, stroke: 'none' }));
  // Grip and trigger guard.
  gun.push(path('M-34 -50L-12 -50L-18 -8Q-20 0 -28 0L-46 0Q-54 0 -50 -10Z', '#2f8f55', { sw: 6 }));
  gun.push(path('M-8 -50Q-6 -30 8 -30Q18 -30 18 -48', 'none', { sw: 5 }));
  gun.push(rect(-44, -30, 18, 8, GOLD, { rx: 3, sw: 3.5 }));
  // Friendly face on the side.
  const fy = -64;
  if (sl) gun.push(closedEye(6, fy, 6) + closedEye(28, fy, 6));
  else if (m.stage === 'sprinting') gun.push(squintEye(6, fy, 6) + squintEye(28, fy, 6));
  else gun.push(eye(6, fy, 7) + eye(28, fy, 7));
  gun.push(path(`M${n(12)} ${n(fy + 9)}Q${n(17)} ${n(fy + 15)} ${n(22)} ${n(fy + 9)}`, 'none', { sw: 3 }));
  gun.push(blush(-6, fy + 10, 5.5) + blush(40, fy + 10, 5));
  gun.push(`<text x="-21" y="-86" font-family="Pretendard" font-weight="900" font-size="14" fill="#2f8f55">$</text>`);
  out.push(g(gun, `translate(${n(-kick)} ${n(bob)}) rotate(${n(tilt)} 0 -40)`));
  if (!sl) {
    // Bills fly out of the muzzle; faster stages throw more of them.
    const count = speed + 1;
    for (let i = 0; i < count; i++) {
      const t = (m.p * (speed === 3 ? 2 : 1) + i / count) % 1;
      const x = 80 + t * (50 + speed * 12);
      const y = -64 - Math.sin(t * Math.PI) * (14 + speed * 4) + t * 26;
      out.push(bill(x, y, -20 + t * (90 + speed * 40) + i * 20, 0.85));
    }
    if (speed >= 2) {
      const f = 0.6 + 0.4 * Math.abs(Math.cos(m.phi * speed));
      out.push(sparkle(74 - kick, -64 + bob, 10 * f, GOLD));
    }
  } else {
    out.push(sleepZees(34, -132, m.p));
  }
  return wrap(out);
}

// ---- propeller plane -------------------------------------------------------------------------

function plane(m) {
  const out = [];
  const bob = Math.sin(m.phi) * 4;
  const Y = '#ffcf4a';
  const body = [];
  // Tail fin and far wing.
  body.push(path('M-78 -70L-96 -104L-80 -104L-58 -72Z', '#ff6b5e'));
  body.push(path('M-6 -60L24 -36L44 -36L26 -62Z', '#e0a92a'));
  // Fuselage.
  body.push(path('M-92 -66Q-60 -80 10 -84Q56 -86 66 -70Q70 -56 56 -48Q10 -40 -60 -54Q-92 -58 -92 -66Z', Y));
  body.push(path('M-86 -62Q-40 -58 60 -54', 'none', { stroke: '#ff6b5e', sw: 6 }));
  // Cockpit window with a tiny pilot cat.
  body.push(path('M2 -82Q14 -104 36 -100Q48 -96 48 -84Z', '#bfe8ff'));
  body.push(circle(22, -88, 8, '#f6a24b', { sw: 3 }));
  body.push(path('M16 -94L17 -101L21 -95Z', '#f6a24b', { sw: 2 }) + path('M24 -95L28 -101L29 -94Z', '#f6a24b', { sw: 2 }));
  // Near wing and wheels.
  body.push(path('M-10 -58L34 -20L56 -20L30 -58Z', Y));
  body.push(line([[10, -46], [6, -26]], '#2a2230', 5) + circle(6, -20, 8, '#4a4a58', { sw: 4 }));
  body.push(circle(-50, -60, 4, '#ffffff', { stroke: 'none' }) + circle(-36, -61, 4, '#ffffff', { stroke: 'none' }));
  // Nose and propeller: the blade turns a quarter each frame.
  body.push(ellipse(68, -66, 8, 12, '#ff6b5e'));
  const a = m.p * Math.PI; // half turn over the cycle: a two-bladed prop repeats
  const bladeLen = 30 * Math.cos(a);
  body.push(ellipse(74, -66 - bladeLen * 0.5, 4, Math.abs(bladeLen) * 0.5 + 3, '#5a5a6a', { sw: 3 }));
  body.push(ellipse(74, -66 + bladeLen * 0.5, 4, Math.abs(bladeLen) * 0.5 + 3, '#5a5a6a', { sw: 3 }));
  body.push(ellipse(74, -66, 26, 34, '#ffffff', { stroke: 'none', opacity: 0.25 }));
  body.push(circle(74, -66, 4.5, '#2a2230', { stroke: 'none' }));
  out.push(g(body, `translate(0 ${n(bob)}) rotate(${n(Math.sin(m.phi) * 2)} 0 -66)`));
  // Speed lines behind.
  for (let i = 0; i < 3; i++) {
    const k = (m.p + i / 3) % 1;
    out.push(line([[-104 - k * 20, -80 + i * 14 + bob], [-124 - k * 20, -80 + i * 14 + bob]], '#5ab4ff', 4, { opacity: 0.9 }));
  }
  return wrap(out);
}

export const CREATURES = {
  babyPenguin: penguin,
  babyDinosaur: dinosaur,
  miniGolem: golem,
  mushroomFairy,
  abibi,
  babyOctopus: octopus,
  littleGhost: ghost,
  slime,
  cloudCreature: cloud,
  moneyGun,
  propPlane: plane,
};

