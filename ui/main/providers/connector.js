// The connector install as the page starts it and as the native side reports it, the outcome of
// automatic recovery, and the connector update row. The connector supervision fills in the watch
// around the install.
import { COPY_SNIPPETS, copyToClipboard } from '../spine/actions.js';
import { insideShell, invokeNative } from '../spine/bridge.js';
import { trackEvent } from '../spine/hooks.js';
import { connectorText } from '../spine/i18n.js';
import { currentLanguage, translate } from '../spine/locale.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';

// Starts the connector install. `trigger` says who asked ("user" or an automatic recovery).
export async function installConnector({ trigger }) {
  void trigger;
  if (!invokeNative) throw new Error('the connector install needs the desktop program');
  return invokeNative('install_connector', {});
}

// Records whether an automatic recovery of the connector succeeded.
export function recordAutoRecoveryOutcome(succeeded) {
  void succeeded;
}

// An install failure caused by the connector's embedded Python.
export const isEmbeddedPythonFailure = (message) => /embedded_python_failed/i.test(String(message ?? ''));

// The connector update row shown above the usage when the connector is missing, behind or failed
// to install. The connector supervision fills it in.
export function renderConnectorUpdateRow({ prominent = true } = {}) {
  void prominent;
  return '';
}

// The action "install-connector": in a browser the install command goes to the clipboard for a
// manual install; inside the shell the native side installs and reports through
// "connector-install-status".
export async function installConnectorAction() {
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

// The native event "connector-install-status": {state, message}.
export function handleInstallStatus(status) {
  const state = String(status?.state ?? '').toLowerCase();
  const message = String(status?.message ?? '').trim();
  if (state === 'running') {
    uiState.connectorInstalling = true;
    uiState.connectorInstall = { phase: 'running', logTail: message, completedAt: '' };
    if (uiState.setupAutomation.running) uiState.setupAutomation.status = translate('setupOneClickWaitingConnector');
  } else if (state === 'success') {
    recordAutoRecoveryOutcome(true);
    // Finished only once a connector snapshot confirms it.
    uiState.connectorInstall = { phase: 'running', logTail: message, completedAt: '' };
    uiState.toast = translate('connectorInstallStarted');
  } else if (state === 'failed') {
    recordAutoRecoveryOutcome(false);
    uiState.connectorInstalling = false;
    uiState.connectorInstall = { phase: 'failed', logTail: message || translate('unknown'), completedAt: new Date().toISOString() };
    const python = isEmbeddedPythonFailure(message) ? connectorText(currentLanguage(), 'connectorPythonRequired') : '';
    if (uiState.setupAutomation.running) {
      uiState.setupAutomation.running = false;
      uiState.setupAutomation.error = python || message || translate('unknown');
    }
    uiState.toast = python || message || translate('connectorUpdateHeadlineInstallFailed');
  } else {
    return;
  }
  renderApp();
}
