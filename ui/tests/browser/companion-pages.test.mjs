// The overlay bar and the news-toast pages in Chromium under their real policies, against the stub
// bridge: what they draw from their payloads, their timers under a fake clock, the native calls
// they make for pointer input, and that payload text never becomes markup.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { holdClock, openPage } from './support/site.mjs';
import { clearCalls, eventually, fire, load, stubRecord, useSite, waitForCall } from './support/harness.mjs';

const shared = useSite();
const SHOTS = process.env.NORVEL_SHOT_DIR ?? os.tmpdir();

// Opens a companion page with a fake clock that only moves when the test moves it.
async function openPaused(pagePath, options = {}) {
  const opened = await openPage(shared.browser, shared.server.origin, options);
  await holdClock(opened.page);
  const response = await opened.page.goto(`${shared.server.origin}${pagePath}`, { waitUntil: 'load' });
  return { ...opened, policy: response.headers()['content-security-policy'] };
}

const commands = async (page, name) => (await stubRecord(page)).calls.filter((call) => call.cmd === name);
const prop = (page, name) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
const textOf = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const visible = (page, selector) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).display !== 'none', selector);
const catPosition = (page) => page.evaluate(() => document.getElementById('cat').style.backgroundPosition);
// The mascot's box as the page reports it, in hundredths of a CSS pixel.
const catBox = (page) =>
  page.evaluate(() => {
    const box = document.getElementById('cat').getBoundingClientRect();
    const hundredths = (value) => Math.round(value * 100) / 100;
    return { x: hundredths(box.x), y: hundredths(box.y), width: hundredths(box.width), height: hundredths(box.height) };
  });
const lastCat = async (page) => (await commands(page, 'place_overlay_cat')).at(-1)?.args;
// A picture of the page's content over a desktop-like ground (the real window is transparent).
async function shot(page, name, selector = 'body') {
  await page.evaluate(() => {
    document.documentElement.style.background = '#5d6b7e';
  });
  const box = await page.evaluate((s) => {
    const boxes = [...document.querySelectorAll(`${s}, ${s} *`)].map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0);
    const left = Math.min(...boxes.map((r) => r.left));
    const top = Math.min(...boxes.map((r) => r.top));
    return { left, top, right: Math.max(...boxes.map((r) => r.right)), bottom: Math.max(...boxes.map((r) => r.bottom)) };
  }, selector);
  const margin = 16;
  const clip = { x: Math.max(0, box.left - margin), y: Math.max(0, box.top - margin), width: box.right - box.left + 2 * margin, height: box.bottom - box.top + 2 * margin };
  await page.screenshot({ path: path.join(SHOTS, name), clip });
  await page.evaluate(() => document.documentElement.style.removeProperty('background'));
}

// What the window system does with the overlay's size report: the page's window takes the size
// it asked for last, under the pointer resting on "⋯".
async function takesReportedSize(page) {
  await page.clock.runFor(30);
  const { width, height } = (await commands(page, 'resize_overlay')).at(-1).args;
  await page.setViewportSize({ width, height });
  await page.waitForFunction(([w, h]) => window.innerWidth === w && window.innerHeight === h, [width, height]);
  await page.hover('#settings');
}

const groups = (...texts) => texts.map((text, i) => ({ id: `p${i}`, text }));
const payload = (texts, extra = {}) => ({ menuBar: { groups: groups(...texts), text: texts[0] ?? '', tooltip: texts.join('  ') }, ...extra });

test('overlay: one hashed inline script, the empty bar, and the native calls of its start', async () => {
  const { context, page, errors, policy, response } = await load(shared, '/overlay.html', { replies: { get_system_metrics: { cpu_percent: 12.4, mem_percent: 48.6 } } });
  try {
    assert.match(policy, /; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}=' 'sha256-[A-Za-z0-9+/]{43}='$/, 'the main script and the page script');
    assert.equal(await page.evaluate(() => document.querySelectorAll('script:not([src])').length), 1);
    assert.doesNotMatch(await response.text(), /<script[^>]*\bsrc=|<style|\sstyle=/, 'nothing else: no style attribute in the markup');
    const calls = await waitForCall(page, (c) => c.cmd === 'resize_overlay', 'a size report');
    assert.deepEqual(
      calls.filter((c) => c.cmd !== 'resize_overlay' && c.cmd !== 'place_overlay_cat').map((c) => [c.cmd, c.args.event ?? '']),
      [
        ['plugin:event|listen', 'overlay-data'],
        ['plugin:event|listen', 'overlay-bubble'],
        ['plugin:event|listen', 'snapshot-updated'],
        ['plugin:event|listen', 'system-metrics'],
        ['get_system_metrics', ''],
      ],
    );
    const size = calls.find((c) => c.cmd === 'resize_overlay').args;
    assert.ok(size.width >= 80 && size.height >= 40 && size.devicePixelRatio === 1, JSON.stringify(size));
    assert.equal(await page.evaluate(() => document.getElementById('bar').title), 'Nor Vel');
    assert.equal(await textOf(page, '#menu-bar-text'), '');
    assert.equal(await visible(page, '#mascot'), true);
    assert.equal(await visible(page, '#resources'), false, 'resources stay hidden until a payload asks for them');
    // The native side draws the sleeping cat over the mascot's box; the page draws none.
    assert.deepEqual((await commands(page, 'place_overlay_cat')).at(-1).args, { shown: true, ...(await catBox(page)), row: 3, columns: 6, rows: 5, frameMs: 460 });
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('cat')).backgroundImage), 'none');
    assert.equal(await catPosition(page), '');
    assert.deepEqual((await stubRecord(page)).violations, []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overlay: payload values, clamps, labels and plain-text texts', async () => {
  const { context, page, errors } = await load(shared, '/overlay.html');
  try {
    await waitForCall(page, (c) => c.cmd === 'get_system_metrics', 'the start');
    const cases = [
      [{ opacity: 0, scale: 0 }, ['0.96', '1']],
      [{ opacity: 'x', scale: 0.5 }, ['0.96', '0.75']],
      [{ opacity: 0.1, scale: 3 }, ['0.35', '1.5']],
      [{ opacity: 2, scale: 1.2 }, ['1', '1.2']],
    ];
    for (const [values, expected] of cases) {
      await fire(page, 'overlay-data', values);
      assert.deepEqual([await prop(page, '--overlay-opacity'), await prop(page, '--overlay-scale')], expected, JSON.stringify(values));
    }
    const hostile = '"><img src=x onerror=alert(1)><i data-action="quit">';
    await fire(page, 'overlay-data', {
      ...payload([`co ${hostile}`]),
      theme: 'dark',
      pack: 'cli',
      locale: 'ko',
      hidesMascot: true,
      showResources: true,
      settingsLabel: '메뉴',
      dashboardLabel: '대시보드',
      hideLabel: hostile,
    });
    assert.equal(await textOf(page, '#menu-bar-text'), `co ${hostile}`);
    assert.equal(await textOf(page, '#menu-hide'), hostile);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img, i[data-action]').length), 0, 'no markup from payload text');
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.theme, document.documentElement.dataset.pack]), ['ko', 'dark', 'cli']);
    assert.equal(await page.evaluate(() => document.getElementById('settings').getAttribute('aria-label')), '메뉴');
    assert.equal(await visible(page, '#mascot'), false, 'hidesMascot with text');
    await fire(page, 'system-metrics', { cpu_percent: 7.6, mem_percent: 51.2 });
    assert.equal(await textOf(page, '#resources'), 'CPU 8%MEM 51%');
    await fire(page, 'overlay-data', { ...payload(['co 5%']), showUsage: false, hidesMascot: true });
    assert.equal(await textOf(page, '#menu-bar-text'), '');
    assert.equal(await page.evaluate(() => document.getElementById('bar').title), 'Nor Vel');
    assert.equal(await visible(page, '#mascot'), true, 'no text: the mascot stays');
    assert.equal(await textOf(page, '#menu-hide'), 'Hide overlay', 'a missing label falls back to English');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overlay: the quota text rotates every 3 s and stands still while the popover is open', async () => {
  const { context, page } = await openPaused('/overlay.html');
  try {
    await fire(page, 'overlay-data', payload(['co 59%', 'cl 72%', 'ge 10%']));
    assert.equal(await textOf(page, '#menu-bar-text'), 'co 59%');
    await page.clock.runFor(2_990);
    assert.equal(await textOf(page, '#menu-bar-text'), 'co 59%');
    await page.clock.runFor(20);
    assert.equal(await textOf(page, '#menu-bar-text'), 'cl 72%');
    // The same groups keep the place; a changed text starts over.
    await fire(page, 'overlay-data', payload(['co 59%', 'cl 72%', 'ge 10%']));
    assert.equal(await textOf(page, '#menu-bar-text'), 'cl 72%');
    await fire(page, 'overlay-data', payload(['co 58%', 'cl 72%', 'ge 10%']));
    assert.equal(await textOf(page, '#menu-bar-text'), 'co 58%');
    // The popover opens: its first payload takes the text over, later ones change nothing.
    await fire(page, 'overlay-data', payload(['ki 1%', 'gr 2%'], { popoverOpen: true }));
    assert.equal(await textOf(page, '#menu-bar-text'), 'ki 1%');
    await fire(page, 'overlay-data', payload(['oc 3%', 'cp 4%'], { popoverOpen: true }));
    await page.clock.runFor(9_000);
    assert.equal(await textOf(page, '#menu-bar-text'), 'ki 1%');
    // It closes: the next payload updates, the rotation resumes.
    await fire(page, 'overlay-data', payload(['oc 3%', 'cp 4%']));
    assert.equal(await textOf(page, '#menu-bar-text'), 'oc 3%');
    await page.clock.runFor(3_000);
    assert.equal(await textOf(page, '#menu-bar-text'), 'cp 4%');
    // One group never rotates.
    await fire(page, 'overlay-data', payload(['co 1%']));
    await page.clock.runFor(7_000);
    assert.equal(await textOf(page, '#menu-bar-text'), 'co 1%');
    // Two accounts too wide for the bar together: one whole entry at a time, never a cut one.
    const shownWhole = () => page.evaluate(() => {
      const text = document.getElementById('menu-bar-text');
      return text.scrollWidth <= text.clientWidth;
    });
    await fire(page, 'overlay-data', payload(['co dev@example.com 59% / ops@example.com 41%', 'cl 72%']));
    assert.equal(await textOf(page, '#menu-bar-text'), 'co dev@example.com 59%');
    assert.equal(await shownWhole(), true);
    await page.clock.runFor(3_000);
    assert.equal(await textOf(page, '#menu-bar-text'), 'co ops@example.com 41%');
    assert.equal(await shownWhole(), true);
    await page.clock.runFor(3_000);
    assert.equal(await textOf(page, '#menu-bar-text'), 'cl 72%');
    await page.clock.runFor(3_000);
    assert.equal(await textOf(page, '#menu-bar-text'), 'co dev@example.com 59%');
    assert.ok((await page.evaluate(() => document.getElementById('bar').offsetWidth)) <= 360);
  } finally {
    await context.close();
  }
});

test('overlay: the native side draws the cat of the stage, still under reduced motion, where the box is', async () => {
  const { context, page, errors } = await openPaused('/overlay.html');
  try {
    await waitForCall(page, (c) => c.cmd === 'place_overlay_cat', 'the first cat');
    const cases = [
      [['snapshot-updated', { activity: { motionStage: 'sprinting' } }], { row: 2, frameMs: 42 }],
      [['overlay-data', { stage: 'jogging', reducedMotion: true }], { row: 3, frameMs: 0 }],
      [['overlay-data', { stage: 'walking', reducedMotion: false }], { row: 0, frameMs: 180 }],
      [['overlay-data', { hidesMascot: true, ...payload(['co 59%']) }], { row: 0, frameMs: 180, shown: false }],
      [['overlay-data', { hidesMascot: false }], { row: 0, frameMs: 180 }],
    ];
    for (const [[event, data], expected] of cases) {
      await fire(page, event, data);
      await page.clock.runFor(17);
      const cat = await lastCat(page);
      assert.deepEqual({ shown: cat.shown, row: cat.row, frameMs: cat.frameMs }, { shown: true, ...expected }, `${event} ${JSON.stringify(data)}`);
    }
    // The box moves with the bar: scaled, and pushed down by a bubble above it.
    for (const change of [() => fire(page, 'overlay-data', { scale: 1.5 }), () => fire(page, 'overlay-bubble', { title: 'T', body: 'B' })]) {
      await change();
      await eventually(page, async () => {
        const box = await catBox(page);
        const cat = await lastCat(page);
        return cat.x === box.x && cat.y === box.y && cat.width === box.width && cat.height === box.height;
      }, 'the moved box reported');
    }
    assert.equal((await lastCat(page)).width, 42, 'the cat of 28 CSS pixels scaled by 1.5');
    // A report that changes nothing is not sent again.
    await page.clock.runFor(1_000);
    await clearCalls(page);
    await fire(page, 'overlay-data', { scale: 1.5 });
    await fire(page, 'snapshot-updated', { activity: { motionStage: 'walking' } });
    await page.clock.runFor(1_000);
    assert.deepEqual(await commands(page, 'place_overlay_cat'), []);
    assert.equal(await catPosition(page), '', 'the page never draws the cat itself');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overlay: refused by the native side, the page draws the cat at its own pace, still under reduced motion', async () => {
  const { context, page } = await openPaused('/overlay.html', { failures: { place_overlay_cat: 'the sprite sheet cannot be read' } });
  try {
    await fire(page, 'snapshot-updated', { activity: { motionStage: 'sprinting' } });
    // The next drawn frame shows the new stage.
    await eventually(page, async () => {
      await page.clock.runFor(17);
      return (await catPosition(page)).endsWith(' -50px');
    }, 'the sprinting row');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('cat')).backgroundImage.endsWith('/overlay-cat.png")')), true);
    const reports = (await commands(page, 'place_overlay_cat')).length;
    const columns = new Set();
    for (let i = 0; i < 8; i++) {
      await page.clock.runFor(42);
      const [x, y] = (await catPosition(page)).split(' ');
      assert.equal(y, '-50px', 'the sprinting row');
      columns.add(x);
    }
    assert.ok(columns.size >= 5, `the frames move: ${[...columns]}`);
    await fire(page, 'overlay-data', { stage: 'jogging', reducedMotion: true });
    await page.clock.runFor(1_000);
    assert.equal(await catPosition(page), '0px -75px', 'an unknown stage uses row 3; reduced motion column 0');
    assert.equal(await page.evaluate(() => document.body.classList.contains('reduced-motion')), true);
    await fire(page, 'snapshot-updated', { activity: {} });
    await fire(page, 'overlay-data', { stage: 'walking' });
    await page.clock.runFor(1_000);
    assert.match(await catPosition(page), /px 0px$/, 'the walking row');
    assert.equal((await commands(page, 'place_overlay_cat')).length, reports, 'once refused, the page asks no more');
  } finally {
    await context.close();
  }
});

test('overlay: bubbles stay their time, open their destination and never show markup', async () => {
  const { context, page, errors } = await openPaused('/overlay.html');
  try {
    const shown = () => page.evaluate(() => document.getElementById('bubble').classList.contains('visible'));
    const durations = [
      [{ durationMs: 1_000 }, 3_000],
      [{}, 8_000],
      [{ durationMs: 'soon' }, 8_000],
      [{ durationMs: 20_000 }, 20_000],
    ];
    for (const [extra, ms] of durations) {
      await fire(page, 'overlay-bubble', { title: 'T', body: 'B', ...extra });
      assert.equal(await shown(), true);
      await page.clock.runFor(ms - 10);
      assert.equal(await shown(), true, `${JSON.stringify(extra)} still shown before ${ms} ms`);
      await page.clock.runFor(20);
      assert.equal(await shown(), false, `${JSON.stringify(extra)} gone after ${ms} ms`);
    }
    await fire(page, 'overlay-bubble', { title: '<b>Quota</b>', body: '<img src=x onerror=alert(1)>', destination: 'whats-new', category: 'updates' });
    assert.equal(await textOf(page, '#bubble-title'), '<b>Quota</b>');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#bubble b, #bubble img').length), 0);
    await fire(page, 'overlay-data', { theme: 'light' });
    await shot(page, 'overlay-bubble-classic-light.png', '#surface');
    await clearCalls(page);
    await page.click('#bubble');
    assert.deepEqual((await commands(page, 'open_overlay_notification')).map((c) => c.args), [{ destination: 'whats-new', provider: null }]);
    assert.equal(await shown(), false);
    await page.click('#bubble', { force: true }).catch(() => {});
    assert.equal((await commands(page, 'open_overlay_notification')).length, 1, 'a dismissed bubble opens nothing');
    await fire(page, 'overlay-bubble', { provider: 'codex' });
    assert.equal(await textOf(page, '#bubble-title'), 'Nor Vel');
    await page.click('#bubble');
    assert.deepEqual((await commands(page, 'open_overlay_notification')).at(-1).args, { destination: '', provider: 'codex' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overlay: pointer input drags, opens the popover, and works the menu', async () => {
  const { context, page, errors } = await openPaused('/overlay.html');
  try {
    await fire(page, 'overlay-data', payload(['co 59%', 'cl 72%']));
    const bar = await page.locator('#menu-bar-text').boundingBox();
    const dragging = () => page.evaluate(() => document.getElementById('bar').classList.contains('dragging'));

    // A press that stays put is a click: no window move (its release would be swallowed), the
    // drop reported all the same, and the popover opens.
    await clearCalls(page);
    await page.mouse.move(bar.x + 5, bar.y + 5);
    await page.mouse.down();
    assert.equal(await dragging(), true);
    await page.mouse.move(bar.x + 7, bar.y + 6);
    assert.equal((await commands(page, 'start_window_drag')).length, 0, 'a few pixels are not a move');
    await page.mouse.up();
    assert.equal((await commands(page, 'finish_overlay_drag')).length, 0, 'not before 60 ms');
    await page.clock.runFor(60);
    assert.equal((await commands(page, 'finish_overlay_drag')).length, 1);
    assert.deepEqual((await commands(page, 'show_window')).map((c) => c.args), [{ view: 'popover' }], 'the click opens the popover');

    // Moved with the button down, the window goes with the pointer; until the drop is reported no
    // size report places it back where it was.
    await clearCalls(page);
    await page.mouse.move(bar.x + 5, bar.y + 5);
    await page.mouse.down();
    await page.mouse.move(bar.x + 25, bar.y + 5, { steps: 4 });
    assert.equal((await commands(page, 'start_window_drag')).length, 1);
    await fire(page, 'overlay-data', payload(['co 58%', 'cl 72%']));
    await page.clock.runFor(100);
    // The native side hands the web view the release the window system kept from it: a real
    // release, whose click ends the move and opens nothing.
    await page.mouse.up();
    assert.equal(await dragging(), false);
    await page.clock.runFor(100);
    assert.deepEqual(
      (await stubRecord(page)).calls.map((c) => c.cmd).filter((cmd) => ['start_window_drag', 'resize_overlay', 'finish_overlay_drag'].includes(cmd)),
      ['start_window_drag', 'finish_overlay_drag', 'resize_overlay'],
      'the size waits for the drop',
    );
    assert.equal((await commands(page, 'show_window')).length, 0, 'the drop is no click');

    // The menu button: no drag, no popover; it toggles the menu.
    await clearCalls(page);
    const buttonTitle = () => page.getAttribute('#settings', 'title');
    const title = await buttonTitle();
    assert.ok(title, 'the closed menu\'s button names itself');
    await page.click('#settings');
    assert.equal(await visible(page, '#menu'), true);
    assert.deepEqual((await stubRecord(page)).calls.filter((c) => ['start_window_drag', 'show_window'].includes(c.cmd)), []);
    // No tooltip over the open menu, neither the button's nor the bar's; new data keeps it so and
    // leaves the menu open.
    assert.equal(await buttonTitle(), '');
    await fire(page, 'overlay-data', payload(['co 57%']));
    assert.equal(await visible(page, '#menu'), true, 'new data leaves the menu open');
    assert.equal(await buttonTitle(), '');
    await page.click('#settings');
    assert.equal(await visible(page, '#menu'), false);
    assert.equal(await buttonTitle(), title);
    await page.click('#bar', { button: 'right', position: { x: 10, y: 10 } });
    assert.equal(await visible(page, '#menu'), true, 'a context menu on the bar opens the menu');
    await shot(page, 'overlay-menu.png', '#surface');
    await page.click('#menu-dashboard');
    assert.equal(await visible(page, '#menu'), false);
    await page.click('#settings');
    await page.click('#menu-hide');
    assert.deepEqual(
      (await stubRecord(page)).calls.filter((c) => ['show_window', 'hide_overlay', 'start_window_drag'].includes(c.cmd)).map((c) => [c.cmd, c.args]),
      [
        ['show_window', { view: 'dashboard' }],
        ['hide_overlay', {}],
      ],
    );
    await page.click('#settings');
    await page.mouse.click(2, 2);
    assert.equal(await visible(page, '#menu'), false, 'a press outside closes the menu');
    // Focus lost while the pointer is still on the bar (the window grew under it): the menu stays.
    await page.click('#settings');
    await takesReportedSize(page);
    await page.evaluate(() => Object.defineProperty(document, 'hasFocus', { configurable: true, value: () => false }));
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await page.clock.runFor(100);
    assert.equal(await visible(page, '#menu'), true, 'the pointer is still on the overlay');
    // A click elsewhere on the desktop: the pointer left and the focus went with it.
    await page.evaluate(() => document.documentElement.dispatchEvent(new PointerEvent('pointerleave')));
    await page.clock.runFor(100);
    assert.equal(await visible(page, '#menu'), false, 'a click elsewhere on the desktop closes the menu');
    await takesReportedSize(page);
    // The window system moves the window at once and resizes it a moment later: a bar at the
    // bottom of the screen, growing upwards for its menu, first moves away from the pointer on
    // "⋯", which leaves it (and the focus with it) until the window has grown back under it.
    await page.click('#settings');
    await page.clock.runFor(30);
    assert.equal((await commands(page, 'resize_overlay')).length > 0, true);
    await page.evaluate(() => {
      document.documentElement.dispatchEvent(new PointerEvent('pointerleave'));
      window.dispatchEvent(new Event('blur'));
    });
    await page.clock.runFor(500);
    assert.equal(await visible(page, '#menu'), true, "the window's own move leaves the menu open");
    await takesReportedSize(page);
    await page.evaluate(() => document.documentElement.dispatchEvent(new PointerEvent('pointerleave')));
    await page.clock.runFor(100);
    assert.equal(await visible(page, '#menu'), false, 'once the window has its size, leaving it closes the menu');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// The window is sized from the page's report, so the open menu must be in it: under the bar near
// the top of the screen, over it near the bottom, at either scale and in a long language.
test('overlay: the open menu is inside the size the page reports, above or below the bar', async () => {
  const { context, page, errors } = await openPaused('/overlay.html');
  const lastSize = async () => (await commands(page, 'resize_overlay')).at(-1).args;
  const box = (selector) => page.evaluate((s) => document.querySelector(s).getBoundingClientRect().toJSON(), selector);
  try {
    for (const scale of [1, 1.5]) {
      for (const [locale, dashboardLabel, hideLabel] of [
        ['en', 'Dashboard', 'Hide overlay'],
        ['ko', '대시보드', '오버레이 숨기기'],
      ]) {
        for (const screenTop of [0, 900]) {
          const name = `${locale} ${scale * 100}% at y ${screenTop}`;
          await page.evaluate((y) => Object.defineProperty(window, 'screenY', { configurable: true, get: () => y }), screenTop);
          await page.evaluate(() => Object.defineProperty(screen, 'availHeight', { configurable: true, get: () => 1040 }));
          await fire(page, 'overlay-data', payload(['co 59%'], { locale, scale, dashboardLabel, hideLabel }));
          await page.clock.runFor(50);
          const closed = await lastSize();
          await page.click('#settings');
          await page.clock.runFor(50);
          const open = await lastSize();
          assert.ok(open.height >= closed.height + 60, `${name}: the window grows for the menu (${closed.height} -> ${open.height})`);
          // The real window gets the reported size; everything of the menu must lie inside it.
          await page.setViewportSize({ width: open.width, height: open.height });
          await page.clock.runFor(50);
          const menu = await box('#menu');
          const hide = await box('#menu-hide');
          const barBox = await box('#bar');
          assert.ok(hide.bottom <= open.height && menu.top >= 0 && menu.right <= open.width && menu.left >= 0, `${name}: the menu fits ${JSON.stringify(menu)} in ${open.width}x${open.height}`);
          assert.equal(menu.top > barBox.top, screenTop === 0, `${name}: the menu opens away from the nearer screen edge`);
          if (locale === 'ko' && scale === 1.5) await shot(page, `overlay-menu-${screenTop === 0 ? 'top' : 'bottom'}-ko-150.png`, 'body');
          await page.click('#settings');
          await page.clock.runFor(50);
          assert.ok((await lastSize()).height < open.height, `${name}: it shrinks back once the menu closes`);
          await page.setViewportSize({ width: 1280, height: 720 });
        }
      }
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// The native side grows the window upwards by the height the page reports over the bar, so the
// bar's place on the screen is its top in the window less that height: the same with the menu
// open or a bubble shown (each over the bar in the lower half of the screen, under it in the
// upper half) as at rest, at either scale.
test('overlay: the bar keeps its place on the screen while the window grows for the menu or a bubble', async () => {
  const { context, page, errors } = await openPaused('/overlay.html');
  const lastSize = async () => (await commands(page, 'resize_overlay')).at(-1).args;
  // The bar's top on a screen where the window's rest top is 0, once the window took the last size.
  const barOnScreen = async () => {
    const size = await lastSize();
    await page.setViewportSize({ width: size.width, height: size.height });
    await page.clock.runFor(50);
    const top = await page.evaluate(() => document.getElementById('bar').getBoundingClientRect().top);
    return Math.round((top - (size.heightAboveBar ?? 0)) * 100) / 100;
  };
  try {
    await page.evaluate(() => Object.defineProperty(screen, 'availHeight', { configurable: true, get: () => 1040 }));
    for (const scale of [1, 1.5]) {
      for (const screenTop of [200, 700]) {
        const name = `${scale * 100}% at y ${screenTop}`;
        // The window moves by whole pixels.
        const slack = 0.5;
        await page.evaluate((y) => Object.defineProperty(window, 'screenY', { configurable: true, get: () => y }), screenTop);
        await fire(page, 'overlay-data', payload(['co 59%'], { scale }));
        await page.clock.runFor(50);
        const rest = await barOnScreen();
        await page.click('#settings');
        await page.clock.runFor(50);
        const upward = await page.evaluate(() => document.getElementById('surface').classList.contains('menu-up'));
        assert.equal(upward, screenTop === 700, `${name}: the menu opens over the bar in the lower half`);
        const menuOpen = await barOnScreen();
        assert.ok(Math.abs(menuOpen - rest) <= slack, `${name}: the bar stays with the menu open (${rest} -> ${menuOpen})`);
        assert.equal((await lastSize()).heightAboveBar > 0, upward, `${name}: only a menu over the bar is over it`);
        await page.click('#settings');
        await page.clock.runFor(50);
        assert.equal((await lastSize()).heightAboveBar, 0, `${name}: nothing over the bar once the menu closed`);
        await fire(page, 'overlay-bubble', { title: 'Codex weekly limit at 90%', body: 'work has 10% left until Friday.' });
        await page.clock.runFor(50);
        const bubbleShown = await barOnScreen();
        assert.ok(Math.abs(bubbleShown - rest) <= slack, `${name}: the bar stays with a bubble shown (${rest} -> ${bubbleShown})`);
        const bubbleBox = await page.evaluate(() => document.getElementById('bubble').getBoundingClientRect().toJSON());
        const barBox = await page.evaluate(() => document.getElementById('bar').getBoundingClientRect().toJSON());
        assert.equal(bubbleBox.bottom <= barBox.top, screenTop === 700, `${name}: the bubble shows over the bar in the lower half, under it in the upper`);
        assert.equal((await lastSize()).heightAboveBar >= 40, screenTop === 700, `${name}: the height over the bar is the bubble's there`);
        const { height } = await lastSize();
        assert.ok(bubbleBox.top >= 0 && bubbleBox.bottom <= height, `${name}: the bubble fits the window ${JSON.stringify(bubbleBox)} in ${height}`);
        if (scale === 1) await shot(page, `overlay-bubble-${screenTop === 700 ? 'over' : 'under'}-bar.png`, 'body');
        await page.clock.runFor(9000);
        assert.equal(await visible(page, '#bubble'), false, `${name}: the bubble went`);
        assert.equal((await lastSize()).heightAboveBar, 0, `${name}: nothing over the bar once the bubble went`);
      }
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overlay: the terminal pack in the dark, with its figures', async () => {
  const { context, page } = await openPaused('/overlay.html');
  try {
    await fire(page, 'overlay-data', { ...payload(['co ab 0% / work 59%', 'cl 72%']), theme: 'dark', pack: 'cli', showResources: true });
    await fire(page, 'system-metrics', { cpu_percent: 23, mem_percent: 61 });
    await fire(page, 'overlay-bubble', { title: 'Codex weekly limit at 90%', body: 'work has 10% left until Friday.' });
    await page.clock.runFor(400);
    await shot(page, 'overlay-bar-cli-dark.png', '#surface');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('bar')).backgroundColor), 'rgba(16, 18, 19, 0.94)');
  } finally {
    await context.close();
  }
});

// ---- News toasts ----

const toastTexts = (page) => page.evaluate(() => [...document.querySelectorAll('.toast:not(.out) .toast-body')].map((body) => body.textContent));

test('news toast: the pending toast, texts as they are, the look of the main window', async () => {
  const pending = { title: '<b>New AI news</b>', body: '<img src=x onerror=alert(1)> models', source: 'A very long source name that is cut', theme: 'dark', pack: 'cli' };
  // The clock stands still: on a busy machine the page's load can outlast the toast's seven
  // seconds, and the toast would leave before the test looks.
  const { context, page, errors, policy } = await openPaused('/newstoast.html', { holds: ['take_pending_news_toast'] });
  try {
    assert.match(policy, /; script-src 'self' 'sha256-\S+' 'sha256-\S+'$/);
    await waitForCall(page, (c) => c.cmd === 'take_pending_news_toast', 'the page to ask for its toast');
    await page.evaluate((record) => window.__NORVEL_STUB__.release('take_pending_news_toast', record), pending);
    await page.waitForSelector('.toast');
    // It asks again until nothing is left.
    await waitForCall(page, (c, i, all) => all.filter((x) => x.cmd === 'take_pending_news_toast').length === 2, 'a second take');
    assert.deepEqual(
      (await stubRecord(page)).calls.map((c) => c.cmd),
      ['plugin:event|listen', 'take_pending_news_toast', 'take_pending_news_toast'],
    );
    assert.equal(await textOf(page, '.toast-label'), '<b>New AI news</b>');
    assert.equal(await textOf(page, '.toast-body'), '<img src=x onerror=alert(1)> models');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.toast b, .toast img').length), 0);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.pack]), ['dark', 'cli']);
    const source = await page.evaluate(() => {
      const element = document.querySelector('.toast-source');
      return { width: element.offsetWidth, overflow: getComputedStyle(element).textOverflow };
    });
    assert.ok(source.width === 130 && source.overflow === 'ellipsis', JSON.stringify(source));
    // No body: nothing shows, the look still changes; an unknown theme keeps the last one.
    await fire(page, 'news-toast', { title: 'x', body: '', theme: 'light', pack: 'classic' });
    assert.equal(await page.locator('.toast').count(), 1);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.pack]), ['light', 'classic']);
    await fire(page, 'news-toast', { body: 'no source', theme: 'sepia' });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
    assert.equal(await page.locator('.toast').last().locator('.toast-source').count(), 0);
    assert.deepEqual((await stubRecord(page)).violations, []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('news toast: five toasts show four at a time, the fifth when one has left; the window hides once, after the last', async () => {
  const { context, page, errors } = await openPaused('/newstoast.html');
  const story = (n) => `Story ${n}: agents learn to share the quota`;
  try {
    for (const n of [1, 2, 3, 4, 5]) {
      await fire(page, 'news-toast', { title: 'New AI news', body: story(n), source: 'Norvel Discover', theme: 'light', pack: 'classic' });
      await page.clock.runFor(100);
    }
    assert.deepEqual(await toastTexts(page), [1, 2, 3, 4].map(story), 'the fifth waits');
    await shot(page, 'newstoast-stack.png', '#stack');
    // The first leaves after its seven seconds; the fifth takes its place.
    await page.clock.runFor(6_600);
    await page.clock.runFor(600);
    await eventually(page, async () => (await toastTexts(page)).includes(story(5)), 'the fifth toast to show');
    assert.ok((await page.locator('.toast').count()) <= 4, 'never more than four on screen');
    assert.equal((await commands(page, 'hide_news_toast')).length, 0);
    await page.clock.runFor(7_700);
    await eventually(page, async () => (await page.locator('.toast').count()) === 0, 'every toast to leave');
    assert.equal((await commands(page, 'hide_news_toast')).length, 1, 'hidden once, after the last');
    // A later toast arrives by the event and hides the window again when it has left.
    await fire(page, 'news-toast', { body: 'One more' });
    await page.clock.runFor(7_700);
    assert.equal((await commands(page, 'hide_news_toast')).length, 2);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('news toast: a new page takes every toast kept for it, in order, until none is left', async () => {
  const { context, page, errors } = await openPaused('/newstoast.html', { holds: ['take_pending_news_toast'] });
  try {
    // The native side answers with each kept toast in turn, then null.
    for (const n of [1, 2, 3]) {
      await eventually(page, async () => (await commands(page, 'take_pending_news_toast')).length === n, `take number ${n}`);
      // Held again in the same turn: the page's next take comes only after it.
      await page.evaluate(([body, more]) => {
        const stub = window.__NORVEL_STUB__;
        stub.release('take_pending_news_toast', { body });
        if (more) stub.held.take_pending_news_toast = [];
      }, [`kept ${n}`, n < 3]);
    }
    await eventually(page, async () => (await commands(page, 'take_pending_news_toast')).length === 4, 'a fourth take');
    assert.deepEqual(await toastTexts(page), ['kept 1', 'kept 2', 'kept 3']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('both companion pages stay quiet without the bridge', async () => {
  for (const pagePath of ['/overlay.html', '/newstoast.html']) {
    const { context, page, errors } = await load(shared, pagePath, { bridge: false });
    try {
      await page.waitForTimeout(100);
      assert.deepEqual(errors, [], pagePath);
      assert.equal(await page.evaluate(() => document.querySelectorAll('.toast').length), 0);
    } finally {
      await context.close();
    }
  }
  assert.ok(fs.existsSync(SHOTS));
});
