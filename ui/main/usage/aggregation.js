// Usage aggregates: period summaries (totals, cost, providers, models, token categories, cache hit
// rate and findings), the price tables, project totals, per-provider model and project lists, and
// the readers of the connector's derived insights. Pure: snapshot, history and texts are passed in.
import { HOST_PLATFORM } from '../spine/constants.js';
import { textIn } from '../spine/i18n.js';
import { providerColorToken, providerDisplayName } from './catalogue.js';
import { clampPercent, firstPresent, isPlainObject, numberAt, objectAt, objectOr, optionalNumber, textAt, tokenCount } from './numbers.js';
import { trimEndOf } from '../spine/text.js';
import { dayKeyBefore, epochMs, localDayKey, parseTimestamp } from '../spine/time.js';

export const TOKEN_CATEGORIES = Object.freeze(['input', 'output', 'cacheRead', 'cacheWrite', 'cacheWrite_1h', 'cacheWrite_5m']);
export const PERIODS = Object.freeze(['today', 'week', 'month', 'all']);

// USD per million tokens: input, output, cache read, cache write (1 h), cache write (5 min).
const PRICE_ROWS = [
  [['claude-opus-4-5', 'claude-opus-4-6', 'claude-opus-4-7', 'claude-opus-4-8'], [15, 75, 1.5, 18.75, 3.75]],
  [['claude-sonnet-4-5', 'claude-sonnet-4-6', 'claude-fable-5'], [3, 15, 0.3, 3.75, 0.75]],
  [['claude-haiku-4-5'], [0.8, 4, 0.08, 1, 0.2]],
  [['gpt-5', 'gpt-5.4', 'gpt-5.5'], [1.25, 10, 0.125, 1.25, 1.25]],
  [['gpt-5-mini', 'gpt-5.5-mini'], [0.25, 2, 0.025, 0.25, 0.25]],
  [['gemini-3-flash', 'gemini-3.1-flash'], [0.3, 2.5, 0.075, 0.3, 0.3]],
  [['gemini-3-pro', 'gemini-3.1-pro'], [2, 12, 0.2, 2, 2]],
];
export const PRICE_TABLE = Object.freeze(
  new Map(
    PRICE_ROWS.flatMap(([keys, [input, output, cacheRead, cacheWrite1h, cacheWrite5m]]) =>
      keys.map((key) => [key, Object.freeze({ input, output, cacheRead, cacheWrite1h, cacheWrite5m })]),
    ),
  ),
);

const BLENDED_OVERRIDES = { 'gpt-5': 5, 'gpt-5.4': 5, 'gpt-5.5': 6, 'gpt-5-mini': 1.2, 'gpt-5.5-mini': 1.5, 'gemini-3-flash': 0.8, 'gemini-3-pro': 6 };
export const BLENDED_PRICE_TABLE = Object.freeze(
  new Map([
    ...[...PRICE_TABLE].map(([key, price]) => [key, Object.hasOwn(BLENDED_OVERRIDES, key) ? BLENDED_OVERRIDES[key] : (price.input + price.output) / 2]),
    ['gpt-5.4-mini', 1.2],
    ['o3', 8],
    ['o3-mini', 1.2],
    ['o4-mini', 1.6],
    ['gemini-2.5-pro', 4],
    ['gemini-2.5-flash', 0.6],
  ]),
);

function normaliseModelId(id) {
  return String(id ?? '')
    .toLowerCase()
    .replaceAll('-preview', '')
    .replaceAll('-latest', '')
    .replace(/-\d{6,}$/, '');
}

// The exact key, else the longest key the id starts with (gpt-5.5-codex is priced as gpt-5.5,
// not gpt-5), else null.
function lookupPrice(table, id) {
  const key = normaliseModelId(id);
  if (!key) return null;
  if (table.has(key)) return table.get(key);
  let best = null;
  for (const candidate of table.keys()) if (key.startsWith(candidate) && (best === null || candidate.length > best.length)) best = candidate;
  return best === null ? null : table.get(best);
}

export const modelPrice = (id) => lookupPrice(PRICE_TABLE, id);
export const blendedModelPrice = (id) => lookupPrice(BLENDED_PRICE_TABLE, id);

// Whether the snapshot's capabilities (a list, one id, or an object of flags) hold `id`.
export function hasCapability(snapshot, id) {
  const capabilities = snapshot?.capabilities;
  if (Array.isArray(capabilities)) return capabilities.includes(id);
  if (typeof capabilities === 'string') return capabilities === id;
  if (isPlainObject(capabilities)) return Object.hasOwn(capabilities, id) && capabilities[id] !== false && capabilities[id] !== null;
  return false;
}

// The first of a provider's `tokens` keys holding a count above 0, else 0.
export function firstPositiveTokens(provider, keys) {
  const tokens = objectOr(provider?.tokens);
  for (const key of keys) {
    const count = tokenCount(tokens[key]);
    if (count > 0) return count;
  }
  return 0;
}

// ---- Period summary ----

const ENGLISH = (key, ...values) => textIn('en', key, ...values);
const SEVERITY_RANK = { high: 0, medium: 1 };
const GIB = 1_073_741_824;

const countOr = (object, primary, fallback) => {
  const value = numberAt(object, [primary]);
  return value !== null ? tokenCount(value) : tokenCount(object?.[fallback]);
};

// A process's memory in bytes: memoryBytes or rssBytes, else an RSS in KiB, else 0.
export function processMemoryBytes(process) {
  const bytes = numberAt(process, ['memoryBytes']);
  if (bytes !== null && bytes > 0) return bytes;
  const rss = numberAt(process, ['rssBytes']);
  if (rss !== null && rss > 0) return rss;
  const kib = firstPresent(process, ['rssKilobytes', 'rssKB', 'rssKb', 'rss']);
  const value = optionalNumber(kib);
  return value !== null && value > 0 ? value * 1_024 : 0;
}

function snapshotProcesses(snapshot) {
  const processes = snapshot?.activity?.processes;
  return Array.isArray(processes) ? processes.filter(isPlainObject) : [];
}

function categoriesFor(provider, period) {
  const tokens = objectOr(provider.tokens);
  let input = countOr(tokens, `${period}_input`, 'inputTokens');
  let output = countOr(tokens, `${period}_output`, 'outputTokens');
  let cacheRead = countOr(tokens, `${period}_cacheRead`, 'cacheReadInputTokens');
  let cacheWrite = countOr(tokens, `${period}_cacheWrite`, 'cacheCreationInputTokens');
  if (period === 'all' && input === 0 && output === 0 && cacheRead === 0) {
    cacheWrite = 0;
    for (const model of Object.values(objectOr(provider.models))) {
      input += tokenCount(model?.inputTokens);
      output += tokenCount(model?.outputTokens);
      cacheRead += tokenCount(model?.cacheReadInputTokens);
      cacheWrite += tokenCount(model?.cacheCreationInputTokens);
    }
  }
  const oneHourKey = numberAt(tokens, [`${period}_cacheWrite_1h`]);
  const cacheWrite1h = oneHourKey !== null ? tokenCount(oneHourKey) : cacheWrite;
  const cacheWrite5m = tokenCount(tokens[`${period}_cacheWrite_5m`]);
  return { input, output, cacheRead, cacheWrite1h, cacheWrite5m, exist: input + output + cacheRead + cacheWrite1h + cacheWrite5m > 0 };
}

function finding(id, severity, provider, title, detail) {
  return { id, severity, provider, title, detail };
}

function connectorSummary(insights) {
  const summary = objectOr(insights.summary);
  const read = (snake, camel) => numberAt(summary, [snake, camel]);
  const text = (snake, camel) => textAt(summary, [snake, camel]) || null;
  const rows = (list) => (Array.isArray(list) ? list.filter(isPlainObject) : []);
  const status = textAt(insights, ['pricing_status', 'pricingStatus']);
  return {
    period: 'connector',
    summary: {
      totalTokens: tokenCount(read('total_tokens', 'totalTokens')),
      estimatedCostUSD: read('estimated_cost_usd', 'estimatedCostUSD') ?? 0,
      topProvider: text('top_provider', 'topProvider'),
      topModel: text('top_model', 'topModel'),
      activityCount: read('activity_count', 'activityCount'),
      inputTokens: read('input_tokens', 'inputTokens'),
      outputTokens: read('output_tokens', 'outputTokens'),
      cacheReadTokens: read('cache_read_tokens', 'cacheReadTokens'),
      cacheWriteTokens: read('cache_write_tokens', 'cacheWriteTokens'),
      cacheHitPercent: read('cache_hit_percent', 'cacheHitPercent'),
      inputCostUSD: read('input_cost_usd', 'inputCostUSD'),
      outputCostUSD: read('output_cost_usd', 'outputCostUSD'),
      cacheReadCostUSD: read('cache_read_cost_usd', 'cacheReadCostUSD'),
      cacheWrite1hCostUSD: read('cache_write_cost_usd', 'cacheWriteCostUSD'),
      cacheWrite5mCostUSD: null,
    },
    providers: rows(insights.providers).map((row) => ({
      kind: textAt(row, ['kind']),
      name: providerDisplayName(textAt(row, ['kind'])),
      color: providerColorToken(textAt(row, ['kind'])),
      tokens: tokenCount(row.tokens),
      estimatedCostUSD: numberAt(row, ['estimated_cost_usd', 'estimatedCostUSD']),
      sharePercent: numberAt(row, ['share_percent', 'sharePercent']) ?? 0,
    })),
    models: rows(insights.models).map((row) => ({
      name: textAt(row, ['name']),
      provider: textAt(row, ['provider']),
      providerName: providerDisplayName(textAt(row, ['provider'])),
      tokens: tokenCount(row.tokens),
      estimatedCostUSD: numberAt(row, ['estimated_cost_usd', 'estimatedCostUSD']),
      sharePercent: numberAt(row, ['share_percent', 'sharePercent']) ?? 0,
    })),
    findings: rows(insights.findings),
    pricingKnown: status === 'ok',
  };
}

function connectorSummaryCovers(snapshot, descriptors) {
  const insights = snapshot?.insights;
  if (!isPlainObject(insights)) return false;
  const kinds = new Set((Array.isArray(insights.providers) ? insights.providers : []).map((row) => row?.kind));
  const providers = objectOr(snapshot.providers);
  return descriptors.every(({ key }) => {
    const tokens = objectOr(providers[key]?.tokens);
    const hasAllTime = tokenCount(tokens.all) > 0 || tokenCount(tokens.totalTokens) > 0;
    return !hasAllTime || kinds.has(key);
  });
}

function topProviderFromHistory(history) {
  const totals = new Map();
  for (const day of Object.values(objectOr(history))) {
    for (const [provider, entry] of Object.entries(objectOr(day))) totals.set(provider, (totals.get(provider) ?? 0) + tokenCount(entry?.tokens));
  }
  let best = null;
  for (const [provider, tokens] of totals) if (tokens > 0 && (best === null || tokens > totals.get(best))) best = provider;
  return best;
}

// Whether a day key of the usage history lies in `period` as of `now`: today, the last seven days
// with today (the overview's week), this calendar month, or any day.
function dayInPeriod(day, period, now) {
  if (period === 'all') return true;
  if (period === 'month') return day.startsWith(localDayKey(now).slice(0, 8));
  const span = period === 'today' ? 1 : 7;
  for (let back = 0; back < span; back++) if (day === dayKeyBefore(now, back)) return true;
  return false;
}

// A provider's tokens of `period` in the usage history (the days the overview's chart shows).
export function historyPeriodTokens(history, provider, period, now = new Date()) {
  let sum = 0;
  for (const [day, entries] of Object.entries(objectOr(history))) {
    if (dayInPeriod(day, period, now)) sum += tokenCount(objectOr(entries)[provider]?.tokens);
  }
  return sum;
}

// The usage summary of one period ("today", "week", "month" or "all") over the listed providers:
// the connector's own summary when it covers every provider with all-time tokens, else computed
// from the snapshot's counters and the price tables. A provider whose snapshot has no counter for
// the period counts its days in the usage history instead (without models or prices), so the
// summary and the overview's chart agree. `text` gives the finding texts by key.
export function periodSummary(snapshot, history, descriptors, period = 'week', text = ENGLISH, { useConnector = true, now = new Date() } = {}) {
  const listed = Array.isArray(descriptors) ? descriptors : [];
  if (useConnector && connectorSummaryCovers(snapshot, listed)) return connectorSummary(snapshot.insights);
  const providers = objectOr(snapshot?.providers);
  const summary = {
    totalTokens: 0,
    estimatedCostUSD: 0,
    topProvider: null,
    topModel: null,
    activityCount: null,
    inputTokens: null,
    outputTokens: null,
    cacheReadTokens: null,
    cacheWriteTokens: null,
    cacheHitPercent: null,
    inputCostUSD: null,
    outputCostUSD: null,
    cacheReadCostUSD: null,
    cacheWrite1hCostUSD: null,
    cacheWrite5mCostUSD: null,
  };
  const providerRows = [];
  const modelRows = [];
  const findings = [];
  let pricingKnown = false;
  const grow = (field, amount) => {
    summary[field] = (summary[field] ?? 0) + amount;
  };
  const addUndivided = (provider) => {
    const tokens = objectOr(provider.tokens);
    for (const [field, key] of [['inputTokens', 'inputTokens'], ['outputTokens', 'outputTokens'], ['cacheReadTokens', 'cacheReadInputTokens'], ['cacheWriteTokens', 'cacheCreationInputTokens']]) {
      const count = tokenCount(tokens[key]);
      if (count > 0) grow(field, count);
    }
  };
  const processes = snapshotProcesses(snapshot);

  for (const { key, name, color } of listed) {
    const provider = providers[key];
    if (!isPlainObject(provider)) continue;
    const models = Object.entries(objectOr(provider.models))
      .map(([id, counts]) => ({ id, tokens: tokenCount(isPlainObject(counts) ? counts[period] : 0) }))
      .filter((model) => model.tokens > 0)
      .sort((a, b) => b.tokens - a.tokens);
    const counted = models.length > 0 ? models.reduce((sum, model) => sum + model.tokens, 0) : tokenCount(objectOr(provider.tokens)[period]);
    const fromHistory = counted === 0;
    const tokens = fromHistory ? historyPeriodTokens(history, key, period, now) : counted;
    if (tokens === 0) {
      addUndivided(provider);
      continue;
    }
    let cost = 0;
    let pricedByCategory = false;
    const categories = fromHistory ? { exist: false } : categoriesFor(provider, period);
    if (categories.exist) {
      const priceModel = models[0]?.id ?? Object.keys(objectOr(provider.models)).find((id) => modelPrice(id) !== null);
      const price = priceModel === undefined ? null : modelPrice(priceModel);
      if (price) {
        const parts = {
          inputCostUSD: (categories.input / 1e6) * price.input,
          outputCostUSD: (categories.output / 1e6) * price.output,
          cacheReadCostUSD: (categories.cacheRead / 1e6) * price.cacheRead,
          cacheWrite1hCostUSD: (categories.cacheWrite1h / 1e6) * price.cacheWrite1h,
          cacheWrite5mCostUSD: (categories.cacheWrite5m / 1e6) * price.cacheWrite5m,
        };
        for (const [field, amount] of Object.entries(parts)) {
          grow(field, amount);
          cost += amount;
        }
        pricedByCategory = true;
        pricingKnown = true;
      }
    }
    // Days of the history name no model.
    const entries = fromHistory ? [] : models.length > 0 ? models : [{ id: key, tokens }];
    for (const model of entries) {
      let modelCost = null;
      if (!pricedByCategory) {
        const blended = blendedModelPrice(model.id);
        if (blended === null) {
          findings.push(finding(`pricing_missing:${key}:${model.id}`, 'info', key, text('insightsPricingMissingTitle'), text('insightsPricingMissingDetail', model.id)));
        } else {
          modelCost = (model.tokens / 1e6) * blended;
          cost += modelCost;
          pricingKnown = true;
        }
      }
      modelRows.push({ name: model.id, provider: key, providerName: name, tokens: model.tokens, estimatedCostUSD: modelCost, sharePercent: 0 });
    }
    providerRows.push({ kind: key, name, color, tokens, estimatedCostUSD: cost, sharePercent: 0 });
    summary.totalTokens += tokens;
    summary.estimatedCostUSD += cost;
    addUndivided(provider);

    const activityCount = tokenCount(firstPresent(provider, ['activityCount', 'activity_count']));
    const activity = activityCount > 0 ? activityCount : Object.keys(objectOr(firstPresent(provider, ['dailyTokens', 'daily_tokens']))).length;
    if (activity > 0) summary.activityCount = (summary.activityCount ?? 0) + activity;

    const limits = objectOr(provider.limits);
    const quotas = Array.isArray(limits.quotas) ? limits.quotas : [];
    if (quotas.length === 0 && numberAt(limits, ['weeklyTokens']) === null && numberAt(limits, ['monthlyTokens']) === null) {
      findings.push(finding(`provider_no_limits:${key}`, 'info', key, text('insightsNoLimitsTitle'), text('insightsNoLimitsDetail', name)));
    }
    const weekly = numberAt(limits, ['weeklyUsedPercent', 'weekly_used_percent']);
    if (weekly !== null && weekly >= 80) {
      findings.push(finding(`high_weekly_usage:${key}`, weekly >= 95 ? 'high' : 'medium', key, text('insightsHighUsageTitle'), text('insightsHighUsageDetail', name, Math.round(weekly))));
    }
    const memory = processes.filter((process) => process.kind === key).reduce((sum, process) => sum + (numberAt(process, ['memoryBytes']) ?? 0), 0);
    if (memory >= GIB) findings.push(finding(`high_memory:${key}`, 'medium', key, text('insightsHighMemoryTitle'), text('insightsHighMemoryDetail', name)));
  }

  if (snapshot?.source === 'connector' && snapshot?.requiresConnectorUpdate === true) {
    findings.push(finding('connector_outdated', 'medium', null, text('insightsConnectorOutdatedTitle'), text('insightsConnectorOutdatedDetail')));
  }
  if (summary.totalTokens === 0 && tokenCount(snapshot?.activity?.processCount) > 0) {
    findings.push(finding('telemetry_waiting', 'info', null, text('insightsTelemetryWaitingTitle'), text('insightsTelemetryWaitingDetail')));
  }
  if (summary.cacheReadTokens !== null || summary.inputTokens !== null) {
    const sum = (summary.cacheReadTokens ?? 0) + (summary.inputTokens ?? 0);
    summary.cacheHitPercent = sum > 0 ? ((summary.cacheReadTokens ?? 0) / sum) * 100 : null;
  }
  const share = (tokens) => (summary.totalTokens > 0 ? (tokens / summary.totalTokens) * 100 : 0);
  for (const row of [...providerRows, ...modelRows]) row.sharePercent = share(row.tokens);
  providerRows.sort((a, b) => b.tokens - a.tokens);
  modelRows.sort((a, b) => b.tokens - a.tokens);
  findings.sort((a, b) => (SEVERITY_RANK[a.severity] ?? 2) - (SEVERITY_RANK[b.severity] ?? 2) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  summary.topProvider = providerRows[0]?.kind ?? topProviderFromHistory(history);
  summary.topModel = modelRows[0]?.name ?? null;
  return { period, summary, providers: providerRows, models: modelRows, findings, pricingKnown };
}

// ---- Projects ----

// The normalised key of a project path: Windows separators, no trailing backslash, an upper-case
// drive letter, and no long-path prefix.
export function projectPathKey(path) {
  let text = String(path ?? '').trim();
  if (text.startsWith('\\\\?\\UNC\\')) text = `\\\\${text.slice(8)}`;
  else if (text.startsWith('\\\\?\\')) text = text.slice(4);
  text = trimEndOf(text.replaceAll('/', '\\'), '\\');
  return text.replace(/^([a-z]):/, (_, letter) => `${letter.toUpperCase()}:`);
}

// A project path as this system writes it. Project keys keep Windows separators (stored keys stay
// as they are); elsewhere a rooted key (\home\dev\app) is shown with "/" again.
export function projectPathText(path, platform = HOST_PLATFORM) {
  const text = String(path ?? '').trim();
  if (platform === 'windows' || !/^(?:\\(?!\\)|~\\)/.test(text)) return text;
  return text.replaceAll('\\', '/');
}

// The last path segment, else the text, else the "unknown project" text.
export function projectDisplayName(path, unknown = 'Unknown project') {
  const text = String(path ?? '').trim();
  const segments = text.split(/[\\/]/).filter(Boolean);
  return segments.at(-1) ?? (text || unknown);
}

// The project entries of a `projects` value: a list, an object with `items`, or an object mapping a
// path to an entry; each as [the map key or null, the entry].
export function projectEntries(container) {
  if (Array.isArray(container)) return container.filter(isPlainObject).map((entry) => [null, entry]);
  if (isPlainObject(container)) {
    if (Array.isArray(container.items)) return projectEntries(container.items);
    return Object.entries(container).filter(([, entry]) => isPlainObject(entry));
  }
  return [];
}

export const lastActiveOf = (entry) => firstPresent(entry, ['lastActive', 'last_active', 'updatedAt', 'updated_at']) ?? null;

function laterActive(a, b) {
  if (a === null || a === undefined) return b ?? null;
  if (b === null || b === undefined) return a;
  const ta = epochMs(a);
  const tb = epochMs(b);
  if (ta !== null && tb !== null) return tb > ta ? b : a;
  return String(b) > String(a) ? b : a;
}

// Up to 12 projects over the listed providers, most tokens first, merged by path.
export function projectTotals(snapshot, descriptors) {
  const listed = (Array.isArray(descriptors) ? descriptors : []).map((descriptor) => descriptor.key);
  const merged = new Map();
  const record = (path, name, provider, tokens, lastActive) => {
    const key = projectPathKey(path);
    const id = key.toLowerCase();
    let entry = merged.get(id);
    if (!entry) {
      entry = { path: key, displayName: projectDisplayName(key), byProvider: Object.fromEntries(listed.map((p) => [p, 0])), lastActive: null };
      merged.set(id, entry);
    }
    if (name) entry.displayName = name;
    if (provider !== null && tokens > 0) entry.byProvider[provider] = (entry.byProvider[provider] ?? 0) + tokens;
    entry.lastActive = laterActive(entry.lastActive, lastActive);
  };
  const providers = objectOr(snapshot?.providers);
  for (const provider of listed) {
    for (const [mapKey, entry] of projectEntries(providers[provider]?.projects)) {
      const path = textAt(entry, ['path', 'id', 'cwd', 'name']) || mapKey || '';
      record(path, textAt(entry, ['name']), provider, tokenCount(firstPresent(entry, ['tokens', 'totalTokens', 'total_tokens'])), lastActiveOf(entry));
    }
  }
  for (const [mapKey, entry] of projectEntries(snapshot?.projects)) {
    const path = textAt(entry, ['path', 'cwd', 'name']) || mapKey || '';
    const perProvider = objectOr(firstPresent(entry, ['providers', 'byProvider']));
    let any = false;
    for (const provider of listed) {
      const value = perProvider[provider];
      const tokens = tokenCount(isPlainObject(value) ? value.tokens : value);
      if (tokens > 0) {
        any = true;
        record(path, textAt(entry, ['name']), provider, tokens, lastActiveOf(entry));
      }
    }
    if (!any && path) record(path, textAt(entry, ['name']), null, 0, lastActiveOf(entry));
  }
  return [...merged.values()]
    .map((entry) => {
      const counts = Object.values(entry.byProvider);
      return { ...entry, totalTokens: counts.reduce((sum, n) => sum + n, 0), providerCount: counts.filter((n) => n > 0).length };
    })
    .filter((entry) => entry.totalTokens > 0 || entry.path)
    .sort((a, b) => b.totalTokens - a.totalTokens)
    .slice(0, 12);
}

// A provider's models: its rows of the all-time summary, else its own `models` counts.
export function providerModels(providerId, snapshot, allTime) {
  const fromSummary = (allTime?.models ?? [])
    .filter((row) => row.provider === providerId && row.tokens > 0)
    .map((row) => ({ name: row.name || '-', tokens: row.tokens, estimatedCostUSD: row.estimatedCostUSD }));
  if (fromSummary.length > 0) return fromSummary;
  return Object.entries(objectOr(snapshot?.providers?.[providerId]?.models))
    .map(([name, value]) => {
      const direct = optionalNumber(value);
      const tokens = direct !== null ? tokenCount(direct) : firstPositiveTokens({ tokens: value }, ['week', 'all', 'month', 'totalTokens', 'today', 'tokens']);
      return { name, tokens, estimatedCostUSD: null };
    })
    .filter((row) => row.tokens > 0)
    .sort((a, b) => b.tokens - a.tokens);
}

// Up to 6 projects of a provider: from the project totals, else its own `projects`.
export function providerProjects(providerId, snapshot, totals) {
  const fromTotals = (totals ?? [])
    .filter((row) => (row.byProvider?.[providerId] ?? 0) > 0)
    .map((row) => ({ displayName: row.displayName, path: row.path, tokens: row.byProvider[providerId] }));
  const rows =
    fromTotals.length > 0
      ? fromTotals
      : projectEntries(snapshot?.providers?.[providerId]?.projects)
          .map(([mapKey, entry]) => {
            const path = textAt(entry, ['path', 'cwd', 'name']) || mapKey || '';
            return { displayName: textAt(entry, ['name']) || projectDisplayName(path), path, tokens: tokenCount(firstPresent(entry, ['tokens', 'totalTokens', 'total_tokens'])) };
          })
          .filter((row) => row.tokens > 0 || row.path);
  return rows.sort((a, b) => b.tokens - a.tokens).slice(0, 6);
}

// ---- Derived insights of the connector ----

function hasRealQuotaData(limits) {
  if (!isPlainObject(limits)) return false;
  if (Array.isArray(limits.quotas) && limits.quotas.length > 0) return true;
  return numberAt(limits, ['weeklyUsedPercent', 'weekly_used_percent']) !== null || numberAt(limits, ['shortUsedPercent', 'short_used_percent']) !== null;
}

// The soft quota of a provider without real quota data: today's tokens against its P90 day.
export function softQuota(snapshot, providerKey) {
  if (!hasCapability(snapshot, 'insights.autoQuota')) return null;
  const provider = objectOr(snapshot?.providers?.[providerKey]);
  if (hasRealQuotaData(provider.limits)) return null;
  const auto = objectAt(provider, ['autoQuota', 'auto_quota', 'autoquota']) ?? objectAt(objectOr(provider.insights), ['autoQuota']);
  if (!auto) return null;
  const p90 = numberAt(auto, ['p90DailyTokens', 'p90_daily_tokens', 'dailyP90Tokens', 'daily_p90_tokens', 'p90']);
  if (p90 === null || p90 <= 0) return null;
  const sampleDays = numberAt(auto, ['sampleDays', 'sample_days']);
  const tokens = objectOr(provider.tokens);
  const today = tokenCount(firstPresent(tokens, ['today', 'daily', 'day']));
  return {
    providerKey,
    todayTokens: today,
    p90DailyTokens: p90,
    sampleDays: sampleDays !== null && sampleDays > 0 ? sampleDays : null,
    basis: textAt(auto, ['basis']),
    usedFraction: Math.min(1, Math.max(0, today / p90)),
  };
}

// The smallest remaining percentage over the quotas, else the weekly remaining, else null.
export function quotaHeadroom(limits) {
  const quotas = Array.isArray(limits?.quotas) ? limits.quotas.filter(isPlainObject) : [];
  const values = quotas
    .map((quota) => {
      const remaining = numberAt(quota, ['remainingPercent', 'remaining_percent']);
      if (remaining !== null) return clampPercent(remaining);
      const used = numberAt(quota, ['usedPercent', 'used_percent']);
      return used === null ? null : clampPercent(100 - used);
    })
    .filter((value) => value !== null);
  if (values.length > 0) return Math.min(...values);
  const remaining = numberAt(limits, ['weeklyRemainingPercent', 'weekly_remaining_percent']);
  if (remaining !== null) return remaining;
  const used = numberAt(limits, ['weeklyUsedPercent', 'weekly_used_percent']);
  return used === null ? null : 100 - used;
}

// The connector's recommendation of the provider to use next.
export function quotaRecommendation(snapshot) {
  if (!hasCapability(snapshot, 'insights.recommendation')) return null;
  const source =
    objectAt(snapshot, ['recommendation', 'daemonRecommendation']) ??
    objectAt(objectOr(snapshot?.insights), ['recommendation']) ??
    objectAt(objectOr(snapshot?.derived), ['recommendation']);
  if (!source) return null;
  const providerKey = textAt(source, ['providerId', 'provider_id', 'provider', 'kind']);
  const reason = textAt(source, ['reason']);
  if (!providerKey || (reason !== 'most_headroom' && reason !== 'resets_soonest')) return null;
  return {
    providerKey,
    reason,
    confidence: firstPresent(source, ['confidence']) ?? null,
    headroomPercent: quotaHeadroom(snapshot?.providers?.[providerKey]?.limits),
  };
}

// The burn rate of a provider and when it runs out: the budget at the current cost per hour, or
// the weekly quota at the pace of the week so far. `now` is epoch milliseconds or a Date.
export function burnRateForecast(snapshot, providerKey, { budgetUSD = null, monthSpendUSD = 0, now: clock = Date.now() } = {}) {
  if (!hasCapability(snapshot, 'insights.burnRate')) return null;
  const now = clock instanceof Date ? clock.getTime() : Number(clock);
  const provider = objectOr(snapshot?.providers?.[providerKey]);
  const burn = objectAt(provider, ['burnRate', 'burn_rate']) ?? objectAt(objectOr(provider.insights), ['burnRate']);
  if (!burn) return null;
  const tokensPerMinute = numberAt(burn, ['tokensPerMin', 'tokens_per_min', 'tokensPerMinute', 'tokens_per_minute']);
  if (tokensPerMinute === null || tokensPerMinute < 1) return null;
  const costPerHourUSD = numberAt(burn, ['usdPerHour', 'usd_per_hour', 'costPerHourUSD', 'cost_per_hour_usd']);
  let depletion = null;
  let depletionIsBudget = false;
  const budget = optionalNumber(budgetUSD);
  if (budget !== null && budget > 0 && costPerHourUSD !== null && costPerHourUSD > 0) {
    const left = budget - (optionalNumber(monthSpendUSD) ?? 0);
    depletion = left <= 0 ? now : now + (left / costPerHourUSD) * 3_600_000;
    depletionIsBudget = true;
  } else {
    const limits = objectOr(provider.limits);
    const used = numberAt(limits, ['weeklyUsedPercent', 'weekly_used_percent']);
    const reset = parseTimestamp(firstPresent(limits, ['weeklyResetAt', 'weekly_reset_at']));
    if (used !== null && reset) {
      const hours = Math.max(0, (reset.getTime() - now) / 3_600_000);
      const elapsed = 168 - Math.min(hours, 168);
      if (elapsed > 0 && used > 0) {
        const hoursToFull = ((100 - used) * elapsed) / used;
        if (hoursToFull <= hours) depletion = now + hoursToFull * 3_600_000;
      }
    }
  }
  return {
    providerKey,
    tokensPerMinute,
    costPerHourUSD,
    basisMinutes: numberAt(burn, ['basisMinutes', 'basis_minutes']),
    depletionDate: depletion === null ? null : new Date(depletion).toISOString(),
    depletionIsBudget,
    isDaemonDerived: true,
  };
}
