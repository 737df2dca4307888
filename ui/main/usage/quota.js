// The quota model: reading remaining and used percentages from quota windows and limits, when
// limits are unusable, the displayable quota windows of a provider in display order, and the
// per-account quota record with its gauge rings and health. Pure; nothing is stored.
import { modelFamily } from './catalogue.js';
import { clampPercent, firstPresent, isPlainObject, numberAt, objectOr, optionalNumber, textAt } from './numbers.js';
import { parseTimestamp } from '../spine/time.js';

export const ERROR_STATUSES = Object.freeze(['unavailable', 'unsupported', 'error', 'auth_required', 'token_expired', 'not_configured']);
export const SIGN_IN_REASONS = Object.freeze(['cli_login_expired', 'not_subscribed', 'unauthorized', 'token_missing']);

const usedOf = (quota) => numberAt(quota, ['usedPercent', 'used_percent']);
const remainingOf = (quota) => numberAt(quota, ['remainingPercent', 'remaining_percent']);
const quotasOf = (limits) => (Array.isArray(limits?.quotas) ? limits.quotas.filter(isPlainObject) : []);

// Used first (100 minus it), then remaining; both clamped. Null when neither is there.
export function quotaRemainingPercent(quota) {
  const used = clampPercent(usedOf(quota));
  if (used !== null) return 100 - used;
  return clampPercent(remainingOf(quota));
}

export function quotaUsedPercent(quota) {
  const remaining = quotaRemainingPercent(quota);
  return remaining === null ? null : 100 - remaining;
}

// Remaining first, then 100 minus used; both clamped. Null when neither is there.
export function accountRemainingPercent(quota) {
  const remaining = remainingOf(quota);
  if (remaining !== null) return clampPercent(remaining);
  const used = usedOf(quota);
  return used === null ? null : clampPercent(100 - used);
}

// False when the record has no limits, or they are stale, hidden, not applicable or in error.
export function hasUsableLimits(record) {
  const limits = record?.limits;
  if (!isPlainObject(limits)) return false;
  if (record.stale === true || limits.stale === true || limits.hidesQuotaRows === true) return false;
  if (limits.reason === 'not_applicable' || limits.liveErrorReason === 'not_applicable') return false;
  return !ERROR_STATUSES.includes(limits.status);
}

// ---- The provider's quota list ----

function orderingUsed(quota) {
  const used = usedOf(quota);
  if (used !== null) return used;
  const remaining = remainingOf(quota);
  if (remaining !== null) return 100 - remaining;
  const left = optionalNumber(quota.remaining);
  const limit = optionalNumber(quota.limit);
  if (left !== null && limit !== null && limit > 0) return Math.min(100, Math.max(0, 100 - (left / limit) * 100));
  return -1;
}

function orderingRemaining(quota, limits) {
  const used = usedOf(quota);
  if (used !== null) return 100 - used;
  const remaining = remainingOf(quota);
  if (remaining !== null) return remaining;
  const left = optionalNumber(quota.remaining);
  const limit = optionalNumber(quota.limit);
  if (left !== null && limit !== null && limit !== 0) return (left / limit) * 100;
  const weekly = numberAt(limits, ['weekly_used_percent', 'weeklyUsedPercent']);
  return weekly === null ? null : 100 - weekly;
}

const lower = (value) => (typeof value === 'string' ? value.toLowerCase() : '');

function isCreditWindow(quota) {
  const unit = lower(quota.unit);
  if (unit === 'usd' || unit === 'credit' || unit === 'credits') return true;
  const text = `${lower(quota.label)} ${lower(quota.id)}`;
  if (['credit', '크레딧', 'extra_usage'].some((word) => text.includes(word))) return true;
  return lower(quota.window) === 'monthly' && typeof quota.unit === 'string' && quota.unit !== '' && unit !== 'percent';
}

// Rank of a Gemini window's label among duplicates: lower is kept.
function geminiRank(quota) {
  const label = lower(textAt(quota, ['label']) || textAt(quota, ['model']) || textAt(quota, ['id']));
  if (label === 'gemini' || label === '' || label === '-' || label.includes('3.1')) return 0;
  if (/gemini[\s_-]*3(?![.\d])/.test(label)) return 1;
  if (label.includes('2.5')) return 3;
  return 2;
}

function dropGeminiDuplicates(windows) {
  const kept = new Map();
  for (const entry of windows) {
    const { quota } = entry;
    const two = (value) => (value === null ? 'null' : value.toFixed(2));
    const key = [lower(String(quota.window ?? '')), String(firstPresent(quota, ['resetAt', 'reset_at']) ?? ''), two(remainingOf(quota)), two(usedOf(quota))].join('|');
    const earlier = kept.get(key);
    if (!earlier || geminiRank(quota) < geminiRank(earlier.quota)) kept.set(key, entry);
  }
  const keep = new Set(kept.values());
  return windows.filter((entry) => keep.has(entry));
}

// The displayable quota windows of a provider record, in display order.
export function providerQuotaList(record, providerId) {
  if (!hasUsableLimits(record)) return [];
  const limits = record.limits;
  let windows = quotasOf(limits)
    .map((quota, position) => ({ quota, position }))
    .filter(({ quota }) => !isCreditWindow(quota) && (usedOf(quota) !== null || remainingOf(quota) !== null));
  if (providerId === 'gemini') windows = dropGeminiDuplicates(windows);
  windows.sort((a, b) => {
    const used = orderingUsed(b.quota) - orderingUsed(a.quota);
    if (used !== 0) return used;
    const ra = orderingRemaining(a.quota, limits);
    const rb = orderingRemaining(b.quota, limits);
    if (Number.isFinite(ra) && Number.isFinite(rb) && ra !== rb) return ra - rb;
    return a.position - b.position;
  });
  return windows.map(({ quota }) => quota);
}

// ---- Accounts ----

const PUBLIC_MAIL_DOMAINS = Object.freeze([
  'gmail.com', 'googlemail.com', 'outlook.com', 'hotmail.com', 'live.com', 'msn.com', 'yahoo.com',
  'icloud.com', 'me.com', 'proton.me', 'protonmail.com', 'naver.com', 'daum.net', 'kakao.com',
]);

function mailHint(text) {
  const parts = String(text ?? '').trim().split('@');
  if (parts.length !== 2 || parts[0] === '' || parts[1] === '') return null;
  const domain = parts[1].toLowerCase();
  return PUBLIC_MAIL_DOMAINS.includes(domain) ? parts[0].toLowerCase() : `${parts[0]}@${parts[1]}`.toLowerCase();
}

const lastFour = (text) => String(text ?? '').slice(-4);

// A short label for an account: its mail name (for public webmail) or address, the last part of
// its label, else a four-character identity.
export function accountHint(instance) {
  const fromMail = mailHint(instance?.account?.email);
  if (fromMail) return fromMail;
  const label = typeof instance?.label === 'string' ? instance.label : '';
  const lastPart = (label.split('·').pop() ?? '').trim();
  const fromLabel = mailHint(lastPart);
  if (fromLabel) return fromLabel;
  if (lastPart && label.includes('·')) return lastPart;
  const word = (lastPart.split(/\s+/).pop() ?? '').replace(/[^\p{L}\p{N}]/gu, '');
  if (word.length >= 4 && /\d/.test(word)) return lastFour(word).toLowerCase();
  const shortIdentity = typeof instance?.shortIdentity === 'string' ? instance.shortIdentity : '';
  if (shortIdentity) return lastFour(shortIdentity).toLowerCase();
  const id = instance?.id === undefined || instance?.id === null ? '' : String(instance.id);
  const tail = id.slice(id.lastIndexOf(':') + 1);
  return lastFour(tail || '----').toLowerCase();
}

const SHORT_IDS = ['5h', 'five-hour', 'five_hour', 'fivehour', 'session', 'gemini-5h', '3p-5h'];
const SHORT_WINDOWS = ['5h', 'five-hour', 'five_hour', 'fivehour', 'session'];
const WEEKLY_IDS = ['7d', 'seven-day', 'seven_day', 'sevenday', 'weekly', '3p-weekly', '1d', 'daily', '30d', 'monthly', 'month'];
const WEEKLY_WINDOWS = ['7d', 'weekly', 'week', '1d', 'daily', '30d', 'monthly', 'month'];
const MODEL_WORDS = ['fable', 'spark', 'opus', 'sonnet', 'haiku'];

function quotaParts(quota) {
  const rawId = lower(String(quota.id ?? ''));
  const colon = rawId.indexOf(':');
  return {
    rawId,
    id: colon >= 0 ? rawId.slice(colon + 1) : rawId,
    window: lower(String(quota.window ?? '')),
    label: lower(textAt(quota, ['label', 'name'])),
  };
}

// "model", "short", "weekly" or null for a quota window of an account.
export function classifyQuota(quota) {
  const { rawId, id, window, label } = quotaParts(quota);
  const modelId =
    id.startsWith('model:') || id.startsWith('scoped:') || rawId.startsWith('model:') || rawId.startsWith('scoped:') ||
    MODEL_WORDS.some((word) => id.includes(word)) || /gemini[_ -]?(pro|flash)/.test(id) || id.includes('model-pool');
  if (modelId || MODEL_WORDS.some((word) => label.includes(word)) || label === 'gemini') return 'model';
  const shortLabel = /^5\s*시간$/.test(label) || /^5\s*(h|hr|hrs|hour|hours)( limit)?$/.test(label);
  if (SHORT_IDS.includes(id) || SHORT_WINDOWS.includes(window) || shortLabel) return 'short';
  const weeklyLabel = /^(3p )?(7일|7d|7 days?)$/.test(label) || ['주간', 'weekly', 'weekly limit', '일일', 'daily', '월간', 'monthly'].includes(label);
  if (WEEKLY_IDS.includes(id) || WEEKLY_WINDOWS.includes(window) || weeklyLabel || quota.primary === true) return 'weekly';
  return null;
}

function weeklyRingLabel(quota, korean) {
  const { id, window, label } = quota ? quotaParts(quota) : { id: '', window: '', label: '' };
  const text = `${window} ${id} ${label}`;
  if (['1d', 'daily', '일일'].some((word) => text.includes(word))) return korean ? '일일' : '1d';
  if (['30d', 'month', 'monthly', '월간', '30일'].some((word) => text.includes(word))) return korean ? '월간' : '30d';
  return korean ? '7일' : '7d';
}

function accountRings(limits, locale, fiveHourRemaining, weeklyRemaining) {
  const korean = String(locale ?? '').startsWith('ko');
  const quotas = quotasOf(limits);
  const firstOf = (kind) => quotas.find((quota) => classifyQuota(quota) === kind && accountRemainingPercent(quota) !== null) ?? null;
  const rings = [];
  const short = firstOf('short');
  const shortValue = short ? accountRemainingPercent(short) : fiveHourRemaining;
  if (shortValue !== null) rings.push({ kind: 'short', label: korean ? '5시간' : '5h', remaining: shortValue });
  const weekly = firstOf('weekly');
  const weeklyValue = weekly ? accountRemainingPercent(weekly) : weeklyRemaining;
  if (weeklyValue !== null) rings.push({ kind: 'weekly', label: weeklyRingLabel(weekly, korean), remaining: weeklyValue });
  const model = firstOf('model');
  if (model) rings.push({ kind: 'model', label: modelFamily(textAt(model, ['label', 'name', 'model', 'id'])), remaining: accountRemainingPercent(model) });
  return rings;
}

// "unknown", "blocked" (at most 0), "low" (below 25) or "good" for a remaining percentage.
export function healthOf(value) {
  if (value === null || value === undefined || !Number.isFinite(value)) return 'unknown';
  if (value <= 0) return 'blocked';
  return value < 25 ? 'low' : 'good';
}

// The account quota record of a provider instance.
export function accountQuota(instance, locale) {
  const limits = objectOr(instance?.limits);
  const quotas = quotasOf(limits);
  const primary = quotas.find((quota) => quota.primary === true) ?? null;

  const weeklyUsed = clampPercent(firstPresent(limits, ['weeklyUsedPercent', 'weekly_used_percent']));
  const primaryUsed = primary ? clampPercent(usedOf(primary)) : null;
  let weeklyRemaining = null;
  if (weeklyUsed !== null) weeklyRemaining = 100 - weeklyUsed;
  else if (primaryUsed !== null) weeklyRemaining = 100 - primaryUsed;
  else weeklyRemaining = clampPercent(firstPresent(limits, ['weeklyRemainingPercent', 'weekly_remaining_percent']));

  const shortUsed = clampPercent(firstPresent(limits, ['shortUsedPercent', 'short_used_percent']));
  const fiveHourRemaining = shortUsed !== null ? 100 - shortUsed : clampPercent(firstPresent(limits, ['shortRemainingPercent', 'short_remaining_percent']));

  const reason = typeof limits.reason === 'string' && SIGN_IN_REASONS.includes(limits.reason) ? limits.reason : null;
  const rings = reason ? [] : accountRings(limits, locale, fiveHourRemaining, weeklyRemaining);
  const resetSource = firstPresent(limits, ['weeklyResetAt', 'weekly_reset_at']) ?? firstPresent(limits, ['shortResetAt', 'short_reset_at']) ?? firstPresent(primary, ['resetAt', 'reset_at']);
  const passes = optionalNumber(firstPresent(limits, ['resetCreditsAvailable', 'reset_credits_available']));
  const email = typeof instance?.account?.email === 'string' && instance.account.email.trim() ? instance.account.email.trim().toLowerCase() : null;
  const gauge = weeklyRemaining ?? rings[0]?.remaining ?? null;
  return {
    id: instance?.id === undefined || instance?.id === null ? '' : String(instance.id),
    hint: accountHint(instance),
    planType: textAt(instance, ['planType']) || textAt(instance?.account, ['planType']) || textAt(limits, ['planType']) || null,
    email,
    launchers: Array.isArray(instance?.launchers) ? instance.launchers.filter((item) => typeof item === 'string' && item.trim()).map((item) => item.trim()) : [],
    rings,
    weeklyRemaining,
    fiveHourRemaining,
    resetAt: parseTimestamp(resetSource),
    isActive: instance?.active === true,
    isStale: limits.stale === true,
    resetPasses: passes !== null && passes > 0 ? passes : null,
    renewsAt: parseTimestamp(instance?.billing?.renewsAt),
    renewalEstimated: instance?.billing?.estimated === true,
    extraUsageEnabled: instance?.extraUsageEnabled,
    signInReason: reason,
    balanceUsd: optionalNumber(instance?.balances?.remainingUsd),
    health: healthOf(gauge),
  };
}
