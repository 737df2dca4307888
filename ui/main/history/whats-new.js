// What's new: the release slides as a view of their own (opened from the popover) and as the
// modal over the dashboard at the first start of the release, with the actions that move between
// the slides and end them.
import { APP_VERSION } from '../spine/constants.js';
import { safeUrl } from '../spine/html.js';
import { trackEvent } from '../spine/hooks.js';
import { logoUrl, pinImages } from '../spine/images.js';
import { renderApp, switchView } from '../spine/render.js';
import { renderAuxWindow } from '../spine/screens.js';
import { uiState } from '../spine/state.js';
import { clampSlide, isLastSlide, markWhatsNewSeen, nextSlide, previousSlide, whatsNewSlides } from './recap.js';

const chipList = (ctx, chips) => `<ul class="corvane-chips">${chips.map((chip) => `<li class="soft-chip tone-neutral">${ctx.html(chip)}</li>`).join('')}</ul>`;

// The navigation under a slide: "Back", then "Next" (or "Start", which ends the slides, on the last).
function slideButtons(ctx, slide) {
  const back = `<button type="button" class="soft-button secondary" data-action="corvane-prev"${slide === 0 ? ' disabled' : ''}><span>${ctx.html(ctx.l('corvaneBack'))}</span></button>`;
  const last = isLastSlide(slide);
  const next = `<button type="button" class="soft-button primary" data-action="${last ? 'close-corvane' : 'corvane-next'}" data-dialog-initial-focus><span>${ctx.html(ctx.l(last ? 'corvaneStart' : 'corvaneNext'))}</span></button>`;
  return { back, next };
}

function dots(ctx, slide, label) {
  return `<div class="corvane-dots" role="group">${whatsNewSlides(ctx.l, APP_VERSION)
    .map((_, index) => `<button type="button" class="corvane-dot${index === slide ? ' active' : ''}" data-action="corvane-slide" data-slide="${index}" aria-label="${ctx.html(label(index + 1))}"${index === slide ? ' aria-current="step"' : ''}></button>`)
    .join('')}</div>`;
}

// The slides inside the auxiliary frame of the `whats-new` view.
export function renderWhatsNewView(ctx) {
  const slide = clampSlide(ctx.state.corvaneSlide);
  const current = whatsNewSlides(ctx.l, APP_VERSION)[slide];
  const logo = safeUrl(logoUrl);
  const top = `<div class="whats-new-top">${logo ? `<img class="whats-new-logo" src="${ctx.html(logo)}" alt="">` : ''}<strong>${ctx.html(ctx.l('appName'))}</strong><small>${ctx.html(APP_VERSION)}</small></div>`;
  const visual =
    current.glyph === null
      ? `<canvas class="sprite-canvas whats-new-mascot" data-sprite-style="${ctx.html(ctx.state.mascot)}" data-sprite-stage="walking" aria-hidden="true"></canvas>`
      : `<span class="whats-new-glyph" aria-hidden="true">${ctx.html(current.glyph)}</span><small>${ctx.html(current.eyebrow)}</small>`;
  const { back, next } = slideButtons(ctx, slide);
  const body = `<div class="whats-new">${top}<article class="whats-new-slide"><div class="whats-new-text"><small class="whats-new-eyebrow">${ctx.html(current.eyebrow)}</small><h2>${ctx.html(current.title)}</h2><p>${ctx.html(current.body)}</p>${chipList(ctx, current.chips)}</div><div class="whats-new-visual">${visual}</div></article><nav class="whats-new-nav">${dots(ctx, slide, String)}${back}${next}</nav></div>`;
  return renderAuxWindow(ctx, { title: ctx.l('softWhatsNew'), body });
}

// The what's-new modal over the dashboard, while it is open.
export function renderWhatsNewModal(ctx) {
  if (!ctx.state.corvaneModalOpen) return '';
  const slide = clampSlide(ctx.state.corvaneSlide);
  const current = whatsNewSlides(ctx.l, APP_VERSION)[slide];
  const art = safeUrl(pinImages.pin_corvane_cat ?? '');
  const { back, next } = slideButtons(ctx, slide);
  const close = `<button type="button" class="soft-icon-button corvane-close" data-action="close-corvane" title="${ctx.html(ctx.l('corvaneClose'))}" aria-label="${ctx.html(ctx.l('corvaneClose'))}">${ctx.icon('x')}</button>`;
  const stage = `<div class="corvane-stage" aria-hidden="true"><i class="corvane-orbit"></i><i class="corvane-orbit second"></i>${art ? `<img class="corvane-art" src="${ctx.html(art)}" alt="">` : ''}</div>`;
  const text = `<small class="corvane-kicker">${ctx.html(current.eyebrow)}</small><h2>${ctx.html(current.title)}</h2><p>${ctx.html(current.body)}</p>${chipList(ctx, current.chips)}`;
  const footer = `<footer class="corvane-footer">${dots(ctx, slide, (n) => `slide ${n}`)}${next}${back}</footer>`;
  return `<div class="modal-backdrop corvane-modal-backdrop" data-key="modal-corvane" data-action="corvane-backdrop"><section class="corvane-modal" data-modal="corvane" role="dialog" aria-modal="true" aria-label="${ctx.html(ctx.l('corvaneHeroTitle'))}">${close}${stage}${text}${footer}</section></div>`;
}

// Escape on the modal: the release's slides count as seen.
export function closeWhatsNewModal(state) {
  markWhatsNewSeen(localStorage);
  state.corvaneModalOpen = false;
  trackEvent('corvane_whatsnew_completed', { slide: state.corvaneSlide, via: 'escape' });
}

function endSlides(props) {
  markWhatsNewSeen(localStorage);
  uiState.corvaneModalOpen = false;
  trackEvent('corvane_whatsnew_completed', { slide: uiState.corvaneSlide, ...props });
}

export const whatsNewActions = Object.freeze({
  'corvane-next': () => {
    uiState.corvaneSlide = nextSlide(uiState.corvaneSlide);
    renderApp();
  },
  'corvane-prev': () => {
    uiState.corvaneSlide = previousSlide(uiState.corvaneSlide);
    renderApp();
  },
  'corvane-slide': (element) => {
    uiState.corvaneSlide = clampSlide(element.getAttribute('data-slide'));
    renderApp();
  },
  'close-corvane': () => {
    endSlides({});
    if (uiState.view === 'whats-new') switchView('popover');
    else renderApp();
  },
  // A click inside the dialog reaches the backdrop's action too; only the backdrop itself closes.
  'corvane-backdrop': (element, event) => {
    if (event?.target !== element) return;
    endSlides({ via: 'backdrop' });
    renderApp();
  },
});
