// Actions of the popover's cards: the festival notice and the reset-pass hand-off.
import { openExternalLink } from '../spine/actions.js';
import { trackEvent } from '../spine/hooks.js';
import { renderApp } from '../spine/render.js';
import { FESTIVAL_DISMISSED_KEY, uiState } from '../spine/state.js';
import { providerUsagePageUrl } from '../usage/catalogue.js';
import { httpsUrl } from './popover.js';

// The dismissed ids stay sorted, in the state and in storage.
function addDismissed(id) {
  const list = [...new Set([...uiState.festivalNotice.dismissed, id])].sort();
  uiState.festivalNotice.dismissed = list;
  localStorage.setItem(FESTIVAL_DISMISSED_KEY, JSON.stringify(list));
}

export const popoverActions = Object.freeze({
  'festival-notice-open': (element) => {
    const url = httpsUrl(element.getAttribute('data-url'));
    if (!url) return;
    trackEvent('festival_notice_clicked', { surface: 'popover' });
    openExternalLink(url);
  },
  'festival-notice-dismiss': (element) => {
    const id = element.getAttribute('data-festival-id');
    if (id) addDismissed(id);
    trackEvent('festival_notice_dismissed', { surface: 'popover' });
    renderApp();
  },
  'soft-pass-handoff': (element) => {
    const url = providerUsagePageUrl(element.getAttribute('data-provider'));
    if (url) openExternalLink(url);
  },
});
