// The usage limits table's keys: the arrows move the selected row, Enter selects the current (or
// first) row, Escape clears the selection.
import { focusNextFrame, rowAfterArrow } from '../spine/keyboard.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';

const LIMIT_TABLE_KEYS = Object.freeze(['ArrowUp', 'ArrowDown', 'Enter', 'Escape']);

export function onLimitTableKey(event, table) {
  const rows = [...table.querySelectorAll('[data-action="usage-limit-row"]')];
  if (rows.length === 0 || !LIMIT_TABLE_KEYS.includes(event.key)) return false;
  event.preventDefault();
  const selected = rows.findIndex((row) => row.getAttribute('data-row') === uiState.usageLimitsSelectedID);
  if (event.key === 'Escape') uiState.usageLimitsSelectedID = '';
  else if (event.key === 'Enter') uiState.usageLimitsSelectedID = rows[selected < 0 ? 0 : selected].getAttribute('data-row');
  else uiState.usageLimitsSelectedID = rows[rowAfterArrow(rows.length, selected, event.key)].getAttribute('data-row');
  renderApp();
  focusNextFrame('[data-usage-limit-table]');
  return true;
}
