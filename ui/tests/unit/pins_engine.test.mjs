// The unlock engine with fakes for everything around it: evaluation and announcements, the
// ceremony and toast queues, the feeds and the sync with the account service.
import assert from 'node:assert/strict';
import test from 'node:test';
import { createPinEngine, SYNC_RETRY_MS } from '../../main/history/pin-engine.js';
import { textIn } from '../../main/spine/i18n.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const freshPins = () => ({
  unlocked: {},
  badgePinId: '',
  remoteOverlay: {},
  remoteFetchedAt: 0,
  rarity: {},
  rarityFetchedAt: 0,
  publicIDs: {},
  projectDays: {},
  loading: false,
  syncing: false,
  nextRetryAt: 0,
  quotaTracker: { pendingResetEvents: [], exhaustionCount: 0 },
  ceremonyPinId: '',
  ceremonyQueue: [],
  popoverToastPinId: '',
  popoverToastQueue: [],
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// An engine over fakes. `respond(fields)` answers the account API (a value, or throws).
function setup({ entries = {}, input = {}, signedIn = false, token = '', respond = () => null, delivered = true, view = 'popover' } = {}) {
  const world = {
    pins: freshPins(),
    storage: new MemoryStorage(entries),
    clock: new Date('2026-03-20T10:00:00.000Z'),
    view,
    input: { visibleIds: ['codex'], ...input },
    requests: [],
    notifications: [],
    tracked: [],
    renders: 0,
  };
  const call = (fields) => {
    world.requests.push(fields);
    return respond(fields);
  };
  world.engine = createPinEngine({
    pins: () => world.pins,
    storage: () => world.storage,
    now: () => world.clock,
    language: () => 'en',
    l: (key, ...values) => textIn('en', key, ...values),
    view: () => world.view,
    otherModalOpen: () => world.otherModalOpen === true,
    statsInput: () => world.input,
    track: (name, props) => world.tracked.push([name, props]),
    deliver: async (payload, category) => {
      world.notifications.push({ payload, category });
      return delivered;
    },
    // The account service's pin calls, each answered by `respond` with the path it stands for.
    api: {
      pinsConfig: async () => call({ path: '/v1/pins/config' }),
      pinsRarity: async () => call({ path: '/v1/pins/rarity' }),
      pinsSync: async (unlocks) => call({ path: '/v1/pro/pins/sync', body: { unlocks } }),
    },
    accountToken: () => token,
    signedIn: () => signedIn,
    showsPinsScreen: () => true,
    render: () => {
      world.renders += 1;
    },
  });
  world.advance = (ms) => {
    world.clock = new Date(world.clock.getTime() + ms);
  };
  return world;
}

const used = (tokens) => ({ '2026-03-19': { codex: { tokens } } });

test('a fresh profile: the release pin silently, First Light announced once with its notification', async () => {
  const world = setup({ input: { history: used(1) } });
  world.pins.quotaTracker.pendingResetEvents.push({ peakUsedPercent: 50, observedAt: '2026-03-20T09:00:00Z' });
  world.engine.evaluatePins();
  assert.equal(world.pins.unlocked.corvane_cat, '2026-06-21T00:00:00Z');
  assert.equal(world.pins.unlocked.first_light, '2026-03-20T10:00:00.000Z');
  assert.equal(world.pins.badgePinId, 'corvane_cat');
  assert.equal(world.storage.getItem('norvel.pins.popoverBadgePin'), 'corvane_cat');
  assert.deepEqual(JSON.parse(world.storage.getItem('norvel.pins.unlocked')), world.pins.unlocked);
  assert.deepEqual(world.pins.ceremonyQueue, ['first_light']);
  assert.deepEqual(world.pins.popoverToastQueue, ['first_light']);
  assert.deepEqual(world.pins.quotaTracker.pendingResetEvents, [], 'the reset events are consumed');
  await flush();
  assert.deepEqual(world.notifications, [
    {
      category: 'pins',
      payload: {
        identifier: `norvel.pins.unlock.first_light.${Date.parse('2026-03-20T10:00:00Z')}`,
        title: 'First Light pin unlocked',
        body: '첫 토큰 사용이 기록된 날',
        categoryIdentifier: 'pin_unlock',
        userInfo: { kind: 'pin_unlock', pin: 'first_light', destination: 'pins' },
        destination: 'pins',
      },
    },
  ]);
  assert.deepEqual(world.tracked, [
    ['pin_unlocked', { pin: 'first_light', tier: 'common', category: 'starter' }],
    ['pin_unlock_notification_sent', { pin: 'first_light' }],
  ]);

  world.engine.evaluatePins();
  world.pins.badgePinId = 'first_light';
  world.engine.grantPreviewPin();
  await flush();
  assert.equal(world.notifications.length, 1, 'a pin unlocks once');
  assert.equal(world.pins.badgePinId, 'first_light', 'a chosen badge stays');
});

test('disabled pins neither unlock nor announce; an undelivered notification sends no event', async () => {
  const world = setup({ input: { history: used(2_000_000) }, delivered: false });
  world.pins.remoteOverlay = { first_light: { disabled: true }, million_day: { enabled: false } };
  world.engine.evaluatePins();
  assert.deepEqual(Object.keys(world.pins.unlocked).sort(), ['corvane_cat'], 'a disabled and a removed pin stay locked');
  world.engine.unlockPin('first_light', '2026-03-01T00:00:00Z');
  assert.deepEqual(world.pins.ceremonyQueue, [], 'an unlock of a disabled pin is kept but not announced');
  world.pins.remoteOverlay = {};
  world.engine.evaluatePins();
  await flush();
  assert.deepEqual(world.pins.ceremonyQueue, ['million_day']);
  assert.deepEqual(world.tracked.map(([name]) => name), ['pin_unlocked'], 'shown nowhere: no sent event');
  assert.equal(world.engine.unlockPin('made_up_pin'), true, 'an unknown id is stored');
  assert.deepEqual(world.pins.ceremonyQueue, ['million_day'], 'but never announced');
  assert.equal(world.engine.unlockPin('constructor'), true, 'ids are own entries, never the object’s inherited ones');
});

test('three unlocks in one pass: toasts one by one anywhere, ceremonies only in the dashboard', () => {
  const world = setup({ input: { history: used(10_000_000) } });
  world.engine.evaluatePins();
  const three = ['first_light', 'million_day', 'ten_million_day'];
  assert.deepEqual(world.pins.ceremonyQueue, three);
  world.engine.promotePinToast();
  world.engine.promotePinCeremony();
  assert.equal(world.pins.popoverToastPinId, 'first_light');
  assert.equal(world.pins.ceremonyPinId, '', 'no ceremony in the popover');
  world.engine.promotePinToast();
  assert.equal(world.pins.popoverToastPinId, 'first_light', 'the shown toast stays until dismissed');
  world.engine.closePinToast();
  assert.equal(world.pins.popoverToastPinId, 'million_day');
  world.view = 'dashboard';
  world.otherModalOpen = true;
  world.engine.promotePinCeremony();
  assert.equal(world.pins.ceremonyPinId, '', 'one dialog at a time: the ceremony waits for the one open');
  world.otherModalOpen = false;
  world.engine.promotePinCeremony();
  assert.equal(world.pins.ceremonyPinId, 'first_light');
  assert.deepEqual(world.pins.ceremonyQueue, ['million_day', 'ten_million_day'], 'two queued behind the first');
  world.engine.unlockPin('night_owl');
  assert.deepEqual(world.pins.ceremonyQueue, ['million_day', 'ten_million_day'], 'an unlock during a ceremony gets none');
  world.engine.closePinCeremony();
  world.engine.closePinCeremony();
  world.engine.closePinCeremony();
  assert.equal(world.pins.ceremonyPinId, '');
  world.engine.closePinToast();
  world.engine.closePinToast();
  assert.equal(world.pins.popoverToastPinId, '');
});

// Thirteen unlocks at once in the dashboard: one announcement on screen at a time. The toast
// waits while a ceremony is shown, and a pin its ceremony greeted gets no toast afterwards.
test('many unlocks in the dashboard: one ceremony at a time, no toast beside it or after it', () => {
  const world = setup({ view: 'dashboard' });
  const ids = ['first_light', 'million_day', 'ten_million_day', 'night_owl', 'dawn_knight'];
  for (const id of ids) world.engine.unlockPin(id);
  world.engine.promotePinCeremony();
  world.engine.promotePinToast();
  assert.equal(world.pins.ceremonyPinId, 'first_light');
  assert.equal(world.pins.popoverToastPinId, '', 'no toast while the ceremony is shown');
  for (const id of ids.slice(1)) {
    world.engine.closePinCeremony();
    assert.equal(world.pins.ceremonyPinId, id, 'the next after the last is closed');
    assert.equal(world.pins.popoverToastPinId, '');
  }
  world.engine.closePinCeremony();
  world.engine.promotePinToast();
  assert.deepEqual([world.pins.ceremonyPinId, world.pins.popoverToastPinId, world.pins.popoverToastQueue], ['', '', []], 'each pin announced once');
  // A toast shown in the popover leaves the ceremony of its pin for the dashboard, and the
  // ceremony takes the toast of its pin away.
  const popover = setup();
  popover.engine.unlockPin('first_light');
  popover.engine.promotePinToast();
  assert.equal(popover.pins.popoverToastPinId, 'first_light');
  popover.view = 'dashboard';
  popover.engine.promotePinCeremony();
  popover.engine.closePinCeremony();
  assert.equal(popover.pins.popoverToastPinId, '');
});

// Pins unlocked in one burst make one desktop notification; while what's new (or another dialog)
// covers the page, the toast and the notification wait, and what a news item waits for stays
// pending until they have had their turn.
test('a burst of unlocks: one desktop notification, after the dialog that covers the page', async () => {
  const world = setup({ input: { history: used(10_000_000) }, view: 'dashboard' });
  world.otherModalOpen = true;
  world.engine.evaluatePins();
  world.engine.promotePinCeremony();
  world.engine.promotePinToast();
  await flush();
  assert.deepEqual([world.pins.ceremonyPinId, world.pins.popoverToastPinId, world.notifications.length], ['', '', 0], 'nothing beside the open dialog');
  assert.equal(world.engine.pinAnnouncementsPending(), true);
  world.engine.unlockPin('night_owl');
  world.otherModalOpen = false;
  world.engine.promotePinCeremony();
  world.engine.promotePinToast();
  await flush();
  assert.equal(world.notifications.length, 1, 'one call for the burst');
  assert.deepEqual(world.notifications[0].payload, {
    identifier: `norvel.pins.unlock.${Date.parse('2026-03-20T10:00:00Z')}`,
    title: '4 pins unlocked',
    body: 'First Light, Million Club, Ten-Million Day, Night Owl',
    categoryIdentifier: 'pin_unlock',
    userInfo: { kind: 'pin_unlock', pins: ['first_light', 'million_day', 'ten_million_day', 'night_owl'], destination: 'pins' },
    destination: 'pins',
  });
  assert.deepEqual(world.tracked.filter(([name]) => name === 'pin_unlock_notification_sent').map(([, props]) => props.pin), ['first_light', 'million_day', 'ten_million_day', 'night_owl']);
  assert.equal(world.pins.ceremonyPinId, 'first_light', 'the ceremony after the dialog');
  assert.equal(world.engine.pinAnnouncementsPending(), true, 'a news item waits while ceremonies stand');
  for (let shown = 0; shown < 4; shown += 1) world.engine.closePinCeremony();
  assert.equal(world.engine.pinAnnouncementsPending(), false);
  // Queued ceremonies hold nothing back in a view that never shows them.
  const popover = setup({ input: { history: used(1) } });
  popover.engine.evaluatePins();
  await flush();
  assert.equal(popover.engine.pinAnnouncementsPending(), false);
});

test('feeds: both fetched when due, kept for six hours, a failure rests both for six hours unstored', async () => {
  const replies = {
    '/v1/pins/config': { pins: { comeback: { enabled: false } } },
    '/v1/pins/rarity': { total_accounts: 4, unlocks: { first_light: 3 } },
  };
  const world = setup({ respond: ({ path }) => replies[path] });
  await world.engine.refreshPinFeeds(false);
  assert.deepEqual(world.requests, [{ path: '/v1/pins/config' }, { path: '/v1/pins/rarity' }]);
  assert.deepEqual(world.pins.remoteOverlay, { comeback: { enabled: false } });
  assert.deepEqual(world.pins.rarity, { first_light: 0.75 });
  assert.equal(world.storage.getItem('norvel.pins.remoteConfigAt'), String(world.clock.getTime()));
  assert.deepEqual(JSON.parse(world.storage.getItem('norvel.pins.rarity')), { first_light: 0.75 });
  assert.equal(world.pins.loading, false);
  assert.equal(world.renders, 1);

  world.advance(21_599_999);
  await world.engine.refreshPinFeeds(false);
  assert.equal(world.requests.length, 2, 'not due yet');
  // The rarity request fails by throwing; the config reply carries no object.
  const failing = setup({
    respond: ({ path }) => {
      if (path === '/v1/pins/rarity') throw new Error('pro api: http 500');
      return { pins: 'not an object' };
    },
  });
  failing.pins.rarity = { night_owl: 0.2 };
  await failing.engine.refreshPinFeeds(true);
  assert.deepEqual(failing.pins.remoteOverlay, {}, 'a config reply without an object reads as no overlay');
  assert.deepEqual(failing.pins.rarity, { night_owl: 0.2 }, 'the last good rarity is kept');
  assert.equal(failing.pins.rarityFetchedAt, failing.clock.getTime(), 'resting in memory');
  assert.equal(failing.storage.getItem('norvel.pins.rarityAt'), null, 'and not stored');
  assert.equal(failing.pins.loading, false);
  failing.advance(21_599_999);
  await failing.engine.refreshPinFeeds(false);
  assert.equal(failing.requests.length, 2, 'no further request for six hours');
});

test('feeds: the loading flag keeps a second fetch out and clears on every path', async () => {
  let release;
  const world = setup({ respond: () => new Promise((resolve) => (release = resolve)) });
  const first = world.engine.refreshPinFeeds(true);
  await world.engine.refreshPinFeeds(true);
  assert.equal(world.requests.length, 1, 'one fetch at a time');
  release({ pins: {} });
  await flush();
  release({});
  await first;
  assert.equal(world.pins.loading, false);

  const throwing = setup();
  throwing.engine = createPinEngine({
    ...Object.fromEntries(['pins', 'storage', 'now', 'language', 'l', 'view', 'statsInput', 'track', 'deliver', 'accountToken', 'signedIn', 'showsPinsScreen'].map((key) => [key, () => ({})])),
    pins: () => throwing.pins,
    storage: () => throwing.storage,
    now: () => throwing.clock,
    api: {
      pinsConfig: () => {
        throw new TypeError('synchronous failure');
      },
      pinsRarity: () => {
        throw new TypeError('synchronous failure');
      },
    },
    render: () => {
      throw new Error('render failed');
    },
  });
  await assert.rejects(throwing.engine.refreshPinFeeds(true), /render failed/);
  assert.equal(throwing.pins.loading, false, 'cleared before the render that threw');
});

test('sync: signed in only; the upload, the merge, the bookkeeping, one announcement of a granted pin', async () => {
  const granted = { unlocks: [{ id: 'maker_handshake', unlocked_at: '2026-03-10T00:00:00Z', public_id: 'pub-1' }, { id: 'first_light', unlocked_at: '2026-03-01T00:00:00Z' }, { id: 'zz_unknown', unlocked_at: '2026-03-01T00:00:00Z' }] };
  const anonymous = setup({ respond: () => granted });
  await anonymous.engine.syncPins(true);
  assert.equal(anonymous.requests.length, 0);
  const tokenless = setup({ signedIn: true, token: '' });
  await tokenless.engine.syncPins(true);
  assert.equal(tokenless.requests.length, 0, 'signed in without a token');

  const world = setup({ signedIn: true, token: '__stored__', respond: () => granted, view: 'dashboard' });
  world.pins.unlocked = { first_light: '2026-03-05T00:00:00Z', night_owl: '2026-03-02T00:00:00Z' };
  world.storage.setItem('norvel.pins.uploadedIDs', '["night_owl"]');
  await world.engine.syncPins(false);
  assert.deepEqual(world.requests, [
    { path: '/v1/pro/pins/sync', body: { unlocks: [{ id: 'first_light', unlocked_at: '2026-03-05T00:00:00Z' }, { id: 'night_owl', unlocked_at: '2026-03-02T00:00:00Z' }] } },
  ]);
  assert.equal(world.pins.unlocked.first_light, '2026-03-01T00:00:00Z', 'the earlier remote time, silently');
  assert.equal(world.pins.unlocked.maker_handshake, '2026-03-10T00:00:00Z');
  assert.deepEqual(world.pins.ceremonyQueue, ['maker_handshake'], 'only the granted pin is announced');
  assert.deepEqual(world.pins.publicIDs, { maker_handshake: 'pub-1' });
  assert.deepEqual(JSON.parse(world.storage.getItem('norvel.pins.publicIDs')), { maker_handshake: 'pub-1' });
  assert.equal(world.storage.getItem('norvel.pins.lastSyncDay'), '2026-03-20');
  assert.equal(world.storage.getItem('norvel.pins.lastSyncAt'), String(world.clock.getTime()));
  assert.deepEqual(JSON.parse(world.storage.getItem('norvel.pins.uploadedIDs')).sort(), ['first_light', 'maker_handshake', 'night_owl', 'zz_unknown']);
  assert.deepEqual(JSON.parse(world.storage.getItem('norvel.pins.unlocked')), world.pins.unlocked);
  assert.equal(world.pins.syncing, false);
  await flush();
  assert.deepEqual(world.notifications.map(({ payload }) => payload.title), ["The Maker's Handshake pin unlocked"]);

  world.advance(60_000);
  await world.engine.syncPins(false);
  assert.equal(world.requests.length, 1, 'not due: same day, everything acknowledged, a minute ago');
  await world.engine.syncPins(true);
  assert.equal(world.requests.length, 2, 'forced');
  assert.deepEqual(world.pins.ceremonyQueue, ['maker_handshake'], 'a granted pin is announced once');
  world.advance(600_000);
  await world.engine.syncPins(false);
  assert.equal(world.requests.length, 3, 'due again after ten minutes');
  world.pins.unlocked.night_owl_2 = '2026-03-20T10:00:00Z';
  await world.engine.syncPins(false);
  assert.equal(world.requests.length, 4, 'due with an unacknowledged unlock');
});

test('sync: a failure blocks every sync for 300 s; the syncing flag keeps a second one out and always clears', async () => {
  let answer = () => {
    throw new Error('pro api: http 503');
  };
  const world = setup({ signedIn: true, token: 'tok', respond: () => answer() });
  await world.engine.syncPins(true);
  assert.equal(world.pins.nextRetryAt, world.clock.getTime() + SYNC_RETRY_MS);
  assert.equal(world.pins.syncing, false);
  assert.equal(world.storage.getItem('norvel.pins.lastSyncAt'), null);
  world.advance(SYNC_RETRY_MS - 1);
  await world.engine.syncPins(true);
  assert.equal(world.requests.length, 1, 'forced, yet blocked');
  world.advance(1);
  let release;
  answer = () => new Promise((resolve) => (release = resolve));
  const running = world.engine.syncPins(true);
  await world.engine.syncPins(true);
  assert.equal(world.requests.length, 2, 'one sync at a time');
  release({ unlocks: [{ id: '"><i data-action="quit">', unlocked_at: '2026-03-01T00:00:00Z', public_id: '<img src=x>' }] });
  await running;
  assert.equal(world.pins.nextRetryAt, 0);
  assert.deepEqual(world.pins.ceremonyQueue, [], 'an id no pin has is stored, never announced');

  world.storage.setItem = () => {
    throw new Error('quota exceeded');
  };
  world.advance(1);
  answer = () => ({ unlocks: [] });
  await world.engine.syncPins(true);
  assert.equal(world.pins.syncing, false, 'a write that throws ends the sync as a failure');
  assert.equal(world.pins.nextRetryAt, world.clock.getTime() + SYNC_RETRY_MS);
});

test('opening the board syncs when the last sync is 30 s old or unknown', async () => {
  const world = setup({ signedIn: true, token: 'tok', respond: () => ({ unlocks: [] }) });
  await world.engine.syncPinsIfIdle();
  assert.equal(world.requests.length, 1, 'no stored time');
  world.advance(29_999);
  await world.engine.syncPinsIfIdle();
  assert.equal(world.requests.length, 1);
  world.advance(1);
  await world.engine.syncPinsIfIdle();
  assert.equal(world.requests.length, 2, 'forced: nothing else was due');
});
