// Reading and writing the page's local storage. Every stored value is a text; these routines give
// each read a default and move values from legacy key names to the current ones. They take the
// storage object (the webview's localStorage, or a stand-in in tests) as their first argument.

// The value of `key` when present (even empty); otherwise the first present legacy key's value,
// which is copied to `key` and removed; otherwise null.
export function storageRead(storage, key, legacyKeys = []) {
  const current = storage.getItem(key);
  if (current !== null) return current;
  for (const legacy of legacyKeys) {
    const value = storage.getItem(legacy);
    if (value === null) continue;
    storage.setItem(key, value);
    storage.removeItem(legacy);
    return value;
  }
  return null;
}

// Stores the value as text under `key` and removes every listed legacy key.
export function storageWrite(storage, key, value, legacyKeys = []) {
  storage.setItem(key, String(value));
  for (const legacy of legacyKeys) storage.removeItem(legacy);
}

// "1" or "true" is on, anything else off; a missing value gives `fallback`.
export function storageFlag(storage, key, legacyKeys = [], fallback = false) {
  const value = storageRead(storage, key, legacyKeys);
  if (value === null) return fallback;
  return value === '1' || value === 'true';
}

// The parsed value when it is a non-null object (arrays included); otherwise, or when the text
// does not parse, `fallback`.
export function storageJson(storage, key, fallback) {
  try {
    const value = JSON.parse(storage.getItem(key));
    return value !== null && typeof value === 'object' ? value : fallback;
  } catch {
    return fallback;
  }
}

// The stored number when the text is a finite number; a missing or empty value, or any other
// text, gives `fallback`.
export function storageNumber(storage, key, fallback) {
  const value = storage.getItem(key);
  if (value === null || value === '') return fallback;
  const number = Number(value);
  return Number.isFinite(number) ? number : fallback;
}

// A finite number limited to [low, high]; anything else gives `fallback`.
export function clampNumber(value, low, high, fallback) {
  const number = typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(number) ? Math.min(high, Math.max(low, number)) : fallback;
}

// Runs a storage access, giving `fallback` when the storage throws (full, disabled or locked).
export function guarded(access, fallback) {
  try {
    return access();
  } catch {
    return fallback;
  }
}

// Current key <- legacy key, in the order the start-up moves them.
export const LEGACY_KEYS = Object.freeze([
  ['norvel.updates.lastCheckedAt', 'norVel.lastUpdateCheck.v1'],
  ['norvel.telemetry.optedIn', 'norVel.telemetry.enabled'],
  ['norvel.telemetry.anonID', 'norVel.telemetry.id'],
  ['didCompleteFirstRunSetup', 'norVel.didCompleteFirstRunSetup'],
  ['didAutoShowConnectorOnboarding', 'norVel.didAutoShowConnectorOnboarding'],
  ['norVel.appLanguage', 'norVel.language'],
  ['norvel.appearance', 'norVel.appearance'],
  ['norvel.sponsorBanner.enabled', 'norVel.sponsorBanner.enabled'],
  ['norvel.sponsorBanner.impressions', 'norVel.sponsorBanner.impressions.v1'],
  ['norvel.discover.latestNewsID', 'norVel.discover.latestNewsID'],
  ['norvel.notifications.news', 'norVel.newsNotifications.enabled'],
]);

// The legacy name of a current key, for reads that pass it on.
export const legacyKeysOf = (key) => LEGACY_KEYS.filter(([current]) => current === key).map(([, legacy]) => legacy);

// Moves each legacy key's value to its current name when the current one is absent.
export function migrateLegacyKeys(storage) {
  for (const [current, legacy] of LEGACY_KEYS) storageRead(storage, current, [legacy]);
}
