// What the page can draw, as features register it: the main window's views, the layers drawn
// over a view in a fixed order (modals, the pin ceremony, toasts), and the dashboard's screens by
// route. Every entry draws from the render context it is given (`context -> HTML`) and reads no
// state of the page beyond it.
import { DESTINATIONS } from './routes.js';
import { createRegistry, mustBeFunction } from './registry.js';

// ---- Views ----

// The main window's views; switchView shows one of these, anything else as the dashboard.
export const VIEWS = Object.freeze(['popover', 'dashboard', 'settings', 'setup', 'discover', 'whats-new']);

// The body drawn instead of the dashboard and settings views while a provider's detail is open.
export const PROVIDER_DETAIL = 'provider-detail';

const WINDOW_MODES = Object.freeze(['popover', 'setup', 'app']);

function checkView(name, entry) {
  if (typeof entry?.render !== 'function') throw new TypeError(`view ${name} needs a render function`);
  if (entry.windowMode !== undefined && !WINDOW_MODES.includes(entry.windowMode)) throw new TypeError(`view ${name} has an unknown window mode ${entry.windowMode}`);
  if (entry.scroll !== undefined && !Array.isArray(entry.scroll)) throw new TypeError(`view ${name} lists its scroll containers in an array`);
  if (entry.screenKey !== undefined && typeof entry.screenKey !== 'function') throw new TypeError(`view ${name} has a screenKey that is not a function`);
}

const views = createRegistry('view', { names: [...VIEWS, PROVIDER_DETAIL], check: checkView });

// Adds views by name (one of VIEWS, or PROVIDER_DETAIL): { render(ctx) -> HTML; windowMode, the
// native window mode it asks for ("popover", "setup", default "app"); scroll, the selectors of
// its scroll containers, reset to the top when the screen changes; screenKey(state), what counts
// as one screen for that reset (default: the view's name) }.
export const registerViews = (table) => views.register(table);

export const viewEntry = (name) => views.get(name) ?? null;
export const registeredViews = () => views.names();

// The window mode a view asks of the native side.
export const windowModeFor = (view) => viewEntry(view)?.windowMode ?? 'app';

// ---- Layers ----

// Drawn over the view in this order, each when its state shows it.
export const LAYERS = Object.freeze(['telemetry-settings', 'whats-new', 'report-preview', 'pin-detail', 'pin-ceremony', 'pin-toast', 'quit-question', 'toast']);

function checkLayer(name, entry) {
  if (typeof entry?.render !== 'function') throw new TypeError(`layer ${name} needs a render function`);
  if (entry.prepare !== undefined && typeof entry.prepare !== 'function') throw new TypeError(`layer ${name} has a prepare that is not a function`);
  if (entry.scroll !== undefined && !Array.isArray(entry.scroll)) throw new TypeError(`layer ${name} lists its scroll containers in an array`);
}

const layers = createRegistry('layer', { names: LAYERS, check: checkLayer });

// Adds layers by name (one of LAYERS): { render(ctx) -> HTML, the empty text while the layer is
// not shown; prepare(state), run before every render that reaches the DOM (to move a queue on);
// scroll, its scroll containers as for views }.
export const registerLayers = (table) => layers.register(table);

export const layerEntry = (name) => layers.get(name) ?? null;
export const registeredLayers = () => layers.names();

// ---- Dashboard screens ----

// Every route key of the dashboard ("overview", "usage/limits", ...).
export const ROUTE_KEYS = Object.freeze(
  DESTINATIONS.flatMap((destination) =>
    destination.subviews.length === 0 ? [destination.id] : destination.subviews.map((subview) => `${destination.id}/${subview}`),
  ),
);

const screens = createRegistry('screen', { names: ROUTE_KEYS, check: mustBeFunction('screen') });

// Adds dashboard screens by route key (one of ROUTE_KEYS): render(ctx) -> HTML of the detail
// column. A route without a screen shows its titled, empty module screen.
export const registerScreens = (table) => screens.register(table);

export const screenFor = (routeKey) => screens.get(routeKey) ?? null;
export const registeredScreens = () => screens.names();

// ---- Frames ----

// The frame of the discover and what's-new views: a back button to the popover, the title, and
// the body in a scroll area.
export function renderAuxWindow(ctx, { title, body = '' }) {
  return `<main class="soft-aux-window"><header class="soft-aux-header"><button type="button" class="soft-button" data-action="view" data-view="popover">${ctx.icon('chevron-left')}<span>${ctx.html(ctx.l('softBack'))}</span></button><h1>${ctx.html(title)}</h1></header><div class="soft-aux-scroll">${body}</div></main>`;
}
