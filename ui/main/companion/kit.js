// The segmented control of the settings and appearance screens, drawn with the card kit's markup.
import { escapeHtml } from '../spine/html.js';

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
