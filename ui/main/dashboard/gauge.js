// The gauge model shared by the popover and the overview: today's tokens, the seven-day chart,
// one card per provider with its accounts' quota records, the blocked-account alert, the next
// unlocks and the renewals; and the card renderers that draw it, each from the render context
// and a part of the model.
import { cssNumber } from '../spine/html.js';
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
import { localDayKey, parseTimestamp } from '../spine/time.js';
import { bar, chip, concentricRings, dot, ringGauge } from '../spine/card-kit.js';
import { policyPlanName } from '../usage/feeds.js';

const folded = (id) => (id === 'antigravity' ? 'gemini' : id);
const byId = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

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

// An account's plan name: the policy catalogue's name for its plan label (with Claude's own
// names as the fallback), else the plan label.
function accountPlan(providerId, planType, policyCatalog) {
  const label = planLabel(planType);
  return label === null ? null : policyPlanName(policyCatalog, providerId, label);
}

const sortTime = (date) => (date instanceof Date ? date.getTime() : Number.POSITIVE_INFINITY);

// The gauge model of a snapshot.
//   processCount: the process count to report; now: the clock's Date; locale: the page language;
//   policy: {isHidden(id), requiresEvidence}; policyCatalog: the provider status feed's policy
//   catalogue (plan names), or null; displayName(id): the provider's name.
export function buildGaugeModel(snapshot, { processCount = 0, now = new Date(), locale = 'en', policy = { isHidden: () => false, requiresEvidence: true }, policyCatalog = null, displayName = providerDisplayName } = {}) {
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
      // Accounts folded in from another provider id (Antigravity under Gemini) carry its name.
      const accounts = (instancesBy.get(id) ?? []).map((instance) => {
        const account = accountQuota(instance, locale);
        const own = textAt(instance, ['providerID', 'provider_id', 'provider']);
        account.origin = own && own !== id ? displayName(own) : null;
        return account;
      });
      const hintCounts = new Map();
      for (const account of accounts) hintCounts.set(account.hint, (hintCounts.get(account.hint) ?? 0) + 1);
      for (const account of accounts) if (hintCounts.get(account.hint) > 1 && account.email) account.hint = account.email;
      const plans = accounts.map((account) => accountPlan(id, account.planType, policyCatalog));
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

// The render context's `softGaugeModel`: a function giving the gauge model of the context's
// snapshot, built on the first call and kept for that render.
export function gaugeModelOf(ctx) {
  let model = null;
  return () => {
    model ??= buildGaugeModel(ctx.snapshot, {
      processCount: tokenCount(ctx.snapshot?.activity?.processCount),
      now: new Date(),
      locale: ctx.locale,
      policy: ctx.providerDisplayPolicy,
      policyCatalog: ctx.state.intelligence?.providerFeed?.policyCatalog ?? null,
      displayName: ctx.providerDisplayName,
    });
    return model;
  };
}

// ---- Card renderers ----

const providerDot = (id) => dot({ style: providerColorStyle(id) });

export function renderWeekChart(ctx, model, { barHeight = 86 } = {}) {
  const largest = Math.max(1, ...model.days.map((day) => day.total));
  const columns = model.days
    .map((day) => {
      const pieces = [...day.segments]
        .reverse()
        .map((segment) => {
          const height = Math.max(1, (segment.tokens / largest) * barHeight);
          return `<i class="soft-chart-segment" style="${ctx.html(providerColorStyle(segment.providerID))};--segment-height:${cssNumber(height.toFixed(2))}px"></i>`;
        })
        .join('');
      return `<div class="soft-chart-day${day.isToday ? ' today' : ''}" data-day="${ctx.html(day.id)}"><div class="soft-chart-bar" style="--bar-height:${cssNumber(barHeight)}px">${pieces}</div><span>${ctx.html(day.weekday)}</span></div>`;
    })
    .join('');
  return `<div class="soft-chart" role="img" aria-label="${ctx.html(ctx.l('softChartLabel'))}">${columns}</div>`;
}

export function renderTodayCard(ctx, model, { dashboard = false, barHeight = 86 } = {}) {
  const legend = model.providersInChart
    .slice(0, 5)
    .map((id) => `<span class="soft-legend-item">${providerDot(id)}<span>${ctx.html(providerDisplayName(id))}</span></span>`)
    .join('');
  return `<section class="soft-overview-card${dashboard ? ' dashboard' : ''}" data-key="soft-today"><div class="soft-overview-head"><small>${ctx.html(ctx.l('softToday'))}</small><strong class="soft-overview-figure">${ctx.html(formatCompactTokens(model.todayTokens))}</strong><span class="soft-overview-average">${ctx.html(ctx.l('softAverage', formatCompactTokens(model.averageTokens)))}</span></div>${legend ? `<div class="soft-chart-legend">${legend}</div>` : ''}${renderWeekChart(ctx, model, { barHeight })}</section>`;
}

export function renderBlockedAlert(ctx, alert) {
  if (!alert) return '';
  const details = [];
  if (alert.resetPasses > 0) details.push(ctx.l('softPasses', alert.resetPasses));
  if (alert.alternativeHint) details.push(ctx.l('softAlternative', alert.alternativeHint, alert.alternativeRemaining));
  const handoff =
    alert.resetPasses > 0 && providerUsagePageUrl(alert.providerID)
      ? `<button type="button" class="soft-button" data-action="soft-pass-handoff" data-provider="${ctx.html(alert.providerID)}" title="${ctx.html(ctx.l('softPassHandoffHelp'))}"><span>${ctx.html(ctx.l('softPassHandoff'))}</span></button>`
      : '';
  const small = details.length > 0 ? `<small>${ctx.html(details.join(' · '))}</small>` : '';
  return `<section class="soft-alert-strip" role="alert" data-key="soft-alert"><b class="soft-alert-mark" aria-hidden="true">!</b><div class="soft-alert-text"><strong>${ctx.html(ctx.l('softAlert', alert.providerName, alert.blockedHint))}</strong>${small}</div>${handoff}</section>`;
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

export function renderAccountTile(ctx, account, { size = 56, now = Date.now() } = {}) {
  const locale = ctx.locale;
  const gauge =
    account.rings.length > 0
      ? concentricRings(account.rings, { size: account.rings.length === 3 ? Math.max(size, 66) : size, health: account.health, stale: account.isStale })
      : ringGauge(account.weeklyRemaining, { size, health: account.health, stale: account.isStale });
  const launchers = account.launchers.map((launcher) => `<code class="soft-account-launcher">${ctx.html(launcher)}</code>`).join('');
  const active = account.isActive ? '<i class="soft-account-active" aria-hidden="true"></i>' : '';
  const plan = account.plan ? `<span class="soft-account-plan">${ctx.html(account.plan)}</span>` : '';
  const origin = account.origin ? `<span class="soft-account-origin">${ctx.html(account.origin)}</span>` : '';
  let below = '';
  if (account.signInReason) below = `<small class="soft-account-reason">${ctx.html(ctx.l(REASON_KEYS[account.signInReason]))}</small>`;
  else if (!account.isStale) {
    const relative = formatRelativeTime(account.resetAt, now, locale);
    if (relative) below = `<small class="soft-account-reset">${ctx.html(relative)}</small>`;
  }
  const chips = account.rings
    .map((ring) => `<span class="soft-ring-chip kind-${ctx.html(ring.kind)}">${ctx.html(ring.label)} <b>${Math.round(ring.remaining)}%</b></span>`)
    .join('');
  let fiveHour = '';
  if (account.rings.length === 0 && typeof account.fiveHourRemaining === 'number') {
    const value = account.fiveHourRemaining;
    const tone = value <= 0 ? 'blocked' : value < 25 ? 'low' : 'good';
    const label = String(locale).startsWith('ko') ? '5시간' : '5h';
    fiveHour = `<div class="soft-five-hour" data-health="${tone}" style="--five-width:${cssNumber(Math.min(100, Math.max(0, value)), 0)}%"><span>${ctx.html(label)}</span>${bar(value, { tone, label })}<b>${Math.round(value)}%</b></div>`;
  }
  const meta = [];
  if (account.resetPasses) meta.push(ctx.l('softPasses', account.resetPasses));
  if (account.renewsAt) meta.push(ctx.l(account.renewalEstimated ? 'softRenewsEstimated' : 'softRenews', formatShortDate(account.renewsAt)));
  if (account.extraUsageEnabled === true) meta.push(ctx.l('softExtraUsageOn'));
  if (typeof account.balanceUsd === 'number') meta.push(ctx.l('softBalance', balanceText(account.balanceUsd)));
  const metaLine = meta.length > 0 ? `<small class="soft-account-meta">${ctx.html(meta.join(' · '))}</small>` : '';
  return `<div class="soft-account soft-account-tile${account.isStale ? ' is-stale' : ''}" data-health="${ctx.html(account.health)}" data-key="soft-account-${ctx.html(account.id)}">${gauge}<div class="soft-account-identity">${active}<span class="soft-account-hint">${ctx.html(account.hint || '—')}</span>${origin}${plan}${launchers}</div>${below}${chips ? `<div class="soft-ring-chips">${chips}</div>` : ''}${fiveHour}${metaLine}</div>`;
}

export function renderProviderCard(ctx, card, { details = false, columns = 2, now = Date.now() } = {}) {
  const span = Math.max(1, Math.min(card.accounts.length, columns));
  const tileColumns = Math.max(1, Math.min(card.accounts.length, 2));
  const plan = card.plan ? chip(card.plan, { className: 'soft-provider-plan' }) : '';
  const link = details ? `<button type="button" class="soft-link" data-action="route" data-route="providers">${ctx.html(ctx.l('softDetails'))}</button>` : '';
  const tiles = card.accounts.map((account) => renderAccountTile(ctx, account, { now })).join('');
  const meta = ctx.l('softMeta', card.runningCount, formatCompactTokens(card.todayTokens));
  // A provider seen only by its processes or tokens says that no account reports limits yet.
  const accounts = tiles ? `<div class="soft-account-row" style="--tile-columns:${cssNumber(tileColumns, 1)}">${tiles}</div>` : `<small class="soft-provider-empty">${ctx.html(ctx.l('softNoAccounts'))}</small>`;
  return `<article class="soft-provider-card" data-key="soft-provider-${ctx.html(card.id)}" style="${ctx.html(providerColorStyle(card.id))};--card-span:${cssNumber(span, 1)}"><header class="soft-provider-head"><strong>${ctx.html(card.name)}</strong>${plan}<span class="soft-provider-spacer"></span>${link}</header><small class="soft-provider-meta">${ctx.html(meta)}</small>${accounts}</article>`;
}

export function renderNextUnlockCard(ctx, unlocks, { now = Date.now() } = {}) {
  const locale = ctx.locale;
  const rows = unlocks
    .slice(0, 4)
    .map((unlock) => `<li>${providerDot(unlock.providerID)}<span>${ctx.html(`${unlock.providerName} ${unlock.hint}`)}</span><small>${ctx.html(formatRelativeTime(unlock.at, now, locale) ?? '—')}</small></li>`)
    .join('');
  return `<section class="soft-unlock-card" data-key="soft-unlocks"><header><strong>${ctx.html(ctx.l('softNextUnlock'))}</strong><small>${ctx.html(ctx.l('softBlockedCount', unlocks.length))}</small></header><ul>${rows}</ul></section>`;
}

export function renderRenewalsCard(ctx, renewals, { now = Date.now() } = {}) {
  const locale = ctx.locale;
  const rows = renewals
    .map((renewal) => {
      const relative = formatRelativeTime(renewal.at, now, locale) ?? '—';
      const when = renewal.estimated ? `${ctx.l('softEstimated')} · ${relative}` : relative;
      const name = `${renewal.providerName} ${renewal.hint}${renewal.plan ? ` · ${renewal.plan}` : ''}`;
      return `<li><b>${ctx.html(formatShortDate(renewal.at))}</b>${providerDot(renewal.providerID)}<span>${ctx.html(name)}</span><small>${ctx.html(when)}</small></li>`;
    })
    .join('');
  return `<section class="soft-renewals-card" data-key="soft-renewals"><header>${ctx.icon('history')}<strong>${ctx.html(ctx.l('softRenewalsTitle'))}</strong><small>${ctx.html(ctx.l('softRenewalsNote'))}</small></header><ul>${rows}</ul></section>`;
}

