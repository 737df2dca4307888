// Covers, setup art and other illustrations, the logo and the application icons. Flat scenes
// with soft skies; the pets themselves appear, drawn by the same rigs as the sprite sheets.
import { rasterise } from './render.mjs';
import { encodePng } from './png.mjs';
import { svgDoc, n, tint, smoothD, rng, polygonD } from './svg.mjs';
import { motion } from './pets/motion.mjs';
import { PETS } from './pets/index.mjs';

const INK = '#2a2230';
const SW = 8;

const st = (fill, sw = SW, extra = '') => `fill="${fill}" stroke="${sw ? INK : 'none'}" stroke-width="${sw}" stroke-linejoin="round" stroke-linecap="round"${extra}`;
const P = (d, fill, sw = SW, extra = '') => `<path d="${d}" ${st(fill, sw, extra)}/>`;
const C = (x, y, r, fill, sw = SW, extra = '') => `<circle cx="${n(x)}" cy="${n(y)}" r="${n(r)}" ${st(fill, sw, extra)}/>`;
const E = (x, y, rx, ry, fill, sw = SW, extra = '') => `<ellipse cx="${n(x)}" cy="${n(y)}" rx="${n(rx)}" ry="${n(ry)}" ${st(fill, sw, extra)}/>`;
const R = (x, y, w, h, r, fill, sw = SW, extra = '') => `<rect x="${n(x)}" y="${n(y)}" width="${n(w)}" height="${n(h)}" rx="${n(r)}" ${st(fill, sw, extra)}/>`;
const L = (pts, color, w, extra = '') => `<path d="${pts.map(([x, y], i) => `${i ? 'L' : 'M'}${n(x)} ${n(y)}`).join('')}" fill="none" stroke="${color}" stroke-width="${w}" stroke-linecap="round" stroke-linejoin="round"${extra}/>`;
const G = (body, tr) => `<g transform="${tr}">${body}</g>`;

function linear(id, stops, x2 = 0, y2 = 1) {
  return `<linearGradient id="${id}" x1="0" y1="0" x2="${x2}" y2="${y2}">${stops.map(([o, c]) => `<stop offset="${o}" stop-color="${c}"/>`).join('')}</linearGradient>`;
}

/** A pet from the sprite rigs, standing with its feet at (x, y), scaled by s. */
function pet(id, stage, p, x, y, s, flip = false) {
  const d = PETS[id](motion(stage, p));
  return { defs: d.defs, body: G(d.body, `translate(${n(x)} ${n(y)}) scale(${flip ? -s : s} ${s})`) };
}

function cloud(x, y, s, fill = '#ffffff', opacity = 1) {
  return G(`<path d="M-60 20a30 30 0 0 1 20-46a40 40 0 0 1 70-10a34 34 0 0 1 50 36a22 22 0 0 1-10 20Q5 32 -60 20Z" fill="${fill}" opacity="${opacity}"/>`, `translate(${n(x)} ${n(y)}) scale(${s})`);
}

function stars(W, H, count, seed, color = '#ffffff', maxY = 1) {
  const r = rng(seed);
  let out = '';
  for (let i = 0; i < count; i++) {
    const x = r() * W, y = r() * H * maxY, s = 1 + r() * 2.5;
    out += `<circle cx="${n(x)}" cy="${n(y)}" r="${n(s)}" fill="${color}" opacity="${n(0.4 + r() * 0.6)}"/>`;
  }
  return out;
}

function sparkle(x, y, r, fill = '#ffffff', sw = 5) {
  return P(`M${n(x)} ${n(y - r)}Q${n(x + r * 0.18)} ${n(y - r * 0.18)} ${n(x + r)} ${n(y)}Q${n(x + r * 0.18)} ${n(y + r * 0.18)} ${n(x)} ${n(y + r)}Q${n(x - r * 0.18)} ${n(y + r * 0.18)} ${n(x - r)} ${n(y)}Q${n(x - r * 0.18)} ${n(y - r * 0.18)} ${n(x)} ${n(y - r)}Z`, fill, sw);
}

function hills(W, baseY, amp, seed, fill, sw = SW) {
  const r = rng(seed);
  const pts = [];
  const count = 6;
  for (let i = 0; i <= count; i++) pts.push([(i / count) * (W + 200) - 100, baseY - r() * amp]);
  return P(`${smoothD(pts)}L${W + 100} ${baseY + 2000}L-100 ${baseY + 2000}Z`, fill, sw);
}

/** A window frame with a title bar, as used in the app scenes. */
function appWindow(x, y, w, h, body, accent = '#6f55ff') {
  return (
    R(x + 10, y + 14, w, h, 26, '#000000', 0, ' opacity="0.12"') +
    R(x, y, w, h, 26, '#ffffff') +
    `<path d="M${x + 4} ${y + 48}L${x + w - 4} ${y + 48}" stroke="${INK}" stroke-width="6"/>` +
    C(x + 30, y + 25, 8, '#ff5e6c', 4) + C(x + 56, y + 25, 8, '#ffd54a', 4) + C(x + 82, y + 25, 8, '#5fd68a', 4) +
    R(x + w - 130, y + 16, 100, 18, 9, tint(accent, 0.7), 0) +
    body
  );
}

function barChart(x, y, w, h, values, colors) {
  const bw = w / values.length;
  let out = '';
  values.forEach((v, i) => {
    const bh = v * h;
    out += R(x + i * bw + bw * 0.15, y + h - bh, bw * 0.7, bh, 10, colors[i % colors.length], 6);
  });
  return out;
}

function lineChart(x, y, w, h, values, color, width = 10) {
  const pts = values.map((v, i) => [x + (i / (values.length - 1)) * w, y + h - v * h]);
  return `<path d="${smoothD(pts)}" fill="none" stroke="${INK}" stroke-width="${width + SW}" stroke-linecap="round"/><path d="${smoothD(pts)}" fill="none" stroke="${color}" stroke-width="${width}" stroke-linecap="round"/>` + pts.map(([px, py], i) => (i % 2 === 0 ? C(px, py, width * 0.9, '#ffffff', 6) : '')).join('');
}

// ---- scenes ----------------------------------------------------------------------------------

const SCENES = {
  'report-daily-cover-art': (W, H) => {
    const defs = [linear('sky', [[0, '#ffd9a8'], [0.55, '#ffb38a'], [1, '#ff9f9f']])];
    const cat = pet('cuteCatOrange', 'walking', 0.15, 890, 586, 1.5);
    defs.push(cat.defs);
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>`;
    let rays = '';
    for (let i = 0; i < 14; i++) {
      const a = Math.PI + (i / 13) * Math.PI;
      rays += `M${W / 2} 560L${n(W / 2 + Math.cos(a - 0.05) * 900)} ${n(560 + Math.sin(a - 0.05) * 900)}L${n(W / 2 + Math.cos(a + 0.05) * 900)} ${n(560 + Math.sin(a + 0.05) * 900)}Z`;
    }
    body += `<path d="${rays}" fill="#fff3d6" opacity="0.35"/>`;
    body += C(W / 2, 560, 170, '#ffe27a', SW) + C(W / 2, 560, 130, '#fff1b0', 0);
    body += cloud(250, 170, 1.6, '#ffffff', 0.9) + cloud(1080, 120, 1.2, '#ffffff', 0.85) + cloud(1180, 300, 0.8, '#ffffff', 0.7);
    body += hills(W, 600, 80, 3, '#8fd47f') + hills(W, 660, 60, 9, '#6cbf6a');
    body += lineChart(140, 300, 1060, 200, [0.1, 0.25, 0.2, 0.45, 0.4, 0.7, 0.62, 0.9], '#6f55ff', 12);
    body += cat.body;
    body += sparkle(200, 110, 26) + sparkle(1210, 220, 20);
    return { defs: defs.join(''), body };
  },

  'report-weekly-cover-art': (W, H) => {
    const defs = [linear('sky', [[0, '#5b6cff'], [1, '#a7b8ff']])];
    const cat = pet('cuteCatOrange', 'running', 0.3, 0, 0, 1.1);
    defs.push(cat.defs);
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>` + stars(W, H, 60, 5, '#ffffff', 0.45);
    body += C(1150, 140, 60, '#fff4c2', SW);
    body += cloud(220, 180, 1.3, '#ffffff', 0.35) + cloud(760, 120, 1.0, '#ffffff', 0.3);
    const heights = [0.35, 0.55, 0.45, 0.75, 0.6, 0.9, 0.5];
    const colors = ['#ff8a3d', '#ffd54a', '#5fd68a', '#58c8ff', '#b07aff', '#ff5e7a', '#4fd1c5'];
    const bw = 130, gap = 34, x0 = (W - (7 * bw + 6 * gap)) / 2, base = 660;
    heights.forEach((hh, i) => {
      const x = x0 + i * (bw + gap), h = hh * 440;
      body += R(x, base - h, bw, h + 40, 18, colors[i]);
      for (let j = 0; j < Math.floor(h / 60); j++) body += R(x + 26, base - h + 30 + j * 60, 26, 30, 6, '#ffffff', 0, ' opacity="0.55"') + R(x + 78, base - h + 30 + j * 60, 26, 30, 6, '#ffffff', 0, ' opacity="0.55"');
    });
    body += R(-20, base, W + 40, 200, 0, '#3a3f7a');
    body += G(cat.body, `translate(${n(x0 + 5 * (bw + gap) + bw / 2)} ${n(base - 0.9 * 440)})`);
    return { defs: defs.join(''), body };
  },

  'report-monthly-cover-art': (W, H) => {
    const defs = [linear('sky', [[0, '#1f2257'], [1, '#4a3f8f']])];
    const cat = pet('cuteCatOrange', 'sleeping', 0.25, 0, 0, 1.2);
    defs.push(cat.defs);
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>` + stars(W, H, 140, 11, '#ffffff', 0.8);
    // Moon phases across the month.
    for (let i = 0; i < 8; i++) {
      const x = 190 + i * 138, y = 150, r = 40, k = Math.cos((i / 8) * Math.PI * 2);
      body += C(x, y, r, '#3b3f7a', 6) + `<path d="M${x} ${y - r}A${r} ${r} 0 0 1 ${x} ${y + r}A${n(Math.abs(k) * r)} ${r} 0 0 ${k > 0 ? 0 : 1} ${x} ${y - r}Z" fill="#fff1b0"/>`;
    }
    body += hills(W, 640, 70, 21, '#2f3370') + hills(W, 690, 50, 27, '#262a5e');
    // Big crescent with the cat asleep on it.
    body += P('M560 560A190 190 0 1 0 830 330A150 150 0 1 1 560 560Z', '#ffe27a');
    body += G(cat.body, 'translate(640 520) rotate(-8)');
    body += sparkle(1120, 330, 26, '#fff1b0') + sparkle(260, 380, 20, '#fff1b0');
    return { defs: defs.join(''), body };
  },

  'pro-onboarding-welcome-art': (W, H) => {
    const defs = [linear('sky', [[0, '#e9e4ff'], [1, '#cfe9ff']])];
    const cat = pet('cuteCatOrange', 'walking', 0.5, 0, 0, 1.6);
    const dog = pet('shibaInu', 'walking', 0.2, 0, 0, 1.3);
    const blob = pet('slime', 'walking', 0.3, 0, 0, 1.2);
    defs.push(cat.defs, dog.defs, blob.defs);
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>`;
    const r = rng(7);
    const confetti = ['#ff8a3d', '#ffd54a', '#5fd68a', '#58c8ff', '#b07aff', '#ff5e7a'];
    for (let i = 0; i < 60; i++) body += R(r() * W, r() * 420, 14, 24, 4, confetti[i % 6], 0, ` transform="rotate(${n(r() * 180)} ${n(r() * W)} ${n(r() * 420)})"`);
    body += E(W / 2, 690, 560, 70, '#b9b0ff', 0, ' opacity="0.45"');
    body += G(cat.body, 'translate(672 660)') + G(dog.body, 'translate(380 668)') + G(blob.body, 'translate(980 664)');
    body += P('M560 150Q560 100 610 100L900 100Q950 100 950 150L950 250Q950 300 900 300L700 300L640 350L652 300L610 300Q560 300 560 250Z', '#ffffff');
    // A heart and a waving paw instead of words, so the picture suits every language.
    body += P('M700 250C630 210 640 140 684 140C704 140 716 152 722 168C728 152 740 140 760 140C804 140 814 210 744 250L722 264Z', '#ff5e7a');
    body += G(P('M0 40Q-34 40 -34 4Q-34 -20 -16 -24Q-16 -46 0 -46Q16 -46 16 -24Q34 -20 34 4Q34 40 0 40Z', '#f6a24b') + E(0, 10, 14, 11, '#ff9fb0', 0) + C(-14, -16, 6, '#ff9fb0', 0) + C(0, -24, 6, '#ff9fb0', 0) + C(14, -16, 6, '#ff9fb0', 0), 'translate(850 200) rotate(18)');
    body += sparkle(470, 180, 30, '#ffd54a') + sparkle(1060, 220, 24, '#ffd54a');
    return { defs: defs.join(''), body };
  },

  'pro-onboarding-install-art': (W, H) => {
    const defs = [linear('sky', [[0, '#dff7ef'], [1, '#c9e6ff']])];
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>`;
    const gear = (x, y, r, teeth, fill) => {
      const pts = [];
      for (let i = 0; i < teeth * 4; i++) {
        const a = (i / (teeth * 4)) * Math.PI * 2;
        const rr = i % 4 < 2 ? r : r * 0.8;
        pts.push([x + Math.cos(a) * rr, y + Math.sin(a) * rr]);
      }
      return P(polygonD(pts), fill) + C(x, y, r * 0.35, tint(fill, 0.5));
    };
    body += gear(190, 170, 90, 10, '#9aa6b8') + gear(320, 110, 56, 8, '#c3ccd8') + gear(1150, 600, 100, 11, '#9aa6b8');
    // App box on the left, connector box on the right, joined by a cable and plug.
    body += appWindow(120, 300, 420, 320, R(160, 380, 340, 40, 12, '#efeaff', 0) + R(160, 440, 220, 24, 10, '#d6ccff', 0) + R(160, 480, 280, 24, 10, '#d6ccff', 0) + R(160, 540, 120, 50, 16, '#6f55ff', 6));
    body += R(830, 290, 360, 300, 40, '#4fd1c5') + R(870, 330, 280, 70, 20, '#2f9e95', 6) + C(910, 365, 14, '#7bf1d6', 5) + C(960, 365, 14, '#ffd54a', 5) + R(880, 430, 260, 120, 24, '#e6fffa', 6) + `<text x="1010" y="508" text-anchor="middle" font-family="Pretendard" font-weight="900" font-size="48" fill="#2f9e95">:8765</text>`;
    body += `<path d="M540 470C640 470 620 620 720 600" fill="none" stroke="${INK}" stroke-width="30" stroke-linecap="round"/><path d="M540 470C640 470 620 620 720 600" fill="none" stroke="#6f55ff" stroke-width="16" stroke-linecap="round"/>`;
    body += R(700, 570, 70, 60, 14, '#c3ccd8') + R(770, 580, 30, 12, 4, '#ffd54a', 6) + R(770, 606, 30, 12, 4, '#ffd54a', 6);
    body += R(800, 560, 30, 80, 10, '#2f9e95');
    body += sparkle(790, 520, 26, '#ffd54a') + sparkle(700, 680, 18, '#ffd54a');
    return { defs: defs.join(''), body };
  },

  'pro-onboarding-live-data-art': (W, H) => {
    const defs = [linear('sky', [[0, '#1d2440'], [1, '#2b3a66']])];
    const cat = pet('cuteCatOrange', 'sprinting', 0.3, 0, 0, 1.0);
    defs.push(cat.defs);
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>` + stars(W, H, 50, 3, '#9fb4ff', 1);
    body += appWindow(170, 110, 1000, 560,
      R(210, 190, 440, 260, 20, '#f3f1ff', 0) + lineChart(240, 220, 380, 200, [0.2, 0.5, 0.35, 0.6, 0.4, 0.8, 0.7], '#6f55ff', 10) +
      R(690, 190, 440, 120, 20, '#eafaf4', 0) + `<path d="M720 250L800 250L825 205L860 295L890 230L910 250L1100 250" fill="none" stroke="#2fbf8a" stroke-width="10" stroke-linecap="round" stroke-linejoin="round"/>` +
      R(690, 330, 210, 120, 20, '#fff6e4', 0) + `<path d="M730 420A65 65 0 0 1 860 420" fill="none" stroke="#ffd9a8" stroke-width="18" stroke-linecap="round"/><path d="M730 420A65 65 0 0 1 838 372" fill="none" stroke="#ff8a3d" stroke-width="18" stroke-linecap="round"/>` +
      R(920, 330, 210, 120, 20, '#ffeef2', 0) + barChart(940, 350, 170, 80, [0.4, 0.7, 0.5, 0.9, 0.6], ['#ff5e7a']) +
      R(210, 480, 920, 150, 20, '#f7f7fb', 0) + [0, 1, 2].map((i) => R(240, 505 + i * 40, 300 + i * 120, 22, 11, ['#58c8ff', '#b07aff', '#5fd68a'][i], 0)).join(''));
    body += G(cat.body, 'translate(980 120)');
    body += C(1140, 140, 14, '#ff5e6c', 0) + `<circle cx="1140" cy="140" r="26" fill="none" stroke="#ff5e6c" stroke-width="5" opacity="0.6"/>`;
    return { defs: defs.join(''), body };
  },

  'news-store-fallback-art': (W, H) => {
    const defs = [linear('sky', [[0, '#fff0e0'], [1, '#ffe0ec']])];
    const cat = pet('cuteCatCalico', 'walking', 0.1, 0, 0, 1.3);
    defs.push(cat.defs);
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>`;
    // Storefront with a striped awning.
    body += R(240, 180, 860, 520, 20, '#ffffff');
    let stripes = '';
    for (let i = 0; i < 10; i++) stripes += `M${260 + i * 86} 120L${346 + i * 86} 120L${346 + i * 86} 230Q${303 + i * 86} 270 ${260 + i * 86} 230Z`;
    body += `<path d="${stripes}" fill="#ff8a3d" stroke="${INK}" stroke-width="${SW}" stroke-linejoin="round"/>`;
    body += R(230, 90, 880, 44, 14, '#ff5e6c');
    // Newspapers and cards on shelves.
    const cards = [['#58c8ff', 300], ['#5fd68a', 500], ['#b07aff', 700], ['#ffd54a', 900]];
    for (const [c, x] of cards) body += R(x, 300, 150, 190, 14, '#ffffff') + R(x + 16, 316, 118, 70, 8, c, 5) + R(x + 16, 400, 118, 14, 7, '#d9dde6', 0) + R(x + 16, 424, 80, 14, 7, '#d9dde6', 0) + R(x + 16, 448, 100, 14, 7, '#d9dde6', 0);
    body += R(270, 520, 800, 26, 10, '#c17c45');
    body += G(R(-80, -56, 160, 112, 10, '#ffffff') + R(-64, -40, 128, 20, 6, INK, 0) + R(-64, -8, 60, 46, 6, '#ffd54a', 5) + R(8, -8, 56, 10, 5, '#d9dde6', 0) + R(8, 12, 56, 10, 5, '#d9dde6', 0) + R(8, 32, 40, 10, 5, '#d9dde6', 0), 'translate(1010 610) rotate(-12)');
    body += G(cat.body, 'translate(560 700)');
    body += sparkle(180, 200, 24, '#ffd54a') + sparkle(1180, 300, 28, '#ffd54a');
    return { defs: defs.join(''), body };
  },

  'usage-lab-diagnostics-art': (W, H) => {
    const defs = [linear('sky', [[0, '#e4f5ff'], [1, '#efe8ff']]), linear('liquid', [[0, '#7bf1d6'], [1, '#2fbf8a']])];
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>`;
    body += C(384, 384, 300, '#ffffff', 0, ' opacity="0.6"');
    // Flask with bubbling liquid.
    body += `<clipPath id="flask"><path d="M330 170L330 330L200 560Q180 610 230 620L540 620Q590 610 570 560L440 330L440 170Z"/></clipPath>`;
    body += P('M330 170L330 330L200 560Q180 610 230 620L540 620Q590 610 570 560L440 330L440 170Z', '#ffffff');
    body += `<g clip-path="url(#flask)"><rect x="150" y="440" width="500" height="220" fill="url(#liquid)"/><path d="M150 450Q250 420 385 450T650 450L650 470L150 470Z" fill="#a9ffe8"/></g>`;
    body += P('M330 170L330 330L200 560Q180 610 230 620L540 620Q590 610 570 560L440 330L440 170Z', 'none');
    body += R(310, 140, 150, 40, 14, '#c3ccd8');
    body += C(330, 520, 18, '#e6fffa', 5) + C(420, 560, 12, '#e6fffa', 5) + C(380, 380, 14, '#e6fffa', 5) + C(420, 290, 10, '#e6fffa', 5) + C(380, 230, 16, '#e6fffa', 5);
    // Magnifier over a small chart.
    body += R(470, 120, 220, 160, 20, '#ffffff') + barChart(490, 150, 180, 110, [0.3, 0.6, 0.45, 0.85], ['#58c8ff', '#b07aff', '#ff8a3d', '#5fd68a']);
    body += `<path d="M150 700L250 600" stroke="${INK}" stroke-width="34" stroke-linecap="round"/><path d="M150 700L250 600" stroke="#8a5a3b" stroke-width="20" stroke-linecap="round"/>` + C(300, 550, 80, '#dff3ff') + C(300, 550, 56, '#ffffff', 0, ' opacity="0.6"');
    body += sparkle(640, 420, 26, '#ffd54a') + sparkle(120, 180, 22, '#ffd54a');
    return { defs: defs.join(''), body };
  },

  'connected-home-devices-art': (W, H) => {
    const defs = [linear('sky', [[0, '#e6f7ff'], [1, '#e9ffe9']])];
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>` + cloud(200, 150, 1.2) + cloud(1100, 120, 1.0);
    body += hills(W, 660, 50, 4, '#a6e39a');
    // House in the middle.
    body += P('M520 360L672 230L824 360Z', '#ff8a3d') + R(540, 350, 264, 250, 10, '#fff6e4') + R(640, 470, 64, 130, 10, '#c17c45') + R(570, 400, 50, 50, 8, '#bfe8ff') + R(724, 400, 50, 50, 8, '#bfe8ff');
    // Devices around it with dotted links.
    const dots = (x1, y1, x2, y2) => `<path d="M${x1} ${y1}L${x2} ${y2}" stroke="#6f55ff" stroke-width="8" stroke-dasharray="2 18" stroke-linecap="round"/>`;
    body += dots(520, 440, 330, 380) + dots(824, 440, 1010, 380) + dots(672, 600, 672, 680) + dots(560, 300, 420, 200);
    body += R(180, 300, 220, 150, 14, '#ffffff') + R(198, 318, 184, 110, 6, '#6f55ff', 5) + P('M160 450L420 450L440 480L140 480Z', '#c3ccd8');
    body += R(960, 280, 220, 160, 14, '#ffffff') + R(978, 298, 184, 110, 6, '#4fd1c5', 5) + R(1050, 440, 40, 40, 4, '#c3ccd8') + R(1010, 478, 120, 16, 8, '#c3ccd8');
    body += R(380, 120, 80, 140, 16, '#ffffff') + R(390, 136, 60, 100, 6, '#ff8a3d', 5);
    body += C(672, 700, 34, '#ffd54a') + C(672, 700, 14, '#ffffff', 5);
    return { defs: defs.join(''), body };
  },

  'pro-connector-trust-art': (W, H) => {
    const defs = [linear('sky', [[0, '#e9f3ff'], [1, '#e3fff6']]), linear('shield', [[0, '#7bf1d6'], [1, '#2fbf8a']])];
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>`;
    body += C(672, 380, 300, '#ffffff', 0, ' opacity="0.7"');
    body += P('M672 110L900 190Q910 460 672 650Q434 460 444 190Z', 'url(#shield)');
    body += P('M672 170L850 232Q856 440 672 590Q488 440 494 232Z', '#e6fffa', 6);
    body += `<path d="M580 380L650 450L780 300" fill="none" stroke="${INK}" stroke-width="52" stroke-linecap="round" stroke-linejoin="round"/><path d="M580 380L650 450L780 300" fill="none" stroke="#2fbf8a" stroke-width="34" stroke-linecap="round" stroke-linejoin="round"/>`;
    body += R(180, 420, 150, 110, 24, '#c3ccd8') + R(330, 440, 46, 18, 6, '#ffd54a') + R(330, 490, 46, 18, 6, '#ffd54a') + `<path d="M180 475C120 475 120 600 60 600" fill="none" stroke="${INK}" stroke-width="28" stroke-linecap="round"/><path d="M180 475C120 475 120 600 60 600" fill="none" stroke="#6f55ff" stroke-width="14" stroke-linecap="round"/>`;
    body += R(1010, 380, 160, 150, 30, '#ffd54a') + `<path d="M1040 380L1040 330Q1040 280 1090 280Q1140 280 1140 330L1140 380" fill="none" stroke="${INK}" stroke-width="34"/><path d="M1040 380L1040 330Q1040 280 1090 280Q1140 280 1140 330L1140 380" fill="none" stroke="#c3ccd8" stroke-width="18"/>` + C(1090, 445, 16, INK, 0) + R(1082, 450, 16, 40, 6, INK, 0);
    body += sparkle(940, 140, 28, '#ffd54a') + sparkle(400, 160, 20, '#ffd54a');
    return { defs: defs.join(''), body };
  },

  'team-workspace-privacy-art': (W, H) => {
    const defs = [linear('sky', [[0, '#f1ecff'], [1, '#ffeef4']])];
    let body = `<rect width="${W}" height="${H}" fill="url(#sky)"/>`;
    body += E(672, 560, 470, 110, '#c9b8ff');
    body += E(672, 540, 430, 90, '#e8e0ff');
    const people = [[360, 430, '#ff8a3d'], [520, 380, '#58c8ff'], [672, 360, '#5fd68a'], [824, 380, '#b07aff'], [984, 430, '#ff5e7a']];
    for (const [x, y, c] of people) body += P(`M${x - 62} ${y + 150}Q${x - 62} ${y + 50} ${x} ${y + 50}Q${x + 62} ${y + 50} ${x + 62} ${y + 150}Z`, c) + C(x, y, 46, '#ffe0c2') + C(x - 15, y - 4, 5, INK, 0) + C(x + 15, y - 4, 5, INK, 0) + `<path d="M${x - 12} ${y + 16}Q${x} ${y + 26} ${x + 12} ${y + 16}" fill="none" stroke="${INK}" stroke-width="5" stroke-linecap="round"/>`;
    body += R(560, 500, 224, 150, 20, '#ffffff') + R(582, 520, 180, 100, 8, '#6f55ff', 5);
    body += R(1060, 120, 150, 140, 28, '#ffd54a') + `<path d="M1090 120L1090 90Q1090 40 1135 40Q1180 40 1180 90L1180 120" fill="none" stroke="${INK}" stroke-width="30"/><path d="M1090 120L1090 90Q1090 40 1135 40Q1180 40 1180 90L1180 120" fill="none" stroke="#c3ccd8" stroke-width="16"/>` + C(1135, 180, 14, INK, 0) + R(1128, 184, 14, 36, 6, INK, 0);
    body += sparkle(200, 160, 26, '#ffd54a') + sparkle(960, 170, 18, '#ffd54a');
    return { defs: defs.join(''), body };
  },
};

// ---- logo and icons --------------------------------------------------------------------------

/** The brand mark: the orange cat's head on a rounded violet-to-sky tile, drawn for `size` px. */
export function logoSvg(size = 512) {
  const k = size / 512;
  const defs = linear('tile', [[0, '#7b5cff'], [1, '#4fc3ff']], 1, 1);
  // The little status dot is left off where it would be a smudge.
  const badge = `<circle cx="412" cy="412" r="40" fill="#5fd68a" stroke="${INK}" stroke-width="14"/><path d="M390 414L406 430L436 398" fill="none" stroke="#ffffff" stroke-width="14" stroke-linecap="round" stroke-linejoin="round"/>`;
  const body = `<g transform="scale(${k})">
<rect x="24" y="24" width="464" height="464" rx="112" fill="url(#tile)" stroke="${INK}" stroke-width="16"/>
<path d="M48 200Q60 60 200 50L330 46Q150 90 48 200Z" fill="#ffffff" opacity="0.22"/>
<path d="M130 220L150 90L236 160Z" fill="#f6a24b" stroke="${INK}" stroke-width="16" stroke-linejoin="round"/>
<path d="M382 220L362 90L276 160Z" fill="#f6a24b" stroke="${INK}" stroke-width="16" stroke-linejoin="round"/>
<path d="M160 186L166 126L208 160Z" fill="#ff9fb0"/>
<path d="M352 186L346 126L304 160Z" fill="#ff9fb0"/>
<ellipse cx="256" cy="282" rx="158" ry="136" fill="#f6a24b" stroke="${INK}" stroke-width="16"/>
<path d="M226 150L232 196M256 146L256 194M286 150L280 196" stroke="#d97a2b" stroke-width="14" stroke-linecap="round"/>
<ellipse cx="256" cy="338" rx="84" ry="58" fill="#fff4e3"/>
<ellipse cx="196" cy="276" rx="22" ry="30" fill="${INK}"/><circle cx="204" cy="262" r="9" fill="#ffffff"/>
<ellipse cx="316" cy="276" rx="22" ry="30" fill="${INK}"/><circle cx="324" cy="262" r="9" fill="#ffffff"/>
<path d="M240 318L272 318L256 336Z" fill="#ff7d93" stroke="${INK}" stroke-width="8" stroke-linejoin="round"/>
<path d="M226 344Q241 362 256 342Q271 362 286 344" fill="none" stroke="${INK}" stroke-width="8" stroke-linecap="round"/>
<ellipse cx="150" cy="330" rx="26" ry="16" fill="#ff8fa3" opacity="0.7"/><ellipse cx="362" cy="330" rx="26" ry="16" fill="#ff8fa3" opacity="0.7"/>
${size > 32 ? badge : ''}
</g>`;
  return svgDoc(size, size, body, defs);
}

export function drawArt(entry) {
  if (entry.id === 'logo' || entry.id === 'icon' || entry.id.startsWith('icon-')) return rasterise(logoSvg(entry.width));
  const scene = SCENES[entry.id];
  if (!scene) throw new Error(`no scene for ${entry.id}`);
  const { defs, body } = scene(entry.width, entry.height);
  return rasterise(svgDoc(entry.width, entry.height, body, defs));
}

/** An ICO file holding one PNG-compressed image per size (all sizes up to 256). */
export function drawIco(sizes) {
  const images = sizes.map((s) => {
    const img = rasterise(logoSvg(s));
    return { size: s, png: encodePng(img.width, img.height, img.rgba) };
  });
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0); // reserved
  header.writeUInt16LE(1, 2); // type: icon
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach((im, i) => {
    const o = 6 + i * 16;
    header[o] = im.size >= 256 ? 0 : im.size; // 0 means 256
    header[o + 1] = im.size >= 256 ? 0 : im.size;
    header[o + 2] = 0; // no palette
    header[o + 3] = 0;
    header.writeUInt16LE(1, o + 4); // colour planes
    header.writeUInt16LE(32, o + 6); // bits per pixel
    header.writeUInt32LE(im.png.length, o + 8);
    header.writeUInt32LE(offset, o + 12);
    offset += im.png.length;
  });
  return Buffer.concat([header, ...images.map((im) => im.png)]);
}
