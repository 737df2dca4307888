// The pets in a page cost no more than what shows: in Chromium against the stub bridge, the
// appearance destination's thirty previews running at a sprint. Every draw of a sprite canvas is
// counted (the painter clears a canvas before each drawing): which canvases were drawn and at how
// many distinct moments. A canvas out of view is not drawn; a canvas that comes into view is;
// while no window shows the page nothing is drawn.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { EVERY_PIN_UNLOCKED, eventually, fire, load, useSite } from './support/harness.mjs';

const shared = useSite();
const SNAPSHOT = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', didAutoShowConnectorOnboarding: '1', 'norVel.appLanguage': 'en' };
// The margin within which the painter draws a canvas before it comes into view.
const MARGIN = 64;

// Counts the draws of every sprite canvas, and the tasks they happen in (a moment of drawing:
// one wake of the painter draws every canvas that changes at it). The document's visibility is
// the test's to set: headless Chromium always shows it.
const COUNTER = `(() => {
  let hidden = false;
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  const counts = { draws: new Map(), moments: 0 };
  let inMoment = false;
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    const canvas = this.canvas;
    if (canvas.isConnected && canvas.classList.contains('sprite-canvas')) {
      counts.draws.set(canvas, (counts.draws.get(canvas) ?? 0) + 1);
      if (!inMoment) {
        inMoment = true;
        counts.moments += 1;
        setTimeout(() => { inMoment = false; }, 0);
      }
    }
    return clear.apply(this, args);
  };
  window.__NORVEL_SPRITES__ = {
    hide(value) {
      hidden = value;
      document.dispatchEvent(new Event('visibilitychange'));
    },
    reset() {
      counts.draws.clear();
      counts.moments = 0;
      window.__NORVEL_SPRITES__.since = performance.now();
    },
    // Which canvases were drawn since the last reset, and whether each lies within the margin of
    // the view, as the observer sees it: its box clipped by every scrolling ancestor.
    report(margin) {
      const reach = (canvas) => {
        let box = canvas.getBoundingClientRect();
        if (box.width === 0 || box.height === 0) return false;
        let top = -margin, bottom = innerHeight + margin, left = -margin, right = innerWidth + margin;
        for (let node = canvas.parentElement; node; node = node.parentElement) {
          const style = getComputedStyle(node);
          if (!/(auto|scroll|hidden)/.test(style.overflowY + style.overflowX)) continue;
          const clip = node.getBoundingClientRect();
          top = Math.max(top, clip.top); bottom = Math.min(bottom, clip.bottom);
          left = Math.max(left, clip.left); right = Math.min(right, clip.right);
        }
        return box.bottom > top && box.top < bottom && box.right > left && box.left < right;
      };
      const all = [...document.querySelectorAll('canvas.sprite-canvas')];
      return {
        elapsedMs: performance.now() - window.__NORVEL_SPRITES__.since,
        moments: counts.moments,
        canvases: all.length,
        inReach: all.filter(reach).length,
        drawn: all.filter((canvas) => counts.draws.has(canvas)).map((canvas) => ({ place: canvas.className, inReach: reach(canvas), draws: counts.draws.get(canvas) })),
      };
    },
  };
})();`;

// Agents at work: every pet of the page sprints.
const SPRINTING = { ...SNAPSHOT, activity: { ...SNAPSHOT.activity, processCount: 3, runnableProcessCount: 3, motionStage: 'sprinting' } };

const reset = (page) => page.evaluate(() => window.__NORVEL_SPRITES__.reset());
const hide = (page, value) => page.evaluate((v) => window.__NORVEL_SPRITES__.hide(v), value);

// The draws over `ms` of the page's own time, counted afresh.
async function drawsOver(page, ms) {
  await reset(page);
  await page.waitForFunction((wait) => performance.now() - window.__NORVEL_SPRITES__.since >= wait, ms);
  return page.evaluate((margin) => window.__NORVEL_SPRITES__.report(margin), MARGIN);
}

test('appearance: only the previews in view are drawn, all on one grid of moments, none while hidden', async () => {
  // A window shorter than the picker, so that part of it is always out of view.
  const { context, page, errors } = await load(shared, '/', {
    storage: { ...FIRST_RUN_DONE, ...EVERY_PIN_UNLOCKED },
    viewport: { width: 1080, height: 520 },
    replies: { is_window_visible: true },
  });
  try {
    await context.addInitScript(COUNTER);
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('#app > .window-root');
    await fire(page, 'snapshot-updated', SPRINTING);
    await fire(page, 'navigate-view', 'dashboard');
    await page.click('.soft-rail-item[data-route="appearance"]');
    await page.waitForSelector('.mascot-grid canvas');
    await page.locator('.mascot-grid').scrollIntoViewIfNeeded();
    // Every preview in view shows its pet once its sheet is there.
    await eventually(
      page,
      () =>
        page.evaluate(() => {
          const previews = [...document.querySelectorAll('.mascot-grid canvas')].filter((canvas) => {
            const box = canvas.getBoundingClientRect();
            return box.top >= 0 && box.bottom <= innerHeight;
          });
          return previews.length > 0 && previews.every((canvas) => canvas.width === 104 && canvas.height === 52);
        }),
      'the previews in view drawn',
    );

    const seen = await drawsOver(page, 2_000);
    assert.equal(seen.canvases, 31, 'thirty previews and the pet of the rail');
    assert.ok(seen.inReach < seen.canvases, `part of the picker lies out of view (${seen.inReach} of ${seen.canvases} in reach)`);
    assert.deepEqual(seen.drawn.filter((canvas) => !canvas.inReach), [], 'no canvas out of view is drawn');
    assert.equal(seen.drawn.length, seen.inReach, 'every canvas in view runs');
    // The sprint changes frame at each moment of the grid, 30 a second: one moment serves every
    // canvas, so no canvas is drawn more often than there are moments.
    const perSecond = (seen.moments * 1000) / seen.elapsedMs;
    // Only the ceiling is the painter's: how many moments a busy machine lets the page's timer
    // reach is not.
    assert.ok(seen.moments > 0 && perSecond <= 31, `${perSecond.toFixed(1)} moments of drawing a second`);
    for (const canvas of seen.drawn) assert.ok(canvas.draws <= seen.moments, `${canvas.place}: ${canvas.draws} draws in ${seen.moments} moments`);

    // Scrolled to the picker's end, the previews there run and those scrolled away stop.
    const before = await page.evaluate(() => [...document.querySelectorAll('.mascot-grid canvas')].map((canvas) => canvas.getBoundingClientRect().top));
    await page.locator('.mascot-grid .mascot-option').last().scrollIntoViewIfNeeded();
    await page.locator('.appearance-overlay-card').scrollIntoViewIfNeeded();
    const after = await page.evaluate(() => [...document.querySelectorAll('.mascot-grid canvas')].map((canvas) => canvas.getBoundingClientRect().top));
    assert.notDeepEqual(after, before, 'the screen scrolled');
    const scrolled = await drawsOver(page, 1_000);
    assert.deepEqual(scrolled.drawn.filter((canvas) => !canvas.inReach), [], 'after scrolling: no canvas out of view is drawn');
    assert.equal(scrolled.drawn.length, scrolled.inReach, 'after scrolling: every canvas in view runs');

    // No window shows the page: nothing is drawn.
    await hide(page, true);
    const hidden = await drawsOver(page, 1_000);
    assert.equal(hidden.moments, 0, 'nothing drawn while the page is hidden');
    await hide(page, false);
    const shown = await drawsOver(page, 500);
    assert.ok(shown.moments > 0, 'shown again, the pets run');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
