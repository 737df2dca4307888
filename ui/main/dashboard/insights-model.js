// The insights screen's model: the panels the user picks and their stored text, the week's
// headline (tokens against the previous week, cost, cache hit rate), the models in use now, the
// connector's breakdown panels, the cost cards and the order of the cards. Pure: snapshot, week
// summary, daily history and clock come in as arguments.
import { providerDisplayName } from '../usage/catalogue.js';
import { firstPresent, isPlainObject, objectOr, optionalNumber, textAt, tokenCount } from '../usage/numbers.js';
import { providerCurrentModel } from '../usage/snapshot-model.js';
import { dayKeyBefore } from '../spine/time.js';

// In picker order. Breakdown panels read the connector's `breakdown` under their value key.
export const INSIGHTS_PANELS = Object.freeze([
  { id: 'byProvider', titleKey: 'insightsByProvider', breakdown: null },
  { id: 'modelMix', titleKey: 'insightsModelMix', breakdown: null },
  { id: 'activity', titleKey: 'insightsByActivity', breakdown: 'chat' },
  { id: 'tools', titleKey: 'insightsCoreTools', breakdown: 'tools' },
  { id: 'mcp', titleKey: 'insightsMcpServers', breakdown: 'mcp' },
  { id: 'shell', titleKey: 'insightsShellCommands', breakdown: 'shell' },
  { id: 'findings', titleKey: 'insightsNotes', breakdown: null },
]);
export const DEFAULT_INSIGHTS_PANELS = Object.freeze(['byProvider', 'modelMix', 'findings']);
export const INSIGHTS_PANELS_KEY = 'norvel.dashboard.insightsPanels';

const PANEL_IDS = INSIGHTS_PANELS.map((panel) => panel.id);
export const panelOf = (id) => INSIGHTS_PANELS.find((panel) => panel.id === id) ?? null;

const knownDistinct = (ids) => [...new Set(ids.filter((id) => PANEL_IDS.includes(id)))];

// The panels of a list or a stored text: known ids, first occurrences only. A blank text is the
// default selection; a text without a known id gives none.
export function parseInsightsPanels(value) {
  if (Array.isArray(value)) return knownDistinct(value);
  const text = typeof value === 'string' ? value : '';
  if (text.trim() === '') return [...DEFAULT_INSIGHTS_PANELS];
  return knownDistinct(text.split(',').map((id) => id.trim()));
}

// The stored text after adding or removing a panel. Both start from the panels shown, so the hide
// buttons of the default selection work after the last chosen panel was removed.
export function addInsightsPanel(text, id) {
  const panels = parseInsightsPanels(text);
  if (PANEL_IDS.includes(id) && !panels.includes(id)) panels.push(id);
  return panels.join(',');
}

export function removeInsightsPanel(text, id) {
  return parseInsightsPanels(text)
    .filter((panel) => panel !== id)
    .join(',');
}

// ---- Texts of numbers ----

// A share of a total: "—" when absent, "<1%" and ">99%" at the edges, whole from 10, else one
// decimal.
export function formatShare(value) {
  const number = optionalNumber(value);
  if (number === null) return '—';
  if (number === 0) return '0%';
  if (number < 1) return '<1%';
  if (number > 99 && number < 100) return '>99%';
  if (number >= 10) return `${Math.round(number)}%`;
  return `${number.toFixed(1)}%`;
}

// A dollar amount without its sign: whole from 100, one decimal from 10, else two.
export function formatUsd(value) {
  const amount = optionalNumber(value) ?? 0;
  if (amount >= 100) return Math.round(amount).toFixed(0);
  if (amount >= 10) return amount.toFixed(1);
  return amount.toFixed(2);
}

// "+3%", "-12%": the delta with its sign.
export const formatDelta = (delta) => `${delta >= 0 ? '+' : ''}${delta}%`;

// ---- Headline ----

function dayTokens(day) {
  let sum = 0;
  for (const entry of Object.values(objectOr(day))) {
    const value = isPlainObject(entry) ? firstPresent(entry, ['tokens', 'totalTokens']) : entry;
    sum += tokenCount(value);
  }
  return sum;
}

// The change of this week's tokens against the week before, as a whole percent; null without a
// previous week.
export function weekOverWeekDelta(history, now = new Date()) {
  const days = objectOr(history);
  let current = 0;
  let previous = 0;
  for (let back = 0; back < 14; back++) {
    const key = dayKeyBefore(now, back);
    const tokens = Object.hasOwn(days, key) ? dayTokens(days[key]) : 0;
    if (back < 7) current += tokens;
    else previous += tokens;
  }
  return previous > 0 ? Math.round(((current - previous) / previous) * 100) : null;
}

export function insightsHeadline(summary, history, now = new Date()) {
  const totals = objectOr(summary?.summary);
  const tokens = tokenCount(totals.totalTokens);
  const cost = optionalNumber(totals.estimatedCostUSD);
  return {
    hasUsage: tokens > 0,
    tokens,
    delta: weekOverWeekDelta(history, now),
    cost: summary?.pricingKnown !== false && cost !== null && cost > 0 ? cost : null,
    cacheHit: optionalNumber(totals.cacheHitPercent),
  };
}

// ---- Models in use now ----

function namedModel(entry) {
  const current = objectOr(entry.currentModel);
  const snake = objectOr(entry.current_model);
  return textAt(current, ['id']) || textAt(current, ['name']) || textAt(snake, ['id']) || providerCurrentModel(entry) || '';
}

// The providers that name a model now, busiest today first; `live` when the connector reports it.
export function modelsInUse(snapshot, displayName = providerDisplayName) {
  return Object.entries(objectOr(snapshot?.providers))
    .filter(([, entry]) => isPlainObject(entry))
    .map(([id, entry]) => ({
      id,
      name: displayName(id),
      model: namedModel(entry),
      todayTokens: tokenCount(objectOr(entry.tokens).today),
      live: entry.currentModel !== undefined || entry.current_model !== undefined,
    }))
    .filter((row) => row.model !== '')
    .sort((a, b) => b.todayTokens - a.todayTokens || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

// ---- Breakdown panels ----

// The rows of a breakdown panel, or null while no provider reports a breakdown.
export function breakdownRows(snapshot, panelId, displayName = providerDisplayName) {
  const key = panelOf(panelId)?.breakdown;
  if (!key) return null;
  const rows = Object.entries(objectOr(snapshot?.providers))
    .filter(([, entry]) => isPlainObject(entry?.breakdown) && !['not_available', 'unavailable'].includes(entry.breakdown.status))
    .map(([id, entry]) => ({ id, name: displayName(id), value: Math.max(0, optionalNumber(entry.breakdown[key]) ?? 0) }));
  if (rows.length === 0) return null;
  const sum = rows.reduce((total, row) => total + row.value, 0);
  return { sum, rows: rows.map((row) => ({ ...row, share: sum > 0 ? (row.value / sum) * 100 : 0 })) };
}

// ---- Cost cards ----

const LOCAL_MODEL_PROVIDERS = ['ollama', 'lmstudio', 'z.ai'];

export function projectCosts(snapshot) {
  return Object.values(objectOr(snapshot?.providers))
    .flatMap((entry) => (Array.isArray(entry?.projects?.items) ? entry.projects.items.filter(isPlainObject) : []))
    .slice(0, 5)
    .map((item) => ({
      name: textAt(item, ['name']) || (textAt(item, ['path']).split(/[\\/]/).filter(Boolean).pop() ?? '') || '—',
      tokens: tokenCount(item.tokens),
    }));
}

export const localModels = (summary) => (summary?.models ?? []).filter((model) => LOCAL_MODEL_PROVIDERS.includes(model.provider)).slice(0, 5);

// The summary card's figures, each {key, value}: token figures that are known and costs above 0.
export function summaryFigures(summary) {
  const totals = objectOr(summary?.summary);
  const tokens = [
    ['insightsInput', totals.inputTokens],
    ['insightsOutput', totals.outputTokens],
    ['insightsCached', totals.cacheReadTokens],
    ['insightsWritten', totals.cacheWriteTokens],
    ['insightsSessions', totals.activityCount],
  ]
    .filter(([, value]) => value !== null && value !== undefined)
    .map(([key, value]) => ({ key, value }));
  const written = (optionalNumber(totals.cacheWrite1hCostUSD) ?? 0) + (optionalNumber(totals.cacheWrite5mCostUSD) ?? 0);
  const costs = [
    ['insightsInput', optionalNumber(totals.inputCostUSD) ?? 0],
    ['insightsOutput', optionalNumber(totals.outputCostUSD) ?? 0],
    ['insightsCached', optionalNumber(totals.cacheReadCostUSD) ?? 0],
    ['insightsWritten', written],
  ]
    .filter(([, value]) => value > 0)
    .map(([key, value]) => ({ key, value }));
  return { tokens, costs };
}

// ---- The flow of cards ----

// The cards of the screen in order, each {card, panel, wide}. `hides` names the panel a card's
// hide button removes.
export function insightsFlow(panels, summary, { modelsInUse: inUse = [] } = {}) {
  const flow = [];
  if (inUse.length > 0) flow.push({ card: 'modelsInUse', wide: false });
  const providers = summary?.providers?.length ?? 0;
  const hasModels = (summary?.models?.length ?? 0) > 0;
  for (const panel of panels) {
    if (panel === 'byProvider') {
      if (providers > 1) flow.push({ card: 'providerShare', hides: 'byProvider', wide: false });
      else if (providers === 1 && !panels.includes('modelMix') && hasModels) flow.push({ card: 'modelMix', hides: 'byProvider', wide: true });
    } else if (panel === 'modelMix') {
      if (hasModels) flow.push({ card: 'modelMix', hides: 'modelMix', wide: true });
    } else if (panel === 'findings') {
      if ((summary?.findings?.length ?? 0) > 0) flow.push({ card: 'notes', hides: 'findings', wide: false });
    } else if (panelOf(panel)?.breakdown) {
      flow.push({ card: 'breakdown', panel, hides: panel, wide: false });
    }
  }
  if (tokenCount(summary?.summary?.totalTokens) > 0) flow.push({ card: 'spendTrend', wide: false }, { card: 'projectCost', wide: false }, { card: 'localModels', wide: false });
  return flow;
}
