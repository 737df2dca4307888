import assert from 'node:assert/strict';
import test from 'node:test';
import {
  categoryChips,
  discoverCard,
  discoverClickProps,
  discoverNeedsLoad,
  discoverRequester,
  emptyDiscoverFeed,
  filterDiscoverCards,
  groupDiscoverCards,
  loadDiscoverFeed,
  sampleCards,
} from '../../main/dashboard/discover-model.js';

const TEXTS = { discoverSectionTop5: 'Top 5', discoverSectionDevNews: 'Dev news', discoverSectionTools: 'Tools', discoverBadgeNews: 'News', discoverBadgeTool: 'Tool', discoverBadgeVideo: 'Video' };
const t = (key, ...values) => (Object.hasOwn(TEXTS, key) ? TEXTS[key] : key === 'discoverScorePoints' ? `${values[0]} pts` : key);
const item = (fields) => ({ id: 'i', url: 'https://example.com/a', title: 'Title', ...fields });

test('items map to cards: sections, numbering, badges, metrics and links', () => {
  const cases = [
    [item({ rank: 3 }), 'news', { section: 'Top 5', title: '3. Title', badge: 'News', tint: '#d08700' }],
    [item({ rank: 8 }), 'news', { section: 'Dev news', title: 'Title' }],
    [item({ rank: 8 }), 'store', { section: 'Tools', badge: 'Tool' }],
    [item({ section: 'Top 5' }), 'news', { section: 'Top 5', title: 'Title', rank: null }],
    [item({ sourceType: 'hackernews', score: 12.6 }), 'news', { badge: 'HN', tint: '#ff6600', source: 'HN', metric: '13 pts' }],
    [item({ sourceType: 'youtube', sourceName: 'Chan', metricLabel: '2k views', score: 5 }), 'news', { badge: 'Video', source: 'Chan', metric: '2k views' }],
    [item({ score: '7' }), 'news', { metric: '' }],
    [item({ id: undefined }), 'news', { id: 'https://example.com/a' }],
    [item({ tags: ['a', '', 'b', 3, 'c', 'd', 'e', 'f', 'g'], why: '  because  ' }), 'news', { tags: ['a', 'b', 'c', 'd', 'e', 'f'], why: 'because' }],
    [item({ imageUrl: 'http://example.com/i.png' }), 'news', { imageUrl: '' }],
    [item({ imageUrl: 'https://example.com/i.png' }), 'news', { imageUrl: 'https://example.com/i.png' }],
  ];
  for (const [raw, mode, expected] of cases) {
    const card = discoverCard(raw, mode, t);
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(card[key], value, `${JSON.stringify(raw)} ${key}`);
  }
  for (const url of ['javascript:alert(1)', 'ms-settings:taskbar', 'data:text/html,x', '', 'not a url']) assert.equal(discoverCard(item({ url }), 'news', t), null, url);
  assert.equal(discoverCard(item({ title: '  ' }), 'news', t), null);
  assert.equal(discoverCard('junk', 'news', t), null);
});

test('search and category filters, groups and chips', () => {
  const cards = [
    discoverCard(item({ id: 'a', section: 'Agents', title: 'Alpha', tags: ['MCP'] }), 'store', t),
    discoverCard(item({ id: 'b', section: 'CLI', title: 'Beta' }), 'store', t),
    discoverCard(item({ id: 'c', section: 'Agents', title: 'Gamma', summary: 'Fast' }), 'store', t),
  ];
  assert.deepEqual(filterDiscoverCards(cards, null, '  mcp ').map((card) => card.id), ['a'], 'a tag is searched');
  assert.deepEqual(filterDiscoverCards(cards, 'Agents', '').map((card) => card.id), ['a', 'c']);
  assert.deepEqual(filterDiscoverCards(cards, 'CLI', 'fast'), []);
  assert.deepEqual(groupDiscoverCards(cards).map((group) => [group.section, group.cards.map((card) => card.id)]), [['Agents', ['a', 'c']], ['CLI', ['b']]]);
  assert.deepEqual(categoryChips(cards), [{ section: 'Agents', count: 2 }, { section: 'CLI', count: 1 }], 'chips count the whole feed');
  assert.deepEqual(discoverClickProps(cards[0], 'store', 'month'), { mode: 'agent_store', surface: 'dashboard_tab', period: 'month', item_id: 'a', source_type: 'tool', source_name: 'Tool', section: 'Agents' });
  assert.equal(discoverClickProps(discoverCard(item({ rank: 2 }), 'news', t), 'news', 'week').rank, 2);
});

test('sample cards of both modes map like the feed', () => {
  assert.deepEqual(sampleCards('store', t).map((card) => [card.id, card.badge]), [['sample-awesome', 'GitHub'], ['sample-ollama', 'Tool'], ['sample-langchain', 'Tool']]);
  const news = sampleCards('news', t);
  assert.deepEqual(news.map((card) => card.id), ['sample-watchlist', 'sample-yt']);
  assert.match(news[1].url, /^https:\/\/www\.youtube\.com\/results\?search_query=Codex%20Claude%20Code%20Gemini%20CLI%20MCP%20/);
});

function discoverState(period = 'week') {
  return { mode: 'news', period, search: '', category: null, feeds: { news: emptyDiscoverFeed(), store: emptyDiscoverFeed() } };
}

test('loading a feed: live cards, an empty reply that counts as fresh, samples only for a feed that never loaded', async () => {
  let clock = 10_000_000;
  const discover = discoverState();
  const feed = discover.feeds.news;
  const asked = [];
  const reply = (value) => async (...args) => {
    asked.push(args);
    if (value instanceof Error) throw value;
    return value;
  };
  const renders = [];
  const options = (request) => ({ request, now: () => clock, t, changed: () => renders.push(feed.loading) });

  await loadDiscoverFeed(discover, 'news', options(reply({ items: [], source: 'live' })));
  assert.deepEqual(asked, [['news', 'week', 50]]);
  assert.deepEqual(renders, [true, false]);
  assert.deepEqual([feed.cards.length, feed.source, feed.period, feed.fetchedAt], [0, 'fallback', 'week', clock]);
  assert.equal(discoverNeedsLoad(feed, 'week', clock + 1_000), false, 'an empty reply does not ask again at the next render');
  assert.equal(discoverNeedsLoad(feed, 'week', clock + 300_000), true);

  clock += 300_000;
  await loadDiscoverFeed(discover, 'news', options(reply(new Error('discover http 503'))));
  assert.equal(feed.error, 'discover http 503');
  assert.deepEqual(feed.cards.map((card) => card.id), ['sample-watchlist', 'sample-yt']);
  assert.equal(feed.source, 'fallback');

  clock += 300_000;
  await loadDiscoverFeed(discover, 'news', options(reply({ items: [item({ id: 'live' })], source: 'curated' })));
  assert.deepEqual([feed.cards.map((card) => card.id), feed.source, feed.error], [['live'], 'curated', '']);

  clock += 300_000;
  await loadDiscoverFeed(discover, 'news', options(reply(new Error('offline'))));
  assert.deepEqual(feed.cards.map((card) => card.id), ['live'], 'a failure keeps the cards it had');

  clock += 300_000;
  await loadDiscoverFeed(discover, 'news', options(reply({ items: [] })));
  assert.deepEqual(feed.cards.map((card) => card.id), ['live'], 'an empty reply keeps them too');
});

test('a change of period makes the feed stale at once; week, month and back fetch twice', async () => {
  const clock = 50_000_000;
  const discover = discoverState();
  const paths = [];
  const request = async (path, period) => {
    paths.push(period);
    return { items: [item({})] };
  };
  const visit = async () => {
    if (discoverNeedsLoad(discover.feeds.news, discover.period, clock)) await loadDiscoverFeed(discover, 'news', { request, now: () => clock, t });
  };
  await visit();
  await visit();
  discover.period = 'month';
  await visit();
  discover.period = 'week';
  await visit();
  assert.deepEqual(paths, ['week', 'month', 'week']);
});

test('the request: the native command with the bridge, the service without it', async () => {
  const calls = [];
  const native = discoverRequester({ invoke: async (cmd, args) => calls.push([cmd, args]), base: 'https://discover.example', lang: () => 'ko' });
  await native('store', 'all', 50);
  assert.deepEqual(calls, [['fetch_discover', { path: 'store', period: 'all', lang: 'ko', limit: 50 }]]);
  const urls = [];
  const browser = discoverRequester({ invoke: null, base: 'https://discover.example', lang: () => 'en', fetchJson: async (url) => (urls.push(url), { ok: false, status: 502 }) });
  await assert.rejects(browser('news', 'week', 50), { message: 'HTTP 502' });
  assert.deepEqual(urls, ['https://discover.example/api/news?limit=50&period=week&lang=en']);
});
