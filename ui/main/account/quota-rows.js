// Quota rows: the snapshot's quota windows as flat rows, the form the quota alerts read, the quota
// snapshot upload sends and the alert relay quotes. Pure.
import { hasUsableLimits } from '../usage/quota.js';
import { isPlainObject, objectOr, optionalNumber } from '../usage/numbers.js';
import { epochMs } from '../spine/time.js';
import { maskEmailsIn } from './redact.js';

export const QUOTA_ROW_LIMIT = 64;

const PROVIDER_ID = /^[a-z0-9][a-z0-9_.-]{0,31}$/;
const INSTANCE_ID = /^[a-z0-9][a-z0-9:_.-]{0,79}$/;
const QUOTA_ID = INSTANCE_ID;
const LIMITS_SETTLED = ['auto', 'ok', 'fresh'];

// A provider key as a row's provider id, or null.
export function rowProviderId(key) {
  const id = String(key ?? '').trim().toLowerCase();
  return PROVIDER_ID.test(id) ? id : null;
}

// A name fit to show and send: trimmed, white space collapsed; empty when it is longer than 80
// characters or could be a path.
export function displayText(value) {
  if (typeof value !== 'string' && typeof value !== 'number') return '';
  const text = String(value).trim().replace(/\s+/g, ' ');
  if (text.length > 80 || /[/\\]/.test(text) || text.startsWith('~') || text.includes('..')) return '';
  return text;
}

// A reset time as ISO 8601, or null.
export function resetIso(value) {
  const ms = epochMs(value);
  if (ms === null || ms < 0) return null;
  const date = new Date(ms);
  return Number.isFinite(date.getTime()) ? date.toISOString() : null;
}

const pick = (object, keys) => {
  for (const key of keys) if (object?.[key] !== undefined && object[key] !== null) return object[key];
  return undefined;
};

// The quota windows of a record: its own list, else the short and weekly windows its limits
// describe; none unless the limits are usable.
export function recordQuotas(record) {
  if (!hasUsableLimits(record)) return [];
  const limits = record.limits;
  if (Array.isArray(limits.quotas) && limits.quotas.length > 0) return limits.quotas;
  const synthesized = [];
  for (const [id, label, prefix] of [['short', 'Short window', 'short'], ['weekly', 'Weekly', 'weekly']]) {
    const usedPercent = optionalNumber(pick(limits, [`${prefix}UsedPercent`, `${prefix}_used_percent`]));
    const remainingPercent = optionalNumber(pick(limits, [`${prefix}RemainingPercent`, `${prefix}_remaining_percent`]));
    if (usedPercent === null && remainingPercent === null) continue;
    synthesized.push({ id, label, usedPercent, remainingPercent, resetAt: pick(limits, [`${prefix}ResetAt`, `${prefix}_reset_at`]) ?? null });
  }
  return synthesized;
}

const clamp = (value) => Math.min(100, Math.max(0, value));

// One quota as a row, or null when it has no usable id or percentage.
function quotaRow(provider, quota, position, instance) {
  if (!isPlainObject(quota)) return null;
  const id = String(pick(quota, ['id', 'quotaId', 'quota_id', 'key']) ?? `quota-${position + 1}`).trim().toLowerCase();
  if (!QUOTA_ID.test(id)) return null;
  const label = [quota.label, quota.name, quota.displayName].map(displayText).find((text) => text !== '') || id;
  let used = optionalNumber(pick(quota, ['usedPercent', 'used_percent']));
  let remaining = optionalNumber(pick(quota, ['remainingPercent', 'remaining_percent']));
  if (used === null && remaining === null) return null;
  if (used === null) used = 100 - clamp(remaining);
  if (remaining === null) remaining = 100 - clamp(used);
  const row = {
    provider,
    id,
    label,
    used_percent: clamp(used),
    remaining_percent: clamp(remaining),
    reset_at: resetIso(pick(quota, ['resetAt', 'reset_at'])),
  };
  if (instance) {
    row.instance_id = instance.id;
    row.instance_label = instance.label;
  }
  return row;
}

function instanceProviderOf(instance, fallback) {
  return String(instance?.providerID ?? instance?.provider ?? fallback ?? '').trim().toLowerCase();
}

// The snapshot's provider instances of one provider.
export function providerInstancesOf(snapshot, providerId) {
  const listed = snapshot?.providerInstances;
  let entries = [];
  if (Array.isArray(listed)) entries = listed.map((instance) => [instance, null]);
  else if (isPlainObject(listed)) entries = Object.entries(listed).flatMap(([key, list]) => (Array.isArray(list) ? list.map((instance) => [instance, key]) : []));
  return entries.filter(([instance, key]) => isPlainObject(instance) && instanceProviderOf(instance, key) === providerId).map(([instance]) => instance);
}

function instanceIdOf(instance) {
  const id = String(instance?.id ?? '').trim().toLowerCase();
  return id.includes(':') && INSTANCE_ID.test(id) ? id : null;
}

function instanceLabelOf(instance) {
  const account = objectOr(instance.account);
  const first = [account.email, account.handle, instance.identifier, instance.email].find((value) => value !== undefined && value !== null && value !== '');
  return displayText(first) || displayText(instance.label);
}

// The rows of one provider in groups: one per instance with usable limits, or the provider's own
// when it has no instances. Each group keeps its source record and how many quotas it has.
export function providerRowGroups(snapshot, key) {
  const provider = rowProviderId(key);
  const record = snapshot?.providers?.[key];
  if (provider === null || !isPlainObject(record)) return [];
  const instances = providerInstancesOf(snapshot, provider);
  const group = (source, instance) => {
    const quotas = recordQuotas(source);
    const rows = quotas.map((quota, position) => quotaRow(provider, quota, position, instance)).filter(Boolean);
    return { provider, instanceId: instance?.id ?? '', source, quotaCount: quotas.length, rows };
  };
  if (instances.length === 0) return [group(record, null)];
  return instances
    .filter((instance) => hasUsableLimits(instance))
    .map((instance) => ({ instance, id: instanceIdOf(instance) }))
    .filter(({ id }) => id !== null)
    .map(({ instance, id }) => group(instance, { id, label: instanceLabelOf(instance) }));
}

// Every row of the snapshot, at most 64.
export function quotaRows(snapshot) {
  const rows = [];
  for (const key of Object.keys(objectOr(snapshot?.providers))) {
    for (const group of providerRowGroups(snapshot, key)) rows.push(...group.rows);
    if (rows.length >= QUOTA_ROW_LIMIT) break;
  }
  return rows.slice(0, QUOTA_ROW_LIMIT);
}

const sortedIds = (rows) => rows.map((row) => row.id).sort();
const sameList = (a, b) => a.length === b.length && a.every((value, index) => value === b[index]);

// The quota snapshot upload: the rows (an instance label that holds an e-mail address leaves the
// machine masked), and the manifest of the groups uploaded whole.
export function quotaUploadBody(snapshot) {
  const groups = Object.keys(objectOr(snapshot?.providers)).flatMap((key) => providerRowGroups(snapshot, key));
  const quotas = quotaRows(snapshot).map((row) => (row.instance_label === undefined ? row : { ...row, instance_label: maskEmailsIn(row.instance_label) }));
  const body = { quotas };
  if (quotas.length >= QUOTA_ROW_LIMIT) return body;
  const manifest = groups
    .filter((group) => {
      const status = String(group.source.limits?.status ?? '').toLowerCase();
      if (!LIMITS_SETTLED.includes(status) || group.rows.length === 0 || group.rows.length !== group.quotaCount) return false;
      const uploaded = quotas.filter((row) => row.provider === group.provider && (row.instance_id ?? '') === group.instanceId);
      return sameList(sortedIds(uploaded), sortedIds(group.rows));
    })
    .map((group) => ({ provider: group.provider, instance_id: group.instanceId, quota_ids: sortedIds(group.rows) }));
  if (manifest.length > 0) body.window_manifest = manifest;
  return body;
}
