// The set-up view and one-click set-up in Chromium against the stub bridge: a fresh profile opens
// set-up, one-click set-up follows the installer's scripted "connector-install-status" events to
// the dashboard, a failed install stops it with its reason, and the connected view. Screenshots
// go to NORVEL_SHOTS (else the temporary folder).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { eventually, fire, load, stubRecord, useSite, waitForCall } from './support/harness.mjs';

const shared = useSite();
const shots = process.env.NORVEL_SHOTS || os.tmpdir();
const fixture = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
const current = () => ({ ...structuredClone(fixture), source: 'connector', generatedAt: new Date().toISOString() });
const ENGLISH = { 'norVel.appLanguage': 'en' };

async function openSetup(options = {}) {
  const opened = await load(shared, '/', {
    storage: ENGLISH,
    viewport: { width: 760, height: 1100 },
    ...options,
    replies: { get_snapshot: null, get_launch_at_login: { enabled: false, status: 'disabled', message: 'Not registered' }, ...options.replies },
  });
  await opened.page.waitForSelector('.setup-panel');
  return opened;
}

const text = (page, selector) => page.locator(selector).first().textContent();
const setReply = (page, command, value) => page.evaluate(([name, reply]) => (window.__NORVEL_STUB__.replies[name] = reply), [command, value]);
const callsNamed = async (page, command) => (await stubRecord(page)).calls.filter((call) => call.cmd === command);

// The banner's icon colour, and the colour of the token its severity names.
const bannerColours = (page, token) =>
  page.evaluate((name) => {
    const probe = document.createElement('i');
    probe.style.color = `var(${name})`;
    document.body.append(probe);
    const expected = getComputedStyle(probe).color;
    probe.remove();
    return { icon: getComputedStyle(document.querySelector('.connector-banner .icon')).color, expected };
  }, token);

test('a fresh profile opens set-up waiting for the connector', async () => {
  const { context, page, errors } = await openSetup();
  try {
    await waitForCall(page, (c) => c.cmd === 'show_window' && c.args.view === 'setup', 'the window shown in set-up');
    assert.match(await text(page, '.connector-banner'), /Waiting for local connector/);
    const waiting = await bannerColours(page, '--warn');
    assert.equal(waiting.icon, waiting.expected, 'the warning banner draws its icon in the warning colour');
    assert.deepEqual(await page.locator('.step-number').allTextContents(), ['1', '2', '3']);
    assert.equal(await page.locator('[data-url="ms-settings:taskbar"]').count(), 0, 'no Windows Settings button off Windows');
    assert.match(await text(page, '.manual-install .code-block'), /^git clone .*scripts\/install\.py --repo-dir ~\/\.norvel\/connectors install\n~\/\.norvel\/connectors\/bin\/norvel snapshot$/, 'the install command of this system');
    await page.click('.manual-install summary');
    await page.screenshot({ path: path.join(shots, 'setup-waiting.png'), fullPage: true });
    assert.deepEqual(errors, []);
    assert.deepEqual((await stubRecord(page)).violations, []);
  } finally {
    await context.close();
  }
});

// The hint of step 1 points at the install button where it stands: above it.
test('step 1 points at the install button above it', async () => {
  const { context, page, errors } = await openSetup();
  try {
    const hint = await text(page, '.connector-manual-hint');
    assert.match(hint, /Press "Install automatically" above/);
    const button = await page.locator('.connector-banner [data-action="install-connector"]').boundingBox();
    const hintBox = await page.locator('.connector-manual-hint').boundingBox();
    assert.ok(button.y + button.height <= hintBox.y, 'the button stands above the hint');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// Where the native side says no installer can run here, set-up never offers or tries one: the
// install command run by hand is the action, in the user's words, for a missing connector and for
// an outdated one alike, and one-click set-up hands it over instead of installing.
test('where no installer can run, set-up offers the command to run by hand and tries nothing', async () => {
  const noInstaller = { get_connector_endpoint: { endpoint: '127.0.0.1:8765', installerAvailable: false } };
  const away = await openSetup({ replies: noInstaller });
  try {
    const { page, errors } = away;
    await away.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await eventually(page, async () => /Copy command/.test(await text(page, '.connector-banner')), 'the copy button in the banner');
    const whole = await page.locator('.setup-panel').innerText();
    assert.doesNotMatch(whole, /Install automatically|sets itself up|below/);
    assert.match(await text(page, '.connector-manual-hint'), /^Run this command in a terminal\. Nor Vel finds the connector once it answers\.$/);
    assert.equal(await page.locator('.manual-install .code-block').isVisible(), true, 'the command is shown, not folded away');
    await page.click('.connector-banner [data-action="install-connector"]');
    await eventually(page, async () => /install\.py/.test(await page.evaluate(() => navigator.clipboard.readText())), 'the command on the clipboard');
    await page.click('[data-action="setup-one-click"]');
    await eventually(page, async () => /The install command is on your clipboard\. Run it in a terminal, then set up again\./.test(await text(page, '.setup-one-click')), 'one-click hands the command over');
    await page.screenshot({ path: path.join(shots, 'setup-no-installer-away.png'), fullPage: true });
    assert.equal((await callsNamed(page, 'install_connector')).length, 0, 'no install was tried');
    assert.deepEqual(errors, []);
  } finally {
    await away.context.close();
  }

  const outdated = { ...current(), connectorVersion: '26.40.1', requiresConnectorUpdate: true };
  const old = await openSetup({ replies: { ...noInstaller, get_snapshot: outdated } });
  try {
    const { page, errors } = old;
    await eventually(page, async () => /Local connector update required.*Copy command/s.test(await text(page, '.connector-banner')), 'the outdated banner');
    await fire(page, 'snapshot-updated', outdated);
    await fire(page, 'snapshot-updated', outdated);
    assert.match(await text(page, '.setup-manual-update .code-block'), /install\.py/, 'the command that updates it');
    assert.equal(await text(page, '.setup-manual-update-hint'), 'Run the install command in a terminal to update it. Nor Vel uses the new connector once it answers.');
    assert.equal(await page.locator('.setup-install-failure').count(), 0, 'no failure of an update nobody asked for');
    assert.doesNotMatch(await page.locator('.setup-panel').innerText(), /Connector update failed|digests/);
    await page.screenshot({ path: path.join(shots, 'setup-no-installer-outdated.png'), fullPage: true });
    assert.equal((await callsNamed(page, 'install_connector')).length, 0, 'nothing installs on its own');
    assert.deepEqual(errors, []);
  } finally {
    await old.context.close();
  }
});

test('one-click set-up installs, follows the install events and opens the dashboard', async () => {
  const { context, page, errors } = await openSetup({ replies: { set_launch_at_login: { enabled: true, status: 'enabled', message: 'Registered' }, get_provider_config: { providers: {}, desktopApps: {} } } });
  try {
    await page.click('[data-action="setup-one-click"]');
    await waitForCall(page, (c) => c.cmd === 'install_connector', 'the install');
    await fire(page, 'connector-install-status', { state: 'running', message: 'Installing the Nor Vel connector…' });
    await eventually(page, async () => /Waiting for the connector after install\./.test(await text(page, '.setup-one-click')), 'the waiting status');
    assert.equal(await page.locator('[data-action="setup-one-click"]').isDisabled(), true);
    await page.screenshot({ path: path.join(shots, 'setup-installing.png'), fullPage: true });
    await fire(page, 'connector-install-status', { state: 'success', message: 'Connector installed.' });
    await setReply(page, 'get_snapshot', current());
    await eventually(page, () => page.evaluate(() => document.querySelector('.window-root')?.classList.contains('view-dashboard')), 'the dashboard');
    assert.deepEqual((await callsNamed(page, 'set_launch_at_login')).map((c) => c.args), [{ enabled: true }]);
    assert.ok((await callsNamed(page, 'get_provider_config')).length >= 1, 'the provider configuration was reloaded');
    assert.equal((await callsNamed(page, 'install_connector')).length, 1);
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem('didCompleteFirstRunSetup'), localStorage.getItem('didAutoShowConnectorOnboarding'), localStorage.getItem('norvel.launchAtLogin.enabled')]),
      ['1', '1', '1'],
    );
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// One-click set-up with a connector whose first snapshot unlocks many pins at once: one
// announcement on screen, the ceremony counting the pins behind it, no toast beside it, one
// desktop notification for the burst, and the next ceremony only after the last is closed.
test('many pins unlocked at once after one-click set-up come one at a time', async () => {
  const large = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/snapshot-large.json', import.meta.url), 'utf8'));
  const { context, page, errors } = await openSetup({
    replies: { set_launch_at_login: { enabled: true, status: 'enabled', message: 'Registered' }, get_provider_config: { providers: {}, desktopApps: {} }, is_window_visible: true },
    storage: { ...ENGLISH, 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09' },
  });
  try {
    await page.click('[data-action="setup-one-click"]');
    await waitForCall(page, (c) => c.cmd === 'install_connector', 'the install');
    await fire(page, 'connector-install-status', { state: 'success', message: 'Connector installed.' });
    const snapshot = { ...large, source: 'connector', generatedAt: new Date().toISOString(), requiresConnectorUpdate: false };
    await setReply(page, 'get_snapshot', snapshot);
    await fire(page, 'snapshot-updated', snapshot);
    await eventually(page, () => page.evaluate(() => document.querySelector('.window-root')?.classList.contains('view-dashboard')), 'the dashboard');
    await page.waitForSelector('[data-modal="pin-ceremony"]');
    const queued = Number((await text(page, '.pin-ceremony-kicker')).match(/(\d+) queued/)?.[1] ?? 0);
    assert.ok(queued >= 4, `many pins wait behind the first (${queued})`);
    const onScreen = async () => page.evaluate(() => ({ dialogs: document.querySelectorAll('[data-modal]').length, toasts: document.querySelectorAll('.popover-pin-toast').length }));
    assert.deepEqual(await onScreen(), { dialogs: 1, toasts: 0 }, 'one announcement on screen');
    const first = await text(page, '.pin-ceremony-card h2');
    await page.click('[data-action="dismiss-pin-ceremony"]');
    await eventually(page, async () => (await text(page, '.pin-ceremony-card h2')) !== first, 'the next ceremony after the first is closed');
    assert.deepEqual(await onScreen(), { dialogs: 1, toasts: 0 });
    assert.match(await text(page, '.pin-ceremony-kicker'), new RegExp(`${queued - 1} queued`));
    // The desktop shows one notification for the burst: each later one replaces it by its tag.
    const tags = new Set((await callsNamed(page, 'show_notification')).filter((c) => /pin/.test(c.args.title)).map((c) => c.args.tag));
    assert.equal(tags.size, 1, 'one desktop notification');
    await page.screenshot({ path: path.join(shots, 'setup-many-pins.png') });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a failed install stops one-click set-up with its reason', async () => {
  const { context, page, errors } = await openSetup({ failures: { install_connector: 'installer: EMBEDDED_PYTHON_FAILED (exit 3)' } });
  try {
    await page.click('[data-action="setup-one-click"]');
    await eventually(page, async () => /Python 3 is required/.test(await text(page, '.setup-one-click')), 'the Python notice');
    assert.equal(await page.locator('[data-action="setup-one-click"]').isDisabled(), false, 'it can be started again');
    assert.equal(await page.evaluate(() => localStorage.getItem('didCompleteFirstRunSetup')), null);
    await page.screenshot({ path: path.join(shots, 'setup-failed.png'), fullPage: true });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('with the connector answering, the install step is gone and the steps keep their numbers', async () => {
  const { context, page, errors } = await openSetup({ replies: { get_snapshot: current(), get_launch_at_login: { enabled: true, status: 'enabled', message: '' } } });
  try {
    await eventually(page, async () => /Connected locally/.test(await text(page, '.connector-banner')), 'the connected banner');
    const connected = await bannerColours(page, '--ok');
    assert.equal(connected.icon, connected.expected, 'the success banner draws its icon in the success colour');
    assert.deepEqual(await page.locator('.step-number').allTextContents(), ['2', '3']);
    await eventually(page, async () => (await text(page, '[data-action="toggle-startup"]')) === 'Disable', 'launch at log-on read as on');
    await page.click('[data-action="toggle-startup"]');
    await waitForCall(page, (c) => c.cmd === 'set_launch_at_login' && c.args.enabled === false, 'the switch');
    await page.click('[data-action="finish-setup"]');
    await eventually(page, () => page.evaluate(() => document.querySelector('.window-root')?.classList.contains('view-dashboard')), 'the dashboard after Done');
    await page.evaluate(() => window.__NORVEL_STUB__.fire('navigate-view', 'setup'));
    await page.waitForSelector('.setup-panel');
    await page.screenshot({ path: path.join(shots, 'setup-connected.png'), fullPage: true });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
