// The history feature in Chromium against the stub bridge and the real policy: the what's-new
// modal and view, the activity screen's CSV export, the reports screen's preview, printing,
// copying and share card, and the other history screens.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { EVERY_PIN_UNLOCKED, eventually, fire, stubRecord, useSite } from './support/harness.mjs';
import { openPage } from './support/site.mjs';

const shared = useSite();

const SEEN = 'marrowby-2026.09';
// Every pin is unlocked already: no unlock ceremony or toast covers the screens.
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': SEEN, 'norVel.appLanguage': 'en', didAutoShowConnectorOnboarding: '1', ...EVERY_PIN_UNLOCKED };
const UNSEEN = { ...FIRST_RUN_DONE, 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.05' };

// Opens the main page; `init` is a script that runs before the page's own.
async function start({ init, ...options } = {}) {
  const opened = await openPage(shared.browser, shared.server.origin, options);
  if (init) await opened.context.addInitScript(init);
  await opened.page.goto(`${shared.server.origin}/`, { waitUntil: 'load' });
  await opened.page.waitForSelector('#app > .window-root');
  return opened;
}

const seenVersion = (page) => page.evaluate(() => localStorage.getItem('norvel.whatsNew.lastSeenVersion'));
const modalOpen = (page) => page.evaluate(() => document.querySelector('.corvane-modal') !== null);

async function assertClean(page, errors) {
  const { violations } = await stubRecord(page);
  assert.deepEqual(violations, [], 'no policy violation');
  assert.deepEqual(errors, [], 'no console error');
}

test("what's new opens over the dashboard at the first start of the release and ends four ways", async () => {
  const endings = [
    ['Start on the last slide', async (page) => {
      for (let i = 0; i < 5; i++) await page.click('.corvane-modal [data-action="corvane-next"]');
      assert.equal(await page.textContent('.corvane-modal [data-action="close-corvane"].primary'), 'Start');
      await page.click('.corvane-modal [data-action="close-corvane"].primary');
    }],
    ['the close button', (page) => page.click('.corvane-modal .corvane-close')],
    ['the backdrop', async (page) => {
      await page.click('.corvane-modal h2');
      assert.equal(await modalOpen(page), true, 'a click inside the dialog leaves it open');
      await page.mouse.click(6, 6);
    }],
    ['Escape', (page) => page.keyboard.press('Escape')],
  ];
  for (const [how, end] of endings) {
    const { context, page, errors } = await start({ storage: UNSEEN });
    try {
      await page.waitForSelector('.corvane-modal');
      const { calls } = await stubRecord(page);
      assert.deepEqual(calls.filter((c) => c.cmd === 'show_window').map((c) => c.args), [{ view: 'dashboard' }], how);
      assert.equal(await page.evaluate(() => document.activeElement?.dataset.action), 'corvane-next', `${how}: "Next" has the focus`);
      await end(page);
      await eventually(page, async () => !(await modalOpen(page)), `${how} to close the modal`);
      assert.equal(await seenVersion(page), SEEN, how);
      await assertClean(page, errors);
    } finally {
      await context.close();
    }
  }
});

test("in a popover-width window the release-notes dialog takes the width less 16 px, its buttons two across", async () => {
  for (const [width, narrow] of [[460, true], [520, true], [521, false]]) {
    const { context, page, errors } = await start({ storage: UNSEEN, viewport: { width, height: 720 } });
    try {
      await page.waitForSelector('.corvane-modal');
      const layout = await page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const [next, back] = ['[data-action="corvane-next"]', '[data-action="corvane-prev"]'].map((selector) => box(`.corvane-footer ${selector}`));
        return { modal: box('.corvane-modal'), dots: box('.corvane-dots'), next, back };
      });
      if (narrow) {
        assert.equal(Math.round(layout.modal.width), width - 16, `${width}: the dialog's width`);
        assert.equal(Math.round(layout.modal.left), 8, `${width}: 8 px either side`);
        assert.equal(Math.round(layout.next.top), Math.round(layout.back.top), `${width}: the two buttons on one row`);
        assert.ok(layout.dots.bottom <= layout.next.top, `${width}: the dots above them`);
        assert.ok(Math.abs(layout.next.width - layout.back.width) < 1 && layout.next.width > (width - 16 - 48) / 2 - 8, `${width}: each button half the row`);
      } else {
        assert.ok(layout.modal.width <= 520 && layout.modal.left >= 24, `${width}: the dialog keeps its own width`);
        const middle = (rect) => Math.round(rect.top + rect.height / 2);
        assert.equal(middle(layout.dots), middle(layout.next), `${width}: dots and buttons share one row`);
      }
      if (width === 460) await page.screenshot({ path: `${process.env.NORVEL_SHOTS || '/tmp'}/release-notes-460.png` });
      await assertClean(page, errors);
    } finally {
      await context.close();
    }
  }
});

test("the what's-new view: Back leaves it unseen, so the modal opens at the next start", async () => {
  const { context, page, errors } = await start({ storage: FIRST_RUN_DONE, replies: { is_window_visible: true } });
  try {
    await fire(page, 'navigate-view', 'popover');
    await page.click('[data-action="soft-whats-new"]');
    await page.waitForSelector('.soft-aux-window .whats-new-slide');
    assert.equal(await page.textContent('.whats-new-eyebrow'), "WHAT'S NEW · 26.47.5");
    await page.click('.whats-new-nav [data-slide="4"]');
    assert.equal(await page.textContent('.whats-new-slide h2'), 'Reports');
    await page.evaluate(() => localStorage.setItem('norvel.whatsNew.lastSeenVersion', 'marrowby-2026.05'));
    await page.click('.soft-aux-header [data-action="view"]');
    await page.waitForSelector('.popover-panel');
    assert.equal(await seenVersion(page), 'marrowby-2026.05', 'Back does not mark it seen');
    await page.reload();
    await page.waitForSelector('.corvane-modal');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

// ---- The history screens ----

const pad = (n) => String(n).padStart(2, '0');
const dayKey = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const daysBack = (n) => {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - n, 12);
};

// Thirty days of history for codex and claude, the range's first day with a cost only.
function historyStorage(tab) {
  const days = {};
  for (let back = 0; back < 30; back++) days[dayKey(daysBack(back))] = { codex: { tokens: 1_000 + back }, claude: { tokens: back % 2 ? 500 : 0 } };
  days[dayKey(daysBack(29))] = { claude: { tokens: 0, estUSD: 0.125 } };
  return {
    ...FIRST_RUN_DONE,
    'norvel.providers.lastSeen': 'codex,claude',
    'norvel.dashboard.selectedTab': tab,
    'norvel.dailyUsageHistory.v2': JSON.stringify({ days, baselines: {} }),
  };
}

test('Export CSV hands the range over as a download with the exact bytes', async () => {
  const { context, page, errors } = await start({ storage: historyStorage('history') });
  try {
    await page.waitForSelector('[data-action="history-export"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-action="history-export"]')]);
    assert.equal(download.suggestedFilename(), `norvel-history-${dayKey(daysBack(29))}-${dayKey(daysBack(0))}.csv`);
    const bytes = await (await download.createReadStream()).toArray();
    const text = Buffer.concat(bytes).toString('utf8');
    const lines = text.split('\n');
    assert.equal(lines[0], 'date,provider,tokens,est_cost_usd_estimated');
    assert.equal(lines[1], `${dayKey(daysBack(29))},claude,0,0.1250`);
    assert.equal(lines[2], `${dayKey(daysBack(28))},codex,1028,`);
    assert.deepEqual(lines.slice(3, 5), [`${dayKey(daysBack(27))},claude,500,`, `${dayKey(daysBack(27))},codex,1027,`]);
    assert.equal(lines.at(-1), '', 'the text ends with a line feed');
    assert.equal(lines.length, 1 + 1 + 29 + 14 + 1);
    await page.waitForSelector('.toast');
    assert.equal(await page.textContent('.toast'), 'History CSV saved.');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

test('the share card leaves as a 1080 x 1080 PNG on the dark ground', async () => {
  const { context, page, errors } = await start({ storage: historyStorage('reports') });
  try {
    await page.waitForSelector('[data-action="history-report-save-card"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-action="history-report-save-card"]')]);
    assert.equal(download.suggestedFilename(), `norvel-report-weekly-${dayKey(daysBack(0))}.png`);
    const bytes = Buffer.concat(await (await download.createReadStream()).toArray());
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'a PNG');
    const decoded = await page.evaluate(async (base64) => {
      const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const image = await createImageBitmap(new Blob([data], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(image.width, image.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(image, 0, 0);
      return { width: image.width, height: image.height, corner: [...ctx.getImageData(0, image.height - 1, 1, 1).data] };
    }, bytes.toString('base64'));
    assert.deepEqual(decoded, { width: 1080, height: 1080, corner: [0x0d, 0x12, 0x26, 255] });
    await page.waitForSelector('.history-report-status');
    assert.equal(await page.textContent('.history-report-status'), 'Share card saved.');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

// Records a frame's print and the page's own print instead of printing; `failFrame` makes the
// frame's print throw, as a frame that cannot print does.
const recordPrints = (failFrame) => `(() => {
  window.__prints = [];
  window.print = () => window.__prints.push('page');
  const own = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'contentWindow');
  Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', {
    get() {
      const frame = own.get.call(this);
      if (frame) frame.print = () => { if (${failFrame}) throw new Error('no print'); window.__prints.push('frame:' + frame.document.title); };
      return frame;
    },
  });
})();`;

test('the preview: a sandboxed frame with its own style, printed, else the page is printed', async () => {
  for (const failFrame of [false, true]) {
    const { context, page, errors } = await start({ storage: historyStorage('reports'), init: recordPrints(failFrame) });
    try {
      await page.waitForSelector('[data-action="history-report-print"]');
      await page.click('[data-action="history-report-print"]');
      await page.waitForSelector('.report-preview-modal iframe');
      const frame = await page.evaluate(() => {
        const element = document.querySelector('.report-preview-modal iframe');
        const doc = element.contentDocument;
        return {
          sandbox: element.getAttribute('sandbox'),
          title: doc.title,
          colour: getComputedStyle(doc.querySelector('h1')).color,
          columns: getComputedStyle(doc.querySelector('.cards')).gridTemplateColumns.split(' ').length,
          scripts: doc.querySelectorAll('script').length,
        };
      });
      assert.deepEqual(frame, { sandbox: 'allow-same-origin allow-modals', title: 'Reports Weekly 26.47.5', colour: 'rgb(27, 27, 27)', columns: 4, scripts: 0 });
      const prints = await eventually(page, async () => {
        const list = await page.evaluate(() => window.__prints);
        return list.length > 0 ? list : null;
      }, 'the print');
      assert.deepEqual(prints, [failFrame ? 'page' : 'frame:Reports Weekly 26.47.5']);
      // What goes to paper is set in the bundled face, loaded before the print.
      const face = await page.evaluate(() => {
        const doc = document.querySelector('.report-preview-modal iframe').contentDocument;
        return [...doc.fonts].filter((font) => font.family.includes('Pretendard')).map((font) => font.status);
      });
      assert.deepEqual(face, ['loaded']);
      await assertClean(page, errors);
    } finally {
      await context.close();
    }
  }
});

test('Copy HTML copies the document; Escape closes the preview', async () => {
  const { context, page, errors } = await start({ storage: historyStorage('reports') });
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.click('[data-action="history-report-preview"]');
    await page.waitForSelector('.report-preview-modal');
    await page.click('[data-action="copy-report-html"]');
    await page.waitForSelector('.toast');
    // The notice answers the dialog's own button: it shows above the dialog, not under its backdrop.
    const onTop = await page.evaluate(() => {
      const box = document.querySelector('.toast').getBoundingClientRect();
      return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('.toast') !== null;
    });
    assert.equal(onTop, true, '"Copied" is not hidden under the preview');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^<!doctype html><html><head><meta charset="utf-8"><title>Reports Weekly 26\.47\.5<\/title><style>/);
    assert.ok(copied.includes('Provider breakdown') && copied.endsWith('</body></html>'));
    const { calls } = await stubRecord(page);
    assert.ok(!calls.some((c) => c.cmd.includes('print')), 'copying prints nothing');
    await page.keyboard.press('Escape');
    await eventually(page, async () => !(await page.$('.report-preview-modal')), 'Escape to close the preview');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

// Clicks an element with `action` that no surface draws yet, through the page's own dispatch.
const dispatch = (page, action) =>
  page.evaluate((name) => {
    const element = document.createElement('button');
    element.dataset.action = name;
    document.getElementById('app').append(element);
    element.click();
  }, action);

test("the popover's smart check runs the recap check on the snapshot it reads", async () => {
  const { context, page, errors } = await start({ storage: FIRST_RUN_DONE, replies: { get_snapshot: null } });
  try {
    const snapshot = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
    Object.assign(snapshot, { source: 'connector', generatedAt: new Date().toISOString() });
    snapshot.providers.codex.dailyTokens = { [dayKey(daysBack(0))]: 1_000 };
    await page.evaluate((reply) => {
      window.__NORVEL_STUB__.replies.get_snapshot = reply;
    }, snapshot);
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.recap.lastShownWeek')), null);
    await dispatch(page, 'smart-check');
    const week = await eventually(page, () => page.evaluate(() => localStorage.getItem('norvel.recap.lastShownWeek')), 'the recap check of the smart check');
    assert.match(week, /^\d{4}-W\d{2}$/);
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.pins.recapViews')), '1');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});

// Sixty days of large, uneven figures for three providers, in Korean: the figures that are longest
// in Korean ("4696.4만") and provider rows whose names and figures differ in length.
function largeKoreanHistory(tab, extra = {}) {
  const days = {};
  for (let back = 0; back < 60; back++) days[dayKey(daysBack(back))] = { codex: { tokens: 40_000_000 + back * 13_000 }, claude: { tokens: 5_687_000 }, gemini: { tokens: 900_000 } };
  return {
    ...FIRST_RUN_DONE,
    'norVel.appLanguage': 'ko',
    'norvel.providers.lastSeen': 'codex,claude,gemini',
    'norvel.dashboard.selectedTab': tab,
    'norvel.dailyUsageHistory.v2': JSON.stringify({ days, baselines: {} }),
    ...extra,
  };
}

test('the reports screen: the whole cover picture, and the breakdown bars lined up whatever the row', async () => {
  for (const period of ['weekly', 'monthly']) {
    const { context, page, errors } = await start({ storage: largeKoreanHistory('reports', { 'norvel.reports.period': period }) });
    try {
      await page.waitForSelector('.history-report-providers .history-report-bar');
      await page.waitForFunction(() => document.querySelector('.history-report-cover')?.complete && document.querySelector('.history-report-cover').naturalWidth > 0);
      const cover = await page.evaluate(() => {
        const image = document.querySelector('.history-report-cover');
        const box = image.getBoundingClientRect();
        return { shown: box.width / box.height, natural: image.naturalWidth / image.naturalHeight, fit: getComputedStyle(image).objectFit };
      });
      assert.ok(Math.abs(cover.shown - cover.natural) < 0.02, `${period}: the cover keeps its proportions (${cover.shown} against ${cover.natural})`);
      for (const list of ['.history-report-providers', '.history-report-limits']) {
        const bars = await page.evaluate((selector) => [...document.querySelectorAll(`${selector} .history-report-bar`)].map((bar) => {
          const box = bar.getBoundingClientRect();
          return [Math.round(box.left), Math.round(box.right)];
        }), list);
        if (list === '.history-report-providers') assert.ok(bars.length >= 3, `${period}: a bar per provider row`);
        assert.ok(new Set(bars.map(String)).size <= 1, `${period}: ${list} bars start and end together: ${JSON.stringify(bars)}`);
      }
      await assertClean(page, errors);
    } finally {
      await context.close();
    }
  }
});

test("in Korean a calendar day's figure stays inside its cell", async () => {
  const { context, page, errors } = await start({ storage: largeKoreanHistory('history') });
  try {
    await page.waitForSelector('.history-calendar-cell small');
    const spills = await page.evaluate(() =>
      [...document.querySelectorAll('.history-calendar-cell')]
        .map((cell) => {
          const outer = cell.getBoundingClientRect();
          const figure = cell.querySelector('small').getBoundingClientRect();
          return { text: cell.querySelector('small').textContent, over: figure.right - outer.right, left: figure.left - outer.left };
        })
        .filter(({ over, left }) => over > -1 || left < 1),
    );
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('.history-calendar-cell small')].some((small) => small.textContent.endsWith('만'))), 'the figures are in 만');
    assert.deepEqual(spills, [], 'no figure runs over its cell');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});
