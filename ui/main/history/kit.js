// The building blocks the history screens are drawn with: the card kit's module screen, cards,
// card headers, stat tiles and buttons (one set with the account screens), captions and segmented
// controls, plus the history screens' own token, cost, date and colour texts. Text arguments are
// escaped; HTML arguments are not.
import { cssNumber } from '../spine/html.js';
import { formatDate } from './report.js';

// ---- Card kit ----

export { button, card, cardHeader, moduleScreen, statTile } from '../account/kit.js';

export const caption = (ctx, text = '—', extra = '') => `<small class="soft-caption${extra ? ` ${extra}` : ''}">${ctx.html(text)}</small>`;

export function segmented(ctx, items, selected, action, label = '') {
  const buttons = items
    .map(({ id, title }) => {
      const active = id === selected;
      return `<button type="button"${active ? ' class="active"' : ''} data-action="${ctx.html(action)}" data-value="${ctx.html(id)}" aria-pressed="${active}">${ctx.html(title)}</button>`;
    })
    .join('');
  return `<div class="soft-segmented" role="group"${label ? ` aria-label="${ctx.html(label)}"` : ''}>${buttons}</div>`;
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
