// Unlock times and the data exchanged with the account service: the unlock time rule, the stored
// unlock map, the list uploaded by the sync and the merge of its reply, and the pin configuration
// and rarity feeds. Pure: storage, clock and replies are passed in.
import { guarded, storageJson } from '../spine/storage.js';
import { isPlainObject, optionalNumber, tokenCount } from '../usage/numbers.js';

export const UNLOCKED_KEY = 'norvel.pins.unlocked';
export const BADGE_KEY = 'norvel.pins.popoverBadgePin';
export const REMOTE_CONFIG_KEY = 'norvel.pins.remoteConfig';
export const REMOTE_CONFIG_AT_KEY = 'norvel.pins.remoteConfigAt';
export const RARITY_KEY = 'norvel.pins.rarity';
export const RARITY_AT_KEY = 'norvel.pins.rarityAt';
export const PUBLIC_IDS_KEY = 'norvel.pins.publicIDs';
export const LAST_SYNC_DAY_KEY = 'norvel.pins.lastSyncDay';
export const LAST_SYNC_AT_KEY = 'norvel.pins.lastSyncAt';
export const UPLOADED_IDS_KEY = 'norvel.pins.uploadedIDs';
export const VIEW_MODE_KEY = 'norvel.pins.viewMode';

// No unlock is older than the pins themselves.
const EARLIEST_UNLOCK_MS = Date.UTC(2025, 0, 1);

export const SYNC_UPLOAD_LIMIT = 60;

// Date, "T" or a blank, time with an optional fraction, then "Z" or an offset +HH, +HHMM, +HH:MM.
const UNLOCK_TIME = /^(\d{4})-(\d{2})-(\d{2})([T ])(\d{2}):(\d{2}):(\d{2})(\.\d+)?(?:(Z)|([+-])(\d{2})(?::?(\d{2}))?)$/;

// The moment of an unlock time text, or null when the text does not have the form or names no
// real date and time.
function parseUnlockText(text) {
  const match = UNLOCK_TIME.exec(text);
  if (!match) return null;
  const [, year, month, day, separator, hour, minute, second, fraction, zulu, sign, offsetHours, offsetMinutes] = match;
  const fields = [year, month, day, hour, minute, second].map(Number);
  const local = Date.UTC(fields[0], fields[1] - 1, fields[2], fields[3], fields[4], fields[5]);
  const check = new Date(local);
  if (check.getUTCFullYear() !== fields[0] || check.getUTCMonth() !== fields[1] - 1 || check.getUTCDate() !== fields[2] || check.getUTCHours() !== fields[3] || check.getUTCMinutes() !== fields[4] || check.getUTCSeconds() !== fields[5]) {
    return null;
  }
  let offset = 0;
  if (!zulu) {
    if (Number(offsetHours) > 23 || Number(offsetMinutes ?? 0) > 59) return null;
    offset = (sign === '-' ? -1 : 1) * (Number(offsetHours) * 60 + Number(offsetMinutes ?? 0));
  }
  const ms = local + Math.floor(Number(`0${fraction ?? ''}`) * 1000) - offset * 60_000;
  return { ms, hasT: separator === 'T', zulu: Boolean(zulu), sign, offsetHours, offsetMinutes };
}

// The normal form of an unlock time, or null when it has none. A text with the "T" keeps its
// wording, except that an offset written +HH or +HHMM becomes +HH:MM (the form every date parser
// of the page reads); any other valid value becomes the ISO-8601 UTC text of its moment. Moments
// before 2025 are not unlock times.
export function normalizeUnlockTime(value) {
  if (value instanceof Date) {
    const ms = value.getTime();
    return Number.isFinite(ms) && ms >= EARLIEST_UNLOCK_MS ? value.toISOString() : null;
  }
  if (typeof value !== 'string') return null;
  const text = value.trim();
  const parsed = parseUnlockText(text);
  if (!parsed || parsed.ms < EARLIEST_UNLOCK_MS) return null;
  if (!parsed.hasT) return new Date(parsed.ms).toISOString();
  if (parsed.zulu || (parsed.offsetMinutes !== undefined && text.at(-3) === ':')) return text;
  const head = text.slice(0, text.lastIndexOf(parsed.sign));
  return `${head}${parsed.sign}${parsed.offsetHours}:${parsed.offsetMinutes ?? '00'}`;
}

// Epoch ms of an unlock time, or null when it is not one.
export function unlockMoment(value) {
  const normal = normalizeUnlockTime(value);
  return normal === null ? null : parseUnlockText(normal).ms;
}

// Whether the map holds an unlock for `id` (own entries only: ids come from outside).
export const isUnlocked = (unlocked, id) => isPlainObject(unlocked) && Object.hasOwn(unlocked, id) && Boolean(unlocked[id]);

const filledText = (value) => (typeof value === 'string' ? value.trim() !== '' : value !== null && value !== undefined && value !== '');

// The stored unlock map at page start: entries with an id and a value, each value in its normal
// form, or `now` when it has none; written back when anything changed (a failing write is ignored).
export function loadUnlockedPins(storage, now) {
  const stored = guarded(() => storageJson(storage, UNLOCKED_KEY, {}), {});
  const unlocked = {};
  let changed = false;
  for (const [id, value] of Object.entries(isPlainObject(stored) ? stored : {})) {
    if (id.trim() === '' || !filledText(value)) {
      changed = true;
      continue;
    }
    const normal = normalizeUnlockTime(value) ?? now.toISOString();
    if (normal !== value) changed = true;
    unlocked[id] = normal;
  }
  if (changed) guarded(() => storage.setItem(UNLOCKED_KEY, JSON.stringify(unlocked)), null);
  return unlocked;
}

// The stored JSON list of texts, else [].
export function readIdList(storage, key) {
  const list = guarded(() => storageJson(storage, key, []), []);
  return Array.isArray(list) ? list.filter((id) => typeof id === 'string' && id !== '') : [];
}

// The upload of a sync: the unlocks with a valid time, those the service has not acknowledged
// first, then the earliest, then by id; at most 60, each {id, unlocked_at}.
export function pinUploadList(unlocked, uploadedIds = []) {
  const acknowledged = new Set(uploadedIds);
  const entries = [];
  for (const [id, time] of Object.entries(isPlainObject(unlocked) ? unlocked : {})) {
    const moment = unlockMoment(time);
    if (moment !== null) entries.push({ id, time, moment, known: acknowledged.has(id) });
  }
  entries.sort((a, b) => Number(a.known) - Number(b.known) || a.moment - b.moment || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return entries.slice(0, SYNC_UPLOAD_LIMIT).map(({ id, time }) => ({ id, unlocked_at: time }));
}

const publicIdOf = (item) => {
  for (const key of ['public_id', 'publicID', 'publicId']) {
    const value = item[key];
    if ((typeof value === 'string' && value !== '') || (typeof value === 'number' && Number.isFinite(value))) return String(value);
  }
  return null;
};

// Merges a sync reply into copies of the unlock map and the public ids. A valid remote time wins
// when the pin has no local time, an invalid one or a later one; a pin the service granted
// (`serverGranted(id)`) and that had no local unlock is listed for announcement.
// Returns {unlocked, publicIDs, timesChanged, announce, replyIds}.
export function mergeSyncReply(localUnlocked, localPublicIds, reply, serverGranted) {
  const unlocked = { ...(isPlainObject(localUnlocked) ? localUnlocked : {}) };
  const publicIDs = { ...(isPlainObject(localPublicIds) ? localPublicIds : {}) };
  const announce = [];
  const replyIds = [];
  let timesChanged = false;
  const items = Array.isArray(reply?.unlocks) ? reply.unlocks : [];
  for (const item of items) {
    if (!isPlainObject(item) || typeof item.id !== 'string' || item.id === '' || item.id === '__proto__') continue;
    const { id } = item;
    replyIds.push(id);
    const remote = normalizeUnlockTime(item.unlocked_at ?? item.unlockedAt);
    const hadLocal = Object.hasOwn(unlocked, id) && filledText(unlocked[id]);
    if (remote !== null) {
      const local = hadLocal ? unlockMoment(unlocked[id]) : null;
      if (local === null || local > unlockMoment(remote)) {
        unlocked[id] = remote;
        timesChanged = true;
        if (!hadLocal && serverGranted(id) && !announce.includes(id)) announce.push(id);
      }
    }
    const publicId = publicIdOf(item);
    if (publicId !== null && publicIDs[id] !== publicId) publicIDs[id] = publicId;
  }
  return { unlocked, publicIDs, timesChanged, announce, replyIds };
}

// The overlay map of a pin configuration reply: its `pins` object, else {}.
export const overlayFromReply = (reply) => (isPlainObject(reply?.pins) ? reply.pins : {});

// The rarity map of a rarity reply: pin id -> share of accounts, empty without accounts.
export function rarityFromReply(reply) {
  const total = tokenCount(reply?.total_accounts ?? reply?.totalAccounts);
  const unlocks = isPlainObject(reply?.unlocks) ? reply.unlocks : {};
  const rarity = {};
  if (total <= 0) return rarity;
  for (const [id, count] of Object.entries(unlocks)) {
    const number = optionalNumber(count);
    if (number !== null && id !== '__proto__') rarity[id] = number / total;
  }
  return rarity;
}

// The rarity line of the detail: `l` is the page's text lookup.
export function pinRarityText(share, l) {
  if (typeof share !== 'number' || !Number.isFinite(share)) return l('pinsRarityUnknown');
  const percent = share * 100;
  if (percent < 0.1) return l('pinsRarityUnderTenth');
  const shown = percent >= 10 ? Math.round(percent) : Math.round(percent * 10) / 10;
  return l('pinsRarityShare', shown);
}
