// Pin badges: one enamel badge frame shared by every pin (rim metal by tier, enamel colour from
// the catalogue) with an emblem drawn for each pin.
import { rasterise } from './render.mjs';
import { svgDoc, n, tint, shade, polygonD, smoothD } from './svg.mjs';

const INK = '#2a2230';
const SW = 10;
const S = 256; // badge centre

// ---- drawing helpers (badge units: the emblem is drawn around 0,0 within about ±130) ---------

const st = (fill, sw = SW, extra = '') => `fill="${fill}" stroke="${sw ? INK : 'none'}" stroke-width="${sw}" stroke-linejoin="round" stroke-linecap="round"${extra}`;
const P = (d, fill, sw = SW, extra = '') => `<path d="${d}" ${st(fill, sw, extra)}/>`;
const C = (x, y, r, fill, sw = SW) => `<circle cx="${n(x)}" cy="${n(y)}" r="${n(r)}" ${st(fill, sw)}/>`;
const E = (x, y, rx, ry, fill, sw = SW, rot = 0) => `<ellipse cx="${n(x)}" cy="${n(y)}" rx="${n(rx)}" ry="${n(ry)}" ${st(fill, sw)}${rot ? ` transform="rotate(${rot} ${n(x)} ${n(y)})"` : ''}/>`;
const R = (x, y, w, h, r, fill, sw = SW) => `<rect x="${n(x)}" y="${n(y)}" width="${n(w)}" height="${n(h)}" rx="${n(r)}" ${st(fill, sw)}/>`;
const L = (pts, color, w) => `<path d="${pts.map(([x, y], i) => `${i ? 'L' : 'M'}${n(x)} ${n(y)}`).join('')}" fill="none" stroke="${color}" stroke-width="${w}" stroke-linecap="round" stroke-linejoin="round"/>`;
const OL = (pts, color, w) => L(pts, INK, w + SW) + L(pts, color, w);
const G = (body, tr) => `<g transform="${tr}">${body}</g>`;
const T = (s, x, y, size, fill = '#ffffff', anchor = 'middle') =>
  `<text x="${n(x)}" y="${n(y)}" text-anchor="${anchor}" font-family="Pretendard" font-weight="900" font-size="${size}" fill="${fill}" stroke="${INK}" stroke-width="${Math.max(8, size * 0.16)}" stroke-linejoin="round" paint-order="stroke">${s}</text>`;

function starD(x, y, r, points = 5, inner = 0.45, rot = -90) {
  const pts = [];
  for (let i = 0; i < points * 2; i++) {
    const a = ((rot + (i * 180) / points) * Math.PI) / 180;
    const rr = i % 2 ? r * inner : r;
    pts.push([x + Math.cos(a) * rr, y + Math.sin(a) * rr]);
  }
  return polygonD(pts);
}
const STAR = (x, y, r, fill = '#ffe066', sw = SW * 0.8) => P(starD(x, y, r), fill, sw);
const SPARK = (x, y, r, fill = '#ffffff') => P(`M${n(x)} ${n(y - r)}Q${n(x + r * 0.18)} ${n(y - r * 0.18)} ${n(x + r)} ${n(y)}Q${n(x + r * 0.18)} ${n(y + r * 0.18)} ${n(x)} ${n(y + r)}Q${n(x - r * 0.18)} ${n(y + r * 0.18)} ${n(x - r)} ${n(y)}Q${n(x - r * 0.18)} ${n(y - r * 0.18)} ${n(x)} ${n(y - r)}Z`, fill, 6);

function crownD(x, y, w, h) {
  const l = x - w / 2, r = x + w / 2, b = y + h / 2, t = y - h / 2;
  return `M${n(l)} ${n(b)}L${n(l - w * 0.04)} ${n(t + h * 0.1)}L${n(l + w * 0.25)} ${n(t + h * 0.45)}L${n(x)} ${n(t - h * 0.05)}L${n(r - w * 0.25)} ${n(t + h * 0.45)}L${n(r + w * 0.04)} ${n(t + h * 0.1)}L${n(r)} ${n(b)}Z`;
}
const CROWN = (x, y, w, h, fill = '#ffd54a') =>
  P(crownD(x, y, w, h), fill) + R(x - w / 2 - 4, y + h / 2 - 4, w + 8, h * 0.26, 6, shade(fill, 0.12)) + C(x, y - h * 0.05 - h * 0.02, w * 0.07, '#ff5e7a', 6) + C(x - w * 0.52, y - h * 0.4, w * 0.055, '#ffffff', 5) + C(x + w * 0.52, y - h * 0.4, w * 0.055, '#ffffff', 5);

function flameD(x, y, w, h) {
  return `M${n(x)} ${n(y - h / 2)}C${n(x + w * 0.15)} ${n(y - h * 0.2)} ${n(x + w / 2)} ${n(y - h * 0.05)} ${n(x + w / 2)} ${n(y + h * 0.18)}C${n(x + w / 2)} ${n(y + h * 0.42)} ${n(x + w * 0.25)} ${n(y + h / 2)} ${n(x)} ${n(y + h / 2)}C${n(x - w * 0.25)} ${n(y + h / 2)} ${n(x - w / 2)} ${n(y + h * 0.42)} ${n(x - w / 2)} ${n(y + h * 0.18)}C${n(x - w / 2)} ${n(y - h * 0.02)} ${n(x - w * 0.2)} ${n(y - h * 0.12)} ${n(x - w * 0.12)} ${n(y - h * 0.3)}C${n(x - w * 0.02)} ${n(y - h * 0.2)} ${n(x + w * 0.02)} ${n(y - h * 0.3)} ${n(x)} ${n(y - h / 2)}Z`;
}
const FLAME = (x, y, w, h) => P(flameD(x, y, w, h), '#ff8a3d') + P(flameD(x, y + h * 0.14, w * 0.6, h * 0.68), '#ffd54a', 0) + P(flameD(x, y + h * 0.26, w * 0.3, h * 0.4), '#fff6c8', 0);

function heartD(x, y, s) {
  return `M${n(x)} ${n(y + s * 0.9)}C${n(x - s * 1.3)} ${n(y + s * 0.1)} ${n(x - s * 1.1)} ${n(y - s * 0.95)} ${n(x - s * 0.45)} ${n(y - s * 0.95)}C${n(x - s * 0.15)} ${n(y - s * 0.95)} ${n(x)} ${n(y - s * 0.7)} ${n(x)} ${n(y - s * 0.55)}C${n(x)} ${n(y - s * 0.7)} ${n(x + s * 0.15)} ${n(y - s * 0.95)} ${n(x + s * 0.45)} ${n(y - s * 0.95)}C${n(x + s * 1.1)} ${n(y - s * 0.95)} ${n(x + s * 1.3)} ${n(y + s * 0.1)} ${n(x)} ${n(y + s * 0.9)}Z`;
}

function coin(x, y, r, label = '$') {
  return C(x, y, r, '#ffd54a') + C(x, y, r * 0.74, '#ffc22e', 6) + T(label, x, y + r * 0.34, r * 0.95, '#fff4c2');
}

function calendar(x, y, w, h, head = '#ff5e6c') {
  return R(x - w / 2, y - h / 2, w, h, 18, '#ffffff') + P(`M${n(x - w / 2)} ${n(y - h / 2 + 18)}Q${n(x - w / 2)} ${n(y - h / 2)} ${n(x - w / 2 + 18)} ${n(y - h / 2)}L${n(x + w / 2 - 18)} ${n(y - h / 2)}Q${n(x + w / 2)} ${n(y - h / 2)} ${n(x + w / 2)} ${n(y - h / 2 + 18)}L${n(x + w / 2)} ${n(y - h / 2 + h * 0.26)}L${n(x - w / 2)} ${n(y - h / 2 + h * 0.26)}Z`, head) + R(x - w * 0.3 - 7, y - h / 2 - 16, 14, 32, 7, '#d9dde6', 7) + R(x + w * 0.3 - 7, y - h / 2 - 16, 14, 32, 7, '#d9dde6', 7);
}

function check(x, y, s, color = '#5fd68a') {
  return OL([[x - s, y], [x - s * 0.3, y + s * 0.7], [x + s, y - s * 0.8]], color, s * 0.45);
}

function mountain(pts, fill, snow) {
  let out = P(polygonD(pts), fill);
  if (snow) out += P(polygonD(snow), '#ffffff', 7);
  return out;
}

function sword(rot, color = '#e8eef7') {
  return G(
    P('M-9 -120L9 -120L12 20L0 36L-12 20Z', color) + L([[0, -110], [0, 18]], '#b9c3d3', 5) + R(-40, 26, 80, 16, 8, '#ffd54a') + R(-9, 42, 18, 46, 8, '#8a5a3b') + C(0, 96, 13, '#ffd54a'),
    `rotate(${rot})`,
  );
}

// ---- emblems ---------------------------------------------------------------------------------

const EMBLEMS = {
  first_light: () => G(L([[-70, 90], [30, -10]], INK, 34) + L([[-70, 90], [30, -10]], '#f3d9a9', 22), '') + E(36, -16, 22, 22, '#ff5e5e') + FLAME(46, -70, 92, 120) + SPARK(-60, -60, 24) + SPARK(96, 30, 16),

  million_day: () => {
    let rays = '';
    for (let i = 0; i < 9; i++) {
      const a = Math.PI + (i / 8) * Math.PI;
      rays += L([[Math.cos(a) * 80, 20 + Math.sin(a) * 80], [Math.cos(a) * 118, 20 + Math.sin(a) * 118]], INK, 22) + L([[Math.cos(a) * 80, 20 + Math.sin(a) * 80], [Math.cos(a) * 118, 20 + Math.sin(a) * 118]], '#ffe066', 12);
    }
    return rays + P('M-70 20A70 70 0 0 1 70 20Z', '#ffd54a') + T('1M', 0, 92, 112);
  },

  dual_wield: () => sword(-35) + sword(35, '#f4f0ff') + SPARK(0, -70, 22, '#ffe066'),

  night_owl: () =>
    P('M-95 -62Q-92 -110 -60 -96L-30 -70L30 -70L60 -96Q92 -110 95 -62Q110 0 80 60Q40 110 0 110Q-40 110 -80 60Q-110 0 -95 -62Z', '#8a6a4f') +
    E(0, 50, 58, 52, '#d9c2a0', 0) +
    C(-40, -20, 38, '#ffffff') + C(40, -20, 38, '#ffffff') + C(-36, -18, 18, INK, 0) + C(44, -18, 18, INK, 0) + C(-30, -26, 6, '#ffffff', 0) + C(50, -26, 6, '#ffffff', 0) +
    P('M-12 14L12 14L0 40Z', '#ffb03a', 7) +
    P('M70 -118A34 34 0 1 0 110 -70A28 28 0 1 1 70 -118Z', '#ffe066', 7),

  model_nomad: () => {
    let out = C(0, 0, 108, '#fff6e4') + C(0, 0, 84, '#ffffff', 6);
    for (let i = 0; i < 8; i++) {
      const a = (i * Math.PI) / 4;
      out += L([[Math.cos(a) * 86, Math.sin(a) * 86], [Math.cos(a) * 100, Math.sin(a) * 100]], INK, 6);
    }
    out += P('M0 -80L20 0L0 80L-20 0Z', '#ffffff', 8) + P('M0 -80L20 0L-20 0Z', '#ff5e6c', 8) + C(0, 0, 10, INK, 0);
    out += STAR(-88, -92, 18, '#ffe066') + STAR(92, -80, 14, '#ffe066') + STAR(96, 88, 16, '#ffe066');
    return out;
  },

  yellow_card: () => G(R(-62, -92, 124, 176, 14, '#ffd83a') + R(-46, -76, 40, 10, 5, '#fff3a8', 0), 'rotate(12)') + OL([[-104, -40], [-84, -30]], '#ffffff', 10) + OL([[-110, 0], [-86, 2]], '#ffffff', 10) + OL([[-100, 40], [-82, 30]], '#ffffff', 10),

  cache_taste: () => coin(-14, 10, 84, '$') + P('M84 -30Q84 -80 120 -96Q124 -50 84 -30Z', '#7ed67a', 7) + L([[84, -30], [84, 10]], INK, 8) + SPARK(70, -100, 18) + SPARK(-90, -84, 14),

  week_perfect: () => {
    let out = calendar(0, 6, 220, 200, '#5fd68a');
    for (let i = 0; i < 7; i++) {
      const x = -84 + (i % 4) * 56;
      const y = -12 + Math.floor(i / 4) * 56;
      out += R(x - 20, y - 20, 40, 40, 8, '#e9fbe9', 5) + check(x, y, 12, '#3fbf6d');
    }
    out += T('7', 84, 72, 64, '#ffe066');
    return out;
  },

  recap_ritual: () => {
    let out = R(-78, -100, 156, 200, 16, '#ffffff') + R(-36, -112, 72, 26, 10, '#9aa6b8', 7);
    const bars = [40, 70, 52, 96];
    bars.forEach((h, i) => (out += R(-58 + i * 32, 70 - h, 22, h, 5, ['#5fd68a', '#58c8ff', '#ffd54a', '#ff8a3d'][i], 6)));
    out += L([[-58, 78], [58, 78]], INK, 6);
    // A returning arrow around the report: the ritual comes back every week.
    out += [[INK, 28], ['#ffffff', 14]].map(([c, w]) => `<path d="M96 70A120 120 0 0 0 58 -92" fill="none" stroke="${c}" stroke-width="${w}" stroke-linecap="round"/>`).join('') + P('M30 -118L84 -112L50 -72Z', '#ffffff', 7);
    return out;
  },

  ten_million_day: () =>
    G(
      P('M0 -120Q46 -80 46 -6L46 44L-46 44L-46 -6Q-46 -80 0 -120Z', '#f4f6fb') + C(0, -34, 22, '#58c8ff', 8) + P('M-46 0L-84 44L-84 74L-46 50Z', '#ff5e6c') + P('M46 0L84 44L84 74L46 50Z', '#ff5e6c') + FLAME(0, 90, 60, 84) + P('M-26 44L26 44L20 60L-20 60Z', '#9aa6b8', 7),
      'rotate(28) translate(0 -6)',
    ) + T('10M', -56, 110, 58, '#ffe066'),

  overclock: () => {
    let out = P('M-110 40A110 110 0 0 1 110 40Z', '#ffffff') + P('M40 -61A110 110 0 0 1 110 40L80 40A80 80 0 0 0 28 -36Z', '#ff5e6c', 0) + P('M-110 40A110 110 0 0 1 110 40Z', 'none');
    for (let i = 0; i <= 6; i++) {
      const a = Math.PI + (i / 6) * Math.PI;
      out += L([[Math.cos(a) * 92, 40 + Math.sin(a) * 92], [Math.cos(a) * 104, 40 + Math.sin(a) * 104]], INK, 6);
    }
    out += OL([[0, 40], [84, -10]], '#ff5e6c', 10) + C(0, 40, 16, INK, 0);
    out += P('M-30 60L-60 110L-34 110L-50 150L6 92L-20 92L0 60Z', '#ffe066', 8);
    return out;
  },

  big_hundred: () => P(starD(0, 0, 130, 12, 0.72, -90), '#ffe066') + P(starD(0, 0, 100, 12, 0.8, -75), '#ffb347', 0) + T('100', 0, 32, 92) + T('M', 0, 92, 44, '#fff4c2'),

  tidal_wave: () =>
    P('M-120 80Q-110 -20 -20 -80Q60 -120 110 -60Q60 -80 30 -40Q10 -10 40 10Q70 30 100 0Q100 60 40 80Z', '#58c8ff') +
    P('M-20 -80Q60 -120 110 -60Q60 -80 30 -40Q14 -18 30 0Q-10 -30 -20 -80Z', '#e9fbff', 7) +
    P('M-130 80Q-90 60 -60 80Q-30 100 0 80Q30 60 60 80Q90 100 130 80L130 110L-130 110Z', '#2f8fd8'),

  billion_club: () => P('M-90 -40L-50 -96L50 -96L90 -40L0 100Z', '#bff1ff') + P('M-90 -40L90 -40', 'none', 7) + P('M-50 -96L-24 -40L0 100L24 -40L50 -96', 'none', 6) + P('M-24 -40L0 -96L24 -40', 'none', 6) + SPARK(84, -96, 20) + SPARK(-96, 40, 14) + T('1B', 0, 4, 58, '#2f8fd8'),

  base_camp: () =>
    mountain([[-120, 90], [-10, -90], [110, 90]], '#a7b4c8', [[-42, -38], [-10, -90], [22, -38], [6, -46], [-10, -30], [-26, -46]]) +
    L([[-10, -90], [-10, -132]], INK, 7) + P('M-10 -132L30 -120L-10 -108Z', '#ff5e6c', 6) +
    P('M30 100L80 30L130 100Z', '#ff8a3d') + P('M80 30L68 100L92 100Z', '#ffd54a', 6) + L([[-130, 100], [130, 100]], INK, 8),

  galactic_entry: () => {
    const ring = (sweep) => [[INK, 26], ['#ffe066', 12]].map(([c, w]) => `<path d="M-132 0A132 32 0 0 ${sweep} 132 0" fill="none" stroke="${c}" stroke-width="${w}" stroke-linecap="round" transform="rotate(-14)"/>`).join('');
    return ring(1) + C(0, 0, 74, '#b07aff') + C(-26, -30, 14, '#d6b8ff', 0) + C(24, 28, 10, '#8f5ae0', 0) + ring(0) + STAR(-100, -90, 16) + STAR(100, 84, 12) + SPARK(90, -92, 14);
  },

  ten_billion_ridge: () =>
    mountain([[-130, 90], [-60, -40], [-20, 10], [40, -110], [130, 90]], '#8d9bb3', [[12, -66], [40, -110], [66, -66], [48, -74], [38, -60], [24, -74]]) +
    mountain([[-130, 90], [-60, -40], [0, 90]], '#a7b4c8', [[-80, -10], [-60, -40], [-42, -12], [-60, -20]]) +
    E(-90, 50, 40, 16, '#ffffff', 7) + E(70, 60, 46, 16, '#ffffff', 7) + STAR(-96, -100, 14),

  token_continent: () => {
    const stack = (x, y, k) => Array.from({ length: k }, (_, i) => E(x, y - i * 12, 18, 8, i === k - 1 ? '#ffe066' : '#ffd54a', 5)).join('');
    return (
      C(0, 0, 112, '#58c8ff') +
      `<ellipse cx="0" cy="0" rx="50" ry="112" fill="none" stroke="#ffffff" stroke-width="5" opacity="0.6"/><path d="M-112 0L112 0M-98 -54L98 -54M-98 54L98 54" stroke="#ffffff" stroke-width="5" opacity="0.6"/>` +
      P('M-84 -30Q-60 -84 -4 -72Q40 -96 70 -56Q104 -30 80 12Q92 56 40 60Q14 96 -30 70Q-84 70 -88 26Q-110 0 -84 -30Z', '#7ed67a', 8) +
      stack(-30, 20, 4) + stack(20, 0, 6) + stack(56, 32, 3) + C(0, 0, 112, 'none')
    );
  },

  trillionaire: () => {
    let out = '';
    for (let i = 0; i < 4; i++) out += E(-50, 90 - i * 24, 44, 16, '#ffd54a') ;
    for (let i = 0; i < 3; i++) out += E(50, 90 - i * 24, 44, 16, '#ffc22e');
    out += CROWN(0, -56, 150, 86) + T('1T', 0, 62, 54, '#ffffff');
    return out;
  },

  triumvirate: () =>
    P('M-60 110L-60 -40Q-60 -110 0 -110Q60 -110 60 -40L60 110', '#b07aff') + R(-84, 20, 168, 36, 12, '#8f5ae0') + R(-70, 56, 20, 56, 6, '#8f5ae0', 8) + R(50, 56, 20, 56, 6, '#8f5ae0', 8) + R(-40, -80, 80, 100, 30, '#d6b8ff', 8) +
    STAR(-86, -110, 22) + STAR(0, -140, 22) + STAR(86, -110, 22),

  four_kings: () => {
    const suit = (x, y, kind, color) => {
      if (kind === 'heart') return P(heartD(x, y, 22), color, 7);
      if (kind === 'diamond') return P(`M${x} ${y - 28}L${x + 20} ${y}L${x} ${y + 28}L${x - 20} ${y}Z`, color, 7);
      if (kind === 'spade') return P(`M${x} ${y - 26}C${x + 30} ${y - 2} ${x + 28} ${y + 22} ${x + 6} ${y + 14}L${x + 12} ${y + 28}L${x - 12} ${y + 28}L${x - 6} ${y + 14}C${x - 28} ${y + 22} ${x - 30} ${y - 2} ${x} ${y - 26}Z`, color, 7);
      return C(x, y - 12, 12, color, 7) + C(x - 13, y + 6, 12, color, 7) + C(x + 13, y + 6, 12, color, 7) + P(`M${x - 6} ${y + 6}L${x + 6} ${y + 6}L${x + 10} ${y + 28}L${x - 10} ${y + 28}Z`, color, 7);
    };
    return CROWN(0, 0, 130, 90) + suit(0, -104, 'spade', '#ffffff') + suit(104, 4, 'heart', '#ff5e6c') + suit(0, 110, 'diamond', '#ff5e6c') + suit(-104, 0, 'club', '#ffffff');
  },

  maestro: () =>
    OL([[-96, 96], [70, -80]], '#ffffff', 10) + C(-96, 96, 14, '#8a5a3b', 7) + SPARK(76, -88, 16, '#ffe066') +
    [[-60, -40], [-10, -90], [40, 0], [90, 40], [-80, 20]].map(([x, y], i) => E(x, y, 15, 11, ['#ffe066', '#ffffff', '#ffe066', '#ffffff', '#ffe066'][i], 6, -20) + L([[x + 13, y - 4], [x + 13, y - 46]], INK, 6)).join(''),

  iron_fortnight: () => P('M0 -120L96 -86Q100 30 0 116Q-100 30 -96 -86Z', '#c3ccd8') + P('M0 -96L74 -70Q74 20 0 90Q-74 20 -74 -70Z', '#9aa6b8', 6) + [[-70, -72], [70, -72], [0, 96]].map(([x, y]) => C(x, y, 7, '#eef2f7', 4)).join('') + T('14', 0, 30, 96),

  iron_month: () => {
    let out = R(-104, -40, 208, 60, 14, '#9aa6b8') + P('M-104 -40L-140 -60L-104 -10Z', '#9aa6b8') + P('M-60 20L60 20L70 70L-70 70Z', '#7d8797') + R(-90, 70, 180, 26, 8, '#6b7485');
    out += T('30', 0, 8, 76);
    out += SPARK(96, -84, 18, '#ffe066') + SPARK(60, -110, 12, '#ffe066');
    return out;
  },

  hundred_days: () => {
    let out = '';
    for (const side of [-1, 1]) {
      for (let i = 0; i < 7; i++) {
        const a = Math.PI / 2 + side * (0.5 + i * 0.33);
        const x = Math.cos(a) * 100, y = Math.sin(a) * 100;
        out += E(x, y, 13, 26, '#7ed67a', 6, (a * 180) / Math.PI + (side > 0 ? -30 : 30));
      }
    }
    out += T('100', 0, 26, 84) + STAR(0, -84, 22);
    return out;
  },

  comeback: () =>
    P('M-130 110L-60 -40L60 -40L130 110Z', '#ffe9a0', 0, ' opacity="0.55"') + R(-34, -110, 68, 100, 34, '#c3ccd8') + [[-20, -80], [0, -80], [20, -80], [-20, -56], [0, -56], [20, -56]].map(([x, y]) => C(x, y, 4, '#6b7485', 0)).join('') + OL([[0, -6], [0, 80]], '#6b7485', 12) + P('M-52 -40Q-52 20 0 20Q52 20 52 -40', 'none') + R(-40, 80, 80, 18, 8, '#6b7485') + OL([[78, -70], [106, -98]], '#5fd68a', 10) + OL([[-78, -70], [-106, -98]], '#5fd68a', 10) + SPARK(96, -20, 16, '#ffe066'),

  dawn_knight: () => {
    let rays = '';
    for (let i = 0; i < 7; i++) {
      const a = Math.PI + ((i + 0.5) / 7) * Math.PI;
      rays += L([[Math.cos(a) * 96, 50 + Math.sin(a) * 96], [Math.cos(a) * 128, 50 + Math.sin(a) * 128]], '#ffd54a', 12);
    }
    return rays + P('M-90 50A90 90 0 0 1 90 50Z', '#ff9d5c') + P('M-56 100L-56 -30Q-56 -90 0 -96Q56 -90 56 -30L56 100Z', '#c3ccd8') + R(-44, -22, 88, 16, 6, INK, 0) + L([[0, 0], [0, 90]], INK, 6) + [[-24, 30], [-24, 56], [24, 30], [24, 56]].map(([x, y]) => C(x, y, 5, INK, 0)).join('') + P('M0 -96Q30 -140 74 -126Q40 -110 20 -90Z', '#ff5e6c', 7);
  },

  weekend_warrior: () =>
    P('M-74 -16Q-150 -36 -128 -124Q-110 -60 -60 -52Z', '#fff1c9') + P('M74 -16Q150 -36 128 -124Q110 -60 60 -52Z', '#fff1c9') +
    P('M-84 40Q-84 -90 0 -90Q84 -90 84 40Z', '#c3ccd8') + L([[-40, -70], [-56, -20]], '#eef2f7', 10) +
    R(-92, 20, 184, 30, 10, '#ffd54a') +
    P('M-120 84L120 84L104 106L120 128L-120 128L-104 106Z', '#ff5e6c') + STAR(-36, 106, 14, '#ffffff', 5) + STAR(36, 106, 14, '#ffffff', 5),

  lightning_hands: () =>
    R(-62, -10, 124, 110, 40, '#ffd8b8') + [[-52, -78], [-20, -98], [14, -94], [46, -74]].map(([x, y]) => R(x - 13, y, 26, 96, 13, '#ffd8b8')).join('') + R(-62, -10, 124, 110, 40, '#ffd8b8', 0) + G(R(-13, 0, 26, 70, 13, '#ffd8b8'), 'translate(-62 10) rotate(50)') + P('M10 -20L-30 40L0 40L-20 100L40 20L8 20L30 -20Z', '#ffe066', 8) + SPARK(92, -70, 18, '#ffe066') + SPARK(-100, -50, 14, '#ffe066'),

  day_one: () => calendar(0, 10, 200, 190, '#58c8ff') + T('1', 0, 96, 116, '#58c8ff') + P(starD(90, -92, 40, 8, 0.6), '#ffe066', 8) + SPARK(90, -92, 16, '#ffffff'),

  all_nighter: () =>
    R(-80, -30, 120, 130, 20, '#ffffff') + P('M40 0Q100 0 100 34Q100 70 40 70', 'none', 22) + `<path d="M40 0Q100 0 100 34Q100 70 40 70" fill="none" stroke="#ffffff" stroke-width="12"/>` + R(-72, -20, 104, 26, 10, '#8a5a3b', 0) +
    OL([[-50, -50], [-40, -70], [-50, -90]], '#ffffff', 8) + OL([[-10, -50], [0, -70], [-10, -90]], '#ffffff', 8) + P('M60 -120A36 36 0 1 0 104 -70A28 28 0 1 1 60 -120Z', '#ffe066', 7) + STAR(-96, -110, 12) + STAR(110, 20, 10),

  limit_break: () => {
    const link = (x, y, rot) => G(`<rect x="-40" y="-24" width="80" height="48" rx="24" fill="none" stroke="${INK}" stroke-width="30"/><rect x="-40" y="-24" width="80" height="48" rx="24" fill="none" stroke="#c3ccd8" stroke-width="16"/>`, `translate(${x} ${y}) rotate(${rot})`);
    return link(-62, 36, -30) + link(62, -36, -30) + P('M-16 -30L0 -60L10 -20L36 -40L20 0L50 6L14 20L24 50L0 26L-20 52L-14 16L-48 14L-18 0Z', '#ffe066', 7) + T('100%', 0, 122, 44, '#ffffff');
  },

  cliff_dancer: () =>
    P('M-20 120L-20 10Q0 -10 30 -6L130 -6L130 120Z', '#b08a6a') + P('M-20 10Q0 -10 30 -6L130 -6L130 12L-10 24Z', '#7ed67a', 7) +
    C(20, -104, 14, '#ffffff', 7) + OL([[20, -90], [20, -48]], '#ffffff', 10) + OL([[20, -80], [-20, -100]], '#ffffff', 7) + OL([[20, -80], [58, -104]], '#ffffff', 7) + OL([[20, -48], [20, -10]], '#ffffff', 8) + OL([[20, -48], [-20, -60]], '#ffffff', 8) + P('M0 -56L40 -56L30 -40L10 -40Z', '#ff5e6c', 6) +
    T('99%', -60, -20, 38, '#ffe066'),

  deadline_rush: () =>
    C(10, 10, 92, '#ffffff') + C(10, 10, 72, '#fff6e4', 6) + L([[10, 10], [10, -46]], INK, 10) + L([[10, 10], [46, 26]], '#ff5e6c', 10) + C(10, 10, 9, INK, 0) +
    C(-56, -78, 26, '#ff5e6c') + C(76, -78, 26, '#ff5e6c') + OL([[-40, 98], [-56, 120]], '#c3ccd8', 10) + OL([[60, 98], [76, 120]], '#c3ccd8', 10) +
    OL([[-112, -10], [-140, -10]], '#ffffff', 8) + OL([[-108, 30], [-130, 30]], '#ffffff', 8) + OL([[-100, 66], [-118, 70]], '#ffffff', 8),

  reset_collector: () => `<path d="M70 -70A100 100 0 1 1 -70 -70" fill="none" stroke="${INK}" stroke-width="44" stroke-linecap="round"/><path d="M70 -70A100 100 0 1 1 -70 -70" fill="none" stroke="#ffffff" stroke-width="26" stroke-linecap="round"/>` + P('M-110 -118L-40 -92L-92 -36Z', '#ffffff') + T('×3', 4, 34, 92, '#ffe066'),

  cache_wizard: () =>
    P('M-110 60Q-10 30 110 60Q60 80 0 80Q-60 80 -110 60Z', '#6f55ff') + P('M-70 56Q-40 -20 10 -120Q20 -60 60 -30Q66 20 70 56Z', '#6f55ff') + P('M-62 40Q0 24 66 40L70 56Q0 40 -70 56Z', '#ffd54a', 7) + STAR(0, -20, 20) + STAR(-30, 20, 12, '#ffffff') + STAR(40, 0, 10, '#ffffff') + SPARK(10, -128, 16, '#ffe066') + OL([[80, 110], [120, 20]], '#8a5a3b', 10) + STAR(122, 12, 18),

  hundred_vault: () =>
    R(-110, -100, 220, 200, 22, '#9aa6b8') + C(0, 0, 74, '#c3ccd8') + C(0, 0, 24, '#6b7485', 7) + [0, 1, 2, 3, 4, 5].map((i) => { const a = (i * Math.PI) / 3; return OL([[Math.cos(a) * 28, Math.sin(a) * 28], [Math.cos(a) * 58, Math.sin(a) * 58]], '#6b7485', 8); }).join('') + R(96, -60, 22, 36, 6, '#6b7485', 7) + R(96, 24, 22, 36, 6, '#6b7485', 7) + T('$100', 0, 132, 44, '#ffe066'),

  thousand_vault: () =>
    P('M-110 -10L110 -10L100 100L-100 100Z', '#a5683a') + P('M-110 -10Q-110 -100 0 -100Q110 -100 110 -10Z', '#c17c45') + R(-116, -20, 232, 20, 8, '#ffd54a') + R(-22, -30, 44, 50, 10, '#ffd54a') + C(0, -2, 7, INK, 0) +
    coin(-60, -104, 24, '$') + coin(-10, -120, 26, '$') + coin(44, -108, 24, '$') + T('$1K', 0, 76, 52, '#ffe066') + SPARK(100, -110, 16),

  fleet_commander: () => {
    let out = '';
    for (let i = 0; i < 8; i++) {
      const a = (i * Math.PI) / 4;
      out += OL([[Math.cos(a) * 40, Math.sin(a) * 40], [Math.cos(a) * 116, Math.sin(a) * 116]], '#c17c45', 14) + C(Math.cos(a) * 118, Math.sin(a) * 118, 13, '#c17c45', 7);
    }
    out += `<circle r="84" fill="none" stroke="${INK}" stroke-width="34"/><circle r="84" fill="none" stroke="#a5683a" stroke-width="20"/>` + C(0, 0, 30, '#ffd54a') + STAR(0, 0, 16, '#ffffff', 5);
    return out;
  },

  world_expo: () => {
    let out = C(0, 20, 80, '#58c8ff') + P('M-50 -20Q-20 -40 10 -20Q30 0 10 30Q-20 50 -40 30Q-70 10 -50 -20Z', '#7ed67a', 6) + P('M30 50Q50 40 60 60Q50 80 30 76Z', '#7ed67a', 6) + `<ellipse cx="0" cy="20" rx="80" ry="30" fill="none" stroke="${INK}" stroke-width="5"/>`;
    const flags = [[-100, -70, '#ff5e6c'], [-34, -110, '#ffd54a'], [34, -110, '#5fd68a'], [100, -70, '#b07aff']];
    for (const [x, y, c] of flags) out += L([[x, y], [x * 0.7, y + 60]], INK, 7) + P(`M${x} ${y}L${x + 34} ${y + 10}L${x} ${y + 22}Z`, c, 6);
    return out;
  },

  crown_collector: () => CROWN(0, 50, 150, 70, '#ffd54a') + CROWN(-4, -20, 124, 58, '#ffe066') + CROWN(4, -80, 96, 46, '#fff0a0'),

  loyalist: () => P(heartD(0, 0, 110), '#ff5e7a') + P(heartD(-24, -30, 30), '#ff9aae', 0) + T('1', 8, 44, 110),

  polyglot: () =>
    P('M-120 -90Q-120 -110 -100 -110L10 -110Q30 -110 30 -90L30 -20Q30 0 10 0L-60 0L-90 30L-84 0L-100 0Q-120 0 -120 -20Z', '#ffffff') + T('A', -45, -30, 72, '#4fd1c5') +
    P('M-20 10Q-20 -10 0 -10L100 -10Q120 -10 120 10L120 80Q120 100 100 100L90 100L96 128L60 100L0 100Q-20 100 -20 80Z', '#4fd1c5') + T('가', 50, 70, 64, '#ffffff'),

  ten_wells: () =>
    P('M-100 -40L0 -110L100 -40Z', '#c17c45') + R(-80, -44, 14, 70, 5, '#8a5a3b', 7) + R(66, -44, 14, 70, 5, '#8a5a3b', 7) + L([[-66, -20], [66, -20]], INK, 8) + L([[10, -20], [10, 10]], INK, 5) + R(-6, 10, 32, 28, 6, '#8a5a3b', 7) +
    R(-100, 20, 200, 90, 16, '#b9c3d3') + [[-70, 44], [-10, 44], [50, 44], [-40, 80], [20, 80], [78, 80]].map(([x, y]) => R(x - 24, y - 12, 48, 24, 6, '#9aa6b8', 5)).join('') + E(0, 24, 90, 14, '#58c8ff', 7),

  marathoner: () =>
    P('M-112 48L-106 -26Q-104 -40 -90 -40L-40 -44Q-26 -84 6 -80Q16 -40 40 -14Q80 2 110 14Q132 24 130 52Z', '#58c8ff') +
    P('M-118 46L132 46Q136 74 110 78L-100 78Q-120 78 -118 58Z', '#ffffff') + L([[-110, 64], [128, 64]], '#e0e4ec', 5) +
    `<path d="M-96 16Q-30 36 60 6" fill="none" stroke="#ffffff" stroke-width="10" stroke-linecap="round"/>` +
    [[-20, -50], [-6, -30], [8, -12]].map(([x, y]) => L([[x - 14, y + 8], [x + 14, y - 8]], '#ffffff', 6)).join('') +
    OL([[-150, -70], [-110, -70]], '#ffffff', 10) + OL([[-150, -30], [-124, -30]], '#ffffff', 10) + OL([[-70, -100], [-36, -100]], '#ffffff', 10),

  guild_master: () => L([[-60, 120], [-60, -120]], INK, 20) + L([[-60, 120], [-60, -120]], '#c17c45', 8) + C(-60, -124, 12, '#ffd54a', 7) + P('M-56 -110L100 -110L80 -50L100 10L-56 10Z', '#8aa2ff') + P('M0 -86L44 -76Q46 -30 22 -10Q0 -30 0 -86Z', '#ffd54a', 6) + P('M-80 120Q-60 100 -40 120Z', '#7ed67a', 6),

  full_party: () => {
    const cols = ['#ff5e6c', '#ffd54a', '#5fd68a', '#58c8ff', '#b07aff'];
    const pos = [[-90, 40], [-45, 0], [0, -30], [45, 0], [90, 40]];
    return pos.map(([x, y], i) => P(`M${x - 34} ${y + 90}Q${x - 34} ${y + 30} ${x} ${y + 30}Q${x + 34} ${y + 30} ${x + 34} ${y + 90}Z`, cols[i]) + C(x, y, 26, '#ffe0c2') + C(x - 8, y - 2, 3.5, INK, 0) + C(x + 8, y - 2, 3.5, INK, 0)).join('');
  },

  raid_boss: () =>
    P('M-70 -60Q-120 -80 -110 -130Q-80 -100 -50 -90Z', '#fff1c9') + P('M70 -60Q120 -80 110 -130Q80 -100 50 -90Z', '#fff1c9') +
    P('M-80 -40Q-80 -110 0 -110Q80 -110 80 -40L80 20Q80 50 50 56L50 90L-50 90L-50 56Q-80 50 -80 20Z', '#b9a7e8') + P('M-56 -30L-16 -20L-24 10L-52 4Z', '#ff5e6c', 7) + P('M56 -30L16 -20L24 10L52 4Z', '#ff5e6c', 7) + P('M-6 24L6 24L0 40Z', INK, 5) + [-36, -12, 12, 36].map((x) => R(x - 9, 60, 18, 26, 4, '#ffffff', 6)).join(''),

  alter_ego: () =>
    R(-120, -70, 150, 100, 12, '#e8eef7') + R(-106, -56, 122, 72, 6, '#8aa2ff', 6) + P('M-136 30L46 30L56 50L-146 50Z', '#c3ccd8') +
    R(50, -40, 70, 124, 14, '#e8eef7') + R(58, -26, 54, 90, 6, '#8aa2ff', 6) +
    `<path d="M-40 90A70 70 0 0 0 40 100" fill="none" stroke="${INK}" stroke-width="22" stroke-linecap="round"/><path d="M-40 90A70 70 0 0 0 40 100" fill="none" stroke="#5fd68a" stroke-width="10" stroke-linecap="round"/>` + P('M28 84L56 104L26 118Z', '#5fd68a', 6) + `<path d="M10 -84A70 70 0 0 1 80 -60" fill="none" stroke="${INK}" stroke-width="22" stroke-linecap="round"/><path d="M10 -84A70 70 0 0 1 80 -60" fill="none" stroke="#5fd68a" stroke-width="10" stroke-linecap="round"/>` + P('M88 -78L92 -44L64 -58Z', '#5fd68a', 6),

  corvane_cat: () =>
    OL([[96, 124], [66, -56]], '#8a5a3b', 12) + P(starD(64, -78, 36, 5, 0.5), '#ffe066', 8) + SPARK(104, -124, 14) + SPARK(-120, 40, 12) +
    P('M-100 16L-96 -74L-54 -40Z', '#3b3f8f') + P('M14 16L10 -74L-32 -40Z', '#3b3f8f') + E(-43, 20, 80, 70, '#3b3f8f') +
    E(-72, 12, 15, 17, '#ffe066', 6) + E(-14, 12, 15, 17, '#ffe066', 6) + E(-72, 14, 5, 12, INK, 0) + E(-14, 14, 5, 12, INK, 0) + P('M-50 44L-36 44L-43 52Z', '#ff9fcf', 5) +
    E(-43, -46, 78, 16, '#6f55ff') + P('M-92 -50L-34 -156L6 -50Z', '#6f55ff') + STAR(-38, -86, 14, '#ffe066', 5) + E(72, 36, 20, 16, '#3b3f8f'),

  black_cat: () =>
    P('M70 -120A48 48 0 1 0 120 -60A38 38 0 1 1 70 -120Z', '#ffe066', 7) +
    P('M-40 110Q-90 110 -90 40Q-90 -10 -50 -30L-60 -100L-20 -60L20 -60L60 -100L50 -30Q90 -10 90 40Q90 110 40 110Z', '#2d2a36') + P('M80 90Q130 80 120 30Q118 10 104 14', 'none', 18) + `<path d="M80 90Q130 80 120 30Q118 10 104 14" fill="none" stroke="#2d2a36" stroke-width="8" stroke-linecap="round"/>` +
    E(-26, -10, 14, 16, '#ffe066', 5) + E(26, -10, 14, 16, '#ffe066', 5) + E(-26, -8, 4, 12, INK, 0) + E(26, -8, 4, 12, INK, 0) + T('13', 0, 80, 54, '#ffe066'),

  maker_handshake: () =>
    P('M-130 -20L-70 -40L-20 -20L40 -40L130 -20L130 50L80 60L20 100Q0 110 -14 96L-70 50L-130 50Z', '#ffd8b8') +
    P('M-20 -20L30 20Q44 30 34 42Q24 50 12 40', 'none', 8) + [[-6, 60], [14, 76], [-26, 44]].map(([x, y]) => E(x, y, 16, 10, '#ffd8b8', 7, 40)).join('') +
    R(-150, -40, 36, 100, 8, '#ffd54a') + R(114, -40, 36, 100, 8, '#ffd54a') + SPARK(0, -90, 22, '#ffe066') + SPARK(-70, -96, 12) + SPARK(70, -96, 12),
};

// ---- badge frame -----------------------------------------------------------------------------

const RIMS = {
  common: ['#f2c49a', '#b97a45', '#8a5430'], // bronze
  rare: ['#f4f7fb', '#b6c0cd', '#7f8b9b'], // silver
  epic: ['#fff0a6', '#f0b93a', '#b07a14'], // gold
  legend: ['#ffd1ef', '#b9c8ff', '#8a6cff'], // iridescent
};

export function badgeSvg(pin) {
  const [hi, mid, lo] = RIMS[pin.tier] ?? RIMS.common;
  const enamel = pin.enamel;
  const defs = `
<linearGradient id="rim" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${hi}"/><stop offset="0.55" stop-color="${mid}"/><stop offset="1" stop-color="${lo}"/></linearGradient>
<linearGradient id="rimIn" x1="1" y1="1" x2="0" y2="0"><stop offset="0" stop-color="${hi}"/><stop offset="1" stop-color="${lo}"/></linearGradient>
${pin.tier === 'legend' ? `<linearGradient id="holo" x1="0" y1="0" x2="1" y2="0.4"><stop offset="0" stop-color="#ff9ad5"/><stop offset="0.35" stop-color="#ffe98a"/><stop offset="0.65" stop-color="#9af0d0"/><stop offset="1" stop-color="#9ab8ff"/></linearGradient>` : ''}
<clipPath id="disc"><circle cx="${S}" cy="${S}" r="196"/></clipPath>`;
  const parts = [];
  // Rim with scalloped edge for higher tiers.
  const teeth = { common: 0, rare: 16, epic: 20, legend: 24 }[pin.tier] ?? 0;
  if (teeth) {
    const pts = [];
    for (let i = 0; i < teeth * 2; i++) {
      const a = (i / (teeth * 2)) * Math.PI * 2;
      const r = i % 2 ? 236 : 222;
      pts.push([S + Math.cos(a) * r, S + Math.sin(a) * r]);
    }
    parts.push(`<path d="${smoothD(pts, true, 0.7)}" fill="${pin.tier === 'legend' ? 'url(#holo)' : 'url(#rim)'}" stroke="${INK}" stroke-width="10" stroke-linejoin="round"/>`);
  } else {
    parts.push(`<circle cx="${S}" cy="${S}" r="232" fill="url(#rim)" stroke="${INK}" stroke-width="10"/>`);
  }
  parts.push(`<circle cx="${S}" cy="${S}" r="208" fill="url(#rimIn)" stroke="${INK}" stroke-width="6"/>`);
  // Enamel in flat tones (a darker rim under a lighter face) keeps the files small.
  parts.push(`<circle cx="${S}" cy="${S}" r="196" fill="${shade(enamel, 0.18)}" stroke="${INK}" stroke-width="8"/>`);
  parts.push(`<circle cx="${S - 6}" cy="${S - 8}" r="184" fill="${enamel}"/>`);
  parts.push(`<circle cx="${S - 30}" cy="${S - 40}" r="120" fill="${tint(enamel, 0.12)}"/>`);
  // Soft sunburst in the enamel.
  let rays = '';
  for (let i = 0; i < 24; i += 2) {
    const a0 = (i / 24) * Math.PI * 2, a1 = ((i + 1) / 24) * Math.PI * 2;
    rays += `M${S} ${S}L${n(S + Math.cos(a0) * 220)} ${n(S + Math.sin(a0) * 220)}L${n(S + Math.cos(a1) * 220)} ${n(S + Math.sin(a1) * 220)}Z`;
  }
  parts.push(`<g clip-path="url(#disc)"><path d="${rays}" fill="#ffffff" opacity="0.08"/></g>`);
  parts.push(`<g transform="translate(${S} ${S + 6})">${EMBLEMS[pin.id]()}</g>`);
  // Gloss.
  parts.push(`<g clip-path="url(#disc)"><path d="M${S - 170} ${S - 40}A180 180 0 0 1 ${S + 60} ${S - 176}A230 230 0 0 0 ${S - 170} ${S - 40}Z" fill="#ffffff" opacity="0.28"/></g>`);
  // Tier pips on the lower rim.
  const pips = { common: 1, rare: 2, epic: 3, legend: 4 }[pin.tier] ?? 1;
  for (let i = 0; i < pips; i++) {
    const a = Math.PI / 2 + (i - (pips - 1) / 2) * 0.2;
    parts.push(`<path d="${starD(S + Math.cos(a) * 220, S + Math.sin(a) * 220, 15)}" fill="#fff6c8" stroke="${INK}" stroke-width="5" stroke-linejoin="round"/>`);
  }
  return svgDoc(512, 512, parts.join(''), defs);
}

export function drawPin(pin) {
  if (!EMBLEMS[pin.id]) throw new Error(`no emblem for pin ${pin.id}`);
  return rasterise(badgeSvg(pin));
}

export { EMBLEMS };
