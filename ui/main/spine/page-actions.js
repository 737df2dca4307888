// Actions of the page frame: switching views, refreshing, the look, the tray animation, closing
// the modals and the connector install.
import { trackEvent } from '../account/telemetry.js';
import { installConnector } from '../providers/connector.js';
import { refreshSnapshot } from '../usage/snapshot.js';
import { COPY_SNIPPETS, copyToClipboard, registerActions } from './actions.js';
import { insideShell } from './bridge.js';
import { translate } from './locale.js';
import { renderApp, switchView } from './render.js';
import { trayAnimationEnabled, uiState } from './state.js';
import { storageWrite } from './storage.js';
import { applyTheme } from './theme.js';

function setAppearance(appearance) {
  uiState.appearance = appearance;
  storageWrite(localStorage, 'norvel.appearance', appearance, ['norVel.appearance']);
}

function setPack(pack) {
  uiState.visualPack = pack;
  localStorage.setItem('norvel.visualPack', pack);
}

async function installConnectorAction() {
  if (!insideShell) {
    uiState.connectorInstall = {
      phase: 'manualRequired',
      logTail: translate('connectorUpdateLogManual', COPY_SNIPPETS.terminal),
      completedAt: new Date().toISOString(),
    };
    await copyToClipboard('terminal');
    uiState.toast = translate('connectorUpdateDetailManualRequired');
    renderApp();
    return;
  }
  uiState.connectorInstalling = true;
  uiState.connectorInstall = { phase: 'running', logTail: '', completedAt: '' };
  trackEvent('connector_install_clicked');
  renderApp();
  const started = installConnector({ trigger: 'user' });
  uiState.toast = translate('connectorInstallStarted');
  try {
    await started;
  } catch (error) {
    uiState.connectorInstalling = false;
    uiState.toast = String(error?.message ?? error ?? '') || translate('unknown');
  }
  renderApp();
}

registerActions({
  view: (element) => switchView(element.getAttribute('data-view') || 'dashboard'),
  refresh: () => refreshSnapshot(),
  'settings-tab': (element) => {
    uiState.settingsTab = element.getAttribute('data-value') || 'general';
    renderApp();
  },
  'appearance-pack': (element) => {
    setPack(element.getAttribute('data-value') === 'cli' ? 'cli' : 'classic');
    applyTheme();
    renderApp();
  },
  'appearance-mode': (element) => {
    const value = element.getAttribute('data-value');
    setAppearance(value === 'light' || value === 'dark' ? value : 'system');
    applyTheme();
    renderApp();
  },
  'appearance-reset': () => {
    setPack('classic');
    setAppearance('system');
    applyTheme();
    renderApp();
  },
  'toggle-tray-animation': () => {
    const enabled = !trayAnimationEnabled(localStorage);
    localStorage.setItem('norvel.tray.animate', enabled ? '1' : '0');
    trackEvent('tray_animation_toggled', { enabled });
    renderApp();
  },
  'close-telemetry-settings': () => {
    uiState.telemetrySettingsOpen = false;
    renderApp();
  },
  'close-report-preview': () => {
    uiState.reportPreviewOpen = false;
    renderApp();
  },
  'close-pin-detail': () => {
    uiState.pins.selectedPinId = '';
    renderApp();
  },
  'install-connector': installConnectorAction,
});
