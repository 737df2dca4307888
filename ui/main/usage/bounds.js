// How much the page takes in from one snapshot, and how much it keeps in storage and memory over
// time. The native side already leaves out of each snapshot what lies past the same limits; the
// page holds them too, for the browser preview (which reads the connector itself) and so that no
// store grows without end whatever the connector sends: a store past its bound is pruned oldest
// first. No real snapshot or history comes near these figures. Pure: the callers own the objects.
import { boundedText, TEXT_MAX_CHARS } from '../spine/text.js';
import { isPlainObject } from './numbers.js';

// Per snapshot (the native side's limits, with the page's own extras below them).
export const SNAPSHOT_LIMITS = Object.freeze({
  providers: 64, // entries of `providers`: the smallest ids
  providerInstances: 256, // elements of `providerInstances`: the first ones
  models: 128, // entries of a provider's `models`: the smallest names
  processes: 1_024, // elements of the activity's `processes`: the first ones
  quotas: 128, // elements of a provider's `limits.quotas`: the first ones
  historyEntries: 400, // entries of a provider's daily tokens: the latest days
  tokenEntries: 64, // entries of a provider's `tokens` and of each model's counts: the smallest names
  providerCounts: 64, // entries of the activity's process counts by provider: the smallest ids
  hourlyEntries: 800, // entries of a provider's hourly tokens: the latest hours (a month is 744)
  // Projects of a provider's `projects` and of the snapshot's own: of a list (or its `items`) those
  // with the most tokens (projectWeight), the earlier of equals, in their order; of an object
  // mapping a path to a project, the smallest paths.
  projects: 256,
  // The page reads these too; the native side passes them on as they came.
  projectDays: 400, // days of the snapshot's project daily usage: the latest
  projectsPerDay: 256, // projects of one of those days: the first ones
  textChars: TEXT_MAX_CHARS, // characters of any text, value or key: the start of a longer one
});

// In storage and memory, in total.
export const STORE_LIMITS = Object.freeze({
  dailyDays: 1_100, // days of the daily history (three years): the oldest go first
  providersPerDay: 32, // providers of one day of the daily or hourly history: later ones are not added
  baselines: 32, // providers with a baseline: the least recently seen go first
  hourlyDays: 40, // days of hourly usage (30 are kept by age; the rest bounds dates ahead of today)
  lastTodayCounters: 64, // providers whose "today" counter the hourly store remembers
  projectDailyDays: 400, // days of project daily usage (365 are kept by age)
  projectsPerDay: 256, // projects of one day of project daily usage: later ones are not added
  projectDaysProjects: 256, // projects with active days (pins): those active longest ago go first
  projectDaysPerProject: 210, // active days of one project (200 are kept by age): the oldest go first
  modelsFirstSeen: 1_000, // models with a first-seen time: the first seen go first
  lastSeenProviders: 64, // providers last seen connected
  trackerWindows: 1_024, // quota windows the pins' tracker follows: those not seen lately go first
  pendingResetEvents: 64, // reset events waiting for the pin evaluation: the oldest go first
  exhaustionMarkers: 256, // exhausted windows counted today: the oldest markers go first
  alertMemory: 512, // fired quota alerts remembered: the oldest go first
  alertWindows: 1_024, // quota windows the alerts remember per map: the first remembered go first
  heldNotifications: 64, // notifications held through quiet hours: the oldest go first
});

const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

// The object's first `count` entries by key (or its last, with `latest`), as a new object; the
// object itself when it has no more than that. Keys sort as texts: day and hour stamps by time.
export function keepKeys(object, count, { latest = false } = {}) {
  if (!isPlainObject(object)) return object;
  const keys = Object.keys(object);
  if (keys.length <= count) return object;
  keys.sort(byText);
  const kept = latest ? keys.slice(keys.length - count) : keys.slice(0, count);
  const result = {};
  for (const key of kept) result[key] = object[key];
  return result;
}

// Deletes the earliest-inserted keys of `object` until it holds `count`; true when it deleted.
export function dropEarliest(object, count, keep = () => false) {
  if (!isPlainObject(object)) return false;
  const keys = Object.keys(object);
  let excess = keys.length - count;
  if (excess <= 0) return false;
  // Those the caller still needs go last.
  for (const pass of [false, true]) {
    for (const key of keys) {
      if (excess <= 0) break;
      if (!Object.hasOwn(object, key) || keep(key) !== pass) continue;
      delete object[key];
      excess -= 1;
    }
  }
  return true;
}

// Removes the first elements of `list` until it holds `count`; true when it removed.
export function dropFirst(list, count) {
  if (!Array.isArray(list) || list.length <= count) return false;
  list.splice(0, list.length - count);
  return true;
}

// ---- One snapshot ----

const DAILY_KEYS = ['dailyTokens', 'daily_tokens'];
const HOURLY_KEYS = ['hourlyTokens', 'hourly_tokens', 'tokensByHour', 'tokens_by_hour'];
const COUNTS_KEYS = ['countsByProvider', 'counts_by_provider'];
const PROJECT_DAILY_KEYS = ['projectsDailyCost', 'projects_daily_cost', 'projectDailyCost', 'project_daily_cost'];

// Trims `record[key]` in place with `trim`; adds `name` to `hit` when it trimmed.
function trimAt(record, key, trim, name, hit) {
  if (!isPlainObject(record) || record[key] === undefined) return;
  const trimmed = trim(record[key]);
  if (trimmed === record[key]) return;
  record[key] = trimmed;
  hit.add(name);
}

const firstOf = (count) => (list) => (Array.isArray(list) && list.length > count ? list.slice(0, count) : list);

const positiveTokens = (value) => (typeof value === 'number' && value > 0 ? value : 0);
const presentOf = (object, keys) => keys.map((key) => object[key]).find((value) => value !== undefined && value !== null);

// How many tokens a project counts for when a list of projects is cut (as the native side weighs
// it): its `tokens`, else `totalTokens`, else `total_tokens`, else the sum of its `providers` (else
// `byProvider`) entries, each a number or an object with `tokens`; what is not a number above 0
// counts 0. The pages show the projects with the most tokens.
export function projectWeight(project) {
  if (!isPlainObject(project)) return 0;
  const tokens = presentOf(project, ['tokens', 'totalTokens', 'total_tokens']);
  if (tokens !== undefined) return positiveTokens(tokens);
  const byProvider = presentOf(project, ['providers', 'byProvider']);
  if (!isPlainObject(byProvider)) return 0;
  // Summed in the key order of the native side's maps (byte order; the same for the ids met).
  return Object.keys(byProvider)
    .sort(byText)
    .reduce((sum, key) => sum + (isPlainObject(byProvider[key]) ? positiveTokens(presentOf(byProvider[key], ['tokens'])) : positiveTokens(byProvider[key])), 0);
}

// The `count` elements of `list` with the most tokens, the earlier of equals, in their order.
const heaviestOf = (count) => (list) => {
  if (!Array.isArray(list) || list.length <= count) return list;
  const ranked = list.map((project, index) => [projectWeight(project), index]).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  const kept = new Set(ranked.slice(0, count).map(([, index]) => index));
  return list.filter((_, index) => kept.has(index));
};

// A `projects` value in place: a list, an object with an `items` list, or an object mapping a
// path to a project.
function boundProjects(holder, limits, hit) {
  const projects = holder.projects;
  if (Array.isArray(projects)) trimAt(holder, 'projects', heaviestOf(limits.projects), 'projects', hit);
  if (!isPlainObject(projects)) return;
  trimAt(holder, 'projects', (map) => keepKeys(map, limits.projects), 'projects', hit);
  trimAt(holder.projects, 'items', heaviestOf(limits.projects), 'projects', hit);
}

function boundProvider(entry, limits, hit) {
  if (!isPlainObject(entry)) return;
  trimAt(entry, 'tokens', (map) => keepKeys(map, limits.tokenEntries), 'tokenEntries', hit);
  for (const key of DAILY_KEYS) trimAt(entry, key, (map) => keepKeys(map, limits.historyEntries, { latest: true }), 'historyEntries', hit);
  for (const key of HOURLY_KEYS) trimAt(entry, key, (map) => keepKeys(map, limits.hourlyEntries, { latest: true }), 'hourlyEntries', hit);
  trimAt(entry, 'models', (map) => keepKeys(map, limits.models), 'models', hit);
  if (isPlainObject(entry.models)) {
    for (const model of Object.keys(entry.models)) trimAt(entry.models, model, (map) => keepKeys(map, limits.tokenEntries), 'tokenEntries', hit);
  }
  if (isPlainObject(entry.limits)) trimAt(entry.limits, 'quotas', firstOf(limits.quotas), 'quotas', hit);
  boundProjects(entry, limits, hit);
}

const longText = (text, max) => typeof text === 'string' && text.length > max;

// Cuts, in place, every text in `value` (values at any depth, and keys) to `max` characters;
// true when it cut one. A list of what is left to visit, not recursion: the browser preview
// parses the connector's answer itself, at any depth.
export function boundTexts(value, max) {
  let cut = false;
  const pending = [value];
  while (pending.length > 0) {
    const holder = pending.pop();
    if (Array.isArray(holder)) {
      for (let index = 0; index < holder.length; index += 1) {
        if (longText(holder[index], max)) [holder[index], cut] = [boundedText(holder[index], max), true];
        else if (holder[index] !== null && typeof holder[index] === 'object') pending.push(holder[index]);
      }
    } else if (isPlainObject(holder)) {
      for (const key of Object.keys(holder)) {
        if (longText(key, max)) {
          // The shortened key keeps the first value that reaches it, where the entry stood last.
          const shortKey = boundedText(key, max);
          if (!Object.hasOwn(holder, shortKey)) holder[shortKey] = holder[key];
          delete holder[key];
          cut = true;
        }
      }
      for (const key of Object.keys(holder)) {
        if (longText(holder[key], max)) [holder[key], cut] = [boundedText(holder[key], max), true];
        else if (holder[key] !== null && typeof holder[key] === 'object') pending.push(holder[key]);
      }
    }
  }
  return cut;
}

// Leaves out of `snapshot`, in place, what lies past `limits`; returns the names of the limits it
// went past (empty when none).
export function boundSnapshot(snapshot, limits = SNAPSHOT_LIMITS) {
  const hit = new Set();
  if (!isPlainObject(snapshot)) return [];
  trimAt(snapshot, 'providers', (map) => keepKeys(map, limits.providers), 'providers', hit);
  if (isPlainObject(snapshot.providers)) for (const entry of Object.values(snapshot.providers)) boundProvider(entry, limits, hit);
  trimAt(snapshot, 'providerInstances', firstOf(limits.providerInstances), 'providerInstances', hit);
  boundProjects(snapshot, limits, hit);
  const activity = snapshot.activity;
  if (isPlainObject(activity)) {
    trimAt(activity, 'processes', firstOf(limits.processes), 'processes', hit);
    for (const key of COUNTS_KEYS) trimAt(activity, key, (map) => keepKeys(map, limits.providerCounts), 'providerCounts', hit);
  }
  for (const key of PROJECT_DAILY_KEYS) {
    const value = snapshot[key];
    if (!isPlainObject(value)) continue;
    // The days map, with or without a {days} wrapper.
    const [holder, daysKey] = isPlainObject(value.days) ? [value, 'days'] : [snapshot, key];
    trimAt(holder, daysKey, (map) => keepKeys(map, limits.projectDays, { latest: true }), 'projectDays', hit);
    const days = holder[daysKey];
    for (const day of Object.keys(days)) trimAt(days, day, (projects) => keepKeys(projects, limits.projectsPerDay), 'projectsPerDay', hit);
  }
  if (boundTexts(snapshot, limits.textChars)) hit.add('textChars');
  return [...hit];
}

// The limits in `names` as a warning names them: "providers (64), quotas (128)".
export const describeLimits = (names, limits = SNAPSHOT_LIMITS) => names.map((name) => `${name} (${limits[name]})`).join(', ');
