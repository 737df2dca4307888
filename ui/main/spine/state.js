// The main page's one state object, `uiState`, and how it is built from local storage at start.
// `createUiState` is pure: it reads the storage it is given (and may move legacy keys), and takes
// the page's facts (inside the shell, document visible, the clock, the usage stores) as arguments.
// The page builds the object once; Parts change its fields in place and render afterwards.
import { normalizeMascot, MASCOT_STYLE_KEY } from './mascots.js';
import { readSelectedTab, readStoredSubviews, routeForTab } from './routes.js';
import { accountScreenFields, readStoredAccount } from './account-state.js';
import { DEFAULT_CONNECTOR_ENDPOINT, NOTIFICATION_INBOX_LIMIT } from './constants.js';
import { isDayKey, localDayKey } from './time.js';
import { readQuietHours } from './quiet-hours.js';
import { clampNumber, guarded, legacyKeysOf, storageFlag, storageJson, storageNumber, storageRead } from './storage.js';

// The page's state. Filled once at start-up and never replaced as a whole.
export const uiState = {};

export function initUiState(fields) {
  return Object.assign(uiState, fields);
}

const oneOf = (value, allowed, fallback) => (allowed.includes(value) ? value : fallback);
const plainObject = (value) => (value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null);

export { localDayKey };

function readStringList(storage, key) {
  const list = storageJson(storage, key, []);
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  for (const item of list) if (typeof item === 'string' && item.trim() !== '') seen.add(item);
  return [...seen];
}

// A stored list with each element as text; anything but a list reads as an empty list.
function readTextList(storage, key) {
  const list = storageJson(storage, key, []);
  return Array.isArray(list) ? list.map((item) => String(item)) : [];
}

// Instance id -> alias, in a map without prototype (the ids come from the connector).
function readAliases(storage) {
  const stored = plainObject(storageJson(storage, 'norvel.providers.aliases', {})) ?? {};
  const aliases = Object.create(null);
  for (const [id, alias] of Object.entries(stored)) {
    const text = typeof alias === 'string' ? alias.trim() : '';
    if (id !== '' && text) aliases[id] = text;
  }
  return aliases;
}

function readDisplayModes(storage) {
  const stored = plainObject(storageJson(storage, 'norvel.limits.displayModes', {})) ?? {};
  return Object.fromEntries(Object.entries(stored).filter(([, mode]) => mode === 'used' || mode === 'remaining'));
}

const INSIGHTS_PANELS = ['byProvider', 'modelMix', 'activity', 'tools', 'mcp', 'shell', 'findings'];
const DEFAULT_INSIGHTS_PANELS = ['byProvider', 'modelMix', 'findings'];

function readInsightsPanels(storage) {
  const stored = storage.getItem('norvel.dashboard.insightsPanels');
  if (!stored) return [...DEFAULT_INSIGHTS_PANELS];
  return stored.split(',').filter((panel) => INSIGHTS_PANELS.includes(panel));
}

// Monthly budgets by provider id (remote ids, so the record has no prototype to reach).
function readBudgets(storage) {
  const budgets = Object.create(null);
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (!key?.startsWith('norvel.budget.') || key.length === 'norvel.budget.'.length) continue;
    const cap = Number(storage.getItem(key));
    if (Number.isFinite(cap) && cap > 0) budgets[key.slice('norvel.budget.'.length)] = cap;
  }
  return budgets;
}

function readInbox(storage) {
  const stored = storageJson(storage, 'norvel.notifications.inbox.records.v1', []);
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((record) => plainObject(record) && record.id && record.title)
    .slice(0, NOTIFICATION_INBOX_LIMIT)
    .map((record) => ({
      id: String(record.id),
      title: String(record.title),
      body: record.body ?? '',
      subtitle: record.subtitle ?? '',
      category: record.category || 'general',
      state: record.state || 'delivered',
      createdAt: record.createdAt ?? null,
      openedAt: record.openedAt ?? null,
      source: record.source || 'local',
      destination: record.destination ?? '',
    }));
}

const defaultConnectStatus = (id) => ({
  id,
  cliInstalled: false,
  cliPath: null,
  connected: false,
  credentialSource: null,
  accountLabel: null,
  planLabel: null,
  expiresAt: null,
  lastError: null,
});

export const FESTIVAL_ENABLED_KEY = 'norvel.festivalNotice.enabled';
export const FESTIVAL_DISMISSED_KEY = 'norvel.festivalNotice.dismissedIDs';

// The popover's festival notice switch (on unless "0" or "false") and the dismissed notice ids.
export function readFestivalFlags(storage) {
  const enabled = storage.getItem(FESTIVAL_ENABLED_KEY);
  const dismissed = storageJson(storage, FESTIVAL_DISMISSED_KEY, []);
  return {
    enabled: enabled !== '0' && enabled !== 'false',
    dismissed: Array.isArray(dismissed) ? dismissed.filter((id) => typeof id === 'string') : [],
  };
}

const emptyFeed = () => ({ cards: [], loading: false, error: '', source: 'fallback', fetchedAt: 0, period: '' });

export const emptyUsageStores = () => ({
  history: {},
  historyBaselines: {},
  hourlyUsage: { days: {}, lastTodayByProvider: {}, lastDayKey: '' },
  projectDaily: { days: {} },
  projectDays: {},
});

// Every field of `uiState` with its value at start.
//   storage: the page's local storage; insideShell: whether the native bridge is present;
//   documentVisible: whether the document shows now; now: the clock's Date;
//   usageStores: the loaded usage history stores; sponsorBanner: the sponsor controller's state.
export function createUiState({
  storage,
  insideShell,
  documentVisible = true,
  now = new Date(),
  usageStores = emptyUsageStores(),
  sponsorBanner = {},
}) {
  const dashboardTab = readSelectedTab(storage);
  const storedSubviews = readStoredSubviews(storage);
  const categories = {
    updates: storageFlag(storage, 'norvel.notifications.updates', [], true),
    quota: storageFlag(storage, 'norvel.notifications.quota', [], true),
    pins: storageFlag(storage, 'norvel.notifications.pins', [], true),
    news: storageFlag(storage, 'norvel.notifications.news', legacyKeysOf('norvel.notifications.news'), true),
    announcements: storageFlag(storage, 'norvel.notifications.announcements', [], true),
  };
  const reportEnd = storage.getItem('norvel.reports.endDate');
  const hidden = (storage.getItem('norvel.providers.hidden') ?? '').split(',').filter(Boolean);

  return {
    // View, windows and input
    view: 'popover',
    windowVisible: insideShell ? false : documentVisible,
    toast: '',
    settingsTab: 'general',
    devKitUnlocked: storage.getItem('norVel.devKitUnlocked') === '1',
    telemetrySettingsOpen: false,
    quitQuestionOpen: false,
    corvaneModalOpen: false,
    corvaneSlide: 0,
    reportPreviewOpen: false,
    dashboardTab,
    dashboardRoute: routeForTab(dashboardTab, storedSubviews),
    providerDetailOpen: false,
    festivalNotice: readFestivalFlags(storage),

    // Appearance and pet
    language: storageRead(storage, 'norVel.appLanguage', legacyKeysOf('norVel.appLanguage')) || 'system',
    appearance: oneOf(storageRead(storage, 'norvel.appearance', legacyKeysOf('norvel.appearance')), ['system', 'light', 'dark'], 'system'),
    visualPack: storage.getItem('norvel.visualPack') === 'cli' ? 'cli' : 'classic',
    mascot: normalizeMascot(storage.getItem(MASCOT_STYLE_KEY)),
    stage: 'sleeping',

    // Snapshot, connector and system
    snapshot: null,
    systemMetrics: null,
    liveUsage: { loading: false, latest: null, error: '', loadedAt: 0 },
    connectorInstalling: false,
    connectorInstall: { phase: 'idle', logTail: '', completedAt: '' },
    // The connector address in use, as the native side names it; the fixed one until it answers.
    connectorEndpoint: DEFAULT_CONNECTOR_ENDPOINT,
    // Whether the native side can run the connector's installer here: null until it has said.
    connectorInstallerAvailable: null,
    connectorDiagnostics: { health: 'unknown', checking: false, doctor: null, error: '', supportBundlePath: '' },
    autoOnboardingChecked: false,
    smartCheck: {
      phase: 'idle',
      steps: ['connector', 'providers', 'desktopApps', 'rollup'].map((id) => ({ id, status: 'pending', detail: '' })),
      summary: null,
      error: '',
    },
    setupAutomation: { running: false, status: '', error: '' },
    startup: { enabled: false, status: 'unknown', message: '', loading: false },
    deviceIdentity: null,
    intelligence: { statuses: {}, registries: {}, loadedAt: 0, loading: false },
    cliVersions: [],
    update: {
      state: 'idle',
      lastCheckedAt: Number(storageRead(storage, 'norvel.updates.lastCheckedAt', legacyKeysOf('norvel.updates.lastCheckedAt'))) || 0,
    },
    resetCreditConfirm: '',
    resetCreditBusy: false,
    resetCreditError: '',

    // Overlay
    overlayEnabled: storage.getItem('norVel.overlay.enabled') !== '0',
    overlayPosition: storage.getItem('norVel.overlay.position') === 'bottom' ? 'bottom' : 'top',
    overlayUsageWindow: oneOf(storage.getItem('norVel.overlay.usageWindow'), ['daily', 'weekly'], 'weekly'),
    overlayPinnedProviders: readTextList(storage, 'norVel.overlay.pinnedProviders'),
    overlayHideMascot: storage.getItem('norVel.overlay.hidesMascot') === '1',
    overlayShowUsage: storage.getItem('norVel.overlay.showUsage') !== '0',
    overlayShowResources: storage.getItem('norVel.overlay.showResources') !== '0',
    overlayOpacity: clampNumber(storageNumber(storage, 'norVel.overlay.opacity', 0.96), 0.35, 1, 0.96),
    overlayScale: clampNumber(storageNumber(storage, 'norVel.overlay.scale', 1), 0.75, 1.5, 1),
    overlayAppearance: oneOf(storage.getItem('norVel.overlay.appearance'), ['system', 'light', 'dark'], 'system'),
    overlayReducedMotion: storage.getItem('norVel.overlay.reducedMotion') === '1',
    overlayCustomX: storageNumber(storage, 'norVel.overlay.customX', null),
    overlayCustomY: storageNumber(storage, 'norVel.overlay.customY', null),

    // Usage data, history and reports
    history: usageStores.history,
    historyBaselines: usageStores.historyBaselines,
    hourlyUsage: usageStores.hourlyUsage,
    projectDaily: usageStores.projectDaily,
    historyRange: oneOf(storage.getItem('norvel.history.range'), ['7', '30', '90', '365', 'all'], '30'),
    historyChartMode: storage.getItem('norvel.history.chartMode') === 'cumulative' ? 'cumulative' : 'daily',
    selectedHistoryDay: '',
    expandedProjects: new Set(),
    reports: {
      period: oneOf(storage.getItem('norvel.reports.period'), ['daily', 'weekly', 'monthly'], 'weekly'),
      endDate: isDayKey(reportEnd) ? reportEnd : localDayKey(now),
      status: '',
    },
    recap: { card: null, period: 'weekly' },
    modelDiscovery: { toast: null },

    // Limits, insights, trends and discover
    limitsDisplayModes: readDisplayModes(storage),
    usageLimitsFilter: 'all',
    usageLimitsSelectedID: '',
    usageLimitsProviderOrder: [],
    budgets: readBudgets(storage),
    insightsPanels: readInsightsPanels(storage),
    trends: { payload: plainObject(storageJson(storage, 'norvel.trends.payload.v1', null)), loading: false, error: '', fetchedAt: 0 },
    discover: {
      mode: storage.getItem('norVel.discover.mode') === 'store' ? 'store' : 'news',
      period: oneOf(storage.getItem('norVel.discover.period'), ['week', 'month', 'all'], 'week'),
      search: '',
      category: null,
      feeds: { news: emptyFeed(), store: emptyFeed() },
    },

    // Providers
    selectedDrilldownProvider: storage.getItem('norVel.drilldown.provider') || 'codex',
    providerHidden: new Set(hidden),
    providersOrder: readStringList(storage, 'norvel.providers.order'),
    providerAliases: readAliases(storage),
    providersSelectedID: '',
    providersRenamingInstanceID: '',
    providerConfig: { providers: {}, desktopApps: {}, loading: false, writeError: '', loadedAt: 0 },
    providerConnect: {
      items: ['claude', 'codex', 'grok'].map(defaultConnectStatus),
      connectingId: '',
      message: '',
      error: '',
      loadedAt: 0,
    },

    // Notifications, announcements and sponsor
    notifications: {
      masterEnabled: storageFlag(storage, 'norvel.notifications.master', [], true),
      categories,
      inbox: readInbox(storage),
      quotaAttention: {},
      quotaPrevious: { short: {}, weekly: {} },
      quotaLastAlertAt: {},
      quotaResetLastFired: {},
      quietHours: readQuietHours(storage),
      heldQuietHours: [],
      quietHoursTimer: 0,
      coalescer: { bursts: {} },
    },
    newsNotificationsEnabled: categories.news,
    announcements: { items: [], loading: false, statusKey: '', fetchedAt: 0, source: 'fallback' },
    sponsorBannerEnabled: storageFlag(storage, 'norvel.sponsorBanner.enabled', legacyKeysOf('norvel.sponsorBanner.enabled'), true),
    sponsorBanner,
    sponsorMetrics: { queue: [], inFlight: false, impressionTimer: 0 },

    // Account, hub, teams, pins and telemetry
    account: { ...readStoredAccount(storage, { insideShell, now: now.getTime() }), ...accountScreenFields(), tokenInput: '' },
    pro: { consecutiveUnauthorized: 0 },
    proReadiness: { report: null, loading: false, error: '', fetchedAt: 0, connectorPreparing: false, connectorStatus: '' },
    selectedHubDevice: 'work-windows',
    hub: {
      summary: null,
      source: 'localDemo',
      loading: false,
      error: '',
      fetchedAt: 0,
      registering: false,
      syncingRollup: false,
      mutatingDevice: false,
      renamingDeviceId: '',
      renameDraft: '',
      removingDeviceId: '',
      status: '',
      rollupEnabled: storage.getItem('norvel.pro.rollupUploadEnabled') === '1',
    },
    team: {
      newTeamName: '',
      inviteCode: '',
      status: '',
      copied: false,
      selectedTeamId: '',
      source: 'needsSignIn',
      teams: [],
      dashboards: [],
      invites: {},
      loading: false,
      fetchedAt: 0,
      confirming: null,
    },
    pins: {
      viewMode: storage.getItem('norvel.pins.viewMode') === 'list' ? 'list' : 'board',
      unlocked: plainObject(storageJson(storage, 'norvel.pins.unlocked', {})) ?? {},
      badgePinId: storage.getItem('norvel.pins.popoverBadgePin') ?? '',
      remoteOverlay: storageJson(storage, 'norvel.pins.remoteConfig', null),
      rarity: storageJson(storage, 'norvel.pins.rarity', null),
      publicIDs: plainObject(storageJson(storage, 'norvel.pins.publicIDs', {})) ?? {},
      projectDays: usageStores.projectDays ?? {},
      remoteFetchedAt: storageNumber(storage, 'norvel.pins.remoteConfigAt', 0),
      rarityFetchedAt: storageNumber(storage, 'norvel.pins.rarityAt', 0),
      hasRarityFeed: storage.getItem('norvel.pins.rarity') !== null,
      selectedPinId: '',
      loading: false,
      syncing: false,
      status: '',
      lastLivePassAt: 0,
      quotaTracker: { dayKey: '', windows: {}, pendingResetEvents: [], exhaustionMarkers: [], exhaustionCount: 0 },
      ceremonyPinId: '',
      ceremonyQueue: [],
      popoverToastPinId: '',
      popoverToastQueue: [],
    },
    telemetry: {
      configured: false,
      enabled: storageFlag(storage, 'norvel.telemetry.optedIn', legacyKeysOf('norvel.telemetry.optedIn'), true),
      queue: [],
      lastConnectorStatus: '',
      lastUsageSampleAt: 0,
    },
  };
}

// The tray animation setting: "0" is off; anything else, or a storage failure, is on.
export function trayAnimationEnabled(storage) {
  return guarded(() => storage.getItem('norvel.tray.animate') !== '0', true);
}
