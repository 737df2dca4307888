// The projects screen's model: the summary tiles and, per project row, its name, key, total,
// last-active date, bar width and provider split. Pure.
import { isPlainObject, numberAt, objectOr, textAt, tokenCount } from '../usage/numbers.js';
import { parseTimestamp } from '../spine/time.js';

const PROJECT_BAR_FLOOR = 7;
const PROVIDER_BAR_FLOOR = 4;

export const projectTotal = (row) => tokenCount(numberAt(row, ['totalTokens', 'total', 'tokens']));

// The row's name: its display name, else its label, else its path; empty when none.
export const projectName = (row) => textAt(row, ['displayName', 'label', 'path']);

// A card's key: the row's id, else its path, else its display name.
export const projectKey = (row) => textAt(row, ['id', 'path', 'displayName']);

export const projectLastActive = (row) => row?.lastActive ?? row?.last_active ?? row?.updatedAt ?? row?.updated_at ?? null;

// Provider id -> tokens of a row.
export const projectSplit = (row) => objectOr(isPlainObject(row?.byProvider) ? row.byProvider : row?.providerTokens);

export function projectSummary(rows) {
  let totalTokens = 0;
  let top = null;
  for (const row of rows) {
    const total = projectTotal(row);
    totalTokens += total;
    if (top === null || total > projectTotal(top)) top = row;
  }
  const topShare = top !== null && totalTokens > 0 ? (projectTotal(top) / totalTokens) * 100 : 0;
  return { active: rows.length, totalTokens, top, topShare };
}

// The last-active date: a Date when it reads as one, the raw text otherwise, null when absent.
export function lastActiveValue(row) {
  const raw = projectLastActive(row);
  if (raw === null || raw === undefined || raw === '') return null;
  return parseTimestamp(raw) ?? String(raw);
}

// A card's bar: the row total over the top row's total, at least 7 %; 0 when the top has none.
export function projectBarPercent(total, topTotal) {
  if (!(topTotal > 0)) return 0;
  return Math.max(PROJECT_BAR_FLOOR, (total / topTotal) * 100);
}

// The providers with tokens in the row, in display order, each with its share bar.
export function projectProviderLines(row, providers) {
  const split = projectSplit(row);
  const total = Math.max(1, projectTotal(row));
  return providers
    .map((provider) => ({ ...provider, tokens: tokenCount(split[provider.key]) }))
    .filter((line) => line.tokens > 0)
    .map((line) => ({ ...line, percent: Math.max(PROVIDER_BAR_FLOOR, (line.tokens / total) * 100) }));
}

// The expanded-card set after a click on `key`: toggled; an empty key changes nothing.
export function toggleProject(expanded, key) {
  if (!key) return expanded;
  if (expanded.has(key)) expanded.delete(key);
  else expanded.add(key);
  return expanded;
}
