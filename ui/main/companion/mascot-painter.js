// Paints the chosen pet on every mascot canvas of the page (`canvas.sprite-canvas`), animated by
// the agents' motion stage: one animation-frame loop for the page's life, at most 30 ticks a
// second (4 under reduced motion), none while the document is hidden. Sheets load once, on first
// use; each cell's trimmed box is computed once. Until a sheet is ready a drawn placeholder cat
// stands in.
import { spriteSheets } from '../spine/images.js';
import { uiState } from '../spine/state.js';
import { resolveMotionStage } from '../usage/snapshot-model.js';
import { DEFAULT_PET } from '../spine/constants.js';
import { framePlacement, mascotEntry, mascotFrame, trimmedBox } from '../spine/mascots.js';

const TICK_MS = 1000 / 30;
const REDUCED_TICK_MS = 250;
const FALLBACK_WIDTH = 240;
const FALLBACK_HEIGHT = 120;

const sheets = new Map(); // pet id -> { image, ready }
const boxes = new Map(); // "id:column:row" -> trimmed box
let scratch = null;
let reducedMotion = null;
let lastTick = Number.NEGATIVE_INFINITY;

function sheetOf(id) {
  let sheet = sheets.get(id);
  if (sheet) return sheet;
  const url = spriteSheets[`${mascotEntry(id).sheet}-sprite`] ?? spriteSheets[`${mascotEntry(DEFAULT_PET).sheet}-sprite`];
  const image = new Image();
  sheet = { image, ready: false };
  image.addEventListener('load', () => {
    sheet.ready = true;
  });
  if (url) image.src = url;
  sheets.set(id, sheet);
  return sheet;
}

function cellBox(id, image, cell) {
  const key = `${id}:${cell.column}:${cell.row}`;
  if (boxes.has(key)) return boxes.get(key);
  const whole = { x: 0, y: 0, width: cell.width, height: cell.height };
  scratch ??= document.createElement('canvas');
  scratch.width = cell.width;
  scratch.height = cell.height;
  const context = scratch.getContext('2d', { willReadFrequently: true });
  if (!context) return whole;
  context.clearRect(0, 0, cell.width, cell.height);
  context.drawImage(image, cell.x, cell.y, cell.width, cell.height, 0, 0, cell.width, cell.height);
  const box = trimmedBox(context.getImageData(0, 0, cell.width, cell.height).data, cell.width, cell.height);
  boxes.set(key, box);
  return box;
}

function drawFromSheet(context, id, image, frame, width, height) {
  const mascot = mascotEntry(id);
  const cellWidth = Math.floor(image.naturalWidth / mascot.columns);
  const cellHeight = Math.floor(image.naturalHeight / mascot.rows);
  const cell = { column: frame.column, row: frame.row, x: frame.column * cellWidth, y: frame.row * cellHeight, width: cellWidth, height: cellHeight };
  const box = cellBox(mascot.id, image, cell);
  const place = framePlacement(box, width, height, mascot.zoom);
  context.drawImage(image, cell.x + box.x, cell.y + box.y, box.width, box.height, place.x, place.y, place.width, place.height);
}

// The drawn cat shown while a sheet is not ready.
function drawPlaceholder(context, width, height, t, sleeping) {
  const W = width;
  const H = height;
  const ink = '#20242c';
  context.lineCap = 'round';
  context.lineJoin = 'round';
  context.strokeStyle = ink;
  context.fillStyle = ink;
  context.lineWidth = Math.max(5, W * 0.035);
  const ellipse = (x, y, rx, ry) => {
    context.beginPath();
    context.ellipse(x, y, rx, ry, 0, 0, Math.PI * 2);
    context.fill();
  };
  const triangle = (points) => {
    context.beginPath();
    context.moveTo(points[0] * W, points[1] * H);
    context.lineTo(points[2] * W, points[3] * H);
    context.lineTo(points[4] * W, points[5] * H);
    context.closePath();
    context.fill();
  };
  const line = (x0, y0, x1, y1) => {
    context.beginPath();
    context.moveTo(x0, y0);
    context.lineTo(x1, y1);
    context.stroke();
  };
  ellipse(0.42 * W, 0.52 * H, 0.25 * W, 0.18 * H);
  ellipse(0.73 * W, 0.4 * H, 0.15 * W, 0.15 * W);
  triangle([0.66, 0.3, 0.69, 0.08, 0.75, 0.29]);
  triangle([0.78, 0.31, 0.86, 0.11, 0.87, 0.37]);
  context.beginPath();
  context.arc(0.18 * W, 0.5 * H, 0.15 * W, 0.85 * Math.PI, 1.9 * Math.PI);
  context.stroke();
  const s = sleeping ? 0 : Math.sin(t / 90) * 0.08 * W;
  line(0.37 * W, 0.66 * H, 0.28 * W + s, 0.88 * H);
  line(0.5 * W, 0.66 * H, 0.6 * W - s, 0.88 * H);
  line(0.63 * W, 0.63 * H, 0.73 * W + s, 0.82 * H);
  context.fillStyle = '#394050';
  ellipse(0.33 * W, 0.4 * H, 0.055 * W, 0.045 * H);
  context.fillStyle = '#75e8c2';
  ellipse(0.75 * W, 0.37 * H, 0.018 * W, 0.018 * W);
  ellipse(0.84 * W, 0.37 * H, 0.018 * W, 0.018 * W);
}

function drawCanvas(canvas, t) {
  const id = mascotEntry(canvas.getAttribute('data-sprite-style') ?? 'cat').id;
  const processCount = uiState.snapshot?.activity?.processCount;
  const stage = resolveMotionStage(canvas.getAttribute('data-sprite-stage') || uiState.stage, processCount);
  const width = canvas.clientWidth || FALLBACK_WIDTH;
  const height = canvas.clientHeight || FALLBACK_HEIGHT;
  const ratio = window.devicePixelRatio || 1;
  const pixelWidth = Math.max(1, Math.round(width * ratio));
  const pixelHeight = Math.max(1, Math.round(height * ratio));
  // Assigning a size clears and reallocates the canvas, so only a change is assigned.
  if (canvas.width !== pixelWidth) canvas.width = pixelWidth;
  if (canvas.height !== pixelHeight) canvas.height = pixelHeight;
  const context = canvas.getContext('2d');
  if (!context) return;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  const sheet = sheetOf(id);
  if (sheet.ready && sheet.image.naturalWidth > 0) drawFromSheet(context, id, sheet.image, mascotFrame(id, stage, t), width, height);
  else drawPlaceholder(context, width, height, t, stage === 'sleeping');
}

// Draws every mascot canvas of the document at time `t`.
export function drawMascotFrames(t) {
  for (const canvas of document.querySelectorAll('canvas.sprite-canvas')) drawCanvas(canvas, t);
}

const reduced = () => reducedMotion?.matches === true;

function mascotLoop(now) {
  requestAnimationFrame(mascotLoop);
  if (document.hidden) return;
  if (now - lastTick < (reduced() ? REDUCED_TICK_MS : TICK_MS)) return;
  lastTick = now;
  drawMascotFrames(reduced() ? 0 : now);
}

function redrawNow() {
  lastTick = Number.NEGATIVE_INFINITY;
  drawMascotFrames(reduced() ? 0 : performance.now());
}

// At start-up: the document's visibility and the reduced-motion preference redraw at once.
export function installMascotListeners(reducedMotionQuery) {
  reducedMotion = reducedMotionQuery ?? null;
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) redrawNow();
  });
  reducedMotion?.addEventListener?.('change', redrawNow);
}

// The loop's first frame.
export function startMascotLoop() {
  requestAnimationFrame(mascotLoop);
}
