// Building blocks of the usage cards: chips, dots, bars, the ring gauge and the concentric rings.
// Each is a function from a few values to HTML text; every text argument is escaped.
import { cssNumber, escapeHtml } from '../spine/html.js';
import { providerColorStyle } from '../usage/catalogue.js';

export { providerColorStyle };

const clamp = (value) => Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0));
const fixed = (value) => Number(value.toFixed(3));

export function chip(text = '—', { tone = 'neutral', className = '' } = {}) {
  return `<span class="soft-chip tone-${escapeHtml(tone)}${className ? ` ${escapeHtml(className)}` : ''}">${escapeHtml(text)}</span>`;
}

export function dot({ tone = 'neutral', style = '' } = {}) {
  return `<i class="soft-dot tone-${escapeHtml(tone)}"${style ? ` style="${escapeHtml(style)}"` : ''} aria-hidden="true"></i>`;
}

// A 0..100 meter; null is empty and reports no value.
export function bar(value, { tone = 'good', label = '' } = {}) {
  const known = typeof value === 'number' && Number.isFinite(value);
  const now = known ? ` aria-valuenow="${Math.round(clamp(value))}"` : '';
  const aria = label ? ` aria-label="${escapeHtml(label)}"` : '';
  return `<span class="soft-bar tone-${escapeHtml(tone)}" role="meter" aria-valuemin="0" aria-valuemax="100"${now}${aria}><i style="--soft-bar-value:${known ? clamp(value) : 0}%"></i></span>`;
}

const RING_RADIUS = 25.5;

function ringCaption(label, reset) {
  const labelHtml = label ? `<span class="soft-ring-label">${escapeHtml(label)}</span>` : '';
  const resetHtml = reset ? `<small class="soft-caption soft-ring-reset">${escapeHtml(reset)}</small>` : '';
  return labelHtml + resetHtml;
}

// One ring of the remaining percentage; null shows "—" and no value arc.
export function ringGauge(remaining, { label = '', reset = '', size = 64, health = 'good', stale = false } = {}) {
  const known = typeof remaining === 'number' && Number.isFinite(remaining);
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
    const colour = RING_COLOURS[ring.kind] ?? RING_COLOURS.weekly;
    const value = clamp(typeof ring.remaining === 'number' ? ring.remaining : 0);
    const length = 2 * Math.PI * radius;
    if (value <= 0) {
      return `<circle cx="30" cy="30" r="${radius}" style="fill:none;stroke:var(--blocked);stroke-opacity:.5;stroke-dasharray:2.5 2.5;stroke-width:${width}"></circle>`;
    }
    const track = `<circle cx="30" cy="30" r="${radius}" style="fill:none;stroke:${colour};stroke-opacity:.2;stroke-width:${width}"></circle>`;
    const arc = `<circle cx="30" cy="30" r="${radius}" transform="rotate(-90 30 30)" style="fill:none;stroke:${colour};stroke-width:${width};stroke-linecap:round;stroke-dasharray:${fixed(length)};stroke-dashoffset:${fixed(length * (1 - value / 100))}"></circle>`;
    return track + arc;
  });
  const centre = [remaining, shown.find((ring) => ring.kind === 'weekly')?.remaining, shown[0].remaining].find((value) => typeof value === 'number' && Number.isFinite(value));
  const figure = centre === undefined ? '—' : `${Math.round(clamp(centre))}%`;
  return `<div class="soft-ring-wrap soft-concentric-wrap${stale ? ' is-stale' : ''}" data-health="${escapeHtml(health)}" data-layers="${count}" style="--soft-ring-size:${cssNumber(size, 64)}px"><div class="soft-ring soft-concentric"><svg viewBox="0 0 60 60" aria-hidden="true">${circles.join('')}</svg><strong>${figure}</strong></div></div>`;
}
