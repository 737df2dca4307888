// Actions of the popover's cards: the festival notice and the reset-pass hand-off.
import { trackEvent } from '../account/telemetry.js';
import { openExternalLink, registerActions } from '../spine/actions.js';
import { renderApp } from '../spine/render.js';
import { providerUsagePageUrl } from '../usage/catalogue.js';
import { FESTIVAL_DISMISSED_KEY, httpsUrl, readDismissed } from './popover.js';

function addDismissed(id) {
  const list = new Set(readDismissed(localStorage));
  list.add(id);
  localStorage.setItem(FESTIVAL_DISMISSED_KEY, JSON.stringify([...list].sort()));
}

registerActions({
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
