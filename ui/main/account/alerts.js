// Quota alerts and reset notices: which quota windows of a snapshot crossed 80, 90 or 95 percent
// used or reset, the notifications they become, and what the relay to the account service sends
// of them. Pure: the memories are passed in and changed in place; the clock and texts too.
import { HOST_PLATFORM, QUOTA_ALERT_REPEAT_MS, QUOTA_ALERT_THRESHOLDS, QUOTA_RESET_FROM_PERCENT, QUOTA_RESET_TO_PERCENT, SNAPSHOT_AGE_LIMIT_MS } from '../spine/constants.js';
import { dropEarliest, STORE_LIMITS } from '../usage/bounds.js';
import { providerDisplayName } from '../usage/catalogue.js';
import { formatResetText } from '../usage/format.js';
import { isPlainObject, objectOr, optionalNumber } from '../usage/numbers.js';
import { providerQuotaList } from '../usage/quota.js';
import { snapshotTime } from '../usage/snapshot-model.js';
import { providerRowGroups, resetIso, rowProviderId } from './quota-rows.js';
import { redactSecrets } from './redact.js';

export const ALERT_MEMORY_KEY = 'norvel.quotaAlert.fired';
export const ALERT_MEMORY_MS = 7_776_000_000;

// "weekly", "short" or null for a quota's id, label or window text.
export function windowOfText(text) {
  const lower = String(text ?? '').toLowerCase();
  if (/7d|168h|seven[\s_-]?day|week|주간/.test(lower)) return 'weekly';
  if (/5h|five[\s_-]?hour|short|단기/.test(lower)) return 'short';
  return null;
}

const clamp = (value) => Math.min(100, Math.max(0, value));
const usable = (value) => typeof value === 'number' && Number.isFinite(value) && value >= 0;

// The used percentage by which the quota list orders a window: used, else 100 minus
// remaining, else from the remaining amount and its limit; -1 without any.
function orderingUsed(quota) {
  const used = optionalNumber(quota.usedPercent ?? quota.used_percent);
  if (used !== null) return used;
  const remaining = optionalNumber(quota.remainingPercent ?? quota.remaining_percent);
  if (remaining !== null) return 100 - remaining;
  const left = optionalNumber(quota.remaining);
  const limit = optionalNumber(quota.limit);
  if (left !== null && limit !== null && limit > 0) return clamp(100 - (left / limit) * 100);
  return -1;
}

const pick = (object, keys) => {
  for (const key of keys) if (object?.[key] !== undefined && object[key] !== null) return object[key];
  return undefined;
};

// The alert rows of one provider: its instances' quota rows, else the short and weekly figures of
// its limits, else its displayable quota windows.
export function alertRowsFor(snapshot, key) {
  const provider = rowProviderId(key);
  const record = objectOr(snapshot?.providers?.[key]);
  const rows = [];
  for (const group of providerRowGroups(snapshot, key)) {
    if (group.instanceId === '') continue;
    for (const row of group.rows) {
      rows.push({
        window: windowOfText(`${row.id} ${row.label}`),
        used: row.used_percent,
        resetAt: row.reset_at,
        instanceId: row.instance_id,
        instanceLabel: row.instance_label,
        row,
      });
    }
  }
  if (rows.length === 0) {
    const synthesized = (window, used, resetAt) => ({
      window,
      used,
      resetAt: resetIso(resetAt),
      instanceId: '',
      instanceLabel: '',
      row: { provider, id: window, label: window, used_percent: used, remaining_percent: clamp(100 - used), reset_at: resetIso(resetAt) },
    });
    const limits = objectOr(record.limits);
    const short = optionalNumber(pick(limits, ['shortUsedPercent', 'short_used_percent']));
    const weekly = optionalNumber(pick(limits, ['weeklyUsedPercent', 'weekly_used_percent']));
    if (short !== null) rows.push(synthesized('short', short, pick(limits, ['shortResetAt', 'short_reset_at'])));
    if (weekly !== null) rows.push(synthesized('weekly', weekly, pick(limits, ['weeklyResetAt', 'weekly_reset_at'])));
    if (short === null && weekly === null) {
      for (const quota of providerQuotaList(record, provider)) {
        const window = windowOfText(`${quota.window ?? ''} ${quota.id ?? ''} ${quota.label ?? ''}`);
        rows.push(synthesized(window, orderingUsed(quota), pick(quota, ['resetAt', 'reset_at'])));
      }
    }
  }
  return rows.filter((row) => row.window !== null && usable(row.used));
}

export const providerIsDisabled = (record) =>
  record?.disabled === true || record?.isDisabled === true || record?.is_disabled === true;

// The snapshot's time, when it is recent enough to raise alerts; else null.
export function alertableSnapshotTime(snapshot, now) {
  if (!isPlainObject(snapshot?.providers) || Object.keys(snapshot.providers).length === 0) return null;
  const time = snapshotTime(snapshot);
  return time !== null && now - time <= SNAPSHOT_AGE_LIMIT_MS ? time : null;
}

const quotaKeyOf = (provider, row) => (row.instanceId ? `${provider}|${row.instanceId}` : provider);

function alertKey(provider, row, threshold) {
  if (row.instanceId) return [provider, row.instanceId, row.window, row.resetAt || 'no-reset', threshold].map((part) => String(part).toLowerCase()).join('|');
  return [provider, row.window, row.resetAt || 'noreset', threshold].join('.');
}

// The alerts and reset notices of one snapshot, in order. Changes the page's quota memories
// (`memory`: quotaPrevious, quotaLastAlertAt, quotaResetLastFired) and the stored alert memory
// (`fired`: alert key -> ms) as it goes.
//   switchedOff(id): whether the provider configuration turned the provider off.
export function planQuotaAlerts(snapshot, { memory, fired, now, switchedOff = () => false }) {
  const events = [];
  if (alertableSnapshotTime(snapshot, now) === null) return events;
  for (const [key, record] of Object.entries(snapshot.providers)) {
    const provider = rowProviderId(key);
    if (provider === null || !isPlainObject(record) || providerIsDisabled(record) || switchedOff(provider)) continue;
    for (const row of alertRowsFor(snapshot, key)) {
      const quotaKey = quotaKeyOf(provider, row);
      const windowKey = `${quotaKey}.${row.window}`;
      const previousByKey = (memory.quotaPrevious[row.window] ??= {});
      const previous = previousByKey[quotaKey];
      previousByKey[quotaKey] = row.used;

      const hadPrevious = typeof previous === 'number';
      if (hadPrevious && previous >= QUOTA_RESET_FROM_PERCENT && row.used <= QUOTA_RESET_TO_PERCENT) {
        const last = memory.quotaResetLastFired[windowKey];
        if (!(typeof last === 'number' && now - last < QUOTA_ALERT_REPEAT_MS)) {
          memory.quotaResetLastFired[windowKey] = now;
          events.push({ type: 'reset', provider, row });
        }
      }

      if (!hadPrevious) continue;
      const threshold = [...QUOTA_ALERT_THRESHOLDS].reverse().find((value) => previous < value && value <= row.used);
      if (threshold === undefined) continue;
      if (Object.hasOwn(fired, alertKey(provider, row, threshold))) continue;
      const last = memory.quotaLastAlertAt[windowKey];
      if (typeof last === 'number' && now - last < QUOTA_ALERT_REPEAT_MS) continue;
      memory.quotaLastAlertAt[windowKey] = now;
      for (const reached of QUOTA_ALERT_THRESHOLDS) if (reached <= row.used) fired[alertKey(provider, row, reached)] = now;
      events.push({ type: 'alert', provider, row, threshold });
    }
  }
  // The windows remembered first go first, past their bound.
  for (const byKey of Object.values(memory.quotaPrevious)) dropEarliest(byKey, STORE_LIMITS.alertWindows);
  dropEarliest(memory.quotaPrevious, STORE_LIMITS.alertWindows);
  dropEarliest(memory.quotaLastAlertAt, STORE_LIMITS.alertWindows);
  dropEarliest(memory.quotaResetLastFired, STORE_LIMITS.alertWindows);
  return events;
}

// Whether a held alert still matters: the snapshot now is recent, the provider is there and on,
// and the same window of the same instance is still at or above the threshold.
export function alertStillRelevant(snapshot, event, { now, switchedOff = () => false }) {
  if (alertableSnapshotTime(snapshot, now) === null) return false;
  const entry = Object.entries(snapshot.providers).find(([key]) => rowProviderId(key) === event.provider);
  if (!entry) return false;
  const [key, record] = entry;
  if (!isPlainObject(record) || providerIsDisabled(record) || record.status === 'disabled' || switchedOff(event.provider)) return false;
  return alertRowsFor(snapshot, key).some((row) => row.window === event.row.window && row.instanceId === event.row.instanceId && row.used >= event.threshold);
}

// The stored alert memory without entries older than 90 days, and at most its bound of the
// latest ones.
export function prunedAlertMemory(fired, now) {
  const recent = Object.entries(objectOr(fired)).filter(([, at]) => typeof at === 'number' && now - at <= ALERT_MEMORY_MS);
  recent.sort(([, a], [, b]) => a - b);
  return Object.fromEntries(recent.slice(-STORE_LIMITS.alertMemory));
}

// ---- Notifications ----

export const providerName = (provider) => providerDisplayName(provider, provider);

// The alert notification of a crossing.
export function alertPayload({ provider, row, threshold }, { now, language, translate }) {
  const remaining = clamp(Math.round(100 - row.used));
  const body = [row.instanceLabel, translate('quotaAlertRemaining', `${remaining}%`), formatResetText(row.resetAt, row.window, now, language)];
  return {
    identifier: `norvel.quota.alert.${provider}.${row.instanceId || 'aggregate'}.${row.window}.${threshold}.${now}`,
    title: translate(row.window === 'weekly' ? 'quotaAlertTitleWeekly' : 'quotaAlertTitleShort', providerName(provider), threshold),
    body: body.filter(Boolean).join(' · '),
    categoryIdentifier: 'quota_alert',
    userInfo: { kind: 'quota_alert', provider, window: row.window, threshold, instance_id: row.instanceId },
    destination: 'settings:limits',
  };
}

export function resetPayload({ provider, row }, { now, translate }) {
  const body = [row.instanceLabel, translate(row.window === 'weekly' ? 'quotaResetBodyWeekly' : 'quotaResetBodyShort')];
  return {
    identifier: `norvel.quota.reset.${provider}.${row.instanceId || 'aggregate'}.${row.window}.${now}`,
    title: translate('quotaResetTitle', providerName(provider)),
    body: body.filter(Boolean).join(' · '),
    categoryIdentifier: 'quota_reset',
    userInfo: { kind: 'quota_reset', provider, window: row.window, instance_id: row.instanceId },
    destination: 'settings:limits',
  };
}

// ---- The relay ----

function relayEventId(text, fallback) {
  const clean = text.replace(/[^A-Za-z0-9_.:-]/g, '-').slice(0, 160);
  return clean.length < 8 ? fallback : clean;
}

const utcHour = (now) => new Date(now).toISOString().slice(0, 13);

function withTexts(body, texts) {
  for (const [key, value] of Object.entries(texts)) if (value !== null) body[key] = value;
  return body;
}

// The relay body of a delivered alert, or null when its row has no remaining percentage.
//   deviceId: this device's id, or empty.
export function alertRelayBody(event, { deviceId, language, now, translate }) {
  const { provider, row, threshold } = event;
  const quoted = row.row;
  const remainingValue = optionalNumber(quoted.remaining_percent);
  if (remainingValue === null) return null;
  const remaining = clamp(remainingValue);
  const used = optionalNumber(quoted.used_percent) ?? 100 - remaining;
  const window = windowOfText(`${quoted.id} ${quoted.label}`) ?? 'short';
  const payload = alertPayload({ provider, row: { ...row, used, window }, threshold }, { now, language, translate });
  const device = deviceId || HOST_PLATFORM;
  const instance = row.instanceId || 'aggregate';
  return withTexts(
    {
      event_id: relayEventId(`norvel.quota.${device}.${provider}|${instance}|${window}|${row.resetAt || 'no-reset'}|${threshold}`, 'norvel.quota.unknown'),
      kind: 'quota',
      provider,
      remaining_percent: remaining,
      locale: language === 'en' ? 'en' : 'ko',
      event_type: 'quota_alert',
      source_platform: HOST_PLATFORM,
    },
    {
      title: redactSecrets(payload.title, 140),
      body: redactSecrets(payload.body, 360),
      window: redactSecrets(quoted.label || window, 48),
    },
  );
}

export function resetRelayBody(event, { deviceId, language, now, translate }) {
  const { provider, row } = event;
  const payload = resetPayload(event, { now, translate });
  const window = row.window || 'short';
  const device = deviceId || HOST_PLATFORM;
  return withTexts(
    {
      event_id: relayEventId(
        `norvel.quota_reset.${device}.${provider}.${row.instanceId || 'aggregate'}.${window}.${utcHour(now)}`,
        'norvel.quota_reset.unknown',
      ),
      kind: 'quota',
      provider,
      remaining_percent: null,
      locale: language === 'en' ? 'en' : 'ko',
      event_type: 'quota_reset',
      source_platform: HOST_PLATFORM,
    },
    {
      title: redactSecrets(payload.title, 140),
      body: redactSecrets(payload.body, 360),
      window: redactSecrets(row.row.label || window, 48),
    },
  );
}
