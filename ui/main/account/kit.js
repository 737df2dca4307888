// The card kit's blocks the account screens are built from: cards, headers, stat tiles, buttons,
// toggles and the module screen. Text arguments are escaped; arguments named html are inserted as
// they are.
import { escapeHtml } from '../spine/html.js';

export { chip, dot } from '../dashboard/card-kit.js';

// Attributes from a map: absent, null and false skipped, true bare, anything else name="value".
export function attrs(map = {}) {
  return Object.entries(map)
    .filter(([, value]) => value !== null && value !== undefined && value !== false)
    .map(([name, value]) => (value === true ? ` ${name}` : ` ${name}="${escapeHtml(value)}"`))
    .join('');
}

export function card(html, { className = '', tag = 'section', attributes = {} } = {}) {
  return `<${tag} class="soft-card soft-kit-card${className ? ` ${escapeHtml(className)}` : ''}"${attrs(attributes)}>${html}</${tag}>`;
}

export function cardHeader(title, { accessory = '', subtitle = '', icon = '', ctx = null } = {}) {
  const iconHtml = icon && ctx ? ctx.icon(icon) : '';
  const sub = subtitle ? `<small>${escapeHtml(subtitle)}</small>` : '';
  return `<header class="soft-card-header">${iconHtml}<span><strong>${escapeHtml(title)}</strong>${sub}</span><i></i>${accessory}</header>`;
}

export function statTile(label, value = '—', { detail = '', tone = 'neutral' } = {}) {
  const detailHtml = detail ? `<span>${escapeHtml(detail)}</span>` : '';
  return card(`<small>${escapeHtml(label)}</small><strong>${escapeHtml(value)}</strong>${detailHtml}`, { className: `soft-stat-tile tone-${tone}`, tag: 'div' });
}

export function button(label, action, { kind = 'secondary', icon = '', attributes = {}, ctx = null } = {}) {
  const iconHtml = icon && ctx ? ctx.icon(icon) : '';
  return `<button type="button" class="soft-button ${escapeHtml(kind)}" data-action="${escapeHtml(action)}"${attrs(attributes)}>${iconHtml}<span>${escapeHtml(label)}</span></button>`;
}

export function toggle(action, on, label, attributes = {}) {
  return `<button type="button" class="soft-toggle${on ? ' active' : ''}" data-action="${escapeHtml(action)}" aria-pressed="${on ? 'true' : 'false'}" aria-label="${escapeHtml(label)}"${attrs(attributes)}><i></i></button>`;
}

export function moduleScreen(title, html, { accessory = '', route = '' } = {}) {
  const routeAttr = route ? ` data-route="${escapeHtml(route)}"` : '';
  return `<section class="soft-module-screen"${routeAttr}><header class="soft-module-header"><h1>${escapeHtml(title)}</h1><span></span>${accessory}</header><div class="soft-module-scroll"><div class="soft-module-content">${html}</div></div></section>`;
}
