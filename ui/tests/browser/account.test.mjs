// The account destination in Chromium against the stub bridge: Google sign-in and its failures,
// the session restore at start-up, the account, connections, devices and teams screens from
// answers of the account service, and the notification settings. With NORVEL_SHOTS set, the
// screens are also saved as pictures into that folder.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { clearCalls, EVERY_PIN_UNLOCKED, eventually, fire, load, stubRecord, useSite, waitForCall } from './support/harness.mjs';

const shared = useSite();

// Every pin is unlocked already: no unlock ceremony covers the screens.
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', didAutoShowConnectorOnboarding: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', ...EVERY_PIN_UNLOCKED };
const onRoute = (tab, extra = {}) => ({ ...FIRST_RUN_DONE, 'norvel.dashboard.selectedTab': tab, ...extra });

const SIGNED_IN = {
  status: 'signedIn',
  email: 'ada@example.com',
  user: { id: 'u-42', email: 'ada@example.com', displayName: 'Ada Lovelace', avatarUrl: null, plan: 'pro' },
  session: { id: 's1', expires_at: '2030-01-01T00:00:00Z', absolute_expires_at: null },
  signedInAt: '1700000000',
  hasRefreshToken: true,
  accessToken: null,
};
const STORED_SIGNED_IN = JSON.stringify({ status: 'signedIn', email: 'ada@example.com', user: SIGNED_IN.user, signedInAt: 1700000000, hasRefreshToken: true, preview: false, session: null });

const SUMMARY = {
  account: {
    totals: { tokens: 1_500_000 },
    daily: [{ tokens: 200_000 }, { tokens: 300_000 }],
    devices: [
      { id: 'dev-1', name: 'Workstation', platform: 'linux', role: 'controller', active: true, totals: { tokens: 1_000_000, estimated_cost_usd: 12.5 }, providers: [{ provider: 'codex', tokens: 700_000 }, { provider: 'claude', tokens: 300_000 }], projects: [{ label: 'norvel', tokens: 600_000 }] },
      { id: 'dev-2', name: 'Laptop', platform: 'macos', last_seen_at: new Date(Date.now() - 5 * 3_600_000).toISOString(), totals: { tokens: 500_000 } },
    ],
  },
};
const dashboard = (id, name, members) => ({
  team: { id, name },
  totals: { tokens: 2_400_000, estimated_cost_usd: 31.2, active_today: 1 },
  members,
  providers: [{ provider: 'codex', tokens: 1_600_000 }, { provider: 'claude', tokens: 800_000 }],
  projects: [{ label: 'norvel', tokens: 2_000_000 }, { label: 'site', tokens: 400_000 }],
});
const API = {
  'GET /v1/pro/account/profile': { account: SIGNED_IN.user },
  'GET /v1/pro/sessions': { sessions: [{ id: 's1', platform: 'linux', expires_at: '2030-01-01T00:00:00Z' }, { id: 's2', device: { platform: 'macos', lastSeenAt: '2026-01-02T03:04:00Z' }, expires_at: '2030-02-01T00:00:00Z' }] },
  'GET /v1/pro/home/summary?days=30': SUMMARY,
  'GET /v1/pro/teams': { teams: [{ id: 't1', name: 'Core', role: 'owner' }, { id: 't2', name: 'Docs', role: 'member' }] },
  'GET /v1/pro/teams/t1/dashboard?days=7': dashboard('t1', 'Core', [
    { id: 'u-42', display_name: 'Ada Lovelace', role: 'owner', tokens: 1_800_000, active_today: true },
    { id: 'u-7', display_name: 'Grace Hopper', role: 'member', tokens: 600_000 },
  ]),
  'GET /v1/pro/teams/t2/dashboard?days=7': dashboard('t2', 'Docs', [{ id: 'u-9', display_name: 'Alan', role: 'owner', tokens: 100 }]),
};
const accountApi = (replies = API, failures = {}) => ({ pro_api_request: { key: ['method', 'path'], replies, failures } });
const BASE_REPLIES = {
  telemetry_config: { configured: false },
  get_account_session: { status: 'anonymous', email: '' },
  get_device_identity: { deviceId: 'c0ffee00-1111-4222-8333-444455556666', platform: 'linux', role: 'desktop', appVersion: '0.1.0', osVersion: 'Debian GNU/Linux 12', arch: 'x86_64', hostnameHash: 'ab12' },
};

async function start(options) {
  const opened = await load(shared, '/', options);
  await opened.page.waitForSelector('#app > .window-root');
  return opened;
}

const text = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const texts = (page, selector) => page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);
const apiCalls = async (page) => (await stubRecord(page)).calls.filter((c) => c.cmd === 'pro_api_request').map((c) => `${c.args.method} ${c.args.path}`);

async function shoot(page, name) {
  if (!process.env.NORVEL_SHOTS) return;
  await page.waitForTimeout(150);
  await page.screenshot({ path: path.join(process.env.NORVEL_SHOTS, `${name}.png`), fullPage: true });
}

// The picture of the classic pack in the light theme, then of the cli pack; the page goes back to
// classic afterwards.
async function shootBothPacks(page, name) {
  if (!process.env.NORVEL_SHOTS) return;
  await shoot(page, name);
  const pack = (value, theme) =>
    page.evaluate(([p, t]) => {
      document.documentElement.dataset.pack = p;
      document.documentElement.dataset.theme = t;
    }, [value, theme]);
  await pack('cli', 'dark');
  await shoot(page, `${name}-cli`);
  await pack('classic', 'light');
}

async function finish({ context, page, errors }) {
  try {
    assert.deepEqual(errors, []);
    assert.deepEqual((await stubRecord(page)).violations, []);
  } finally {
    await context.close();
  }
}

test('Google sign-in: the button waits, the account applies, the sync runs, no token is stored', async () => {
  const opened = await start({ storage: onRoute('account'), replies: BASE_REPLIES, keyed: accountApi(), holds: ['sign_in_with_google'] });
  const { page } = opened;
  await page.waitForSelector('.account-parity-hero-card');
  await shootBothPacks(page, 'account-signed-out');
  await page.click('.account-parity-hero [data-action="sign-in-google"]');
  await eventually(page, () => page.evaluate(() => document.querySelector('.account-parity-hero [data-action="sign-in-google"]').disabled), 'the button to wait');
  assert.equal(await text(page, '.account-parity-error'), 'Complete Google sign-in in the browser.');
  const [call] = (await stubRecord(page)).calls.filter((c) => c.cmd === 'sign_in_with_google');
  assert.deepEqual(call.args, { baseUrl: 'https://api.norvel.app', clientId: '604218937551-q8w3e7r1t9y5u2i6o4p0a3s8d1f7g5h2.apps.googleusercontent.com', loginHint: null });

  await page.evaluate((reply) => window.__NORVEL_STUB__.release('sign_in_with_google', reply), { ...SIGNED_IN, accessToken: 'tok-secret-123' });
  await eventually(page, async () => (await text(page, '.account-parity-hero h2')) === 'Ada Lovelace', 'the signed-in hero');
  assert.match(await text(page, '.account-parity-meta'), /ad\*\*@example\.com/);
  await eventually(page, async () => (await text(page, '.account-parity-error')) === 'Signed in and synced Hub, Team, and Pins.', 'the sync to finish');
  const calls = await apiCalls(page);
  for (const expected of ['GET /v1/pro/account/profile', 'GET /v1/pro/sessions', 'GET /v1/pro/home/summary?days=30', 'GET /v1/pro/teams']) assert.ok(calls.includes(expected), `${expected} in ${calls}`);
  const register = await waitForCall(page, (c) => c.cmd === 'pro_api_request' && c.args.path === '/v1/pro/devices/register', 'the device registration');
  assert.equal(register.find((c) => c.args.path === '/v1/pro/devices/register').args.body.platform, 'linux');
  const used = (await stubRecord(page)).calls.filter((c) => c.cmd === 'pro_api_request' && c.args.path.startsWith('/v1/pro/')).map((c) => c.args.accessToken);
  assert.ok(used.every((token) => token === 'tok-secret-123'), 'the token of the sign-in reply is used from memory');
  const stored = await page.evaluate(() => localStorage.getItem('norVel.account.state'));
  assert.ok(stored.includes('ada@example.com') && !stored.includes('tok-secret-123'), stored);

  // The sessions open with this device first-person.
  await page.click('[data-action="account-toggle-sessions"]');
  await page.waitForSelector('.account-parity-sessions li');
  assert.deepEqual((await texts(page, '.account-parity-sessions li strong')).slice(0, 2), ['This Linux', 'macOS']);
  await shootBothPacks(page, 'account-signed-in');
  await finish(opened);
});

test('sign-in with no browser: the link shows with a copy button and is on the clipboard while the sign-in waits on', async () => {
  const opened = await start({ storage: onRoute('account'), replies: BASE_REPLIES, keyed: accountApi(), holds: ['sign_in_with_google'] });
  const { page, context } = opened;
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const link = 'https://accounts.google.com/o/oauth2/v2/auth?client_id=604218937551-q8w3e7r1t9y5u2i6o4p0a3s8d1f7g5h2.apps.googleusercontent.com&redirect_uri=http%3A%2F%2F127.0.0.1%3A40123%2Foauth2redirect&response_type=code&scope=openid+email+profile&code_challenge=Xw2&code_challenge_method=S256&state=Qe9&prompt=select_account';
  const shown = () => text(page, '[data-sign-in-link]');
  const signIn = async () => {
    await clearCalls(page);
    await page.evaluate(() => (window.__NORVEL_STUB__.held.sign_in_with_google ??= []));
    await page.click('.account-parity-hero [data-action="sign-in-google"]');
    await waitForCall(page, (c) => c.cmd === 'sign_in_with_google', 'the sign-in call');
  };
  await page.waitForSelector('.account-parity-hero-card');
  // Told with no sign-in running (one the page no longer waits on), the page shows nothing.
  await fire(page, 'google-sign-in-link', { url: link });
  assert.equal(await shown(), null);

  await signIn();
  await fire(page, 'google-sign-in-link', { url: 'file:///etc/passwd' });
  await fire(page, 'google-sign-in-link', { url: link });
  await eventually(page, async () => (await shown()) === link, 'the link on the screen');
  assert.equal(await text(page, '.account-parity-error'), 'No web browser could be opened. To finish signing in, open this sign-in link in a browser on this computer within two minutes.');
  await eventually(page, async () => (await text(page, '.toast')) === 'No web browser could be opened, so the sign-in link is on your clipboard. Open it in a browser on this computer to finish signing in.', 'the notice');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
  assert.equal(await page.evaluate(() => document.querySelector('.account-parity-hero [data-action="sign-in-google"]').disabled), true, 'the sign-in still waits');
  await shootBothPacks(page, 'account-sign-in-link');
  await page.evaluate(() => navigator.clipboard.writeText('something else'));
  await page.click('[data-action="account-copy-sign-in-link"]');
  await eventually(page, async () => (await page.evaluate(() => navigator.clipboard.readText())) === link, 'the copy button');

  // The sign-in's own end takes the link away: its time-out, then a success.
  await page.evaluate(() => window.__NORVEL_STUB__.release('sign_in_with_google', 'google sign-in timed out', true));
  await eventually(page, async () => (await text(page, '.account-parity-error')) === 'Google sign-in timed out. Complete browser authentication within two minutes, then confirm it returns to the app.', 'the time-out');
  assert.equal(await shown(), null);
  await signIn();
  await fire(page, 'google-sign-in-link', { url: link });
  await eventually(page, async () => (await shown()) === link, 'the link again');
  await page.evaluate((reply) => window.__NORVEL_STUB__.release('sign_in_with_google', reply), { ...SIGNED_IN, accessToken: 'tok-secret-123' });
  await eventually(page, async () => (await text(page, '.account-parity-hero h2')) === 'Ada Lovelace', 'the signed-in hero');
  assert.equal(await shown(), null);
  await finish(opened);
});

test('each sign-in failure shows its text; a remembered address without a dot never opens the browser', async () => {
  const opened = await start({ storage: onRoute('account'), replies: BASE_REPLIES });
  const { page } = opened;
  const cases = [
    ['google sign-in timed out', 'Google sign-in timed out. Complete browser authentication within two minutes, then confirm it returns to the app.'],
    ['state mismatch', 'The Google sign-in callback did not complete. Close the browser sign-in tab and try again.'],
    ['token exchange: invalid_client', "We couldn't complete Google sign-in. Please try again in a moment."],
    ['secret service: no keyring', 'Sign-in request failed. secret service: no keyring'],
  ];
  for (const [failure, shown] of cases) {
    await page.evaluate((value) => (window.__NORVEL_STUB__.failures.sign_in_with_google = value), failure);
    await page.click('.account-parity-hero [data-action="sign-in-google"]');
    await eventually(page, async () => (await text(page, '.account-parity-error')) === shown, shown);
    assert.equal(await page.evaluate(() => document.querySelector('.account-parity-hero [data-action="sign-in-google"]').disabled), false);
  }
  await finish(opened);

  const badHint = await start({ storage: onRoute('account', { 'norVel.account.state': JSON.stringify({ status: 'anonymous', email: 'ada@localhost' }) }), replies: BASE_REPLIES });
  await badHint.page.click('.account-parity-hero [data-action="sign-in-google"]');
  await eventually(badHint.page, async () => (await text(badHint.page, '.account-parity-error')) === 'Check the email format.', 'the format message');
  assert.equal((await stubRecord(badHint.page)).calls.filter((c) => c.cmd === 'sign_in_with_google').length, 0);
  await finish(badHint);
});

test('the restore at start-up: a refresh signs in; a failed refresh keeps the stored sign-in; the native session stands in', async () => {
  const refreshed = await start({ storage: onRoute('account'), replies: { ...BASE_REPLIES, refresh_auth_session: SIGNED_IN }, keyed: accountApi() });
  await eventually(refreshed.page, async () => (await text(refreshed.page, '.account-parity-hero h2')) === 'Ada Lovelace', 'the refreshed sign-in');
  await finish(refreshed);

  const kept = await start({
    storage: onRoute('account', { 'norVel.account.state': STORED_SIGNED_IN }),
    replies: BASE_REPLIES,
    failures: { refresh_auth_session: 'refresh: http 401: expired' },
  });
  await waitForCall(kept.page, (c) => c.cmd === 'get_account_session', 'the fallback to the stored session');
  await eventually(kept.page, async () => (await text(kept.page, '.account-parity-hero h2')) === 'Ada Lovelace', 'the stored sign-in drawn');
  await kept.page.waitForTimeout(200);
  assert.equal(await text(kept.page, '.account-parity-hero h2'), 'Ada Lovelace', 'an anonymous answer leaves the stored sign-in');
  await finish(kept);

  const native = await start({
    storage: onRoute('account'),
    replies: { ...BASE_REPLIES, get_account_session: SIGNED_IN },
    failures: { refresh_auth_session: 'could not resolve host' },
    keyed: accountApi(),
  });
  await eventually(native.page, async () => (await text(native.page, '.account-parity-hero h2')) === 'Ada Lovelace', 'the native session');
  await finish(native);
});

test('devices: signed out, loading, live with a selection and rename, the cache after a failure, a demo reply', async () => {
  const signedOut = await start({ storage: onRoute('devices'), replies: BASE_REPLIES });
  await signedOut.page.waitForSelector('.account-device-support-card');
  assert.equal(await text(signedOut.page, '.account-state-card strong'), 'Sign in to see connected devices');
  await finish(signedOut);

  const loading = await start({ storage: onRoute('devices', { 'norVel.account.state': STORED_SIGNED_IN }), replies: BASE_REPLIES, holds: ['pro_api_request'] });
  await eventually(loading.page, async () => (await text(loading.page, '.account-state-card strong')) === 'Loading connected devices', 'the loading state');
  assert.ok(await loading.page.$('.account-state-progress'));
  await finish(loading);

  const live = await start({ storage: onRoute('devices', { 'norVel.account.state': STORED_SIGNED_IN }), replies: BASE_REPLIES, keyed: accountApi() });
  const { page } = live;
  await page.waitForSelector('.account-device-row');
  assert.deepEqual(await texts(page, '.account-device-row strong'), ['Workstation', 'Laptop']);
  assert.equal(await text(page, '.soft-module-header .soft-chip'), 'Server live');
  assert.match(await text(page, '.account-device-detail-head'), /Workstation.*linux · controller · Active now/);
  await shootBothPacks(page, 'devices');
  await page.click('[data-action="account-select-device"][data-device="dev-2"]');
  await eventually(page, async () => (await text(page, '.account-device-detail-head strong')) === 'Laptop', 'the second device');
  assert.match(await text(page, '.account-device-detail-head small'), /5h ago/);
  await page.click('[data-action="account-rename-device"]');
  await page.fill('[data-hub-rename]', '  Travel laptop  ');
  await clearCalls(page);
  await page.click('[data-action="hub-save-device-rename"]');
  const renamed = await waitForCall(page, (c) => c.cmd === 'pro_api_request' && c.args.path === '/v1/pro/devices/update', 'the rename');
  assert.deepEqual(renamed.find((c) => c.args.path === '/v1/pro/devices/update').args.body, { device_id: 'dev-2', name: 'Travel laptop' });
  await finish(live);

  const cache = JSON.stringify({ accountID: 'u-42', fetchedAt: 1, data: SUMMARY });
  const cached = await start({
    storage: onRoute('devices', { 'norVel.account.state': STORED_SIGNED_IN, 'norVel.hub.homeSummary.cache.v1': cache }),
    replies: BASE_REPLIES,
    keyed: accountApi({}, { 'GET /v1/pro/home/summary?days=30': 'pro api: http 503' }),
  });
  await cached.page.waitForSelector('.account-device-row');
  assert.equal(await text(cached.page, '.soft-module-header .soft-chip'), 'Cached');
  assert.equal(await text(cached.page, '.account-parity-error'), 'Showing the last data received while the server is unreachable.');
  assert.equal(await cached.page.$('[data-action="account-rename-device"]'), null, 'a cached device cannot be renamed');
  await finish(cached);

  const demo = await start({ storage: onRoute('devices', { 'norVel.account.state': STORED_SIGNED_IN }), replies: BASE_REPLIES, keyed: accountApi({ 'GET /v1/pro/home/summary?days=30': { ...SUMMARY, demo: true } }) });
  await eventually(demo.page, async () => (await text(demo.page, '.account-state-card strong')) === 'Connected devices are unavailable', 'the failed state');
  assert.equal(await demo.page.evaluate(() => localStorage.getItem('norVel.hub.homeSummary.cache.v1')), null, 'a demo is never cached');
  await finish(demo);
});

test('teams: a picker for two teams, owner controls, confirmation, and the error state', async () => {
  const opened = await start({ storage: onRoute('team', { 'norVel.account.state': STORED_SIGNED_IN }), replies: BASE_REPLIES, keyed: accountApi() });
  const { page } = opened;
  await page.waitForSelector('.account-team-picker');
  assert.deepEqual(await texts(page, '.account-team-picker button'), ['Core', 'Docs']);
  assert.deepEqual(await texts(page, '.account-team-member strong'), ['Ada Lovelace', 'Grace Hopper']);
  assert.equal(await page.$$eval('[data-action="team-remove-member"]', (buttons) => buttons.map((b) => b.dataset.member).join()), 'u-7', 'the owner cannot remove their own row');
  await shootBothPacks(page, 'teams');
  await page.click('[data-action="team-delete"]');
  await page.waitForSelector('[data-action="team-delete-confirm"]');
  assert.match(await text(page, '.account-parity-actions:last-of-type'), /Delete this team\?/);
  await page.click('[data-action="team-cancel-confirm"]');
  await page.click('[data-action="team-select"][data-team="t2"]');
  await eventually(page, async () => (await page.$('[data-action="team-leave"]')) !== null, 'the member view of the second team');
  assert.equal(await page.$('[data-action="team-remove-member"]'), null);
  await finish(opened);

  const failing = await start({ storage: onRoute('team', { 'norVel.account.state': STORED_SIGNED_IN }), replies: BASE_REPLIES, keyed: accountApi({}, { 'GET /v1/pro/teams': 'pro api: http 500' }) });
  await eventually(failing.page, async () => (await text(failing.page, '.account-state-card strong')) === 'Team data is unavailable', 'the error state');
  await finish(failing);
});

test("teams: the owner creates an invite code and copies it; a member's team offers none", async () => {
  const opened = await start({
    storage: onRoute('team', { 'norVel.account.state': STORED_SIGNED_IN, 'norVel.appLanguage': 'en' }),
    replies: BASE_REPLIES,
    keyed: accountApi({ ...API, 'POST /v1/pro/teams/invite': { code: 'NV-7KQ2-XW9P' } }),
  });
  const { page, context } = opened;
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.waitForSelector('[data-action="team-invite-create"]');
  await page.click('[data-action="team-invite-create"]');
  await page.waitForSelector('.account-team-invite-code code');
  assert.equal(await text(page, '.account-team-invite-code code'), 'NV-7KQ2-XW9P');
  const request = (await stubRecord(page)).calls.find((call) => call.cmd === 'pro_api_request' && call.args.path === '/v1/pro/teams/invite');
  assert.deepEqual(request.args.body, { team_id: 't1' });
  await page.click('[data-action="team-invite-copy"]');
  await eventually(page, async () => (await text(page, '.account-team-invite-share-card .soft-chip')) === 'Copied', 'the copied mark');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'NV-7KQ2-XW9P');
  await shoot(page, 'teams-invite');
  await page.click('[data-action="team-select"][data-team="t2"]');
  await eventually(page, async () => (await page.$('[data-action="team-leave"]')) !== null, 'the member view of the second team');
  assert.equal(await page.$('.account-team-invite-share-card'), null, 'no invite card for a member');
  await finish(opened);
});

test('connections: stored CLI accounts never show an address; the setup commands copy and say so', async () => {
  const snapshot = {
    source: 'connector',
    generatedAt: new Date().toISOString(),
    activity: { status: 'ok', processCount: 0 },
    providers: { codex: { status: 'ok', tokens: { today: 5 }, accounts: [{ id: 'a1', hint: 'ada@example.com' }, { id: 'a2', label: 'work' }] } },
  };
  const opened = await start({ storage: onRoute('connections', { 'norVel.account.state': STORED_SIGNED_IN }), replies: { ...BASE_REPLIES, get_snapshot: snapshot }, keyed: accountApi() });
  const { page } = opened;
  await eventually(page, async () => (await texts(page, '.account-stored-hint')).length === 3, 'the stored accounts');
  assert.deepEqual(await texts(page, '.account-stored-hint'), ['Stored CLI account', 'work', 'Nor Vel account']);
  assert.ok(!(await page.content()).includes('ada@example.com'));
  await page.click('[data-action="account-copy-command"][data-copy-key="gemini"]');
  await eventually(page, async () => (await text(page, '.account-setup-commands .soft-chip')) === 'Copy Gemini prompt', 'the copied label');
  await finish(opened);
});

test('the notification settings: the switches, quiet hours and the inbox act in the page', async () => {
  // The settings view places the panel; here it is drawn as the page draws it and put on screen.
  const { startPage } = await import('../unit/support/page.mjs');
  const { currentRenderContext } = await import('../../main/spine/render.js');
  const state = startPage();
  const at = (minutes) => new Date(Date.now() - minutes * 60_000).toISOString();
  state.notifications.inbox = [
    { id: 'n1', title: 'Codex weekly limit 95% used', body: 'work · 4% left · resets in 2d', subtitle: '', category: 'quota', state: 'delivered', createdAt: at(3), openedAt: null, source: 'local', destination: 'settings:limits' },
    { id: 'n2', title: 'New AI news', body: 'A model was released', subtitle: '', category: 'news', state: 'muted', createdAt: at(40), openedAt: null, source: 'local', destination: 'discover' },
    { id: 'n3', title: 'Agent Hub', body: '', subtitle: 'INFO', category: 'announcements', state: 'announcement', createdAt: at(90), openedAt: at(80), source: 'announcement', destination: 'norvel://agent-hub' },
  ];
  state.announcements.items = [{ id: 'a1', severity: 'info', title: 'Agent Hub', body: 'Sign in to see the usage of every device in one place.', ctaTitle: 'Open Agent Hub', ctaURL: 'norvel://agent-hub' }];
  state.notifications.quietHours = { enabled: true, startMinutes: 1320, endMinutes: 480 };
  const panel = currentRenderContext().legacy.renderNotificationSettings();
  const telemetryRow = currentRenderContext().legacy.renderTelemetrySettings();

  const opened = await start({ storage: onRoute('settings'), replies: BASE_REPLIES });
  const { page } = opened;
  const show = (html) => page.evaluate((markup) => (document.querySelector('.soft-module-content').innerHTML = markup), html);
  await page.waitForSelector('.soft-module-content');
  await show(panel + telemetryRow);
  assert.deepEqual(await texts(page, '.notification-inbox-item .notification-state'), ['Sent', 'Muted', 'Notice']);
  assert.equal(await text(page, '.notification-inbox .provider-settings-head small'), '2 unread');
  assert.deepEqual(await page.$$eval('[data-quiet-hours-time]', (inputs) => inputs.map((input) => input.value)), ['22:00', '08:00']);
  await shootBothPacks(page, 'notifications');

  // A typed end time is stored; an impossible one keeps the time before it.
  await page.fill('[data-quiet-hours-time="end"]', '07:30');
  await page.dispatchEvent('[data-quiet-hours-time="end"]', 'change');
  await eventually(page, () => page.evaluate(() => localStorage.getItem('norvel.notifications.quietHours.endMinutes') === '450'), 'the stored end');
  await show(panel);
  await page.click('[data-action="toggle-notification-master"]');
  await eventually(page, () => page.evaluate(() => localStorage.getItem('norvel.notifications.master') === '0'), 'the master switch stored off');
  await show(panel);
  await page.click('[data-action="toggle-notification-category"][data-category="quota"]');
  await eventually(page, () => page.evaluate(() => localStorage.getItem('norvel.notifications.quota') === '0'), 'the quota category stored off');
  await finish(opened);
});

test('drawing the announcements panel refreshes the announcements once six hours have passed', async () => {
  const opened = await start({ storage: onRoute('settings', { 'norVel.appLanguage': 'en' }), replies: BASE_REPLIES, keyed: accountApi({}) });
  const { page } = opened;
  const reads = async () => (await apiCalls(page)).filter((call) => call.startsWith('GET /v1/app/announcements?'));
  await eventually(page, async () => (await reads()).length === 1, 'the start-up read');
  await page.click('[data-action="settings-tab"][data-value="notifications"]');
  await page.waitForSelector('.announcement-panel');
  assert.equal((await reads()).length, 1, 'drawn within six hours of the last read: no new read');
  assert.ok(!(await texts(page, '.announcement-item strong')).includes('Teams are here'));

  // The service has news; six hours later the panel is drawn again.
  const [key] = await reads();
  await page.evaluate(([name, reply]) => (window.__NORVEL_STUB__.keyed.pro_api_request.replies[name] = reply), [key, { items: [{ id: 'later', severity: 'info', title: 'Teams are here', body: '' }] }]);
  await page.clock.setFixedTime(Date.now() + 21_600_000 + 60_000);
  await page.click('[data-action="settings-tab"][data-value="general"]');
  await page.click('[data-action="settings-tab"][data-value="notifications"]');
  await eventually(page, async () => (await reads()).length === 2, 'a read when the panel is drawn again');
  await eventually(page, async () => (await texts(page, '.announcement-item strong')).includes('Teams are here'), 'the panel drawn again with the news');
  await finish(opened);
});

test('telemetry: start-up events, script errors without their message, card views by fixed id, and the opt-out', async () => {
  const sent = async (page) => (await stubRecord(page)).calls.filter((c) => c.cmd === 'send_telemetry_events').flatMap((c) => c.args.payload.events);
  const opened = await start({ storage: onRoute('account'), replies: { ...BASE_REPLIES, telemetry_config: { configured: true } } });
  const { page } = opened;
  await eventually(page, async () => (await sent(page)).some((e) => e.event === 'session_ping'), 'the session ping');
  const launched = (await sent(page)).find((e) => e.event === 'app_launched');
  assert.deepEqual([launched.props.platform, launched.props.os, launched.props.runtime, launched.props.locale], ['linux', 'linux', 'webkitgtk', 'en']);

  await page.evaluate(() => {
    setTimeout(() => {
      throw new TypeError('secret ada@example.com');
    });
    Promise.reject(new Error('also secret'));
  });
  await eventually(page, async () => (await sent(page)).filter((e) => e.event === 'webview_runtime_error').length === 2, 'two error reports');
  const reports = (await sent(page)).filter((e) => e.event === 'webview_runtime_error').map((e) => [e.props.kind, e.props.error_type, e.props.script]);
  assert.deepEqual(reports.sort(), [['error', 'TypeError', reports.find((r) => r[0] === 'error')[2]], ['unhandledrejection', 'Error', 'app-bundle']].sort());
  assert.match(reports.find((r) => r[0] === 'error')[2], /^main-[\w-]+\.js$|^app-bundle$/);
  assert.ok(!JSON.stringify(await sent(page)).includes('secret'));

  // The cards of the next screen drawn are reported by their fixed ids; they wait for the next
  // flush, here the one on unload.
  await page.click('[data-action="account-open-connections"]');
  await page.waitForSelector('.account-connection-panel');
  await page.waitForTimeout(100);
  await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
  await eventually(page, async () => (await sent(page)).some((e) => e.event === 'app_quit'), 'the flush on unload');
  const cards = (await sent(page)).filter((e) => e.event === 'card_viewed').map((e) => `${e.props.surface}:${e.props.card}`);
  assert.ok(cards.includes('connections:connections-connector') && cards.includes('connections:connections-stored'), cards.join());
  await opened.context.close();

  const optedOut = await start({ storage: onRoute('account', { 'norvel.telemetry.optedIn': '0' }), replies: { ...BASE_REPLIES, telemetry_config: { configured: true } } });
  await waitForCall(optedOut.page, (c) => c.cmd === 'telemetry_config', 'the configuration call');
  await optedOut.page.waitForTimeout(300);
  assert.deepEqual(await sent(optedOut.page), []);
  await finish(optedOut);
});
