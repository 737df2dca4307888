// The agent hub's data: the device record sent at registration, the account-scoped caches, the
// device rows of a hub summary, the daily rollup rows, and the devices screen's record. Pure: the
// clock, storage, language and texts are passed in.
import { APP_VERSION, HOST_PLATFORM, USAGE_ROLLUP_DAYS, USAGE_ROLLUP_TOKEN_CAP } from '../spine/constants.js';
import { guarded } from '../spine/storage.js';
import { formatMoney, formatTokens } from '../usage/format.js';
import { firstText, isPlainObject, objectOr, optionalNumber, textOf, tokenCount } from '../usage/numbers.js';
import { dayKeyBefore, epochMs } from '../spine/time.js';

export const HUB_CACHE_KEY = 'norVel.hub.homeSummary.cache.v1';
export const TEAM_CACHE_KEY = 'norVel.team.dashboard.cache.v1';
export const ROLLUP_ENABLED_KEY = 'norvel.pro.rollupUploadEnabled';
export const ROLLUP_LAST_DAY_KEY = 'norvel.pro.rollupLastUploadDay';
export const LOCAL_DEVICE_ID = 'work-windows';


// ---- Identity and registration ----

export const identityDeviceId = (identity) => firstText(identity, ['deviceId', 'device_id']);

// The record sent to register this device.
export function deviceRecord(identity) {
  return {
    device_id: identityDeviceId(identity),
    platform: HOST_PLATFORM,
    role: firstText(identity, ['role']) || 'controller',
    app_version: firstText(identity, ['appVersion', 'app_version']) || APP_VERSION,
    os_version: firstText(identity, ['osVersion', 'os_version']) || HOST_PLATFORM,
    arch: firstText(identity, ['arch']) || 'unknown',
    hostname_hash: firstText(identity, ['hostnameHash', 'hostname_hash']) || null,
    push_token: null,
  };
}

// ---- Account-scoped caches ----

// The id a cache is filed under: the user id, else the e-mail address.
export const cacheAccountId = (account) => textOf(account?.user?.id) || textOf(account?.email);

export function writeAccountCache(storage, key, account, data, now = Date.now()) {
  const accountID = cacheAccountId(account);
  if (accountID === '' || data === null || data === undefined) return;
  guarded(() => storage.setItem(key, JSON.stringify({ accountID, fetchedAt: now, data })), undefined);
}

// The cached data when it was stored for this account; otherwise null.
export function readAccountCache(storage, key, account) {
  const accountID = cacheAccountId(account);
  if (accountID === '') return null;
  const stored = guarded(() => JSON.parse(storage.getItem(key)), null);
  return isPlainObject(stored) && stored.accountID === accountID && stored.data !== undefined ? stored.data : null;
}

// ---- Summary rows ----

export const summaryDevices = (summary) => (Array.isArray(summary?.account?.devices) ? summary.account.devices.filter(isPlainObject) : []);

// A usable summary: not a demo, and listing devices.
export const isLiveSummary = (summary) => isPlainObject(summary) && summary.demo !== true && Array.isArray(summary.account?.devices);

export function lastSeenText(entry, now, translate) {
  if (entry.active === true) return translate('hubActiveNow');
  const seen = epochMs(entry.last_seen_at ?? entry.lastSeenAt);
  if (seen !== null) {
    const hours = (now - seen) / 3_600_000;
    if (hours < 24) return translate('hubHoursAgo', Math.max(1, Math.floor(hours)));
  }
  return translate('hubSyncedYesterday');
}

function pairs(list, nameKeys) {
  if (!Array.isArray(list)) return [];
  return list
    .filter(isPlainObject)
    .map((item) => [firstText(item, nameKeys), tokenCount(item.tokens)])
    .filter(([, tokens]) => tokens > 0)
    .slice(0, 6);
}

// The device rows of a summary.
//   selectedHubDevice, identityId: which device is the current one; manageable: whether the
//   rows may be renamed and removed (a live summary, signed in with a token).
export function deviceRows(summary, { selectedHubDevice, identityId, manageable, now, language, translate }) {
  const account = objectOr(summary?.account);
  const accountTokens = Math.max(1, tokenCount(objectOr(account.totals).tokens));
  const daily = Array.isArray(account.daily) ? account.daily : [];
  const lastDayTokens = daily.length > 0 ? tokenCount(objectOr(daily.at(-1)).tokens) : 0;
  return summaryDevices(summary).map((entry) => {
    const ownId = firstText(entry, ['id', 'device_id', 'deviceId']);
    const id = ownId || 'device';
    const totals = objectOr(entry.totals);
    const weekTokens = tokenCount(totals.tokens);
    const cost = optionalNumber(totals.estimated_cost_usd ?? totals.estimatedCostUSD);
    return {
      id,
      name: firstText(entry, ['name', 'display_name', 'displayName']) || id,
      platform: textOf(entry.platform) || 'device',
      role: textOf(entry.role) || 'controller',
      active: entry.active === true,
      lastSeenText: lastSeenText(entry, now, translate),
      weekTokens,
      todayTokens: Math.max(0, Math.round(lastDayTokens * (weekTokens / accountTokens))),
      cost: cost === null ? '—' : formatMoney(cost, language),
      providers: pairs(entry.providers, ['provider', 'key', 'name']),
      projects: pairs(entry.projects, ['label', 'name']),
      current: id === selectedHubDevice || (identityId !== '' && id === identityId),
      manageable: manageable && ownId !== '',
    };
  });
}

export const selectedDeviceOf = (rows, selectedHubDevice) =>
  rows.find((row) => row.id === selectedHubDevice) ?? rows.find((row) => row.current) ?? rows[0] ?? null;

// The devices the hub knows: the summary's, else this device alone while the connector answers.
export function hubDeviceList({ summary, snapshotFromConnector, identityId, translate }) {
  if (summary) return summaryDevices(summary);
  if (!snapshotFromConnector) return [];
  return [{ id: identityId || LOCAL_DEVICE_ID, name: translate('hubThisDevice') }];
}

// ---- Rollup ----

const ROLLUP_PROVIDER = /^[a-z0-9][a-z0-9_.-]{0,31}$/;

// One row per day of the last seven local days and provider with tokens, sorted by day and
// provider.
export function rollupRows(history, now = new Date()) {
  const rows = [];
  for (let back = USAGE_ROLLUP_DAYS - 1; back >= 0; back--) {
    const day = dayKeyBefore(now, back);
    const providers = objectOr(objectOr(history)[day]);
    for (const [key, entry] of Object.entries(providers)) {
      const provider = key.toLowerCase();
      const tokens = Math.min(USAGE_ROLLUP_TOKEN_CAP, tokenCount(isPlainObject(entry) ? entry.tokens : entry));
      if (tokens > 0 && ROLLUP_PROVIDER.test(provider)) rows.push({ day, provider, tokens });
    }
  }
  return rows.sort((a, b) => (a.day === b.day ? (a.provider < b.provider ? -1 : a.provider > b.provider ? 1 : 0) : a.day < b.day ? -1 : 1));
}

// ---- The devices screen ----

const SUMMARY_SOURCES = ['serverLive', 'serverCached', 'empty'];

export function hubSourceLabel(source, translate) {
  if (source === 'serverLive') return translate('hubSourceApiLive');
  if (source === 'serverCached') return translate('hubSourceCached');
  if (source === 'serverDemo') return translate('hubSourceDemo');
  if (source === 'localLive') return translate('hubSourceLocalLive');
  return translate('hubSourceLocalDemo');
}

// The devices screen's record.
//   hub: the hub state; signedIn; withToken: signed in with a usable token; selectedHubDevice;
//   identityId: this device's id.
export function devicesViewModel({ hub, signedIn, withToken, selectedHubDevice, identityId, now, language, translate }) {
  const summaryUsed = SUMMARY_SOURCES.includes(hub.source) ? hub.summary : null;
  const rows = deviceRows(summaryUsed, {
    selectedHubDevice,
    identityId,
    manageable: hub.source === 'serverLive' && withToken,
    now,
    language,
    translate,
  }).map((row) => ({
    ...row,
    todayTokensText: formatTokens(row.todayTokens, language),
    weekTokensText: formatTokens(row.weekTokens, language),
    providers: row.providers.map(([name, tokens]) => ({ name, tokens, text: formatTokens(tokens, language) })),
    projects: row.projects.map(([name, tokens]) => ({ name, text: formatTokens(tokens, language) })),
  }));
  const loading = hub.loading && rows.length === 0;
  const failed = hub.source === 'failed';
  let state = 'content';
  if (loading) state = 'loading';
  else if (failed) state = 'error';
  else if (!signedIn) state = 'needsSignIn';
  else if (rows.length === 0) state = 'empty';

  let sourceLabel;
  if (hub.source === 'serverLive' || hub.source === 'serverCached') sourceLabel = hubSourceLabel(hub.source, translate);
  else if (failed) sourceLabel = translate('hubUnavailableLabel');
  else if (hub.source === 'needsSignIn') sourceLabel = translate('hubNeedsSignInLabel');
  else if (hub.source === 'empty') sourceLabel = translate('hubNoDevicesLabel');
  else sourceLabel = translate('hubLoadingLabel');

  const status = typeof hub.status === 'string' ? hub.status : '';
  return {
    state,
    loading,
    failed,
    needsSignIn: !signedIn,
    devices: rows,
    selected: selectedDeviceOf(rows, selectedHubDevice),
    sourceLabel,
    renamingDeviceId: hub.renamingDeviceId,
    renameDraft: hub.renameDraft,
    mutating: Boolean(hub.mutatingDevice),
    registration: {
      state: hub.registering ? translate('hubRegistering') : status || translate('hubNotRegistered'),
      tone: hub.registering ? 'low' : status ? 'good' : 'neutral',
      body: status || translate('connectedLocalsRegisterIdleBodyWindows'),
      actionLabel: translate(hub.registering ? 'hubRegistering' : 'hubRegisterDevice'),
      busy: Boolean(hub.registering),
      deviceId: identityId ? identityId.slice(0, 8).toUpperCase() : '',
    },
  };
}
