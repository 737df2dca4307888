// The pets in a page cost no more than what shows: in Chromium against the stub bridge, the
// appearance destination's thirty previews running at a sprint. Every draw of a sprite canvas is
// counted (the painter clears a canvas before each drawing): which canvases were drawn and at how
// many distinct moments. Where the shell cannot draw them, a canvas out of view is not drawn, a
// canvas that comes into view is, and while no window shows the page nothing is drawn; where it
// can, the page hands it every pet that shows as drawn, and draws none of them itself.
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

// The dashboard with every pet sprinting, its sprite draws counted, in a window of `viewport`;
// `failures` as the stub bridge's.
async function openDashboard(viewport, failures = {}) {
  const opened = await load(shared, '/', { storage: { ...FIRST_RUN_DONE, ...EVERY_PIN_UNLOCKED }, viewport, replies: { is_window_visible: true }, failures });
  await opened.context.addInitScript(COUNTER);
  await opened.page.reload({ waitUntil: 'load' });
  await opened.page.waitForSelector('#app > .window-root');
  await fire(opened.page, 'snapshot-updated', SPRINTING);
  await fire(opened.page, 'navigate-view', 'dashboard');
  return opened;
}

// The shell cannot draw the pets here (as in a plain browser): the page draws them all.
const NO_SHELL_PETS = { place_page_sprites: 'the sprite sheet cannot be read' };

test('appearance, drawn by the page: only the previews in view are drawn, all on one grid of moments, none while hidden', async () => {
  // A window shorter than the picker, so that part of it is always out of view.
  const { context, page, errors } = await openDashboard({ width: 1080, height: 520 }, NO_SHELL_PETS);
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
    // Every pet's sheet in (the page asks for all thirty at once): a sheet that arrives wakes the
    // painter outside its grid, and on a busy machine they arrive for many seconds.
    await eventually(
      page,
      () => page.evaluate(() => new Set(performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => /-sprite[^/]*\.png/.test(name))).size >= 30),
      'every sheet loaded',
    );
    await page.waitForTimeout(500);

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

// The pets as the shell was told of them: every report in order, and the last.
const reports = (page) =>
  page.evaluate(() => window.__NORVEL_STUB__.calls.filter((call) => call.cmd === 'place_page_sprites').map((call) => call.args.sprites));
const lastReport = async (page) => (await reports(page)).at(-1) ?? null;
const brandDraws = (seen) => seen.drawn.filter((canvas) => canvas.place.includes('brand-mascot')).reduce((sum, canvas) => sum + canvas.draws, 0);
// The canvas's box as the page lays it out.
const boxOf = (locator) =>
  locator.evaluate((canvas) => {
    const { left, top, width, height } = canvas.getBoundingClientRect();
    return { x: left, y: top, width, height, ratio: devicePixelRatio };
  });
const sameBox = (pet, box) => pet.x === box.x && pet.y === box.y && pet.width === box.width && pet.height === box.height;

test('the brand pet runs in the shell: the page hands over its frames and its box, and draws it only when the shell cannot', async () => {
  const { context, page, errors } = await openDashboard({ width: 1080, height: 720 });
  try {
    const brand = '.soft-dashboard-brand canvas.brand-mascot';
    await page.waitForSelector(brand);
    const box = await boxOf(page.locator(brand));
    const pet = await eventually(page, async () => (await lastReport(page))?.find((sprite) => sameBox(sprite, box)) ?? null, 'the pet handed to the shell');
    assert.deepEqual(
      { columns: pet.columns, frameMs: pet.frameMs, clip: [pet.clipX, pet.clipY, pet.clipWidth, pet.clipHeight] },
      { columns: 6, frameMs: 30, clip: [box.x, box.y, box.width, box.height] },
      'the default pet sprinting, six frames of 30 ms, all of its box showing',
    );
    // The row of frames, side by side at the canvas's size in device pixels, each a pet of its own;
    // given once, under the row's name.
    const given = (await reports(page)).flat().filter((sprite) => sprite.key === pet.key && sprite.png);
    assert.equal(given.length, 1, 'the row given once');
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
    }, given[0].png);
    assert.deepEqual({ width: frames.width, height: frames.height }, { width: 6 * 24 * box.ratio, height: 24 * box.ratio });
    assert.ok(frames.sums.every((sum) => sum > 0), 'every frame shows the pet');
    assert.ok(new Set(frames.sums).size > 1, 'the frames differ');

    // The page stays still: the brand's canvas is clear and not drawn while the shell runs the pet.
    const running = await drawsOver(page, 1_000);
    assert.equal(brandDraws(running), 0, 'the page draws no frame of the pet the shell runs');
    assert.equal(await page.locator(brand).evaluate((canvas) => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.some((v) => v > 0)), false, 'the canvas is clear beneath');

    // Covered by something of the page, or faded, the pet is the page's again; uncovered, the shell's.
    const handed = async () => (await lastReport(page)).some((sprite) => sameBox(sprite, box));
    for (const [how, css] of [['covered', 'position:fixed;inset:0;background:rgba(0,0,0,0.4);z-index:99'], ['faded', '']]) {
      await page.evaluate((style) => {
        if (style) {
          const cover = document.createElement('div');
          cover.id = 'test-cover';
          cover.style.cssText = style;
          document.body.append(cover);
        } else {
          const fade = document.createElement('style');
          fade.id = 'test-fade';
          fade.textContent = '.test-faded { opacity: 0.5 }';
          document.head.append(fade);
          document.querySelector('.soft-dashboard-brand').classList.add('test-faded');
        }
      }, css);
      await eventually(page, async () => !(await handed()), `${how}: the shell told to stop`);
      const covered = await drawsOver(page, 1_000);
      assert.ok(brandDraws(covered) > 0, `${how}: the page runs the pet`);
      await page.evaluate(() => {
        document.getElementById('test-cover')?.remove();
        document.getElementById('test-fade')?.remove();
        document.querySelector('.soft-dashboard-brand').classList.remove('test-faded');
      });
      await eventually(page, handed, `${how}: the pet handed back to the shell`);
    }

    // Refused once, the page runs the pet itself and asks no more.
    await page.evaluate(() => {
      window.__NORVEL_STUB__.failures.place_page_sprites = 'the sprite sheet cannot be read';
    });
    await page.setViewportSize({ width: 1000, height: 700 });
    await fire(page, 'snapshot-updated', { ...SPRINTING, activity: { ...SPRINTING.activity, motionStage: 'walking', processCount: 1, runnableProcessCount: 1 } });
    await eventually(page, async () => brandDraws(await drawsOver(page, 300)) > 0, 'the page running the pet once refused');
    const asked = (await reports(page)).length;
    await fire(page, 'snapshot-updated', SPRINTING);
    assert.ok(brandDraws(await drawsOver(page, 500)) > 0, 'still the page runs it');
    assert.equal((await reports(page)).length, asked, 'no more reports');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("appearance in the shell: the previews in view are the shell's, each cut to what shows of it, and the page draws none", async () => {
  const { context, page, errors } = await openDashboard({ width: 1080, height: 520 });
  try {
    await page.click('.soft-rail-item[data-route="appearance"]');
    await page.waitForSelector('.mascot-grid canvas');
    await page.locator('.mascot-grid').scrollIntoViewIfNeeded();
    // What shows of each preview: its box cut by the window and by every scrolled box around it.
    const previews = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.mascot-grid canvas')].map((canvas) => {
          const box = canvas.getBoundingClientRect();
          let [left, top, right, bottom] = [Math.max(0, box.left), Math.max(0, box.top), Math.min(innerWidth, box.right), Math.min(innerHeight, box.bottom)];
          for (let node = canvas.parentElement; node && node !== document.body; node = node.parentElement) {
            const style = getComputedStyle(node);
            if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
            const frame = node.getBoundingClientRect();
            left = Math.max(left, frame.left + node.clientLeft);
            top = Math.max(top, frame.top + node.clientTop);
            right = Math.min(right, frame.left + node.clientLeft + node.clientWidth);
            bottom = Math.min(bottom, frame.top + node.clientTop + node.clientHeight);
          }
          return { x: box.left, y: box.top, width: box.width, height: box.height, shows: [left, top, Math.max(0, right - left), Math.max(0, bottom - top)] };
        }),
      );
    // The shell's pets as the page last told them, for the previews: each preview's box with what
    // shows of it.
    const told = async (shown) => {
      const report = (await lastReport(page)) ?? [];
      return shown.map((preview) => report.find((sprite) => sameBox(sprite, preview)) ?? null);
    };
    const checkTold = async (when) => {
      const shown = await previews();
      const pets = await eventually(page, async () => {
        const found = await told(shown);
        return shown.every((preview, i) => (preview.shows[2] > 0 && preview.shows[3] > 0 ? found[i] : true)) ? found : null;
      }, `${when}: every preview that shows handed to the shell`);
      shown.forEach((preview, i) => {
        if (!pets[i]) return;
        assert.deepEqual([pets[i].clipX, pets[i].clipY, pets[i].clipWidth, pets[i].clipHeight], preview.shows, `${when}: preview ${i} cut to what shows`);
        assert.equal(pets[i].frameMs, 30, `${when}: preview ${i} sprinting`);
      });
      return { shown, pets };
    };
    // Scrolled so that the picker's first row is cut at the top of the scrolled area.
    await page.locator('.mascot-grid').evaluate((grid) => {
      let node = grid.parentElement;
      while (node && !/(auto|scroll)/.test(getComputedStyle(node).overflowY)) node = node.parentElement;
      const top = grid.getBoundingClientRect().top - node.getBoundingClientRect().top - node.clientTop;
      node.scrollTop += top + 20;
    });
    const first = await checkTold('at the picker');
    assert.ok(first.shown.some((preview, i) => first.pets[i] && preview.shows[3] > 0 && preview.shows[3] < preview.height), 'a preview cut at the top');
    assert.ok(first.shown.some((preview) => preview.shows[3] === 0), 'a preview out of view');
    const seen = await drawsOver(page, 2_000);
    assert.deepEqual(seen.drawn.filter((canvas) => canvas.place.includes('preview')), [], 'the page draws no preview the shell runs');

    // Scrolled, the shell is told the new boxes; each row was given once.
    await page.locator('.mascot-grid .mascot-option').last().scrollIntoViewIfNeeded();
    await page.locator('.appearance-overlay-card').scrollIntoViewIfNeeded();
    const later = await checkTold('scrolled');
    assert.notDeepEqual(later.shown.map((preview) => preview.y), first.shown.map((preview) => preview.y), 'the screen scrolled');
    const rows = (await reports(page)).flat().filter((sprite) => sprite.png).map((sprite) => sprite.key);
    assert.equal(rows.length, new Set(rows).size, 'no row given twice');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
