// Delivering notifications: the master and category switches, quiet hours and the release of what
// they held, coalescing, the inbox, the quota alerts of every snapshot and their relay, the news
// check and the announcements. The page state, storage, native call, clock, timers, texts and the
// neighbouring features are passed in; nothing here touches the DOM.
import { ANNOUNCEMENTS_REFRESH_MS, APP_VERSION, HOST_PLATFORM, NEWS_CHECK_INTERVAL_MS } from '../spine/constants.js';
import { isQuietAt, parseQuietTime, writeQuietHours } from '../spine/quiet-hours.js';
import { guarded, storageRead, storageWrite } from '../spine/storage.js';
import { dropFirst, STORE_LIMITS } from '../usage/bounds.js';
import { isPlainObject } from '../usage/numbers.js';
import {
  ALERT_MEMORY_KEY,
  alertPayload,
  alertRelayBody,
  alertStillRelevant,
  planQuotaAlerts,
  prunedAlertMemory,
  resetPayload,
  resetRelayBody,
} from './alerts.js';
import {
  announcementList,
  announcementTarget,
  CATEGORY_KEYS,
  coalesce,
  fallbackAnnouncements,
  INBOX_KEY,
  inboxRecord,
  inboxWith,
  LATEST_NEWS_KEY,
  LEGACY_NEWS_KEYS,
  MASTER_KEY,
  readSeenAnnouncements,
  RELEASE_PLATFORMS,
  releaseAnnouncement,
  releaseDelay,
  SEEN_ANNOUNCEMENTS_KEY,
} from './inbox.js';

const LEGACY_LATEST_NEWS_KEYS = ['norVel.discover.latestNewsID'];
const BUBBLE_CATEGORIES = ['quota', 'updates', 'announcements'];
// How often a news item that waits for its turn looks again.
export const NEWS_WAIT_POLL_MS = 1_000;
const swallow = () => {};

// deps:
//   state: the page state (notifications, announcements, newsNotificationsEnabled, snapshot,
//     overlayEnabled); storage; invoke: the native command call, or undefined;
//   now(): epoch ms; timers: {setTimeout, clearTimeout, setInterval};
//   translate(key, ...values), language(); trackEvent(name, props); render();
//   showOverlayBubble(payload, category): the overlay's speech bubble;
//   relay: {available(): signed in with a token, send(body): the relay call}; deviceId();
//   switchedOff(provider): the provider configuration turned it off;
//   news: {fetch(): the news feed reply, theme(), pack(), clear(): nothing comes before a news
//     item (no dialog on the page, no pin announcement waiting)};
//   announcements: {fetch(query), releaseStats(), update(): the update state
//     ({available, hasInstaller, version, prerelease, publishedAt}) or null, isNewer(a, b)};
//   navigate: {dashboard(tab), settings(), external(url)}.
export function createNotifications(deps) {
  const { state, storage, invoke, now, timers, translate, language, trackEvent, render } = deps;
  let newsInterval = null;

  const categoryOn = (category) => state.notifications.categories[category] !== false;

  const inQuietHours = (time = now()) => isQuietAt(state.notifications.quietHours, new Date(time));

  function storeInbox() {
    guarded(() => storage.setItem(INBOX_KEY, JSON.stringify(state.notifications.inbox)), undefined);
  }

  function recordNotification(payload, category = 'general', recordState = 'delivered') {
    state.notifications.inbox = inboxWith(state.notifications.inbox, inboxRecord(payload, category, recordState, now()));
    storeInbox();
  }

  // The native calls go out one at a time, in the order the notifications came: each waits for the
  // answer to the one before, so the desktop shows a burst's latest count last, and a later entry of
  // a burst finds the notification it replaces already there.
  let sending = Promise.resolve();
  function send(shown) {
    // The burst's identifier as the tag: a later entry replaces the burst's notification on the
    // desktop instead of adding one more.
    const call = sending.then(() => invoke('show_notification', { title: shown.title, body: shown.body, tag: shown.identifier }));
    sending = call.catch(swallow);
    return call;
  }

  // Shows one notification through the native notifier, coalesced with its burst; records it.
  async function show(payload, category) {
    const { payload: shown, undo } = coalesce(state.notifications.coalescer.bursts, payload, category, { now: now(), translate });
    let delivered = false;
    if (invoke) {
      try {
        await send(shown);
        delivered = true;
      } catch {
        delivered = false;
      }
    }
    if (!delivered) undo();
    recordNotification(shown, category, delivered ? 'delivered' : 'failed');
    if (delivered && state.overlayEnabled && BUBBLE_CATEGORIES.includes(category)) deps.showOverlayBubble(shown, category);
    return delivered;
  }

  function armReleaseTimer() {
    if (state.notifications.quietHoursTimer) timers.clearTimeout(state.notifications.quietHoursTimer);
    state.notifications.quietHoursTimer = 0;
    if (state.notifications.heldQuietHours.length === 0 || !state.notifications.quietHours.enabled) return;
    state.notifications.quietHoursTimer = timers.setTimeout(() => {
      state.notifications.quietHoursTimer = 0;
      releaseHeldNotifications().catch(swallow);
    }, releaseDelay(state.notifications.quietHours, now()));
  }

  // Shows what quiet hours held, once they are over: each entry whose switches are still on and
  // which still matters. The list is emptied before the first show, so a delivery that arrives
  // meanwhile never shows an entry a second time.
  async function releaseHeldNotifications() {
    if (state.notifications.heldQuietHours.length === 0) return;
    if (inQuietHours()) {
      armReleaseTimer();
      return;
    }
    const held = state.notifications.heldQuietHours.splice(0);
    for (const entry of held) {
      if (!state.notifications.masterEnabled || !categoryOn(entry.category)) continue;
      if (entry.quietHoursRelevance && !entry.quietHoursRelevance()) continue;
      if ((await show(entry.payload, entry.category)) && entry.onDelivered) await entry.onDelivered();
    }
  }

  async function deliverNotification(payload, category, { quietHoursRelevance, onDelivered } = {}) {
    if (!state.notifications.masterEnabled || !categoryOn(category)) {
      recordNotification(payload, category, 'muted');
      return false;
    }
    if (inQuietHours()) {
      if (category === 'quota') {
        state.notifications.heldQuietHours.push({ payload, category, heldAt: now(), quietHoursRelevance, onDelivered });
        dropFirst(state.notifications.heldQuietHours, STORE_LIMITS.heldNotifications);
        recordNotification(payload, category, 'held');
        armReleaseTimer();
      } else {
        recordNotification(payload, category, 'muted');
      }
      return false;
    }
    await releaseHeldNotifications();
    const shown = await show(payload, category);
    if (shown && onDelivered) await onDelivered();
    return shown;
  }

  // ---- Quota alerts ----

  const textContext = () => ({ now: now(), language: language(), translate, deviceId: deps.deviceId() });

  async function relay(body, event, telemetry) {
    if (!deps.relay.available() || body === null) return;
    try {
      await deps.relay.send(body);
      if (telemetry) trackEvent('quota_alert_relayed', { provider: event.provider, threshold: event.threshold });
    } catch {
      if (telemetry) trackEvent('quota_alert_relay_failed', { provider: event.provider, threshold: event.threshold });
    }
  }

  function readAlertMemory() {
    const stored = guarded(() => JSON.parse(storage.getItem(ALERT_MEMORY_KEY)), null);
    return isPlainObject(stored) ? stored : {};
  }

  // Compares the snapshot's quota windows with the last ones and delivers what crossed.
  function checkQuotaAlerts(snapshot) {
    const fired = readAlertMemory();
    const events = planQuotaAlerts(snapshot, { memory: state.notifications, fired, now: now(), switchedOff: deps.switchedOff });
    if (events.some((event) => event.type === 'alert')) {
      guarded(() => storage.setItem(ALERT_MEMORY_KEY, JSON.stringify(prunedAlertMemory(fired, now()))), undefined);
    }
    for (const event of events) {
      const { provider, row } = event;
      if (event.type === 'reset') {
        deliverNotification(resetPayload(event, textContext()), 'quota', {
          onDelivered: () => relay(deps.relay.available() ? resetRelayBody(event, textContext()) : null, event, false),
        })
          .then((shown) => shown && trackEvent('quota_reset_notification_sent', { provider, window: row.window }))
          .catch(swallow);
      } else {
        deliverNotification(alertPayload(event, textContext()), 'quota', {
          quietHoursRelevance: () => alertStillRelevant(state.snapshot, event, { now: now(), switchedOff: deps.switchedOff }),
          onDelivered: () => relay(deps.relay.available() ? alertRelayBody(event, textContext()) : null, event, true),
        })
          .then((shown) => shown && trackEvent('quota_alert_notification_sent', { provider, window: row.window, threshold: event.threshold }))
          .catch(swallow);
      }
    }
  }

  // ---- News ----

  // Resolves once nothing comes before a news item: what's new and the pin announcements first.
  function newsTurn() {
    const clear = () => deps.news.clear?.() ?? true;
    if (clear()) return Promise.resolve();
    return new Promise((resolve) => {
      const look = () => (clear() ? resolve() : timers.setTimeout(look, NEWS_WAIT_POLL_MS));
      timers.setTimeout(look, NEWS_WAIT_POLL_MS);
    });
  }

  async function checkNews() {
    if (!state.newsNotificationsEnabled) return;
    try {
      const reply = await deps.news.fetch();
      const first = Array.isArray(reply?.items) ? reply.items[0] : null;
      const id = first?.id === undefined || first?.id === null ? '' : String(first.id);
      if (id === '') return;
      const previous = storageRead(storage, LATEST_NEWS_KEY, LEGACY_LATEST_NEWS_KEYS);
      storageWrite(storage, LATEST_NEWS_KEY, id, LEGACY_LATEST_NEWS_KEYS);
      if (!previous || previous === id) return;
      await newsTurn();
      const title = translate('notificationNewsTitle');
      const body = typeof first.title === 'string' ? first.title : '';
      await deliverNotification(
        { identifier: `norvel.news.${id}`, title, body, categoryIdentifier: 'news', userInfo: { kind: 'news', destination: 'discover' }, destination: 'discover' },
        'news',
      );
      if (invoke) {
        const source = String(first.source ?? first.sourceName ?? first.feed ?? '');
        await invoke('show_news_toast', { title, body, source, theme: deps.news.theme(), pack: deps.news.pack() }).catch(swallow);
      }
      trackEvent('news_notification_sent');
    } catch {
      // News checks fail quietly and try again at the next interval.
    }
  }

  function startNewsChecks() {
    checkNews();
    if (newsInterval === null) newsInterval = timers.setInterval(() => checkNews(), NEWS_CHECK_INTERVAL_MS);
  }

  // ---- Announcements ----

  const firstPlatformEntry = (stats) => {
    const platforms = stats?.platforms;
    if (!isPlainObject(platforms)) return null;
    const key = RELEASE_PLATFORMS.find((name) => isPlainObject(platforms[name]));
    return key ? platforms[key] : null;
  };

  function localRelease(update) {
    if (!update?.available) return null;
    return releaseAnnouncement(update, { current: APP_VERSION, isNewer: deps.announcements.isNewer, translate });
  }

  async function releaseFromStats(update) {
    if (!update?.available || !update.hasInstaller) return null;
    try {
      const entry = firstPlatformEntry(await deps.announcements.releaseStats());
      if (!entry) return localRelease(update);
      const latest = {
        version: entry.version ?? entry.latestVersion ?? entry.latest_version ?? update.version,
        prerelease: entry.prerelease ?? update.prerelease,
        publishedAt: entry.publishedAt ?? entry.published_at ?? update.publishedAt,
      };
      return releaseAnnouncement(latest, { current: APP_VERSION, isNewer: deps.announcements.isNewer, translate });
    } catch {
      return localRelease(update);
    }
  }

  function recordUnseenAnnouncements(items) {
    const seen = readSeenAnnouncements(storage.getItem(SEEN_ANNOUNCEMENTS_KEY));
    const known = new Set(seen);
    for (const item of items) {
      if (known.has(item.id)) continue;
      known.add(item.id);
      recordNotification(
        {
          identifier: `announcement.${item.id}`,
          title: item.title,
          body: item.body,
          subtitle: item.severity.toUpperCase(),
          source: 'announcement',
          destination: item.ctaURL,
        },
        'announcements',
        'announcement',
      );
    }
    if (known.size > seen.length) storage.setItem(SEEN_ANNOUNCEMENTS_KEY, JSON.stringify([...known].sort()));
  }

  async function refreshAnnouncements(force = false) {
    const announcements = state.announcements;
    if (announcements.loading) return false;
    if (!force && now() - announcements.fetchedAt < ANNOUNCEMENTS_REFRESH_MS) return false;
    announcements.loading = true;
    const update = deps.announcements.update();
    const fallbacks = fallbackAnnouncements(translate);
    let failed = false;
    try {
      const reply = await deps.announcements.fetch({
        locale: language(),
        audience: 'all',
        appVersion: APP_VERSION,
        platform: HOST_PLATFORM,
        channel: 'direct',
      });
      const items = Array.isArray(reply?.items) ? reply.items : Array.isArray(reply) ? reply : [];
      announcements.items = announcementList(await releaseFromStats(update), items, fallbacks);
      announcements.source = items.length > 0 ? 'live' : 'fallback';
    } catch {
      failed = true;
      announcements.items = announcementList(localRelease(update), [], fallbacks);
      announcements.source = 'offline';
    }
    announcements.loading = false;
    announcements.fetchedAt = now();
    // Kept as its text key: the panel shows it in the language of the moment.
    announcements.statusKey = failed ? 'announcementsOffline' : 'announcementsUpdated';
    recordUnseenAnnouncements(announcements.items);
    return true;
  }

  async function openAnnouncement(link) {
    const target = announcementTarget(link);
    if (target.kind === 'hub') deps.navigate.dashboard('hub');
    else if (target.kind === 'reports') deps.navigate.dashboard('reports');
    else if (target.kind === 'settings') deps.navigate.settings();
    else if (target.kind === 'external') await deps.navigate.external(target.url);
  }

  function openInboxItem(id) {
    const record = state.notifications.inbox.find((item) => item.id === id);
    if (!record) return;
    record.state = 'opened';
    record.openedAt = new Date(now()).toISOString();
    storeInbox();
    if (record.destination === 'discover') deps.navigate.dashboard('discover');
    else if (record.destination === 'settings:limits') deps.navigate.settings();
    // A pin's record leads to the pins board, an announcement's to its page.
    else if (record.destination === 'pins') deps.navigate.dashboard('pins');
    else if (/^https:\/\//.test(String(record.destination ?? ''))) deps.navigate.external(record.destination);
  }

  // ---- The switches ----

  function toggleMaster() {
    state.notifications.masterEnabled = !state.notifications.masterEnabled;
    storage.setItem(MASTER_KEY, state.notifications.masterEnabled ? '1' : '0');
    trackEvent('notification_master_toggled', { enabled: state.notifications.masterEnabled });
    render();
  }

  function saveQuietHours() {
    writeQuietHours(storage, state.notifications.quietHours);
    armReleaseTimer();
  }

  function toggleQuietHours() {
    const quiet = state.notifications.quietHours;
    quiet.enabled = !quiet.enabled;
    saveQuietHours();
    if (!quiet.enabled) releaseHeldNotifications().catch(swallow);
    trackEvent('notification_quiet_hours_toggled', { enabled: quiet.enabled });
    render();
  }

  // A typed start or end time; an invalid one keeps the time it had.
  function setQuietTime(which, text) {
    const minutes = parseQuietTime(text);
    if (minutes === null || (which !== 'start' && which !== 'end')) return;
    const quiet = state.notifications.quietHours;
    quiet[which === 'start' ? 'startMinutes' : 'endMinutes'] = minutes;
    saveQuietHours();
    trackEvent('notification_quiet_hours_changed', { enabled: quiet.enabled, start_minutes: quiet.startMinutes, end_minutes: quiet.endMinutes });
    render();
  }

  function setCategory(category, enabled) {
    state.notifications.categories[category] = enabled;
    if (category === 'news') {
      storageWrite(storage, CATEGORY_KEYS.news, enabled ? '1' : '0', LEGACY_NEWS_KEYS);
      state.newsNotificationsEnabled = enabled;
    } else {
      storage.setItem(CATEGORY_KEYS[category], enabled ? '1' : '0');
    }
  }

  function toggleCategory(category) {
    if (!Object.hasOwn(CATEGORY_KEYS, category)) return;
    const enabled = storage.getItem(CATEGORY_KEYS[category]) === '0';
    setCategory(category, enabled);
    trackEvent('notification_category_toggled', { category, enabled });
    render();
  }

  function toggleNews() {
    const enabled = !(state.newsNotificationsEnabled && categoryOn('news'));
    setCategory('news', enabled);
    if (enabled) {
      startNewsChecks();
      deliverNotification(
        {
          identifier: `norvel.news.enabled.${now()}`,
          title: translate('notificationEnabledTitle'),
          body: translate('notificationEnabledBody'),
          categoryIdentifier: 'news',
          userInfo: { kind: 'news' },
        },
        'news',
      ).catch(swallow);
      checkNews();
    }
    trackEvent('news_notifications_toggled', { enabled });
    render();
  }

  return {
    categoryOn,
    inQuietHours,
    recordNotification,
    deliverNotification,
    releaseHeldNotifications,
    armReleaseTimer,
    checkQuotaAlerts,
    checkNews,
    startNewsChecks,
    refreshAnnouncements,
    openAnnouncement,
    openInboxItem,
    toggleMaster,
    toggleQuietHours,
    setQuietTime,
    toggleCategory,
    toggleNews,
  };
}
