// The notification inbox, the coalescing of bursts, the release of notifications held through
// quiet hours, and the announcements that join the inbox. Pure: clock, randomness and texts are
// passed in.
import { HOST_PLATFORM, NOTIFICATION_COALESCE_MS, NOTIFICATION_INBOX_LIMIT } from '../spine/constants.js';
import { quietPeriodEnd } from '../spine/quiet-hours.js';
import { isPlainObject, objectOr } from '../usage/numbers.js';

export const INBOX_KEY = 'norvel.notifications.inbox.records.v1';
export const SEEN_ANNOUNCEMENTS_KEY = 'norvel.announcements.seen.v1';
export const LATEST_NEWS_KEY = 'norvel.discover.latestNewsID';
export const CATEGORY_KEYS = Object.freeze({
  updates: 'norvel.notifications.updates',
  quota: 'norvel.notifications.quota',
  pins: 'norvel.notifications.pins',
  news: 'norvel.notifications.news',
  announcements: 'norvel.notifications.announcements',
});
export const LEGACY_NEWS_KEYS = ['norVel.newsNotifications.enabled'];
export const MASTER_KEY = 'norvel.notifications.master';

const MAX_TIMER_MS = 2_147_483_647;
const textOf = (value) => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));

// ---- Inbox ----

// The inbox record of a payload.
export function inboxRecord(payload, category, state, now, random = Math.random) {
  const info = objectOr(payload?.userInfo);
  const id = textOf(payload?.identifier || payload?.id) || `norvel.notification.${now}.${random().toString(16).slice(2, 10)}`;
  return {
    id,
    title: textOf(payload?.title),
    body: textOf(payload?.body),
    subtitle: textOf(payload?.subtitle),
    category: category || textOf(payload?.categoryIdentifier) || 'general',
    state,
    createdAt: new Date(now).toISOString(),
    openedAt: null,
    source: textOf(payload?.source) || 'local',
    destination: textOf(payload?.destination || info.destination || info.kind),
  };
}

// The inbox with `record` first, replacing a record of the same id, at most 120 records.
export const inboxWith = (inbox, record) => [record, ...inbox.filter((item) => item.id !== record.id)].slice(0, NOTIFICATION_INBOX_LIMIT);

export const unreadCount = (inbox) => inbox.filter((record) => !record.openedAt && record.state !== 'opened').length;

// ---- Coalescing ----

export const kindOf = (payload) => textOf(payload?.userInfo?.kind || payload?.categoryIdentifier || payload?.kind) || 'general';

function summaryTitle(kind, category, entries, translate) {
  const count = entries.length;
  if (category === 'pins') return translate('notificationsCoalescedPinsTitle', count);
  if (kind === 'quota_alert') {
    const providers = new Set(entries.map((entry) => entry.provider));
    const distinct = entries.every((entry) => entry.provider !== '') && providers.size === count;
    return translate(distinct && count >= 2 ? 'notificationsCoalescedProvidersTitle' : 'notificationsCoalescedAlertsTitle', count);
  }
  if (kind === 'quota_reset') return translate('notificationsCoalescedResetsTitle', count);
  return translate('notificationsCoalescedTitle', count);
}

// Adds a payload to its burst (a new one unless the last entry is at most five minutes old) and
// gives the payload to show: as it is for the burst's first entry, else a summary of the burst.
// Changes `bursts` in place; `undo()` takes the entry back out (a failed show).
export function coalesce(bursts, payload, category, { now, translate }) {
  const kind = kindOf(payload);
  const key = `${category || textOf(payload?.categoryIdentifier) || 'general'}.${kind}`;
  let burst = bursts[key];
  if (!burst || burst.entries.length === 0 || now - burst.entries.at(-1).time > NOTIFICATION_COALESCE_MS) {
    burst = { identifier: `norvel.coalesced.${key}.${Math.floor(now / 1000)}`, entries: [] };
    bursts[key] = burst;
  }
  const entry = { time: now, title: textOf(payload?.title), provider: textOf(payload?.userInfo?.provider) };
  burst.entries.push(entry);
  const undo = () => {
    burst.entries = burst.entries.filter((item) => item !== entry);
    if (burst.entries.length === 0 && bursts[key] === burst) delete bursts[key];
  };
  if (burst.entries.length === 1) return { payload: { ...payload, identifier: burst.identifier }, undo };
  const entries = burst.entries;
  return {
    payload: {
      ...payload,
      identifier: burst.identifier,
      title: summaryTitle(kind, category, entries, translate),
      body: entries.map((item) => item.title).filter(Boolean).join('\n'),
      userInfo: { ...objectOr(payload?.userInfo), kind, coalesced: true, count: entries.length },
    },
    undo,
  };
}

// How long until held notifications are released: 250 ms past the end of the quiet period, but no
// sooner than one second and within what a timer can wait.
export function releaseDelay(quiet, now) {
  const end = quietPeriodEnd(quiet, new Date(now)).getTime() + 250;
  return Math.min(MAX_TIMER_MS, Math.max(1_000, end - now));
}

// ---- Announcements ----

export function normalizeAnnouncement(item) {
  if (!isPlainObject(item)) return null;
  const id = textOf(item.id);
  const title = textOf(item.title);
  if (id === '' || title === '') return null;
  return {
    id,
    audience: textOf(item.audience) || 'all',
    severity: textOf(item.severity) || 'info',
    title,
    body: textOf(item.body),
    ctaTitle: textOf(item.ctaTitle ?? item.cta_title),
    ctaURL: textOf(item.ctaURL ?? item.cta_url),
    startsAt: item.startsAt ?? item.starts_at ?? null,
    endsAt: item.endsAt ?? item.ends_at ?? null,
  };
}

// Our own announcements keep their text keys (`keys`: field -> [key, ...values]) beside the texts
// of the language they were built in, so the panel shows them in the language of the moment.
export function fallbackAnnouncements(translate) {
  const item = (id, severity, prefix, link) => {
    const keys = { title: [`${prefix}Title`], body: [`${prefix}Body`], ctaTitle: [`${prefix}CTA`] };
    return {
      id,
      audience: 'all',
      severity,
      title: translate(...keys.title),
      body: translate(...keys.body),
      ctaTitle: translate(...keys.ctaTitle),
      ctaURL: link,
      startsAt: null,
      endsAt: null,
      keys,
    };
  };
  return [
    item('local-agent-hub-preview', 'info', 'announcementFallbackAgentHub', 'norvel://agent-hub'),
    item('local-report-export', 'info', 'announcementFallbackReports', 'norvel://reports'),
    item('local-notification-permission', 'setup', 'announcementFallbackNotifications', 'norvel://settings/notifications'),
  ];
}

// The release-stats platforms that describe this system's download, in order of preference.
export const RELEASE_PLATFORMS =
  HOST_PLATFORM === 'windows' ? ['windows', 'windows_x64', 'windows_nsis', 'windows_direct', 'win64'] : [HOST_PLATFORM, `${HOST_PLATFORM}_x64`];

// The announcement of a newer release, or null when `latest` is not newer than `current`.
//   latest: {version, prerelease, publishedAt}; isNewer(a, b): whether version a is newer than b.
export function releaseAnnouncement(latest, { current, isNewer, translate }) {
  const version = textOf(latest?.version).replace(/^v/i, '').split('-')[0];
  if (version === '' || !isNewer(version, current)) return null;
  const keys = { title: ['updateAvailable', version], body: ['updateInstallHint'], ctaTitle: ['updateInstall'] };
  return {
    id: `release.${HOST_PLATFORM}.${version}`,
    audience: 'all',
    severity: latest.prerelease ? 'info' : 'success',
    title: translate(...keys.title),
    body: translate(...keys.body),
    ctaTitle: translate(...keys.ctaTitle),
    ctaURL: 'norvel://settings/updates',
    startsAt: latest.publishedAt ?? null,
    endsAt: null,
    keys,
  };
}

// The list of announcements: release first, then the items (or the fallbacks), first of an id wins.
// Only our own announcements (the release and the fallbacks) keep their text keys.
export function announcementList(release, items, fallbacks) {
  const seen = new Set();
  const list = [];
  const own = new Set([release, ...fallbacks]);
  for (const item of [release, ...(items.length > 0 ? items : fallbacks)]) {
    const announcement = item && normalizeAnnouncement(item);
    if (!announcement || seen.has(announcement.id)) continue;
    seen.add(announcement.id);
    list.push(own.has(item) && isPlainObject(item.keys) ? { ...announcement, keys: item.keys } : announcement);
  }
  return list;
}

// An announcement's text for a field in the language of the moment: from its keys when it has
// them, else as the service sent it.
export function announcementText(item, field, translate) {
  const key = item?.keys?.[field];
  return Array.isArray(key) && key.length > 0 ? translate(...key) : textOf(item?.[field]);
}

// The stored ids of announcements already put into the inbox (a JSON list, or an older
// comma-separated text).
export function readSeenAnnouncements(text) {
  if (text === null || text === undefined || text === '') return [];
  try {
    const parsed = JSON.parse(text);
    if (Array.isArray(parsed)) return parsed.filter((id) => typeof id === 'string' && id !== '');
  } catch {
    // An older form.
  }
  return String(text).split(',').map((id) => id.trim()).filter(Boolean);
}

// What opening an announcement link does: the agent hub, reports, the settings view, the browser,
// or nothing.
export function announcementTarget(link) {
  const text = textOf(link).trim();
  if (text === 'norvel://agent-hub') return { kind: 'hub' };
  if (text === 'norvel://reports') return { kind: 'reports' };
  if (text.startsWith('norvel://settings')) return { kind: 'settings' };
  if (/^https?:\/\//i.test(text)) return { kind: 'external', url: text };
  return { kind: 'none' };
}
