// The overlay page: one pill-shaped bar with the cat, one line of remaining quota and a menu, and
// a speech bubble above it. Everything it shows arrives from the main page ("overlay-data",
// "overlay-bubble") and the native side ("snapshot-updated", "system-metrics"); it keeps nothing,
// reads no storage and fetches nothing. Payload text is only ever set as plain text, and styles
// only through the elements' style objects (the page's policy refuses style attributes). The cat
// is drawn by the native side over the mascot's box, which the page keeps and reports: the page
// then changes only when its text does. Without the bridge (a plain browser), or when the native
// side refuses the cat, the page draws it itself; without the bridge it calls nothing.
import { invokeNative, listenNative } from '../main/spine/bridge.js';
import { pauseWhileUnseen } from '../main/spine/unseen.js';
import {
  barView,
  bubbleDuration,
  bubbleTexts,
  catFrame,
  catSprite,
  entryPages,
  DRAG_FINISH_DELAY_MS,
  initialCompanionState,
  MENU_BAR_ROTATION_MS,
  menuOpensUpward,
  movedEnough,
  nextCatFrameDelay,
  nextRotation,
  RESIZE_DEBOUNCE_MS,
  resizeArguments,
  resourceFigures,
  rotates,
  snapshotStage,
  takeCompanionPayload,
} from './model.js';

const root = document.documentElement;
const byId = (id) => document.getElementById(id);
const surface = byId('surface');
const bubble = byId('bubble');
const bubbleTitle = byId('bubble-title');
const bubbleBody = byId('bubble-body');
const bar = byId('bar');
const mascot = byId('mascot');
const cat = byId('cat');
const quotaText = byId('menu-bar-text');
const resources = byId('resources');
const cpuFigure = byId('resource-cpu');
const memoryFigure = byId('resource-memory');
const settings = byId('settings');
const menu = byId('menu');
const menuDashboard = byId('menu-dashboard');
const menuHide = byId('menu-hide');
const systemReducedMotion = matchMedia('(prefers-reduced-motion: reduce)');

let state = initialCompanionState();
let metrics = null;
let bubblePayload = null;
let bubbleTimer = 0;
let resizeTimer = 0;
let rotationTimer = 0;
let frameTimer = 0;
// Who draws the cat: the native side, or the page after the native side refused it.
let catDrawnByPage = !invokeNative;
let reportedCat = '';
// Where the primary button went down on the bar, until the window moves or the button comes up.
let pressedAt = null;
// From the start of a window move until its drop is reported: a size report now would have the
// window placed where it was before the move.
let holdingSize = false;
const FOCUS_SETTLE_MS = 50;
// While the window takes the size the page asked for. The window system moves it at once and
// resizes it a moment later: a bar at the bottom of the screen that grows upwards for its menu
// first moves up, away from the pointer resting on "⋯", and only then grows back under it. Where
// the focus follows the pointer the focus leaves with it, and on a busy machine the window can
// stay away for longer than the menu waits before it closes. A leaving seen while the window
// changes size is the window's own, not the user's. Ends with the window's resize, or after
// RESHAPE_LIMIT_MS when the window system keeps the size it has.
let reshaping = false;
let reshapeTimer = 0;
const RESHAPE_LIMIT_MS = 1_000;

function call(command, args = {}) {
  if (!invokeNative) return;
  try {
    Promise.resolve(invokeNative(command, args)).catch(() => {});
  } catch {
    // A refused call changes nothing here.
  }
}

const reducedMotion = () => state.reducedMotion || systemReducedMotion.matches;

// Writes that change nothing are skipped: each write the page makes costs the window a repaint.
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}
function setAttribute(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}
function setRootProperty(name, value) {
  if (root.style.getPropertyValue(name) !== value) root.style.setProperty(name, value);
}

// ---- Size report ----

function requestNativeResize() {
  if (!invokeNative) return;
  clearTimeout(resizeTimer);
  if (holdingSize) return;
  resizeTimer = setTimeout(() => {
    const surfaceBox = surface.getBoundingClientRect();
    const barBox = bar.getBoundingClientRect();
    const measured = {
      surfaceWidth: surface.scrollWidth,
      surfaceHeight: surface.scrollHeight,
      barWidth: bar.scrollWidth,
      barHeight: bar.scrollHeight,
      surfaceBox: surfaceBox.height,
      barBox: barBox.height,
      barOffset: barBox.top - surfaceBox.top,
    };
    const size = resizeArguments(measured, root.style.getPropertyValue('--overlay-scale'), window.devicePixelRatio);
    expectReshape(size);
    call('resize_overlay', size);
  }, RESIZE_DEBOUNCE_MS);
}

function expectReshape({ width, height }) {
  if (width === window.innerWidth && height === window.innerHeight) return;
  reshaping = true;
  clearTimeout(reshapeTimer);
  reshapeTimer = setTimeout(endReshape, RESHAPE_LIMIT_MS);
}

function endReshape() {
  clearTimeout(reshapeTimer);
  reshaping = false;
}

window.addEventListener('resize', endReshape);

// ---- The cat ----

function drawCat(t) {
  const frame = catFrame(state.stage, t, reducedMotion());
  const position = `${frame.x}px ${frame.y}px`;
  if (cat.style.backgroundPosition !== position) cat.style.backgroundPosition = position;
}

function drawCatInPage() {
  catDrawnByPage = true;
  // Named relative to the page, so it resolves to the program's own /overlay-cat.png.
  cat.style.backgroundImage = 'url("./overlay-cat.png")';
  animateCat();
}

// Tells the native side where the mascot's box is and which cat runs in it, when either changed.
function reportCat() {
  const box = cat.getBoundingClientRect();
  const sprite = catSprite(state.stage, reducedMotion(), box, mascot.hidden);
  const report = JSON.stringify(sprite);
  if (report === reportedCat) return;
  reportedCat = report;
  try {
    Promise.resolve(invokeNative('place_overlay_cat', sprite)).catch(drawCatInPage);
  } catch {
    drawCatInPage();
  }
}

// The cat moves at its stage's own pace: the frame due now is drawn, and the next draw waits for
// the next change of frame. Nothing runs while no window shows the page, while the mascot is
// hidden, or under reduced motion (a still frame, redrawn when the stage changes). Drawn by the
// native side, the page only reports what changed.
function animateCat() {
  clearTimeout(frameTimer);
  frameTimer = 0;
  if (!catDrawnByPage) {
    reportCat();
    return;
  }
  if (document.hidden) return;
  const now = performance.now();
  drawCat(now);
  if (reducedMotion() || mascot.hidden) return;
  frameTimer = setTimeout(animateCat, nextCatFrameDelay(state.stage, now));
}

function takeStage(stage) {
  if (stage === state.stage) return;
  state = { ...state, stage };
  animateCat();
}

function applyMotionClass() {
  if (document.body.classList.contains('reduced-motion') !== reducedMotion()) document.body.classList.toggle('reduced-motion', reducedMotion());
}

// ---- The bar ----

// The figures are written only while they show: each sample would otherwise change the page.
function renderResources() {
  const shown = state.showResources;
  const toggled = resources.hidden === shown;
  if (toggled) resources.hidden = !shown;
  if (!shown) return toggled;
  const figures = resourceFigures(metrics);
  const cpu = `${state.labels.cpu} ${figures.cpu}`;
  const memory = `${state.labels.memory} ${figures.memory}`;
  const changed = toggled || cpuFigure.textContent !== cpu || memoryFigure.textContent !== memory;
  setText(cpuFigure, cpu);
  setText(memoryFigure, memory);
  return changed;
}

// The group on screen as pages of whole entries that fit the text's width (the bar keeps to its
// 360 px): a cut entry would show half an account, and the next one never.
function measureMenuBarPages() {
  if (state.menuBarPages) return;
  const whole = barView(state).text;
  if (whole === '') return;
  const fits = (candidate) => {
    quotaText.textContent = candidate;
    return quotaText.scrollWidth <= quotaText.clientWidth;
  };
  state = { ...state, menuBarPages: entryPages(whole, fits), menuBarPageIndex: 0 };
}

function renderMenuBar() {
  measureMenuBarPages();
  const view = barView(state);
  setText(quotaText, view.text);
  setAttribute(bar, 'title', view.title);
  setAttribute(bar, 'aria-label', view.title);
  if (mascot.hidden !== view.mascotHidden) {
    mascot.hidden = view.mascotHidden;
    animateCat();
  }
  renderResources();
  requestNativeResize();
}

// The text rotates while a window shows the page; hidden, it waits where it is.
function scheduleMenuBarRotation() {
  clearTimeout(rotationTimer);
  if (!rotates(state) || document.hidden) return;
  rotationTimer = setTimeout(() => {
    state = { ...state, ...nextRotation(state) };
    renderMenuBar();
    scheduleMenuBarRotation();
  }, MENU_BAR_ROTATION_MS);
}

function renderCompanion(payload) {
  const before = state;
  state = takeCompanionPayload(state, payload);
  setAttribute(root, 'lang', state.locale);
  setAttribute(root, 'data-pack', state.pack);
  setAttribute(root, 'data-theme', state.theme);
  applyMotionClass();
  setRootProperty('--overlay-opacity', String(state.opacity));
  setRootProperty('--overlay-scale', String(state.scale));
  renderMenuBar();
  scheduleMenuBarRotation();
  labelSettingsButton();
  setAttribute(settings, 'aria-label', state.labels.settings);
  setText(menuDashboard, state.labels.dashboard);
  setText(menuHide, state.labels.hide);
  if (state.stage !== before.stage || state.reducedMotion !== before.reducedMotion || !catDrawnByPage) animateCat();
}

// ---- The bubble ----

function dismissBubble() {
  clearTimeout(bubbleTimer);
  bubble.classList.remove('visible');
  bubblePayload = null;
  requestNativeResize();
}

function showBubble(payload) {
  clearTimeout(bubbleTimer);
  bubblePayload = payload;
  const texts = bubbleTexts(payload);
  bubbleTitle.textContent = texts.title;
  bubbleBody.textContent = texts.body;
  // Like the menu, away from the screen's nearer edge: over the bar in the lower half of the
  // screen, under it in the upper half, where a bar docked at the top has no room above it.
  const barBox = bar.getBoundingClientRect();
  const upward = menuOpensUpward(window.screenY + barBox.top, barBox.height, screen.availTop ?? 0, screen.availHeight);
  surface.classList.toggle('bubble-down', !upward);
  bubble.classList.add('visible');
  requestNativeResize();
  bubbleTimer = setTimeout(dismissBubble, bubbleDuration(payload.durationMs));
}

bubble.addEventListener('click', () => {
  if (!bubblePayload || !invokeNative) return;
  const destination = bubblePayload.destination;
  const provider = bubblePayload.provider;
  call('open_overlay_notification', {
    destination: typeof destination === 'string' ? destination : '',
    provider: provider === undefined || provider === null ? null : String(provider),
  });
  dismissBubble();
});

// ---- Menu and pointer ----

// "⋯" names itself in a tooltip only while the menu is closed: a tooltip that came up under the
// pointer resting on it would lie over the menu's items. An empty title, not none, also keeps the
// bar's own title (the whole quota text) from showing in its place.
function labelSettingsButton() {
  setAttribute(settings, 'title', menu.classList.contains('visible') ? '' : state.labels.settings);
}

// The menu sits under the bar, or over it in the lower half of the screen; either way the window
// grows to hold it (away from the screen's nearer edge), so every item stays on screen.
function openMenu() {
  const upward = menuOpensUpward(window.screenY, window.innerHeight, screen.availTop ?? 0, screen.availHeight);
  surface.classList.toggle('menu-up', upward);
  menu.classList.add('visible');
  labelSettingsButton();
  requestNativeResize();
}

function closeMenu() {
  if (!menu.classList.contains('visible')) return;
  menu.classList.remove('visible');
  labelSettingsButton();
  requestNativeResize();
}

settings.addEventListener('click', (event) => {
  event.stopPropagation();
  if (menu.classList.contains('visible')) closeMenu();
  else openMenu();
});

menu.addEventListener('click', (event) => {
  const item = event.target instanceof Element ? event.target.closest('[data-menu-action]') : null;
  if (!item) return;
  closeMenu();
  const action = item.getAttribute('data-menu-action');
  if (action === 'dashboard') call('show_window', { view: 'dashboard' });
  else if (action === 'hide') call('hide_overlay');
});

document.addEventListener('pointerdown', (event) => {
  const target = event.target instanceof Element ? event.target : null;
  if (target && (menu.contains(target) || settings.contains(target))) return;
  closeMenu();
});

// A click anywhere else on the desktop takes the focus from the overlay and closes the menu. Where
// the focus follows the pointer, the window can also lose it for a moment while it grows for the
// menu under a pointer that never left; so the menu closes only once both the focus and the
// pointer are away (looked at a moment later, when the pointer's leaving has arrived too).
let pointerInside = false;
const closeWhenAway = () => {
  if (reshaping) return;
  setTimeout(() => {
    if (!pointerInside && !document.hasFocus()) closeMenu();
  }, FOCUS_SETTLE_MS);
};
root.addEventListener('pointerenter', () => {
  pointerInside = true;
});
root.addEventListener('pointerleave', () => {
  pointerInside = false;
  closeWhenAway();
});
window.addEventListener('blur', closeWhenAway);

bar.addEventListener('contextmenu', (event) => {
  event.preventDefault();
  openMenu();
});

const onButton = (target) => target instanceof Element && target.closest('button') !== null;

bar.addEventListener('pointerdown', (event) => {
  if (event.button !== 0 || onButton(event.target)) return;
  bar.classList.add('dragging');
  pressedAt = { x: event.screenX, y: event.screenY };
});

// The window moves once the pointer has gone a few pixels with the button down; from then on the
// window system carries it, and the release arrives through the native side.
document.addEventListener('pointermove', (event) => {
  if (!pressedAt || (event.buttons & 1) === 0) return;
  if (!movedEnough(pressedAt, { x: event.screenX, y: event.screenY })) return;
  pressedAt = null;
  holdingSize = true;
  call('start_window_drag');
});

document.addEventListener('pointerup', () => {
  pressedAt = null;
  if (!bar.classList.contains('dragging')) return;
  bar.classList.remove('dragging');
  setTimeout(() => {
    call('finish_overlay_drag');
    if (!holdingSize) return;
    holdingSize = false;
    requestNativeResize();
  }, DRAG_FINISH_DELAY_MS);
});

bar.addEventListener('click', (event) => {
  // The release that ends a move of the window comes with a click of its own: no click on the bar.
  if (onButton(event.target) || holdingSize) return;
  call('show_window', { view: 'popover' });
});

systemReducedMotion.addEventListener('change', () => {
  applyMotionClass();
  animateCat();
});

// The window shows the page again: the cat goes on from the frame due now, the text rotates on.
document.addEventListener('visibilitychange', () => {
  animateCat();
  scheduleMenuBarRotation();
});

// ---- Start ----

pauseWhileUnseen();
if (catDrawnByPage) cat.style.backgroundImage = 'url("./overlay-cat.png")';
renderCompanion({});
if (catDrawnByPage) drawCat(0);
animateCat();
// The mascot's box moves when the window or the bar changes size (a bubble or the menu above it).
if (!catDrawnByPage) {
  new ResizeObserver(() => {
    if (!catDrawnByPage) reportCat();
  }).observe(surface);
  window.addEventListener('resize', () => {
    if (!catDrawnByPage) reportCat();
  });
}

const events = {
  'overlay-data': (payload) => renderCompanion(payload),
  'overlay-bubble': (payload) => showBubble(payload),
  'snapshot-updated': (payload) => {
    const stage = snapshotStage(payload);
    if (stage) takeStage(stage);
  },
  'system-metrics': (payload) => {
    metrics = payload;
    if (renderResources() && state.showResources) requestNativeResize();
  },
};

if (listenNative) {
  for (const [name, handler] of Object.entries(events)) {
    try {
      Promise.resolve(listenNative(name, (event) => handler(event?.payload ?? {}))).catch(() => {});
    } catch {
      // An event the bridge refuses stays unheard.
    }
  }
}
if (invokeNative) {
  try {
    Promise.resolve(invokeNative('get_system_metrics', {}))
      .then((sample) => {
        if (sample !== null && sample !== undefined) events['system-metrics'](sample);
      })
      .catch(() => {});
  } catch {
    // No first sample; the event brings the next one.
  }
}
