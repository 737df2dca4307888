// Nothing runs where nobody looks: the three pages in Chromium, against the stub bridge, with the
// activity probe of tests/fixtures (the real program's end-to-end run uses the same probe). While
// no window shows a page (the document hidden, as WebKit reports an unmapped window), it requests
// no animation frame, runs no timer under a second and no animation. While it shows, only the
// animations the design names run, the endless ones among them only on the element that asks for
// them, and every other one ends. A still window's page takes a snapshot that shows nothing new
// without a single change to its DOM.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { EVERY_PIN_UNLOCKED, eventually, fire, takeMutations, useSite, watchMutations } from './support/harness.mjs';
import { holdClock, openPage } from './support/site.mjs';

const shared = useSite();

const PROBE = fs.readFileSync(new URL('../../../tests/fixtures/page-activity-probe.js', import.meta.url), 'utf8');
const SNAPSHOT = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', didAutoShowConnectorOnboarding: '1', 'norVel.appLanguage': 'en' };

// The agents asleep, the snapshot made at `now`: nothing on a still screen moves.
function sleepingSnapshot(now) {
  const at = new Date(now).toISOString();
  return {
    ...SNAPSHOT,
    generatedAt: at,
    activity: { ...SNAPSHOT.activity, updatedAt: at, processCount: 0, runnableProcessCount: 0, totalCPUPercent: 0, activityScore: 0, motionStage: 'sleeping', countsByProvider: {}, processes: [] },
  };
}

// The endless animations the design names, by the element that may run them.
const ENDLESS = Object.freeze({
  'status-pulse': '.soft-status-chip.is-waiting',
  'loading-spin': '.soft-spinner, .discover-spinner',
});

// The document's visibility as the test sets it: WebKit hides the document of a window that is
// not mapped; headless Chromium always shows it.
const VISIBILITY = `(() => {
  let hidden = false;
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  window.__NORVEL_TEST_HIDE__ = (value) => {
    hidden = value;
    document.dispatchEvent(new Event('visibilitychange'));
  };
})();`;

// Pages whose clock (their timers, frames and `performance.now`) moves only when the test moves
// it, from before their first script.
const held = new WeakSet();

async function open(pagePath, { heldClock = false, ...options } = {}) {
  const opened = await openPage(shared.browser, shared.server.origin, options);
  if (heldClock) {
    await holdClock(opened.page);
    held.add(opened.page);
  }
  await opened.context.addInitScript(VISIBILITY);
  await opened.context.addInitScript(PROBE);
  await opened.page.goto(`${shared.server.origin}${pagePath}`, { waitUntil: 'load' });
  return opened;
}

const hide = (page, hidden) => page.evaluate((value) => window.__NORVEL_TEST_HIDE__(value), hidden);
const report = (page) => page.evaluate(() => window.__NORVEL_ACTIVITY__.report());

// What the page does over `ms` once the count starts afresh. The page's clock says how long the
// count really ran: on a busy machine the two reports' round trips add to the wait.
// `ms` of the page's time: waited for, or on a held clock moved on by, when every timer and frame
// due runs.
const pass = (page, ms) => (held.has(page) ? page.clock.runFor(ms) : page.waitForTimeout(ms));

async function activityOver(page, ms) {
  await report(page);
  await pass(page, ms);
  return report(page);
}

// A count of `seen` per second of the page's own time.
const perSecond = (seen, count) => (count * 1000) / seen.elapsedMs;

// Fails when the hidden page keeps anything going.
async function assertQuietWhileHidden(page, what) {
  await hide(page, true);
  await pass(page, 300); // work already under way when the window went may finish
  const seen = await activityOver(page, 1_500);
  assert.deepEqual(
    { rafPending: seen.rafPending, rafCallbacks: seen.rafCallbacks, shortRuns: seen.shortRuns, shortIntervals: seen.shortIntervals, running: seen.running },
    { rafPending: 0, rafCallbacks: 0, shortRuns: 0, shortIntervals: 0, running: [] },
    `${what}: nothing runs while no window shows the page`,
  );
}

// The shown page's animations: finite ones end, endless ones are the named ones on their elements.
async function assertOnlyNamedAnimations(page, what) {
  const endless = await eventually(
    page,
    () =>
      page.evaluate(() => {
        const running = document.getAnimations().filter((a) => a.playState === 'running');
        const finite = running.filter((a) => a.effect.getComputedTiming().endTime !== Infinity);
        if (finite.length > 0) return null;
        return running.map((a) => ({ name: a.animationName ?? a.transitionProperty, target: a.effect.target }));
      }),
    `${what}: every finite animation to end`,
  );
  for (const { name } of endless) assert.ok(Object.hasOwn(ENDLESS, name), `${what}: the endless animation ${name} is not one the design names`);
  const misplaced = await page.evaluate((allowed) => {
    const wrong = [];
    for (const animation of document.getAnimations()) {
      if (animation.playState !== 'running') continue;
      const selector = allowed[animation.animationName];
      if (selector && !animation.effect.target.matches(selector)) wrong.push(`${animation.animationName} on ${animation.effect.target.className}`);
    }
    return wrong;
  }, ENDLESS);
  assert.deepEqual(misplaced, [], `${what}: endless animations only where they are asked for`);
  return endless.map((e) => e.name).sort();
}

test('the main page: the dashboard with a pin ceremony and the popover, then hidden', async () => {
  const { context, page, errors } = await open('/', { storage: FIRST_RUN_DONE, viewport: { width: 1280, height: 860 } });
  try {
    await page.waitForSelector('#app > .window-root');
    await fire(page, 'snapshot-updated', { ...SNAPSHOT, activity: { ...SNAPSHOT.activity, motionStage: 'sprinting' } });
    // The release pin's ceremony greets the first dashboard: its stage floats, as the design asks,
    // each step set by a timer: no animation runs for it.
    await page.waitForSelector('.pin-ceremony-stage');
    await page.evaluate(() => {
      const stage = document.querySelector('.pin-ceremony-stage');
      const lifts = [];
      window.__TEST_LIFTS__ = lifts;
      const lift = () => (stage.style.transform === '' ? 0 : new DOMMatrixReadOnly(stage.style.transform).m42);
      lifts.push(lift());
      new MutationObserver(() => {
        if (lift() !== lifts.at(-1)) lifts.push(lift());
      }).observe(stage, { attributes: true, attributeFilter: ['style'] });
    });
    // The stub bridge reaches no connector, so the overview waits for it: its chip's pulse is named too.
    const besidesPulse = (names) => names.filter((name) => name !== 'status-pulse');
    assert.deepEqual(besidesPulse(await assertOnlyNamedAnimations(page, 'the dashboard')), []);
    const shown = await activityOver(page, 500);
    assert.equal(shown.rafPending + shown.rafCallbacks, 0, 'the pets are drawn without a frame loop');
    await assertQuietWhileHidden(page, 'the dashboard');
    // Shown again: the ceremony floats on. The float moves by whole pixels, so the window (painted
    // by the CPU) repaints the stage only when it moves: up 6 px and down again, a pixel at a
    // time, 12 moves a cycle (a late timer on a busy machine may take two pixels in one move).
    await hide(page, false);
    assert.deepEqual(besidesPulse(await assertOnlyNamedAnimations(page, 'the dashboard shown again')), []);
    // Counted afresh from here: the stage stood still while hidden and goes on from where the
    // cycle's time has come to.
    await page.evaluate(() => window.__TEST_LIFTS__.splice(0, window.__TEST_LIFTS__.length - 1));
    // From its foot to the top and down again.
    const climb = (lifts) => {
      const foot = lifts.indexOf(0);
      const top = lifts.indexOf(-6, foot);
      const end = lifts.indexOf(0, top);
      return foot >= 0 && top > foot && end > top ? lifts.slice(foot, end + 1) : null;
    };
    const cycle = await eventually(page, async () => climb(await page.evaluate(() => window.__TEST_LIFTS__)), 'the stage to float up and down');
    assert.deepEqual(cycle.filter((y) => !Number.isInteger(y)), [], 'the float stands on whole pixels');
    assert.ok(cycle.length <= 13, `${cycle.length - 1} moves to float up and down, 12 a cycle: ${cycle.join(' ')}`);
    for (let i = 1; i < cycle.length; i++) assert.ok(Math.abs(cycle[i] - cycle[i - 1]) <= 2, `${cycle.join(' ')}: no jump`);

    await page.click('[data-action="dismiss-pin-ceremony"]');
    await fire(page, 'navigate-view', 'popover');
    await page.waitForSelector('.window-root.view-popover');
    await assertOnlyNamedAnimations(page, 'the popover');
    await assertQuietWhileHidden(page, 'the popover');
    // The snapshots go on arriving while no window shows the page: each is taken in, and nothing
    // in the document changes until the window shows again.
    await report(page);
    for (const processCount of [3, 4]) {
      await fire(page, 'snapshot-updated', { ...SNAPSHOT, generatedAt: new Date().toISOString(), activity: { ...SNAPSHOT.activity, processCount } });
    }
    await pass(page, 500);
    assert.equal((await report(page)).mutations, 0, 'the hidden page writes nothing into its document');
    await hide(page, false);
    await eventually(page, async () => (await report(page)).mutations > 0, 'the page shown again to show the new snapshot');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// A still window repaints nothing: a fresh snapshot that shows nothing new (the connector sends one
// every 2 s, its times stamped) writes nothing into the page, on every dashboard screen and in the
// popover, so WebKit has no pixel to repaint.
test('a still window: a snapshot that shows nothing new writes nothing into the page', async () => {
  const now = Date.parse('2026-12-15T10:00:00Z');
  const { context, page } = await open('/', {
    storage: { ...FIRST_RUN_DONE, ...EVERY_PIN_UNLOCKED },
    replies: { get_snapshot: sleepingSnapshot(now), is_window_visible: true },
    viewport: { width: 1280, height: 860 },
    fixedTime: now,
  });
  try {
    await page.waitForSelector('.soft-dashboard-shell');
    await watchMutations(page);
    const screens = ['overview', 'usage/limits', 'usage/insights', 'usage/trends', 'providers', 'history/activity', 'history/reports', 'history/projects', 'history/pins', 'history/reflect', 'appearance', 'settings', 'popover'];
    for (const screen of screens) {
      if (screen === 'popover') {
        await fire(page, 'navigate-view', 'popover');
        await page.waitForSelector('.popover-panel');
      } else {
        await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r.split('/')[0]}"]`)?.click(), screen);
        if (screen.includes('/')) await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r}"]`)?.click(), screen);
        await eventually(page, async () => (await page.evaluate(() => document.querySelector('.soft-dashboard-shell')?.dataset.route)) === screen, `the screen ${screen}`);
      }
      // What the screen loads on its own, and the first snapshot it is shown, settle first: the
      // page goes a quarter of a second without a change.
      await fire(page, 'snapshot-updated', sleepingSnapshot(now));
      await eventually(page, async () => {
        await takeMutations(page);
        await page.waitForTimeout(250);
        return (await takeMutations(page)).length === 0;
      }, `${screen} to settle`);
      for (let i = 0; i < 2; i++) {
        await fire(page, 'snapshot-updated', sleepingSnapshot(now));
        await page.waitForTimeout(100);
      }
      assert.deepEqual(await takeMutations(page), [], `${screen}: the same snapshot again changes nothing in the page`);
    }
  } finally {
    await context.close();
  }
});

test('the main page waiting for the connector: the pulse runs only while shown', async () => {
  const { context, page } = await open('/', { storage: { ...FIRST_RUN_DONE, ...EVERY_PIN_UNLOCKED } });
  try {
    await page.waitForSelector('#app > .window-root');
    await fire(page, 'navigate-view', 'popover');
    await page.waitForSelector('.soft-status-chip.is-waiting');
    assert.deepEqual(await assertOnlyNamedAnimations(page, 'the waiting popover'), ['status-pulse']);
    await assertQuietWhileHidden(page, 'the waiting popover');
  } finally {
    await context.close();
  }
});

// The bar's clock is held and moved on by the test: on a busy machine the page's timers ran late,
// and a cat at its own pace drew 11 times in a second of the page's time.
// The native side draws the cat over the mascot's box, so the bar at rest runs no timer and
// writes nothing into the page: WebKit has no pixel of it to repaint, however fast the cat runs.
test('the overlay bar: the cat drawn natively, the bar at rest runs and writes nothing; nothing while hidden', async () => {
  const { context, page, errors } = await open('/overlay.html', { heldClock: true });
  try {
    const sprinting = { stage: 'sprinting', menuBar: { groups: [{ id: 'co', text: 'co 59%' }], text: 'co 59%', tooltip: 'co 59%' } };
    await fire(page, 'overlay-data', sprinting);
    await fire(page, 'overlay-bubble', { title: 'Quota', body: 'A bubble rises in and stops.', durationMs: 3_000 });
    assert.deepEqual(await assertOnlyNamedAnimations(page, 'the overlay'), []);
    await activityOver(page, 3_500); // the bubble's stay and the size reports run first
    await watchMutations(page);
    const shown = await activityOver(page, 2_000);
    for (let i = 0; i < 2; i++) {
      await fire(page, 'overlay-data', sprinting);
      await fire(page, 'snapshot-updated', { activity: { motionStage: 'sprinting' } });
      await fire(page, 'system-metrics', { cpu_percent: 12 + i, mem_percent: 40 });
      await page.clock.runFor(1_000);
    }
    assert.deepEqual(
      { rafPending: shown.rafPending, rafCallbacks: shown.rafCallbacks, shortRuns: shown.shortRuns, shortIntervals: shown.shortIntervals },
      { rafPending: 0, rafCallbacks: 0, shortRuns: 0, shortIntervals: 0 },
      'a sprinting cat costs the page no timer',
    );
    assert.deepEqual(await takeMutations(page), [], 'the bar at rest writes nothing into the page');
    await assertQuietWhileHidden(page, 'the overlay');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the overlay bar: refused by the native side, the page draws the cat at its own pace while shown', async () => {
  const { context, page, errors } = await open('/overlay.html', { heldClock: true, failures: { place_overlay_cat: 'the sprite sheet cannot be read' } });
  try {
    await fire(page, 'overlay-data', { stage: 'sprinting', menuBar: { groups: [{ id: 'co', text: 'co 59%' }, { id: 'cl', text: 'cl 72%' }], text: 'co 59%', tooltip: 'co 59%' } });
    await activityOver(page, 300); // the refusal and the size report run first
    const shown = await activityOver(page, 1_000);
    assert.equal(shown.rafPending + shown.rafCallbacks, 0, 'no frame loop');
    // A sprinting cat changes its frame every 42 ms: one draw per frame, at most 30 a second.
    const draws = perSecond(shown, shown.shortRuns);
    assert.ok(draws >= 15 && draws <= 31, `the cat's draws in a second: ${draws.toFixed(1)} (${shown.shortRuns} in ${shown.elapsedMs} ms)`);
    await assertQuietWhileHidden(page, 'the overlay');
    await hide(page, false);
    const again = await activityOver(page, 500);
    assert.ok(again.shortRuns >= 5, `the cat moves again once shown: ${again.shortRuns}`);
    // Reduced motion: a still frame costs nothing.
    await fire(page, 'overlay-data', { stage: 'sprinting', reducedMotion: true });
    await activityOver(page, 300); // the size report the payload asks for runs first
    const still = await activityOver(page, 1_000);
    assert.equal(still.shortRuns, 0, 'a still cat draws nothing');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// The toast's clock is held: on a busy machine the steps before the count can outlast most of
// the toast's seven seconds, and its own end (a one-off short timer that removes it) would fall
// into the count. Once the count is done the clock runs on to that end, which the count must see:
// so the probe is known to count the timers of the held clock.
test('the news toast: a toast slides in and stops; a hidden window runs nothing', async () => {
  // The native side hands the kept toast over once; the page's next ask waits, as for no more.
  const { context, page, errors } = await open('/newstoast.html', { heldClock: true, holds: ['take_pending_news_toast'] });
  try {
    // Polled from here: the page's own timers and frames wait for the held clock.
    for (let tries = 0; !(await page.evaluate(() => window.__NORVEL_STUB__.held.take_pending_news_toast.length > 0)); tries += 1) {
      assert.ok(tries < 600, 'the page did not ask for its toast');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await page.evaluate(() => window.__NORVEL_STUB__.release('take_pending_news_toast', { title: 'New AI news', body: 'Agents learn to share the quota', theme: 'light', pack: 'classic' }));
    await page.waitForSelector('.toast');
    assert.deepEqual(await assertOnlyNamedAnimations(page, 'the news toast'), []);
    await assertQuietWhileHidden(page, 'the news toast');
    const end = await activityOver(page, 7_000);
    assert.ok(end.shortRuns >= 1, `the toast's end runs on the held clock: ${JSON.stringify(end)}`);
    assert.equal(await page.locator('.toast').count(), 0, 'the toast has left');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
