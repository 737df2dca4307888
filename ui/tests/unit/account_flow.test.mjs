import assert from 'node:assert/strict';
import test from 'node:test';
import { createAccount } from '../../main/account/account-core.js';
import { availableAgentsList, sessionRows, setupChecklist, storedAccountRows } from '../../main/account/account-model.js';
import { accountScreenFields, ACCOUNT_STATE_KEY } from '../../main/spine/account-state.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const NOW = Date.UTC(2026, 5, 1, 12);
const echo = (key, ...values) => (values.length ? `${key}(${values.join(',')})` : key);

// The account controller with a scripted native side: `native[command]` answers (a function of
// the arguments, a value, or an Error to reject with).
function setup({ native = {}, account = { status: 'anonymous', email: '' }, stored = {}, inShell = true, configured = true, api = {} } = {}) {
  const storage = new MemoryStorage(stored);
  const calls = [];
  const toasts = [];
  const events = [];
  const state = {
    account: { ...account, ...accountScreenFields(), tokenInput: '' },
    pro: { consecutiveUnauthorized: 0 },
    snapshot: null,
    hub: { source: 'serverLive' },
    team: { source: 'serverLive' },
  };
  const hubCalls = [];
  const hub = {
    resetQuotaUploadGuard: () => hubCalls.push('reset-guard'),
    refreshHub: async () => hubCalls.push('refresh'),
    uploadRollupIfEnabled: async () => {},
    uploadQuotaSnapshot: async () => false,
    autoRegisterDevice: async () => hubCalls.push('auto-register'),
    signOutReset: () => hubCalls.push('hub-signed-out'),
  };
  const teams = { refreshTeams: async () => {}, signOutReset: () => hubCalls.push('teams-signed-out') };
  const controller = createAccount({
    state,
    storage,
    invoke: inShell
      ? async (command, args) => {
          calls.push([command, args]);
          const answer = native[command];
          const value = typeof answer === 'function' ? answer(args) : answer;
          if (value instanceof Error) throw value.message;
          return value;
        }
      : undefined,
    fetch: async (...args) => calls.push(['fetch', ...args]),
    services: () => ({ accountApiBase: 'https://api.norvel.app', signInConfigured: configured }),
    clientId: 'client-id',
    api: { profile: async () => ({}), sessions: async () => ({ sessions: [] }), ...api },
    token: () => (state.account.status === 'signedIn' ? state.account.accessToken || '__stored__' : ''),
    hub,
    teams,
    pins: { evaluate: () => {}, sync: async () => {} },
    now: () => NOW,
    translate: echo,
    trackEvent: (name, props) => events.push([name, props]),
    render: () => {},
    toast: (text) => toasts.push(text),
  });
  return { controller, state, storage, calls, toasts, events, hubCalls };
}

const signedInReply = { status: 'signedIn', email: 'ada@example.com', user: { id: 'u1', email: 'ada@example.com' }, accessToken: 'fresh-token', hasRefreshToken: true };

test('sign-in: success applies the account, keeps the token in memory only and syncs', async () => {
  const page = setup({ native: { sign_in_with_google: signedInReply }, account: { status: 'anonymous', email: 'Ada@Example.com' } });
  let loadingWhileWaiting;
  page.state.account.loading = false;
  const pending = page.controller.signInWithGoogle();
  loadingWhileWaiting = page.state.account.loading;
  await pending;
  assert.equal(loadingWhileWaiting, true, 'the button is disabled while the browser flow runs');
  assert.deepEqual(page.calls[0], ['sign_in_with_google', { baseUrl: 'https://api.norvel.app', clientId: 'client-id', loginHint: 'ada@example.com' }]);
  assert.equal(page.state.account.status, 'signedIn');
  assert.equal(page.state.account.accessToken, 'fresh-token');
  assert.ok(!page.storage.getItem(ACCOUNT_STATE_KEY).includes('fresh-token'));
  assert.deepEqual(page.toasts, ['accountLinkConfirmed']);
  assert.equal(page.state.account.statusMessage, 'accountPostSignInSynced');
  assert.equal(page.state.account.loading, false);
  assert.ok(page.hubCalls.includes('auto-register'));
});

test('sign-in: each failure shows its text; a bad hint, a browser or no configuration never opens the flow', async () => {
  const failures = [
    ['google sign-in timed out', 'accountOAuthTimedOut'],
    ['state mismatch', 'accountOAuthCallbackFailed'],
    ['invalid_client', 'accountOAuthInvalidClient'],
    ['http 500', 'accountLinkFailed http 500'],
  ];
  for (const [failure, expected] of failures) {
    const page = setup({ native: { sign_in_with_google: new Error(failure) } });
    await page.controller.signInWithGoogle();
    assert.deepEqual([page.state.account.statusMessage, page.toasts.at(-1), page.state.account.loading], [expected, expected, false], failure);
    assert.equal(page.events.at(-1)[0], 'account_google_signin_failed');
  }
  const badHint = setup({ account: { status: 'anonymous', email: 'ada@localhost' } });
  await badHint.controller.signInWithGoogle();
  assert.deepEqual([badHint.calls.length, badHint.toasts], [0, ['accountInvalidEmail']]);
  const browser = setup({ inShell: false });
  await browser.controller.signInWithGoogle();
  assert.deepEqual(browser.toasts, ['accountNativeOnly']);
  const unconfigured = setup({ configured: false });
  await unconfigured.controller.signInWithGoogle();
  assert.deepEqual([unconfigured.calls.length, unconfigured.toasts], [0, ['accountAuthNotConfigured']]);
});

test('restore: a refresh signs in; an anonymous answer after a failed refresh keeps the stored sign-in', async () => {
  const refreshed = setup({ native: { refresh_auth_session: { ...signedInReply, accessToken: null } } });
  refreshed.state.pro.consecutiveUnauthorized = 2;
  await refreshed.controller.restoreSession();
  assert.deepEqual([refreshed.state.account.status, refreshed.state.pro.consecutiveUnauthorized], ['signedIn', 0]);

  const stored = { status: 'signedIn', email: 'kept@example.com', user: { id: 'k' }, hasRefreshToken: true };
  const kept = setup({
    account: stored,
    native: { refresh_auth_session: new Error('refresh: http 401: expired'), get_account_session: { status: 'anonymous', email: '' } },
  });
  await kept.controller.restoreSession();
  assert.deepEqual(kept.calls.map(([command]) => command), ['refresh_auth_session', 'get_account_session']);
  assert.deepEqual([kept.state.account.status, kept.state.account.email, kept.state.pro.consecutiveUnauthorized], ['signedIn', 'kept@example.com', 1]);

  const third = setup({ account: stored, native: { refresh_auth_session: new Error('refresh: http 401'), sign_out_account: null } });
  third.state.pro.consecutiveUnauthorized = 2;
  await third.controller.restoreSession();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(third.calls.map(([command]) => command), ['refresh_auth_session', 'sign_out_account']);
  assert.equal(third.state.account.status, 'anonymous');

  const offline = setup({ account: stored, native: { refresh_auth_session: new Error('could not resolve host'), get_account_session: new Error('no bus') } });
  await offline.controller.restoreSession();
  assert.deepEqual([offline.state.account.status, offline.state.pro.consecutiveUnauthorized], ['signedIn', 0]);
});

test('sign-out always signs the page out; a native failure is shown instead of "Signed out."', async () => {
  const stored = { status: 'signedIn', email: 'ada@example.com', user: { id: 'u1' }, hasRefreshToken: true, accessToken: '' };
  const failing = setup({ account: stored, native: { sign_out_account: new Error('secret service: could not delete the token') }, stored: { [ACCOUNT_STATE_KEY]: '{}' } });
  await failing.controller.signOut();
  assert.deepEqual(failing.calls[0], ['sign_out_account', { baseUrl: 'https://api.norvel.app', accessToken: null }]);
  assert.equal(failing.state.account.status, 'anonymous');
  assert.equal(failing.storage.getItem(ACCOUNT_STATE_KEY), null);
  assert.deepEqual(failing.toasts, ['accountSignOutIncomplete(secret service: could not delete the token)']);
  assert.ok(failing.hubCalls.includes('hub-signed-out') && failing.hubCalls.includes('teams-signed-out'));

  const fine = setup({ account: stored, native: { sign_out_account: null } });
  await fine.controller.signOut();
  assert.deepEqual(fine.toasts, ['accountSignedOutToast']);

  const browser = setup({ account: { ...stored, accessToken: 'tok' }, inShell: false });
  await browser.controller.signOut();
  assert.equal(browser.calls[0][1], 'https://api.norvel.app/v1/pro/session/revoke');
  assert.deepEqual(browser.calls[0][2].headers, { authorization: 'Bearer tok' });
});

test('the sync after sign-in reports partial when a read falls back', async () => {
  const page = setup({ account: { status: 'signedIn', email: 'a@example.com', user: {}, hasRefreshToken: true }, api: { sessions: async () => Promise.reject(new Error('x')) } });
  await page.controller.postSignInSync({ sessionsForce: true });
  assert.equal(page.state.account.statusMessage, 'accountPostSignInPartial');
  assert.deepEqual(page.events.find(([name]) => name === 'account_post_signin_sync_finished'), ['account_post_signin_sync_finished', { status: 'partial' }]);
});

test('session rows: four at most, this device first-person, times by language', () => {
  const account = { status: 'signedIn', session: { id: 's2', expiresAt: '2026-07-01T00:00:00Z' }, sessions: { sessions: [] } };
  const t = (key, ...values) => (key === 'accountSessionThisDevice' ? 'This Linux' : echo(key, ...values));
  assert.deepEqual(sessionRows(account, { language: 'en', translate: t }).map((row) => [row.id, row.current, row.title]), [['s2', true, 'This Linux']]);
  const listed = [
    { id: 's1', device: { platform: 'macos', lastSeenAt: '2026-06-01T10:00:00Z' }, expires_at: 'soon-ish' },
    { id: 's2', platform: 'windows' },
    { id: 's3', platform: 'linux' },
    { id: 's4' },
    { id: 's5' },
  ];
  const rows = sessionRows({ ...account, sessions: listed }, { language: 'en', translate: t });
  assert.deepEqual(rows.map((row) => row.title), ['macOS', 'This Linux', 'Linux', 'accountSessionDevice']);
  assert.match(rows[0].detail, /^accountSessionLastSeen\(Jun 1, 2026, .+,soon-ish\)$/);
  assert.equal(rows[3].detail, 'accountSessionExpires(unknown)');
});

test('the start checklist and the connections rows', () => {
  const steps = (signedIn, notificationsOn, rollupEnabled) => setupChecklist({ signedIn, notificationsOn, rollupEnabled }, echo).map((step) => `${step.state}:${step.action}`);
  assert.deepEqual(steps(false, false, false), ['action:sign-in-google', 'action:toggle-notification-master', 'locked:']);
  assert.deepEqual(steps(true, true, false), ['done:', 'done:toggle-notification-master', 'action:account-hub-enable']);
  assert.deepEqual(steps(true, true, true), ['done:', 'done:toggle-notification-master', 'done:']);

  const records = {
    codex: { accounts: [{ id: 'a', hint: 'ada@example.com' }, { id: 'a', hint: 'dup' }, { label: 'work', reason: 'r' }] },
    claude: { stale: true, accounts: [{ name: '' }], limits: { reason: 'quota' } },
  };
  const rows = storedAccountRows({
    providers: [{ key: 'codex', name: 'Codex' }, { key: 'claude', name: 'Claude' }],
    record: (id) => records[id],
    reasonText: (reason) => (reason ? `reason:${reason}` : ''),
    account: { status: 'signedIn', user: { id: 'u1' } },
    translate: echo,
  });
  assert.deepEqual(
    rows.map((row) => [row.identityKey, row.hint, row.note, row.state, row.tone]),
    [
      ['codex:a', 'connectionsStoredAccount', 'connectionsFromConnector', 'connectionsSignedIn', 'good'],
      ['codex:work', 'work', 'reason:r', 'connectionsSignedIn', 'good'],
      ['claude:connectionsStoredAccount', 'connectionsStoredAccount', 'reason:quota', 'STALE', 'low'],
      ['norvel:u1', 'connectionsNorvelAccount', 'connectionsManagedNote', 'connectionsSignedIn', 'good'],
    ],
  );
});

test('available agents need the catalogue capability', () => {
  const agents = { totalCount: 9, agents: [{ id: 'claude', installed: true, models: [{ id: 'm1' }, { id: 'm2', label: 'Opus', isDefault: true }] }, { id: 'x', cliBinary: 'xx' }, { displayName: 'no id' }] };
  assert.equal(availableAgentsList({ capabilities: ['other'], availableAgents: agents }), null);
  const list = availableAgentsList({ capabilities: { 'Agents.Catalog.V1': true }, availableAgents: agents });
  assert.deepEqual([list.totalCount, list.installedCount, list.agents.length], [9, 1, 2]);
  assert.deepEqual([list.installed[0].modelSummary, list.installed[0].command, list.agents[1].command, list.agents[1].tier], ['Opus +1', 'claude', 'xx', 'community']);
  assert.equal(availableAgentsList({ capabilities: 'agents.catalog.v1', availableAgents: { agents: 'no' } }), null);
});
