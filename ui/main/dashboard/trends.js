// The trends screen: the community's aggregate usage from the maker's site, cached in storage and
// refreshed at most every five minutes while the screen is visited; and its fetch and actions.
import { openExternalLink } from '../spine/actions.js';
import { TRENDS_DATA_URL, TRENDS_PAGE_URL } from '../spine/constants.js';
import { cssNumber, safeUrl } from '../spine/html.js';
import { trackEvent } from '../spine/hooks.js';
import { renderApp } from '../spine/render.js';
import { timedFetch } from '../spine/requests.js';
import { uiState } from '../spine/state.js';
import { providerColorStyle } from '../usage/catalogue.js';
import { formatCompactTokens } from '../usage/format.js';
import { bar, button, card, cardHeader, dot, moduleScreen, statTile } from '../spine/card-kit.js';
import { mascotStill } from '../spine/mascot-views.js';
import { formatShare } from './insights-model.js';
import {
  agentLabel,
  fetchTrends,
  isPublicTrends,
  mergeShares,
  normalizeTrends,
  rankedTopFive,
  relativeBar,
  seoulDateTime,
  topTenPercent,
  TRENDS_TIMEOUT_MS,
  trendsStale,
  weekdayBars,
} from './trends-model.js';

const SCREEN = 'usage/trends';

// The cached or fetched payload, read tolerantly whatever storage held.
const payloadOf = (trends) => (trends.payload && typeof trends.payload === 'object' && !Array.isArray(trends.payload) ? normalizeTrends(trends.payload) : null);

function rankCard(ctx, key, title, subtitle, entries) {
  const largest = Math.max(0, ...entries.map((entry) => entry.percent ?? 0));
  const rows = entries.length
    ? `<ol class="trends-rank">${entries
        .map(
          (entry, index) =>
            `<li><b>${index + 1}</b>${dot({ style: providerColorStyle(entry.colour) })}<span><strong>${ctx.html(entry.title)}</strong>${entry.subtitle ? `<small>${ctx.html(entry.subtitle)}</small>` : ''}</span>${bar(relativeBar(entry.percent, largest))}<small>${ctx.html(formatShare(entry.percent))}</small></li>`,
        )
        .join('')}</ol>`
    : `<small class="soft-caption">${ctx.html(ctx.l('trendsCollecting'))}</small>`;
  return card(`${cardHeader(title, { subtitle })}${rows}`, { className: 'trends-card', attributes: { 'data-key': key } });
}

function weekdayCard(ctx, payload) {
  const names = ctx.l('trendsWeekdays');
  const bars = weekdayBars(payload.weekdayShare);
  const body = bars.length
    ? `<div class="trends-weekdays">${bars.map((entry) => `<div><i style="--weekday-height:${cssNumber(entry.height.toFixed(2), 6)}px"></i><small>${ctx.html(entry.day === null || !Array.isArray(names) ? '—' : names[entry.day])}</small></div>`).join('')}</div>`
    : `<small class="soft-caption">${ctx.html(ctx.l('trendsCollecting'))}</small>`;
  return card(`${cardHeader(ctx.l('trendsWeekday'), { subtitle: ctx.l('trendsWeekdaySub') })}${body}`, { className: 'trends-card', attributes: { 'data-key': 'trends-weekday' } });
}

function distributionCard(ctx, payload) {
  const percent = topTenPercent(payload.top10TokenShare);
  const headline = percent === null ? ctx.l('trendsCollecting') : ctx.l('trendsTop10', formatShare(percent));
  return card(`${cardHeader(ctx.l('trendsDistribution'), { subtitle: ctx.l('trendsDistributionSub') })}<strong class="trends-headline">${ctx.html(headline)}</strong>${bar(percent, { tone: 'low' })}`, { className: 'trends-card', attributes: { 'data-key': 'trends-distribution' } });
}

function topUserCard(ctx, payload) {
  const user = payload.topUser;
  const tokens = user?.tokens ?? 0;
  let headline = ctx.l('trendsCollecting');
  if (user?.primaryModel && tokens > 0) headline = ctx.l('trendsTopUserHeadline', user.primaryModel, formatCompactTokens(tokens));
  else if (tokens > 0) headline = ctx.l('trendsTotal', formatCompactTokens(tokens));
  else if (user?.primaryModel) headline = user.primaryModel;
  const provider = user?.primaryProvider ? `<span class="trends-provider">${dot({ style: providerColorStyle(user.primaryProvider.toLowerCase()) })}${ctx.html(agentLabel(user.primaryProvider, ctx.providerDisplayName))}</span>` : '';
  return card(`${cardHeader(ctx.l('trendsTopUser'))}<strong class="trends-headline">${ctx.html(headline)}</strong>${provider}`, { className: 'trends-card', attributes: { 'data-key': 'trends-top-user' } });
}

function publicTrends(ctx, payload) {
  const label = (name) => agentLabel(name, ctx.providerDisplayName);
  const byUsers = mergeShares(payload.providersByUsers, 'users');
  const byTokens = mergeShares(payload.providersByTokens, 'tokens');
  const tiles = [
    statTile(ctx.l('trendsTotalTokens'), payload.allTimeTokens === null ? '—' : formatCompactTokens(payload.allTimeTokens)),
    statTile(ctx.l('trendsCacheEfficiency'), formatShare(payload.cacheHitPercent)),
    statTile(ctx.l('trendsMostUsedModel'), payload.modelsTop[0]?.name || '—'),
    statTile(ctx.l('trendsMostUsedProvider'), byTokens.length ? label(byTokens[0].name) : '—'),
  ].join('');
  const agents = (list) => list.map((entry) => ({ title: label(entry.name), percent: entry.percent, colour: entry.name }));
  const models = rankedTopFive(payload.modelsTop, 'tokens').map((entry) => ({ title: entry.name || '—', subtitle: entry.provider ? label(entry.provider) : '', percent: entry.percent, colour: entry.provider.toLowerCase() }));
  const mascots = rankedTopFive(payload.mascotsTop, 'events').map((entry) => ({ title: entry.name || '—', percent: entry.percent, colour: 'fallback' }));
  const cards = [
    rankCard(ctx, 'trends-opened', ctx.l('trendsMostOpened'), ctx.l('trendsMostOpenedSub'), agents(byUsers)),
    rankCard(ctx, 'trends-tokens', ctx.l('trendsByTokens'), ctx.l('trendsByTokensSub'), agents(byTokens)),
    rankCard(ctx, 'trends-models', ctx.l('trendsTopModels'), ctx.l('trendsTopModelsSub'), models),
    rankCard(ctx, 'trends-mascots', ctx.l('trendsTopMascots'), ctx.l('trendsTopMascotsSub'), mascots),
    weekdayCard(ctx, payload),
    distributionCard(ctx, payload),
    topUserCard(ctx, payload),
  ].join('');
  return `<div class="usage-stat-grid" data-key="trends-tiles">${tiles}</div><div class="trends-grid" data-key="trends-grid">${cards}</div>`;
}

export function renderTrendsScreen(ctx) {
  const trends = ctx.state.trends;
  const payload = payloadOf(trends);
  const asOf = payload ? seoulDateTime(payload.asOf) : null;
  const webUrl = safeUrl(TRENDS_PAGE_URL);
  const actions = [
    asOf ? `<small class="soft-caption trends-as-of">${ctx.html(ctx.l('trendsAsOf', asOf))}</small>` : '',
    button(ctx.l('refresh'), 'trends-refresh', { icon: 'refresh', attributes: { disabled: trends.loading } }),
    button(ctx.l('trendsOpenWeb'), 'trends-open-web', { icon: 'external', attributes: { 'data-url': webUrl } }),
  ].join('');
  const accessory = `<div class="soft-module-actions">${actions}</div>`;
  let content;
  if (trends.loading && !payload) content = card(`<span class="soft-spinner" aria-hidden="true"></span><strong>${ctx.html(ctx.l('trendsLoading'))}</strong>`, { className: 'trends-loading', attributes: { 'data-key': 'trends-loading' } });
  else if (payload && isPublicTrends(payload)) content = publicTrends(ctx, payload);
  else {
    const error = trends.error ? `<small class="soft-caption">${ctx.html(trends.error)}</small>` : '';
    content = card(`${mascotStill(ctx)}<strong>${ctx.html(ctx.l('trendsNoPublic'))}</strong>${error}`, { className: 'trends-empty', attributes: { 'data-key': 'trends-empty' } });
  }
  return moduleScreen(ctx.l('dashboardTrends'), `<p class="soft-caption trends-caption">${ctx.html(ctx.l('trendsCaption'))}</p>${content}`, { accessory, route: SCREEN });
}

// ---- Fetch ----

async function requestTrends() {
  const response = await timedFetch(TRENDS_DATA_URL, { cache: 'no-store', headers: { Accept: 'application/json' } }, TRENDS_TIMEOUT_MS);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.json();
}

const showsTrends = () => uiState.dashboardTab === 'trends';

export const loadTrends = (force) =>
  fetchTrends(uiState.trends, {
    force,
    request: requestTrends,
    now: Date.now,
    storage: localStorage,
    changed: () => {
      if (showsTrends()) renderApp();
    },
  });

// Opening the screen fetches on the next turn when the last fetch is over five minutes old.
export function refreshTrendsIfStale() {
  if (trendsStale(uiState.trends, Date.now())) setTimeout(() => loadTrends(false), 0);
}

export const trendsActions = Object.freeze({
  'trends-refresh': () => loadTrends(true),
  'trends-open-web': (element) => {
    trackEvent('trends_open_web_tapped', { surface: 'trends' });
    openExternalLink(safeUrl(element.getAttribute('data-url') ?? '') || TRENDS_PAGE_URL);
  },
});
