// Pins in Chromium against the stub bridge, whose account API answers by path: the board's tiles
// and a disabled pin, three unlocks in one pass (toasts one by one, ceremonies in the dashboard),
// Escape on the ceremony, and the proof card saved as a PNG (with its art, and the drawn disc when
// the art fails). NORVEL_SHOTS=<folder> keeps screenshots of what the tests look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { decodePng } from '../../../tools/art/png.mjs';
import { eventually, fire, stubRecord, useSite } from './support/harness.mjs';
import { openPage } from './support/site.mjs';

const shared = useSite();

const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', 'norVel.appLanguage': 'en' };

// The account API by request path: a value is the reply, {fail: text} the failure.
function accountApiScript(answers) {
  return `(() => {
    const core = window.__NORVEL__.core;
    const invoke = core.invoke;
    window.__ACCOUNT_API__ = ${JSON.stringify(answers)};
    core.invoke = (cmd, args = {}) => {
      const sent = invoke(cmd, args);
      const answer = cmd === 'pro_api_request' ? window.__ACCOUNT_API__[args.path] : undefined;
      if (answer === undefined) return sent;
      return sent.then(() => (answer && answer.fail ? Promise.reject(answer.fail) : answer));
    };
  })();`;
}

// Opens the main page; `refuse` is a pattern of addresses on the page's own server that fail.
async function start({ storage = {}, replies = {}, answers = {}, viewport = { width: 1280, height: 860 }, refuse = null } = {}) {
  const opened = await openPage(shared.browser, shared.server.origin, { storage: { ...FIRST_RUN_DONE, ...storage }, replies, viewport });
  await opened.context.addInitScript(accountApiScript(answers));
  if (refuse) await opened.page.route(refuse, (route) => route.abort());
  await opened.page.goto(`${shared.server.origin}/`, { waitUntil: 'load' });
  await opened.page.waitForSelector('#app > .window-root');
  return opened;
}

async function shot(page, name, options = {}) {
  const folder = process.env.NORVEL_SHOTS;
  if (!folder) return;
  fs.mkdirSync(folder, { recursive: true });
  await page.waitForTimeout(600);
  await page.screenshot({ path: path.join(folder, `${name}.png`), ...options });
}

const text = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const texts = (page, selector) => page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);
const callsNamed = async (page, cmd) => (await stubRecord(page)).calls.filter((call) => call.cmd === cmd);

const NOW = Date.now();
// Ten unlocked pins, with the release pin the page grants itself; Maestro is unlocked but disabled.
const TEN = ['corvane_cat', 'first_light', 'million_day', 'night_owl', 'yellow_card', 'week_perfect', 'overclock', 'big_hundred', 'four_kings', 'dawn_knight'];
const BOARD_STORAGE = {
  'norvel.dashboard.selectedTab': 'pins',
  'norvel.pins.unlocked': JSON.stringify({ ...Object.fromEntries(TEN.map((id, i) => [id, `2026-0${1 + (i % 5)}-1${i % 9}T09:00:00Z`])), maestro: '2026-05-01T09:00:00Z' }),
  'norvel.pins.remoteConfig': JSON.stringify({ maestro: { disabled: true }, hundred_days: { disabled: true } }),
  'norvel.pins.remoteConfigAt': String(NOW),
  'norvel.pins.rarity': JSON.stringify({ first_light: 0.62, dawn_knight: 0.031 }),
  'norvel.pins.rarityAt': String(NOW),
};

test('the board: 10 of 50 enabled pins, a disabled unlocked pin, the list, the detail', async () => {
  const { context, page, errors } = await start({ storage: BOARD_STORAGE });
  try {
    await page.waitForSelector('.soft-module-screen[data-route="history/pins"] .history-pin-item');
    const tiles = await page.evaluate(() => [...document.querySelectorAll('.history-pins-tiles .soft-stat-tile')].map((tile) => [...tile.children].map((child) => child.textContent)));
    assert.deepEqual(tiles.slice(0, 2), [
      ['Unlocked', '10 / 50', '20%'],
      ['Top rarity', 'Legend', '1 of 8'],
    ]);
    assert.equal(tiles[2][0], 'Latest unlock');
    assert.equal(await page.evaluate(() => document.querySelector('[data-pin="maestro"]').className), 'history-pin-item unlocked disabled');
    assert.equal(await text(page, '[data-pin="maestro"] small'), 'Disabled');
    assert.equal(await page.evaluate(() => document.querySelector('[data-pin="first_light"] img').naturalWidth), 512, 'the badge art loads under the policy');
    await shot(page, 'pins-board-classic-light');

    await page.click('[data-pin="maestro"]');
    await page.waitForSelector('.pin-detail-modal');
    assert.deepEqual(await texts(page, '.pin-detail-facts dd'), ['프로바이더 5개 동시 실행', 'Disabled', 'Waiting for rarity']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.pin-detail-actions button')].map((b) => b.disabled)), [true, true]);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.pin-detail-modal', { state: 'detached' });

    await page.click('[data-pin="dawn_knight"]');
    await page.waitForSelector('.pin-detail-modal');
    assert.equal(await text(page, '.pin-detail-facts div:nth-child(3) dd'), '3.1% of accounts');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.action), 'save-pin-card', 'the first action has the focus');
    await page.click('[data-action="pin-use-badge"]');
    await eventually(page, async () => (await text(page, '[data-action="pin-use-badge"]')) === 'Badge selected', 'the badge label');
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.pins.popoverBadgePin')), 'dawn_knight');
    await shot(page, 'pins-detail');
    await page.click('.pin-detail-close');

    await page.click('[data-action="history-pins-view"][data-value="list"]');
    await page.waitForSelector('.history-pin-item.list');
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.pins.viewMode')), 'list');
    await shot(page, 'pins-list');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the board in the cli pack, dark', async () => {
  const { context, page, errors } = await start({ storage: { ...BOARD_STORAGE, 'norvel.visualPack': 'cli', 'norvel.appearance': 'dark' } });
  try {
    await page.waitForSelector('.history-pin-item');
    await shot(page, 'pins-board-cli-dark');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// A fresh day's snapshot with ten million tokens today: First Light, Million Club and Ten-Million Day.
const snapshotOf = (today) => ({
  schemaVersion: 4,
  source: 'connector',
  generatedAt: new Date().toISOString(),
  activity: { status: 'ok', processCount: 1, motionStage: 'walking', countsByProvider: { codex: 1 }, processes: [] },
  providers: { codex: { status: 'ok', tokens: { today } } },
});

test('three unlocks in one pass: toasts one by one, ceremonies only in the dashboard, Escape moves on', async () => {
  const { context, page, errors } = await start({ replies: { is_window_visible: true, telemetry_config: { configured: true } }, viewport: { width: 460, height: 720 } });
  try {
    await fire(page, 'navigate-view', 'popover');
    await page.waitForSelector('.popover-panel');
    await fire(page, 'snapshot-updated', snapshotOf(10_000_000));
    await page.waitForSelector('.popover-pin-toast');
    assert.equal(await text(page, '.popover-pin-toast-text > span'), 'First Light');
    assert.equal(await text(page, '.popover-pin-toast-text > strong'), 'Pin unlocked · 2 queued');
    assert.equal(await page.evaluate(() => document.querySelector('[data-modal="pin-ceremony"]')), null, 'no ceremony in the popover');
    const titles = (await callsNamed(page, 'show_notification')).map((call) => call.args.title);
    // The pins of one burst make one desktop notification.
    assert.deepEqual(titles, ['3 pins unlocked']);
    await shot(page, 'pins-toast-popover');

    await page.click('[data-action="pin-toast-dismiss"]');
    await eventually(page, async () => (await text(page, '.popover-pin-toast-text > span')) === 'Million Club', 'the next toast');

    await page.setViewportSize({ width: 1280, height: 860 });
    await page.click('[data-action="pin-toast-open"]');
    await page.waitForSelector('[data-modal="pin-ceremony"]');
    assert.equal(await text(page, '.pin-ceremony-kicker'), 'Pin unlocked · 2 queued');
    assert.equal(await text(page, '.pin-ceremony-card h2'), 'First Light');
    assert.equal(await page.evaluate(() => document.querySelector('.soft-dashboard-shell').dataset.route), 'history/pins');
    assert.deepEqual((await callsNamed(page, 'set_window_mode')).at(-1).args.view, 'app');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.action), 'pin-ceremony-view-board');
    assert.equal(await page.locator('.popover-pin-toast').count(), 0, 'no toast beside the ceremony');
    await shot(page, 'pins-ceremony');

    await page.keyboard.press('Escape');
    await eventually(page, async () => (await text(page, '.pin-ceremony-card h2')) === 'Million Club', 'the next ceremony');
    assert.equal(await text(page, '.pin-ceremony-kicker'), 'Pin unlocked · 1 queued');
    await page.click('[data-action="dismiss-pin-ceremony"]');
    await page.click('[data-action="pin-ceremony-view-board"]');
    await page.waitForSelector('[data-modal="pin-ceremony"]', { state: 'detached' });
    assert.equal(await page.locator('.popover-pin-toast').count(), 0, 'the ceremonies greeted every pin: no toast after them');
    assert.deepEqual(await texts(page, '.history-pin-item.unlocked strong'), ['Corvane Cat', 'Ten-Million Day', 'First Light', 'Million Club']);

    // The queued telemetry, sent by the flush on unload.
    await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    const sent = async () => (await callsNamed(page, 'send_telemetry_events')).flatMap((call) => call.args.payload.events);
    await eventually(page, async () => (await sent()).some((e) => e.event === 'app_quit'), 'the flush on unload');
    const pinEvents = (await sent()).filter((e) => e.event.startsWith('pin')).map((e) => [e.event, e.props.pin ?? '', e.props.via ?? '']);
    assert.deepEqual(pinEvents, [
      ['pin_unlocked', 'first_light', ''],
      ['pin_unlocked', 'million_day', ''],
      ['pin_unlocked', 'ten_million_day', ''],
      ['pin_unlock_notification_sent', 'first_light', ''],
      ['pin_unlock_notification_sent', 'million_day', ''],
      ['pin_unlock_notification_sent', 'ten_million_day', ''],
      ['pins_popover_toast_dismissed', 'first_light', ''],
      ['pins_unlock_view_board_tapped', '', ''],
      ['pins_popover_toast_opened', 'million_day', ''],
      ['pins_ceremony_dismiss_tapped', 'first_light', 'escape'],
      ['pins_ceremony_dismiss_tapped', 'million_day', ''],
      ['pins_unlock_view_board_tapped', '', ''],
      ['pins_ceremony_view_board_tapped', 'ten_million_day', ''],
    ]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// A first start of a release with usage and a news item not seen yet: the dashboard opens on its
// own start screen with the what's-new slides and nothing beside them; the pins come after them
// (the ceremonies one at a time, one desktop notification for the burst), the news after the
// pins; and a notice shows above both the pin toast and the ceremony it answers.
test('one layer at a time: what\'s-new first, then the pins, then the news; no notice hidden under the toast', async () => {
  const { context, page, errors } = await start({
    storage: { 'norvel.whatsNew.lastSeenVersion': 'older', 'norvel.discover.latestNewsID': 'older' },
    replies: { is_window_visible: true, fetch_discover: { items: [{ id: 'n1', title: 'Agents ship a new CLI', source: 'Wire' }] } },
  });
  const pinNotices = async () => (await callsNamed(page, 'show_notification')).filter((call) => /pin/.test(call.args.title));
  const news = async () => [...(await callsNamed(page, 'show_news_toast')), ...(await callsNamed(page, 'show_notification')).filter((call) => /news/i.test(call.args.title))];
  try {
    await page.waitForSelector('[data-modal="corvane"]');
    assert.equal(await page.evaluate(() => document.querySelector('.soft-dashboard-shell').dataset.route), 'overview', 'the start screen, not Reflect');
    await fire(page, 'snapshot-updated', snapshotOf(10_000_000));
    await eventually(page, () => page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('norvel.pins.unlocked') ?? '{}')).length >= 4), 'the unlocks');
    await eventually(page, async () => (await callsNamed(page, 'fetch_discover')).length > 0, 'the news check');
    // What would come beside the slides has had its chance to come.
    await page.waitForTimeout(1_500);
    assert.deepEqual(
      { dialogs: await page.locator('[data-modal]').count(), toasts: await page.locator('.popover-pin-toast').count(), pinNotices: (await pinNotices()).length, news: (await news()).length },
      { dialogs: 1, toasts: 0, pinNotices: 0, news: 0 },
      'the slides alone',
    );
    await shot(page, 'start-whats-new-alone');
    await page.click('.corvane-modal [data-action="close-corvane"]');
    await page.waitForSelector('[data-modal="pin-ceremony"]');
    assert.equal(await page.locator('[data-modal]').count(), 1, 'one dialog');
    assert.equal(await text(page, '.pin-ceremony-kicker'), 'Pin unlocked · 2 queued');
    await eventually(page, async () => (await pinNotices()).length === 1, 'one desktop notification for the pins');
    assert.equal((await news()).length, 0, 'the news waits for the pins');

    await page.click('[data-action="pin-ceremony-save-card"]');
    await eventually(page, async () => (await text(page, '.toast')) === 'Proof card saved.', 'the saved notice');
    // Where the notice comes to rest: it rises into place, so it is measured once its rise is over.
    const hidden = await page.evaluate(async () => {
      await Promise.all(document.querySelector('.toast').getAnimations().map((animation) => animation.finished));
      const box = document.querySelector('.toast').getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { covered: top?.closest('.toast') === null, pinToast: document.querySelector('.popover-pin-toast') !== null };
    });
    assert.deepEqual(hidden, { covered: false, pinToast: false }, 'the notice sits on top; the ceremony has no pin toast beside it');
    await shot(page, 'pins-notice-over-toast');
    for (let left = 3; left > 0 && (await page.locator('[data-modal="pin-ceremony"]').count()) > 0; left -= 1) {
      await page.click('[data-action="dismiss-pin-ceremony"]');
    }
    await eventually(page, async () => (await callsNamed(page, 'show_news_toast')).length === 1, 'the news toast after the pins');
    assert.equal((await pinNotices()).length, 1);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// The notices the page shows from now on, kept by the page itself: a notice stays 2.4 s, and on
// a busy machine saving the download can take longer than that.
const keepNotices = (page) =>
  page.evaluate(() => {
    window.__NORVEL_NOTICES__ = [];
    new MutationObserver(() => {
      const notice = document.querySelector('.toast')?.textContent;
      if (notice && window.__NORVEL_NOTICES__.at(-1) !== notice) window.__NORVEL_NOTICES__.push(notice);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
const noticeShown = (page, notice) => eventually(page, () => page.evaluate((n) => window.__NORVEL_NOTICES__.includes(n), notice), `the notice "${notice}"`);

async function saveCard(page) {
  await keepNotices(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.pin-detail-modal [data-action="save-pin-card"]')]);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'norvel-card-')), download.suggestedFilename());
  await download.saveAs(file);
  await noticeShown(page, 'Proof card saved.');
  return { name: download.suggestedFilename(), png: decodePng(fs.readFileSync(file)), file };
}

const pixel = ({ width, pixels }, x, y) => [...pixels.subarray((y * width + x) * 4, (y * width + x) * 4 + 4)];

const CARD_STORAGE = {
  'norvel.dashboard.selectedTab': 'pins',
  'norvel.pins.unlocked': JSON.stringify({ first_light: '2026-03-01T09:00:00Z' }),
  'norvel.pins.remoteConfigAt': String(NOW),
  'norvel.pins.rarityAt': String(NOW),
};

test('the proof card: a 1080 x 1080 PNG named for its pin, with the art; a failed encoding says so', async () => {
  const { context, page, errors } = await start({ storage: CARD_STORAGE });
  try {
    await page.click('[data-pin="first_light"]');
    await page.waitForSelector('.pin-detail-modal');
    const card = await saveCard(page);
    assert.equal(card.name, 'norvel-pin-first_light.png');
    assert.deepEqual([card.png.width, card.png.height], [1080, 1080]);
    assert.deepEqual(pixel(card.png, 5, 5), [13, 18, 38, 255], 'the card ground');
    assert.notDeepEqual(pixel(card.png, 540, 248), [13, 18, 38, 255], 'the art in its box');
    if (process.env.NORVEL_SHOTS) fs.copyFileSync(card.file, path.join(process.env.NORVEL_SHOTS, 'pins-proof-card.png'));

    await page.evaluate(() => {
      document.querySelector('.toast')?.remove();
      HTMLCanvasElement.prototype.toBlob = function toBlob(callback) {
        callback(null);
      };
    });
    await keepNotices(page);
    await page.click('.pin-detail-modal [data-action="save-pin-card"]');
    await noticeShown(page, 'Could not save proof card.');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the proof card draws the disc of the pin when its art does not load', async () => {
  const { context, page } = await start({ storage: CARD_STORAGE, refuse: /pin_first_light[^/]*\.png$/ });
  try {
    await page.click('[data-pin="first_light"]');
    await page.waitForSelector('.pin-detail-modal');
    const card = await saveCard(page);
    assert.deepEqual([card.png.width, card.png.height], [1080, 1080]);
    assert.deepEqual(pixel(card.png, 540, 300), [255, 138, 61, 255], 'the disc in the enamel colour');
    assert.deepEqual(pixel(card.png, 540, 300 - 170), [183, 124, 75, 255], 'ringed in the common tier colour');
    if (process.env.NORVEL_SHOTS) fs.copyFileSync(card.file, path.join(process.env.NORVEL_SHOTS, 'pins-proof-card-disc.png'));
  } finally {
    await context.close();
  }
});
