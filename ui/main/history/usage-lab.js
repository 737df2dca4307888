// What the connector's snapshot carries per provider, graded for the usage lab (usage, quota,
// models, day and hour buckets, projects, tool breakdown, processes), the four summary metrics and
// the parser gaps; and the Reflect screen's state. Pure: snapshot, providers and records are
// passed in.
import { projectEntries, providerProjects } from '../usage/aggregation.js';
import { countsByProvider, PROVIDER_DESCRIPTORS } from '../usage/catalogue.js';
import { firstPresent, isPlainObject, objectOr, textAt, tokenCount } from '../usage/numbers.js';
import { snapshotSource } from '../usage/snapshot-model.js';

export const LAB_CAPABILITY = 'usage.labReport';

export const CHECK_LABEL_KEYS = Object.freeze({
  usage: 'usageLabCheckUsage',
  quota: 'usageLabCheckQuota',
  model: 'usageLabCheckModel',
  dayHour: 'usageLabCheckDayHour',
  project: 'usageLabCheckProject',
  tools: 'usageLabCheckTools',
  process: 'usageLabCheckProcess',
});

export const STATUS_KEYS = Object.freeze({ ready: 'usageLabReady', partial: 'usageLabPartial', missing: 'usageLabMissing' });

// The Reflect screen's state: "empty" once the connector has Reflect on, else "disabled".
export const reflectContext = (snapshot) =>
  Object.freeze({ phase: snapshot?.reflect?.enabled === true ? 'empty' : 'disabled', sessions: Object.freeze([]), week: null });

// The snapshot's lab report, or null.
export function labReportOf(snapshot) {
  const report = firstPresent(objectOr(snapshot), ['usageLab', 'usage_lab', 'usageLabReport', 'usage_lab_report']);
  return isPlainObject(report) ? report : null;
}

// Provider id -> the report's entry for it (a list keyed by its entries' own ids, or a map).
export function labProviderEntries(report) {
  const entries = new Map();
  const source = firstPresent(objectOr(report), ['providers', 'providerReports', 'provider_reports']);
  if (Array.isArray(source)) {
    for (const entry of source) {
      const key = textAt(entry, ['providerKey', 'provider_key', 'provider', 'kind', 'key', 'id']);
      if (key && !entries.has(key)) entries.set(key, entry);
    }
  } else if (isPlainObject(source)) {
    for (const [key, entry] of Object.entries(source)) if (isPlainObject(entry)) entries.set(key, entry);
  }
  return entries;
}

// The snapshot's capabilities as texts: a list's non-empty items, one text, or an object's
// members that are not false or null.
export function capabilityList(snapshot) {
  const capabilities = snapshot?.capabilities;
  if (Array.isArray(capabilities)) return capabilities.filter((item) => item !== null && item !== undefined && String(item).trim() !== '').map(String);
  if (typeof capabilities === 'string') return capabilities.trim() === '' ? [] : [capabilities];
  if (isPlainObject(capabilities)) return Object.keys(capabilities).filter((key) => capabilities[key] !== false && capabilities[key] !== null && capabilities[key] !== undefined);
  return [];
}

// A value as a count: numbers and numeric texts, and a true flag as 1.
const asCount = (value) => (value === true ? 1 : tokenCount(value));

// A non-empty list, an object with members, or a count above 0.
function hasContent(value) {
  if (Array.isArray(value)) return value.length > 0;
  if (isPlainObject(value)) return Object.keys(value).length > 0;
  return asCount(value) > 0;
}

const countAt = (entry, keys) => tokenCount(firstPresent(entry, keys));

function modelsSize(models) {
  if (Array.isArray(models)) return models.length;
  if (!isPlainObject(models)) return 0;
  if (Array.isArray(models.items)) return models.items.length;
  return Object.keys(models).filter((key) => key !== 'status' && key !== 'isAvailable' && key !== 'is_available').length;
}

// The record's own projects with tokens or a path (a map's key is the project's path).
function ownProjectCount(record) {
  return projectEntries(record.projects).filter(
    ([mapKey, project]) => countAt(project, ['tokens', 'totalTokens', 'total_tokens']) > 0 || textAt(project, ['path', 'cwd']) !== '' || mapKey !== null,
  ).length;
}

function quotaSignal(entry, record) {
  if (countAt(entry, ['quotaCount', 'quota_count']) > 0) return true;
  const limits = objectOr(record.limits);
  if (firstPresent(limits, ['hasAnyQuotaSignal', 'has_any_quota_signal']) === true) return true;
  return Object.values(limits).some((value) => {
    if (value !== null && typeof value === 'object') return Object.values(value).some((member) => asCount(member) > 0);
    return asCount(value) > 0;
  });
}

const SURFACE_GROUPS = Object.freeze({
  codex: [['cli', ['cli', 'exec']], ['desktop_app', ['desktop_app']]],
  claude: [['cli', ['cli']], ['app', ['app', 'desktop_app']]],
});

// The provider's usage by surface: [name, count] entries above 0, or [] when the record has no
// breakdown, a failed one, or nothing counted.
export function sourceBreakdown(providerId, record) {
  const breakdown = firstPresent(objectOr(record), ['usageBySource', 'usage_by_source', 'codexUsageBreakdown', 'codex_usage_breakdown']);
  if (!isPlainObject(breakdown)) return [];
  if (breakdown.status !== undefined && breakdown.status !== null && breakdown.status !== 'ok') return [];
  const surfaces = objectOr(firstPresent(breakdown, ['bySurface', 'by_surface']));
  const count = (name) => tokenCount(surfaces[name]);
  let entries;
  if (Object.hasOwn(SURFACE_GROUPS, providerId)) {
    entries = SURFACE_GROUPS[providerId].map(([name, members]) => [name, members.reduce((sum, member) => sum + count(member), 0)]);
    if (providerId === 'codex') {
      const grouped = new Set(['cli', 'exec', 'desktop_app', 'unknown']);
      entries.push(['other', Object.keys(surfaces).filter((name) => !grouped.has(name)).reduce((sum, name) => sum + count(name), 0)]);
    }
  } else {
    entries = Object.keys(surfaces).map((name) => [name, count(name)]);
  }
  const kept = entries.filter(([, value]) => value > 0);
  return kept.reduce((sum, [, value]) => sum + value, 0) > 0 ? kept : [];
}

const check = (id, status, detail = null) => ({ id, labelKey: CHECK_LABEL_KEYS[id], status, detail: detail !== null && detail > 0 ? detail : null });

const available = (value) => isPlainObject(value) && (value.isAvailable === true || value.is_available === true);

// One row per visible provider, in display order.
//   providers: the visible descriptors; usageOf: provider id -> its record (or null);
//   projectRows: the project totals of the snapshot over those providers.
export function usageLabRows(snapshot, providers, usageOf, projectRows = []) {
  const entries = labProviderEntries(labReportOf(snapshot));
  const processes = countsByProvider(snapshot);
  return providers.map((provider) => {
    const id = provider.key;
    const record = objectOr(usageOf(id));
    const entry = objectOr(entries.get(id));
    const tokens = objectOr(record.tokens);
    const ownTokens = ['totalTokens', 'all', 'month', 'week', 'today'].map((key) => tokenCount(tokens[key])).find((n) => n > 0) ?? 0;
    const totalTokens = Math.max(countAt(entry, ['totalTokens', 'total_tokens', 'tokens']), ownTokens);
    const modelCount = Math.max(countAt(entry, ['modelCount', 'model_count']), modelsSize(record.models));
    const projectCount = Math.max(countAt(entry, ['projectCount', 'project_count']), providerProjects(id, snapshot, projectRows).length, ownProjectCount(record));
    const processCount = Math.max(countAt(entry, ['processCount', 'process_count']), tokenCount(processes[id]));
    const sourceText = textAt(record, ['source', 'reader']) || textAt(entry, ['source', 'reader']) || snapshotSource(snapshot);
    const statusText = textAt(record, ['status']) || textAt(entry, ['status']) || '-';

    const days = firstPresent(entry, ['dailyTokens', 'daily_tokens']) ?? firstPresent(record, ['dailyTokens', 'daily_tokens']);
    const hours = firstPresent(entry, ['hourlyTokens', 'hourly_tokens']) ?? firstPresent(record, ['hourlyTokens', 'hourly_tokens']);
    const dayHour = hasContent(days) ? (hasContent(hours) ? 'ready' : 'partial') : 'missing';
    const projectStatus = projectCount > 0 ? 'ready' : available(record.projects) || available(entry.projects) ? 'partial' : 'missing';
    const breakdown =
      firstPresent(entry, ['breakdown', 'toolBreakdown', 'tool_breakdown']) ??
      firstPresent(record, ['breakdown', 'usageBySource', 'usage_by_source', 'codexUsageBreakdown', 'codex_usage_breakdown']) ??
      entry;
    const toolsStatus = sourceBreakdown(id, record).length > 0 ? 'ready' : available(breakdown) || breakdown?.status === 'ok' ? 'partial' : 'missing';

    return {
      ...provider,
      totalTokens,
      modelCount,
      projectCount,
      processCount,
      sourceText,
      statusText,
      checks: [
        check('usage', totalTokens > 0 ? 'ready' : 'missing', totalTokens),
        check('quota', quotaSignal(entry, record) ? 'ready' : 'missing'),
        check('model', modelCount > 0 ? 'ready' : 'missing', modelCount),
        check('dayHour', dayHour),
        check('project', projectStatus, projectCount),
        check('tools', toolsStatus),
        check('process', processCount > 0 ? 'ready' : 'missing', processCount),
      ],
    };
  });
}

const statusOf = (row, id) => row.checks.find((item) => item.id === id)?.status;

// The four summary metrics: {labelKey, value, detailKey, detailValues}.
export function usageLabMetrics(rows, report, capabilities) {
  const count = rows.length > 0 ? rows.length : PROVIDER_DESCRIPTORS.length;
  const ratio = (k) => `${k}/${count}`;
  const reportReady = capabilities.includes(LAB_CAPABILITY) || report !== null;
  return [
    { labelKey: 'usageLabSignals', value: ratio(rows.filter((row) => statusOf(row, 'usage') === 'ready').length), detailKey: 'usageLabProviders' },
    { labelKey: 'usageLabQuotas', value: ratio(rows.filter((row) => statusOf(row, 'quota') === 'ready').length), detailKey: 'usageLabLiveOrConfigured' },
    { labelKey: 'usageLabSources', value: ratio(rows.filter((row) => row.sourceText !== '-').length), detailKey: 'usageLabLocalReaders' },
    { labelKey: 'usageLabReport', valueKey: reportReady ? 'usageLabReady' : 'usageLabMissing', detailKey: 'usageLabCapabilities', detailValues: [capabilities.length] },
  ];
}

// The gap text keys, in order.
export function usageLabGaps(rows, report, capabilities) {
  const gaps = [];
  const notReady = (id) => rows.some((row) => statusOf(row, id) !== 'ready');
  if (!capabilities.includes(LAB_CAPABILITY)) gaps.push('usageLabGapCapability');
  if (notReady('tools')) gaps.push('usageLabGapTools');
  if (notReady('project')) gaps.push('usageLabGapProject');
  const hourly = ['hourly', 'hourlyTokens', 'hourly_tokens'].some((key) => hasContent(objectOr(report)[key]));
  if (!hourly || notReady('dayHour')) gaps.push('usageLabGapHourly');
  gaps.push('usageLabGapExplorer');
  return gaps;
}
