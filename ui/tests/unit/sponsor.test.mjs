import assert from 'node:assert/strict';
import test from 'node:test';
import {
  classifyFetchError,
  createSponsorController,
  initialMetricsState,
  initialSponsorState,
  LEDGER_KEY,
  LEGACY_LEDGER_KEY,
  readLedger,
  rotationMs,
  slotTtlMs,
  sponsorBannerMarkup,
  sponsorLocale,
  sponsorRequester,
  validateSlot,
  validateSlots,
} from '../../main/dashboard/sponsor-model.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const T0 = Date.UTC(2026, 11, 14, 12);
const slot = (fields = {}) => ({
  id: 'b1',
  advertiserID: 'adv_x',
  campaignID: 'cmp',
  creativeID: 'cr',
  placementID: 'pl',
  brandName: 'Brand',
  ctaURL: 'https://brand.example/go',
  ...fields,
});

test('slot validation keeps only whole, safe banners', () => {
  const dropped = [
    [slot({ placementID: undefined }), 'no placement id'],
    [slot({ layoutVariant: 'banner' }), 'an unknown layout'],
    [slot({ ctaURL: 'ftp://x' }), 'an ftp link'],
    [slot({ ctaURL: 'javascript:alert(1)' }), 'a script link'],
    [slot({ ctaURL: 'ms-settings:taskbar' }), 'a settings link'],
    [slot({ brandName: ' ' }), 'no title'],
    [slot({ validUntil: new Date(T0 - 1).toISOString() }), 'expired'],
    ['junk', 'not an object'],
  ];
  for (const [raw, why] of dropped) assert.equal(validateSlot(raw, 0, T0), null, why);
  const banner = validateSlot(
    slot({
      id: undefined,
      creativeId: 'cr2',
      creativeID: undefined,
      title: 'ignored',
      tagline: '  Fast  ',
      subCopy: [' a ', '', 'b', 3, 'c', 'd'],
      accentColor: 'red',
      iconURL: 'http://brand.example/i.png',
      imageUrl: 'https://brand.example/i.png',
      impressionFrequencyCapPerDay: 2.7,
      validUntil: 'someday',
      layoutVariant: ' wide ',
      ctaUrl: 'HTTPS://Brand.Example/a b',
      ctaURL: undefined,
    }),
    3,
    T0,
  );
  assert.deepEqual(banner, {
    id: 'cr2',
    advertiserID: 'adv_x',
    campaignID: 'cmp',
    creativeID: 'cr2',
    placementID: 'pl',
    title: 'Brand',
    detail: 'Fast',
    subCopy: ['a', 'b', 'c'],
    ctaText: 'View',
    url: 'https://brand.example/a%20b',
    accent: '#5963F2',
    layoutVariant: 'wide',
    iconUrl: '',
    imageUrl: 'https://brand.example/i.png',
    impressionFrequencyCapPerDay: 2,
    validUntilMs: null,
    sample: false,
  });
  assert.equal(validateSlot(slot({ id: '', creativeID: '', creativeId: '' }), 4, T0), null, 'the creative id is one of the four');
  assert.equal(validateSlot(slot({ id: '  ', accentHex: '#A1b2C3', impressionFrequencyCapPerDay: 0 }), 4, T0).id, 'cr');
  assert.equal(validateSlot(slot({ accentHex: '#A1b2C3' }), 0, T0).accent, '#A1b2C3');
  assert.equal(validateSlot(slot({ impressionFrequencyCapPerDay: 0 }), 0, T0).impressionFrequencyCapPerDay, null);
  const many = validateSlots([slot({ id: 'a' }), slot({ id: 'bad', ctaURL: '' }), ...['c', 'd', 'e', 'f', 'g'].map((id) => slot({ id }))], T0);
  assert.deepEqual(many.map((b) => b.id), ['a', 'c', 'd', 'e', 'f']);
  assert.equal(validateSlot(slot({ brandName: 'x'.repeat(300) }), 0, T0).title.length, 160);
});

test('time-to-live, rotation, locale and failure kinds', () => {
  for (const [seconds, ms] of [[10, 30_000], [600, 60_000], [0, 60_000], [undefined, 60_000], [45, 45_000]]) assert.equal(slotTtlMs(seconds), ms, String(seconds));
  for (const [value, ms] of [[2_000, 5_000], [0, 8_000], [null, 8_000], [60_000, 30_000], [12_000, 12_000]]) assert.equal(rotationMs(value), ms, String(value));
  const locales = [
    ['ko_KR@calendar=gregorian', 'en', 'ko-KR'],
    ['system', 'ja', 'ja'],
    [undefined, 'zh-Hans', 'zh-Hans'],
    ['1234', '!!', 'en'],
    ['en-US', 'ko', 'en-US'],
  ];
  for (const [navigator, language, expected] of locales) assert.equal(sponsorLocale(navigator, language), expected, `${navigator} ${language}`);
  const kinds = [
    ['HTTP 503', 'bad_status', 503],
    ['The operation was aborted.', 'cancelled', null],
    ['request timeout', 'timeout', null],
    ['TypeError: Failed to fetch', 'offline', null],
    ['Invalid URL', 'invalid_url', null],
    ['boom', 'unknown', null],
  ];
  for (const [message, kind, status] of kinds) assert.deepEqual(classifyFetchError(message), { kind, status }, message);
});

test('banner markup escapes every text and keeps styles to a colour', () => {
  const hostile = '"><i data-action="quit">';
  const banner = { ...validateSlot(slot({ brandName: hostile, tagline: hostile, subCopy: [hostile], ctaText: hostile, id: hostile }), 0, T0), accent: 'red;background:url(x)' };
  const html = sponsorBannerMarkup(banner, 'dashboard_homepage', (key) => key);
  assert.doesNotMatch(html, /<i data-action="quit">/);
  assert.match(html, /^<button type="button" class="sponsor-banner sponsor-banner-compact" style="--sponsor-accent:#5963F2" data-action="sponsor-click" data-sponsor-id="&quot;&gt;/);
  assert.match(html, /data-sponsor-surface="dashboard_homepage" data-layout-variant="compact" data-url="https:\/\/brand\.example\/go"/);
  assert.match(html, /<span class="sponsor-brand" aria-hidden="true">&quot;<\/span>/);
  const withImage = sponsorBannerMarkup({ ...banner, layoutVariant: 'homepage', imageUrl: 'https://brand.example/i.png' }, 'x', (key) => key);
  assert.match(withImage, /sponsor-banner-homepage/);
  assert.match(withImage, /data-sponsor-surface="popover_compact"/);
  assert.match(withImage, /<img src="https:\/\/brand\.example\/i\.png" alt="" loading="lazy" referrerpolicy="no-referrer">/);
  assert.equal(sponsorBannerMarkup(null, 'x', (key) => key), '');
});

// A controller over a fake clock, fake timers and a recording page.
function harness({ slots = [slot()], reply, visible = true, surface = 'dashboard_homepage', consent = true } = {}) {
  let clock = T0;
  const timers = new Map();
  let nextTimer = 1;
  const page = { visible, surface, consent, mounted: {}, renders: 0, events: [], opened: [], requests: [] };
  const state = initialSponsorState();
  const metrics = initialMetricsState();
  const storage = new MemoryStorage();
  const env = {
    now: () => clock,
    setTimeout: (fn, ms) => {
      const id = nextTimer++;
      timers.set(id, { fn, at: clock + ms });
      return id;
    },
    clearTimeout: (id) => timers.delete(id),
    storage,
    request: async (path, query, body) => {
      page.requests.push({ path, query, body });
      if (reply) return reply(path, query, body);
      return { ok: true, status: 200, json: { slots, ttlSeconds: 60, rotationIntervalSeconds: 8, rotationSeed: 0 } };
    },
    isDebug: false,
    sampleFlag: () => false,
    remoteAvailable: () => true,
    bannersEnabled: () => true,
    consent: () => page.consent,
    anonId: () => 'anon-1',
    visible: () => page.visible,
    activeSurface: () => page.surface,
    connectorVersion: () => '26.47.2',
    locale: () => 'en',
    appVersion: '26.47.5',
    siteUrl: 'https://norvel.app/',
    trackEvent: (name, props) => page.events.push([name, props]),
    render: () => {
      page.renders += 1;
    },
    mountedBannerId: (name) => page.mounted[name] ?? null,
    openUrl: (url) => page.opened.push(url),
    t: (key) => key,
  };
  const controller = createSponsorController(state, metrics, env);
  // Moves the clock, firing due timers in time order.
  const advance = (ms) => {
    const end = clock + ms;
    for (;;) {
      const due = [...timers].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      clock = due[1].at;
      due[1].fn();
    }
    clock = end;
  };
  // Renders the active surface and mounts what it drew.
  const render = () => {
    const html = controller.renderBanner(page.surface);
    page.mounted[page.surface] = /data-sponsor-id="([^"]*)"/.exec(html)?.[1] ?? null;
    controller.scheduleVisibleImpression();
    controller.syncRotationTimer();
    return html;
  };
  return { controller, state, metrics, storage, page, advance, render, timers };
}

test('fetching slots: the query, the time-to-live and a failure', async () => {
  let status = 200;
  const h = harness({ reply: () => (status === 200 ? { ok: true, status, json: { slots: [slot()], ttlSeconds: 45, rotationIntervalSeconds: 2, rotationSeed: '7' } } : { ok: false, status, json: null }) });
  assert.equal(await h.controller.fetchSurfaceBanners('dashboard_homepage'), true);
  const [request] = h.page.requests;
  assert.equal(request.path, '/v1/sponsor/banners');
  assert.equal(request.query, 'surface=dashboard_homepage&locale=en&platform=linux&app_version=26.47.5&connector_version=26.47.2');
  const surface = h.state.surfaces.dashboard_homepage;
  assert.deepEqual([surface.slots.length, surface.ttlMs, surface.rotationIntervalMs, surface.rotationSeed], [1, 45_000, 5_000, 7]);
  assert.deepEqual(h.page.events.at(-1), ['sponsor_fetch_succeeded', { surface: 'dashboard_homepage', slot_count: 1, banner_enabled: true, api_status: 200 }]);
  assert.equal(await h.controller.fetchSurfaceBanners('dashboard_homepage'), false, 'within the time-to-live');
  h.advance(45_000);
  status = 503;
  assert.equal(await h.controller.fetchSurfaceBanners('dashboard_homepage'), true);
  assert.deepEqual([surface.slots, surface.error, surface.loading], [[], 'HTTP 503', false]);
  assert.deepEqual(h.page.events.at(-1), ['sponsor_fetch_failed', { surface: 'dashboard_homepage', banner_enabled: true, api_status: 503, error_kind: 'bad_status' }]);
  assert.deepEqual(h.metrics.queue.map((event) => [event.kind, event.slotID, event.errorMessage, event.surface]), [['error', '', 'bad_status', 'dashboard_homepage']]);
  await h.controller.fetchSurfaceBanners('dashboard_homepage', true);
  assert.equal(h.page.requests.length, 3, 'forced, the time-to-live does not hold');
});

test('rotation: three slots with seed 7 show slot 1, then 2, then 0', async () => {
  const h = harness({ reply: () => ({ ok: true, status: 200, json: { slots: ['s0', 's1', 's2'].map((id) => slot({ id })), rotationSeed: 7, rotationIntervalSeconds: 6 } }) });
  await h.controller.fetchSurfaceBanners('dashboard_homepage');
  h.controller.syncVisibility();
  const shown = [];
  for (let i = 0; i < 3; i++) {
    shown.push(/data-sponsor-id="([^"]*)"/.exec(h.render())[1]);
    h.advance(6_000);
  }
  assert.deepEqual(shown, ['s1', 's2', 's0']);
  // The last step turned to s1 and armed the next turn 6 s on; renders in between move it not.
  for (const step of [2_000, 2_000, 1_000]) {
    h.advance(step);
    assert.match(h.render(), /data-sponsor-id="s1"/);
  }
  h.advance(1_000);
  assert.match(h.render(), /data-sponsor-id="s2"/, 'renders every 2 s do not hold the banner back');
  h.page.visible = false;
  h.controller.syncVisibility();
  assert.equal(h.state.rotationTimer, 0, 'hiding stops the rotation');
});

test('impressions: 500 ms on screen, once per presentation, within the daily cap', async () => {
  const h = harness({ slots: [slot({ impressionFrequencyCapPerDay: 2 })] });
  await h.controller.fetchSurfaceBanners('dashboard_homepage');
  h.controller.syncVisibility();
  h.render();
  h.advance(499);
  h.page.visible = false;
  h.controller.syncVisibility();
  h.advance(10);
  assert.equal(h.metrics.queue.length, 0, 'hidden after 499 ms: nothing counted');

  h.page.visible = true;
  h.controller.syncVisibility();
  h.render();
  for (let i = 0; i < 5; i++) {
    h.advance(100);
    h.render();
  }
  h.advance(1_000);
  h.render();
  assert.deepEqual(h.metrics.queue.map((event) => [event.kind, event.slotID, event.dwellMs]), [['impression', 'b1', 500]], 'many renders, one impression');
  assert.deepEqual(readLedger(h.storage).get('b1'), [T0 + 509 + 500]);
  assert.equal(h.page.events.filter(([name]) => name === 'sponsor_banner_shown').length, 1);

  h.page.visible = false;
  h.controller.syncVisibility();
  h.page.visible = true;
  h.controller.syncVisibility();
  h.render();
  h.advance(500);
  assert.equal(h.metrics.queue.length, 2, 'a new presentation counts again');

  h.page.visible = false;
  h.controller.syncVisibility();
  h.page.visible = true;
  h.controller.syncVisibility();
  assert.equal(h.render(), '', 'at the cap the banner is no longer shown');
  assert.equal(h.controller.recordImpression(h.controller.bannerById('b1', 'dashboard_homepage'), 500, 'dashboard_homepage'), false, 'nor counted');
  h.advance(86_400_001);
  assert.notEqual(h.render(), '', 'a day later it returns');
});

test('a house advertiser is never capped; the ledger moves from its legacy key and shrugs off junk', async () => {
  const h = harness({ slots: [slot({ advertiserID: 'ADV_NORVEL_house', impressionFrequencyCapPerDay: 1 })] });
  h.storage.setItem(LEGACY_LEDGER_KEY, `{"b1":[${T0 - 10},${T0 - 90_000_000},"x"],"__proto__":[${T0}],"other":"nope"}`);
  await h.controller.fetchSurfaceBanners('dashboard_homepage');
  assert.equal(h.controller.impressionsInLastDay('b1'), 1);
  assert.equal(h.storage.getItem(LEGACY_LEDGER_KEY), null);
  assert.deepEqual(JSON.parse(h.storage.getItem(LEDGER_KEY)), { b1: [T0 - 10], ['__proto__']: [T0] });
  h.controller.syncVisibility();
  assert.notEqual(h.render(), '');
  h.storage.setItem(LEDGER_KEY, '{not json');
  assert.equal(readLedger(h.storage).size, 0);
});

test('the metrics queue: trimmed to 200, sent in batches of 50, client errors dropped, server errors kept', async () => {
  let replies = [];
  const h = harness({ reply: (path, query, body) => replies.shift()?.(body) ?? { ok: true, status: 202 } });
  const banner = validateSlot(slot(), 0, T0);
  for (let i = 0; i < 260; i++) h.controller.queueMetric({ ...banner, id: `b${i}` }, 'click', { surface: 'popover_compact' });
  assert.equal(h.metrics.queue.length, 200);
  assert.equal(h.metrics.queue[0].slotID, 'b60', 'the newest 200 stay');

  replies = [(body) => (assert.equal(body.events.length, 50), { ok: false, status: 400 }), () => ({ ok: false, status: 503 })];
  await h.controller.flushMetrics();
  assert.equal(h.metrics.queue.length, 150, 'the 400 batch is dropped, the 503 batch is back in front');
  assert.equal(h.metrics.queue[0].slotID, 'b110');
  const sent = h.page.requests.at(-1).body;
  assert.deepEqual({ ...sent, events: sent.events.length }, { anonID: 'anon-1', appVersion: '26.47.5', connectorVersion: '26.47.2', platform: 'linux', events: 50 });

  replies = [() => Promise.reject(new Error('offline'))];
  await h.controller.flushMetrics();
  assert.equal(h.metrics.queue.length, 150, 'a thrown error keeps the batch');
  await h.controller.flushMetrics();
  assert.equal(h.metrics.queue.length, 0);

  h.controller.queueMetric(banner, 'click', {});
  h.page.consent = false;
  h.controller.queueMetric(banner, 'click', {});
  assert.equal(h.metrics.queue.length, 1, 'nothing is queued without consent');
  await h.controller.flushMetrics();
  assert.equal(h.metrics.queue.length, 0, 'and what was queued is dropped');
  h.controller.queueMetric({ ...banner, sample: true }, 'click', {});
  assert.equal(h.metrics.queue.length, 0);
});

test('a click opens the checked link of the banner found by id', async () => {
  const h = harness({ slots: [slot({ id: 'b1', ctaURL: 'https://brand.example/one' }), slot({ id: 'b2', ctaURL: 'https://brand.example/two' })] });
  await h.controller.fetchSurfaceBanners('dashboard_homepage');
  h.render();
  await h.controller.click('b2', 'dashboard_homepage');
  await h.controller.click('gone', '');
  assert.deepEqual(h.page.opened, ['https://brand.example/two', 'https://brand.example/one']);
  assert.deepEqual(h.page.events.filter(([name]) => name === 'sponsor_banner_clicked').map(([, props]) => props), [
    { surface: 'dashboard_homepage', has_campaign: true, banner_enabled: true, debug_sample: false },
    { surface: 'dashboard_homepage', has_campaign: true, banner_enabled: true, debug_sample: false },
  ]);
  assert.deepEqual(h.page.requests.filter((r) => r.path === '/v1/sponsor/metrics').flatMap((r) => r.body.events.map((e) => [e.kind, e.slotID])), [['click', 'b2'], ['click', 'b1']]);
  const empty = harness({ slots: [] });
  await empty.controller.click('b9', 'popover_compact');
  assert.deepEqual(empty.page.opened, ['https://norvel.app/']);
});

test('requests through the bridge or the service', async () => {
  const calls = [];
  const native = sponsorRequester({ invoke: async (cmd, args) => (calls.push([cmd, args]), { status: 204, body: null }) });
  assert.deepEqual(await native('/v1/sponsor/banners', '', null), { ok: true, status: 204, json: null });
  assert.deepEqual(calls, [['sponsor_api', { path: '/v1/sponsor/banners', query: null, body: null }]]);
  const fetched = [];
  const browser = sponsorRequester({ invoke: null, base: 'https://telemetry.example', fetchJson: async (url, options) => (fetched.push([url, options.method]), { ok: true, status: 200, text: async () => 'not json' }) });
  assert.deepEqual(await browser('/v1/sponsor/metrics', null, { events: [] }), { ok: true, status: 200, json: null });
  await browser('/v1/sponsor/banners', 'surface=x', null);
  assert.deepEqual(fetched, [['https://telemetry.example/v1/sponsor/metrics', 'POST'], ['https://telemetry.example/v1/sponsor/banners?surface=x', 'GET']]);
});
