// The connector update row at the top of the popover in Chromium: its phases through an install
// (running, the installer's events, the snapshot that confirms it), a failure with the Python
// notice, and the browser preview's manual install with its log. Screenshots go to NORVEL_SHOTS
// (else the temporary folder).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { EVERY_PIN_UNLOCKED, eventually, fire, load, stubRecord, useSite, waitForCall } from './support/harness.mjs';

const shared = useSite();
const shots = process.env.NORVEL_SHOTS || os.tmpdir();
const fixture = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
const snapshot = (changes = {}) => ({ ...structuredClone(fixture), source: 'connector', generatedAt: new Date().toISOString(), ...changes });
// Every pin is unlocked already: no unlock ceremony or toast covers the update row.
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', didAutoShowConnectorOnboarding: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', 'norVel.appLanguage': 'en', ...EVERY_PIN_UNLOCKED };

const row = (page) => page.locator('[data-connector-update-row]');
const rowText = async (page) => ((await row(page).count()) ? (await row(page).innerText()).replace(/\s+/g, ' ').trim() : '');

// Shows the popover: with the bridge through the native event, without it through a back button
// of the page's own kind.
async function showPopover(page, bridge) {
  if (bridge) await fire(page, 'navigate-view', 'popover');
  else {
    // Placed and pressed in one go: the page's next render takes away what it did not draw itself.
    await page.evaluate(() => {
      document.querySelector('#app .window-root').insertAdjacentHTML('beforeend', '<button id="to-popover" data-action="view" data-view="popover">popover</button>');
      document.getElementById('to-popover').click();
    });
  }
  await page.waitForSelector('.popover-panel');
}

test('the update row through an install: running, the events, the confirming snapshot', async () => {
  const { context, page, errors } = await load(shared, '/', {
    storage: FIRST_RUN_DONE,
    replies: { get_snapshot: snapshot({ connectorVersion: '26.48.0', requiresConnectorUpdate: true }), is_window_visible: true },
    viewport: { width: 460, height: 900 },
  });
  try {
    await page.waitForSelector('#app > .window-root');
    await showPopover(page, true);
    await eventually(page, async () => /Connector update required/.test(await rowText(page)), 'the update row');
    assert.match(await rowText(page), /One click reinstalls the latest connector\. No terminal needed\. Update now/);
    await page.evaluate(() => {
      window.__NORVEL_STUB__.replies.install_connector = new Promise(() => {});
    });
    await page.click('[data-connector-update-row] [data-action="install-connector"]');
    await eventually(page, async () => /Updating connector… Installing the local connector\. Installing/.test(await rowText(page)), 'the running row');
    assert.equal(await page.locator('[data-connector-update-row] [data-action="install-connector"]').isDisabled(), true);
    await waitForCall(page, (c) => c.cmd === 'install_connector', 'the install');
    await fire(page, 'connector-install-status', { state: 'success', message: 'Connector installed.' });
    assert.match(await rowText(page), /Updating connector…/, 'a success waits for the snapshot');
    await fire(page, 'snapshot-updated', snapshot());
    await eventually(page, async () => (await row(page).count()) === 0, 'the row gone once the connector is current');
    assert.deepEqual(errors, []);
    assert.deepEqual((await stubRecord(page)).violations, []);
  } finally {
    await context.close();
  }
});

test('a failed install with the Python notice', async () => {
  const { context, page, errors } = await load(shared, '/', {
    storage: FIRST_RUN_DONE,
    replies: { get_snapshot: null, is_window_visible: true },
    viewport: { width: 460, height: 760 },
  });
  try {
    await page.waitForSelector('#app > .window-root');
    await showPopover(page, true);
    await fire(page, 'connector-install-status', { state: 'failed', message: 'bootstrap: EMBEDDED_PYTHON_FAILED\nexit code 3' });
    await eventually(page, async () => /Connector install failed/.test(await rowText(page)), 'the failed row');
    const text = await rowText(page);
    assert.match(text, /Python 3 is required to install the connector\./);
    assert.match(text, /Get Python 3.*Try again/);
    assert.equal(await page.locator('[data-connector-update-row] [data-action="open"]').getAttribute('data-url'), 'https://www.python.org/downloads/');
    await page.click('[data-connector-update-row] summary');
    assert.match(await page.locator('.connector-update-log').textContent(), /^bootstrap: EMBEDDED_PYTHON_FAILED\nexit code 3$/);
    await page.screenshot({ path: path.join(shots, 'update-row-failed-python.png') });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('without the bridge the row copies the command and shows it in its log', async () => {
  const { context, page, errors } = await load(shared, '/', {
    bridge: false,
    storage: FIRST_RUN_DONE,
    viewport: { width: 460, height: 900 },
    route: (intercepted) => {
      const url = intercepted.request().url();
      if (url === 'http://127.0.0.1:8765/v1/snapshot') return intercepted.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify(snapshot({ requiresConnectorUpdate: true })) });
      return intercepted.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: '{}' });
    },
  });
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.waitForSelector('#app > .window-root');
    await showPopover(page, false);
    await eventually(page, async () => /Copy command/.test(await rowText(page)), 'the copy button');
    await page.click('[data-connector-update-row] [data-action="install-connector"]');
    await eventually(page, async () => /Terminal install required/.test(await rowText(page)), 'the manual row');
    assert.match(await rowText(page), /The command is on your clipboard\. Paste it into a terminal and run it\./);
    await page.click('[data-connector-update-row] summary');
    const log = await page.locator('.connector-update-log').textContent();
    assert.match(log, /^Browser preview cannot run the connector install script directly\.\n\nPaste into a terminal and run:\ngit clone --depth 1 --branch v26\.47\.2 https:\/\/github\.com\/dalmore\/norvel-connectors\.git ~\/\.norvel\/connectors && python3 ~\/\.norvel\/connectors\/scripts\/install\.py --repo-dir ~\/\.norvel\/connectors install\n~\/\.norvel\/connectors\/bin\/norvel snapshot$/);
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), /--repo-dir ~\/\.norvel\/connectors install\n~\/\.norvel\/connectors\/bin\/norvel snapshot$/);
    await page.screenshot({ path: path.join(shots, 'update-row-manual.png') });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// Where the native side says no installer can run, the popover promises no install: the row of a
// missing or an outdated connector names the command run by hand and copies it, and no snapshot
// starts an install.
test('where no installer can run, the update row offers the command to run by hand', async () => {
  const rows = [
    [null, /^Install the connector Run the install command in a terminal\. Nor Vel finds the connector once it answers\. Copy command$/, 'no connector'],
    [snapshot({ connectorVersion: '26.40.1', requiresConnectorUpdate: true }), /^Connector update required Run the install command in a terminal to update it\. Nor Vel uses the new connector once it answers\. Copy command$/, 'an outdated connector'],
  ];
  for (const [given, expected, why] of rows) {
    const { context, page, errors } = await load(shared, '/', {
      storage: FIRST_RUN_DONE,
      replies: { get_snapshot: given, is_window_visible: true, get_connector_endpoint: { endpoint: '127.0.0.1:8765', installerAvailable: false } },
      viewport: { width: 460, height: 760 },
    });
    try {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await page.waitForSelector('#app > .window-root');
      await showPopover(page, true);
      await eventually(page, async () => expected.test(await rowText(page)), `the row for ${why}`);
      if (given) {
        await fire(page, 'snapshot-updated', given);
        await fire(page, 'snapshot-updated', given);
      }
      assert.doesNotMatch(await rowText(page), /Auto-install|Install now|Update now|automatically|One click|No terminal needed/);
      await page.click('[data-connector-update-row] [data-action="install-connector"]');
      await eventually(page, async () => /install\.py/.test(await page.evaluate(() => navigator.clipboard.readText())), 'the command on the clipboard');
      await eventually(page, async () => /Paste it into a terminal/.test((await page.locator('.toast').textContent().catch(() => '')) ?? ''), 'the toast');
      await page.screenshot({ path: path.join(shots, `update-row-no-installer-${given ? 'outdated' : 'away'}.png`) });
      assert.equal((await stubRecord(page)).calls.filter((call) => call.cmd === 'install_connector').length, 0, 'no install was tried');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

// A build that cannot run the installer (no release digests) fails the install: the row and the
// set-up view leave the installing state, say why until the user puts it away, and offer to try
// again, which asks the native side once more.
test('an install that cannot run says why in the user\'s words, offers the manual command and stays until put away', async () => {
  const digests = 'connector release digests are not configured in this build';
  const { context, page, errors } = await load(shared, '/', {
    storage: FIRST_RUN_DONE,
    // The native side said an installer can run; it fails all the same.
    replies: { get_snapshot: snapshot({ connectorVersion: '26.40.1', requiresConnectorUpdate: true }), is_window_visible: true, get_connector_endpoint: { endpoint: '127.0.0.1:8765', installerAvailable: true } },
    failures: { install_connector: digests },
    viewport: { width: 460, height: 900 },
  });
  try {
    await page.waitForSelector('#app > .window-root');
    await showPopover(page, true);
    // The outdated connector starts the automatic install at once; it fails.
    await eventually(page, async () => /Connector update failed/.test(await rowText(page)), 'the failed row');
    await page.waitForTimeout(3_000);
    const installButton = page.locator('[data-connector-update-row] [data-action="install-connector"]');
    assert.match(await rowText(page), /Connector update failed Nor Vel cannot install the connector by itself on this computer\..* Copy command/, 'the reason stays, in the user\'s words');
    assert.doesNotMatch(await rowText(page), /digests/);
    assert.equal(await installButton.isDisabled(), false);
    const installs = async () => (await stubRecord(page)).calls.filter((call) => call.cmd === 'install_connector').length;
    const before = await installs();
    await installButton.click();
    await eventually(page, async () => /Paste it into a terminal/.test((await page.locator('.toast').textContent().catch(() => '')) ?? ''), 'the copied command');
    assert.equal(await installs(), before, 'no installer that cannot run is tried again');
    await page.screenshot({ path: path.join(shots, 'update-row-failed-digests.png') });

    await fire(page, 'navigate-view', 'setup');
    await page.waitForSelector('.setup-install-failure');
    assert.match(await page.locator('.setup-install-failure').innerText(), /cannot install the connector by itself/);
    assert.match(await page.locator('.setup-install-command').innerText(), /install\.py/, 'the manual command is shown');
    await page.click('.setup-install-failure [data-action="connector-install-dismiss"]');
    await page.waitForSelector('.setup-install-failure', { state: 'detached' });
    // Put away, set-up still names the outdated connector, as the footers do.
    assert.match(await page.locator('.connector-banner').innerText(), /Local connector update required/);
    assert.match(await page.locator('.connector-banner').innerText(), /Endpoint: 127\.0\.0\.1:8765/);
    await showPopover(page, true);
    assert.match(await rowText(page), /Connector update required .* Update now/, 'put away, the row says what the snapshot says');
    assert.match(await page.locator('.soft-checked').innerText(), /Local connector update required/, 'the popover footer does not say "connector OK"');
    assert.deepEqual((await stubRecord(page)).violations, []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
