// The pins screen, detail, ceremony and toast drawn from the page's render context, and the page's
// pin actions; remote data (unlocks, rarity, public ids, overlay) only ever shows as text.
import assert from 'node:assert/strict';
import test from 'node:test';
import { resolveRoute } from '../../main/spine/routes.js';
import { PIN_CATALOGUE } from '../../main/history/pin-catalogue.js';
import { pinMedal } from '../../main/history/pin-screens.js';
import { pinActions, startPins } from '../../main/history/pins.js';
import { currentRenderContext, renderWindow } from '../../main/spine/render.js';
import { layerEntry, screenFor } from '../../main/spine/screens.js';
import { escapeHtml } from '../../main/spine/html.js';
import { iconSvg } from '../../main/spine/icons.js';
import { HOSTILE_TEXTS } from './support/hostile.mjs';
import { deliver, FIRST_RUN_DONE, freshSnapshot, startPage } from './support/page.mjs';

const element = (data) => ({ dataset: data });
const ids = PIN_CATALOGUE.map((pin) => pin.id);

// The screen drawn from the context alone: the route is the pins screen, the view is not the
// dashboard, so building the context starts no evaluation and no request.
function drawScreen(state) {
  state.view = 'popover';
  state.dashboardRoute = resolveRoute('history', 'pins');
  return screenFor('history/pins')(currentRenderContext());
}

const tiles = (html) => [...html.matchAll(/<section class="soft-card soft-kit-card soft-stat-tile[^"]*"><small>([^<]*)<\/small><strong>([^<]*)<\/strong><span>([^<]*)<\/span>/g)].map((m) => m.slice(1));

test('tiles: enabled pins only; the top tier and the latest unlock', () => {
  const state = startPage();
  state.pins.remoteOverlay = { maestro: { disabled: true }, hundred_days: { disabled: true }, comeback: { enabled: true } };
  // Ten of fifty enabled pins, plus a disabled one unlocked later; Night Owl and The Comeback share
  // the latest time, and the catalogue order picks Night Owl.
  const unlocked = ['first_light', 'million_day', 'night_owl', 'yellow_card', 'week_perfect', 'overclock', 'big_hundred', 'tidal_wave', 'comeback', 'four_kings'];
  state.pins.unlocked = Object.fromEntries(unlocked.map((id, i) => [id, `2026-03-${String(10 + (i % 3)).padStart(2, '0')}T00:00:00Z`]));
  state.pins.unlocked.maestro = '2026-04-01T00:00:00Z';
  const html = drawScreen(state);
  assert.deepEqual(tiles(html), [
    ['Unlocked', '10 / 50', '20%'],
    ['Top rarity', 'Epic', '3 of 17'],
    ['Latest unlock', 'Night Owl', new Date(Date.UTC(2026, 2, 12)).toLocaleDateString('en', { year: 'numeric', month: 'numeric', day: 'numeric' })],
  ]);
  const maestro = html.match(/<button type="button" class="([^"]*)" data-action="history-pins-detail" data-pin="maestro"[^>]*>.*?<\/button>/)[0];
  assert.match(maestro, /class="history-pin-item unlocked disabled"/);
  assert.match(maestro, /<small>Disabled<\/small>/);
  assert.match(html, /<strong>Legend<\/strong><small>1\/10<\/small>/, 'section counts take disabled pins in');
  const order = [...html.matchAll(/data-key="pins-([a-z]+)"/g)].map((m) => m[1]);
  assert.deepEqual(order, ['legend', 'epic', 'rare', 'common']);

  state.pins.unlocked = {};
  assert.deepEqual(tiles(drawScreen(state)), [
    ['Unlocked', '0 / 50', '0%'],
    ['Top rarity', '—', '—'],
    ['Latest unlock', '—', 'Locked'],
  ]);
  state.pins.remoteOverlay = Object.fromEntries(ids.map((id) => [id, { disabled: true }]));
  assert.deepEqual(tiles(drawScreen(state))[0], ['Unlocked', '0 / 0', '0%'], 'nothing enabled');
});

test('the list groups by category in catalogue order; the view mode is stored', () => {
  const state = startPage();
  pinActions['history-pins-view'](element({ value: 'list' }));
  assert.equal(state.pins.viewMode, 'list');
  assert.equal(localStorage.getItem('norvel.pins.viewMode'), 'list');
  const html = drawScreen(state);
  const order = [...html.matchAll(/data-key="pins-([A-Za-z]+)"/g)].map((m) => m[1]);
  assert.deepEqual(order, ['starter', 'volumeDaily', 'volumeTotal', 'concurrency', 'streak', 'timing', 'limits', 'efficiency', 'exploration', 'projects', 'community', 'special', 'hidden']);
  assert.match(html, /class="history-pin-item list locked"/);
  assert.match(html, /<button type="button" class="active" data-action="history-pins-view" data-value="list" aria-pressed="true">List<\/button>/);
  pinActions['history-pins-view'](element({ value: 'anything' }));
  assert.equal(localStorage.getItem('norvel.pins.viewMode'), 'board');
});

test('the detail: a disabled unlocked pin offers no card and no badge; the badge is refused for it', () => {
  const state = startPage();
  state.pins.unlocked = { first_light: '2026-03-01T00:00:00Z', night_owl: '2026-03-02T00:00:00Z' };
  state.pins.remoteOverlay = { first_light: { disabled: true } };
  state.pins.rarity = { night_owl: 0.0456 };
  const detail = () => layerEntry('pin-detail').render(currentRenderContext());

  pinActions['history-pins-detail'](element({ pin: 'first_light' }));
  let html = detail();
  assert.match(html, /data-modal="pin-detail" role="dialog" aria-modal="true"/);
  assert.match(html, /<dt>Unlocked<\/dt><dd>Disabled<\/dd>/);
  assert.match(html, /<dt>Rarity<\/dt><dd>Waiting for rarity<\/dd>/);
  assert.match(html, /data-action="save-pin-card" data-pin="first_light" data-dialog-initial-focus disabled/);
  assert.match(html, /data-action="pin-use-badge" data-pin="first_light" disabled/);
  assert.match(html, /data-pin-visual-state="disabled"/);
  pinActions['pin-use-badge'](element({ pin: 'first_light' }));
  assert.equal(state.pins.badgePinId, '', 'a disabled pin is never the badge');

  pinActions['history-pins-detail'](element({ pin: 'night_owl' }));
  html = detail();
  assert.match(html, /<h2 id="pin-detail-title">Night Owl<\/h2><small>COMMON · Free starter<\/small>/);
  assert.match(html, /<p class="pin-detail-flavor">도시가 잠든 시간에 토큰은 깨어 있었다.<\/p>/);
  assert.match(html, /<dt>Condition<\/dt><dd>00-04시 사이 사용<\/dd>/);
  assert.match(html, /<dt>Rarity<\/dt><dd>4.6% of accounts<\/dd>/);
  assert.match(html, /data-action="pin-use-badge" data-pin="night_owl"><span>Use as badge<\/span>/);
  pinActions['pin-use-badge'](element({ pin: 'night_owl' }));
  assert.equal(state.pins.badgePinId, 'night_owl');
  assert.equal(localStorage.getItem('norvel.pins.popoverBadgePin'), 'night_owl');
  assert.equal(state.toast, 'Badge selected');
  assert.match(detail(), /<span>Badge selected<\/span>/);

  pinActions['pin-use-badge'](element({ pin: 'million_day' }));
  assert.equal(state.pins.badgePinId, 'night_owl', 'a locked pin is never the badge');
  pinActions['history-pins-detail'](element({ pin: 'no_such_pin' }));
  assert.equal(state.pins.selectedPinId, 'night_owl', 'an unknown id is ignored');
  pinActions['close-pin-detail']();
  assert.equal(detail(), '');
});

test('the ceremony shows in the dashboard only, with its queue; the toast in the other views, one at a time', () => {
  const state = startPage();
  state.pins.ceremonyPinId = 'maker_handshake';
  state.pins.ceremonyQueue = ['first_light', 'night_owl'];
  state.pins.popoverToastPinId = 'maker_handshake';
  state.pins.popoverToastQueue = ['first_light'];
  for (const view of ['popover', 'settings', 'setup', 'dashboard']) {
    state.view = view;
    const html = renderWindow(currentRenderContext());
    assert.equal(html.includes('data-modal="pin-ceremony"'), view === 'dashboard', view);
    assert.equal(/class="popover-pin-toast"/.test(html), view === 'popover' || view === 'settings', `${view}: no toast over set-up or beside the ceremony`);
    if (view === 'popover') assert.match(html, /<strong>Pin unlocked · 1 queued<\/strong>/, 'the toast counts the pins behind it');
  }
  const html = renderWindow(currentRenderContext());
  assert.match(html, /<p class="pin-ceremony-kicker">Pin unlocked · 2 queued<\/p><h2>The Maker&#39;s Handshake<\/h2>/);
  assert.match(html, /<span class="pin-needle" aria-hidden="true"><\/span>/);
  assert.match(html, /data-action="pin-ceremony-save-card" data-pin="maker_handshake"/);
  state.toast = 'Copied';
  assert.match(renderWindow(currentRenderContext()), /class="toast"/, 'the notice shows beside the pin toast');
});

test('remote data shows as text only, and unknown pins are never drawn', () => {
  const state = startPage();
  startPins();
  const [attack, image, single] = HOSTILE_TEXTS;
  state.pins.unlocked = { ...state.pins.unlocked, [attack]: image, first_light: single, night_owl: '2026-03-01T00:00:00Z' };
  state.pins.rarity = { [attack]: 1, night_owl: attack };
  state.pins.publicIDs = { night_owl: attack };
  state.pins.remoteOverlay = { [attack]: { enabled: false }, night_owl: { threshold: image } };
  state.pins.ceremonyPinId = attack;
  state.pins.popoverToastPinId = attack;
  state.pins.selectedPinId = 'first_light';
  state.view = 'dashboard';
  state.dashboardRoute = resolveRoute('history', 'pins');
  const html = renderWindow(currentRenderContext()) + drawScreen(state);
  assert.doesNotMatch(html, /<i data-action|<img src=x/);
  assert.doesNotMatch(html, /data-modal="pin-ceremony"|popover-pin-toast/, 'an id no pin has gets no ceremony and no toast');
  assert.match(html, /<dt>Unlocked<\/dt><dd>—<\/dd>/, 'a time that is no time shows a dash');
  assert.match(html, /<dt>Rarity<\/dt><dd>Waiting for rarity<\/dd>/);
});

test('a medal with art passes its address through the style value quoted, then escaped', () => {
  const ctx = { html: escapeHtml, icon: iconSvg };
  const pin = PIN_CATALOGUE.find((p) => p.id === 'dawn_knight');
  const html = pinMedal(ctx, pin, { art: "https://cdn.example/a'b\\c\n.png", size: 164, state: 'unlocked' });
  assert.match(html, /^<span class="pin-medal image tier-rare unlocked" data-pin-id="dawn_knight" data-pin-visual-state="unlocked" data-pin-art="raster" /);
  assert.ok(html.includes(`style="--pin-size:164px;width:164px;height:164px;--pin-art-url:url(&#39;https://cdn.example/a\\&#39;b\\\\c.png&#39;)"`), html);
  assert.match(html, /<img class="pin-medal-image" src="https:\/\/cdn.example\/a&#39;b\\c\n.png" alt="" loading="lazy" decoding="async">/);
  const drawn = pinMedal(ctx, pin, { art: 'javascript:alert(1)', state: 'locked' });
  assert.equal(drawn, `<span class="pin-medal tier-rare locked" data-pin-id="dawn_knight" data-pin-visual-state="locked" style="--pin-size:82px;--pin-color:#58c8ff">${iconSvg('history')}</span>`, 'an address that is not one draws the disc');
});

test('the page: the start-up grant, then a snapshot’s live pass unlocks and queues, and opening the board shows the ceremony', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const state = startPage({ ...FIRST_RUN_DONE, 'norvel.pins.unlocked': '{"night_owl":"2026-03-01 10:00:00+0900","":"x"}' });
  startPins();
  assert.deepEqual(state.pins.unlocked, { night_owl: '2026-03-01T01:00:00.000Z', corvane_cat: '2026-06-21T00:00:00Z' });
  assert.equal(state.pins.badgePinId, 'corvane_cat');
  deliver('snapshot-updated', freshSnapshot());
  t.mock.timers.runAll();
  assert.ok(state.pins.unlocked.first_light, 'the fixture’s daily tokens unlock First Light');
  assert.equal(state.pins.ceremonyQueue[0], 'first_light');
  state.view = 'popover';
  pinActions['pin-toast-open']();
  assert.equal(state.view, 'dashboard');
  assert.equal(state.dashboardTab, 'pins');
  layerEntry('pin-ceremony').prepare(state);
  assert.equal(state.pins.ceremonyPinId, 'first_light', 'each render moves the ceremony queue on');
  assert.ok(renderWindow(currentRenderContext()).includes('data-modal="pin-ceremony"'));
});
