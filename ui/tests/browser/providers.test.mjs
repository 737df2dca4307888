// The providers destination and the provider detail in Chromium against the stub bridge: the
// table's keys, quick toggles in one write, a rename that survives a reload, the desktop app
// picker, the detail opened by the native event, and screenshots of both packs and two details.
// Screenshots go to NORVEL_SHOTS (else the temporary folder).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { afterFrame, EVERY_PIN_UNLOCKED, eventually, fire, load, stubRecord, useSite, waitForCall } from './support/harness.mjs';

const shared = useSite();
const shots = process.env.NORVEL_SHOTS || os.tmpdir();
const fixture = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
// Every pin is unlocked already: no unlock ceremony covers the screens.
const FIRST_RUN_DONE = {
  ...EVERY_PIN_UNLOCKED,
  didCompleteFirstRunSetup: '1',
  didAutoShowConnectorOnboarding: '1',
  'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09',
  'norVel.appLanguage': 'en',
  'norvel.dashboard.selectedTab': 'agents',
};

// The fixture now, able to change the connector's configuration, with Antigravity beside Gemini.
function snapshot() {
  const copy = structuredClone(fixture);
  copy.source = 'connector';
  copy.generatedAt = new Date().toISOString();
  copy.capabilities = { ...copy.capabilities, 'config.providers': true };
  copy.providers.antigravity = { status: 'ok', tokens: { today: 1_200, week: 4_000 }, models: { 'gemini-3-pro': 4_000 } };
  copy.providerInstances.push({ id: 'ag:1', providerID: 'antigravity', label: 'Antigravity · me@gmail.com', authState: 'connected', limits: { weeklyUsedPercent: 35 } });
  return copy;
}

async function openProviders(options = {}) {
  const opened = await load(shared, '/', {
    storage: { ...FIRST_RUN_DONE, ...options.storage },
    viewport: options.viewport ?? { width: 1440, height: 1000 },
    replies: { get_snapshot: snapshot(), is_window_visible: true, get_provider_config: { providers: { grok: { enabled: false } }, desktopApps: {} }, ...options.replies },
  });
  await opened.page.waitForSelector('[data-providers-table] .providers-table-row');
  return opened;
}

const selected = (page) => page.evaluate(() => document.querySelector('.providers-table-row.selected')?.dataset.row ?? '');
const order = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('norvel.providers.order') ?? 'null'));
const callsNamed = async (page, command) => (await stubRecord(page)).calls.filter((call) => call.cmd === command);

test('the providers table: rows per account, keys, and the drawer', async () => {
  const { context, page, errors } = await openProviders();
  try {
    const rows = await page.evaluate(() => [...document.querySelectorAll('.providers-table-row')].map((row) => row.dataset.row));
    assert.deepEqual(rows.slice(0, 5), ['codex|codex:work', 'codex|codex:personal', 'claude|claude:work', 'gemini|ag:1', 'kimi']);
    assert.match(await page.locator('.providers-table-row[data-provider="grok"] .col-status').textContent(), /^off$/);
    await page.focus('[data-providers-table]');
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(page), 'hermes', 'ArrowUp with nothing selected selects the last row');
    await page.keyboard.press('Escape');
    assert.equal(await selected(page), '');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(page), 'codex|codex:personal');
    await page.keyboard.press('J');
    await eventually(page, async () => (await order(page))?.[0] === 'claude', 'codex moved down');
    assert.deepEqual((await order(page)).slice(0, 3), ['claude', 'codex', 'gemini']);
    await page.keyboard.press('k');
    await eventually(page, async () => (await order(page))?.[0] === 'codex', 'codex moved back up');
    await page.keyboard.press('a');
    await page.waitForSelector('[data-provider-alias-input="codex:personal"]');
    // The table takes the focus back on the frame after its key; the test's focus comes after.
    await afterFrame(page);
    await page.focus('[data-provider-alias-input="codex:personal"]');
    await page.keyboard.type('Home laptop');
    await page.keyboard.press('Enter');
    await eventually(page, async () => /Home laptop/.test(await page.locator('.providers-table-row[data-row="codex|codex:personal"] .col-account').textContent()), 'the alias');
    await page.focus('[data-providers-table]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-provider-detail="codex"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-providers-table]');

    await page.reload();
    await page.waitForSelector('.providers-table-row');
    assert.match(await page.locator('.providers-table-row[data-row="codex|codex:personal"] .col-account').textContent(), /Home laptop/, 'the rename survived a reload');
    await page.click('.providers-table-row[data-row="codex|codex:work"] .col-auth');
    await page.waitForSelector('[data-provider-drawer="codex|codex:work"]');
    const [rowBox, drawerBox] = await page.evaluate(() => ['.providers-table-row[data-row="codex|codex:work"]', '[data-provider-drawer="codex|codex:work"]'].map((s) => document.querySelector(s).getBoundingClientRect().toJSON()));
    assert.ok(Math.abs(drawerBox.top - rowBox.bottom) <= 1, `the drawer sits right under its row (${rowBox.bottom} / ${drawerBox.top})`);
    // A drawer button takes its own Enter; the table does not open the detail instead.
    await page.focus('[data-provider-drawer="codex|codex:work"] [data-action="providers-rename"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-provider-alias-input="codex:work"]');
    assert.equal(await page.locator('[data-provider-detail]').count(), 0);
    // A click on a row below the open drawer leaves the focus on that row, and the keys go on
    // from it (not from a button of its drawer).
    await page.keyboard.press('Escape');
    await page.click('.providers-table-row[data-row="claude|claude:work"] .col-auth');
    await page.waitForSelector('[data-provider-drawer="claude|claude:work"]');
    await eventually(page, () => page.evaluate(() => document.activeElement?.dataset.row === 'claude|claude:work'), 'the focus on the clicked row');
    await page.keyboard.press('ArrowDown');
    await eventually(page, async () => (await selected(page)) === 'gemini|ag:1', 'Down selects the next row');
    assert.equal(await page.evaluate(() => document.querySelector('.soft-dashboard-shell')?.dataset.route), 'providers', 'the dashboard stays on the providers');
    await page.screenshot({ path: path.join(shots, 'providers-classic.png'), fullPage: true });
    assert.deepEqual(errors, []);
    assert.deepEqual((await stubRecord(page)).violations, []);
  } finally {
    await context.close();
  }
});

test('quick toggles go out as one write; the desktop app picker saves a path and ignores a cancel', async () => {
  const { context, page, errors } = await openProviders({
    replies: {
      set_providers_enabled: { providers: { codex: { enabled: false }, claude: { enabled: false }, kimi: { enabled: false } } },
      choose_desktop_app: '/opt/codex/codex-desktop',
      set_desktop_app_path: { providers: {}, desktopApps: { codex: { path: '/opt/codex/codex-desktop' } } },
    },
  });
  try {
    await waitForCall(page, (c) => c.cmd === 'get_provider_config', 'the configuration load');
    await page.evaluate(() => {
      for (const id of ['codex', 'claude', 'kimi']) document.querySelector(`[data-action="providers-toggle-enabled"][data-provider="${id}"]`).click();
    });
    await waitForCall(page, (c) => c.cmd === 'set_providers_enabled', 'the write');
    await page.waitForTimeout(100);
    const writes = await callsNamed(page, 'set_providers_enabled');
    assert.deepEqual(writes.map((call) => call.args), [{ changes: { codex: false, claude: false, kimi: false } }]);

    await page.focus('[data-providers-table]');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('d');
    await waitForCall(page, (c) => c.cmd === 'set_desktop_app_path', 'the path write');
    assert.deepEqual((await callsNamed(page, 'set_desktop_app_path'))[0].args, { provider: 'codex', path: '/opt/codex/codex-desktop' });
    await page.evaluate(() => (window.__NORVEL_STUB__.replies.choose_desktop_app = null));
    await page.keyboard.press('d');
    await eventually(page, async () => (await callsNamed(page, 'choose_desktop_app')).length === 2, 'the second picker');
    await page.waitForTimeout(100);
    assert.equal((await callsNamed(page, 'set_desktop_app_path')).length, 1, 'a cancelled picker saves nothing');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the terminal pack with the drawer', async () => {
  const { context, page, errors } = await openProviders({ storage: { 'norvel.visualPack': 'cli' }, viewport: { width: 1200, height: 900 } });
  try {
    await page.click('.providers-table-row[data-row="claude|claude:work"] .col-account');
    await page.waitForSelector('[data-provider-drawer="claude|claude:work"]');
    assert.match(await page.locator('.providers-table-row[data-row="claude|claude:work"] .col-visible').textContent(), /^\[x\] Popover$/);
    await page.screenshot({ path: path.join(shots, 'providers-cli.png'), fullPage: true });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the detail opens from the native event only for a provider id', async () => {
  const { context, page, errors } = await openProviders({ viewport: { width: 1100, height: 1400 } });
  try {
    for (const payload of ['"><img src=x>', '../codex', '', 42]) await fire(page, 'open-provider-detail', payload);
    await page.waitForTimeout(100);
    assert.equal(await page.locator('[data-provider-detail]').count(), 0, 'an invalid payload opens nothing');
    await fire(page, 'open-provider-detail', 'codex');
    await page.waitForSelector('[data-provider-detail="codex"] .provider-detail-account-card');
    assert.equal(await page.locator('.provider-detail-account-card').count(), 2);
    await page.screenshot({ path: path.join(shots, 'detail-codex.png'), fullPage: true });
    await fire(page, 'open-provider-detail', 'antigravity');
    await page.waitForSelector('[data-provider-detail="gemini"]');
    assert.match(await page.locator('.provider-detail-sources-card').textContent(), /Gemini CLI.*Antigravity/);
    await page.screenshot({ path: path.join(shots, 'detail-gemini.png'), fullPage: true });
    await page.click('[data-action="providers-close-detail"]');
    await page.waitForSelector('[data-providers-table]');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
