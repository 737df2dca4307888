// The history screens' own texts and values beside the card kit: token, cost and date texts,
// provider colours and numbers for style attributes.
import { cssNumber } from '../spine/html.js';
import { formatDate } from './report.js';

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
