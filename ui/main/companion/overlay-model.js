// What the main page sends the overlay bar: the one-line quota text per provider (the menu-bar
// model), the whole "overlay-data" payload and the "overlay-bubble" payload. Pure: the snapshot,
// the settings and the texts come in as arguments.
import { accountHint, accountRemainingPercent, ERROR_STATUSES, SIGN_IN_REASONS } from '../usage/quota.js';
import { clampPercent, isPlainObject, numberAt } from '../usage/numbers.js';

export const SHORT_TAGS = Object.freeze({
  codex: 'co',
  claude: 'cl',
  grok: 'gr',
  gemini: 'ge',
  kimi: 'ki',
  copilot: 'cp',
  opencode: 'oc',
  antigravity: 'ag',
  cursor: 'cu',
  hermes: 'he',
});

const DISPLAY_ORDER = Object.freeze(['codex', 'claude', 'grok', 'gemini', 'kimi', 'copilot', 'opencode', 'antigravity', 'cursor', 'hermes']);
const OTHER_ORDER = DISPLAY_ORDER.length;

export const shortTag = (id) => (Object.hasOwn(SHORT_TAGS, id) ? SHORT_TAGS[id] : String(id).toLowerCase().slice(0, 2));
export const displayOrder = (id) => (DISPLAY_ORDER.includes(id) ? DISPLAY_ORDER.indexOf(id) : OTHER_ORDER);

const WEEKLY_PATTERN = /7d|168h|week|seven[_\-\s]?day|7\s*일|주/;
const DAILY_PATTERN = /5h|24h|hour|session|day|daily|five[_\-\s]?hour|5\s*시간|일간|일/;

// The text that names a quota entry's window: its window, id, label and name, lower-cased.
function windowText(quota) {
  return ['window', 'id', 'label', 'name']
    .map((key) => quota[key])
    .filter((value) => value !== undefined && value !== null && value !== '')
    .join(' ')
    .toLowerCase();
}

// "weekly", "daily" or null: which quota window an entry belongs to.
export function quotaWindowOf(quota) {
  const text = windowText(quota);
  if (WEEKLY_PATTERN.test(text)) return 'weekly';
  if (DAILY_PATTERN.test(text)) return 'daily';
  return null;
}

const quotasOf = (limits) => (Array.isArray(limits?.quotas) ? limits.quotas.filter(isPlainObject) : []);

const SUMMARY_KEYS = Object.freeze([
  'weeklyUsedPercent',
  'weekly_used_percent',
  'weeklyRemainingPercent',
  'weekly_remaining_percent',
  'shortUsedPercent',
  'short_used_percent',
  'shortRemainingPercent',
  'short_remaining_percent',
]);

// Whether a limits object carries any quota figure.
export function hasQuotaData(limits) {
  if (!isPlainObject(limits)) return false;
  if (quotasOf(limits).some((quota) => accountRemainingPercent(quota) !== null)) return true;
  return SUMMARY_KEYS.some((key) => numberAt(limits, [key]) !== null);
}

// The remaining percentage of a limits object for window `w` ("daily", else weekly), or null
// when the snapshot is stale or the limits are unusable. `checkReason` also refuses sign-in
// reasons (instances do; a provider's own limits do not).
export function limitsRemaining(limits, w, { stale, checkReason }) {
  const own = isPlainObject(limits) ? limits : {};
  if (stale || own.stale === true || ERROR_STATUSES.includes(own.status)) return null;
  if (checkReason && SIGN_IN_REASONS.includes(own.reason)) return null;
  const window = w === 'daily' ? 'daily' : 'weekly';
  const values = quotasOf(own)
    .filter((quota) => quotaWindowOf(quota) === window)
    .map(accountRemainingPercent)
    .filter((value) => value !== null);
  if (values.length > 0) return Math.min(...values);
  const prefix = window === 'daily' ? 'short' : 'weekly';
  const remaining = numberAt(own, [`${prefix}RemainingPercent`, `${prefix}_remaining_percent`]);
  if (remaining !== null) return clampPercent(remaining);
  const used = numberAt(own, [`${prefix}UsedPercent`, `${prefix}_used_percent`]);
  return used === null ? null : clampPercent(100 - used);
}

export function snapshotIsStale(snapshot) {
  return snapshot?.stale === true || snapshot?.activity?.status === 'stale' || snapshot?.snapshotFreshness?.status === 'stale';
}

const percentText = (value) => (value === null ? '—' : `${Math.round(value)}%`);
const instanceProvider = (instance) => String(instance?.providerID || instance?.provider || '');

function groupText(group) {
  const { tag, accounts, remaining } = group;
  if (accounts.length === 0) return `${tag} ${percentText(remaining)}`;
  if (accounts.length === 1) return `${tag} ${percentText(accounts[0].remaining)}`;
  return `${tag} ${accounts.map((account) => `${account.hint} ${percentText(account.remaining)}`).join(' / ')}`;
}

const hasRemaining = (group) => group.remaining !== null || group.accounts.some((account) => account.remaining !== null);
const byId = (a, b) => a.id.localeCompare(b.id);

// The menu-bar model of a snapshot for quota window `window` ("daily", else "weekly") and the
// pinned provider ids: one group per provider shown, its text, and the tooltip of all texts.
export function buildMenuBarModel(snapshot, window, pinned = []) {
  const w = window === 'daily' ? 'daily' : 'weekly';
  const instances = Array.isArray(snapshot?.providerInstances) ? snapshot.providerInstances.filter(isPlainObject) : [];
  const counts = isPlainObject(snapshot?.activity?.countsByProvider) ? snapshot.activity.countsByProvider : {};
  const providers = isPlainObject(snapshot?.providers) ? snapshot.providers : {};
  const stale = snapshotIsStale(snapshot);
  const pins = Array.isArray(pinned) ? pinned.map(String) : [];

  const ids = [];
  for (const id of [...Object.keys(providers), ...Object.keys(counts), ...instances.map(instanceProvider)]) {
    if (id !== '' && !ids.includes(id)) ids.push(id);
  }

  const groups = [];
  for (const id of ids) {
    const own = instances.filter((instance) => instanceProvider(instance) === id);
    const accounts = own.map((instance) => ({
      id: String(instance.id ?? ''),
      hint: accountHint(instance),
      remaining: limitsRemaining(instance.limits, w, { stale, checkReason: true }),
    }));
    const entry = isPlainObject(providers[id]) ? providers[id] : {};
    const remaining = own.length === 0 ? limitsRemaining(entry.limits, w, { stale, checkReason: false }) : null;
    const active = Number(counts[id]) > 0 || own.some((instance) => instance.active === true);
    const quotaData = own.some((instance) => hasQuotaData(instance.limits)) || hasQuotaData(entry.limits);
    const group = { id, tag: shortTag(id), accounts, remaining, active, order: displayOrder(id) };
    if (!pins.includes(id) && !hasRemaining(group) && !quotaData) continue;
    groups.push({ ...group, text: groupText(group) });
  }

  let shown;
  if (pins.length > 0) {
    shown = groups.filter((group) => pins.includes(group.id)).sort((a, b) => a.order - b.order || byId(a, b));
  } else {
    shown = groups.sort(
      (a, b) => Number(hasRemaining(b)) - Number(hasRemaining(a)) || Number(b.active) - Number(a.active) || a.order - b.order || byId(a, b),
    );
  }
  return { groups: shown, text: shown[0]?.text ?? '', tooltip: shown.map((group) => group.text).join('  ') };
}

// The overlay's theme: dark in the terminal pack; else its own choice when light or dark; else
// the main page's theme.
export function overlayTheme(state, pageTheme) {
  if (state.visualPack === 'cli') return 'dark';
  if (state.overlayAppearance === 'light' || state.overlayAppearance === 'dark') return state.overlayAppearance;
  return pageTheme === 'dark' ? 'dark' : 'light';
}

// The "overlay-data" payload of the page's state. `pageTheme` is the main page's resolved theme,
// `locale` the effective language and `l` the text lookup.
export function buildOverlayPayload(state, { pageTheme, locale, l }) {
  return {
    stage: state.stage,
    theme: overlayTheme(state, pageTheme),
    pack: state.visualPack,
    locale,
    menuBar: buildMenuBarModel(state.snapshot, state.overlayUsageWindow === 'daily' ? 'daily' : 'weekly', state.overlayPinnedProviders),
    showUsage: state.overlayShowUsage,
    showResources: state.overlayShowResources,
    opacity: state.overlayOpacity,
    scale: state.overlayScale,
    reducedMotion: state.overlayReducedMotion,
    hidesMascot: state.overlayHideMascot,
    // Only a popover that shows holds the bar's text still; the view stays "popover" after the
    // window hides, and the bar must then follow the snapshots again.
    popoverOpen: state.view === 'popover' && state.windowVisible === true,
    settingsLabel: l('settings'),
    dashboardLabel: l('dashboard'),
    hideLabel: l('overlayDisable'),
    cpuLabel: l('overlayCpuShort'),
    memoryLabel: l('overlayMemoryShort'),
  };
}

export const DEFAULT_BUBBLE_MS = 8_000;

// The "overlay-bubble" payload of a notification record.
export function buildBubblePayload(notification, category, durationMs = DEFAULT_BUBBLE_MS) {
  const record = isPlainObject(notification) ? notification : {};
  const info = isPlainObject(record.userInfo) ? record.userInfo : {};
  const destination = record.destination || info.destination || '';
  const provider = info.provider === undefined || info.provider === null || info.provider === '' ? null : String(info.provider);
  return {
    title: record.title ? String(record.title) : 'Nor Vel',
    body: record.body ? String(record.body) : '',
    category,
    destination: String(destination),
    provider,
    durationMs,
  };
}

// What the release reveal does: "remember" the release without showing it before the first-run
// set-up is complete (a fresh installation never gets the announcement), "none" while the overlay
// is off or once the release was shown, else "show".
export function releaseRevealStep({ setupComplete, overlayEnabled, shownId }, releaseId) {
  if (!setupComplete) return 'remember';
  if (!overlayEnabled || shownId === releaseId) return 'none';
  return 'show';
}
