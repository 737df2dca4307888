// The pets the user can choose: the catalogue in picker order with each sheet's grid, how stored
// ids map to a known pet, which sprite cell a canvas shows at a given time, the trimmed box of a
// cell and where a frame is drawn on its canvas. Pure (no DOM); the spine reads it as a leaf table.
import { DEFAULT_PET } from './constants.js';

// Sprite row per motion stage.
const ROW_MAPS = Object.freeze({
  A: Object.freeze({ sleeping: 0, walking: 1, running: 2, sprinting: 3 }),
  B: Object.freeze({ sleeping: 3, walking: 0, running: 1, sprinting: 1 }),
});

// Milliseconds per frame by motion stage.
export const FRAME_INTERVAL = Object.freeze({ sleeping: 420, walking: 160, running: 70, sprinting: 30 });

const entry = (id, nameKey, name, sheet, columns, rows, frames, map, zoom, sleepAnimates) =>
  Object.freeze({ id, nameKey, name, sheet, columns, rows, frames, map, zoom, sleepAnimates });
const sevenByFour = (id, name, sheet) => entry(id, `mascot${id[0].toUpperCase()}${id.slice(1)}`, name, sheet, 7, 4, 6, 'A', 1, false);
const cuteCat = (id, name, sheet) => entry(id, `mascot${id[0].toUpperCase()}${id.slice(1)}`, name, sheet, 6, 5, 6, 'B', 1.04, false);

// `sheet` is the stem of the sheet under ui/assets/sprites/ without "-sprite".
export const MASCOTS = Object.freeze([
  entry('abibi', 'mascotAbibi', 'Abibi', 'abibi', 12, 4, 12, 'A', 1, false),
  cuteCat('cuteCatOrange', 'Cute Orange', 'cute-cat-orange'),
  cuteCat('cuteCatWhite', 'Cute White', 'cute-cat-white'),
  cuteCat('cuteCatCalico', 'Cute Calico', 'cute-cat-calico'),
  cuteCat('cuteCatBlack', 'Cute Black', 'cute-cat-black'),
  entry('bengalCat', 'mascotBengalCat', 'Bengal Cat', 'bengal-cat', 6, 4, 6, 'A', 1, true),
  entry('horse', 'mascotHorse', 'Horse', 'horse', 6, 4, 6, 'A', 1, false),
  entry('moneyGun', 'mascotMoneyGun', 'Money Gun', 'money-gun', 6, 4, 6, 'A', 1, false),
  sevenByFour('goldenRetriever', 'Golden Retriever', 'golden-retriever'),
  sevenByFour('chihuahua', 'Chihuahua', 'chihuahua'),
  sevenByFour('welshCorgi', 'Welsh Corgi', 'welsh-corgi'),
  sevenByFour('pomeranian', 'Pomeranian', 'pomeranian'),
  sevenByFour('shibaInu', 'Shiba Inu', 'shiba-inu'),
  entry('dachshund', 'mascotDachshund', 'Dachshund', 'dachshund', 6, 4, 6, 'A', 1, true),
  sevenByFour('babyFox', 'Baby Fox', 'baby-fox'),
  sevenByFour('otter', 'Otter', 'otter'),
  sevenByFour('babyPenguin', 'Baby Penguin', 'baby-penguin'),
  sevenByFour('hamster', 'Hamster', 'hamster'),
  sevenByFour('hedgehog', 'Hedgehog', 'hedgehog'),
  sevenByFour('redPanda', 'Red Panda', 'red-panda'),
  sevenByFour('babyRabbit', 'Baby Rabbit', 'baby-rabbit'),
  sevenByFour('babyDragon', 'Baby Dragon', 'baby-dragon'),
  sevenByFour('slime', 'Slime', 'slime'),
  sevenByFour('mushroomFairy', 'Mushroom Fairy', 'mushroom-fairy'),
  sevenByFour('cloudCreature', 'Cloud Creature', 'cloud-creature'),
  sevenByFour('miniGolem', 'Mini Golem', 'mini-golem'),
  sevenByFour('babyGriffin', 'Baby Griffin', 'baby-griffin'),
  sevenByFour('babyOctopus', 'Baby Octopus', 'baby-octopus'),
  sevenByFour('babyCrocodile', 'Baby Crocodile', 'baby-crocodile'),
  sevenByFour('babyDinosaur', 'Baby Dinosaur', 'baby-dinosaur'),
]);

export const MASCOT_IDS = Object.freeze(MASCOTS.map((mascot) => mascot.id));

const LEGACY_MASCOTS = Object.freeze({
  cat: 'cuteCatOrange',
  taxiHorse: 'horse',
  airplane787: 'cuteCatOrange',
  cheetah: 'cuteCatOrange',
  littleGhost: 'cuteCatOrange',
});

export const MASCOT_STYLE_KEY = 'norVel.mascotStyle';

// A catalogue id as it is; a legacy id mapped; anything else the default pet.
export function normalizeMascot(id) {
  if (MASCOT_IDS.includes(id)) return id;
  if (typeof id === 'string' && Object.hasOwn(LEGACY_MASCOTS, id)) return LEGACY_MASCOTS[id];
  return DEFAULT_PET;
}

// The catalogue entry of an id (after normalising it).
export const mascotEntry = (id) => MASCOTS.find((mascot) => mascot.id === normalizeMascot(id));

// The sprite cell of a pet at time `t` (ms) in a resolved motion stage: the stage's row (the
// sleeping row for any other stage); a still first column while a pet that does not animate in
// its sleep sleeps, else the frame of the stage's interval.
export function mascotFrame(id, stage, t) {
  const { row, frameMs, frames } = mascotPace(id, stage);
  const column = frameMs === 0 ? 0 : Math.floor(t / frameMs) % frames;
  return { column, row };
}

// How a pet runs in a resolved motion stage: the row of its sheet (the sleeping row for any other
// stage), its frames along the row, and each frame's time (0: it stands on the first frame, as a
// pet that does not animate in its sleep sleeps).
export function mascotPace(id, stage) {
  const mascot = mascotEntry(id);
  const rows = ROW_MAPS[mascot.map];
  const known = Object.hasOwn(FRAME_INTERVAL, stage);
  const still = (stage === 'sleeping' || !known) && !mascot.sleepAnimates;
  return {
    row: known ? rows[stage] : rows.sleeping,
    frames: mascot.frames,
    frameMs: still ? 0 : known ? FRAME_INTERVAL[stage] : FRAME_INTERVAL.sleeping,
  };
}

// How long after `t` (ms) a pet's frame in a resolved stage next changes: the end of the current
// frame of the stage's interval, never sooner than `minimum`; null for a still pet (one that does
// not animate in its sleep, sleeping).
export function nextMascotFrameDelay(id, stage, t, minimum = 0) {
  const interval = mascotPace(id, stage).frameMs;
  if (interval === 0) return null;
  return Math.max(minimum, (Math.floor(t / interval) + 1) * interval - t);
}

// The grid of moments a page's pets step on: 30 a second on the page's clock. Every change of
// frame falls on one of its moments, so that pets of different paces changing within one step
// of it share one repaint. Moments are counted by index; the moment of index k is k × 1000 / 30
// ms, computed from whole numbers so that a moment on a frame's edge is exact.
export const FRAME_GRID_PER_SECOND = 30;
export const gridMoment = (index) => (index * 1000) / FRAME_GRID_PER_SECOND;
// The index of the last moment at or before `t` (ms).
export const gridIndexAt = (t) => Math.floor((t * FRAME_GRID_PER_SECOND) / 1000 + 1e-6);

// The index of the first moment after the moment `index` at which a pet's frame in a resolved
// stage differs from its frame at `index`: the moment at or after the edge of its current frame,
// so a pet keeps its stage's pace on average and changes at most one moment late; null for a
// still pet.
export function nextMascotGridIndex(id, stage, index) {
  const t = gridMoment(index);
  const delay = nextMascotFrameDelay(id, stage, t);
  if (delay === null) return null;
  return Math.max(index + 1, Math.ceil(((t + delay) * FRAME_GRID_PER_SECOND) / 1000 - 1e-6));
}

const ALPHA_THRESHOLD = 12;
const PAD_X = 10;
const PAD_Y = 6;

// The box of a cell's visible pixels ({x, y, width, height} inside the cell), from its RGBA bytes
// (`width` × `height`): every pixel with alpha above 12, widened by 10 px left and right and 6 px
// up and down, kept inside the cell; the whole cell when nothing is visible.
export function trimmedBox(rgba, width, height) {
  let left = width;
  let right = -1;
  let top = height;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (rgba[(y * width + x) * 4 + 3] <= ALPHA_THRESHOLD) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (right < 0) return { x: 0, y: 0, width, height };
  const x0 = Math.max(0, left - PAD_X);
  const y0 = Math.max(0, top - PAD_Y);
  const x1 = Math.min(width, right + 1 + PAD_X);
  const y1 = Math.min(height, bottom + 1 + PAD_Y);
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

// Where a box is drawn on a canvas of `width` × `height`: fitted, zoomed up to the pet's zoom
// while the canvas has room across, centred across and standing on the bottom edge.
export function framePlacement(box, width, height, zoom) {
  const fit = Math.min(width / box.width, height / box.height);
  const scale = fit * Math.min(zoom, Math.max(1, width / (box.width * fit)));
  const drawnWidth = box.width * scale;
  const drawnHeight = box.height * scale;
  return { x: (width - drawnWidth) / 2, y: height - drawnHeight, width: drawnWidth, height: drawnHeight };
}
