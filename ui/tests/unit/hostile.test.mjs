// Connector data that tries to become markup: every text the connector sends (the snapshot, the
// live usage, the install messages) is an attempt to close an attribute or open an element. Every
// view, layer and dashboard screen the page has registered is drawn from it, and none may carry an
// injected element or action, an unchecked address or a style value that is not a number.
import assert from 'node:assert/strict';
import test from 'node:test';
import { isSafeUrl } from '../../main/spine/html.js';
import { DRAWING_NAMES, hostile, HOSTILE_TEXTS } from './support/hostile.mjs';
import { currentRenderContext } from '../../main/spine/render.js';
import { LAYER_OPENERS, LAYERS, deliver, freshSnapshot, liveUsageFixture, renderEverything, startPage } from './support/page.mjs';

const TEXTS = HOSTILE_TEXTS;

const unescape = (text) => text.replaceAll('&quot;', '"').replaceAll('&#39;', "'").replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&amp;', '&');

// Only double-quoted attributes (or bare names) in every start tag.
const WELL_FORMED_TAG = /^<[a-z][a-z0-9-]*(?:\s+[a-zA-Z_:][\w:.-]*(?:="[^"<>]*")?)*\s*\/?>$/;

function assertInert(html, why) {
  assert.doesNotMatch(html, /<i\b[^>]*\bdata-action/, `${why}: an element with an action was injected`);
  assert.doesNotMatch(html, /<img\b[^>]*\bsrc\s*=\s*["']?x\b/, `${why}: an image was injected`);
  for (const tag of html.match(/<[a-z][^>]*>/g) ?? []) assert.match(tag, WELL_FORMED_TAG, `${why}: ${tag}`);
  for (const [, name, value] of html.matchAll(/\s(href|src|data-url)="([^"]*)"/g)) {
    const url = unescape(value);
    assert.ok(url === '' || isSafeUrl(url), `${why}: ${name}="${url}"`);
  }
  for (const [, style] of html.matchAll(/\sstyle="([^"]*)"/g)) assert.doesNotMatch(unescape(style), /NaN|Infinity|undefined|url\(|[<>"']/, `${why}: style="${style}"`);
}

const VARIANTS = [
  ['every text', hostile(freshSnapshot())],
  ['every text but the source, status and time', hostile(freshSnapshot(), { keep: ['source', 'status', 'generatedAt', 'motionStage'] })],
  ['every text but the ones that pick what is drawn', hostile(freshSnapshot(), { keep: DRAWING_NAMES })],
  ['every text and every key', hostile(freshSnapshot(), { keys: true })],
];

test('every layer the page knows can be opened by the screen tests', () => {
  assert.deepEqual(Object.keys(LAYER_OPENERS).sort(), [...LAYERS].sort());
});

test('hostile connector texts reach the screens as text only', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  let escapedSeen = 0;
  for (const [variant, snapshot] of VARIANTS) {
    const state = startPage();
    deliver('snapshot-updated', snapshot);
    deliver('connector-install-status', { state: 'failed', message: TEXTS[0] });
    state.liveUsage.latest = hostile(liveUsageFixture);
    // A step that throws on the data is reported after the round: here it fails the test.
    t.mock.timers.runAll();
    const drawn = renderEverything(state, { toast: TEXTS[1] });
    assert.ok(drawn.length >= 20, `${variant}: ${drawn.length} screens`);
    for (const { name, html } of drawn) {
      assertInert(html, `${variant}, ${name}`);
      if (html.includes('&lt;img src=x&gt;') || html.includes('&quot;&gt;&lt;i data-action=&quot;quit&quot;&gt;')) escapedSeen += 1;
    }
  }
  assert.ok(escapedSeen >= 6, `the hostile texts were shown, escaped, on ${escapedSeen} screens`);
});

// The account service's texts (profile, sessions, devices, teams, announcements) and the inbox
// records try the same on the account screens and the notification and telemetry settings.
test('hostile account texts reach the account screens as text only', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const state = startPage();
  const evil = (index) => TEXTS[index % TEXTS.length];
  const snapshot = freshSnapshot();
  snapshot.providers.codex.accounts = [{ id: evil(0), hint: evil(1), reason: evil(2), status: evil(0) }];
  deliver('snapshot-updated', snapshot);
  state.account = {
    ...state.account,
    status: 'signedIn',
    email: evil(0),
    user: { id: evil(1), email: evil(0), displayName: evil(2), avatarUrl: evil(0), plan: evil(1) },
    session: { id: evil(0), expiresAt: evil(1), absoluteExpiresAt: evil(2) },
    hasRefreshToken: true,
    sessionsExpanded: true,
    sessions: { sessions: [{ id: evil(1), platform: evil(2), device: { platform: evil(0), lastSeenAt: evil(1) }, expires_at: evil(2) }] },
    statusMessage: evil(2),
    editingName: true,
    displayNameDraft: evil(0),
  };
  state.hub.source = 'serverLive';
  state.hub.summary = hostile({
    account: {
      totals: { tokens: 10 },
      daily: [{ tokens: 5 }],
      devices: [{ id: 'x', name: 'n', platform: 'p', role: 'r', last_seen_at: 's', totals: { tokens: 3, estimated_cost_usd: 1 }, providers: [{ provider: 'p', tokens: 2 }], projects: [{ label: 'l', tokens: 1 }] }],
    },
  });
  state.hub.renamingDeviceId = state.hub.summary.account.devices[0].id;
  state.hub.renameDraft = evil(1);
  state.hub.status = evil(0);
  state.selectedHubDevice = state.hub.summary.account.devices[0].id;
  state.team.source = 'serverLive';
  state.team.status = evil(1);
  state.team.newTeamName = evil(2);
  const member = (index) => ({ id: evil(index), name: evil(index + 1), role: evil(index + 2), tokens: 4, value: evil(index), active: true });
  state.team.dashboards = [0, 1].map((index) => ({
    id: evil(index),
    name: evil(index + 1),
    isOwner: true,
    source: 'serverLive',
    cost: evil(index + 2),
    totalTokens: 9,
    activeToday: 1,
    members: [member(0), member(1)],
    providers: [[evil(2), 5]],
    projects: [[evil(0), 3]],
  }));
  state.team.selectedTeamId = state.team.dashboards[0].id;
  state.team.confirming = `leave:${state.team.dashboards[0].id}`;
  state.announcements.items = [0, 1, 2].map((index) => ({ id: evil(index), severity: evil(index + 1), title: evil(index), body: evil(index + 2), ctaTitle: evil(index), ctaURL: evil(index + 1) }));
  state.notifications.inbox = [0, 1, 2].map((index) => ({ id: evil(index), title: evil(index + 1), body: evil(index + 2), subtitle: '', category: evil(index), state: evil(index + 1), createdAt: evil(index), openedAt: null, source: 'local', destination: evil(index) }));
  t.mock.timers.runAll();

  const drawn = renderEverything(state).filter(({ name }) => name.startsWith('dashboard account/'));
  assert.equal(drawn.length, 4);
  const ctx = currentRenderContext();
  drawn.push({ name: 'notification settings', html: ctx.legacy.renderNotificationSettings() });
  assertInert(ctx.legacy.renderTelemetrySettings(), 'telemetry settings');
  for (const { name, html } of drawn) {
    assertInert(html, name);
    assert.ok(html.includes('&lt;img src=x&gt;') || html.includes('&quot;&gt;&lt;i data-action=&quot;quit&quot;&gt;'), `${name} shows the texts, escaped`);
  }
});

// The remote feeds try the same: discover items, the trends document and a sponsor slot whose
// every text is hostile (their links too), drawn on the discover view, the trends screen and the
// overview's banner.
test('hostile feed, trends and banner texts reach the screens as text only', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const { discoverCards } = await import('../../main/dashboard/discover-model.js');
  const { initialMetricsState, initialSponsorState, validateSlots } = await import('../../main/dashboard/sponsor-model.js');
  const { textIn } = await import('../../main/spine/i18n.js');
  const t_ = (key, ...values) => textIn('en', key, ...values);
  const item = { id: 'i', url: 'https://example.com/a', title: 'x', section: 'x', sourceType: 'x', sourceName: 'x', summary: 'x', why: 'x', tags: ['x', 'y'], metricLabel: 'x', imageUrl: 'https://example.com/i.png' };
  const slot = { id: 'x', advertiserID: 'x', campaignID: 'x', creativeID: 'x', placementID: 'x', brandName: 'x', tagline: 'x', subCopy: ['x'], ctaText: 'x', ctaURL: 'https://example.com/go', accentColor: 'x', layoutVariant: 'homepage' };
  const trends = { mode: 'public', asOf: 'x', modelsTop: [{ name: 'x', provider: 'x', tokens: 5 }], mascotsTop: [{ name: 'x', events: 2 }], providersByUsers: [{ name: 'x', users: 3 }], providersByTokens: [{ name: 'x', tokens: 4 }], singleUserMax: { day: { tokens: 9, primaryModel: 'x', primaryProvider: 'x' } } };
  const page = globalThis.location;
  globalThis.location = { origin: 'http://127.0.0.1:9', protocol: 'http:', host: '127.0.0.1:9' };
  try {
    for (const keep of [['url', 'ctaURL', 'imageUrl', 'layoutVariant', 'mode'], ['layoutVariant', 'mode']]) {
      const state = startPage();
      deliver('snapshot-updated', freshSnapshot());
      state.discover.feeds.news = { ...state.discover.feeds.news, cards: discoverCards([hostile(item, { keep })], 'news', t_), fetchedAt: Date.now(), period: 'week' };
      state.trends.payload = hostile(trends, { keep });
      state.windowVisible = true;
      state.sponsorBanner = initialSponsorState();
      state.sponsorMetrics = initialMetricsState();
      Object.assign(state.sponsorBanner.surfaces.dashboard_homepage, { slots: validateSlots([hostile(slot, { keep })], Date.now()), fetchedAt: Date.now() });
      for (const { name, html } of renderEverything(state)) {
        if (!['discover', 'dashboard overview', 'dashboard usage/trends'].includes(name)) continue;
        assertInert(html, `${keep.length} kept, ${name}`);
        if (name === 'dashboard overview') assert.equal(html.includes('class="sponsor-banner '), keep.includes('ctaURL'), 'a banner only with a checked link');
      }
    }
    const state = startPage();
    state.view = 'discover';
    state.discover.feeds.news = { ...state.discover.feeds.news, cards: discoverCards([hostile(item, { keep: ['url'] })], 'news', t_), fetchedAt: Date.now(), period: 'week' };
    const discover = renderEverything(state).find((entry) => entry.name === 'discover').html;
    assert.ok(discover.includes('&lt;img src=x&gt;') && discover.includes('class="discover-card"'), 'the hostile card is drawn, escaped');
  } finally {
    globalThis.location = page;
  }
});
