// The pets in the views: the mascot canvas markup every view uses, the sleeping pet of empty
// states, the picker of the appearance destination and the choice of a pet.
import { invokeQuietly } from './bridge.js';
import { cssUrl, safeUrl } from './html.js';
import { spriteSheets } from './images.js';
import { trackEvent } from './hooks.js';
import { renderApp } from './render.js';
import { uiState } from './state.js';
import { MASCOT_STYLE_KEY, MASCOTS, normalizeMascot } from './mascots.js';

// A canvas the painter draws a pet on: `place` names where it stands (its extra class); the pet
// and the stage default to the chosen one and the current stage.
export function mascotCanvas(ctx, place, { mascot = ctx.state.mascot, stage = ctx.state.stage || 'sleeping' } = {}) {
  return `<canvas class="sprite-canvas ${ctx.html(place)}" data-sprite-style="${ctx.html(mascot)}" data-sprite-stage="${ctx.html(stage)}" aria-hidden="true"></canvas>`;
}

// An empty state with the sleeping pet, a title and an optional subtitle.
export function mascotEmptyState(ctx, title, subtitle = '') {
  const small = subtitle ? `<small>${ctx.html(subtitle)}</small>` : '';
  return `<div class="mascot-empty">${mascotCanvas(ctx, 'mascot-empty-sprite', { stage: 'sleeping' })}<strong>${ctx.html(title)}</strong>${small}</div>`;
}

// The still picture of the insights and trends empty states: the first frame of the walking cat's
// sheet, whatever pet is chosen.
export function mascotStill(ctx) {
  const url = safeUrl(spriteSheets['cat-walk-sprite'] ?? '');
  const style = url ? ` style="${ctx.html(`background-image:${cssUrl(url)}`)}"` : '';
  return `<i class="usage-mascot-sprite"${style} aria-hidden="true"></i>`;
}

// The chosen pet's name ("Mascot" for an id without an entry).
export function mascotName(ctx) {
  const found = MASCOTS.find((mascot) => mascot.id === ctx.state.mascot);
  return ctx.l(found ? found.nameKey : 'mascot');
}

// The picker: one button per pet in catalogue order, each with its own animated preview.
export function renderMascotGrid(ctx) {
  const buttons = MASCOTS.map((mascot) => {
    const chosen = ctx.state.mascot === mascot.id;
    const preview = mascotCanvas(ctx, 'preview', { mascot: mascot.id });
    return `<button type="button" class="mascot-option${chosen ? ' active' : ''}" data-action="mascot" data-mascot="${ctx.html(mascot.id)}" aria-pressed="${chosen}"><span class="mascot-preview">${preview}</span><span class="mascot-option-name">${ctx.html(ctx.l(mascot.nameKey))}</span></button>`;
  });
  return `<div class="mascot-grid">${buttons.join('')}</div>`;
}

// Action "mascot": the pet is stored (even when it is already chosen), the tray follows it and
// the change is recorded.
export function chooseMascot(element) {
  const from = uiState.mascot;
  const to = normalizeMascot(element.getAttribute('data-mascot'));
  uiState.mascot = to;
  localStorage.setItem(MASCOT_STYLE_KEY, to);
  invokeQuietly('set_mascot_style', { style: to });
  trackEvent('mascot_changed', { from, to });
  renderApp();
}

