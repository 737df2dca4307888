// What the overlay bar shows, as pure functions of the payloads the main page sends and of the
// clock: the settings read back from a payload, the quota text and its rotation, the cat's sprite
// frame, the bubble's time on screen and the size the page asks of its window. No DOM here.

import { boundedText } from '../main/spine/text.js';

export const CAT_W = 50;
export const CAT_H = 25;
export const CAT_COLS = 6;
export const CAT_ROWS = 5;
export const STAGE_ROW = Object.freeze({ sleeping: 3, walking: 0, running: 1, sprinting: 2 });
export const STAGE_INTERVAL = Object.freeze({ sleeping: 460, walking: 180, running: 85, sprinting: 42 });
const OTHER_STAGE_ROW = 3;
const OTHER_STAGE_INTERVAL = 360;
export const MENU_BAR_ROTATION_MS = 3_000;
export const AMBIENT_FRAME_MS = 1000 / 30;
export const RESIZE_DEBOUNCE_MS = 20;
export const DRAG_FINISH_DELAY_MS = 60;
// How far the pointer moves with the button held before the window moves with it. A press that
// stays put is a click: the window system takes the pointer for a move and would swallow it.
export const DRAG_THRESHOLD_PX = 4;

export const DEFAULT_OPACITY = 0.96;
export const DEFAULT_SCALE = 1;
const DEFAULT_BUBBLE_MS = 8_000;
const MIN_BUBBLE_MS = 3_000;

export const DEFAULT_TITLE = 'Nor Vel';
export const DEFAULT_LABELS = Object.freeze({
  settings: 'Open overlay menu',
  dashboard: 'Open dashboard',
  hide: 'Hide overlay',
  cpu: 'CPU',
  memory: 'MEM',
});

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// A payload number: 0 or anything that is not a number gives `fallback`, then the range applies.
export function payloadNumber(value, fallback, low, high) {
  const number = Number(value);
  return clamp(number === 0 || !Number.isFinite(number) ? fallback : number, low, high);
}

export const readOpacity = (value) => payloadNumber(value, DEFAULT_OPACITY, 0.35, 1);
export const readScale = (value) => payloadNumber(value, DEFAULT_SCALE, 0.75, 1.5);

// A text of the payload, cut to what the pages keep of a text.
const text = (value) => (value === undefined || value === null ? '' : boundedText(String(value)));

// The groups' identity: each group's id and text joined by ":", the groups by "|".
export const groupsKey = (groups) => groups.map((group) => `${text(group?.id)}:${text(group?.text)}`).join('|');

// The page's state before the first payload.
export function initialCompanionState() {
  return {
    stage: 'sleeping',
    locale: 'en',
    theme: 'light',
    pack: 'classic',
    reducedMotion: false,
    opacity: DEFAULT_OPACITY,
    scale: DEFAULT_SCALE,
    menuBarGroups: [],
    menuBarGroupsKey: '',
    menuBarRotationIndex: 0,
    // The pages of the group on screen (null until the page has measured them) and the one shown.
    menuBarPages: null,
    menuBarPageIndex: 0,
    menuBarText: '',
    menuBarTooltip: DEFAULT_TITLE,
    popoverOpen: false,
    hideMascot: false,
    showResources: false,
    labels: { ...DEFAULT_LABELS },
  };
}

// The state after a payload of "overlay-data". While the popover was open and the payload still
// says so, the quota text and its groups stay as they were.
export function takeCompanionPayload(state, payload) {
  const data = payload !== null && typeof payload === 'object' ? payload : {};
  const next = { ...state };
  if (typeof data.stage === 'string' && data.stage !== '') next.stage = data.stage;
  next.locale = typeof data.locale === 'string' && data.locale !== '' ? data.locale : 'en';
  next.theme = data.theme === 'dark' ? 'dark' : 'light';
  next.pack = data.pack === 'cli' ? 'cli' : 'classic';
  next.reducedMotion = Boolean(data.reducedMotion);
  next.opacity = readOpacity(data.opacity);
  next.scale = readScale(data.scale);
  if (!(state.popoverOpen && data.popoverOpen === true)) {
    const menuBar = data.menuBar !== null && typeof data.menuBar === 'object' ? data.menuBar : {};
    const groups = Array.isArray(menuBar.groups) ? menuBar.groups : [];
    const key = groupsKey(groups);
    next.menuBarGroups = groups;
    if (key !== state.menuBarGroupsKey) {
      next.menuBarGroupsKey = key;
      next.menuBarRotationIndex = 0;
      next.menuBarPages = null;
      next.menuBarPageIndex = 0;
    }
    const hidden = data.showUsage === false;
    next.menuBarText = hidden ? '' : text(menuBar.text);
    next.menuBarTooltip = hidden ? DEFAULT_TITLE : text(menuBar.tooltip) || DEFAULT_TITLE;
  }
  next.popoverOpen = data.popoverOpen === true;
  next.hideMascot = Boolean(data.hidesMascot);
  next.showResources = data.showResources === true;
  next.labels = {
    settings: text(data.settingsLabel) || DEFAULT_LABELS.settings,
    dashboard: text(data.dashboardLabel) || DEFAULT_LABELS.dashboard,
    hide: text(data.hideLabel) || DEFAULT_LABELS.hide,
    cpu: text(data.cpuLabel) || DEFAULT_LABELS.cpu,
    memory: text(data.memoryLabel) || DEFAULT_LABELS.memory,
  };
  return next;
}

// What the bar shows now: the page on screen of the group on screen, or the group's whole text
// before its pages are measured (only while there is text at all), the bar's title, and whether
// the mascot hides.
export function barView(state) {
  const groups = state.menuBarGroups;
  const group = groups[state.menuBarRotationIndex % Math.max(1, groups.length)];
  const page = state.menuBarPages?.[state.menuBarPageIndex];
  return {
    text: state.menuBarText !== '' && group ? (page ?? text(group.text)) : '',
    title: state.menuBarTooltip || DEFAULT_TITLE,
    mascotHidden: state.hideMascot && state.menuBarText !== '',
  };
}

// Whether the quota text rotates: never while the popover is open, nor with one group or none
// that fits the bar on one page.
export const rotates = (state) =>
  !state.popoverOpen && (state.menuBarGroups.length > 1 || (state.menuBarPages?.length ?? 0) > 1);

export const nextRotationIndex = (state) => (state.menuBarRotationIndex + 1) % Math.max(1, state.menuBarGroups.length);

// The rotation's next step: the group's next page, else the first page of the next group (whose
// pages are measured anew).
export function nextRotation(state) {
  if (state.menuBarPages && state.menuBarPageIndex + 1 < state.menuBarPages.length) {
    return { menuBarPageIndex: state.menuBarPageIndex + 1 };
  }
  const index = nextRotationIndex(state);
  if (index === state.menuBarRotationIndex) return { menuBarPageIndex: 0 };
  return { menuBarRotationIndex: index, menuBarPages: null, menuBarPageIndex: 0 };
}

// A group's text as the pages the bar shows in turn: whole entries (its accounts, separated by
// " / "), as many on a page as `fits` (text -> whether it shows whole) allows. A page after the
// first begins with the group's tag (the text's first word) again; an entry too long even alone
// has a page of its own. A text that fits is its own one page.
export function entryPages(groupText, fits) {
  const whole = text(groupText);
  const entries = whole.split(' / ');
  if (entries.length < 2 || fits(whole)) return [whole];
  const tag = entries[0].split(' ')[0];
  const pages = [];
  let page = entries[0];
  for (const entry of entries.slice(1)) {
    const longer = `${page} / ${entry}`;
    if (fits(longer)) {
      page = longer;
    } else {
      pages.push(page);
      page = `${tag} ${entry}`;
    }
  }
  pages.push(page);
  return pages;
}

// The cat's row of the sheet and each of its frames' time, by stage.
function catPace(stage) {
  const known = Object.hasOwn(STAGE_ROW, stage);
  return { row: known ? STAGE_ROW[stage] : OTHER_STAGE_ROW, interval: known ? STAGE_INTERVAL[stage] : OTHER_STAGE_INTERVAL };
}

// The sprite cell of the cat at time `t` (ms): its stage's row; a still first column under reduced
// motion, else the column of the stage's frame interval.
export function catFrame(stage, t, reducedMotion) {
  const { row, interval } = catPace(stage);
  const column = reducedMotion ? 0 : Math.floor(t / interval) % CAT_COLS;
  return { row, column, x: 0 - column * CAT_W, y: 0 - row * CAT_H };
}

const hundredths = (value) => Math.round((Number.isFinite(value) ? value : 0) * 100) / 100;

// What the native side draws over the mascot's box `box` (the page's CSS pixels): the stage's row
// of the sheet, each cell its stage's time, the still first cell under reduced motion (frameMs 0);
// nothing while the mascot is hidden.
export function catSprite(stage, reducedMotion, box, hidden) {
  const { row, interval } = catPace(stage);
  return {
    shown: !hidden,
    x: hundredths(box.x),
    y: hundredths(box.y),
    width: hundredths(box.width),
    height: hundredths(box.height),
    row,
    columns: CAT_COLS,
    rows: CAT_ROWS,
    frameMs: reducedMotion ? 0 : interval,
  };
}

// How long after `t` (ms) the cat's frame next changes: at the end of the current frame of its
// stage's interval, but never sooner than one frame of the 30 a second the bar draws at most.
export function nextCatFrameDelay(stage, t) {
  const { interval } = catPace(stage);
  return Math.max(AMBIENT_FRAME_MS, (Math.floor(t / interval) + 1) * interval - t);
}

// How long a bubble stays: its `durationMs`, 8 s when that is 0 or not a number, at least 3 s.
export function bubbleDuration(durationMs) {
  const number = Number(durationMs);
  return Math.max(MIN_BUBBLE_MS, number === 0 || !Number.isFinite(number) ? DEFAULT_BUBBLE_MS : number);
}

// The bubble's texts: the title or "Nor Vel", the body or nothing.
export const bubbleTexts = (payload) => ({
  title: text(payload?.title) || DEFAULT_TITLE,
  body: text(payload?.body),
});

// The arguments of `resize_overlay` for the measured scroll sizes of the surface and the bar. The
// scale as read from the root (unreadable as 1) is clamped; the extra width keeps the menu button
// from being clipped where the webview rounds scaled content differently from the shell.
// `heightAboveBar` is how much lower the bar sits in the window of that size than in the window of
// the bar alone (the menu or a bubble over it): the window grows upwards by that much, so the bar
// stays where it is on the screen. The window centres the surface, whose drawn box is
// `surfaceBox` high with the bar's `barBox` `barOffset` below its top (all as drawn, scaled).
export function resizeArguments(
  { surfaceWidth, surfaceHeight, barWidth, barHeight, surfaceBox, barBox, barOffset },
  scaleText,
  devicePixelRatio,
) {
  const scale = clamp(Number.isFinite(Number.parseFloat(scaleText)) ? Number.parseFloat(scaleText) : 1, 0.75, 1.5);
  const width = Math.max(surfaceWidth || 0, barWidth || 0);
  const height = Math.ceil(Math.max(surfaceHeight || 0, barHeight || 0) * scale + 16);
  const restHeight = Math.ceil((barHeight || 0) * scale + 16);
  const above = height / 2 - Number(surfaceBox) / 2 + Number(barOffset) - (restHeight / 2 - Number(barBox) / 2);
  const ratio = Number(devicePixelRatio);
  return {
    width: Math.ceil(width * scale + 40),
    height,
    devicePixelRatio: Number.isFinite(ratio) && ratio > 0 ? ratio : 1,
    heightAboveBar: Number.isFinite(above) && above > 0 ? Math.round(above) : 0,
  };
}

// The two figures at the bar's trailing edge: CPU and memory as whole percentages, "—" when the
// sample has none.
export function resourceFigures(metrics) {
  const figure = (value) => (typeof value === 'number' && Number.isFinite(value) ? `${Math.round(value)}%` : '—');
  return { cpu: figure(metrics?.cpu_percent), memory: figure(metrics?.mem_percent) };
}

// Whether the pointer went far enough from where the button went down to move the window.
export const movedEnough = (from, to) => Math.hypot(to.x - from.x, to.y - from.y) >= DRAG_THRESHOLD_PX;

// Whether the menu opens above the bar: when the window's middle lies in the lower half of the
// screen's available area, so that the window grows away from the nearer edge (docked at the
// bottom, it grows upwards and the bar stays where it is).
export function menuOpensUpward(windowTop, windowHeight, availTop, availHeight) {
  const values = [windowTop, windowHeight, availTop, availHeight].map(Number);
  if (!values.every(Number.isFinite) || values[3] <= 0) return false;
  return values[0] + values[1] / 2 > values[2] + values[3] / 2;
}

// The stage a "snapshot-updated" payload names, or null.
export function snapshotStage(snapshot) {
  const stage = snapshot?.activity?.motionStage;
  return typeof stage === 'string' && stage !== '' ? stage : null;
}
