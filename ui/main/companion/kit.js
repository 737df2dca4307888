// Building blocks of the settings and appearance screens (cards, headers, segmented controls,
// buttons, toggles and the module-screen frame), drawn with the card kit's markup and classes.
import { escapeHtml } from '../spine/html.js';

export function card(content, className = '', attributes = '') {
  return `<section class="soft-card soft-kit-card${className ? ` ${className}` : ''}"${attributes ? ` ${attributes}` : ''}>${content}</section>`;
}

export function cardHeader(title, { accessory = '', subtitle = '' } = {}) {
  const small = subtitle ? `<small>${escapeHtml(subtitle)}</small>` : '';
  return `<header class="soft-card-header"><span><strong>${escapeHtml(title)}</strong>${small}</span><i></i>${accessory}</header>`;
}

export function segmented(items, selected, action, label = '') {
  const aria = label ? ` aria-label="${escapeHtml(label)}"` : '';
  const buttons = items
    .map(({ id, title }) => {
      const active = id === selected;
      return `<button type="button"${active ? ' class="active"' : ''} data-action="${escapeHtml(action)}" data-value="${escapeHtml(id)}" aria-pressed="${active}">${escapeHtml(title)}</button>`;
    })
    .join('');
  return `<div class="soft-segmented" role="group"${aria}>${buttons}</div>`;
}

export function button(label, action, { kind = 'secondary', icon = '', attributes = '' } = {}) {
  return `<button type="button" class="soft-button ${escapeHtml(kind)}" data-action="${escapeHtml(action)}"${attributes ? ` ${attributes}` : ''}>${icon}<span>${escapeHtml(label)}</span></button>`;
}

export function toggle(action, on, label, attributes = '') {
  return `<button type="button" class="soft-toggle${on ? ' active' : ''}" data-action="${escapeHtml(action)}" aria-pressed="${on}" aria-label="${escapeHtml(label)}"${attributes ? ` ${attributes}` : ''}><i></i></button>`;
}

export function moduleScreen(title, body, { accessory = '', route = '' } = {}) {
  const routed = route ? ` data-route="${escapeHtml(route)}"` : '';
  return `<section class="soft-module-screen"${routed}><header class="soft-module-header"><h1>${escapeHtml(title)}</h1><span></span>${accessory}</header><div class="soft-module-scroll"><div class="soft-module-content">${body}</div></div></section>`;
}
