// The building blocks every dashboard screen is assembled from: cards and their headers, stat
// tiles, chips, dots, bars, ring gauges, segmented controls, buttons, toggles and the module-screen
// frame. Each is a function from a few values to HTML text. Text arguments are escaped; arguments
// named as HTML (content, accessory, body) are inserted as they are. Numbers written into styles
// pass a finiteness check first, so no NaN or Infinity reaches the markup.
import { cssNumber, escapeHtml } from './html.js';
import { iconSvg } from './icons.js';

const clamp = (value) => Math.min(100, Math.max(0, typeof value === 'number' && Number.isFinite(value) ? value : 0));
const fixed = (value) => Number(value.toFixed(3));
const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);

// Attribute text from a map: null, undefined and false are left out, true gives the bare name,
// anything else name="value" with the value escaped. Names that are not plain attribute names are
// left out too.
export function attrs(map = {}) {
  return Object.entries(map ?? {})
    .filter(([name, value]) => value !== null && value !== undefined && value !== false && /^[a-zA-Z][a-zA-Z0-9_:.-]*$/.test(name))
    .map(([name, value]) => (value === true ? name : `${name}="${escapeHtml(value)}"`))
    .join(' ');
}

const spaced = (text) => (text ? ` ${text}` : '');
const classes = (...names) => names.filter(Boolean).map((name) => escapeHtml(name)).join(' ');

export function card(content, { className = '', tag = 'section', attributes = {} } = {}) {
  return `<${tag} class="${classes('soft-card soft-kit-card', className)}"${spaced(attrs(attributes))}>${content}</${tag}>`;
}

export function cardHeader(title, { accessory = '', subtitle = '', icon = '' } = {}) {
  const sub = subtitle ? `<small>${escapeHtml(subtitle)}</small>` : '';
  return `<header class="soft-card-header">${icon ? iconSvg(icon) : ''}<span><strong>${escapeHtml(title)}</strong>${sub}</span><i></i>${accessory}</header>`;
}

export function caption(text = '—', extraClass = '') {
  return `<small class="${classes('soft-caption', extraClass)}">${escapeHtml(text)}</small>`;
}

export function statTile(label, value = '—', { detail = '', tone = 'neutral' } = {}) {
  const shown = value === null || value === undefined || value === '' ? '—' : value;
  const detailHtml = detail ? `<span>${escapeHtml(detail)}</span>` : '';
  return card(`<small>${escapeHtml(label)}</small><strong>${escapeHtml(shown)}</strong>${detailHtml}`, { className: `soft-stat-tile tone-${tone}` });
}

export function chip(text = '—', { tone = 'neutral', className = '' } = {}) {
  return `<span class="${classes('soft-chip', `tone-${tone}`, className)}">${escapeHtml(text)}</span>`;
}

export function dot({ tone = 'neutral', style = '' } = {}) {
  return `<i class="${classes('soft-dot', `tone-${tone}`)}"${style ? ` style="${escapeHtml(style)}"` : ''} aria-hidden="true"></i>`;
}

// A 0..100 meter; null (or any non-number) is empty and reports no value.
export function bar(value, { tone = 'good', label = '' } = {}) {
  const known = isNumber(value);
  const now = known ? ` aria-valuenow="${Math.round(clamp(value))}"` : '';
  const aria = label ? ` aria-label="${escapeHtml(label)}"` : '';
  return `<span class="${classes('soft-bar', `tone-${tone}`)}" role="meter" aria-valuemin="0" aria-valuemax="100"${now}${aria}><i style="--soft-bar-value:${known ? fixed(clamp(value)) : 0}%"></i></span>`;
}

const RING_RADIUS = 25.5;

function ringCaption(label, reset) {
  const labelHtml = label ? `<span class="soft-ring-label">${escapeHtml(label)}</span>` : '';
  const resetHtml = reset ? caption(reset, 'soft-ring-reset') : '';
  return labelHtml + resetHtml;
}

// One ring of the remaining percentage; null shows "—" and no value arc.
export function ringGauge(remaining, { label = '', reset = '', size = 64, health = 'good', stale = false } = {}) {
  const known = isNumber(remaining);
  const value = known ? clamp(remaining) : 0;
  const length = 2 * Math.PI * RING_RADIUS;
  const offset = length * (1 - value / 100);
  const valueCircle = known ? `<circle class="value" cx="30" cy="30" r="${RING_RADIUS}"></circle>` : '';
  const figure = known ? `${Math.round(value)}%` : '—';
  return `<div class="soft-ring-wrap${stale ? ' is-stale' : ''}" data-health="${escapeHtml(health)}" style="--soft-ring-size:${cssNumber(size, 64)}px;--ring-length:${fixed(length)};--ring-offset:${fixed(offset)}"><div class="soft-ring"><svg viewBox="0 0 60 60" aria-hidden="true"><circle class="track" cx="30" cy="30" r="${RING_RADIUS}"></circle>${valueCircle}</svg><strong>${figure}</strong></div>${ringCaption(label, reset)}</div>`;
}

const RING_COLOURS = { short: 'var(--ring-short)', weekly: 'var(--ring-weekly)', model: 'var(--ring-model)' };

// Up to three rings inside one another, the first innermost; without rings, the ring gauge of
// `remaining`.
export function concentricRings(rings, { remaining = null, size = 56, health = 'good', stale = false } = {}) {
  const shown = (Array.isArray(rings) ? rings : []).slice(0, 3);
  if (shown.length === 0) return ringGauge(remaining, { size, health, stale });
  const count = shown.length;
  const width = count === 3 ? 4.2 : count === 2 ? 5.2 : 6;
  const spacing = count === 3 ? 6 : 7;
  const circles = shown.map((ring, i) => {
    const radius = Math.max(9, 26 - (count - 1 - i) * spacing);
    const colour = Object.hasOwn(RING_COLOURS, ring.kind) ? RING_COLOURS[ring.kind] : RING_COLOURS.weekly;
    const value = clamp(ring.remaining);
    const length = 2 * Math.PI * radius;
    if (value <= 0) {
      return `<circle cx="30" cy="30" r="${radius}" style="fill:none;stroke:var(--blocked);stroke-opacity:.5;stroke-dasharray:2.5 2.5;stroke-width:${width}"></circle>`;
    }
    const track = `<circle cx="30" cy="30" r="${radius}" style="fill:none;stroke:${colour};stroke-opacity:.2;stroke-width:${width}"></circle>`;
    const arc = `<circle cx="30" cy="30" r="${radius}" transform="rotate(-90 30 30)" style="fill:none;stroke:${colour};stroke-width:${width};stroke-linecap:round;stroke-dasharray:${fixed(length)};stroke-dashoffset:${fixed(length * (1 - value / 100))}"></circle>`;
    return track + arc;
  });
  const centre = [remaining, shown.find((ring) => ring.kind === 'weekly')?.remaining, shown[0].remaining].find(isNumber);
  const figure = centre === undefined ? '—' : `${Math.round(clamp(centre))}%`;
  return `<div class="soft-ring-wrap soft-concentric-wrap${stale ? ' is-stale' : ''}" data-health="${escapeHtml(health)}" data-layers="${count}" style="--soft-ring-size:${cssNumber(size, 56)}px"><div class="soft-ring soft-concentric"><svg viewBox="0 0 60 60" aria-hidden="true">${circles.join('')}</svg><strong>${figure}</strong></div></div>`;
}

export function segmented(items, selected, action, ariaLabel = '') {
  const buttons = items
    .map(({ id, title }) => {
      const active = id === selected;
      return `<button type="button"${active ? ' class="active"' : ''} data-action="${escapeHtml(action)}" data-value="${escapeHtml(id)}" aria-pressed="${active}">${escapeHtml(title)}</button>`;
    })
    .join('');
  return `<div class="soft-segmented" role="group"${ariaLabel ? ` aria-label="${escapeHtml(ariaLabel)}"` : ''}>${buttons}</div>`;
}

export function button(label, action, { kind = 'secondary', icon = '', attributes = {} } = {}) {
  return `<button type="button" class="${classes('soft-button', kind)}" data-action="${escapeHtml(action)}"${spaced(attrs(attributes))}>${icon ? iconSvg(icon) : ''}<span>${escapeHtml(label)}</span></button>`;
}

export function toggle(action, on, label, attributes = {}) {
  return `<button type="button" class="soft-toggle${on ? ' active' : ''}" data-action="${escapeHtml(action)}" aria-pressed="${on ? 'true' : 'false'}" aria-label="${escapeHtml(label)}"${spaced(attrs(attributes))}><i></i></button>`;
}

export const divider = () => '<hr class="soft-divider">';

// The destination colour of each screen: its marks and summary tiles take it through
// `--module-accent`; a screen without a colour of its own takes the home colour (the accent).
const MODULE_COLOURS = Object.freeze({
  'usage/limits': 'limits',
  'usage/insights': 'insights',
  'usage/trends': 'trends',
  'history/activity': 'history',
  'history/reports': 'reports',
  'history/projects': 'projects',
  'history/pins': 'pins',
  'history/reflect': 'reflect',
});

export const moduleAccentStyle = (route) => `--module-accent:var(--module-${Object.hasOwn(MODULE_COLOURS, route) ? MODULE_COLOURS[route] : 'home'})`;

export function moduleScreen(title, body, { accessory = '', route = '' } = {}) {
  const routeAttr = route ? ` data-route="${escapeHtml(route)}"` : '';
  return `<section class="soft-module-screen"${routeAttr} style="${moduleAccentStyle(route)}"><header class="soft-module-header"><h1>${escapeHtml(title)}</h1><span></span>${accessory}</header><div class="soft-module-scroll"><div class="soft-module-content">${body}</div></div></section>`;
}
