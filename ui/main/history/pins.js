// Pins as the page runs them: the unlock engine bound to the page's state, storage and clock, its
// start-up step, the render context's `pins` entry, the actions of the pins screen, detail,
// ceremony and toast, and the proof card saved as a PNG.
import { routeKey } from '../spine/routes.js';
import { showToast } from '../spine/actions.js';
import { MAKER_SITE_URL } from '../spine/constants.js';
import { saveFile } from '../spine/downloads.js';
import { pinAccount, trackEvent } from '../spine/hooks.js';
import { loadImage, pinImages } from '../spine/images.js';
import { currentLanguage, translate } from '../spine/locale.js';
import { renderApp, selectLegacyTab, showAppView } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { guarded } from '../spine/storage.js';
import { currentVisibleProviders, providerUsage } from '../usage/current.js';
import { isPlainObject } from '../usage/numbers.js';
import { drawProofCard, CARD_SIZE } from './pin-card.js';
import {
  effectivePinCatalogue,
  findPin,
  isPinDisabled,
  pinArtUrl,
  pinCategoryLabel,
  pinFlavor,
  pinTierLabel,
  pinTitle,
} from './pin-catalogue.js';
import { createPinEngine } from './pin-engine.js';
import { isUnlocked, loadUnlockedPins, unlockMoment, BADGE_KEY, VIEW_MODE_KEY } from './pin-unlocks.js';
import { recapViews } from './recap.js';

const PINS_ROUTE = 'history/pins';

// ---- The engine ----

// The user's teams as the teams screen lists them: the team dashboards, else the team list.
function userTeams(team) {
  const dashboards = Array.isArray(team?.dashboards) ? team.dashboards : [];
  const records = dashboards.length > 0 ? dashboards : (Array.isArray(team?.teams) ? team.teams : []).map((entry) => pinAccount().teamFromListEntry(entry));
  return records.filter(isPlainObject).map((record) => ({ isOwner: record.isOwner === true, memberCount: Array.isArray(record.members) ? record.members.length : 0, weekTokens: record.totalTokens }));
}

const showsPinsScreen = () => uiState.view === 'dashboard' && uiState.dashboardRoute && routeKey(uiState.dashboardRoute) === PINS_ROUTE;

// A dialog other than the pin ceremony covers the page.
const otherModalOpen = () => uiState.corvaneModalOpen || uiState.reportPreviewOpen || uiState.telemetrySettingsOpen || Boolean(uiState.pins.selectedPinId);

const engine = createPinEngine({
  pins: () => uiState.pins,
  storage: () => localStorage,
  now: () => new Date(),
  language: currentLanguage,
  l: translate,
  view: () => uiState.view,
  otherModalOpen,
  statsInput: () => ({
    history: uiState.history,
    hourlyUsage: uiState.hourlyUsage,
    snapshot: uiState.snapshot,
    visibleIds: currentVisibleProviders().map((descriptor) => descriptor.key),
    record: providerUsage,
    recapViews: recapViews(localStorage),
    teams: userTeams(uiState.team),
    signedIn: uiState.account?.status === 'signedIn',
    hubDeviceCount: pinAccount().deviceCount(),
  }),
  track: trackEvent,
  deliver: (payload, category) => pinAccount().deliverNotification(payload, category),
  api: {
    pinsConfig: () => pinAccount().pinsConfig(),
    pinsRarity: () => pinAccount().pinsRarity(),
    pinsSync: (unlocks) => pinAccount().pinsSync(unlocks),
  },
  accountToken: () => pinAccount().token(),
  signedIn: () => uiState.account?.status === 'signedIn',
  showsPinsScreen,
  render: renderApp,
});

export const {
  announcePinUnlock,
  pinAnnouncementsPending,
  unlockPin,
  grantPreviewPin,
  evaluatePins,
  promotePinCeremony,
  closePinCeremony,
  promotePinToast,
  closePinToast,
  refreshPinFeeds,
  syncPins,
  syncPinsIfIdle,
} = engine;

// What a news toast waits for: a dialog on the page, or a pin announcement.
export const announcementsPending = () => otherModalOpen() || pinAnnouncementsPending();

// The live pass of the usage history: evaluation, then a sync when one is due.
export function livePinPass() {
  evaluatePins();
  syncPins(false);
}

// At start-up: the stored unlocks in their normal form, the feeds' maps as objects, and the
// built-in release pin.
export function startPins() {
  const pins = uiState.pins;
  pins.unlocked = loadUnlockedPins(localStorage, new Date());
  if (!isPlainObject(pins.remoteOverlay)) pins.remoteOverlay = {};
  if (!isPlainObject(pins.rarity)) pins.rarity = {};
  pins.nextRetryAt = 0;
  grantPreviewPin();
}

// The render context's `pins` entry. On the pins screen of the dashboard it first evaluates and
// starts the feeds and the sync when they are due.
export function pinsEntry(ctx) {
  const onRoute = routeKey(ctx.route) === PINS_ROUTE;
  if (onRoute && ctx.state.view === 'dashboard') {
    evaluatePins();
    refreshPinFeeds(false);
    syncPins(false);
  }
  return {
    catalog: onRoute ? effectivePinCatalogue(ctx.state.pins.remoteOverlay) : [],
    unlocked: ctx.state.pins.unlocked,
    artUrl: (pin) => pinArtUrl(pin, pinImages),
    title: (pin) => pinTitle(pin, ctx.locale),
    tierLabel: (tier) => pinTierLabel(tier, ctx.l),
    categoryLabel: (category) => pinCategoryLabel(category, ctx.l),
  };
}

// Switches to the dashboard's pins screen in the app window.
export function openPinBoard() {
  selectLegacyTab('pins');
  trackEvent('pins_unlock_view_board_tapped', {});
  showAppView('dashboard');
}

// ---- Proof card ----

const MAKER_DOMAIN = new URL(MAKER_SITE_URL).host;

const encodePng = (canvas) =>
  new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the card could not be encoded'))), 'image/png'));

// Draws the proof card of an unlocked, enabled pin and offers it as norvel-pin-<id>.png; other
// pins are ignored. The notice tells whether the file was handed over.
export async function savePinProofCard(id) {
  const pins = uiState.pins;
  const pin = findPin(id, pins.remoteOverlay);
  if (!pin || isPinDisabled(pin) || !isUnlocked(pins.unlocked, pin.id)) return;
  try {
    const canvas = document.createElement('canvas');
    canvas.width = CARD_SIZE;
    canvas.height = CARD_SIZE;
    const g = canvas.getContext('2d');
    if (!g) throw new Error('no canvas');
    const language = currentLanguage();
    await Promise.all([document.fonts?.load('700 66px "Pretendard Variable"'), document.fonts?.load('400 30px "Pretendard Variable"')]).catch(() => {});
    const art = await loadImage(pinArtUrl(pin, pinImages));
    const moment = unlockMoment(pins.unlocked[pin.id]);
    const date = moment === null ? '' : new Date(moment).toLocaleDateString();
    drawProofCard(g, { title: pinTitle(pin, language), flavor: pinFlavor(pin, language), footer: `${date} · ${MAKER_DOMAIN}`, enamelHex: pin.enamelHex, tier: pin.tier }, art);
    saveFile(await encodePng(canvas), `norvel-pin-${pin.id}.png`);
  } catch {
    showToast(translate('pinsShareFailed'));
    return;
  }
  showToast(translate('pinsShareSaved'));
}

// ---- Actions ----

const pinOf = (element) => element?.dataset?.pin ?? '';

function setViewMode(element) {
  const mode = element?.dataset?.value === 'list' ? 'list' : 'board';
  uiState.pins.viewMode = mode;
  guarded(() => localStorage.setItem(VIEW_MODE_KEY, mode), null);
  trackEvent('pins_view_mode_changed', { mode });
  renderApp();
}

function openDetail(element) {
  const id = pinOf(element);
  if (!findPin(id, uiState.pins.remoteOverlay)) return;
  uiState.pins.selectedPinId = id;
  trackEvent('pin_detail_opened', { pin: id });
  renderApp();
}

export function closePinDetail(state) {
  state.pins.selectedPinId = '';
}

// The badge is a pin the user unlocked and that is still enabled.
function useAsBadge(element) {
  const id = pinOf(element);
  const pin = findPin(id, uiState.pins.remoteOverlay);
  if (!pin || isPinDisabled(pin) || !isUnlocked(uiState.pins.unlocked, id)) return;
  uiState.pins.badgePinId = id;
  guarded(() => localStorage.setItem(BADGE_KEY, id), null);
  showToast(translate('pinsBadgeSelected'));
}

// Escape on the ceremony dismisses its pin.
export function dismissCeremonyByEscape() {
  trackEvent('pins_ceremony_dismiss_tapped', { pin: uiState.pins.ceremonyPinId, via: 'escape' });
  closePinCeremony();
}

export const pinActions = Object.freeze({
  'history-pins-view': setViewMode,
  'history-pins-detail': openDetail,
  'close-pin-detail': () => {
    closePinDetail(uiState);
    renderApp();
  },
  'pin-use-badge': useAsBadge,
  'save-pin-card': (element) => savePinProofCard(pinOf(element)),
  'dismiss-pin-ceremony': () => {
    trackEvent('pins_ceremony_dismiss_tapped', { pin: uiState.pins.ceremonyPinId });
    closePinCeremony();
    renderApp();
  },
  'pin-ceremony-view-board': () => {
    const pin = uiState.pins.ceremonyPinId;
    closePinCeremony();
    openPinBoard();
    trackEvent('pins_ceremony_view_board_tapped', { pin });
    renderApp();
  },
  'pin-ceremony-save-card': (element) => {
    const pin = pinOf(element) || uiState.pins.ceremonyPinId;
    trackEvent('pins_ceremony_save_card_tapped', { pin });
    return savePinProofCard(pin);
  },
  'pin-toast-open': () => {
    const pin = uiState.pins.popoverToastPinId;
    closePinToast();
    openPinBoard();
    trackEvent('pins_popover_toast_opened', { pin });
    renderApp();
  },
  'pin-toast-dismiss': () => {
    trackEvent('pins_popover_toast_dismissed', { pin: uiState.pins.popoverToastPinId });
    closePinToast();
    renderApp();
  },
});
