// The insights screen: the last seven days against the week before, the models in use now, the
// split by provider and by model, the notes, the connector's breakdown panels, the cost cards,
// the token-class summary and the live usage. The user picks the panels; the choice is stored.
import { cssNumber } from '../spine/html.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { periodSummary } from '../usage/aggregation.js';
import { providerColorStyle, providerColorValue, visibleProviders } from '../usage/catalogue.js';
import { formatCompactTokens } from '../usage/format.js';
import { bar, card, cardHeader, chip, divider, dot, moduleScreen, statTile } from '../spine/card-kit.js';
import { mascotStill } from '../spine/mascot-views.js';
import {
  addInsightsPanel,
  breakdownRows,
  formatDelta,
  formatShare,
  formatUsd,
  INSIGHTS_PANELS,
  INSIGHTS_PANELS_KEY,
  insightsFlow,
  insightsHeadline,
  localModels,
  modelsInUse,
  panelOf,
  parseInsightsPanels,
  projectCosts,
  removeInsightsPanel,
  summaryFigures,
} from './insights-model.js';

const money = (value) => (typeof value === 'number' && value > 0 ? `$${formatUsd(value)}` : '—');
const providerDot = (id) => dot({ style: providerColorStyle(id) });
const SEVERITY_TONES = Object.freeze({ high: 'blocked', medium: 'low' });

function hideButton(ctx, panel) {
  return `<button type="button" class="soft-icon-button usage-panel-hide" data-action="usage-insights-remove-panel" data-panel="${ctx.html(panel)}" aria-label="${ctx.html(ctx.l('insightsHide'))}" title="${ctx.html(ctx.l('insightsHide'))}">${ctx.icon('x')}</button>`;
}

const lastWeek = (ctx) => chip(ctx.l('insightsLast7Days'));

function picker(ctx, panels) {
  const offered = INSIGHTS_PANELS.filter((panel) => !panels.includes(panel.id));
  const items = offered.length
    ? offered
        .map((panel) => `<button type="button" class="usage-panel-option" data-action="usage-insights-add-panel" data-panel="${ctx.html(panel.id)}"><span>${ctx.html(ctx.l(panel.titleKey))}</span><small>${ctx.html(ctx.l(panel.breakdown ? 'insightsCollecting' : 'insightsDataReady'))}</small></button>`)
        .join('')
    : `<small class="soft-caption">${ctx.html(ctx.l('insightsAllShown'))}</small>`;
  return `<details class="usage-panel-picker" data-key="insights-picker"><summary aria-label="${ctx.html(ctx.l('insightsAddPanel'))}" title="${ctx.html(ctx.l('insightsAddPanel'))}">+</summary><div class="usage-panel-menu">${items}</div></details>`;
}

function headlineTiles(ctx, headline) {
  const delta = headline.delta === null ? '' : ctx.l('insightsVsPrevious', formatDelta(headline.delta));
  return `<div class="usage-stat-grid three" data-key="insights-tiles">${[
    statTile(ctx.l('insightsTokens'), formatCompactTokens(headline.tokens), { detail: delta, tone: headline.delta !== null && headline.delta < 0 ? 'neutral' : 'good' }),
    statTile(ctx.l('insightsCost'), headline.cost === null ? '—' : money(headline.cost), { detail: headline.cost === null ? '' : ctx.l('insightsEstimated') }),
    statTile(ctx.l('insightsCacheHit'), formatShare(headline.cacheHit)),
  ].join('')}</div>`;
}

const insightsCard = (content, key, wide = false) => card(content, { className: `usage-insights-card${wide ? ' wide' : ''}`, attributes: { 'data-key': key } });

function modelsCard(ctx, models) {
  const live = models.some((entry) => entry.live) ? chip(ctx.l('insightsLive'), { tone: 'good' }) : '';
  const rows = models
    .slice(0, 5)
    .map((entry) => `<li>${providerDot(entry.id)}<span>${ctx.html(entry.name)}</span>${chip(entry.model)}<small>${ctx.html(ctx.l('insightsToday', formatCompactTokens(entry.todayTokens)))}</small></li>`)
    .join('');
  return insightsCard(`${cardHeader(ctx.l('insightsModelsInUse'), { accessory: live })}<ul class="usage-model-list">${rows}</ul>`, 'insights-models');
}

// The conic gradient of the provider shares, each arc from the running sum of those before it.
function donutStyle(providers) {
  let start = 0;
  const arcs = providers.map((row) => {
    const from = start;
    start += Math.max(0, cssNumber(row.sharePercent));
    return `${providerColorValue(row.kind)} ${cssNumber(from.toFixed(3))}% ${cssNumber(start.toFixed(3))}%`;
  });
  return `--usage-donut:conic-gradient(${arcs.length > 0 ? arcs.join(',') : 'var(--track) 0% 100%'})`;
}

function providerShareCard(ctx, summary, hides) {
  const total = summary.summary?.totalTokens ?? 0;
  const rows = summary.providers
    .slice(0, 6)
    .map((row) => `<li>${providerDot(row.kind)}<span>${ctx.html(row.name)}</span><b>${ctx.html(formatCompactTokens(row.tokens))}</b><small>${ctx.html(money(row.estimatedCostUSD))}</small><small>${ctx.html(formatShare(row.sharePercent))}</small></li>`)
    .join('');
  const donut = `<div class="usage-donut" style="${ctx.html(donutStyle(summary.providers))}"><span><strong>${ctx.html(formatCompactTokens(total))}</strong><small>${ctx.html(ctx.l('insightsLast7Days'))}</small></span></div>`;
  return insightsCard(`${cardHeader(ctx.l('insightsByProvider'), { accessory: `${lastWeek(ctx)}${hideButton(ctx, hides)}` })}<div class="usage-share">${donut}<ul class="usage-share-list">${rows}</ul></div>`, 'insights-providers');
}

function modelMixCard(ctx, summary, hides) {
  const top = summary.models.slice(0, 5);
  const largest = Math.max(0.0001, ...top.map((row) => row.sharePercent ?? 0));
  const rows = top
    .map((row) => `<li>${providerDot(row.provider)}<span>${ctx.html(row.name || '—')}</span>${bar(((row.sharePercent ?? 0) / largest) * 100)}<b>${ctx.html(formatCompactTokens(row.tokens))}</b><small>${ctx.html(money(row.estimatedCostUSD))}</small><small>${ctx.html(formatShare(row.sharePercent))}</small></li>`)
    .join('');
  return insightsCard(`${cardHeader(ctx.l('insightsModelMix'), { accessory: `${lastWeek(ctx)}${hideButton(ctx, hides)}` })}<ul class="usage-mix-list">${rows}</ul>`, 'insights-models-mix', true);
}

function notesCard(ctx, summary) {
  const rows = summary.findings
    .slice(0, 5)
    .map((finding) => {
      const provider = finding.provider ? chip(ctx.providerDisplayName(finding.provider)) : '';
      return `<li class="tone-${ctx.html(finding.severity)}">${dot({ tone: SEVERITY_TONES[finding.severity] ?? 'good' })}<span><strong>${ctx.html(finding.title)}</strong><small>${ctx.html(finding.detail)}</small></span>${provider}</li>`;
    })
    .join('');
  const accessory = `${chip(ctx.l('insightsNotesCount', summary.findings.length))}${hideButton(ctx, 'findings')}`;
  return insightsCard(`${cardHeader(ctx.l('insightsNotes'), { accessory })}<ul class="usage-notes">${rows}</ul>`, 'insights-notes');
}

function breakdownCard(ctx, panel) {
  const title = ctx.l(panelOf(panel).titleKey);
  const data = breakdownRows(ctx.snapshot, panel, ctx.providerDisplayName);
  if (!data) return insightsCard(`${cardHeader(title, { accessory: hideButton(ctx, panel) })}<small class="soft-caption">${ctx.html(ctx.l('insightsCollectingData'))}</small>`, `insights-${panel}`);
  const rows =
    data.sum === 0
      ? `<small class="soft-caption">${ctx.html(ctx.l('insightsNoData'))}</small>`
      : `<ul class="usage-breakdown">${data.rows.map((row) => `<li>${providerDot(row.id)}<span>${ctx.html(row.name)}</span>${bar(row.share)}<b>${ctx.html(row.value)}</b></li>`).join('')}</ul>`;
  return insightsCard(`${cardHeader(title, { accessory: `${chip(formatCompactTokens(data.sum))}${hideButton(ctx, panel)}` })}${rows}`, `insights-${panel}`);
}

function spendCard(ctx, summary) {
  const week = summary.pricingKnown ? `$${formatUsd(summary.summary?.estimatedCostUSD ?? 0)}` : '—';
  const figures = [
    ['insightsTodayCost', '—'],
    ['insightsWeekCost', week],
    ['insightsMonthCost', '—'],
    ['insightsLifetimeCost', '—'],
  ]
    .map(([key, value]) => `<div><small>${ctx.html(ctx.l(key))}</small><strong>${ctx.html(value)}</strong></div>`)
    .join('');
  return insightsCard(`${cardHeader(ctx.l('insightsSpendTrend'))}<div class="usage-figures">${figures}</div>`, 'insights-spend');
}

const noData = (ctx) => `<small class="soft-caption">${ctx.html(ctx.l('insightsNoData'))}</small>`;

function listCard(ctx, titleKey, key, rows) {
  const list = rows.length === 0 ? noData(ctx) : `<ul class="usage-cost-list">${rows.join('')}</ul>`;
  return insightsCard(`${cardHeader(ctx.l(titleKey))}${list}`, key);
}

function projectCard(ctx) {
  const rows = projectCosts(ctx.snapshot).map((row) => `<li><span>${ctx.html(row.name)}</span><b>${ctx.html(formatCompactTokens(row.tokens))}</b><small>—</small></li>`);
  return listCard(ctx, 'insightsCostByProject', 'insights-projects', rows);
}

function localModelsCard(ctx, summary) {
  const rows = localModels(summary).map((row) => `<li><span>${ctx.html(row.name || '—')}</span><b>${ctx.html(formatCompactTokens(row.tokens))}</b><small>${ctx.html(money(row.estimatedCostUSD))}</small></li>`);
  return listCard(ctx, 'insightsLocalModels', 'insights-local', rows);
}

function summaryCard(ctx, summary) {
  const { tokens, costs } = summaryFigures(summary);
  if (tokens.length === 0 && costs.length === 0) return '';
  const chips = `${chip(ctx.l('insightsLocalOnly'))}${lastWeek(ctx)}`;
  const figure = (key, value) => `<div><small>${ctx.html(ctx.l(key))}</small><strong>${ctx.html(value)}</strong></div>`;
  const tokenPart = tokens.length === 0 ? `<small class="soft-caption">${ctx.html(ctx.l('insightsNoBreakdown'))}</small>` : `<div class="usage-figures">${tokens.map((entry) => figure(entry.key, formatCompactTokens(entry.value))).join('')}</div>`;
  const costPart = costs.length === 0 ? '' : `${divider()}<div class="usage-figures">${costs.map((entry) => figure(entry.key, `$${formatUsd(entry.value)}`)).join('')}</div>`;
  return insightsCard(`${cardHeader(ctx.l('dashboardOverview'), { accessory: chips })}${tokenPart}${costPart}`, 'insights-summary', true);
}

function liveUsageCard(ctx, models) {
  const live = ctx.state.liveUsage;
  const refresh = `<button type="button" class="soft-button" data-action="refresh-live-usage"${live.loading ? ' disabled' : ''}><span>${ctx.html(ctx.l(live.loading ? 'insightsRefreshing' : 'refresh'))}</span></button>`;
  let body;
  if (live.error) body = `<p class="usage-live-error">${ctx.html(live.error)}</p>`;
  else if (models.length > 0) body = `<ul class="usage-model-list compact">${models.map((entry) => `<li>${providerDot(entry.id)}<span>${ctx.html(entry.name)}</span>${chip(entry.model)}</li>`).join('')}</ul>`;
  else body = noData(ctx);
  return insightsCard(`${cardHeader(ctx.l('insightsLiveUsage'), { accessory: refresh })}${body}`, 'insights-live');
}

export function renderInsightsScreen(ctx, { now = new Date() } = {}) {
  const summary = ctx.usage.insights;
  const panels = parseInsightsPanels(ctx.state.insightsPanels);
  const headline = insightsHeadline(summary, ctx.state.history, now);
  const models = modelsInUse(ctx.snapshot, ctx.providerDisplayName);
  const cards = insightsFlow(panels, summary, { modelsInUse: models }).map((entry) => {
    switch (entry.card) {
      case 'modelsInUse':
        return modelsCard(ctx, models);
      case 'providerShare':
        return providerShareCard(ctx, summary, entry.hides);
      case 'modelMix':
        return modelMixCard(ctx, summary, entry.hides);
      case 'notes':
        return notesCard(ctx, summary);
      case 'breakdown':
        return breakdownCard(ctx, entry.panel);
      case 'spendTrend':
        return spendCard(ctx, summary);
      case 'projectCost':
        return projectCard(ctx);
      default:
        return localModelsCard(ctx, summary);
    }
  });
  if (headline.hasUsage) cards.push(summaryCard(ctx, summary));
  cards.push(liveUsageCard(ctx, models));
  if (!headline.hasUsage && summary.findings.length === 0) {
    cards.push(insightsCard(`${mascotStill(ctx)}<strong>${ctx.html(ctx.l('insightsNoUsage'))}</strong>`, 'insights-empty'));
  }
  const body = `${headline.hasUsage ? headlineTiles(ctx, headline) : ''}<div class="usage-insights-grid">${cards.join('')}</div>`;
  return moduleScreen(ctx.l('dashboardInsights'), body, { accessory: `<div class="soft-module-actions">${lastWeek(ctx)}${picker(ctx, panels)}</div>`, route: 'usage/insights' });
}

// ---- Render context ----

// A period summary of the context's snapshot over its visible providers, with localized findings.
const summaryOf = (ctx, period) => periodSummary(ctx.snapshot, ctx.state.history, visibleProviders(ctx.snapshot, ctx.state.providerHidden, localStorage), period, ctx.l);

// The render context's `usage`: the week's insights.
export const usageEntry = (ctx) => ({ insights: summaryOf(ctx, 'week') });

// The render context's `insightsCount`: the findings of the all-time insights (the usage rail's
// badge).
export const insightsCountEntry = (ctx) => summaryOf(ctx, 'all').findings.length;

// ---- Actions ----

// The stored text (empty once the last chosen panel is gone) and the panels it shows.
function storePanels(text) {
  uiState.insightsPanels = parseInsightsPanels(text);
  localStorage.setItem(INSIGHTS_PANELS_KEY, text);
  renderApp();
}

export const insightsActions = Object.freeze({
  'usage-insights-add-panel': (element) => storePanels(addInsightsPanel(uiState.insightsPanels, element.getAttribute('data-panel'))),
  'usage-insights-remove-panel': (element) => storePanels(removeInsightsPanel(uiState.insightsPanels, element.getAttribute('data-panel'))),
});
