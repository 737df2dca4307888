// The popover's frame: a draggable header with the pet and the product name, the scrolling body
// the usage cards fill, and a footer with refresh and the way to the dashboard.
import { escapeHtml } from '../spine/html.js';
import { iconSvg } from '../spine/icons.js';
import { translate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';

export function renderPopoverView() {
  const mascot = `<canvas class="sprite-canvas brand-mascot" data-sprite-style="${escapeHtml(uiState.mascot)}" data-sprite-stage="${escapeHtml(uiState.stage || 'sleeping')}" aria-hidden="true"></canvas>`;
  const refresh = escapeHtml(translate('refresh'));
  return `<section class="popover-panel"><header class="soft-popover-header drag-region" data-drag-window><div class="soft-popover-brand">${mascot}<span>${escapeHtml(translate('appName'))}</span></div></header><div class="soft-popover-scroll" data-soft-popover-scroll><div class="soft-popover-body"></div></div><footer class="soft-popover-footer"><button type="button" class="soft-icon-button" data-action="refresh" aria-label="${refresh}" title="${refresh}">${iconSvg('refresh')}</button><span class="soft-footer-spacer"></span><button type="button" class="soft-button primary soft-dashboard-button" data-action="soft-open-dashboard">${escapeHtml(translate('dashboard'))}</button></footer></section>`;
}
