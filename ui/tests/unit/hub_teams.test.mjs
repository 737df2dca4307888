import assert from 'node:assert/strict';
import test from 'node:test';
import { createHub } from '../../main/account/hub-core.js';
import { deviceRecord, deviceRows, devicesViewModel, HUB_CACHE_KEY, rollupRows, TEAM_CACHE_KEY } from '../../main/account/hub-model.js';
import { createTeams } from '../../main/account/team-core.js';
import { barWidth, roleLabel, teamErrorText, teamFromDashboard, teamsViewModel } from '../../main/account/team-model.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const NOW = new Date(2026, 5, 10, 15, 0, 0).getTime();
const echo = (key, ...values) => (values.length ? `${key}(${values.join(',')})` : key);
const settle = () => new Promise((resolve) => setImmediate(resolve));
const signedIn = (id = 'u1', email = 'ada@example.com') => ({ status: 'signedIn', email, user: { id, email }, accessToken: '', hasRefreshToken: true });

test('the device record names the real system and fills gaps', () => {
  assert.deepEqual(deviceRecord(null), {
    device_id: '',
    platform: 'linux',
    role: 'controller',
    app_version: '26.47.5',
    os_version: 'linux',
    arch: 'unknown',
    hostname_hash: null,
    push_token: null,
  });
  const record = deviceRecord({ device_id: 'd1', role: 'agent', app_version: '1.0', os_version: 'Debian 12', arch: 'x86_64', hostname_hash: 'h' });
  assert.deepEqual([record.device_id, record.role, record.os_version, record.hostname_hash], ['d1', 'agent', 'Debian 12', 'h']);
});

test('device rows: last seen, today share, pairs, current and manageable', () => {
  const summary = {
    account: {
      totals: { tokens: 1000 },
      daily: [{ tokens: 50 }, { tokens: 200 }],
      devices: [
        { id: 'd1', name: 'Laptop', active: true, totals: { tokens: 250, estimated_cost_usd: 1.5 }, providers: [{ provider: 'codex', tokens: 5 }, { key: 'zero', tokens: 0 }] },
        { device_id: 'd2', last_seen_at: new Date(NOW - 3.5 * 3_600_000).toISOString(), totals: { tokens: 750 } },
        { last_seen_at: NOW - 10 * 60_000, projects: Array.from({ length: 8 }, (_, i) => ({ label: `p${i}`, tokens: 1 })) },
        { id: 'd4', last_seen_at: 'garbage' },
      ],
    },
  };
  const rows = deviceRows(summary, { selectedHubDevice: 'work-windows', identityId: 'd2', manageable: true, now: NOW, language: 'en', translate: echo });
  assert.deepEqual(rows.map((row) => row.lastSeenText), ['hubActiveNow', 'hubHoursAgo(3)', 'hubHoursAgo(1)', 'hubSyncedYesterday']);
  assert.deepEqual(rows.map((row) => row.todayTokens), [50, 150, 0, 0]);
  assert.deepEqual(rows.map((row) => row.id), ['d1', 'd2', 'device', 'd4']);
  assert.deepEqual(rows.map((row) => row.current), [false, true, false, false]);
  assert.deepEqual(rows.map((row) => row.manageable), [true, true, false, true], 'a device without its own id cannot be managed');
  assert.deepEqual(rows[0].providers, [['codex', 5]]);
  assert.equal(rows[0].cost, '$1.50');
  assert.equal(rows[1].cost, '—');
  assert.equal(rows[2].projects.length, 6);
});

test('rollup rows: the last seven local days, valid ids, counts above zero', () => {
  const day = (back) => {
    const date = new Date(NOW);
    date.setDate(date.getDate() - back);
    return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
  };
  const history = {
    [day(0)]: { codex: { tokens: 10 }, Claude: { tokens: 5 } },
    [day(6)]: { gemini: { tokens: 1e20 }, 'bad id': { tokens: 3 }, zero: { tokens: 0 }, _x: { tokens: 1 } },
    [day(7)]: { codex: { tokens: 99 } },
  };
  assert.deepEqual(rollupRows(history, new Date(NOW)), [
    { day: day(6), provider: 'gemini', tokens: Number.MAX_SAFE_INTEGER },
    { day: day(0), provider: 'claude', tokens: 5 },
    { day: day(0), provider: 'codex', tokens: 10 },
  ]);
});

// A hub controller over a recording account API.
function hubSetup({ account = signedIn(), token = '__stored__', api = {}, stored = {} } = {}) {
  const storage = new MemoryStorage(stored);
  const state = {
    account,
    deviceIdentity: { deviceId: 'dev-1' },
    snapshot: null,
    history: {},
    selectedHubDevice: 'work-windows',
    hub: { summary: null, source: 'localDemo', loading: false, error: '', fetchedAt: 0, registering: false, syncingRollup: false, mutatingDevice: false, renamingDeviceId: '', renameDraft: '', removingDeviceId: '', status: '', rollupEnabled: false },
  };
  const events = [];
  let clock = NOW;
  const hub = createHub({
    state,
    storage,
    invoke: undefined,
    api,
    token: () => token,
    now: () => clock,
    translate: echo,
    trackEvent: (name, props) => events.push([name, props]),
    render: () => {},
    showsDevices: () => true,
    recordHistory: () => {},
  });
  return { hub, state, storage, events, tick: (ms) => (clock += ms) };
}

const liveSummary = { account: { devices: [{ id: 'd1', name: 'Laptop' }] } };

test('hub reads: a demo reply fails and is never cached; another account\'s cache is not used', async () => {
  const cacheOf = (accountID) => JSON.stringify({ accountID, fetchedAt: 1, data: liveSummary });
  const demo = hubSetup({ api: { homeSummary: async () => ({ demo: true, account: { devices: [{ id: 'x' }] } }) } });
  await demo.hub.refreshHub(true);
  assert.deepEqual([demo.state.hub.source, demo.state.hub.error], ['failed', 'hubLiveFetchFailed']);
  assert.equal(demo.storage.getItem(HUB_CACHE_KEY), null);

  const other = hubSetup({ api: { homeSummary: async () => Promise.reject(new Error('down')) }, stored: { [HUB_CACHE_KEY]: cacheOf('someone-else') } });
  await other.hub.refreshHub(true);
  assert.equal(other.state.hub.source, 'failed');
  assert.equal(other.state.hub.summary, null);

  const mine = hubSetup({ api: { homeSummary: async () => Promise.reject(new Error('down')) }, stored: { [HUB_CACHE_KEY]: cacheOf('u1') } });
  mine.state.hub.renamingDeviceId = 'd1';
  await mine.hub.refreshHub(true);
  assert.deepEqual([mine.state.hub.source, mine.state.hub.error, mine.state.hub.renamingDeviceId], ['serverCached', 'hubCachedNotice', '']);

  const live = hubSetup({ api: { homeSummary: async () => liveSummary } });
  await live.hub.refreshHub(true);
  assert.equal(live.state.hub.source, 'serverLive');
  assert.equal(JSON.parse(live.storage.getItem(HUB_CACHE_KEY)).accountID, 'u1');
  live.tick(60_000);
  await live.hub.refreshHub(false);
  assert.equal(live.state.hub.fetchedAt, NOW, 'fresh for two minutes');

  const anonymous = hubSetup({ account: { status: 'anonymous', email: '' }, token: '' });
  await anonymous.hub.refreshHub(true);
  assert.equal(anonymous.state.hub.source, 'needsSignIn');
});

test('a device of a cached summary cannot be renamed or removed', async () => {
  const calls = [];
  const page = hubSetup({ api: { updateDevice: async (...args) => calls.push(args), removeDevice: async (...args) => calls.push(args), homeSummary: async () => liveSummary } });
  page.state.hub.summary = liveSummary;
  page.state.hub.source = 'serverCached';
  page.hub.startDeviceRename('d1');
  assert.equal(page.state.hub.renamingDeviceId, '');
  await page.hub.removeDevice('d1');
  assert.equal(calls.length, 0);

  page.state.hub.source = 'serverLive';
  page.hub.startDeviceRename('d1');
  assert.deepEqual([page.state.hub.renamingDeviceId, page.state.hub.renameDraft], ['d1', 'Laptop']);
  await page.hub.saveDeviceRename('  Desk  ');
  assert.deepEqual(calls, [['d1', 'Desk']]);
  assert.equal(page.state.hub.status, 'hubDeviceRenamed');
});

test('the rollup switch stays on without rows; one upload a day', async () => {
  const uploads = [];
  const page = hubSetup({ api: { usageRollup: async (rows) => uploads.push(rows), homeSummary: async () => liveSummary } });
  page.hub.setRollupEnabled(true);
  await settle();
  assert.equal(page.storage.getItem('norvel.pro.rollupUploadEnabled'), '1');
  assert.equal(page.state.hub.status, 'hubRollupSkipped');
  page.state.history = { [new Date(NOW).toLocaleDateString('sv-SE')]: { codex: { tokens: 3 } } };
  await page.hub.uploadRollup();
  await page.hub.uploadRollup();
  assert.equal(uploads.length, 1);
  assert.deepEqual(page.events.find(([name]) => name === 'agent_hub_rollup_uploaded'), ['agent_hub_rollup_uploaded', { days: 1 }]);
});

test('quota snapshots upload at most every five minutes unless forced', async () => {
  const uploads = [];
  const page = hubSetup({ api: { quotaSnapshot: async (body) => uploads.push(body) } });
  const snapshot = (at) => ({ generatedAt: at, providers: { codex: { limits: { status: 'ok', quotas: [{ id: 'w', usedPercent: 3 }] } } } });
  assert.equal(await page.hub.uploadQuotaSnapshot(snapshot(NOW)), true);
  page.tick(60_000);
  assert.equal(await page.hub.uploadQuotaSnapshot(snapshot(NOW + 60_000)), false);
  assert.equal(await page.hub.uploadQuotaSnapshot(snapshot(NOW + 60_000), { force: true }), true);
  assert.equal(await page.hub.uploadQuotaSnapshot(snapshot(NOW - 200_000), { force: true }), false, 'not fresh');
  assert.equal(uploads.length, 2);
  page.hub.resetQuotaUploadGuard();
  assert.equal(await page.hub.uploadQuotaSnapshot(snapshot(NOW + 60_000)), true, 'another account starts afresh');
  const anonymous = hubSetup({ account: { status: 'anonymous' }, token: '' });
  assert.equal(await anonymous.hub.uploadQuotaSnapshot(snapshot(NOW), { force: true }), false);
});

test('the devices screen record follows the hub source', () => {
  const view = (hub, signed = true) =>
    devicesViewModel({ hub: { status: '', registering: false, ...hub }, signedIn: signed, withToken: signed, selectedHubDevice: 'x', identityId: 'abcdef123456', now: NOW, language: 'en', translate: echo });
  assert.deepEqual([view({ source: 'localDemo', loading: true }).state, view({ source: 'localDemo', loading: true }).sourceLabel], ['loading', 'hubLoadingLabel']);
  assert.deepEqual([view({ source: 'failed' }).state, view({ source: 'failed' }).sourceLabel], ['error', 'hubUnavailableLabel']);
  assert.deepEqual([view({ source: 'needsSignIn' }, false).state, view({ source: 'needsSignIn' }, false).sourceLabel], ['needsSignIn', 'hubNeedsSignInLabel']);
  assert.deepEqual([view({ source: 'empty', summary: { account: { devices: [] } } }).state, view({ source: 'empty' }).sourceLabel], ['empty', 'hubNoDevicesLabel']);
  const content = view({ source: 'serverLive', summary: liveSummary });
  assert.deepEqual([content.state, content.sourceLabel, content.devices[0].manageable, content.selected.id], ['content', 'hubSourceApiLive', true, 'd1']);
  assert.equal(content.registration.deviceId, 'ABCDEF12');
  assert.deepEqual([content.registration.state, content.registration.tone], ['hubNotRegistered', 'neutral']);
  assert.equal(view({ source: 'serverCached', summary: liveSummary }).devices[0].manageable, false);
});

test('team error texts: "rate" counts only at a word start', () => {
  const cases = [
    [{ code: 'http_401' }, 'teamActionUnauthorized'],
    ['pro api: http 401: expired', 'teamActionUnauthorized'],
    [{ code: 'rate_limited' }, 'teamActionRateLimited'],
    ['pro api: http 429', 'teamActionRateLimited'],
    ['Rate limit reached', 'teamActionRateLimited'],
    ['pro api: http 400: could not generate invite', 'teamActionFailed'],
    ['moderate load', 'teamActionFailed'],
    [new TypeError('Failed to fetch'), 'teamActionTransport'],
    [{ code: 'transport_error' }, 'teamActionTransport'],
    [{}, 'teamActionFailed'],
  ];
  for (const [error, expected] of cases) assert.equal(teamErrorText(error, echo), expected, JSON.stringify(error) ?? String(error));
});

test('team records: owner, demo, members and bars', () => {
  const reply = {
    demo: true,
    team: { id: 't1', name: 'Core' },
    totals: { tokens: 900, estimatedCostUSD: 12, activeToday: 2 },
    members: [{ id: 'u1', displayName: 'Ada', role: 'owner', tokens: 600, active_today: true }, { id: 'u2', tokens: 300 }],
    providers: [{ provider: 'codex', tokens: 900 }, { provider: 'mystery-ai', tokens: 1 }],
    projects: [{ name: 'site', tokens: 5 }, { tokens: 1 }],
  };
  const record = teamFromDashboard(reply, { role: 'member' }, { userId: 'u1', language: 'en' });
  assert.deepEqual([record.isOwner, record.source, record.cost, record.activeToday], [true, 'serverDemo', '$12.00', 2]);
  assert.deepEqual(record.providers, [['Codex', 900], ['Mystery Ai', 1]]);
  assert.deepEqual(record.projects, [['site', 5], ['-', 1]]);
  assert.equal(teamFromDashboard(reply, { role: 'member' }, { userId: 'u9', language: 'en' }).isOwner, false);
  const view = teamsViewModel({ team: { source: 'serverLive', dashboards: [record], selectedTeamId: '', loading: false }, signedIn: true, language: 'en', translate: echo });
  assert.deepEqual(view.selected.members.map((m) => [m.name, m.roleLabel]), [['Ada', 'teamRoleOwner'], ['teamMemberDefault', 'teamRoleMember']]);
  assert.deepEqual([roleLabel(' Admin ', echo), roleLabel('lead', echo), roleLabel('', echo)], ['teamRoleAdmin', 'lead', '']);
  assert.deepEqual([barWidth(0, 0), barWidth(1, 1000), barWidth(50, 100), barWidth(5, 0)], [3, 3, 50, 100]);
});

// A teams controller over a recording account API.
function teamSetup({ api, stored = {}, token = '__stored__' } = {}) {
  const storage = new MemoryStorage(stored);
  const state = {
    account: signedIn(),
    team: { newTeamName: '', inviteCode: '', status: '', copied: false, selectedTeamId: '', source: 'needsSignIn', teams: [], dashboards: [], invites: {}, loading: false, fetchedAt: 0, confirming: null },
  };
  const pins = { evaluated: 0, synced: 0, granted: [] };
  const teams = createTeams({
    state,
    storage,
    api,
    token: () => token,
    now: () => NOW,
    language: () => 'en',
    translate: echo,
    trackEvent: () => {},
    render: () => {},
    showsTeams: () => true,
    pins: { evaluate: () => pins.evaluated++, sync: async () => pins.synced++, grant: (id) => pins.granted.push(id) },
  });
  return { teams, state, storage, pins };
}

test('one failing dashboard of three falls back to the cache; a demo is shown but not cached', async () => {
  const list = { teams: [{ id: 'a', role: 'owner' }, { id: 'b' }, { id: 'c' }] };
  const cached = JSON.stringify({ accountID: 'u1', fetchedAt: 1, data: [{ id: 'b', name: 'Cached B', members: [] }] });
  const failing = teamSetup({
    api: { teams: async () => list, teamDashboard: async (id) => (id === 'c' ? Promise.reject(new Error('x')) : { team: { id, name: id } }) },
    stored: { [TEAM_CACHE_KEY]: cached },
  });
  await failing.teams.refreshTeams(true);
  assert.deepEqual([failing.state.team.source, failing.state.team.dashboards[0].name, failing.state.team.selectedTeamId, failing.state.team.teams.length], ['cached', 'Cached B', 'b', 0]);

  const demo = teamSetup({ api: { teams: async () => list, teamDashboard: async (id) => ({ demo: id === 'b', team: { id } }) } });
  await demo.teams.refreshTeams(true);
  assert.deepEqual([demo.state.team.source, demo.state.team.dashboards.length, demo.state.team.selectedTeamId], ['serverLive', 3, 'a']);
  assert.equal(demo.storage.getItem(TEAM_CACHE_KEY), null);

  const none = teamSetup({ api: { teams: async () => ({ teams: [] }) } });
  await none.teams.refreshTeams(true);
  assert.equal(none.state.team.source, 'empty');
});

test('team changes: empty fields send nothing, codes go lower-case, success catches the pins up', async () => {
  const sent = [];
  const page = teamSetup({
    api: {
      createTeam: async (name) => sent.push(['create', name]),
      joinTeam: async (code) => sent.push(['join', code]),
      teams: async () => ({ teams: [] }),
      leaveTeam: async () => Promise.reject(new Error('pro api: http 429')),
    },
  });
  await page.teams.createTeam('   ');
  assert.deepEqual([page.state.team.status, sent.length], ['teamNameRequired', 0]);
  await page.teams.joinTeam('');
  assert.equal(page.state.team.status, 'teamCodeRequired');
  for (const code of ['NV-AB12-CD345', 'x'.repeat(2 << 20)]) {
    await page.teams.joinTeam(code);
    assert.equal(page.state.team.status, 'teamCodeTooLong', 'longer than an invite code');
    assert.ok(page.state.team.inviteCode.length <= 4_096, 'and not kept whole');
  }
  assert.equal(sent.length, 0);
  await page.teams.joinTeam(' NV-AB12-CD34 ');
  assert.deepEqual(sent, [['join', 'nv-ab12-cd34']]);
  assert.equal(page.state.team.status, 'teamJoinSucceeded');
  await page.teams.createTeam('Core');
  assert.deepEqual(page.pins.granted, ['guild_master']);
  assert.equal(page.pins.evaluated, 2);
  page.teams.askConfirmation('leave', 'x');
  assert.equal(page.state.team.confirming, 'leave:x');
  await page.teams.confirm('leave', 'x');
  assert.deepEqual([page.state.team.confirming, page.state.team.status, page.state.team.loading], [null, 'teamActionRateLimited', false]);

  const anonymous = teamSetup({ api: {}, token: '' });
  await anonymous.teams.joinTeam('x');
  assert.equal(anonymous.state.team.status, 'teamSignInRequired');
});

test("an owner's invite code: created for the chosen team, kept with it, copied; a reply without a code fails", async () => {
  const sent = [];
  const codes = ['  NV-7KQ2-XW9P ', '', 'NV-'.repeat(700_000)];
  const page = teamSetup({
    api: {
      teamInvite: async (teamId) => {
        sent.push(teamId);
        return { code: codes.shift(), expiresAt: '2026-04-01T00:00:00Z' };
      },
      teams: async () => ({ teams: [{ id: 't1', name: 'Core', role: 'owner' }, { id: 't2', name: 'Docs', role: 'member' }] }),
      teamDashboard: async (id) => ({ team: { id, name: id } }),
    },
  });
  await page.teams.refreshTeams(true);
  await page.teams.createInvite('');
  assert.deepEqual(sent, ['t1'], 'the selected team');
  assert.equal(page.state.team.invites.t1.code, 'NV-7KQ2-XW9P');
  assert.equal(page.state.team.status, 'teamInviteCreated');
  const view = () => teamsViewModel({ team: page.state.team, signedIn: true, language: 'en', translate: echo });
  assert.deepEqual(view().createdInvite, { code: 'NV-7KQ2-XW9P', copied: false });

  const copied = [];
  await page.teams.copyInvite('t1', async (text) => copied.push(text) > 0);
  assert.deepEqual(copied, ['NV-7KQ2-XW9P']);
  assert.equal(view().createdInvite.copied, true);
  page.teams.selectTeam('t2');
  assert.equal(view().createdInvite, null, 'the other team has no code');
  await page.teams.copyInvite('t2', async () => assert.fail('nothing to copy'));

  await page.teams.createInvite('t1');
  assert.equal(page.state.team.status, 'teamActionFailed', 'a reply without a code');
  assert.equal(page.state.team.invites.t1.code, 'NV-7KQ2-XW9P', 'the earlier code stays');
  await page.teams.createInvite('t1');
  assert.equal(page.state.team.status, 'teamActionFailed', 'a reply with a code of 2 MB');
  assert.equal(page.state.team.invites.t1.code, 'NV-7KQ2-XW9P', 'is neither kept nor shown');
  await page.teams.copyInvite('t1', async () => false);
  assert.equal(page.state.team.copied, false, 'a copy that did not go through');
  page.teams.signOutReset();
  assert.deepEqual(page.state.team.invites, {});
});
