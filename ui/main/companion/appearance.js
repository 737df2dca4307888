// The appearance and settings destinations' actions: the visual pack, light or dark, the settings
// tab and the tray animation switch.
import { trackEvent } from '../spine/hooks.js';
import { renderApp } from '../spine/render.js';
import { trayAnimationEnabled, uiState } from '../spine/state.js';
import { storageWrite } from '../spine/storage.js';
import { applyTheme } from '../spine/theme.js';

function setAppearance(appearance) {
  uiState.appearance = appearance;
  storageWrite(localStorage, 'norvel.appearance', appearance, ['norVel.appearance']);
}

function setPack(pack) {
  uiState.visualPack = pack;
  localStorage.setItem('norvel.visualPack', pack);
}

export const appearanceActions = Object.freeze({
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
});
