// The look of the page: the root's pack and theme attributes, the native window frame's theme,
// and the system accent colours and backdrop the native side reports.
import { insideShell, invokeQuietly } from './bridge.js';
import { pushOverlayData } from './hooks.js';
import { uiState } from './state.js';

const prefersDark = () => globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches === true;

// The page's theme: always dark in the cli pack; "system" follows the webview's colour scheme.
export function pageTheme(state, systemDark) {
  if (state.visualPack === 'cli') return 'dark';
  if (state.appearance === 'light' || state.appearance === 'dark') return state.appearance;
  return systemDark ? 'dark' : 'light';
}

// The theme asked of the native window frame.
export function nativeThemeFor(state) {
  if (state.visualPack === 'cli') return 'dark';
  return state.appearance === 'light' || state.appearance === 'dark' ? state.appearance : 'system';
}

let lastNativeTheme = null;

export function applyTheme() {
  const root = document.documentElement;
  root.dataset.pack = uiState.visualPack;
  root.dataset.theme = pageTheme(uiState, prefersDark());
  if (insideShell) {
    const theme = nativeThemeFor(uiState);
    if (theme !== lastNativeTheme) {
      // Remembered before the call: a failure is not retried.
      lastNativeTheme = theme;
      invokeQuietly('set_native_theme', { theme });
    }
  }
  pushOverlayData();
}

const ACCENT_PROPERTIES = Object.freeze({
  accent: '--sys-accent',
  accentLight1: '--sys-accent-light-1',
  accentLight2: '--sys-accent-light-2',
  accentDark1: '--sys-accent-dark-1',
  accentDark2: '--sys-accent-dark-2',
});
const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

// Writes the backdrop and the system accent colours onto `root`. A malformed or missing colour
// removes its property, so the token's fallback applies.
export function applyNativeAppearance(root, record) {
  const appearance = record !== null && typeof record === 'object' ? record : {};
  const backdrop = ['mica', 'acrylic', 'none'].includes(appearance.backdrop) ? appearance.backdrop : 'none';
  root.setAttribute('data-backdrop', backdrop);
  for (const [field, property] of Object.entries(ACCENT_PROPERTIES)) {
    const value = appearance[field];
    if (typeof value === 'string' && HEX_COLOUR.test(value)) root.style.setProperty(property, value.toLowerCase());
    else root.style.removeProperty(property);
  }
}
