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

// The dashboard with every pet sprinting, its sprite draws counted, in a window of `viewport`.
async function openDashboard(viewport) {
  const opened = await load(shared, '/', { storage: { ...FIRST_RUN_DONE, ...EVERY_PIN_UNLOCKED }, viewport, replies: { is_window_visible: true } });
  await opened.context.addInitScript(COUNTER);
  await opened.page.reload({ waitUntil: 'load' });
  await opened.page.waitForSelector('#app > .window-root');
  await fire(opened.page, 'snapshot-updated', SPRINTING);
  await fire(opened.page, 'navigate-view', 'dashboard');
  return opened;
}

test('appearance: only the previews in view are drawn, all on one grid of moments, none while hidden', async () => {
  // A window shorter than the picker, so that part of it is always out of view.
  const { context, page, errors } = await openDashboard({ width: 1080, height: 520 });
  try {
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

// The brand's pet as the shell is told of it: the last report, and each frame of the row handed
// over (its pixels' sum, to tell the frames apart).
const lastReport = (page) =>
  page.evaluate(() => window.__NORVEL_STUB__.calls.filter((call) => call.cmd === 'place_page_sprite').at(-1)?.args ?? null);
const brandDraws = (seen) => seen.drawn.filter((canvas) => canvas.place.includes('brand-mascot')).reduce((sum, canvas) => sum + canvas.draws, 0);

test('the brand pet runs in the shell: the page hands over its frames and its box, and draws it only when the shell cannot', async () => {
  const { context, page, errors } = await openDashboard({ width: 1080, height: 720 });
  try {
    const brand = '.soft-dashboard-brand canvas.brand-mascot';
    await page.waitForSelector(brand);
    const report = await eventually(page, async () => {
      const last = await lastReport(page);
      return last?.shown ? last : null;
    }, 'the pet handed to the shell');
    const box = await page.locator(brand).evaluate((canvas) => {
      const { left, top, width, height } = canvas.getBoundingClientRect();
      return { x: left, y: top, width, height, ratio: devicePixelRatio };
    });
    assert.deepEqual(
      { x: report.x, y: report.y, width: report.width, height: report.height, columns: report.columns, frameMs: report.frameMs },
      { x: box.x, y: box.y, width: box.width, height: box.height, columns: 6, frameMs: 30 },
      'the canvas box, and the default pet sprinting: six frames of 30 ms',
    );
    // The row of frames, side by side at the canvas's size in device pixels, each a pet of its own.
    const frames = await page.evaluate(async (png) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const side = image.height;
      const sums = [];
      for (let frame = 0; frame * side < image.width; frame += 1) {
        const { data } = context.getImageData(frame * side, 0, side, side);
        sums.push(data.reduce((sum, value) => sum + value, 0));
      }
      return { width: image.width, height: image.height, sums };
    }, report.png);
    assert.deepEqual({ width: frames.width, height: frames.height }, { width: 6 * 24 * box.ratio, height: 24 * box.ratio });
    assert.ok(frames.sums.every((sum) => sum > 0), 'every frame shows the pet');
    assert.ok(new Set(frames.sums).size > 1, 'the frames differ');

    // The page stays still: the brand's canvas is clear and not drawn while the shell runs the pet.
    const running = await drawsOver(page, 1_000);
    assert.equal(brandDraws(running), 0, 'the page draws no frame of the pet the shell runs');
    assert.equal(await page.locator(brand).evaluate((canvas) => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.some((v) => v > 0)), false, 'the canvas is clear beneath');

    // Covered by something of the page, the pet is the page's again; uncovered, the shell's.
    await page.evaluate(() => {
      const cover = document.createElement('div');
      cover.id = 'test-cover';
      cover.style.cssText = 'position:fixed;inset:0;background:rgba(0,0,0,0.4);z-index:99';
      document.body.append(cover);
    });
    await eventually(page, async () => (await lastReport(page))?.shown === false, 'the shell told to stop');
    const covered = await drawsOver(page, 1_000);
    assert.ok(brandDraws(covered) > 0, 'covered, the page runs the pet under the cover');
    await page.evaluate(() => document.getElementById('test-cover').remove());
    await eventually(page, async () => (await lastReport(page))?.shown === true, 'the pet handed back to the shell');

    // Refused once, the page runs the pet itself and asks no more.
    await page.evaluate(() => {
      window.__NORVEL_STUB__.failures.place_page_sprite = 'the sprite sheet cannot be read';
    });
    await page.setViewportSize({ width: 1000, height: 700 });
    await fire(page, 'snapshot-updated', { ...SPRINTING, activity: { ...SPRINTING.activity, motionStage: 'walking', processCount: 1, runnableProcessCount: 1 } });
    await eventually(page, async () => brandDraws(await drawsOver(page, 300)) > 0, 'the page running the pet once refused');
    const asked = await page.evaluate(() => window.__NORVEL_STUB__.calls.filter((call) => call.cmd === 'place_page_sprite').length);
    await fire(page, 'snapshot-updated', SPRINTING);
    assert.ok(brandDraws(await drawsOver(page, 500)) > 0, 'still the page runs it');
    assert.equal(await page.evaluate(() => window.__NORVEL_STUB__.calls.filter((call) => call.cmd === 'place_page_sprite').length), asked, 'no more reports');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
