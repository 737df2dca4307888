// Paints the chosen pet on every mascot canvas of the page (`canvas.sprite-canvas`), animated by
// the agents' motion stage. A canvas is drawn when its frame changes, and only then: the painter
// wakes at the next change of frame of the canvases on screen (at most 30 times a second), when a
// render adds or changes a canvas, when a sheet arrives and when the window shows the page again;
// nothing runs while no window shows it, and under reduced motion every pet stands still on its
// first frame. Sheets load once, on first use; each cell's trimmed box is computed once. Until a
// sheet is ready a drawn placeholder cat stands in.
import { spriteSheets } from '../spine/images.js';
import { uiState } from '../spine/state.js';
import { resolveMotionStage } from '../usage/snapshot-model.js';
import { DEFAULT_PET } from '../spine/constants.js';
import { framePlacement, mascotEntry, mascotFrame, nextMascotFrameDelay, trimmedBox } from '../spine/mascots.js';

const TICK_MS = 1000 / 30;
// The placeholder's legs move continuously: it is redrawn at every tick.
const PLACEHOLDER_TICK_MS = 100;
const FALLBACK_WIDTH = 240;
const FALLBACK_HEIGHT = 120;

const sheets = new Map(); // pet id -> { image, ready }
const boxes = new Map(); // "id:column:row" -> trimmed box
const drawn = new WeakMap(); // canvas -> what it shows (pet, frame, pixel size)
let scratch = null;
let reducedMotion = null;
let timer = 0;
let observer = null;

function sheetOf(id) {
  let sheet = sheets.get(id);
  if (sheet) return sheet;
  const url = spriteSheets[`${mascotEntry(id).sheet}-sprite`] ?? spriteSheets[`${mascotEntry(DEFAULT_PET).sheet}-sprite`];
  const image = new Image();
  sheet = { image, ready: false };
  image.addEventListener('load', () => {
    sheet.ready = true;
    wake();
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

// Draws one canvas at time `t` when what it shows changed; returns how long until its frame
// changes next (null: it stands still).
function drawCanvas(canvas, t) {
  const id = mascotEntry(canvas.getAttribute('data-sprite-style') ?? 'cat').id;
  const processCount = uiState.snapshot?.activity?.processCount;
  const stage = resolveMotionStage(canvas.getAttribute('data-sprite-stage') || uiState.stage, processCount);
  const width = canvas.clientWidth || FALLBACK_WIDTH;
  const height = canvas.clientHeight || FALLBACK_HEIGHT;
  const ratio = window.devicePixelRatio || 1;
  const pixelWidth = Math.max(1, Math.round(width * ratio));
  const pixelHeight = Math.max(1, Math.round(height * ratio));
  const sheet = sheetOf(id);
  const ready = sheet.ready && sheet.image.naturalWidth > 0;
  const frame = mascotFrame(id, stage, t);
  const shows = ready ? `${id} ${frame.column} ${frame.row}` : `placeholder ${stage === 'sleeping' ? 0 : t}`;
  const key = `${shows} ${width}x${height}@${ratio}`;
  if (drawn.get(canvas) !== key || canvas.width !== pixelWidth || canvas.height !== pixelHeight) {
    // Assigning a size clears and reallocates the canvas, so only a change is assigned.
    if (canvas.width !== pixelWidth) canvas.width = pixelWidth;
    if (canvas.height !== pixelHeight) canvas.height = pixelHeight;
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    if (ready) drawFromSheet(context, id, sheet.image, frame, width, height);
    else drawPlaceholder(context, width, height, t, stage === 'sleeping');
    drawn.set(canvas, key);
  }
  if (!ready) return stage === 'sleeping' ? null : PLACEHOLDER_TICK_MS;
  return nextMascotFrameDelay(id, stage, t, TICK_MS);
}

const reduced = () => reducedMotion?.matches === true;

// Draws every mascot canvas of the document whose frame at time `t` differs from what it shows;
// returns how long until the next change of frame (null: none changes).
export function drawMascotFrames(t) {
  let next = null;
  for (const canvas of document.querySelectorAll('canvas.sprite-canvas')) {
    const delay = drawCanvas(canvas, t);
    if (delay !== null && (next === null || delay < next)) next = delay;
  }
  return next;
}

// Brings every canvas up to date now and waits for the next change of frame.
function wake() {
  clearTimeout(timer);
  timer = 0;
  if (document.hidden) return;
  const still = reduced();
  const next = drawMascotFrames(still ? 0 : performance.now());
  if (next !== null && !still) timer = setTimeout(wake, next);
}

// At start-up: the document's visibility, the window's size and the reduced-motion preference
// bring the canvases up to date at once.
export function installMascotListeners(reducedMotionQuery) {
  reducedMotion = reducedMotionQuery ?? null;
  document.addEventListener('visibilitychange', wake);
  addEventListener('resize', wake);
  reducedMotion?.addEventListener?.('change', wake);
}

// Starts painting: the canvases of the page now, and those a render adds or changes later.
export function startMascotLoop() {
  observer ??= new MutationObserver(wake);
  observer.observe(document.body, { subtree: true, childList: true, attributeFilter: ['data-sprite-style', 'data-sprite-stage', 'class'] });
  wake();
}
