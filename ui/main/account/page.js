// The account feature as this page runs it: the telemetry queue, the account API client, the agent
// hub, teams, the account and the notifications, bound to the page state, its local storage, the
// native bridge, the clock and the texts. Built on first use, once the page state exists.
import { isEditingText, offerUnopenedLink, openExternalLink, showToast } from '../spine/actions.js';
import { insideShell, invokeNative } from '../spine/bridge.js';
import { DISCOVER_BASE_URL, GOOGLE_CLIENT_ID, MAKER_SITE_URL } from '../spine/constants.js';
import { currentLanguage, translate } from '../spine/locale.js';
import { navigateDashboard, renderApp, switchView } from '../spine/render.js';
import { timedFetch } from '../spine/requests.js';
import { services } from '../spine/services.js';
import { uiState } from '../spine/state.js';
import { pageTheme } from '../spine/theme.js';
import { compareVersions } from '../usage/snapshot-model.js';
import { recordHistory } from '../usage/snapshot.js';
import { createAccount } from './account-core.js';
import { createHub } from './hub-core.js';
import { createNotifications } from './notifications-core.js';
import { accountToken, proApiCalls, proApiRequest } from './pro-api.js';
import { announcementsPending, evaluatePins, grantPin, showOverlayBubble, syncPins } from './sibling-steps.js';
import { createTeams } from './team-core.js';
import { createTelemetry } from './telemetry-core.js';

const TOAST_MS = 4_000;
const SIGN_IN_LINK_TEXTS = Object.freeze({ copied: 'accountSignInLinkCopied', notCopied: 'accountSignInLinkNotCopied' });
const NEWS_TIMEOUT_MS = 15_000;

// The page's local storage, looked up at each access.
const pageStorage = {
  getItem: (key) => globalThis.localStorage.getItem(key),
  setItem: (key, value) => globalThis.localStorage.setItem(key, value),
  removeItem: (key) => globalThis.localStorage.removeItem(key),
};

// The update the settings' update check found, as the announcements read it, or null.
function availableUpdate() {
  const update = uiState.update;
  if (update?.state !== 'available') return null;
  return { available: true, hasInstaller: update.hasInstaller === true, version: update.version, prerelease: false, publishedAt: null };
}

async function fetchNews() {
  const language = currentLanguage();
  if (invokeNative) return invokeNative('fetch_discover', { path: 'news', period: 'week', lang: language, limit: 10 });
  const query = new URLSearchParams({ limit: '10', period: 'week', lang: language });
  const response = await timedFetch(`${DISCOVER_BASE_URL}/api/news?${query}`, { cache: 'no-store' }, NEWS_TIMEOUT_MS);
  if (!response.ok) throw new Error(`discover http ${response.status}`);
  return response.json();
}

const showsDashboardTab = (...tabs) => uiState.view === 'dashboard' && tabs.includes(uiState.dashboardTab);
const render = () => {
  if (!isEditingText()) renderApp();
};

function build() {
  const token = () => accountToken(uiState.account, insideShell);
  const request = (fields) =>
    proApiRequest(fields, { invoke: invokeNative, fetch: (...args) => globalThis.fetch(...args), origin: globalThis.location?.origin ?? '', makerSite: MAKER_SITE_URL });
  const api = proApiCalls({ request, baseUrl: () => services.accountApiBase, token });
  const now = () => Date.now();

  const telemetry = createTelemetry({
    state: () => uiState.telemetry,
    storage: pageStorage,
    invoke: invokeNative,
    context: () => ({ locale: currentLanguage(), mascot: uiState.mascot, view: uiState.view }),
    render: renderApp,
    randomUUID: globalThis.crypto?.randomUUID ? () => globalThis.crypto.randomUUID() : undefined,
  });
  const { trackEvent } = telemetry;
  const common = { state: uiState, storage: pageStorage, invoke: invokeNative, api, token, now, translate, trackEvent, render };

  const hub = createHub({
    ...common,
    showsDevices: () => showsDashboardTab('hub', 'devices'),
    recordHistory,
  });
  const pins = { evaluate: evaluatePins, sync: syncPins, grant: grantPin };
  const teams = createTeams({ ...common, language: currentLanguage, showsTeams: () => showsDashboardTab('team'), pins });
  const account = createAccount({
    ...common,
    fetch: (...args) => globalThis.fetch(...args),
    services: () => services,
    clientId: GOOGLE_CLIENT_ID,
    hub,
    teams,
    pins,
    toast: (text) => showToast(text, TOAST_MS),
    offerLink: (url) => offerUnopenedLink(url, SIGN_IN_LINK_TEXTS),
  });
  const notifications = createNotifications({
    ...common,
    now,
    timers: { setTimeout: (...args) => setTimeout(...args), clearTimeout: (id) => clearTimeout(id), setInterval: (...args) => setInterval(...args) },
    language: currentLanguage,
    showOverlayBubble,
    relay: { available: () => account.withToken(), send: (body) => api.relayNotification(body) },
    deviceId: () => String(uiState.deviceIdentity?.deviceId ?? uiState.deviceIdentity?.device_id ?? ''),
    switchedOff: (provider) => uiState.providerConfig?.providers?.[provider]?.enabled === false,
    news: {
      fetch: fetchNews,
      theme: () => pageTheme(uiState, globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches === true),
      pack: () => uiState.visualPack,
      clear: () => !announcementsPending(),
    },
    announcements: { fetch: (query) => api.announcements(query), releaseStats: () => api.releaseStats(), update: availableUpdate, isNewer: (a, b) => compareVersions(a, b) > 0 },
    navigate: {
      dashboard: (tab) => navigateDashboard(tab),
      settings: () => switchView('settings'),
      external: async (url) => openExternalLink(url),
    },
  });
  return { api, telemetry, hub, teams, account, notifications, token };
}

let parts = null;

// The account feature's parts on this page.
export const accountPage = () => (parts ??= build());
