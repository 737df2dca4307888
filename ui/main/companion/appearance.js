// The appearance destination (live preview, visual pack and theme, language, the pet, the overlay
// card) and the settings and appearance actions: the settings tab, pack, theme, tray animation
// and the Developer Kit's unlock.
import { showToast } from '../spine/actions.js';
import { trackEvent } from '../spine/hooks.js';
import { translate } from '../spine/locale.js';
import { renderApp } from '../spine/render.js';
import { trayAnimationEnabled, uiState } from '../spine/state.js';
import { storageWrite } from '../spine/storage.js';
import { applyTheme } from '../spine/theme.js';
import { formatRelativeTime } from '../usage/format.js';
import { button, card, cardHeader, moduleScreen, ringGauge, segmented } from '../spine/card-kit.js';
import { devKitTapStep } from './settings.js';

// The tray preview's fixed line, in the overlay's quota-text format.
const MENU_BAR_SAMPLE = 'co ab12 0% / work 41%  cl 72%';

function previewCard(ctx) {
  const model = ctx.softGaugeModel();
  const accounts = model.cards.flatMap((providerCard) => providerCard.accounts).slice(0, 2);
  const now = Date.now();
  const rings =
    accounts.length > 0
      ? accounts.map((account) =>
          ringGauge(account.weeklyRemaining ?? null, {
            size: 56,
            label: account.hint || '—',
            reset: formatRelativeTime(account.resetAt, now, ctx.locale) ?? '',
            health: account.health,
          }),
        )
      : [ringGauge(28, { size: 56, label: ctx.l('appearanceSampleAccount'), health: 'low' })];
  const tray = `<div class="appearance-tray-preview"><small>${ctx.html(ctx.t('menuBarSampleMac'))}</small><code>${ctx.html(MENU_BAR_SAMPLE)}</code></div>`;
  return card(`${cardHeader(ctx.t('appearancePreviewMac'))}<div class="appearance-preview-body"><div class="appearance-preview-rings">${rings.join('')}</div>${tray}</div>`, { className: 'appearance-preview-card' });
}

function controlsGrid(ctx) {
  const state = ctx.state;
  const packs = segmented(
    [
      { id: 'classic', title: ctx.t('appearanceClassicMac') },
      { id: 'cli', title: ctx.t('appearanceCliMac') },
    ],
    state.visualPack,
    'appearance-pack',
    ctx.t('dashboardAppearance'),
  );
  // The terminal pack is always dark: it offers no theme choice.
  const modes =
    state.visualPack === 'cli'
      ? ''
      : segmented(
          [
            { id: 'system', title: ctx.t('appearanceSystemMac') },
            { id: 'light', title: ctx.t('appearanceLightMac') },
            { id: 'dark', title: ctx.t('appearanceDarkMac') },
          ],
          state.appearance,
          'appearance-mode',
          ctx.t('dashboardAppearance'),
        );
  const look = card(
    `${cardHeader(ctx.t('dashboardAppearance'), { subtitle: ctx.t('appearancePackSubtitleMac') })}<div class="appearance-control-stack">${packs}${modes}</div>`,
    { className: 'appearance-control-card' },
  );
  const language = card(`${cardHeader(ctx.l('language'))}${ctx.legacy.renderLanguagePanel()}`, { className: 'appearance-control-card' });
  return `<div class="appearance-controls-grid">${look}${language}</div>`;
}

export function renderAppearanceScreen(ctx) {
  const mascot = card(
    `${cardHeader(ctx.l('mascot'), { accessory: `<span class="soft-chip tone-neutral">${ctx.html(ctx.legacy.mascotName())}</span>` })}${ctx.legacy.renderMascotGrid()}`,
    { className: 'appearance-mascot-card' },
  );
  const reset = `<div class="appearance-reset-row">${button(ctx.t('appearanceResetMac'), 'appearance-reset')}</div>`;
  const overlay = card(
    `${cardHeader(ctx.l('overlayQuotaStrip'), { subtitle: ctx.l('overlayQuotaStripDetail') })}${ctx.legacy.renderOverlaySettings()}`,
    { className: 'appearance-overlay-card', attributes: { 'data-settings-anchor': 'overlay' } },
  );
  return moduleScreen(ctx.t('dashboardAppearance'), `${previewCard(ctx)}${controlsGrid(ctx)}${mascot}${reset}${overlay}`, { route: 'appearance' });
}

// ---- Actions ----

// Each setter stores the choice; a choice that changes it is recorded.
function setAppearance(appearance) {
  const changed = uiState.appearance !== appearance;
  uiState.appearance = appearance;
  storageWrite(localStorage, 'norvel.appearance', appearance, ['norVel.appearance']);
  if (changed) trackEvent('appearance_changed', { appearance });
}

function setPack(pack) {
  const changed = uiState.visualPack !== pack;
  uiState.visualPack = pack;
  localStorage.setItem('norvel.visualPack', pack);
  if (changed) trackEvent('visual_pack_changed', { pack });
}

// Taps on the update panel's title line, for the life of the page.
let devKitTaps = 0;

function devKitTap() {
  const step = devKitTapStep({ taps: devKitTaps, unlocked: uiState.devKitUnlocked === true });
  devKitTaps = step.taps;
  if (step.change === null) return;
  uiState.devKitUnlocked = step.unlocked;
  if (step.unlocked) {
    localStorage.setItem('norVel.devKitUnlocked', '1');
    showToast(translate('devKitUnlocked'));
    return;
  }
  localStorage.removeItem('norVel.devKitUnlocked');
  renderApp();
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
    try {
      localStorage.setItem('norvel.tray.animate', enabled ? '1' : '0');
    } catch {
      // The preference then reads as on.
    }
    trackEvent('tray_animation_toggled', { enabled });
    renderApp();
  },
  'devkit-tap': devKitTap,
});
