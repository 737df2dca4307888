// The report's square share card drawn on a 2D canvas context: the period's cover over a dark
// ground, the total, three tiles and the top provider. Pure apart from the context it is given,
// so a recording context can check what is drawn.
import { formatMoney, formatSharePercent, formatTokens } from '../usage/format.js';
import { localDayKey } from '../spine/time.js';
import { deltaText } from './report.js';

export const CARD_SIZE = 1080;
const COVER_HEIGHT = 438;
const FONT = '"Pretendard Variable", "Segoe UI", sans-serif';
const MONO = 'Consolas, monospace';
export const CARD_BACKGROUND = '#0d1226';

// A rounded rectangle path (arcs at the corners), for contexts without roundRect.
function roundedRect(ctx, x, y, width, height, radius) {
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + width, y, x + width, y + height, radius);
  ctx.arcTo(x + width, y + height, x, y + height, radius);
  ctx.arcTo(x, y + height, x, y, radius);
  ctx.arcTo(x, y, x + width, y, radius);
  ctx.closePath();
}

function text(ctx, value, x, y, maxWidth, font, colour) {
  ctx.font = font;
  ctx.fillStyle = colour;
  ctx.fillText(value, x, y, maxWidth);
}

// The cover scaled to fill the band, centred and cropped: the source rectangle to draw.
export function coverCrop(width, height, bandWidth = CARD_SIZE, bandHeight = COVER_HEIGHT) {
  const scale = Math.max(bandWidth / width, bandHeight / height);
  const sw = bandWidth / scale;
  const sh = bandHeight / scale;
  return { sx: (width - sw) / 2, sy: (height - sh) / 2, sw, sh };
}

// Draws the card of `report`.
//   cover: the loaded cover image or null; l: text lookup; language: for token and money texts;
//   domain: the maker's web-site domain.
export function drawReportCard(ctx, { report, cover, l, language = 'en', domain }) {
  ctx.fillStyle = CARD_BACKGROUND;
  ctx.fillRect(0, 0, CARD_SIZE, CARD_SIZE);

  const coverWidth = cover?.naturalWidth || cover?.width || 0;
  const coverHeight = cover?.naturalHeight || cover?.height || 0;
  if (cover && coverWidth > 0 && coverHeight > 0) {
    const { sx, sy, sw, sh } = coverCrop(coverWidth, coverHeight);
    ctx.drawImage(cover, sx, sy, sw, sh, 0, 0, CARD_SIZE, COVER_HEIGHT);
    const fade = ctx.createLinearGradient(0, 0, 0, 520);
    fade.addColorStop(0, 'rgba(13, 18, 38, 0.18)');
    fade.addColorStop(0.55, 'rgba(13, 18, 38, 0.62)');
    fade.addColorStop(1, 'rgba(13, 18, 38, 1)');
    ctx.fillStyle = fade;
    ctx.fillRect(0, 0, CARD_SIZE, 540);
  }

  const glow = ctx.createRadialGradient(210, 120, 20, 560, 420, 780);
  glow.addColorStop(0, 'rgba(83, 147, 255, 0.26)');
  glow.addColorStop(0.45, 'rgba(176, 122, 255, 0.16)');
  glow.addColorStop(1, 'rgba(13, 18, 38, 0)');
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, CARD_SIZE, CARD_SIZE);

  ctx.textAlign = 'left';
  text(ctx, report.periodLabel, 96, 128, 860, `600 44px ${FONT}`, 'rgba(255,255,255,.64)');
  text(ctx, report.rangeText, 96, 178, 860, `500 30px ${MONO}`, 'rgba(255,255,255,.44)');
  text(ctx, formatTokens(report.totalTokens, language), 96, 340, 760, `800 128px ${FONT}`, '#ffffff');
  text(ctx, l('statTokens'), 96, 398, 760, `600 38px ${FONT}`, 'rgba(255,255,255,.56)');

  const cost = report.estimatedCostUSD === null ? '—' : formatMoney(report.estimatedCostUSD, language);
  const tiles = [
    [cost, l('reportEstimatedCost')],
    [`${report.activeDays} / ${report.dayCount}`, l('reportActiveDays')],
    [deltaText(report.deltaPercent), l('reportDelta')],
  ];
  tiles.forEach(([value, label], i) => {
    const x = 96 + i * 300;
    roundedRect(ctx, x, 468, 250, 132, 36);
    ctx.fillStyle = 'rgba(24,31,58,.92)';
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = 'rgba(255,255,255,.12)';
    ctx.stroke();
    text(ctx, value, x + 26, 532, 200, `800 46px ${FONT}`, '#ffffff');
    text(ctx, label, x + 26, 574, 200, `500 24px ${FONT}`, 'rgba(255,255,255,.48)');
  });

  const top = report.topKind;
  if (top) {
    roundedRect(ctx, 96, 668, 620, 92, 46);
    ctx.fillStyle = 'rgba(24,31,58,.96)';
    ctx.fill();
    ctx.strokeStyle = 'rgba(255,255,255,.14)';
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(142, 714, 14, 0, Math.PI * 2);
    ctx.fillStyle = '#58c8ff';
    ctx.fill();
    text(ctx, top.name, 178, 726, 300, `700 34px ${FONT}`, '#ffffff');
    text(ctx, formatSharePercent(top.sharePercent), 500, 726, 170, `600 32px ${MONO}`, 'rgba(255,255,255,.55)');
  }

  ctx.textAlign = 'right';
  text(ctx, domain, 984, 964, 420, `600 32px ${MONO}`, 'rgba(255,255,255,.42)');
}

// The card's file name: "norvel-report-<period>-<end day key>.png".
export const reportCardName = (report) => `norvel-report-${report.period}-${localDayKey(report.rangeEnd)}.png`;

// The card as a PNG blob. The embedded font is loaded first so the texts are drawn in it; a cover
// that does not load leaves the band to the ground; an empty encoding is a failure.
//   createCanvas(width, height), loadImage(url) -> image, loadFont() -> promise: the page's
//   facilities; the rest as for drawReportCard.
export async function makeReportCard({ report, coverUrl, createCanvas, loadImage, loadFont, l, language, domain }) {
  await loadFont();
  let cover = null;
  try {
    cover = coverUrl ? await loadImage(coverUrl) : null;
  } catch {
    cover = null;
  }
  const canvas = createCanvas(CARD_SIZE, CARD_SIZE);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d canvas');
  drawReportCard(ctx, { report, cover, l, language, domain });
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob || !(blob.size > 0)) throw new Error('the card did not encode');
  return blob;
}
