// What's new: the release slides as a view of their own (opened from the popover) and as the
// modal over the dashboard. The what's-new feature fills the slides in.
import { WHATS_NEW_RELEASE_ID } from '../spine/constants.js';
import { trackEvent } from '../spine/hooks.js';
import { renderAuxWindow } from '../spine/screens.js';

export function renderWhatsNewView(ctx) {
  return renderAuxWindow(ctx, { title: ctx.l('softWhatsNew') });
}

// Escape on the modal: the release's slides count as seen.
export function closeWhatsNewModal(state) {
  localStorage.setItem('norvel.whatsNew.lastSeenVersion', WHATS_NEW_RELEASE_ID);
  state.corvaneModalOpen = false;
  trackEvent('corvane_whatsnew_completed', { slide: state.corvaneSlide, via: 'escape' });
}
