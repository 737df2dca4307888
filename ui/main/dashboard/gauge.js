// The gauge model shared by the popover and the overview: today's tokens, the seven-day chart,
// one card per provider with its accounts' quota records, the blocked-account alert, the next
// unlocks and the renewals; and the card renderers that draw it.
import { escapeHtml } from '../spine/html.js';
import { currentLanguage, translate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';
import {
  countsByProvider,
  foldGoogleProviders,
  providerColorStyle,
  providerDisplayName,
  providerUsagePageUrl,
  providerVisibleUnderPolicy,
} from '../usage/catalogue.js';
import { formatCompactTokens, formatRelativeTime, formatShortDate, planLabel } from '../usage/format.js';
import { firstPresent, isPlainObject, objectOr, textAt, tokenCount } from '../usage/numbers.js';
import { accountQuota } from '../usage/quota.js';
import { providerDisplayPolicy } from '../usage/current.js';
import { localDayKey, parseTimestamp } from '../usage/time.js';
import { bar, chip, concentricRings, dot, ringGauge } from './card-kit.js';

const folded = (id) => (id === 'antigravity' ? 'gemini' : id);
const byId = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const compact = (text) => String(text ?? '').toLowerCase().replace(/[\s_-]/g, '');

function emptyModel(processCount) {
  return { todayTokens: 0, averageTokens: 0, days: [], providersInChart: [], cards: [], alert: null, unlocks: [], renewals: [], processCount, generatedAt: null };
}

// Weekday formatters by locale: building one costs more than the rest of the model.
const weekdayFormats = new Map();

function narrowWeekday(date, locale) {
  const key = locale || 'en';
  if (!weekdayFormats.has(key)) {
    let format;
    try {
      format = new Intl.DateTimeFormat(key, { weekday: 'narrow' });
    } catch {
      format = new Intl.DateTimeFormat('en', { weekday: 'narrow' });
    }
    weekdayFormats.set(key, format);
  }
  return weekdayFormats.get(key).format(date);
}

// An account's plan name: the status feed's alias when it names one, Claude's own plan names,
// else the plan label.
function accountPlan(providerId, planType, planAlias) {
  const label = planLabel(planType);
  if (label === null) return null;
  const aliased = planAlias?.(providerId, compact(label));
  if (aliased) return aliased;
  if (providerId === 'claude') {
    const key = compact(label);
    if (key === 'max20x' || key === 'ultra') return 'Ultra';
    if (key === 'max5x') return 'Max';
  }
  return label;
}

const sortTime = (date) => (date instanceof Date ? date.getTime() : Number.POSITIVE_INFINITY);

// The gauge model of a snapshot.
//   processCount: the process count to report; now: the clock's Date; locale: the page language;
//   policy: {isHidden(id), requiresEvidence}; planAlias(providerId, plan key): the status feed's
//   plan name or null; displayName(id): the provider's name.
export function buildGaugeModel(snapshot, { processCount = 0, now = new Date(), locale = 'en', policy = { isHidden: () => false, requiresEvidence: true }, planAlias = null, displayName = providerDisplayName } = {}) {
  if (!isPlainObject(snapshot)) return emptyModel(processCount);
  const visible = providerVisibleUnderPolicy(snapshot, policy);
  const restricted = {};
  for (const [id, entry] of Object.entries(objectOr(snapshot.providers))) if (visible(id)) restricted[id] = entry;
  const providers = foldGoogleProviders(restricted);

  const dates = [6, 5, 4, 3, 2, 1, 0].map((back) => new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 12));
  const keys = dates.map(localDayKey);
  const dailyOf = (entry) => objectOr(firstPresent(entry, ['dailyTokens', 'daily_tokens']));
  const weekTotals = Object.entries(providers)
    .map(([id, entry]) => [id, keys.reduce((sum, key) => sum + tokenCount(dailyOf(entry)[key]), 0)])
    .filter(([, total]) => total > 0)
    .sort((a, b) => b[1] - a[1] || byId(a[0], b[0]));
  const providersInChart = weekTotals.map(([id]) => id);
  const today = localDayKey(now);
  const days = dates.map((date, index) => {
    const segments = providersInChart
      .map((providerID) => ({ providerID, tokens: tokenCount(dailyOf(providers[providerID])[keys[index]]) }))
      .filter((segment) => segment.tokens > 0);
    return { id: keys[index], weekday: narrowWeekday(date, locale), isToday: keys[index] === today, segments, total: segments.reduce((sum, s) => sum + s.tokens, 0) };
  });
  const todayTokens = Object.values(providers).reduce((sum, entry) => sum + tokenCount(objectOr(entry?.tokens).today), 0);
  const averageTokens = Math.trunc(days.reduce((sum, day) => sum + day.total, 0) / 7);

  const instancesBy = new Map();
  for (const instance of Array.isArray(snapshot.providerInstances) ? snapshot.providerInstances : []) {
    const id = textAt(instance, ['providerID', 'provider_id', 'provider']);
    if (!id || !visible(id)) continue;
    const key = folded(id);
    if (!instancesBy.has(key)) instancesBy.set(key, []);
    instancesBy.get(key).push(instance);
  }
  const cardIds = new Set(instancesBy.keys());
  const counts = countsByProvider(snapshot);
  if (policy?.requiresEvidence) {
    for (const id of Object.keys(providers)) cardIds.add(id);
    for (const [id, count] of Object.entries(counts)) if (tokenCount(count) > 0 && visible(id)) cardIds.add(folded(id));
  }
  const todayOf = (id) => tokenCount(objectOr(providers[id]?.tokens).today);
  const cards = [...cardIds]
    .sort((a, b) => todayOf(b) - todayOf(a) || byId(a, b))
    .map((id) => {
      const accounts = (instancesBy.get(id) ?? []).map((instance) => accountQuota(instance, locale));
      const hintCounts = new Map();
      for (const account of accounts) hintCounts.set(account.hint, (hintCounts.get(account.hint) ?? 0) + 1);
      for (const account of accounts) if (hintCounts.get(account.hint) > 1 && account.email) account.hint = account.email;
      const plans = accounts.map((account) => accountPlan(id, account.planType, planAlias));
      const distinct = [...new Set(plans.filter((plan) => plan !== null))];
      const mixed = distinct.length > 1;
      accounts.forEach((account, index) => {
        if (mixed) account.plan = plans[index];
      });
      const running = id === 'gemini' ? tokenCount(counts.gemini) + tokenCount(counts.antigravity) : tokenCount(counts[id]);
      return { id, name: displayName(id), plan: mixed ? null : (distinct[0] ?? null), runningCount: running, todayTokens: todayOf(id), accounts };
    });

  const unlocks = [];
  const renewals = [];
  let alert = null;
  for (const card of cards) {
    for (const account of card.accounts) {
      if (account.health === 'blocked' && !account.isStale) unlocks.push({ id: account.id, providerID: card.id, providerName: card.name, hint: account.hint, at: account.resetAt });
      if (account.renewsAt) renewals.push({ id: account.id, providerID: card.id, providerName: card.name, hint: account.hint, plan: card.plan, at: account.renewsAt, estimated: account.renewalEstimated });
    }
    if (alert) continue;
    const blocked = card.accounts.find((account) => account.health === 'blocked' && !account.isStale);
    if (!blocked) continue;
    const alternative = card.accounts
      .filter((account) => account !== blocked && !account.isStale && !account.signInReason && (account.weeklyRemaining ?? 0) > 0)
      .sort((a, b) => b.weeklyRemaining - a.weeklyRemaining)[0];
    alert = {
      providerID: card.id,
      providerName: card.name,
      blockedHint: blocked.hint,
      resetPasses: blocked.resetPasses ?? 0,
      alternativeHint: alternative?.hint ?? null,
      alternativeRemaining: alternative ? Math.round(alternative.weeklyRemaining) : null,
    };
  }
  unlocks.sort((a, b) => sortTime(a.at) - sortTime(b.at));
  renewals.sort((a, b) => sortTime(a.at) - sortTime(b.at));
  return { todayTokens, averageTokens, days, providersInChart, cards, alert, unlocks, renewals, processCount, generatedAt: parseTimestamp(snapshot.generatedAt) };
}

// The gauge model of the current snapshot for this render.
export function softGaugeModel() {
  return buildGaugeModel(uiState.snapshot, {
    processCount: tokenCount(uiState.snapshot?.activity?.processCount),
    now: new Date(),
    locale: currentLanguage(),
    policy: providerDisplayPolicy(),
  });
}

// ---- Card renderers ----

const providerDot = (id) => dot({ style: providerColorStyle(id) });

export function renderWeekChart(model, { barHeight = 86 } = {}) {
  const largest = Math.max(1, ...model.days.map((day) => day.total));
  const columns = model.days
    .map((day) => {
      const pieces = [...day.segments]
        .reverse()
        .map((segment) => {
          const height = Math.max(1, (segment.tokens / largest) * barHeight);
          return `<i class="soft-chart-segment" style="${escapeHtml(providerColorStyle(segment.providerID))};--segment-height:${Number(height.toFixed(2))}px"></i>`;
        })
        .join('');
      return `<div class="soft-chart-day${day.isToday ? ' today' : ''}" data-day="${escapeHtml(day.id)}"><div class="soft-chart-bar" style="--bar-height:${barHeight}px">${pieces}</div><span>${escapeHtml(day.weekday)}</span></div>`;
    })
    .join('');
  return `<div class="soft-chart" role="img" aria-label="${escapeHtml(translate('softChartLabel'))}">${columns}</div>`;
}

export function renderTodayCard(model, { dashboard = false, barHeight = 86 } = {}) {
  const legend = model.providersInChart
    .slice(0, 5)
    .map((id) => `<span class="soft-legend-item">${providerDot(id)}<span>${escapeHtml(providerDisplayName(id))}</span></span>`)
    .join('');
  return `<section class="soft-overview-card${dashboard ? ' dashboard' : ''}" data-key="soft-today"><div class="soft-overview-head"><small>${escapeHtml(translate('softToday'))}</small><strong class="soft-overview-figure">${escapeHtml(formatCompactTokens(model.todayTokens))}</strong><span class="soft-overview-average">${escapeHtml(translate('softAverage', formatCompactTokens(model.averageTokens)))}</span></div>${legend ? `<div class="soft-chart-legend">${legend}</div>` : ''}${renderWeekChart(model, { barHeight })}</section>`;
}

export function renderBlockedAlert(alert) {
  if (!alert) return '';
  const details = [];
  if (alert.resetPasses > 0) details.push(translate('softPasses', alert.resetPasses));
  if (alert.alternativeHint) details.push(translate('softAlternative', alert.alternativeHint, alert.alternativeRemaining));
  const handoff =
    alert.resetPasses > 0 && providerUsagePageUrl(alert.providerID)
      ? `<button type="button" class="soft-button" data-action="soft-pass-handoff" data-provider="${escapeHtml(alert.providerID)}" title="${escapeHtml(translate('softPassHandoffHelp'))}"><span>${escapeHtml(translate('softPassHandoff'))}</span></button>`
      : '';
  const small = details.length > 0 ? `<small>${escapeHtml(details.join(' · '))}</small>` : '';
  return `<section class="soft-alert-strip" role="alert" data-key="soft-alert"><b class="soft-alert-mark" aria-hidden="true">!</b><div class="soft-alert-text"><strong>${escapeHtml(translate('softAlert', alert.providerName, alert.blockedHint))}</strong>${small}</div>${handoff}</section>`;
}

const REASON_KEYS = Object.freeze({
  cli_login_expired: 'softReasonCliLoginExpired',
  not_subscribed: 'softReasonNotSubscribed',
  unauthorized: 'softReasonUnauthorized',
  token_missing: 'softReasonTokenMissing',
});

function balanceText(amount) {
  return `$${amount.toFixed(amount < 100 ? 2 : 0)}`;
}

export function renderAccountTile(account, { size = 56, now = Date.now(), locale = currentLanguage() } = {}) {
  const gauge =
    account.rings.length > 0
      ? concentricRings(account.rings, { size: account.rings.length === 3 ? Math.max(size, 66) : size, health: account.health, stale: account.isStale })
      : ringGauge(account.weeklyRemaining, { size, health: account.health, stale: account.isStale });
  const launchers = account.launchers.map((launcher) => `<code class="soft-account-launcher">${escapeHtml(launcher)}</code>`).join('');
  const active = account.isActive ? '<i class="soft-account-active" aria-hidden="true"></i>' : '';
  const plan = account.plan ? `<span class="soft-account-plan">${escapeHtml(account.plan)}</span>` : '';
  let below = '';
  if (account.signInReason) below = `<small class="soft-account-reason">${escapeHtml(translate(REASON_KEYS[account.signInReason]))}</small>`;
  else if (!account.isStale) {
    const relative = formatRelativeTime(account.resetAt, now, locale);
    if (relative) below = `<small class="soft-account-reset">${escapeHtml(relative)}</small>`;
  }
  const chips = account.rings
    .map((ring) => `<span class="soft-ring-chip kind-${escapeHtml(ring.kind)}">${escapeHtml(ring.label)} <b>${Math.round(ring.remaining)}%</b></span>`)
    .join('');
  let fiveHour = '';
  if (account.rings.length === 0 && typeof account.fiveHourRemaining === 'number') {
    const value = account.fiveHourRemaining;
    const tone = value <= 0 ? 'blocked' : value < 25 ? 'low' : 'good';
    const label = String(locale).startsWith('ko') ? '5시간' : '5h';
    fiveHour = `<div class="soft-five-hour" data-health="${tone}"><span>${escapeHtml(label)}</span>${bar(value, { tone, label })}<b>${Math.round(value)}%</b></div>`;
  }
  const meta = [];
  if (account.resetPasses) meta.push(translate('softPasses', account.resetPasses));
  if (account.renewsAt) meta.push(translate(account.renewalEstimated ? 'softRenewsEstimated' : 'softRenews', formatShortDate(account.renewsAt)));
  if (account.extraUsageEnabled === true) meta.push(translate('softExtraUsageOn'));
  if (typeof account.balanceUsd === 'number') meta.push(translate('softBalance', balanceText(account.balanceUsd)));
  const metaLine = meta.length > 0 ? `<small class="soft-account-meta">${escapeHtml(meta.join(' · '))}</small>` : '';
  return `<div class="soft-account soft-account-tile${account.isStale ? ' is-stale' : ''}" data-health="${escapeHtml(account.health)}" data-key="soft-account-${escapeHtml(account.id)}">${gauge}<div class="soft-account-identity">${active}<span class="soft-account-hint">${escapeHtml(account.hint || '—')}</span>${plan}${launchers}</div>${below}${chips ? `<div class="soft-ring-chips">${chips}</div>` : ''}${fiveHour}${metaLine}</div>`;
}

export function renderProviderCard(card, { details = false, columns = 2, now = Date.now(), locale = currentLanguage() } = {}) {
  const span = Math.max(1, Math.min(card.accounts.length, columns));
  const tileColumns = Math.max(1, Math.min(card.accounts.length, 2));
  const plan = card.plan ? chip(card.plan, { className: 'soft-provider-plan' }) : '';
  const link = details ? `<button type="button" class="soft-link" data-action="route" data-route="providers">${escapeHtml(translate('softDetails'))}</button>` : '';
  const tiles = card.accounts.map((account) => renderAccountTile(account, { now, locale })).join('');
  const meta = translate('softMeta', card.runningCount, formatCompactTokens(card.todayTokens));
  return `<article class="soft-provider-card" data-key="soft-provider-${escapeHtml(card.id)}" style="${escapeHtml(providerColorStyle(card.id))};--card-span:${span}"><header class="soft-provider-head"><strong>${escapeHtml(card.name)}</strong>${plan}<span class="soft-provider-spacer"></span>${link}</header><small class="soft-provider-meta">${escapeHtml(meta)}</small>${tiles ? `<div class="soft-account-row" style="--tile-columns:${tileColumns}">${tiles}</div>` : ''}</article>`;
}

export function renderNextUnlockCard(unlocks, { now = Date.now(), locale = currentLanguage() } = {}) {
  const rows = unlocks
    .slice(0, 4)
    .map((unlock) => `<li>${providerDot(unlock.providerID)}<span>${escapeHtml(`${unlock.providerName} ${unlock.hint}`)}</span><small>${escapeHtml(formatRelativeTime(unlock.at, now, locale) ?? '—')}</small></li>`)
    .join('');
  return `<section class="soft-unlock-card" data-key="soft-unlocks"><header><strong>${escapeHtml(translate('softNextUnlock'))}</strong><small>${escapeHtml(translate('softBlockedCount', unlocks.length))}</small></header><ul>${rows}</ul></section>`;
}

export function renderRenewalsCard(renewals, { now = Date.now(), locale = currentLanguage(), icon = () => '' } = {}) {
  const rows = renewals
    .map((renewal) => {
      const relative = formatRelativeTime(renewal.at, now, locale) ?? '—';
      const when = renewal.estimated ? `${translate('softEstimated')} · ${relative}` : relative;
      const name = `${renewal.providerName} ${renewal.hint}${renewal.plan ? ` · ${renewal.plan}` : ''}`;
      return `<li><b>${escapeHtml(formatShortDate(renewal.at))}</b>${providerDot(renewal.providerID)}<span>${escapeHtml(name)}</span><small>${escapeHtml(when)}</small></li>`;
    })
    .join('');
  return `<section class="soft-renewals-card" data-key="soft-renewals"><header>${icon('history')}<strong>${escapeHtml(translate('softRenewalsTitle'))}</strong><small>${escapeHtml(translate('softRenewalsNote'))}</small></header><ul>${rows}</ul></section>`;
}

