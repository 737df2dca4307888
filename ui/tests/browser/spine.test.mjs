// The main page's spine in Chromium against the stub bridge: start-up routing, the native events,
// rendering and morphing, window modes, keyboard and focus, and actions.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { afterFrame, clearCalls, endMutationWatch, eventually, fire, load, sinceLastMutation, stubRecord, takeMutations, timeLeft, useSite, waitForCall, watchMutations } from './support/harness.mjs';

const shared = useSite();

const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09' };

// Opens the main page and waits for its first render.
async function start(options = {}) {
  const opened = await load(shared, '/', options);
  await opened.page.waitForSelector('#app > .window-root');
  return opened;
}

const callsNamed = async (page, cmd) => (await stubRecord(page)).calls.filter((call) => call.cmd === cmd);
const rootClass = (page) => page.evaluate(() => document.querySelector('#app > .window-root').className);
const route = (page) => page.evaluate(() => document.querySelector('.soft-dashboard-shell')?.dataset.route ?? null);

// The changes to the page's view while `step` runs and a moment after; with `drawn`, waits until
// there is at least one (the view is drawn again) instead of the moment.
async function countMutations(page, step, { drawn = false } = {}) {
  await watchMutations(page, { selector: '#app' });
  await step();
  let seen = 0;
  if (drawn) {
    await eventually(page, async () => (seen += (await takeMutations(page)).length) > 0, 'the view drawn again');
  } else {
    await page.waitForTimeout(50);
  }
  return seen + (await endMutationWatch(page)).length;
}

// Waits until the view's elements have stopped changing for half a second: markup a test puts
// into the view before then can be drawn over by a render the start-up still had coming (on a
// busy machine, after the test's first steps).
async function heldStill(page) {
  await watchMutations(page, { selector: '#app', init: { subtree: true, childList: true } });
  await eventually(page, async () => (await sinceLastMutation(page)) >= 500, 'the view to hold still');
  await endMutationWatch(page);
}

// Puts test markup at the end of the shown module's content once the view holds still.
async function intoContent(page, html) {
  await heldStill(page);
  await page.evaluate((markup) => document.querySelector('.soft-module-content').insertAdjacentHTML('beforeend', markup), html);
}

// What the program answers on a machine without a telemetry key.
const ACCOUNT_REPLIES = {
  telemetry_config: { configured: false },
  get_device_identity: {
    deviceId: '5d41402abc4b2a76b9719d911017c5925d41402abc4b2a76b9719d911017c592',
    platform: 'linux',
    role: 'desktop',
    appVersion: '0.1.0',
    osVersion: 'Debian GNU/Linux 12',
    arch: 'x86_64',
    hostnameHash: 'c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00',
    storagePath: '/home/user/.norvel/device-id',
  },
};

test('first launch opens the set-up view and asks the window to show it', async () => {
  const { context, page, errors } = await start({ replies: ACCOUNT_REPLIES });
  try {
    await waitForCall(page, (c) => c.cmd === 'show_window', 'the show_window call');
    assert.equal(await rootClass(page), 'window-root view-setup');
    assert.deepEqual((await callsNamed(page, 'show_window')).map((c) => c.args), [{ view: 'setup' }]);
    assert.deepEqual((await callsNamed(page, 'set_window_mode')).map((c) => c.args.view), ['setup']);
    // The native side hears the pet, the frame theme and the tray texts.
    assert.deepEqual((await callsNamed(page, 'set_mascot_style')).map((c) => c.args), [{ style: 'cuteCatOrange' }]);
    assert.deepEqual((await callsNamed(page, 'set_native_theme')).map((c) => c.args), [{ theme: 'system' }]);
    const [tray] = await callsNamed(page, 'set_tray_preferences');
    assert.deepEqual(tray.args.preferences.menu, {
      dashboard: 'Dashboard',
      overlay: 'Overlay settings',
      settings: 'Settings',
      refresh: 'Refresh',
      connector: 'Connector status & repair',
      quit: 'Quit',
    });
    assert.equal(tray.args.preferences.active, '{n} active');
    // The features' native events are heard in the page's fixed order, the appearance read right
    // after its own subscription.
    const { calls } = await stubRecord(page);
    const heard = calls.filter((c) => c.cmd === 'plugin:event|listen' || c.cmd === 'native_appearance').map((c) => c.args.event ?? c.cmd);
    assert.deepEqual(heard, [
      'connector-install-status',
      'overlay-hidden',
      'snapshot-updated',
      'navigate-view',
      'main-window-visibility',
      'window-focus',
      'window-blur',
      'native-appearance',
      'native_appearance',
      'open-provider-detail',
      'open-overlay-destination',
      'overlay-position-changed',
      'refresh-requested',
      'system-metrics',
      'google-sign-in-link',
    ]);
    assert.equal(tray.args.preferences.animate, true);
    // The telemetry set-up and the device identity are asked for once each.
    await waitForCall(page, (c) => c.cmd === 'get_device_identity', 'the device identity request');
    assert.ok((await callsNamed(page, 'telemetry_config')).length === 1);
    assert.ok((await callsNamed(page, 'get_device_identity')).length === 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('norVel.mascotStyle')), 'cuteCatOrange');
    // Nothing goes wrong later either.
    await page.waitForTimeout(100);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a later launch opens the dashboard; an older what\'s-new id also shows the window', async () => {
  const cases = [
    [FIRST_RUN_DONE, 'overview', []],
    [{ didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'older' }, 'overview', [{ view: 'dashboard' }]],
    [{ didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'older', 'norvel.dashboard.selectedTab': 'reports' }, 'history/reports', [{ view: 'dashboard' }]],
    [{ 'norVel.didCompleteFirstRunSetup': '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09' }, 'overview', []],
  ];
  for (const [storage, expected, shows] of cases) {
    const { context, page, errors } = await start({ storage });
    try {
      await waitForCall(page, (c) => c.cmd === 'get_snapshot', 'the snapshot read');
      assert.equal(await rootClass(page), 'window-root view-dashboard');
      assert.equal(await route(page), expected);
      assert.deepEqual((await callsNamed(page, 'show_window')).map((c) => c.args), shows);
      assert.deepEqual((await callsNamed(page, 'set_window_mode')).map((c) => c.args), [{ view: 'app', cssScale: 1 }]);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

test('legacy storage keys are moved before the state is read', async () => {
  const { context, page } = await start({ storage: { ...FIRST_RUN_DONE, 'norVel.language': 'ja', 'norVel.appearance': 'dark' } });
  try {
    const stored = await page.evaluate(() => ({
      language: localStorage.getItem('norVel.appLanguage'),
      legacyLanguage: localStorage.getItem('norVel.language'),
      appearance: localStorage.getItem('norvel.appearance'),
    }));
    assert.deepEqual(stored, { language: 'ja', legacyLanguage: null, appearance: 'dark' });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.equal(await page.locator('.soft-module-header h1').textContent(), '概要');
    const [tray] = await callsNamed(page, 'set_tray_preferences');
    assert.equal(tray.args.preferences.menu.quit, '終了');
  } finally {
    await context.close();
  }
});

test('native events reach their handlers', async () => {
  const { context, page, errors } = await start({
    storage: FIRST_RUN_DONE,
    replies: { native_appearance: { backdrop: 'mica', accent: '#0078D4', accentDark1: '#00426f', accentLight2: 'not a colour' } },
  });
  try {
    await eventually(page, () => page.evaluate(() => document.documentElement.dataset.backdrop === 'mica'), 'the native appearance');
    const accents = () =>
      page.evaluate(() => ['--sys-accent', '--sys-accent-dark-1', '--sys-accent-light-2'].map((p) => document.documentElement.style.getPropertyValue(p)));
    assert.deepEqual(await accents(), ['#0078d4', '#00426f', '']);
    await fire(page, 'native-appearance', { backdrop: 'glass', accentDark1: '#123' });
    assert.deepEqual(await accents(), ['', '', '']);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.backdrop), 'none');

    await clearCalls(page);
    await fire(page, 'navigate-view', 'popover');
    assert.equal(await rootClass(page), 'window-root view-popover');
    await fire(page, 'navigate-view', 'nowhere');
    assert.equal(await rootClass(page), 'window-root view-dashboard');
    await fire(page, 'navigate-view', '');
    assert.equal(await rootClass(page), 'window-root view-popover');
    assert.deepEqual((await callsNamed(page, 'set_window_mode')).map((c) => c.args.view), ['popover', 'app', 'popover']);

    await fire(page, 'open-overlay-destination', 'settings');
    assert.equal(await route(page), 'settings');
    assert.equal(await rootClass(page), 'window-root view-settings');
    await fire(page, 'open-overlay-destination', 'whats-new');
    assert.equal(await rootClass(page), 'window-root view-dashboard');
    assert.equal(await route(page), 'overview', 'the slides open over the dashboard as it stands');
    assert.equal(await page.locator('[data-modal="corvane"]').count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.dashboard.selectedTab')), null);
    const untouched = await countMutations(page, () => fire(page, 'open-overlay-destination', 'elsewhere'));
    assert.equal(untouched, 0, 'an unknown destination is ignored');

    await fire(page, 'overlay-position-changed', { x: 12, y: -40 });
    await fire(page, 'overlay-position-changed', { x: 'left', y: 3 });
    await fire(page, 'overlay-hidden', null);
    assert.deepEqual(
      await page.evaluate(() => ['norVel.overlay.customX', 'norVel.overlay.customY', 'norVel.overlay.enabled'].map((k) => localStorage.getItem(k))),
      ['12', '-40', '0'],
    );

    await fire(page, 'open-provider-detail', 'antigravity');
    await page.waitForSelector('.provider-detail-window');
    assert.equal(await page.evaluate(() => localStorage.getItem('norVel.drilldown.provider')), 'gemini');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.soft-dashboard-shell');
    assert.equal(await route(page), 'providers');

    await clearCalls(page);
    await fire(page, 'refresh-requested', null);
    await fire(page, 'window-focus', null);
    await waitForCall(page, (c) => c.cmd === 'is_window_visible', 'the visibility question');
    assert.ok((await callsNamed(page, 'get_snapshot')).length === 1);

    await fire(page, 'snapshot-updated', { source: 'connector', activity: { processCount: 0 } });
    assert.match(await page.locator('.soft-detail-footer').textContent(), /Connected locally · norveld/);
    await fire(page, 'system-metrics', { cpu_percent: 3 });
    await fire(page, 'main-window-visibility', true);
    // The figures come only while a window shows: coming into view, the page asks for them.
    await fire(page, 'main-window-visibility', false);
    await clearCalls(page);
    await fire(page, 'main-window-visibility', true);
    await waitForCall(page, (c) => c.cmd === 'get_system_metrics', 'the latest figures once the window shows');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('install status: a failed install shows its reason; an unknown state changes nothing', async () => {
  const { context, page } = await start({ storage: FIRST_RUN_DONE });
  try {
    await fire(page, 'connector-install-status', { state: 'FAILED', message: ' setup: EMBEDDED_PYTHON_FAILED ' });
    assert.match(await page.locator('.toast').textContent(), /^Python 3 is required to install the connector\./);
    await fire(page, 'connector-install-status', { state: 'failed', message: 'disk full' });
    assert.equal(await page.locator('.toast').textContent(), 'disk full');
    await fire(page, 'connector-install-status', { state: 'success', message: 'Connector installed.' });
    assert.equal(await page.locator('.toast').textContent(), 'Connector install started — it will connect automatically in a moment.');
    assert.equal(await countMutations(page, () => fire(page, 'connector-install-status', { state: 'paused' })), 0);
  } finally {
    await context.close();
  }
});

test('renders morph in place: focus and canvas sizes survive, identical renders change nothing', async () => {
  const { context, page } = await start({ storage: FIRST_RUN_DONE });
  try {
    // The painter gives the canvas its pixel size (its displayed 24 px at ratio 1).
    await page.waitForFunction(() => document.querySelector('.brand-mascot')?.width === 24);
    await page.evaluate(() => {
      const canvas = document.querySelector('.brand-mascot');
      canvas.__marker = 'kept';
      document.querySelector('[data-route="providers"]').focus();
    });
    const snapshot = { source: 'connector' };
    await fire(page, 'snapshot-updated', snapshot);
    assert.match(await page.locator('.soft-detail-footer').textContent(), /Connected locally/);
    assert.deepEqual(
      await page.evaluate(() => {
        const canvas = document.querySelector('.brand-mascot');
        return [canvas.__marker, canvas.width, canvas.height, document.activeElement.dataset.route];
      }),
      ['kept', 24, 24, 'providers'],
    );
    assert.equal(await countMutations(page, () => fire(page, 'snapshot-updated', snapshot)), 0);

    // Switching screens resets the module scroll; the same screen keeps it.
    await page.evaluate(() => {
      const tall = document.createElement('style');
      // Without scroll anchoring, so the overview's own change of height above the fold moves nothing.
      tall.textContent = '.soft-module-content { min-height: 3000px; } .soft-module-scroll { overflow-anchor: none; }';
      document.head.append(tall);
      document.querySelector('.soft-module-scroll').scrollTop = 500;
    });
    await fire(page, 'snapshot-updated', { source: 'process-scan' });
    assert.equal(await page.evaluate(() => document.querySelector('.soft-module-scroll').scrollTop), 500);
    await fire(page, 'navigate-view', 'settings');
    assert.equal(await page.evaluate(() => document.querySelector('.soft-module-scroll').scrollTop), 0);
  } finally {
    await context.close();
  }
});

test('while the document is hidden renders wait; showing it renders once', async () => {
  const { context, page } = await start({ storage: FIRST_RUN_DONE });
  try {
    await page.evaluate(() => {
      window.__hidden = true;
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => window.__hidden });
    });
    assert.equal(await countMutations(page, () => fire(page, 'snapshot-updated', { source: 'connector' })), 0);
    const mutations = await countMutations(
      page,
      () =>
        page.evaluate(() => {
          window.__hidden = false;
          document.dispatchEvent(new Event('visibilitychange'));
        }),
      { drawn: true },
    );
    assert.ok(mutations > 0);
    assert.match(await page.locator('.soft-detail-footer').textContent(), /Connected locally/);
  } finally {
    await context.close();
  }
});

test('the popover reports its content height; a growth below 2 pixels is not reported', async () => {
  // A popover whose content is shorter than the window reports its content's height in both
  // packs (the window shrinks to it, and does not creep); showing the window again reports it
  // again, since the native side opens the window at its default height.
  const contentHeight = (page) =>
    page.evaluate(() => {
      const height = (selector) => document.querySelector(selector).offsetHeight;
      return Math.ceil(height('.soft-popover-header') + height('.soft-popover-body') + height('.soft-popover-footer') + 2);
    });
  for (const pack of ['classic', 'cli']) {
    const { context, page } = await start({ storage: { ...FIRST_RUN_DONE, 'norvel.visualPack': pack } });
    try {
      await fire(page, 'navigate-view', 'popover');
      await waitForCall(page, (c) => c.cmd === 'set_popover_content_height', `the ${pack} height`);
      const content = await contentHeight(page);
      assert.ok(content < 760, `${pack}: content ${content} is shorter than the window`);
      await page.waitForTimeout(300);
      assert.deepEqual((await callsNamed(page, 'set_popover_content_height')).map((c) => c.args.height), [content], pack);
      await fire(page, 'main-window-visibility', true);
      await eventually(page, async () => (await callsNamed(page, 'set_popover_content_height')).length === 2, 'the height again on show');
      assert.deepEqual((await callsNamed(page, 'set_popover_content_height')).map((c) => c.args.height), [content, content], pack);
    } finally {
      await context.close();
    }
  }
  const { context, page } = await start({ storage: FIRST_RUN_DONE });
  try {
    await clearCalls(page);
    await fire(page, 'navigate-view', 'popover');
    const [first] = await waitForCall(page, (c) => c.cmd === 'set_popover_content_height', 'the first height').then(() =>
      callsNamed(page, 'set_popover_content_height'),
    );
    assert.equal(first.args.cssScale, 1);
    assert.ok(first.args.height > 80, `height ${first.args.height}`);
    // Content taller than the window: the height follows the content.
    const grow = (pixels) =>
      page.evaluate((h) => {
        let spacer = document.querySelector('#spacer');
        if (!spacer) {
          spacer = document.createElement('div');
          spacer.id = 'spacer';
          document.querySelector('.soft-popover-body').append(spacer);
        }
        spacer.style.height = `${h}px`;
      }, pixels);
    const heights = async () => (await callsNamed(page, 'set_popover_content_height')).map((c) => c.args.height);
    await grow(1000);
    await eventually(page, async () => (await heights()).length === 2, 'the tall height');
    const tall = (await heights())[1];
    assert.ok(tall > 1000, `tall height ${tall}`);
    await grow(1001);
    await page.waitForTimeout(400);
    assert.equal((await heights()).length, 2, 'one pixel is not reported');
    await grow(1003);
    await eventually(page, async () => (await heights()).length === 3, 'the grown height');
    assert.equal((await heights())[2], tall + 3);
  } finally {
    await context.close();
  }
});

test('keyboard: dashboard shortcuts, Escape in the popover, and the modal focus trap', async () => {
  const { context, page } = await start({ storage: FIRST_RUN_DONE });
  try {
    await page.keyboard.press('Control+4');
    assert.equal(await route(page), 'history/activity');
    await page.keyboard.press('ArrowRight');
    assert.equal(await route(page), 'history/reports');
    await page.keyboard.press('Control+,');
    assert.equal(await rootClass(page), 'window-root view-settings');
    assert.equal(await countMutations(page, () => page.keyboard.press('ArrowDown')), 0, 'settings is the last destination');
    await page.keyboard.press('ArrowUp');
    assert.equal(await route(page), 'appearance');
    await page.keyboard.press('Control+1');
    assert.equal(await countMutations(page, () => page.keyboard.press('ArrowUp')), 0, 'overview is the first destination');

    // A modal traps the focus and gives it back when it goes.
    await page.focus('[data-route="usage"]');
    await page.evaluate(() => {
      document.querySelector('.window-root').insertAdjacentHTML(
        'beforeend',
        '<div class="modal-backdrop"><div role="dialog" aria-modal="true" data-modal="corvane" tabindex="-1"><button id="one">One</button><button id="two">Two</button><button id="hidden" hidden>Hidden</button></div></div>',
      );
    });
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.dataset.route || document.activeElement.tagName);
    await eventually(page, async () => (await focused()) === 'one', 'the focus to move into the modal');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'two');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'one', 'Tab from the last goes to the first');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'two', 'Shift+Tab from the first goes to the last');
    await page.evaluate(() => document.querySelector('[data-route="providers"]').focus());
    assert.equal(await focused(), 'one', 'focus behind the modal returns into it');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => localStorage.getItem('norvel.whatsNew.lastSeenVersion')), 'marrowby-2026.09');
    await page.evaluate(() => document.querySelector('.modal-backdrop').remove());
    await eventually(page, async () => (await focused()) === 'usage', 'the focus to come back');

    // Escape in the popover hides the window, unless a modal took the key.
    await fire(page, 'navigate-view', 'popover');
    await clearCalls(page);
    await page.evaluate(() => {
      document.querySelector('.window-root').insertAdjacentHTML(
        'beforeend',
        '<div class="modal-backdrop"><div role="dialog" aria-modal="true" data-modal="corvane"><button>Close</button></div></div>',
      );
    });
    await page.waitForTimeout(50);
    await page.keyboard.press('Escape');
    assert.deepEqual(await callsNamed(page, 'hide_window'), []);
    await page.evaluate(() => document.querySelector('.modal-backdrop').remove());
    await page.keyboard.press('Escape');
    await waitForCall(page, (c) => c.cmd === 'hide_window', 'hide_window');
  } finally {
    await context.close();
  }
});

test('the providers table and its alias field take their keys; other keys go on to the dashboard', async () => {
  const { context, page } = await start({ storage: FIRST_RUN_DONE });
  try {
    const rows = ['codex', 'claude', 'gemini'].map((id) => `<button data-action="providers-select-row" data-row="${id}" data-provider="${id}">${id}</button>`).join('');
    await intoContent(page, `<div data-providers-table tabindex="0">${rows}<input data-provider-alias-input="codex:work"></div>`);
    const stored = (key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
    await page.focus('[data-providers-table]');
    await page.keyboard.press('J');
    assert.deepEqual(await stored('norvel.providers.order'), ['claude', 'codex', 'gemini'], '"J" acts as "j" on the first row');
    await page.keyboard.press('ArrowDown');
    assert.equal(await route(page), 'overview', 'the table took the arrow from the rail');
    // The table takes the focus back on the frame after its key; the test's focus comes after.
    await afterFrame(page);
    await page.focus('[data-provider-alias-input]');
    await page.keyboard.type('jk');
    await page.keyboard.press('Enter');
    assert.deepEqual(await stored('norvel.providers.aliases'), { 'codex:work': 'jk' }, 'letters type in the alias field; Enter saves');
    assert.deepEqual(await stored('norvel.providers.order'), ['claude', 'codex', 'gemini']);
    await page.evaluate(() => {
      document.querySelector('[data-providers-table]').remove();
      document.querySelector('[data-route="overview"]').focus();
    });
    await page.keyboard.press('ArrowDown');
    assert.equal(await route(page), 'usage/limits', 'without a table the arrow moves through the rail');
  } finally {
    await context.close();
  }
});

// A desktop without a browser that starts: the link is not lost in silence, it goes on the
// clipboard with a notice that says so.
test('a link no browser could open ends on the clipboard with a notice', async () => {
  const failure = 'no browser could be opened: xdg-open exited with status 3';
  const { context, page, errors } = await start({ storage: FIRST_RUN_DONE, failures: { open_external_url: failure } });
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.click('.soft-detail-footer [data-action="open"]');
    const url = 'https://github.com/dalmore/norvel-releases/issues';
    await eventually(page, async () => (await page.locator('.toast').count()) === 1, 'the notice');
    assert.equal(await page.locator('.toast').textContent(), `No web browser could be opened, so the link is on your clipboard: ${url}`);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), url);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// An address the native side will not open is refused in so many words, and the clipboard keeps
// what it held.
test('a link the native side refuses says it was refused and leaves the clipboard alone', async () => {
  const { context, page, errors } = await start({ storage: FIRST_RUN_DONE, failures: { open_external_url: 'unsupported url' } });
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.evaluate(() => navigator.clipboard.writeText('kept'));
    await page.click('.soft-detail-footer [data-action="open"]');
    await eventually(page, async () => (await page.locator('.toast').count()) === 1, 'the notice');
    assert.equal(await page.locator('.toast').textContent(), 'This address was refused and not opened: https://github.com/dalmore/norvel-releases/issues');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'kept');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('actions: clicks on icons, links, quit and drags', async () => {
  const { context, page } = await start({ storage: FIRST_RUN_DONE });
  try {
    await clearCalls(page);
    await page.click('.soft-detail-footer [data-action="refresh"] svg');
    await waitForCall(page, (c) => c.cmd === 'get_snapshot', 'the refresh from the icon');

    await page.click('.soft-detail-footer [data-action="open"]');
    await waitForCall(page, (c) => c.cmd === 'open_external_url', 'the link');
    assert.deepEqual((await callsNamed(page, 'open_external_url'))[0].args, { url: 'https://github.com/dalmore/norvel-releases/issues' });

    // The quit question is the page's own dialog: Cancel and Escape keep the program, Quit quits.
    const question = '[data-modal="quit"]';
    await page.click('.soft-detail-footer [data-action="quit"]');
    await page.waitForSelector(question);
    assert.equal(await page.locator(`${question} h2`).textContent(), 'Quit Nor Vel?');
    assert.deepEqual(await page.locator(`${question} button`).allTextContents(), ['Cancel', 'Quit']);
    await page.click(`${question} [data-action="quit-cancel"]`);
    await page.waitForSelector(question, { state: 'detached' });
    await page.click('.soft-detail-footer [data-action="quit"]');
    await page.waitForSelector(question);
    await page.keyboard.press('Escape');
    await page.waitForSelector(question, { state: 'detached' });
    assert.deepEqual(await callsNamed(page, 'quit_app'), []);
    await page.click('.soft-detail-footer [data-action="quit"]');
    await page.click(`${question} [data-action="quit-confirm"]`);
    await waitForCall(page, (c) => c.cmd === 'quit_app', 'quit_app');

    // A link that is not http or https is not opened.
    await clearCalls(page);
    await intoContent(page, '<button id="bad" data-action="open" data-url="javascript:alert(1)">x</button>');
    await page.click('#bad');
    await page.waitForTimeout(50);
    assert.deepEqual(await callsNamed(page, 'open_external_url'), []);

    await fire(page, 'navigate-view', 'popover');
    await clearCalls(page);
    await page.mouse.move(0, 0);
    const header = await page.locator('.soft-popover-brand span').boundingBox();
    await page.mouse.move(header.x + 5, header.y + 5);
    await page.mouse.down();
    await page.mouse.up();
    await waitForCall(page, (c) => c.cmd === 'start_window_drag', 'the drag');
    await clearCalls(page);
    // Placed and pressed in one go: a render between the two would take the button away.
    await page.evaluate(() => {
      document.querySelector('.soft-popover-header').insertAdjacentHTML('beforeend', '<button id="in-header">x</button>');
      const init = { button: 0, bubbles: true, cancelable: true, composed: true };
      document.querySelector('#in-header').dispatchEvent(new MouseEvent('mousedown', init));
    });
    await page.locator('.soft-popover-brand span').dispatchEvent('mousedown', { button: 2 });
    await page.waitForTimeout(50);
    assert.deepEqual(await callsNamed(page, 'start_window_drag'), [], 'a button in the header, or another mouse button, does not drag');
  } finally {
    await context.close();
  }
});

test('copying: "Copied" shows only when the copy went through', async () => {
  for (const works of [true, false]) {
    const { context, page } = await start({ storage: FIRST_RUN_DONE });
    try {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      if (!works) {
        await page.evaluate(() => {
          navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
          document.execCommand = () => false;
        });
      }
      await intoContent(page, '<button id="copy" data-action="copy" data-copy="doctor">Copy</button>');
      await page.click('#copy');
      if (works) {
        await eventually(page, async () => (await page.locator('.toast').count()) === 1, 'the "Copied" toast');
        assert.equal(await page.locator('.toast').textContent(), 'Copied');
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'norvel doctor --json');
        await page.waitForSelector('.toast', { state: 'detached', timeout: timeLeft() });
      } else {
        await page.waitForTimeout(100);
        assert.equal(await page.locator('.toast').count(), 0);
      }
    } finally {
      await context.close();
    }
  }
});

test('the looks: cli pack and dark scheme set the root attributes and the frame theme', async () => {
  const cases = [
    [{ 'norvel.visualPack': 'cli', 'norvel.appearance': 'light' }, 'light', ['cli', 'dark'], 'dark'],
    [{ 'norvel.appearance': 'system' }, 'dark', ['classic', 'dark'], 'system'],
    [{ 'norvel.appearance': 'light' }, 'dark', ['classic', 'light'], 'light'],
  ];
  for (const [storage, colorScheme, attributes, nativeTheme] of cases) {
    const { context, page } = await start({ storage: { ...FIRST_RUN_DONE, ...storage }, colorScheme });
    try {
      assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.pack, document.documentElement.dataset.theme]), attributes);
      assert.deepEqual((await callsNamed(page, 'set_native_theme')).map((c) => c.args.theme), [nativeTheme]);
      if (attributes[0] === 'cli') {
        const font = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
        assert.match(font, /^"Cascadia Mono", "Cascadia Code", Consolas, "DejaVu Sans Mono"/);
        assert.equal(await page.locator('.soft-dashboard-brand span').textContent(), 'norvel');
      }
    } finally {
      await context.close();
    }
  }
});

test('without the bridge the page polls the connector and stays quiet', async () => {
  let requests = 0;
  const { context, page, errors } = await start({
    bridge: false,
    storage: FIRST_RUN_DONE,
    route: (intercepted) => {
      requests += 1;
      return intercepted.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ source: 'connector' }) });
    },
  });
  try {
    await eventually(page, () => requests >= 3, 'three snapshot reads', 8_000);
    assert.match(await page.locator('.soft-detail-footer').textContent(), /Connected locally/);
    assert.equal(await rootClass(page), 'window-root view-dashboard');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('choosing a language re-renders in it and re-sends the tray texts; quiet-hours fields take valid times', async () => {
  const { context, page } = await start({ storage: { ...FIRST_RUN_DONE, 'norVel.language': 'en' } });
  try {
    await clearCalls(page);
    await intoContent(page, '<button id="lang" data-action="language" data-language="ko">한국어</button>');
    await page.click('#lang');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ko');
    assert.equal(await page.locator('.soft-module-header h1').textContent(), '개요');
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('norVel.appLanguage'), localStorage.getItem('norVel.language')]), ['ko', null]);
    const trays = await callsNamed(page, 'set_tray_preferences');
    assert.equal(trays.length, 1);
    assert.equal(trays[0].args.preferences.menu.dashboard, '대시보드');

    await intoContent(page, '<input id="start" type="text" data-quiet-hours-time="start">');
    const enter = async (text) => {
      await page.fill('#start', text);
      await page.dispatchEvent('#start', 'change');
      return page.evaluate(() => localStorage.getItem('norvel.notifications.quietHours.startMinutes'));
    };
    assert.equal(await enter('7:05'), '425');
    await intoContent(page, '<input id="start" type="text" data-quiet-hours-time="start">');
    assert.equal(await enter('25:00'), '425', 'an invalid time keeps the previous value');
  } finally {
    await context.close();
  }
});
