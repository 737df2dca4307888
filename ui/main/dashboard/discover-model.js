// The discover view's two feeds, "AI News" and the "Agent Store": items of the maker's discover
// service mapped to cards, the built-in sample cards, search and category filtering, and the
// feed loader that refreshes a feed after five minutes or a change of period. Pure: the request,
// the clock and the text lookup come in as arguments.
import { isPlainObject, optionalNumber } from '../usage/numbers.js';
import { checkedUrl, HTTPS_ONLY, WEB_SCHEMES } from './links.js';

export const DISCOVER_MODES = Object.freeze(['news', 'store']);
export const DISCOVER_PERIODS = Object.freeze(['week', 'month', 'all']);
export const DISCOVER_LIMIT = 50;
export const DISCOVER_REFRESH_MS = 300_000;
export const DISCOVER_TIMEOUT_MS = 15_000;
export const DISCOVER_MODE_KEY = 'norVel.discover.mode';
export const DISCOVER_PERIOD_KEY = 'norVel.discover.period';

// Per mode: icon, service path and text keys.
export const MODE_TEXTS = Object.freeze({
  news: { icon: 'newspaper', path: 'news', eyebrow: 'discoverNewsEyebrow', title: 'discoverNewsTitle', subtitle: 'discoverNewsSubtitle', search: 'discoverNewsSearch', action: 'discoverNewsAction' },
  store: { icon: 'shop', path: 'store', eyebrow: 'discoverStoreEyebrow', title: 'discoverStoreTitle', subtitle: 'discoverStoreSubtitle', search: 'discoverStoreSearch', action: 'discoverStoreAction' },
});

// Source type -> badge (a text key, or a name shown as it is) and tint.
const SOURCE_TYPES = Object.freeze({
  x: { badge: 'X', tint: '#1d9bf0' },
  github: { badge: 'GitHub', tint: '#8b5cf6' },
  geeknews: { badgeKey: 'discoverBadgeNews', tint: '#22a06b' },
  hackernews: { badge: 'HN', tint: '#ff6600' },
  youtube: { badgeKey: 'discoverBadgeVideo', tint: '#e11d48' },
});
const OTHER_TINT = '#d08700';

export const normalizeMode = (mode) => (mode === 'store' ? 'store' : 'news');
export const normalizePeriod = (period) => (DISCOVER_PERIODS.includes(period) ? period : 'week');

export const linkUrl = (value) => checkedUrl(value, WEB_SCHEMES);
export const imageUrl = (value) => checkedUrl(value, HTTPS_ONLY);

const text = (value) => (typeof value === 'string' ? value : '');

// The card of a service item, or null when it lacks a usable link or a title.
export function discoverCard(item, mode, t) {
  if (!isPlainObject(item)) return null;
  const url = linkUrl(item.url);
  const title = text(item.title).trim();
  if (!url || !title) return null;
  const rank = optionalNumber(item.rank);
  const top = t('discoverSectionTop5');
  const section = text(item.section).trim() || (rank !== null && rank <= 5 ? top : t(mode === 'store' ? 'discoverSectionTools' : 'discoverSectionDevNews'));
  const type = Object.hasOwn(SOURCE_TYPES, item.sourceType) ? SOURCE_TYPES[item.sourceType] : null;
  const badge = type ? (type.badge ?? t(type.badgeKey)) : t(mode === 'store' ? 'discoverBadgeTool' : 'discoverBadgeNews');
  const score = optionalNumber(item.score);
  const metric = text(item.metricLabel).trim() || (typeof item.score === 'number' && score !== null ? t('discoverScorePoints', Math.round(score)) : '');
  return {
    id: (typeof item.id === 'number' && Number.isFinite(item.id) ? String(item.id) : text(item.id)) || url,
    section,
    rank,
    title: section === top && rank !== null ? `${rank}. ${title}` : title,
    badge,
    tint: type?.tint ?? OTHER_TINT,
    source: text(item.sourceName).trim() || badge,
    summary: text(item.summary),
    why: text(item.why).trim(),
    tags: (Array.isArray(item.tags) ? item.tags : []).filter((tag) => typeof tag === 'string' && tag.trim() !== '').slice(0, 6),
    metric,
    imageUrl: imageUrl(item.imageUrl),
    url,
  };
}

export function discoverCards(items, mode, t) {
  return (Array.isArray(items) ? items : []).map((item) => discoverCard(item, mode, t)).filter(Boolean);
}

const YOUTUBE_QUERY = ['Codex', 'Claude', 'Code', 'Gemini', 'CLI', 'MCP', '한국어'].join(' ');

// The stand-in cards of a feed that never loaded, built through the same mapping.
export function sampleCards(mode, t) {
  const items =
    mode === 'store'
      ? [
          { id: 'sample-awesome', rank: 1, section: 'awesome-ai-tools', sourceType: 'github', sourceName: 'mahseema/awesome-ai-tools', title: t('discoverSampleAwesomeTitle'), summary: t('discoverSampleAwesomeSummary'), why: t('discoverSampleAwesomeWhy'), tags: ['GitHub', 'Catalog', 'AI tools'], url: 'https://github.com/mahseema/awesome-ai-tools' },
          { id: 'sample-ollama', rank: 2, section: t('discoverSampleLocalModels'), sourceType: 'tool', sourceName: 'awesome-ai-tools', title: 'Ollama', summary: t('discoverSampleOllamaSummary'), why: t('discoverSampleOllamaWhy'), tags: ['Local LLM', 'RAG'], url: 'https://ollama.com/' },
          { id: 'sample-langchain', rank: 3, section: t('discoverSampleFrameworks'), sourceType: 'tool', sourceName: 'awesome-ai-tools', title: 'LangChain', summary: t('discoverSampleLangchainSummary'), why: t('discoverSampleLangchainWhy'), tags: ['RAG', 'Agents'], url: 'https://www.langchain.com/' },
        ]
      : [
          { id: 'sample-watchlist', rank: 1, section: t('discoverSampleTodayPicks'), sourceType: 'x', sourceName: '@norvel_app', title: t('discoverSampleWatchlistTitle'), summary: t('discoverSampleWatchlistSummary'), why: t('discoverSampleWatchlistWhy'), tags: ['Korean', 'X', 'AI tools'], url: 'https://x.com/norvel_app' },
          { id: 'sample-yt', rank: 2, section: t('discoverSampleVideo'), sourceType: 'youtube', sourceName: 'YouTube', title: t('discoverSampleVideoTitle'), summary: t('discoverSampleVideoSummary'), why: t('discoverSampleVideoWhy'), tags: ['YouTube', 'Tutorial'], url: `https://www.youtube.com/results?search_query=${encodeURIComponent(YOUTUBE_QUERY)}` },
        ];
  return discoverCards(items, mode, t);
}

// The cards that pass the category and the search text.
export function filterDiscoverCards(cards, category, search) {
  const needle = String(search ?? '').trim().toLowerCase();
  return cards.filter((card) => {
    if (category !== null && category !== undefined && category !== card.section) return false;
    if (!needle) return true;
    const haystack = [card.section, card.title, card.badge, card.source, card.summary, card.why, ...card.tags].join(' ').toLowerCase();
    return haystack.includes(needle);
  });
}

// Cards grouped by section, in the order each section first appears.
export function groupDiscoverCards(cards) {
  const groups = new Map();
  for (const card of cards) {
    if (!groups.has(card.section)) groups.set(card.section, []);
    groups.get(card.section).push(card);
  }
  return [...groups].map(([section, members]) => ({ section, cards: members }));
}

// One chip per section of the whole feed, with its card count.
export const categoryChips = (cards) => groupDiscoverCards(cards).map(({ section, cards: members }) => ({ section, count: members.length }));

export const emptyDiscoverFeed = () => ({ cards: [], loading: false, error: '', source: 'fallback', fetchedAt: 0, period: '' });

// Whether a feed was loaded for the period within the last five minutes. A feed that came back
// empty counts too, so an empty reply is not asked for again at every render.
export const discoverFeedFresh = (feed, period, now) => feed.fetchedAt > 0 && feed.period === period && now - feed.fetchedAt < DISCOVER_REFRESH_MS;

// Whether a render of the view should start a load of the feed.
export const discoverNeedsLoad = (feed, period, now) => !feed.loading && !discoverFeedFresh(feed, period, now);

// Loads a mode's feed for the selected period into `discover` (the page state's record).
//   request(path, period, limit): the service's reply; now(): the clock; t: the text lookup;
//   changed(): re-renders when the view shows.
export async function loadDiscoverFeed(discover, mode, { force = false, request, now, t, changed = () => {} }) {
  const feed = discover.feeds[mode];
  const period = normalizePeriod(discover.period);
  if (feed.loading || (!force && discoverFeedFresh(feed, period, now()))) return false;
  feed.loading = true;
  changed();
  try {
    const reply = await request(MODE_TEXTS[mode].path, period, DISCOVER_LIMIT);
    const cards = discoverCards(reply?.items, mode, t);
    if (cards.length > 0) {
      feed.cards = cards;
      feed.source = typeof reply?.source === 'string' && reply.source ? reply.source : 'live';
    }
    feed.error = '';
  } catch (error) {
    feed.error = String(error?.message ?? error) || 'error';
    if (feed.cards.length === 0) {
      feed.cards = sampleCards(mode, t);
      feed.source = 'fallback';
    }
  } finally {
    feed.loading = false;
    feed.period = period;
    feed.fetchedAt = now();
    changed();
  }
  return true;
}

// The request of a feed: the native command with the bridge, else the service itself.
//   invoke: the native call or null; fetchJson(url): {ok, status, json()}; base: the service URL.
export function discoverRequester({ invoke, fetchJson, base, lang }) {
  return async (path, period, limit) => {
    if (invoke) return invoke('fetch_discover', { path, period, lang: lang(), limit });
    const query = new URLSearchParams({ limit: String(limit), period, lang: lang() });
    const response = await fetchJson(`${base}/api/${path}?${query}`);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.json();
  };
}

// The telemetry of opening a card.
export function discoverClickProps(card, mode, period) {
  const props = {
    mode: mode === 'store' ? 'agent_store' : 'ai_news',
    surface: 'dashboard_tab',
    period,
    item_id: card.id,
    source_type: String(card.badge).toLowerCase(),
    source_name: card.source,
    section: card.section,
  };
  const rank = optionalNumber(card.rank);
  if (rank !== null) props.rank = rank;
  return props;
}
