// The building blocks the history screens are drawn with: the card kit's module screen, cards,
// card headers, captions, stat tiles, segmented controls and buttons, plus the history screens'
// own token, cost, date and colour texts. Text arguments are escaped; HTML arguments are not.
import { cssNumber } from '../spine/html.js';
import { formatDate } from './report.js';

// ---- Card kit ----

export const card = (ctx, content, { className = '', tag = 'section', attrs = '' } = {}) =>
  `<${tag} class="soft-card soft-kit-card${className ? ` ${className}` : ''}"${attrs}>${content}</${tag}>`;

export function cardHeader(ctx, title, { accessory = '', subtitle = '', icon = '' } = {}) {
  const sub = subtitle ? `<small>${ctx.html(subtitle)}</small>` : '';
  return `<header class="soft-card-header">${icon ? ctx.icon(icon) : ''}<span><strong>${ctx.html(title)}</strong>${sub}</span><i></i>${accessory}</header>`;
}

export const caption = (ctx, text = '—', extra = '') => `<small class="soft-caption${extra ? ` ${extra}` : ''}">${ctx.html(text)}</small>`;

export function statTile(ctx, label, value = '—', { detail = '', tone = 'neutral' } = {}) {
  const detailHtml = detail ? `<span>${ctx.html(detail)}</span>` : '';
  return card(ctx, `<small>${ctx.html(label)}</small><strong>${ctx.html(value)}</strong>${detailHtml}`, { className: `soft-stat-tile tone-${tone}` });
}

export function segmented(ctx, items, selected, action, label = '') {
  const buttons = items
    .map(({ id, title }) => {
      const active = id === selected;
      return `<button type="button"${active ? ' class="active"' : ''} data-action="${ctx.html(action)}" data-value="${ctx.html(id)}" aria-pressed="${active}">${ctx.html(title)}</button>`;
    })
    .join('');
  return `<div class="soft-segmented" role="group"${label ? ` aria-label="${ctx.html(label)}"` : ''}>${buttons}</div>`;
}

export function button(ctx, label, action, { kind = 'secondary', icon = '', attrs = '' } = {}) {
  return `<button type="button" class="soft-button ${kind}" data-action="${ctx.html(action)}"${attrs}>${icon ? ctx.icon(icon) : ''}<span>${ctx.html(label)}</span></button>`;
}

export function moduleScreen(ctx, title, body, { accessory = '', route = '' } = {}) {
  return `<section class="soft-module-screen"${route ? ` data-route="${ctx.html(route)}"` : ''}><header class="soft-module-header"><h1>${ctx.html(title)}</h1><span></span>${accessory}</header><div class="soft-module-scroll"><div class="soft-module-content">${body}</div></div></section>`;
}

// ---- Texts and values of the history screens ----

// A token figure; "—" for 0 or less.
export const tokenText = (ctx, value) => (Number(value) > 0 ? ctx.format.compactTokens(value) : '—');

// "$" and two decimals, or "—" without a cost.
export const costText = (ctx, value) => (value === null || value === undefined ? '—' : `$${ctx.format.cost(value)}`);

export const SHORT_DATE = Object.freeze({ month: 'short', day: 'numeric' });
export const FULL_DATE = Object.freeze({ year: 'numeric', month: 'numeric', day: 'numeric' });
export const MONTH_YEAR = Object.freeze({ month: 'short', year: 'numeric' });
export const dateText = (ctx, date, options) => formatDate(date, ctx.locale, options);

// A provider's colour: its style-sheet variable, else the fallback colour.
export function providerColour(id) {
  const clean = String(id ?? '').toLowerCase().replace(/[^a-z0-9-]/g, '') || 'fallback';
  return `var(--provider-${clean},var(--provider-fallback))`;
}

// A custom property with a number (never NaN or Infinity, three decimals at most) and a unit.
export const cssValue = (name, value, unit = '') => `${name}:${Math.round(cssNumber(value) * 1000) / 1000}${unit}`;
