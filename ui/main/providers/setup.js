// The first-run set-up view's frame. The set-up steps fill its body.
import { escapeHtml } from '../spine/html.js';
import { logoUrl } from '../spine/images.js';
import { translate } from '../spine/locale.js';

export function renderSetupView() {
  return `<main class="setup-panel"><header class="setup-header"><img class="setup-logo" src="${escapeHtml(logoUrl)}" alt="" width="40" height="40" /><h1>${escapeHtml(translate('appName'))}</h1></header></main>`;
}
