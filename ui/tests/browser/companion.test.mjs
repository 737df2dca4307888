// The main page's companion features in Chromium against the stub bridge: the settings tabs, the
// update panel against a routed release list, the appearance destination and its mascot picker,
// and the overlay bar's control (its window, its data and bubbles, its settings card).
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { clearCalls, eventually, fire, load, stubRecord, useSite, waitForCall } from './support/harness.mjs';
import { RELEASE_LIST_URL } from './support/site.mjs';

const shared = useSite();
const SHOTS = process.env.NORVEL_SHOT_DIR ?? os.tmpdir();
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', 'norVel.appLanguage': 'en' };
const SHA = '9f'.repeat(32);
const DOWNLOAD = 'https://github.com/dalmore/norvel-releases/releases/download/v26.48.0/NorvelSetup.exe';
const RELEASE_PAGE = 'https://github.com/dalmore/norvel-releases/releases/tag/v26.48.0';
const MANIFEST_URL = 'https://github.com/dalmore/norvel-releases/releases/download/v26.48.0/latest-windows.json';

const RELEASES = [
  { tag_name: 'v26.49.0-nightly', assets: [{ name: 'notes.txt' }] },
  {
    tag_name: 'v26.48.0',
    html_url: RELEASE_PAGE,
    body: 'Quota strip rotates per account.\nFaster connector start.\nSmaller fixes.',
    assets: [
      { name: 'NorvelSetup.exe', browser_download_url: DOWNLOAD },
      { name: 'latest-windows.json', browser_download_url: MANIFEST_URL, url: 'https://api.github.com/repos/dalmore/norvel-releases/releases/assets/7' },
    ],
  },
];
const MANIFEST = JSON.stringify({ version: 'v26.48.0-rc1', downloadUrl: DOWNLOAD, sha256: SHA });

async function start(options = {}) {
  const opened = await load(shared, '/', { storage: FIRST_RUN_DONE, ...options, replies: { is_window_visible: true, ...options.replies } });
  await opened.page.waitForSelector('#app > .window-root');
  return opened;
}

const callsNamed = async (page, cmd) => (await stubRecord(page)).calls.filter((call) => call.cmd === cmd);
const emitted = async (page, event) => (await callsNamed(page, 'plugin:event|emit')).filter((call) => call.args.event === event).map((call) => call.args.payload);
const textOf = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const shot = (page, name) => page.screenshot({ path: path.join(SHOTS, name), fullPage: true });

async function openSettings(page) {
  await fire(page, 'navigate-view', 'settings');
  await page.waitForSelector('.settings-soft-stack');
}

async function openAppearance(page) {
  await fire(page, 'navigate-view', 'dashboard');
  await page.click('.soft-rail-item[data-route="appearance"]');
  await page.waitForSelector('.appearance-overlay-card');
}

test('settings: the tabs, the General cards, the launch and tray animation switches and the budget inputs', async () => {
  const { context, page, errors } = await start({
    replies: {
      get_launch_at_login: { enabled: true, status: 'enabled', message: 'Registered in the autostart folder' },
      set_launch_at_login: { enabled: false, status: 'disabled', message: 'Not registered in the autostart folder' },
    },
  });
  try {
    await openSettings(page);
    const tabs = await page.evaluate(() => [...document.querySelectorAll('.soft-module-header .soft-segmented button')].map((b) => [b.dataset.value, b.textContent, b.getAttribute('aria-pressed')]));
    assert.deepEqual(tabs, [
      ['general', 'General', 'true'],
      ['privacy', 'Privacy & Telemetry', 'false'],
      ['updates', 'Updates', 'false'],
      ['notifications', 'Notifications', 'false'],
    ]);
    const titles = () => page.evaluate(() => [...document.querySelectorAll('.settings-soft-card .soft-card-header strong')].map((s) => s.textContent));
    assert.deepEqual(await titles(), ['Startup', 'Linux Tray', 'Monthly budgets']);
    assert.equal(await page.locator('[data-action="open"][data-url^="ms-settings:"]').count(), 0, 'no Windows settings link here');
    // Launch at log-on: the start-up sync found it on; the switch turns it off through the native side.
    const startupSwitch = () => page.evaluate(() => {
      const b = document.querySelector('[data-action="toggle-startup"]');
      return [b.getAttribute('aria-pressed'), b.getAttribute('aria-label'), b.title, b.disabled];
    });
    await eventually(page, async () => (await startupSwitch())[0] === 'true', 'the state the start-up sync found');
    assert.deepEqual(await startupSwitch(), ['true', 'Disable', 'Disable', false]);
    assert.equal(await stored(page, 'norvel.launchAtLogin.enabled'), '1', 'the first state seen is remembered');
    await clearCalls(page);
    await page.click('[data-action="toggle-startup"]');
    const asked = await waitForCall(page, (c) => c.cmd === 'set_launch_at_login', 'the launch-at-log-on change');
    assert.deepEqual(asked.find((c) => c.cmd === 'set_launch_at_login').args, { enabled: false });
    await eventually(page, async () => (await startupSwitch())[0] === 'false', 'the switch shows the new state');
    assert.deepEqual(await startupSwitch(), ['false', 'Enable', 'Enable', false]);
    assert.equal(await stored(page, 'norvel.launchAtLogin.enabled'), '0');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.settings-budget-input')].map((i) => i.dataset.provider)), ['codex', 'claude']);
    await shot(page, 'settings-general.png');
    // The budget inputs serve the limits' save and clear.
    await page.fill('.settings-budget-input[data-provider="claude"]', '$1,234.567');
    await page.click('[data-action="save-budget-cap"][data-provider="claude"]');
    assert.equal(await stored(page, 'norvel.budget.claude'), '1234.57');
    assert.equal(await page.inputValue('.settings-budget-input[data-provider="claude"]'), '1234.57');
    await page.click('[data-action="clear-budget-cap"][data-provider="claude"]');
    assert.equal(await stored(page, 'norvel.budget.claude'), null);

    // The tray animation switch stores its choice and re-sends the tray preferences.
    await clearCalls(page);
    await page.click('[data-action="toggle-tray-animation"]');
    assert.equal(await stored(page, 'norvel.tray.animate'), '0');
    const sent = await waitForCall(page, (c) => c.cmd === 'set_tray_preferences', 'the tray preferences');
    assert.equal(sent.find((c) => c.cmd === 'set_tray_preferences').args.preferences.animate, false);
    assert.equal(await page.getAttribute('[data-action="toggle-tray-animation"]', 'title'), 'Motion off');

    for (const [tab, title] of [['privacy', 'Telemetry'], ['updates', 'Updates'], ['notifications', 'Notifications'], ['general', 'Startup']]) {
      await page.click(`.soft-segmented [data-value="${tab}"]`);
      assert.equal((await titles())[0], title, tab);
    }
    // The telemetry setting and its dialog, and the notification panel, in their tabs.
    await page.click('.soft-segmented [data-value="privacy"]');
    assert.equal(await page.locator('.settings-soft-card [data-action="toggle-telemetry"]').count(), 1);
    await page.click('[data-action="open-telemetry-settings"]');
    await page.waitForSelector('[data-modal="telemetry"]');
    await shot(page, 'settings-privacy-dialog.png');
    await page.click('[data-modal="telemetry"] [data-action="close-telemetry-settings"]');
    await page.click('.soft-segmented [data-value="notifications"]');
    assert.equal(await page.locator('.settings-soft-card .notification-settings-panel').count(), 1);
    await shot(page, 'settings-notifications.png');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('updates: on Linux a newer release is offered through its release page, never its installer', async () => {
  const { context, page, errors, outside } = await start({
    releases: RELEASES,
    replies: { fetch_update_manifest: MANIFEST },
  });
  try {
    await waitForCall(page, (c) => c.cmd === 'fetch_update_manifest', 'the manifest read');
    assert.deepEqual((await callsNamed(page, 'fetch_update_manifest')).map((c) => c.args), [{ url: MANIFEST_URL }], 'the release without a manifest is skipped');
    await openSettings(page);
    await page.click('.soft-segmented [data-value="updates"]');
    await page.waitForSelector('.update-panel[data-update-state="available"]');
    assert.equal(await textOf(page, '.update-panel-title'), 'Nor Vel 26.48.0 is available');
    assert.match(await textOf(page, '.update-panel-line'), /^\d\d:\d\d checked · install it from the release page$/);
    assert.equal(await textOf(page, '.settings-soft-card small'), 'Nor Vel 26.48.0 is available', 'the summary line');
    assert.equal(await textOf(page, '[data-action="install-update"]'), 'Open release page');
    assert.doesNotMatch(await textOf(page, '.update-panel'), /Install update|Windows|\.exe/, 'nothing that cannot work here');
    assert.equal(await textOf(page, '.release-notes pre'), RELEASES[1].body);
    assert.match(await stored(page, 'norvel.updates.lastCheckedAt'), /^\d{13}$/);
    await shot(page, 'settings-updates.png');

    await clearCalls(page);
    await page.click('[data-action="install-update"]');
    await waitForCall(page, (c) => c.cmd === 'open_external_url', 'the release page');
    assert.deepEqual((await callsNamed(page, 'open_external_url')).map((c) => c.args), [{ url: RELEASE_PAGE }]);
    assert.deepEqual(await callsNamed(page, 'install_update'), [], 'the installer is never asked for');

    // "Check" forces a new request of the list.
    const before = outside.filter((url) => url === RELEASE_LIST_URL).length;
    await page.click('[data-action="check-updates"]');
    await eventually(page, async () => outside.filter((url) => url === RELEASE_LIST_URL).length > before, 'a forced check');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// Offline, "Check" used to leave the panel as it was: now it reads "Checking" at once and then
// says that it could not check, every time it is pressed.
test('updates: offline, "Check" shows the check and says it could not check', async () => {
  const { context, page, errors } = await start({});
  try {
    await page.route(RELEASE_LIST_URL, (route) => route.abort('internetdisconnected'));
    await openSettings(page);
    await page.click('.soft-segmented [data-value="updates"]');
    await page.waitForSelector('.update-panel');
    for (let press = 0; press < 2; press++) {
      await page.evaluate(() => document.querySelector('.toast')?.remove());
      await page.click('[data-action="check-updates"]');
      await eventually(page, async () => (await textOf(page, '.toast')) === "Couldn't check for updates. Check your internet connection and try again.", 'the notice');
      // The notice and the panel are drawn one after the other; on a busy machine the panel may
      // still read "checking" when the notice is up.
      await eventually(page, async () => (await page.locator('.update-panel').getAttribute('data-update-state')) === 'error', 'the panel in its error state');
      assert.equal(await textOf(page, '.update-panel-title'), "Couldn't check for updates");
    }
    assert.deepEqual(errors.filter((error) => !error.includes('ERR_INTERNET_DISCONNECTED')), []);
  } finally {
    await context.close();
  }
});

test('updates: within a day of a success nothing is asked; the title line unlocks and locks the Developer Kit', async () => {
  const { context, page, errors, outside } = await start({
    storage: { ...FIRST_RUN_DONE, 'norvel.updates.lastCheckedAt': String(Date.now() - 3_600_000) },
    releases: RELEASES,
  });
  try {
    await openSettings(page);
    await page.click('.soft-segmented [data-value="updates"]');
    await page.waitForSelector('.update-panel[data-update-state="latest"]');
    assert.equal(await textOf(page, '.update-panel-title'), 'Current version 26.47.5');
    assert.deepEqual(outside.filter((url) => url === RELEASE_LIST_URL), [], 'no request');

    for (let i = 0; i < 4; i++) await page.click('.update-panel-title');
    assert.equal(await page.locator('.soft-segmented [data-value="developer"]').count(), 0);
    await page.click('.update-panel-title');
    await page.waitForSelector('.soft-segmented [data-value="developer"]');
    assert.equal(await textOf(page, '.toast'), 'Developer Kit unlocked (bottom of Settings).');
    assert.equal(await stored(page, 'norVel.devKitUnlocked'), '1');
    await page.click('.soft-segmented [data-value="developer"]');
    await page.waitForSelector('[data-dev-kit]');
    assert.equal(await page.locator('[data-action="toggle-debug-sponsor-banner"]').getAttribute('aria-pressed'), 'false');
    assert.equal(await page.locator('[data-dev-kit] .usage-lab-panel').count(), 1, "the usage lab's panel");
    await shot(page, 'settings-developer.png');
    await page.click('.soft-segmented [data-value="updates"]');
    for (let i = 0; i < 5; i++) await page.click('.update-panel-title');
    await eventually(page, async () => (await page.locator('.soft-segmented [data-value="developer"]').count()) === 0, 'the kit to lock');
    assert.equal(await stored(page, 'norVel.devKitUnlocked'), null);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('appearance: the terminal pack hides the theme choice and asks for a dark frame; reset returns to Classic and System', async () => {
  const { context, page, errors } = await start({});
  try {
    await openAppearance(page);
    assert.equal(await page.locator('[data-action="appearance-mode"]').count(), 3);
    await shot(page, 'appearance-classic.png');
    await clearCalls(page);
    await page.click('[data-action="appearance-pack"][data-value="cli"]');
    assert.equal(await page.locator('[data-action="appearance-mode"]').count(), 0);
    assert.deepEqual((await callsNamed(page, 'set_native_theme')).map((c) => c.args), [{ theme: 'dark' }]);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.pack, document.documentElement.dataset.theme]), ['cli', 'dark']);
    assert.equal((await emitted(page, 'overlay-data')).at(-1).theme, 'dark', 'the overlay follows the pack');
    await shot(page, 'appearance-cli.png');
    await page.click('[data-action="appearance-reset"]');
    assert.deepEqual([await stored(page, 'norvel.visualPack'), await stored(page, 'norvel.appearance')], ['classic', 'system']);
    assert.deepEqual((await callsNamed(page, 'set_native_theme')).map((c) => c.args.theme), ['dark', 'system']);
    await page.click('.language-segments [data-language="ja"]');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    assert.equal(await textOf(page, '.appearance-mascot-card .soft-card-header strong'), 'マスコット');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('mascots: thirty choices drawn on their canvases; a choice is stored and sent to the tray', async () => {
  // No shell to draw the pets: the page draws each on its canvas.
  const { context, page, errors } = await start({
    storage: { ...FIRST_RUN_DONE, 'norVel.mascotStyle': 'taxiHorse' },
    failures: { place_page_sprites: 'the sprite sheet cannot be read' },
  });
  try {
    assert.equal(await stored(page, 'norVel.mascotStyle'), 'horse', 'a legacy id is stored back mapped');
    assert.deepEqual((await callsNamed(page, 'set_mascot_style')).map((c) => c.args), [{ style: 'horse' }]);
    await openAppearance(page);
    assert.equal(await page.locator('.mascot-grid [data-action="mascot"]').count(), 30);
    assert.equal(await textOf(page, '.appearance-mascot-card .soft-chip'), 'Horse');
    // Each preview, once in view, gets its pixel size and, once its sheet loads, visible pixels.
    const previews = page.locator('.mascot-grid canvas');
    for (let index = 0; index < 30; index += 1) {
      await previews.nth(index).scrollIntoViewIfNeeded();
      await page.waitForFunction((n) => {
        const canvas = document.querySelectorAll('.mascot-grid canvas')[n];
        if (canvas.width !== 104 || canvas.height !== 52) return false;
        const data = canvas.getContext('2d').getImageData(0, 0, 104, 52).data;
        for (let i = 3; i < data.length; i += 4) if (data[i] > 0) return true;
        return false;
      }, index);
    }
    await page.locator('.appearance-mascot-card').scrollIntoViewIfNeeded();
    await page.locator('.appearance-mascot-card').screenshot({ path: path.join(SHOTS, 'mascot-picker.png') });
    await clearCalls(page);
    for (const id of ['dachshund', 'dachshund']) await page.click(`[data-mascot="${id}"]`);
    assert.deepEqual((await callsNamed(page, 'set_mascot_style')).map((c) => c.args), [{ style: 'dachshund' }, { style: 'dachshund' }], 'the same pet again still goes out');
    assert.equal(await stored(page, 'norVel.mascotStyle'), 'dachshund');
    assert.equal(await page.getAttribute('[data-mascot="dachshund"]', 'aria-pressed'), 'true');
    assert.equal(await page.getAttribute('.soft-dashboard-brand canvas', 'data-sprite-style'), 'dachshund');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overlay control: the window at start, data after each snapshot, nothing while it is off', async () => {
  const { context, page, errors } = await start({});
  try {
    assert.deepEqual((await callsNamed(page, 'set_overlay')).map((c) => c.args), [{ enabled: true, position: 'top', customX: null, customY: null }]);
    // The first data and the release's bubble follow 1.2 s later.
    await eventually(page, async () => (await emitted(page, 'overlay-data')).length > 0, 'the first push');
    await eventually(page, async () => (await emitted(page, 'overlay-bubble')).length > 0, 'the reveal bubble');
    assert.deepEqual((await emitted(page, 'overlay-bubble'))[0], {
      title: 'Corvane Preview just got better',
      body: 'Meet the one-line companion, connector diagnostics, and Codex across ChatGPT surfaces.',
      category: 'updates',
      destination: 'whats-new',
      provider: null,
      durationMs: 10_000,
    });
    assert.equal(await stored(page, 'norvel.overlay.lastReleaseRevealVersion'), 'marrowby-2026.09');

    await clearCalls(page);
    await fire(page, 'snapshot-updated', { source: 'connector', providers: { codex: { limits: { weeklyUsedPercent: 41 } }, claude: {} }, activity: { motionStage: 'running' } });
    const [data] = await emitted(page, 'overlay-data');
    assert.deepEqual([data.menuBar.text, data.stage, data.popoverOpen, data.locale, data.hideLabel], ['co 59%', 'running', false, 'en', 'Hide overlay']);

    // The bar's own "Hide overlay" switches it off: nothing more is sent.
    await fire(page, 'overlay-hidden');
    assert.equal(await stored(page, 'norVel.overlay.enabled'), '0');
    await clearCalls(page);
    await fire(page, 'snapshot-updated', { source: 'connector', providers: {} });
    await page.waitForTimeout(50);
    assert.deepEqual(await emitted(page, 'overlay-data'), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overlay settings card: toggle, position, saved position, sliders, pins; "settings-overlay" brings it into view', async () => {
  const { context, page, errors } = await start({ storage: { ...FIRST_RUN_DONE, 'norvel.overlay.lastReleaseRevealVersion': 'marrowby-2026.09' } });
  try {
    await fire(page, 'navigate-view', 'settings');
    await fire(page, 'open-overlay-destination', 'settings-overlay');
    await page.waitForSelector('.appearance-overlay-card[data-settings-anchor="overlay"]');
    await eventually(page, () => page.evaluate(() => Math.abs(document.querySelector('[data-settings-anchor="overlay"]').getBoundingClientRect().top - document.querySelector('.soft-module-scroll').getBoundingClientRect().top) < 4), 'the card at the top');
    await page.locator('.appearance-overlay-card').screenshot({ path: path.join(SHOTS, 'appearance-overlay-card.png') });

    // A dragged position; a non-numeric one changes nothing.
    const reset = page.locator('[data-action="reset-overlay-position"]');
    assert.equal(await reset.isDisabled(), true);
    await fire(page, 'overlay-position-changed', { x: 12, y: Number.NaN });
    assert.equal(await stored(page, 'norVel.overlay.customX'), null);
    await fire(page, 'overlay-position-changed', { x: 120, y: 48 });
    assert.deepEqual([await stored(page, 'norVel.overlay.customX'), await stored(page, 'norVel.overlay.customY')], ['120', '48']);
    await page.click('[data-action="set-overlay-window"][data-window="daily"]');
    assert.equal(await reset.isDisabled(), false);
    // Choosing a preset clears the dragged place.
    await clearCalls(page);
    await page.click('[data-action="set-overlay-position"][data-position="bottom"]');
    assert.deepEqual((await callsNamed(page, 'set_overlay')).map((c) => c.args), [{ enabled: true, position: 'bottom', customX: null, customY: null }]);
    assert.equal(await reset.isDisabled(), true);
    assert.equal(await stored(page, 'norVel.overlay.customX'), null);

    // The opacity slider pushes without a render.
    await clearCalls(page);
    await page.locator('#overlay-opacity-range').fill('50');
    assert.equal(await textOf(page, '[data-overlay-opacity-value]'), '50%');
    assert.equal(await stored(page, 'norVel.overlay.opacity'), '0.5');
    assert.equal((await emitted(page, 'overlay-data')).at(-1).opacity, 0.5);

    await page.click('[data-action="toggle-overlay-pin"][data-provider="claude"]');
    assert.equal(await stored(page, 'norVel.overlay.pinnedProviders'), '["claude"]');
    assert.deepEqual((await emitted(page, 'overlay-data')).at(-1).menuBar.groups.map((g) => g.id), []);

    await clearCalls(page);
    await page.click('[data-action="toggle-overlay"]');
    assert.deepEqual((await callsNamed(page, 'set_overlay')).map((c) => c.args.enabled), [false]);
    assert.equal(await page.getAttribute('[data-action="toggle-overlay"]', 'aria-pressed'), 'false');
    assert.equal(await textOf(page, '[data-action="toggle-overlay"]'), 'Enable');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('layout: the language choice on one line in every language, the quiet-hours switch beside its title', async () => {
  for (const language of ['en', 'ko', 'zh-Hans']) {
    for (const width of [1080, 1400]) {
      const { context, page, errors } = await start({ storage: { ...FIRST_RUN_DONE, 'norVel.appLanguage': language }, viewport: { width, height: 760 } });
      try {
        await openAppearance(page);
        const buttons = await page.evaluate(() =>
          [...document.querySelectorAll('.language-segments > button')].map((button) => {
            const box = button.getBoundingClientRect();
            return { top: Math.round(box.top), height: Math.round(box.height), clipped: button.scrollWidth > button.clientWidth + 1 };
          }),
        );
        assert.equal(buttons.length, 5);
        assert.equal(new Set(buttons.map((b) => b.top)).size, 1, `${language} at ${width} px: one line (${JSON.stringify(buttons)})`);
        assert.ok(buttons.every((b) => !b.clipped && b.height <= 30), `${language} at ${width} px: no name broken or cut`);

        await openSettings(page);
        await page.click('.soft-segmented [data-value="notifications"]');
        const row = await page.evaluate(() => {
          const box = (selector) => document.querySelector(`.notification-quiet-hours-row ${selector}`).getBoundingClientRect();
          const title = box('strong');
          const toggle = box('[data-action="toggle-quiet-hours"]');
          const outer = document.querySelector('.notification-quiet-hours-row').getBoundingClientRect();
          const master = document.querySelector('[data-action="toggle-notification-master"]').getBoundingClientRect();
          return { sameLine: toggle.top < title.bottom && title.top < toggle.bottom, width: toggle.width, rowWidth: outer.width, right: Math.round(toggle.right), masterRight: Math.round(master.right) };
        });
        assert.ok(row.sameLine, `${language} at ${width} px: the switch is beside "Quiet hours"`);
        assert.ok(row.width < row.rowWidth / 3, `${language} at ${width} px: the switch is a switch, not a line-wide button`);
        assert.equal(row.right, row.masterRight, `${language} at ${width} px: it ends where the other switches end`);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    }
  }
});
