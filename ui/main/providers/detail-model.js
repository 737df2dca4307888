// The provider detail's model: one provider's record (Gemini with Antigravity folded in), its
// accounts with their quota windows, the tightest limit across accounts, the current model, the
// last seven days, projects, model mix, usage by source, CPU and the failure reason. Pure: the
// snapshot, the usage history, the aliases and the clock are passed in.
import { clampPercent, firstPresent, isPlainObject, numberAt, optionalNumber, textAt, tokenCount } from '../usage/numbers.js';
import { accountHint } from '../usage/quota.js';
import { planLabel, providerPlanLabel, quotaTitle } from '../usage/format.js';
import { localDayKey, parseTimestamp } from '../spine/time.js';
import { foldGeminiRecord, foldedId, instanceProvider, instancesOf, LIMIT_ERROR_STATUSES, modelTokens, recordModel, SIGNED_OUT_REASONS } from './rows.js';

const DETAILED_PROVIDERS = Object.freeze(['codex', 'claude', 'gemini', 'opencode', 'kimi', 'grok']);
const PROJECT_LIMIT = 6;
const WEEKLY_WINDOW = /7d|168h|week|weekly|7\s*일|주/i;
const FAILURE_GROUPS = Object.freeze({
  login: ['token_expired', 'token_missing', 'missing_scope', 'keychain_denied', 'auth_required'],
  setup: ['not_configured', 'not_found'],
  project: ['project_required'],
  rate: ['rate_limited'],
  retry: ['server_error', 'network_error', 'parse_error', 'error'],
});

const textOf = (value) => (value === undefined || value === null ? '' : String(value));
const lower = (value) => textOf(value).toLowerCase();
const limitsOf = (record) => (isPlainObject(record?.limits) ? record.limits : null);

// A plan's display text from a plan type and an account plan: the provider's branded name, else
// the plain plan name; empty when neither names a plan.
export function planText(providerId, planType, accountPlan) {
  return providerPlanLabel(providerId, planType, accountPlan) ?? planLabel(planType) ?? planLabel(accountPlan) ?? '';
}

// ---- Windows ----

function remainingOf(quota) {
  const remaining = clampPercent(firstPresent(quota, ['remainingPercent', 'remaining_percent']));
  if (remaining !== null) return remaining;
  const used = clampPercent(firstPresent(quota, ['usedPercent', 'used_percent']));
  return used === null ? null : 100 - used;
}

const resetOf = (quota) => parseTimestamp(firstPresent(quota, ['resetAt', 'reset_at']));

function windowOf(quota, position, locale) {
  const id = textOf(quota.id) || textOf(quota.window) || String(position);
  return { id, title: quotaTitle(quota, locale) || '—', remaining: remainingOf(quota), resetAt: resetOf(quota) };
}

function derivedWindow(limits, id, label, window, prefix) {
  const used = firstPresent(limits, [`${prefix}UsedPercent`, `${prefix}_used_percent`]);
  const remaining = firstPresent(limits, [`${prefix}RemainingPercent`, `${prefix}_remaining_percent`]);
  if (used === undefined && remaining === undefined) return null;
  return { id, label, window, usedPercent: used, remainingPercent: remaining, resetAt: firstPresent(limits, [`${prefix}ResetAt`, `${prefix}_reset_at`]) };
}

// The quota windows of a limits record: its quota list, else the short and weekly windows its
// percentages describe.
export function quotaWindows(limits, locale = 'en') {
  if (!isPlainObject(limits)) return [];
  const quotas = Array.isArray(limits.quotas) ? limits.quotas.filter(isPlainObject) : [];
  const source = quotas.length > 0 ? quotas : [derivedWindow(limits, 'short', '5h', '5h', 'short'), derivedWindow(limits, 'weekly', '7d', '168h', 'weekly')].filter(Boolean);
  return source.map((quota, position) => windowOf(quota, position, locale));
}

const lowestRemaining = (windows) => {
  const known = windows.map((window) => window.remaining).filter((value) => value !== null);
  return known.length > 0 ? Math.min(...known) : null;
};

// "short", "weekly", "monthly" or null: the kind of a window's label.
export function windowKind(window) {
  const text = `${textOf(window?.id)} ${textOf(window?.title)}`.toLowerCase();
  if (/5h|short|session/.test(text)) return 'short';
  if (/7d|168h|week|weekly/.test(text)) return 'weekly';
  if (/30d|month|monthly/.test(text)) return 'monthly';
  return null;
}

// "bad", "low", "good" or "neutral" for a remaining share.
export function remainingTone(value) {
  if (value === null || value === undefined || !Number.isFinite(value)) return 'neutral';
  if (value <= 10) return 'bad';
  return value <= 30 ? 'low' : 'good';
}

// ---- Accounts ----

function availabilityOf(limits, windows, snapshotStale) {
  if (snapshotStale || limits?.stale === true) return 'stale';
  if (limits && (LIMIT_ERROR_STATUSES.includes(lower(limits.status)) || SIGNED_OUT_REASONS.includes(lower(limits.reason)))) return 'unavailable';
  return windows.some((window) => window.remaining !== null) ? 'fresh' : 'unavailable';
}

function weeklyRemaining(limits, windows) {
  const weekly = windows.find((window) => WEEKLY_WINDOW.test(`${window.id} ${window.title}`));
  if (weekly && weekly.remaining !== null) return weekly.remaining;
  const remaining = clampPercent(firstPresent(limits, ['weeklyRemainingPercent', 'weekly_remaining_percent']));
  if (remaining !== null) return remaining;
  const used = clampPercent(firstPresent(limits, ['weeklyUsedPercent', 'weekly_used_percent']));
  if (used !== null) return 100 - used;
  return lowestRemaining(windows);
}

function accountOf(instance, providerId, { aliases, snapshotStale, locale }) {
  const limits = limitsOf(instance);
  const windows = quotaWindows(limits, locale);
  const availability = availabilityOf(limits, windows, snapshotStale);
  const id = textOf(instance.id);
  const hint = accountHint(instance);
  const reason = textOf(limits?.reason);
  const passes = optionalNumber(firstPresent(limits, ['resetCreditsAvailable', 'reset_credits_available']));
  const billing = isPlainObject(instance.billing) ? instance.billing : {};
  return {
    id,
    alias: (id && aliases && Object.hasOwn(aliases, id) ? textOf(aliases[id]) : '') || hint,
    hint,
    active: instance.active === true,
    plan: planText(providerId, textOf(firstPresent(instance, ['planType', 'plan_type']) ?? limits?.planType), textOf(firstPresent(instance, ['accountPlan', 'account_plan']))),
    availability,
    reason,
    freshness: firstPresent(instance, ['lastSeenAt', 'last_seen_at']) ?? null,
    metrics: windows,
    ringRemaining: availability === 'unavailable' ? null : weeklyRemaining(limits, windows),
    passes,
    renewsAt: firstPresent(billing, ['renewsAt', 'renews_at']) ?? null,
    renewalEstimated: billing.estimated === true,
    extraUsageEnabled: firstPresent(instance, ['extraUsageEnabled', 'extra_usage_enabled']) === true,
    profileOnly: firstPresent(instance, ['identityConfidence', 'identity_confidence']) === 'profile_only',
    signedIn: !SIGNED_OUT_REASONS.includes(reason),
  };
}

// ---- Failure reason ----

// `login`, `setup`, `project`, `rate`, `retry` or the empty text for a provider record.
export function providerFailureReason(record) {
  const limits = limitsOf(record);
  if (!limits) return record?.status === 'not_found' ? 'setup' : '';
  const status = lower(limits.status);
  const raw = status === 'auto' ? textOf(limits.liveErrorReason) : textOf(limits.reason) || textOf(limits.liveErrorReason) || status;
  const reason = raw.toLowerCase().replaceAll('-', '_');
  for (const [group, reasons] of Object.entries(FAILURE_GROUPS)) if (reasons.includes(reason)) return group;
  return '';
}

// ---- The rest of the page ----

function lastSevenDays(record, history, id, now) {
  const daily = isPlainObject(record?.dailyTokens) ? record.dailyTokens : isPlainObject(record?.daily_tokens) ? record.daily_tokens : {};
  const days = [];
  for (let back = 6; back >= 0; back--) {
    const date = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 12);
    const key = localDayKey(date);
    const own = optionalNumber(daily[key]);
    const tokens = own !== null && own !== 0 ? own : tokenCount(history?.[key]?.[id]?.tokens);
    days.push({ key, date, tokens: Math.max(0, tokens) });
  }
  return days;
}

function projectName(project) {
  const name = textAt(project, ['name']);
  if (name) return name;
  const path = textAt(project, ['path', 'cwd']);
  const last = path.split(/[\\/]/).filter(Boolean).pop();
  return last || '—';
}

function projectsOf(record) {
  const container = record?.projects;
  let list = [];
  if (Array.isArray(container)) list = container;
  else if (Array.isArray(container?.items)) list = container.items;
  else if (isPlainObject(container)) list = Object.entries(container).filter(([, value]) => isPlainObject(value)).map(([path, value]) => ({ ...value, path }));
  return list
    .filter(isPlainObject)
    .map((project) => ({
      name: projectName(project),
      path: textAt(project, ['path', 'cwd']),
      tokens: tokenCount(firstPresent(project, ['tokens', 'totalTokens', 'total_tokens'])),
    }))
    .sort((a, b) => b.tokens - a.tokens)
    .slice(0, PROJECT_LIMIT);
}

function modelMix(record, insightsModels, id) {
  const fromInsights = (Array.isArray(insightsModels) ? insightsModels : [])
    .filter((model) => isPlainObject(model) && textOf(model.provider ?? model.kind) === id)
    .map((model) => ({
      name: textAt(model, ['name', 'model']) || '—',
      tokens: tokenCount(model.tokens),
      cost: numberAt(model, ['estimatedCostUSD', 'estimated_cost_usd']),
    }))
    .filter((model) => model.tokens > 0);
  if (fromInsights.length > 0) return fromInsights;
  return Object.entries(isPlainObject(record?.models) ? record.models : {})
    .map(([name, value]) => ({ name, tokens: Math.max(0, modelTokens(value)), cost: null }))
    .filter((model) => model.tokens > 0)
    .sort((a, b) => b.tokens - a.tokens);
}

function usageBySource(record, id) {
  const usage = firstPresent(record, ['usageBySource', 'usage_by_source', 'codexUsageBreakdown', 'codex_usage_breakdown']);
  if (!isPlainObject(usage)) return [];
  if (usage.status !== undefined && usage.status !== null && usage.status !== 'ok') return [];
  const surfaces = isPlainObject(usage.bySurface) ? usage.bySurface : isPlainObject(usage.by_surface) ? usage.by_surface : {};
  const value = (key) => Math.max(0, optionalNumber(surfaces[key]) ?? 0);
  let entries;
  if (id === 'codex') entries = [['cli', value('cli') + value('exec')], ['desktop', value('desktop_app')]];
  else if (id === 'claude') entries = [['cli', value('cli')], ['desktop', value('app') + value('desktop_app')]];
  else entries = Object.keys(surfaces).map((key) => [key, value(key)]);
  const rows = entries.filter(([, amount]) => amount > 0);
  const total = rows.reduce((sum, [, amount]) => sum + amount, 0);
  return rows.map(([source, amount]) => ({ id: source, value: amount, share: amount / total }));
}

const processKind = (process) => textOf(process?.kind ?? process?.provider ?? process?.providerKey);
const todayTokens = (record) => tokenCount(record?.tokens?.today);

// The shown provider of a selection: Antigravity is shown as Gemini; none gives codex.
export const detailProviderId = (selected, fallback) => foldedId(textOf(selected) || textOf(fallback) || 'codex');

// The provider detail model.
//   aliases: instance id -> alias; displayName(id); history: the daily usage history;
//   insightsModels, recommendation, softQuota, burnRate, incident: from the render context;
//   resetCredits(record, now): the record's redeemable reset credits; now: a Date; locale.
export function buildProviderDetail(snapshot, providerId, options = {}) {
  const { aliases = {}, displayName = (value) => value, history = {}, insightsModels = [], recommendation = null, softQuota = null, burnRate = null, incident = null, resetCredits = () => [], now = new Date(), locale = 'en' } = options;
  const id = detailProviderId(providerId);
  const providers = isPlainObject(snapshot?.providers) ? snapshot.providers : {};
  const record = id === 'gemini' ? foldGeminiRecord(providers.gemini, providers.antigravity) : isPlainObject(providers[id]) ? providers[id] : null;
  const limits = limitsOf(record);
  const snapshotStale = snapshot?.stale === true || snapshot?.activity?.status === 'stale';
  const instances = instancesOf(snapshot)
    .filter((instance) => foldedId(instanceProvider(instance)) === id)
    .map((instance) => accountOf(instance, id, { aliases, snapshotStale, locale }));
  const processes = (Array.isArray(snapshot?.activity?.processes) ? snapshot.activity.processes : []).filter((process) => isPlainObject(process) && processKind(process) === id);

  let quota = quotaWindows(limits, locale);
  if (quota.length === 0) {
    const weeklyRemainingShare = remainingOf({ remainingPercent: firstPresent(limits, ['weeklyRemainingPercent']), usedPercent: firstPresent(limits, ['weeklyUsedPercent']) });
    const value = (key) => numberAt(limits, [key]) ?? numberAt(record, [key]);
    quota = [
      { id: 'session', title: '—', remaining: null, resetAt: null, value: value('sessionTokens') },
      { id: 'week', title: '—', remaining: weeklyRemainingShare, resetAt: null, value: value('weeklyTokens') },
      { id: 'month', title: '—', remaining: null, resetAt: null, value: value('monthlyTokens') },
    ];
  }

  let tightest = null;
  for (const account of instances) {
    for (const window of account.metrics) {
      if (window.remaining === null) continue;
      if (!tightest || window.remaining < tightest.window.remaining) tightest = { account, window };
    }
  }

  const { model, note } = recordModel(record);
  const rawStatus = textOf(record?.status);
  const currentCPU = processes.reduce((sum, process) => sum + (numberAt(process, ['cpuPercent', 'cpu_percent']) ?? 0), 0);
  const hasAntigravity = id === 'gemini' && isPlainObject(providers.antigravity);
  return {
    id,
    name: displayName(id),
    provider: record,
    status: rawStatus === 'ok' ? 'ok' : (rawStatus || 'unknown').replaceAll('_', ' ').toUpperCase(),
    plan: planText(id, textOf(limits?.planType), textOf(record?.accountPlan)) || instances[0]?.plan || '',
    detailed: DETAILED_PROVIDERS.includes(id),
    model,
    modelNote: note,
    instances,
    processes,
    signedIn: instances.filter((account) => account.signedIn).length,
    quota,
    tightest,
    quotaRemaining: lowestRemaining(quota),
    recommendation,
    softQuota,
    burnRate,
    incident,
    days: lastSevenDays(record, history, id, now),
    projects: projectsOf(record),
    models: modelMix(record, insightsModels, id),
    sources: usageBySource(record, id),
    googleSources: hasAntigravity
      ? [...(isPlainObject(providers.gemini) ? [{ name: 'Gemini CLI', tokens: todayTokens(providers.gemini) }] : []), { name: 'Antigravity', tokens: todayTokens(providers.antigravity) }]
      : [],
    currentCPU,
    cpuSeries: currentCPU > 0 ? [currentCPU] : [],
    resetCredits: record ? resetCredits(record, now) : [],
    failureReason: providerFailureReason(record),
  };
}

// ---- Texts ----

const WINDOW_LABEL_KEYS = Object.freeze({ short: 'providerWindowShort', weekly: 'providerWindowWeekly', monthly: 'providerWindowMonthly' });

// "5h window", "Weekly limit", "Monthly limit" or the window's own title.
export function windowLabel(window, t) {
  const kind = windowKind(window);
  return kind ? t(WINDOW_LABEL_KEYS[kind]) : textOf(window?.title);
}

const REASON_TEXT_KEYS = Object.freeze({
  cli_login_expired: 'providerReasonSignInExpired',
  token_expired: 'providerReasonSignInExpired',
  not_subscribed: 'providerReasonSignInAgain',
  unauthorized: 'providerReasonSignInAgain',
  token_missing: 'providerReasonSignInAgain',
  login: 'providerFailureLogin',
  setup: 'providerFailureSetup',
  project: 'providerFailureProject',
  rate: 'providerFailureRate',
  retry: 'providerFailureRetry',
});

// The user text of an account reason or a failure reason; "Limit unavailable" for others.
export function reasonText(code, t) {
  const key = textOf(code);
  return t(Object.hasOwn(REASON_TEXT_KEYS, key) ? REASON_TEXT_KEYS[key] : 'providerLimitUnavailable');
}

// The drawer's line for a row reason it knows, else the empty text.
export function accountReasonLine(reason, t) {
  return SIGNED_OUT_REASONS.includes(reason) || reason === 'token_expired' ? reasonText(reason, t) : '';
}
