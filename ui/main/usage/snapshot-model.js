// What the page derives from one connector snapshot: where it came from, how old it is, the
// motion stage, the connector status for telemetry, the usage samples, a provider's record with
// the live quota merged in, and whether the connector is behind this release. Pure: the clock and
// the live reply are passed in.
import { processMemoryBytes } from './aggregation.js';
import { countsByProvider, currentModelIdOf } from './catalogue.js';
import { firstPresent, isPlainObject, numberAt, objectOr, optionalNumber, tokenCount } from './numbers.js';
import { REQUIRED_CONNECTOR_VERSION } from '../spine/constants.js';
import { quotaRemainingPercent } from './quota.js';
import { epochMs } from '../spine/time.js';

export const SNAPSHOT_MAX_AGE_MS = 120_000;
export const CONNECTOR_WAITING_AGE_MS = 600_000;
const FUTURE_TOLERANCE_MS = 30_000;

// Where a snapshot came from: "connector" when the local connector answered.
export function snapshotSource(snapshot) {
  return snapshot?.source || snapshot?.activity?.source || 'process-scan';
}

// Why the native side refused the connector's answer, when it did: it then publishes its fallback
// (or the last snapshot, marked stale) with `connectorFailure`. {reason, answerBytes, limitBytes}
// (the sizes null when unknown), or null.
export function connectorFailureOf(snapshot) {
  const failure = snapshot?.connectorFailure;
  if (!isPlainObject(failure) || failure.reason !== 'answer_too_large') return null;
  return { reason: failure.reason, answerBytes: optionalNumber(failure.answerBytes), limitBytes: optionalNumber(failure.limitBytes) };
}

// Drops provider instances whose id repeats an earlier one; instances without an id all stay.
export function dedupeProviderInstances(snapshot) {
  if (!isPlainObject(snapshot) || !Array.isArray(snapshot.providerInstances)) return snapshot;
  const seen = new Set();
  snapshot.providerInstances = snapshot.providerInstances.filter((instance) => {
    const id = instance?.id;
    if (id === undefined || id === null || id === '') return true;
    const key = String(id);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return snapshot;
}

// The snapshot's time in epoch milliseconds, or null.
export function snapshotTime(snapshot) {
  return epochMs(firstPresent(objectOr(snapshot), ['generatedAt', 'servedAt']) ?? snapshot?.activity?.updatedAt);
}

// Fresh: not marked stale or cached, dated at most 30 s ahead and at most maxAgeMs back.
export function isSnapshotFresh(snapshot, now = Date.now(), maxAgeMs = SNAPSHOT_MAX_AGE_MS) {
  if (!isPlainObject(snapshot) || snapshot.stale === true || snapshot.cached === true || snapshot.status === 'stale') return false;
  const time = snapshotTime(snapshot);
  return time !== null && time - now <= FUTURE_TOLERANCE_MS && now - time <= maxAgeMs;
}

// The connector answered, but its snapshot is older than ten minutes.
export function isConnectorWaiting(snapshot, now = Date.now()) {
  return snapshotSource(snapshot) === 'connector' && !isSnapshotFresh(snapshot, now, CONNECTOR_WAITING_AGE_MS);
}

// Whether the connector itself answers with a current enough snapshot: a process scan, a stale
// copy of the last snapshot and one older than ten minutes do not count.
export function connectorAnswers(snapshot, now = Date.now()) {
  return snapshotSource(snapshot) === 'connector' && snapshot?.stale !== true && !isConnectorWaiting(snapshot, now);
}

// While only the process scan answers, the scan's snapshot carries the provider records and
// accounts of the connector's last snapshot, each marked stale (the snapshot too), so the last
// known quotas stay in view as old rather than vanish. `carriedAt` is the carried snapshot's time.
// Anything but a scan after a connector snapshot comes back as it is.
export function carryLastConnectorUsage(scan, last) {
  if (!isPlainObject(scan) || !isPlainObject(last) || snapshotSource(scan) === 'connector' || snapshotSource(last) !== 'connector') return scan;
  // `carried` keeps such limits evidence that the provider is in use, as they were before.
  const stale = (record) => (isPlainObject(record) ? { ...record, stale: true, limits: isPlainObject(record.limits) ? { ...record.limits, stale: true, carried: true } : record.limits } : record);
  const providers = Object.fromEntries(Object.entries(objectOr(last.providers)).map(([id, record]) => [id, stale(record)]));
  return {
    ...scan,
    stale: true,
    carriedAt: firstPresent(last, ['generatedAt', 'servedAt']) ?? null,
    providers: { ...providers, ...objectOr(scan.providers) },
    providerInstances: Array.isArray(last.providerInstances) ? last.providerInstances.map(stale) : [],
  };
}

// A scan's snapshot that carries the connector's last usage (see carryLastConnectorUsage).
export const isCarriedSnapshot = (snapshot) => isPlainObject(snapshot) && Object.hasOwn(snapshot, 'carriedAt');

const MOVING = ['walking', 'running', 'sprinting'];

// The pet's stage: "jogging" runs, "hyperSprinting" sprints, and running agents wake a sleeper.
export function resolveMotionStage(stage, processCount) {
  const busy = (optionalNumber(processCount) ?? 0) > 0;
  const read = stage === 'jogging' ? 'running' : stage === 'hyperSprinting' ? 'sprinting' : stage;
  if (MOVING.includes(read)) return read;
  return busy ? 'walking' : 'sleeping';
}

export const stageOfSnapshot = (snapshot) => resolveMotionStage(snapshot?.activity?.motionStage, snapshot?.activity?.processCount);

// The connector's status as telemetry reports it.
export function connectorStatusOf(snapshot) {
  if (snapshotSource(snapshot) !== 'connector') return 'connector_missing';
  if (snapshot?.requiresConnectorUpdate === true) return 'connector_update_required';
  if (snapshot?.activity?.status !== 'ok') return 'watcher_error';
  return tokenCount(snapshot?.activity?.processCount) > 0 ? 'active' : 'idle';
}

const roundTo = (value, digits) => Math.round(value * 10 ** digits) / 10 ** digits;
const mebibytes = (bytes) => Math.round(bytes / 1_048_576);

// The connector status event's properties.
export function connectorStatusProperties(snapshot) {
  const activity = objectOr(snapshot?.activity);
  const processes = Array.isArray(activity.processes) ? activity.processes.filter(isPlainObject) : [];
  const total = optionalNumber(activity.totalMemoryBytes);
  const memory = total !== null && total > 0 ? total : processes.reduce((sum, process) => sum + processMemoryBytes(process), 0);
  return {
    status: connectorStatusOf(snapshot),
    connector_version: snapshot?.connectorVersion,
    stage: stageOfSnapshot(snapshot),
    process_count: optionalNumber(activity.processCount) ?? 0,
    cpu_percent: roundTo(optionalNumber(activity.totalCPUPercent) ?? 0, 1),
    memory_mb: mebibytes(memory),
  };
}

function realModelId(id) {
  let text = typeof id === 'string' ? id.trim() : '';
  const fineTuned = /^ft:([^:]+):/.exec(text);
  if (fineTuned) text = fineTuned[1];
  return ['', 'unknown', 'null', 'none'].includes(text.toLowerCase()) ? null : text;
}

// A provider's current model: the one it names, else its busiest model of today, the week or all
// time; null when there is none.
export function providerCurrentModel(entry) {
  const named = realModelId(currentModelIdOf(entry));
  if (named) return named;
  const models = Object.entries(objectOr(entry?.models));
  for (const period of ['today', 'week', 'all']) {
    let best = null;
    let most = 0;
    for (const [id, counts] of models) {
      const count = tokenCount(objectOr(counts)[period]);
      if (count > most) {
        best = id;
        most = count;
      }
    }
    if (best !== null) return realModelId(best);
  }
  return null;
}

const SAMPLE_PERIODS = ['today', 'week', 'month', 'all'];
const SAMPLE_KINDS = ['input', 'output', 'cacheRead', 'cacheWrite', 'cacheWrite_1h', 'cacheWrite_5m'];

// One "usage_sample" property set per visible provider with running processes.
//   visibleIds: the visible provider ids; record(id): the provider's record (`providerUsage`).
export function usageSamples(snapshot, visibleIds, record) {
  const counts = countsByProvider(snapshot);
  const processes = Array.isArray(snapshot?.activity?.processes) ? snapshot.activity.processes.filter(isPlainObject) : [];
  const stage = stageOfSnapshot(snapshot);
  return visibleIds
    .filter((id) => tokenCount(counts[id]) > 0)
    .map((provider) => {
      const own = processes.filter((process) => process.kind === provider);
      const entry = objectOr(record(provider));
      const tokens = objectOr(entry.tokens);
      const sample = {
        provider,
        stage,
        process_count: tokenCount(counts[provider]),
        cpu_percent: roundTo(own.reduce((sum, process) => sum + (optionalNumber(process.cpuPercent) ?? 0), 0), 1),
        memory_mb: mebibytes(own.reduce((sum, process) => sum + processMemoryBytes(process), 0)),
        status: entry.status,
        tokens_today: tokenCount(tokens.today),
        tokens_week: tokenCount(tokens.week),
        tokens_month: tokenCount(tokens.month),
        tokens_total: [tokens.totalTokens, tokens.all, tokens.month, tokens.week, tokens.today].map(tokenCount).find((n) => n > 0) ?? 0,
        plan_type: entry.limits?.planType,
        model: providerCurrentModel(entry),
      };
      for (const period of SAMPLE_PERIODS) {
        for (const kind of SAMPLE_KINDS) {
          const value = tokens[`${period}_${kind}`];
          if (typeof value === 'number' && Number.isFinite(value)) sample[`tokens_${period}_${kind}`] = value;
        }
      }
      return sample;
    });
}

// The live quota of a live-usage entry, or null when its remaining percentage cannot be read.
export function liveQuota(providerId, live, tightestLabel) {
  const quota = objectOr(live?.quota);
  const reading = {
    usedPercent: firstPresent(quota, ['used_percent', 'usedPercent']),
    remainingPercent: firstPresent(quota, ['remaining_percent', 'remainingPercent']),
  };
  if (quotaRemainingPercent(reading) === null) return null;
  const description = firstPresent(quota, ['reset_description', 'resetDescription']);
  const text = typeof description === 'string' && description.trim() ? description : null;
  return {
    id: `${providerId}:live`,
    label: text ?? tightestLabel,
    window: (typeof quota.window === 'string' && quota.window) || text || 'live',
    usedPercent: numberAt(reading, ['usedPercent']),
    remainingPercent: numberAt(reading, ['remainingPercent']),
    resetAt: firstPresent(quota, ['reset_at', 'resetAt']) ?? null,
    source: (typeof live?.source === 'string' && live.source) || 'on-demand-oauth',
  };
}

// A provider's record: the snapshot entry marked stale when the snapshot is not fresh, else with
// the live quota of the last live-usage reply merged in front of its own quotas.
export function providerRecord(snapshot, liveLatest, providerId, { now = Date.now(), tightestLabel = 'Tightest limit' } = {}) {
  const entry = snapshot?.providers?.[providerId];
  if (!isPlainObject(entry)) return null;
  if (!isSnapshotFresh(snapshot, now)) return { ...entry, stale: true };
  const live = liveLatest?.providers?.[providerId];
  if (!isPlainObject(live)) return entry;
  const quota = liveQuota(providerId, live, tightestLabel);
  const limits = objectOr(entry.limits);
  const own = Array.isArray(limits.quotas) ? limits.quotas : [];
  return {
    ...entry,
    limits: {
      ...limits,
      status: live.status ?? limits.status,
      reason: live.reason ?? limits.reason,
      quotas: quota ? [quota, ...own.filter((item) => item?.id !== quota.id)] : own,
    },
    liveUsage: live,
  };
}

// ---- The connector's version ----

function versionParts(value) {
  const text = String(value ?? '').trim().replace(/^[vV]/, '');
  const numeric = text.slice(0, text.search(/[^0-9.]|$/));
  return numeric.split('.').map((part) => {
    const number = Number.parseInt(part, 10);
    return Number.isFinite(number) ? number : 0;
  });
}

// 1, -1 or 0 as version a is newer than, older than or equal to version b.
export function compareVersions(a, b) {
  const left = versionParts(a);
  const right = versionParts(b);
  const length = Math.max(left.length, right.length, 3);
  for (let i = 0; i < length; i++) {
    const difference = (left[i] ?? 0) - (right[i] ?? 0);
    if (difference !== 0) return difference > 0 ? 1 : -1;
  }
  return 0;
}

// The snapshot's connector version when the connector answered and the version begins with a
// dotted number; else the empty text.
export function usableConnectorVersion(snapshot, source) {
  if (source !== 'connector') return '';
  const version = typeof snapshot?.connectorVersion === 'string' ? snapshot.connectorVersion.trim() : '';
  return /^\d+(\.\d+)+/.test(version) ? version : '';
}

// Whether the connector is behind the version this release expects (equal versions count as
// behind only when the connector says it needs an update).
export function versionNeedsAutoInstall(snapshot, source, expected = REQUIRED_CONNECTOR_VERSION) {
  const version = usableConnectorVersion(snapshot, source);
  if (!version) return false;
  const order = compareVersions(version, expected);
  if (order !== 0) return order < 0;
  return snapshot?.requiresConnectorUpdate === true;
}

// Ends a connector install once a snapshot shows the connector current: from the connector and
// without the update flag; the event variant also asks that the version is not behind this
// release. Changes `state` (connectorInstalling, connectorInstall) and reports whether it did.
export function completeConnectorInstall(state, snapshot, { requireCurrentVersion, now = new Date() }) {
  if (!state.connectorInstalling) return false;
  const source = snapshotSource(snapshot);
  if (source !== 'connector' || snapshot?.requiresConnectorUpdate === true) return false;
  if (requireCurrentVersion && versionNeedsAutoInstall(snapshot, source)) return false;
  state.connectorInstalling = false;
  state.connectorInstall = { phase: 'succeeded', logTail: '', completedAt: now.toISOString() };
  return true;
}
