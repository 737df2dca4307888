// The tray's preferences and texts, sent to the native side with every render when they changed;
// a failed send is forgotten, so the next render sends them again.
import { insideShell, invokeNative } from './bridge.js';
import { translate } from './locale.js';
import { trayAnimationEnabled, uiState } from './state.js';

let lastSent = null;

export function trayPreferencesPayload(state, storage) {
  return {
    hiddenProviders: [...state.providerHidden].sort(),
    animate: trayAnimationEnabled(storage),
    idle: translate('trayTipIdle'),
    active: translate('trayTipActive'),
    unavailable: translate('trayTipUnavailable'),
    cached: translate('trayTipCached'),
    checking: translate('trayTipChecking'),
    menu: {
      dashboard: translate('dashboard'),
      overlay: translate('trayMenuOverlay'),
      settings: translate('settings'),
      refresh: translate('refresh'),
      connector: translate('trayMenuConnector'),
      quit: translate('quit'),
    },
  };
}

export function syncTrayPreferences() {
  if (!insideShell) return;
  const preferences = trayPreferencesPayload(uiState, localStorage);
  const text = JSON.stringify(preferences);
  if (text === lastSent) return;
  lastSent = text;
  const forget = () => {
    // Sent again by the next render.
    if (lastSent === text) lastSent = null;
  };
  try {
    Promise.resolve(invokeNative('set_tray_preferences', { preferences })).catch(forget);
  } catch {
    forget();
  }
}
