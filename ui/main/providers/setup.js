// The first-run set-up view's frame, and the one-time connector onboarding that opens it by itself.
// The set-up steps fill the view's body.
import { safeUrl } from '../spine/html.js';
import { logoUrl } from '../spine/images.js';
import { uiState } from '../spine/state.js';
import { legacyKeysOf, storageRead, storageWrite } from '../spine/storage.js';
import { showWindowIn } from '../spine/window.js';
import { snapshotSource } from '../usage/snapshot-model.js';

export function renderSetupView(ctx) {
  return `<main class="setup-panel"><header class="setup-header"><img class="setup-logo" src="${ctx.html(safeUrl(logoUrl))}" alt="" width="40" height="40" /><h1>${ctx.html(ctx.l('appName'))}</h1></header></main>`;
}

// Once per page session, after the first-run setup: a snapshot without a current connector shows
// the setup view, and only ever once. "No snapshot yet" (the native poller has not run) is not a
// snapshot and decides nothing.
export function checkConnectorOnboarding(snapshot) {
  if (uiState.autoOnboardingChecked || snapshot === null || typeof snapshot !== 'object') return;
  if (storageRead(localStorage, 'didCompleteFirstRunSetup', legacyKeysOf('didCompleteFirstRunSetup')) !== '1') return;
  if (storageRead(localStorage, 'didAutoShowConnectorOnboarding', legacyKeysOf('didAutoShowConnectorOnboarding')) === '1') return;
  uiState.autoOnboardingChecked = true;
  if (snapshotSource(snapshot) === 'connector' && snapshot?.requiresConnectorUpdate !== true) return;
  storageWrite(localStorage, 'didAutoShowConnectorOnboarding', '1', legacyKeysOf('didAutoShowConnectorOnboarding'));
  showWindowIn('setup');
}
