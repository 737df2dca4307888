// Paints the chosen pet on every mascot canvas of the page (`canvas.sprite-canvas`), animated by
// the agents' motion stage. A canvas is drawn when its frame changes, and only then, and only
// while it is in view (an intersection observer tells; a canvas scrolled away, hidden or not yet
// placed is left as it is, and one coming into view is brought up to date at once). Every canvas
// steps on one shared grid of moments (30 a second on the page's clock), so that one repaint
// serves every pet that changes at a moment: the painter wakes at the next moment at which a
// canvas in view changes frame, when a render adds or changes a canvas, when a sheet arrives and
// when the window shows the page again; nothing runs while no window shows it, and under reduced
// motion every pet stands still on its first frame. Sheets load once, on first use; each cell's
// trimmed box is computed once, and each row of frames is scaled once to the size a canvas shows
// it at. Until a sheet is ready a drawn placeholder cat stands in.
//
// Inside the program, the shell draws each pet in view over its canvas instead, stepping it at its
// pace: a pet that runs then repaints no page (in Appearance, thirty previews at a sprint). The
// page hands the shell the row of frames it would draw, at the canvas's size (once; after that it
// names the row), with their pace, the canvas's box and the part of it that shows (the rest lies
// under the edge of a scrolled area), and keeps the canvas clear beneath. Whenever a canvas is
// covered, faded, filtered or transformed, or the shell refuses, the page draws it itself again.
import { invokeNative } from '../spine/bridge.js';
import { spriteSheets } from '../spine/images.js';
import { uiState } from '../spine/state.js';
import { resolveMotionStage } from '../usage/snapshot-model.js';
import { DEFAULT_PET } from '../spine/constants.js';
import { framePlacement, gridIndexAt, gridMoment, mascotEntry, mascotFrame, mascotPace, nextMascotGridIndex, trimmedBox } from '../spine/mascots.js';

// The placeholder's legs move continuously: it is redrawn every third moment (10 a second).
const PLACEHOLDER_STEP = 3;
const FALLBACK_WIDTH = 240;
const FALLBACK_HEIGHT = 120;

const sheets = new Map(); // pet id -> { image, ready }
const boxes = new Map(); // "id:column:row" -> trimmed box
const drawn = new WeakMap(); // canvas -> what it shows (pet, frame, pixel size)
const strips = new Map(); // "id row size" -> the row's frames at that size, least recently used first
// Enough for every preview of the picker at two stages, with the other canvases of the page.
const STRIP_LIMIT = 80;
let scratch = null;
let reducedMotion = null;
let timer = 0;
let observer = null;
// canvas -> whether it is in view; a canvas the observer has not reported yet counts as in view,
// so that a render's new canvas is drawn at once.
const sight = new Map();
let sightObserver = null;
// What the shell was told last (the sprites without their rows) and the names of the rows it
// holds; refused: the shell cannot (no bridge, or it said so once), and the page draws every pet
// itself from then on.
const shellPets = { told: '', rows: new Set(), refused: !invokeNative };
// The most pets the shell draws for the page; the page draws any beyond them.
const SHELL_PET_LIMIT = 64;
const stripImages = new WeakMap(); // strip canvas -> its PNG in Base64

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

// The trimmed box of a cell of `source` (the sheet, or a row copied out of it), by pet and cell.
function cellBox(id, source, cell) {
  const key = `${id}:${cell.column}:${cell.row}`;
  if (boxes.has(key)) return boxes.get(key);
  const whole = { x: 0, y: 0, width: cell.width, height: cell.height };
  scratch ??= document.createElement('canvas');
  scratch.width = cell.width;
  scratch.height = cell.height;
  const context = scratch.getContext('2d', { willReadFrequently: true });
  if (!context) return whole;
  context.clearRect(0, 0, cell.width, cell.height);
  context.drawImage(source, cell.x, cell.y, cell.width, cell.height, 0, 0, cell.width, cell.height);
  const box = trimmedBox(context.getImageData(0, 0, cell.width, cell.height).data, cell.width, cell.height);
  boxes.set(key, box);
  return box;
}

// The cell of a frame in a pet's sheet.
function cellOf(mascot, image, frame) {
  const width = Math.floor(image.naturalWidth / mascot.columns);
  const height = Math.floor(image.naturalHeight / mascot.rows);
  return { column: frame.column, row: frame.row, x: frame.column * width, y: frame.row * height, width, height };
}

// Draws a cell of `source` (the sheet, or a row copied out of it) fitted into width × height.
function drawCell(context, mascot, source, cell, width, height) {
  const box = cellBox(mascot.id, source, cell);
  const place = framePlacement(box, width, height, mascot.zoom);
  context.drawImage(source, cell.x + box.x, cell.y + box.y, box.width, box.height, place.x, place.y, place.width, place.height);
}

function drawFromSheet(context, id, image, frame, width, height) {
  const mascot = mascotEntry(id);
  drawCell(context, mascot, image, cellOf(mascot, image, frame), width, height);
}

// The frames of one row of a pet's sheet drawn once, side by side, at a canvas's size: a canvas
// then copies its frame from here, pixel for pixel, instead of scaling it out of the sheet at
// every change. WebKit keeps a large sheet's decoded pixels only for a while, and decoded the
// sheet again for a later draw: with the picker's thirty sheets in view that was most of the web
// process's work.
function stripOf(id, image, row, width, height, ratio, pixelWidth, pixelHeight) {
  const key = `${id} ${row} ${width}x${height}@${ratio}`;
  let strip = strips.get(key);
  if (strip) {
    // Kept as the most recently used.
    strips.delete(key);
    strips.set(key, strip);
    return strip;
  }
  const mascot = mascotEntry(id);
  const first = cellOf(mascot, image, { column: 0, row });
  // The row copied out of the sheet once: each read of a sheet may decode it whole again, so its
  // cells' boxes and frames are all taken from this copy.
  const line = document.createElement('canvas');
  line.width = first.width * mascot.frames;
  line.height = first.height;
  const lineContext = line.getContext('2d');
  strip = document.createElement('canvas');
  strip.width = pixelWidth * mascot.frames;
  strip.height = pixelHeight;
  const context = strip.getContext('2d');
  if (!context || !lineContext) return null;
  lineContext.drawImage(image, 0, first.y, line.width, line.height, 0, 0, line.width, line.height);
  for (let column = 0; column < mascot.frames; column += 1) {
    context.save();
    context.beginPath();
    context.rect(column * pixelWidth, 0, pixelWidth, pixelHeight);
    context.clip();
    context.setTransform(ratio, 0, 0, ratio, column * pixelWidth, 0);
    drawCell(context, mascot, line, { ...first, column, x: column * first.width, y: 0 }, width, height);
    context.restore();
  }
  if (strips.size >= STRIP_LIMIT) strips.delete(strips.keys().next().value);
  strips.set(key, strip);
  return strip;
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

// What a canvas shows and at which size.
function canvasLook(canvas) {
  const id = mascotEntry(canvas.getAttribute('data-sprite-style') ?? 'cat').id;
  const processCount = uiState.snapshot?.activity?.processCount;
  const stage = resolveMotionStage(canvas.getAttribute('data-sprite-stage') || uiState.stage, processCount);
  const width = canvas.clientWidth || FALLBACK_WIDTH;
  const height = canvas.clientHeight || FALLBACK_HEIGHT;
  const ratio = window.devicePixelRatio || 1;
  return { id, stage, width, height, ratio, pixelWidth: Math.max(1, Math.round(width * ratio)), pixelHeight: Math.max(1, Math.round(height * ratio)) };
}

// The part of a box that shows: inside the window and every scrolled or clipping box around it.
function shownPart(canvas, box) {
  let left = Math.max(box.left, 0);
  let top = Math.max(box.top, 0);
  let right = Math.min(box.right, innerWidth);
  let bottom = Math.min(box.bottom, innerHeight);
  for (let node = canvas.parentElement; node && node !== document.body; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const frame = node.getBoundingClientRect();
    left = Math.max(left, frame.left + node.clientLeft);
    top = Math.max(top, frame.top + node.clientTop);
    right = Math.min(right, frame.left + node.clientLeft + node.clientWidth);
    bottom = Math.min(bottom, frame.top + node.clientTop + node.clientHeight);
  }
  return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

// Whether a canvas shows as it is drawn: no box around it fades, filters or transforms it (the
// shell paints a frame as it is), and nothing covers the part of it that shows, at its middle and
// its corners. `plain` keeps what was found of each box around it during one pass.
function showsAsDrawn(canvas, part, plain) {
  for (let node = canvas; node && node !== document.documentElement; node = node.parentElement) {
    let ok = plain.get(node);
    if (ok === undefined) {
      const style = getComputedStyle(node);
      ok = style.opacity === '1' && style.filter === 'none' && style.transform === 'none' && style.mixBlendMode === 'normal';
      plain.set(node, ok);
    }
    if (!ok) return false;
  }
  if (part.width <= 0 || part.height <= 0) return true;
  const spots = [[0.5, 0.5], [0.05, 0.05], [0.95, 0.05], [0.05, 0.95], [0.95, 0.95]];
  return spots.every(([across, down]) => document.elementFromPoint(part.x + part.width * across, part.y + part.height * down) === canvas);
}

function refuseShellPets() {
  if (shellPets.refused) return;
  shellPets.refused = true;
  wake();
}

// Tells the shell which pets to draw, when that changed; a row it does not hold yet goes with it.
function tellShell(pets) {
  if (shellPets.refused) return;
  const told = JSON.stringify(pets.map(({ strip, pixels, ...pet }) => pet));
  if (told === shellPets.told) return;
  shellPets.told = told;
  const sprites = pets.map(({ strip, pixels, ...pet }) => {
    if (shellPets.rows.has(pet.key)) return pet;
    let png = stripImages.get(strip);
    if (!png) {
      png = strip.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
      stripImages.set(strip, png);
    }
    return { ...pet, png };
  });
  shellPets.rows = new Set(pets.map((pet) => pet.key));
  try {
    Promise.resolve(invokeNative('place_page_sprites', { sprites })).catch(refuseShellPets);
  } catch {
    refuseShellPets();
  }
}

// The pet of `canvas` as the shell would draw it (its sheet loaded, shown as it is drawn), or
// null when the page draws it.
function shellPet(canvas, still, plain) {
  if (shellPets.refused || document.hidden) return null;
  const look = canvasLook(canvas);
  const sheet = sheetOf(look.id);
  if (!sheet.ready || sheet.image.naturalWidth === 0) return null;
  const box = canvas.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return null;
  const part = shownPart(canvas, box);
  if (!showsAsDrawn(canvas, part, plain)) return null;
  const pace = mascotPace(look.id, look.stage);
  const strip = stripOf(look.id, sheet.image, pace.row, look.width, look.height, look.ratio, look.pixelWidth, look.pixelHeight);
  if (!strip) return null;
  return {
    key: `${look.id} ${pace.row} ${look.width}x${look.height}@${look.ratio}`,
    strip,
    pixels: [look.pixelWidth, look.pixelHeight],
    columns: pace.frames,
    frameMs: still ? 0 : pace.frameMs,
    x: box.left,
    y: box.top,
    width: box.width,
    height: box.height,
    clipX: part.x,
    clipY: part.y,
    clipWidth: part.width,
    clipHeight: part.height,
  };
}

// Draws one canvas at the grid moment `index` when what it shows changed; returns the index of
// the moment its frame changes next (null: it stands still).
function drawCanvas(canvas, index, still) {
  const t = still ? 0 : gridMoment(index);
  const { id, stage, width, height, ratio, pixelWidth, pixelHeight } = canvasLook(canvas);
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
    const strip = ready ? stripOf(id, sheet.image, frame.row, width, height, ratio, pixelWidth, pixelHeight) : null;
    if (strip) {
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, pixelWidth, pixelHeight);
      context.drawImage(strip, frame.column * pixelWidth, 0, pixelWidth, pixelHeight, 0, 0, pixelWidth, pixelHeight);
    } else {
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.clearRect(0, 0, width, height);
      if (ready) drawFromSheet(context, id, sheet.image, frame, width, height);
      else drawPlaceholder(context, width, height, t, stage === 'sleeping');
    }
    drawn.set(canvas, key);
  }
  if (still) return null;
  if (!ready) return stage === 'sleeping' ? null : index + PLACEHOLDER_STEP;
  return nextMascotGridIndex(id, stage, index);
}

const reduced = () => reducedMotion?.matches === true;

// A canvas coming into view is drawn at once; one leaving it is simply no longer drawn.
function onSight(entries) {
  let shown = false;
  for (const entry of entries) {
    if (!sight.has(entry.target)) continue;
    sight.set(entry.target, entry.isIntersecting);
    shown ||= entry.isIntersecting;
  }
  if (shown) wake();
}

// Watches the canvases of the page as they come and forgets those a render took away.
function watchSight(canvases) {
  // A margin of a row's height: a canvas scrolled towards the view is drawn before it shows.
  sightObserver ??= new IntersectionObserver(onSight, { rootMargin: '64px' });
  for (const canvas of canvases) {
    if (sight.has(canvas)) continue;
    sight.set(canvas, true);
    sightObserver.observe(canvas);
  }
  for (const canvas of sight.keys()) {
    if (canvas.isConnected) continue;
    sight.delete(canvas);
    sightObserver.unobserve(canvas);
  }
}

// Draws every mascot canvas in view whose frame at the grid moment `index` differs from what it
// shows (each at its first frame when `still`), or hands it to the shell; returns the index of the
// next moment at which one the page draws changes (null: none does).
export function drawMascotFrames(index, still = false) {
  const canvases = [...document.querySelectorAll('canvas.sprite-canvas')];
  watchSight(canvases);
  let next = null;
  const pets = [];
  const plain = new Map();
  for (const canvas of canvases) {
    if (sight.get(canvas) === false) continue;
    const pet = pets.length < SHELL_PET_LIMIT ? shellPet(canvas, still, plain) : null;
    if (pet) {
      pets.push(pet);
      // Clear beneath the shell's pet: assigning the size clears the canvas.
      if (drawn.get(canvas) !== 'shell') {
        [canvas.width, canvas.height] = pet.pixels;
        drawn.set(canvas, 'shell');
      }
      continue;
    }
    if (drawn.get(canvas) === 'shell') drawn.delete(canvas);
    const step = drawCanvas(canvas, index, still);
    if (step !== null && (next === null || step < next)) next = step;
  }
  tellShell(pets);
  return next;
}

// Brings every canvas in view up to date now and waits for the next moment at which one changes.
function wake() {
  clearTimeout(timer);
  timer = 0;
  if (document.hidden) return;
  const still = reduced();
  const next = drawMascotFrames(gridIndexAt(performance.now()), still);
  if (next !== null) timer = setTimeout(wake, Math.max(0, gridMoment(next) - performance.now()));
}

// At start-up: the document's visibility, the window's size and the reduced-motion preference
// bring the canvases up to date at once.
export function installMascotListeners(reducedMotionQuery) {
  reducedMotion = reducedMotionQuery ?? null;
  document.addEventListener('visibilitychange', wake);
  addEventListener('resize', wake);
  reducedMotion?.addEventListener?.('change', wake);
  // The shell's pets follow their canvases wherever a scroll, a transition or an animation puts them.
  const follow = () => {
    if (shellPets.told !== '' && shellPets.told !== '[]') wake();
  };
  for (const type of ['scroll', 'transitionend', 'animationend']) document.addEventListener(type, follow, { capture: true, passive: true });
}

// Starts painting: the canvases of the page now, and those a render adds or changes later.
export function startMascotLoop() {
  observer ??= new MutationObserver(wake);
  observer.observe(document.body, { subtree: true, childList: true, attributeFilter: ['data-sprite-style', 'data-sprite-stage', 'class'] });
  wake();
}
