import assert from 'node:assert/strict';
import test from 'node:test';
import {
  announcementList,
  announcementTarget,
  announcementText,
  coalesce,
  fallbackAnnouncements,
  inboxRecord,
  inboxWith,
  releaseAnnouncement,
  releaseDelay,
  unreadCount,
} from '../../main/account/inbox.js';
import { textIn } from '../../main/spine/i18n.js';
import { createNotifications } from '../../main/account/notifications-core.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const TEXTS = {
  notificationsCoalescedPinsTitle: (n) => `${n} pins unlocked`,
  notificationsCoalescedProvidersTitle: (n) => `${n} providers near limit`,
  notificationsCoalescedAlertsTitle: (n) => `${n} limit alerts`,
  notificationsCoalescedResetsTitle: (n) => `${n} quota resets`,
  notificationsCoalescedTitle: (n) => `${n} notifications`,
  quotaAlertTitleWeekly: (name, t) => `${name} weekly limit ${t}% used`,
  quotaAlertRemaining: (v) => `${v} left`,
};
const translate = (key, ...values) => (typeof TEXTS[key] === 'function' ? TEXTS[key](...values) : TEXTS[key] ?? key);
const settle = () => new Promise((resolve) => setImmediate(resolve));

// The notification controller over a fake clock, fake timers and a recording native side.
function setup({ at = new Date(2026, 5, 1, 12, 0, 0), quiet = { enabled: false, startMinutes: 1320, endMinutes: 480 }, stored = {}, notifier = 'ok', invoke = null, navigated = [], news = () => true } = {}) {
  let clock = at.getTime();
  const timers = [];
  const shown = [];
  const relayed = [];
  const events = [];
  const toasts = [];
  const storage = new MemoryStorage(stored);
  const state = {
    snapshot: null,
    overlayEnabled: false,
    newsNotificationsEnabled: true,
    announcements: { items: [], loading: false, status: '', fetchedAt: 0, source: 'fallback' },
    notifications: {
      masterEnabled: true,
      categories: { updates: true, quota: true, pins: true, news: true, announcements: true },
      inbox: [],
      quotaPrevious: { short: {}, weekly: {} },
      quotaLastAlertAt: {},
      quotaResetLastFired: {},
      quietHours: quiet,
      heldQuietHours: [],
      quietHoursTimer: 0,
      coalescer: { bursts: {} },
    },
  };
  const deps = {
    state,
    storage,
    invoke: invoke ?? (async (command, args) => {
      if (command === 'show_news_toast') {
        toasts.push(args);
        return null;
      }
      if (notifier !== 'ok') throw new Error(notifier);
      shown.push(args);
      return null;
    }),
    now: () => clock,
    timers: {
      setTimeout: (fn, delay) => timers.push({ fn, at: clock + delay }),
      clearTimeout: (id) => {
        if (timers[id - 1]) timers[id - 1].fn = null;
      },
      setInterval: () => 1,
    },
    translate,
    language: () => 'en',
    trackEvent: (name, props) => events.push([name, props]),
    render: () => {},
    showOverlayBubble: () => {},
    relay: { available: () => true, send: async (body) => relayed.push(body) },
    deviceId: () => 'dev',
    switchedOff: () => false,
    news: { fetch: async () => state.newsReply, theme: () => 'dark', pack: () => 'classic', clear: news },
    announcements: { fetch: async () => state.announcementsReply, releaseStats: async () => ({}), update: () => null, isNewer: () => false },
    navigate: { dashboard: (tab) => navigated.push(['dashboard', tab]), settings: () => navigated.push(['settings']), external: async (url) => navigated.push(['external', url]) },
  };
  const controller = createNotifications(deps);
  const advanceTo = async (date) => {
    clock = date.getTime();
    for (const timer of timers) {
      if (timer.fn && timer.at <= clock) {
        const fn = timer.fn;
        timer.fn = null;
        fn();
      }
    }
    await settle();
  };
  return { controller, state, storage, shown, relayed, events, toasts, timers, advanceTo, setClock: (date) => (clock = date.getTime()) };
}

const weeklySnapshot = (used, at) => ({
  generatedAt: at,
  providers: { codex: { limits: { status: 'ok', quotas: [{ id: '7d', usedPercent: used, resetAt: '2026-06-07T00:00:00Z' }] } } },
});

test('coalesced titles: providers near limit, limit alerts, resets, pins and the rest', () => {
  const burst = (payloads, category, step = 60_000) => {
    const bursts = {};
    let last;
    payloads.forEach((payload, i) => (last = coalesce(bursts, payload, category, { now: 1_000_000 + i * step, translate }).payload));
    return last;
  };
  const alert = (provider) => ({ title: `${provider} alert`, categoryIdentifier: 'quota_alert', userInfo: { kind: 'quota_alert', provider } });
  const three = burst([alert('codex'), alert('claude'), alert('gemini')], 'quota');
  assert.equal(three.title, '3 providers near limit');
  assert.equal(three.body, 'codex alert\nclaude alert\ngemini alert');
  assert.deepEqual([three.userInfo.coalesced, three.userInfo.count], [true, 3]);
  assert.equal(three.identifier, 'norvel.coalesced.quota.quota_alert.1000');
  assert.equal(burst([alert('codex'), alert('codex')], 'quota').title, '2 limit alerts');
  assert.equal(burst([{ title: 'r', userInfo: { kind: 'quota_reset' } }, { title: 's', userInfo: { kind: 'quota_reset' } }], 'quota').title, '2 quota resets');
  assert.equal(burst([{ title: 'p', userInfo: { kind: 'pin_unlocked' } }, { title: 'q', userInfo: { kind: 'pin_unlocked' } }], 'pins').title, '2 pins unlocked');
  assert.equal(burst([{ title: 'n' }, { title: 'm' }], 'news').title, '2 notifications');
  assert.equal(burst([alert('codex'), alert('claude')], 'quota', 300_001).title, 'claude alert', 'a gap over five minutes starts anew');
});

test('three alerts of three providers within five minutes end as one inbox record', async () => {
  const { controller, state, shown } = setup();
  for (const provider of ['codex', 'claude', 'gemini']) {
    await controller.deliverNotification({ title: `${provider} weekly`, categoryIdentifier: 'quota_alert', userInfo: { kind: 'quota_alert', provider } }, 'quota');
  }
  assert.equal(shown.at(-1).title, '3 providers near limit');
  // One notification on the desktop as well: each later one names the burst, so it takes the place of the one before.
  assert.equal(shown.length, 3);
  assert.equal(new Set(shown.map((args) => args.tag)).size, 1);
  assert.match(shown[0].tag, /^norvel\.coalesced\.quota\.quota_alert\.\d+$/);
  assert.equal(state.notifications.inbox.length, 1);
  assert.equal(state.notifications.inbox[0].title, '3 providers near limit');
});

// Thirteen pins in one pass are delivered without waiting for each other; the native side must
// still get them one after the other, in order, so the last count is the one left on the desktop.
test('a burst reaches the native side one call at a time, in order', async () => {
  const calls = [];
  let open = 0;
  let overlapped = false;
  const { controller } = setup({
    invoke: async (command, args) => {
      open += 1;
      overlapped ||= open > 1;
      await new Promise((resolve) => setTimeout(resolve, 5));
      calls.push(args.title);
      open -= 1;
    },
  });
  const pins = ['First Light', 'Million Club', 'Night Owl'].map((title) => ({ title: `${title} pin unlocked`, userInfo: { kind: 'pin_unlock' } }));
  const results = await Promise.all(pins.map((payload) => controller.deliverNotification(payload, 'pins')));
  assert.deepEqual(results, [true, true, true]);
  assert.equal(overlapped, false, 'never two calls at once');
  assert.deepEqual(calls, ['First Light pin unlocked', '2 pins unlocked', '3 pins unlocked']);
});

test('switches off and failures are recorded, never shown or relayed', async () => {
  const off = setup();
  off.state.notifications.masterEnabled = false;
  assert.equal(await off.controller.deliverNotification({ title: 't' }, 'quota', { onDelivered: async () => off.relayed.push('x') }), false);
  assert.deepEqual([off.state.notifications.inbox[0].state, off.shown.length, off.relayed.length], ['muted', 0, 0]);

  const failing = setup({ notifier: 'no notification service' });
  assert.equal(await failing.controller.deliverNotification({ title: 't' }, 'quota'), false);
  assert.equal(failing.state.notifications.inbox[0].state, 'failed');
  assert.deepEqual(failing.state.notifications.coalescer.bursts, {}, 'a failed show leaves no burst behind');
});

test('quiet hours hold an alert at 23:00 and release it at 08:00:00.250 only while it matters', async () => {
  for (const [usedAtRelease, expectShown] of [[97, true], [60, false]]) {
    const start = new Date(2026, 5, 1, 12, 0, 0);
    const page = setup({ at: start });
    const { controller, state, shown, relayed, advanceTo, setClock } = page;
    state.notifications.quietHours = { enabled: true, startMinutes: 1320, endMinutes: 480 };
    const night = new Date(2026, 5, 1, 23, 0, 0);
    setClock(night);
    controller.checkQuotaAlerts(weeklySnapshot(75, night.getTime()));
    controller.checkQuotaAlerts(weeklySnapshot(96, night.getTime() + 1));
    await settle();
    assert.equal(state.notifications.inbox[0].state, 'held');
    assert.equal(shown.length, 0);
    assert.equal(page.timers.at(-1).at, new Date(2026, 5, 2, 8, 0, 0, 250).getTime(), 'the release is armed for 08:00:00.250');

    const morning = new Date(2026, 5, 2, 8, 0, 0, 250);
    state.snapshot = weeklySnapshot(usedAtRelease, morning.getTime());
    await advanceTo(morning);
    assert.equal(shown.length, expectShown ? 1 : 0, `still ${usedAtRelease}%`);
    assert.equal(relayed.length, expectShown ? 1 : 0);
    assert.equal(state.notifications.heldQuietHours.length, 0);
  }
});

test('quiet hours mute other categories; equal ends never hold; a switch turned off drops what was held', async () => {
  const night = new Date(2026, 5, 1, 23, 0, 0);
  const page = setup({ at: night, quiet: { enabled: true, startMinutes: 1320, endMinutes: 480 } });
  assert.equal(await page.controller.deliverNotification({ title: 'news' }, 'news'), false);
  assert.equal(page.state.notifications.inbox[0].state, 'muted');
  assert.equal(page.state.notifications.heldQuietHours.length, 0);

  const equal = setup({ at: night, quiet: { enabled: true, startMinutes: 600, endMinutes: 600 } });
  assert.equal(await equal.controller.deliverNotification({ title: 'q' }, 'quota'), true);

  for (const turnOff of [(state) => (state.notifications.masterEnabled = false), (state) => (state.notifications.categories.quota = false)]) {
    const held = setup({ at: night, quiet: { enabled: true, startMinutes: 1320, endMinutes: 480 } });
    await held.controller.deliverNotification({ title: 'q' }, 'quota');
    turnOff(held.state);
    await held.advanceTo(new Date(2026, 5, 2, 8, 0, 1));
    assert.equal(held.shown.length, 0);
    assert.equal(held.state.notifications.heldQuietHours.length, 0);
  }
});

test('held notifications leave the list before any await: a delivery during the release shows each once', async () => {
  const night = new Date(2026, 5, 1, 23, 0, 0);
  const page = setup({ at: night, quiet: { enabled: true, startMinutes: 1320, endMinutes: 480 } });
  await page.controller.deliverNotification({ title: 'held one', userInfo: { kind: 'a' } }, 'quota');
  page.setClock(new Date(2026, 5, 2, 9, 0, 0));
  const release = page.controller.releaseHeldNotifications();
  const delivery = page.controller.deliverNotification({ title: 'new one', userInfo: { kind: 'b' } }, 'quota');
  await Promise.all([release, delivery]);
  assert.deepEqual(page.shown.map((item) => item.title).sort(), ['held one', 'new one']);
});

test('turning quiet hours off releases what they held at once', async () => {
  const night = new Date(2026, 5, 1, 23, 0, 0);
  const page = setup({ at: night, quiet: { enabled: true, startMinutes: 1320, endMinutes: 480 } });
  await page.controller.deliverNotification({ title: 'q' }, 'quota');
  page.controller.toggleQuietHours();
  await settle();
  assert.equal(page.shown.length, 1);
  assert.equal(page.storage.getItem('norvel.notifications.quietHours.enabled'), '0');
});

test('the release waits at least a second and at most what a timer can', () => {
  const quiet = { enabled: true, startMinutes: 1320, endMinutes: 480 };
  assert.equal(releaseDelay(quiet, new Date(2026, 5, 2, 7, 59, 59, 900).getTime()), 1_000);
  assert.equal(releaseDelay(quiet, new Date(2026, 5, 2, 7, 0, 0).getTime()), 3_600_250);
});

test('the inbox keeps the newest 120 records, one per id', () => {
  let inbox = [];
  for (let i = 0; i < 130; i++) inbox = inboxWith(inbox, inboxRecord({ identifier: `n${i}`, title: 't' }, 'quota', 'delivered', 1_000 + i));
  assert.equal(inbox.length, 120);
  assert.equal(inbox[0].id, 'n129');
  inbox = inboxWith(inbox, inboxRecord({ identifier: 'n5', title: 'again' }, 'quota', 'opened', 5_000));
  assert.equal(inbox.filter((record) => record.id === 'n5').length, 1);
  assert.equal(unreadCount(inbox), 119);
  const record = inboxRecord({ title: 'x', userInfo: { kind: 'news' } }, '', 'delivered', 7, () => 0.5);
  assert.deepEqual([record.id, record.category, record.destination, record.source], ['norvel.notification.7.8', 'general', 'news', 'local']);
});

test('news: the first check stores the newest id; a new id notifies and asks for the toast', async () => {
  const page = setup();
  page.state.newsReply = { items: [{ id: 7, title: 'First', source: 'Feed' }] };
  await page.controller.checkNews();
  assert.equal(page.storage.getItem('norvel.discover.latestNewsID'), '7');
  assert.equal(page.shown.length, 0);
  page.state.newsReply = { items: [{ id: 8, title: 'Second', sourceName: 'Wire' }] };
  page.state.notifications.masterEnabled = false;
  await page.controller.checkNews();
  assert.equal(page.shown.length, 0);
  assert.deepEqual(page.toasts, [{ title: 'notificationNewsTitle', body: 'Second', source: 'Wire', theme: 'dark', pack: 'classic' }], 'the toast is asked for even when the notification was muted');
});

// A news item takes its turn after what's new and the pin announcements: while they stand, neither
// its notification nor its toast goes out; once they are gone, both do.
test('news waits for the dialogs and pin announcements before it', async () => {
  let busy = true;
  const page = setup({ news: () => !busy, stored: { 'norvel.discover.latestNewsID': '7' } });
  page.state.newsReply = { items: [{ id: 8, title: 'Second', source: 'Wire' }] };
  const checked = page.controller.checkNews();
  await page.advanceTo(new Date(2026, 5, 1, 12, 0, 5));
  assert.deepEqual([page.shown.length, page.toasts.length], [0, 0], 'nothing while a dialog or a pin announcement stands');
  assert.equal(page.storage.getItem('norvel.discover.latestNewsID'), '8', 'the item is taken, so a later check does not announce it twice');
  busy = false;
  await page.advanceTo(new Date(2026, 5, 1, 12, 0, 7));
  await checked;
  assert.deepEqual(page.shown.map((args) => args.body), ['Second']);
  assert.deepEqual(page.toasts.map((args) => args.body), ['Second']);
});

test('announcements join the inbox once per id, and the fallbacks stand in when offline', async () => {
  const page = setup();
  page.state.announcementsReply = { items: [{ id: 'a1', title: 'Hello', severity: 'warning', cta_url: 'https://norvel.app/x' }, { id: 'a1', title: 'dup' }, { title: 'no id' }] };
  assert.equal(await page.controller.refreshAnnouncements(true), true);
  assert.equal(await page.controller.refreshAnnouncements(false), false, 'not again within six hours');
  await page.controller.refreshAnnouncements(true);
  assert.deepEqual(page.state.announcements.items.map((item) => item.id), ['a1']);
  const records = page.state.notifications.inbox.filter((record) => record.category === 'announcements');
  assert.deepEqual(records.map((record) => [record.id, record.subtitle, record.state, record.destination]), [['announcement.a1', 'WARNING', 'announcement', 'https://norvel.app/x']]);
  assert.deepEqual(JSON.parse(page.storage.getItem('norvel.announcements.seen.v1')), ['a1']);

  page.state.announcementsReply = Promise.reject(new Error('offline'));
  page.state.announcementsReply.catch(() => {});
  await page.controller.refreshAnnouncements(true);
  assert.equal(page.state.announcements.source, 'offline');
  assert.deepEqual(page.state.announcements.items.map((item) => item.id), ['local-agent-hub-preview', 'local-report-export', 'local-notification-permission']);
  assert.equal(page.state.announcements.statusKey, 'announcementsOffline');
  assert.equal(page.shown.length, 0, 'announcements never show a desktop notification');
});

// Built while the page was English, shown after a switch to Korean: our own announcements follow
// the language at once; the service's stay as it sent them.
test('our own announcements are drawn in the language of the moment', () => {
  const en = (key, ...values) => textIn('en', key, ...values);
  const ko = (key, ...values) => textIn('ko', key, ...values);
  const release = releaseAnnouncement({ version: 'v27.1.0' }, { current: '26.47.5', isNewer: () => true, translate: en });
  const local = announcementList(release, [], fallbackAnnouncements(en));
  assert.deepEqual(
    local.map((item) => [announcementText(item, 'title', ko), announcementText(item, 'ctaTitle', ko)]),
    [
      [ko('updateAvailable', '27.1.0'), ko('updateInstall')],
      [ko('announcementFallbackAgentHubTitle'), ko('announcementFallbackAgentHubCTA')],
      [ko('announcementFallbackReportsTitle'), ko('announcementFallbackReportsCTA')],
      [ko('announcementFallbackNotificationsTitle'), ko('announcementFallbackNotificationsCTA')],
    ],
  );
  assert.notEqual(ko('announcementFallbackAgentHubTitle'), en('announcementFallbackAgentHubTitle'));
  const remote = announcementList(null, [{ id: 'r', title: 'Hello', body: 'World', keys: { title: ['accountNativeOnly'] } }], fallbackAnnouncements(en));
  assert.deepEqual(remote.map((item) => announcementText(item, 'title', ko)), ['Hello'], "the service's item keeps its own text");
});

test('announcement links open only our own places or a web page', () => {
  const cases = [
    ['norvel://agent-hub', { kind: 'hub' }],
    ['norvel://reports', { kind: 'reports' }],
    ['norvel://settings/updates', { kind: 'settings' }],
    ['https://norvel.app/news', { kind: 'external', url: 'https://norvel.app/news' }],
    ['HTTP://example.com', { kind: 'external', url: 'HTTP://example.com' }],
    ['javascript:alert(1)', { kind: 'none' }],
    ['ms-settings:startupapps', { kind: 'none' }],
    ['norvel://agent-hub/../../x', { kind: 'none' }],
    ['file:///etc/passwd', { kind: 'none' }],
    ['', { kind: 'none' }],
  ];
  for (const [link, expected] of cases) assert.deepEqual(announcementTarget(link), expected, link);
});

// Opening an inbox record follows where it leads: a pin's record to the pins board, an
// announcement's to its page; a record with no destination only turns read.
test('an opened inbox record goes where it leads', () => {
  const navigated = [];
  const world = setup({ navigated });
  const record = (id, destination) => ({ id, title: id, body: '', category: 'general', state: 'delivered', createdAt: '2026-06-01T10:00:00Z', openedAt: null, source: 'local', destination });
  world.state.notifications.inbox = [record('a', 'pins'), record('b', 'https://norvel.app/news/1'), record('c', 'discover'), record('d', 'settings:limits'), record('e', ''), record('f', 'javascript:alert(1)')];
  for (const id of ['a', 'b', 'c', 'd', 'e', 'f']) world.controller.openInboxItem(id);
  assert.deepEqual(navigated, [['dashboard', 'pins'], ['external', 'https://norvel.app/news/1'], ['dashboard', 'discover'], ['settings']]);
  assert.ok(world.state.notifications.inbox.every((item) => item.state === 'opened'));
});
