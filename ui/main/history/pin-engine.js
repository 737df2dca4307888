// Pin unlocks as they happen: the evaluation pass, storing and announcing unlocks, the ceremony and
// toast queues, the pin configuration and rarity feeds, and the two-way sync with the account
// service. Everything the engine touches outside the pins state comes in through `env`, so the
// page wires it once and tests drive it with fakes:
//   pins() -> the pins state (`uiState.pins`); storage() -> the page's storage; now() -> Date; language() -> page language;
//   view() -> the page's view; otherModalOpen() -> another dialog covers the page (the ceremony
//   waits for it: one dialog at a time); statsInput() -> the inputs of pinStats (the clock aside);
//   track(name, props); deliver(payload, category) -> Promise<shown>; api: the account service's
//   pin calls {pinsConfig(), pinsRarity(), pinsSync(unlocks)}, each a Promise of the reply (the
//   sync sends the account token); accountToken() -> that token, or empty; signedIn() -> boolean;
//   showsPinsScreen() -> boolean; render(); l(key, ...values);
//   later(run): runs `run` once the current task is done (a zero timer by default).
import { guarded } from '../spine/storage.js';
import { localDayKey } from '../spine/time.js';
import { effectivePinCatalogue, findPin, isPinDisabled, pinConditionText, pinTitle } from './pin-catalogue.js';
import { pinConditionHolds, pinStats } from './pin-stats.js';
import {
  BADGE_KEY,
  isUnlocked,
  LAST_SYNC_AT_KEY,
  LAST_SYNC_DAY_KEY,
  mergeSyncReply,
  overlayFromReply,
  PUBLIC_IDS_KEY,
  RARITY_AT_KEY,
  RARITY_KEY,
  rarityFromReply,
  readIdList,
  REMOTE_CONFIG_AT_KEY,
  REMOTE_CONFIG_KEY,
  pinUploadList,
  UNLOCKED_KEY,
  UPLOADED_IDS_KEY,
} from './pin-unlocks.js';

export const PREVIEW_PIN_ID = 'corvane_cat';
export const PREVIEW_PIN_TIME = '2026-06-21T00:00:00Z';
export const FEED_REFRESH_MS = 21_600_000;
export const SYNC_RETRY_MS = 300_000;
export const SYNC_DUE_MS = 600_000;
export const SYNC_IDLE_MS = 30_000;

export function createPinEngine(env) {
  const nowMs = () => env.now().getTime();
  const overlay = () => env.pins().remoteOverlay;
  const store = (key, value) => guarded(() => env.storage().setItem(key, value), null);
  const storeUnlocked = () => store(UNLOCKED_KEY, JSON.stringify(env.pins().unlocked));
  const renderPinsScreen = () => {
    if (env.showsPinsScreen()) env.render();
  };

  // The pins whose desktop notification is still to go out. A burst of unlocks (one evaluation
  // pass, or everything unlocked while a dialog covered the page) goes out as one notification,
  // after the dialog: one announcement at a time.
  let noticePins = [];
  let noticeScheduled = false;
  const later = env.later ?? ((run) => setTimeout(run, 0));

  function noticePayload(ids) {
    const language = env.language();
    const shown = ids.map((id) => findPin(id, overlay())).filter(Boolean);
    if (shown.length === 1) {
      const [pin] = shown;
      return {
        identifier: `norvel.pins.unlock.${pin.id}.${nowMs()}`,
        title: env.l('pinsUnlockNotificationTitle', pinTitle(pin, language)),
        body: pinConditionText(pin, language),
        categoryIdentifier: 'pin_unlock',
        userInfo: { kind: 'pin_unlock', pin: pin.id, destination: 'pins' },
        destination: 'pins',
      };
    }
    return {
      identifier: `norvel.pins.unlock.${nowMs()}`,
      title: env.l('pinsUnlockNotificationManyTitle', shown.length),
      body: shown.map((pin) => pinTitle(pin, language)).join(', '),
      categoryIdentifier: 'pin_unlock',
      userInfo: { kind: 'pin_unlock', pins: shown.map((pin) => pin.id), destination: 'pins' },
      destination: 'pins',
    };
  }

  // Sends the waiting pins' notification, unless a dialog covers the page (then the next render
  // after it closes sends it).
  function sendPinNotice() {
    if (noticePins.length === 0 || env.otherModalOpen?.()) return;
    const ids = noticePins;
    noticePins = [];
    const payload = noticePayload(ids);
    Promise.resolve()
      .then(() => env.deliver(payload, 'pins'))
      .then((shown) => {
        if (shown === true) for (const id of ids) env.track('pin_unlock_notification_sent', { pin: id });
      })
      .catch(() => {});
  }

  function queuePinNotice(id) {
    if (!noticePins.includes(id)) noticePins.push(id);
    if (noticeScheduled) return;
    noticeScheduled = true;
    later(() => {
      noticeScheduled = false;
      sendPinNotice();
    });
  }

  function announcePinUnlock(id, { systemNotification = true } = {}) {
    const pins = env.pins();
    const pin = findPin(id, overlay());
    if (!pin || isPinDisabled(pin)) return;
    if (!pins.ceremonyPinId && !pins.ceremonyQueue.includes(id)) pins.ceremonyQueue.push(id);
    if (!pins.popoverToastPinId && !pins.popoverToastQueue.includes(id)) pins.popoverToastQueue.push(id);
    if (systemNotification) queuePinNotice(id);
    env.track('pin_unlocked', { pin: id, tier: pin.tier, category: pin.category });
  }

  // Whether a pin announcement waits or stands on the page: a ceremony shown, or queued in the
  // dashboard (the only view that shows them), or a desktop notification not yet sent. What comes after the pins (a news toast) waits for it.
  function pinAnnouncementsPending() {
    const pins = env.pins();
    const ceremonies = Boolean(pins.ceremonyPinId) || (env.view() === 'dashboard' && pins.ceremonyQueue.length > 0);
    return ceremonies || noticePins.length > 0;
  }

  // Stores an unlock (now unless a time is given); true when the pin was not unlocked before.
  function unlockPin(id, time = env.now(), options = {}) {
    const pins = env.pins();
    if (isUnlocked(pins.unlocked, id)) return false;
    pins.unlocked[id] = time instanceof Date ? time.toISOString() : String(time);
    storeUnlocked();
    if (options.notify !== false) announcePinUnlock(id, options);
    return true;
  }

  function grantPreviewPin() {
    const pins = env.pins();
    unlockPin(PREVIEW_PIN_ID, PREVIEW_PIN_TIME, { notify: false });
    if (!pins.badgePinId) {
      pins.badgePinId = PREVIEW_PIN_ID;
      store(BADGE_KEY, PREVIEW_PIN_ID);
    }
  }

  function evaluatePins() {
    const pins = env.pins();
    grantPreviewPin();
    const stats = pinStats({ ...env.statsInput(), quotaTracker: pins.quotaTracker, projectDays: pins.projectDays, now: env.now() });
    for (const pin of effectivePinCatalogue(overlay())) {
      if (isPinDisabled(pin) || isUnlocked(pins.unlocked, pin.id) || pin.condition.type === 'serverGranted') continue;
      if (pinConditionHolds(pin.condition, stats)) unlockPin(pin.id);
    }
    if (Array.isArray(pins.quotaTracker?.pendingResetEvents)) pins.quotaTracker.pendingResetEvents.length = 0;
  }

  function promotePinCeremony() {
    const pins = env.pins();
    if (env.view() !== 'dashboard' || pins.ceremonyPinId || pins.ceremonyQueue.length === 0) return;
    if (env.otherModalOpen?.()) return;
    pins.ceremonyPinId = pins.ceremonyQueue.shift();
  }

  // A pin greeted by its ceremony needs no toast any more: one announcement per unlock.
  function closePinCeremony() {
    const pins = env.pins();
    const shown = pins.ceremonyPinId;
    pins.ceremonyPinId = '';
    if (shown) {
      pins.popoverToastQueue = pins.popoverToastQueue.filter((id) => id !== shown);
      if (pins.popoverToastPinId === shown) pins.popoverToastPinId = '';
    }
    promotePinCeremony();
    promotePinToast();
  }

  // The toast waits while a ceremony is shown or another dialog covers the page: one
  // announcement on screen at a time. A notification that waited for the dialog goes out now.
  function promotePinToast() {
    const pins = env.pins();
    sendPinNotice();
    if (env.otherModalOpen?.()) return;
    if (pins.ceremonyPinId && env.view() === 'dashboard') return;
    if (!pins.popoverToastPinId && pins.popoverToastQueue.length > 0) pins.popoverToastPinId = pins.popoverToastQueue.shift();
  }

  function closePinToast() {
    const pins = env.pins();
    pins.popoverToastPinId = '';
    promotePinToast();
  }

  const feedDue = (fetchedAt, force) => force || nowMs() - (Number(fetchedAt) || 0) >= FEED_REFRESH_MS;

  async function refreshPinFeeds(force = false) {
    const pins = env.pins();
    if (pins.loading) return;
    const overlayDue = feedDue(pins.remoteFetchedAt, force);
    const rarityDue = feedDue(pins.rarityFetchedAt, force);
    if (!overlayDue && !rarityDue) return;
    pins.loading = true;
    try {
      let failed = false;
      if (overlayDue) {
        try {
          const reply = await env.api.pinsConfig();
          pins.remoteOverlay = overlayFromReply(reply);
          pins.remoteFetchedAt = nowMs();
          store(REMOTE_CONFIG_KEY, JSON.stringify(pins.remoteOverlay));
          store(REMOTE_CONFIG_AT_KEY, String(pins.remoteFetchedAt));
        } catch {
          failed = true;
        }
      }
      if (rarityDue) {
        try {
          const reply = await env.api.pinsRarity();
          pins.rarity = rarityFromReply(reply);
          pins.rarityFetchedAt = nowMs();
          store(RARITY_KEY, JSON.stringify(pins.rarity));
          store(RARITY_AT_KEY, String(pins.rarityFetchedAt));
        } catch {
          failed = true;
        }
      }
      // One failure rests both feeds for the page's life; nothing of it is stored.
      if (failed) pins.remoteFetchedAt = pins.rarityFetchedAt = nowMs();
    } finally {
      pins.loading = false;
      renderPinsScreen();
    }
  }

  function syncDue() {
    const pins = env.pins();
    const storage = env.storage();
    const lastDay = guarded(() => storage.getItem(LAST_SYNC_DAY_KEY), null);
    if (lastDay !== localDayKey(env.now())) return true;
    const uploaded = new Set(readIdList(storage, UPLOADED_IDS_KEY));
    if (Object.keys(pins.unlocked).some((id) => !uploaded.has(id))) return true;
    const lastAt = Number(guarded(() => storage.getItem(LAST_SYNC_AT_KEY), null) ?? Number.NaN);
    return !Number.isFinite(lastAt) || lastAt <= 0 || nowMs() - lastAt >= SYNC_DUE_MS;
  }

  async function syncPins(force = false) {
    const pins = env.pins();
    const storage = env.storage();
    if (!env.signedIn() || !env.accountToken() || pins.syncing) return;
    if (nowMs() < (Number(pins.nextRetryAt) || 0)) return;
    if (!force && !syncDue()) return;
    pins.syncing = true;
    try {
      const uploadedBefore = readIdList(storage, UPLOADED_IDS_KEY);
      const unlocks = pinUploadList(pins.unlocked, uploadedBefore);
      const reply = await env.api.pinsSync(unlocks);
      const serverGranted = (id) => findPin(id, null)?.condition.type === 'serverGranted';
      const merged = mergeSyncReply(pins.unlocked, pins.publicIDs, reply, serverGranted);
      // Unlocks made while the reply was awaited are in `pins.unlocked` too: merge into it in place.
      Object.assign(pins.unlocked, merged.unlocked);
      if (merged.timesChanged) storeUnlocked();
      for (const id of merged.announce) announcePinUnlock(id);
      pins.publicIDs = merged.publicIDs;
      storage.setItem(PUBLIC_IDS_KEY, JSON.stringify(pins.publicIDs));
      storage.setItem(LAST_SYNC_DAY_KEY, localDayKey(env.now()));
      storage.setItem(LAST_SYNC_AT_KEY, String(nowMs()));
      const acknowledged = new Set([...uploadedBefore, ...unlocks.map((item) => item.id), ...merged.replyIds]);
      storage.setItem(UPLOADED_IDS_KEY, JSON.stringify([...acknowledged]));
      pins.nextRetryAt = 0;
    } catch {
      pins.nextRetryAt = nowMs() + SYNC_RETRY_MS;
    } finally {
      pins.syncing = false;
      renderPinsScreen();
    }
  }

  function syncPinsIfIdle() {
    const storage = env.storage();
    const lastAt = Number(guarded(() => storage.getItem(LAST_SYNC_AT_KEY), null) ?? Number.NaN);
    if (!Number.isFinite(lastAt) || nowMs() - lastAt >= SYNC_IDLE_MS) return syncPins(true);
    return Promise.resolve();
  }

  return {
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
  };
}
