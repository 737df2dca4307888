// The main page joined as main.js joins it, in Node: the spine's tables filled by the join
// modules, a state built from storage, native events delivered through their registered handlers,
// and every registered view, layer and dashboard screen rendered through the render context. The
// document counts as hidden here, so the renders the page's own code asks for do nothing, and
// these renders are the only ones.
import fs from 'node:fs';
import { addAccountViews } from '../../../main/account/views.js';
import { addCompanionViews } from '../../../main/companion/views.js';
import { addDashboardViews } from '../../../main/dashboard/views.js';
import { resolveRoute } from '../../../main/spine/routes.js';
import { addHistoryViews } from '../../../main/history/views.js';
import { addProvidersViews } from '../../../main/providers/views.js';
import { deliverNativeEvent } from '../../../main/spine/native-events.js';
import { currentRenderContext, renderWindow } from '../../../main/spine/render.js';
import { LAYERS, PROVIDER_DETAIL, registeredLayers, registeredViews, ROUTE_KEYS } from '../../../main/spine/screens.js';
import { createUiState, initUiState, uiState } from '../../../main/spine/state.js';
import { addUsageModel } from '../../../main/usage/model.js';
import { MemoryStorage } from './memory-storage.mjs';

globalThis.document ??= { hidden: true };

addUsageModel();
addDashboardViews();
addProvidersViews();
addHistoryViews();
addAccountViews();
addCompanionViews();

export const FIRST_RUN_DONE = Object.freeze({
  didCompleteFirstRunSetup: '1',
  didAutoShowConnectorOnboarding: '1',
  'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09',
  'norvel.models.seeded': '1',
});

// A fresh page state from `entries` of local storage; returns `uiState`.
export function startPage(entries = FIRST_RUN_DONE) {
  globalThis.localStorage = new MemoryStorage(entries);
  for (const key of Object.keys(uiState)) delete uiState[key];
  return initUiState(createUiState({ storage: globalThis.localStorage, insideShell: false }));
}

export const deliver = deliverNativeEvent;

export const fixture = JSON.parse(fs.readFileSync(new URL('../../../../tests/fixtures/connector-snapshot.json', import.meta.url), 'utf8'));
export const liveUsageFixture = JSON.parse(fs.readFileSync(new URL('../../../../tests/fixtures/connector-usage.json', import.meta.url), 'utf8'));

// The fixture as the connector would send it now: made a moment ago, today's counters current.
export function freshSnapshot(changes = {}) {
  const snapshot = structuredClone(fixture);
  snapshot.source = 'connector';
  snapshot.generatedAt = new Date(Date.now() - 30_000).toISOString();
  return Object.assign(snapshot, changes);
}

// A snapshot that draws the rarer parts: a blocked account with an alternative and reset passes,
// renewals, a balance, extra usage, every sign-in reason, a connector that needs an update, and
// usage that raises every kind of finding.
export function richSnapshot() {
  const ahead = (days) => new Date(Date.now() + days * 86_400_000).toISOString();
  const snapshot = freshSnapshot({ requiresConnectorUpdate: true });
  snapshot.providers.kimi = {
    tokens: { today: 5_000, week: 5_000, month: 5_000, all: 5_000 },
    models: { 'kimi-k2': { today: 5_000, week: 5_000, all: 5_000 } },
    limits: { weeklyUsedPercent: 96 },
  };
  snapshot.activity = { ...snapshot.activity, processes: [...(snapshot.activity.processes ?? []), { kind: 'kimi', memoryBytes: 2 ** 31 }] };
  snapshot.providerInstances = [
    { id: 'c1', provider: 'codex', label: 'Codex · one', limits: { weeklyUsedPercent: 100, weeklyResetAt: ahead(2), resetCreditsAvailable: 2 }, billing: { renewsAt: ahead(10), estimated: true }, extraUsageEnabled: true, balances: { remainingUsd: 12.5 } },
    { id: 'c2', provider: 'codex', label: 'Codex · two', limits: { weeklyUsedPercent: 58.6 }, billing: { renewsAt: ahead(20) } },
    ...['cli_login_expired', 'not_subscribed', 'unauthorized', 'token_missing'].map((reason, index) => ({ id: `r${index}`, provider: 'claude', label: `Claude · ${reason}`, limits: { weeklyUsedPercent: 10, reason } })),
  ];
  return snapshot;
}

// The process-scan snapshot the native side makes without a connector.
export const FALLBACK_SNAPSHOT = Object.freeze({
  source: 'windows-process-scan',
  generatedAt: new Date().toISOString(),
  activity: { status: 'ok', processCount: 2, motionStage: 'walking', countsByProvider: { codex: 1, claude: 1 }, processes: [] },
  providers: {},
});

// How each layer is shown: the state it needs. Every layer the spine knows has its line here, so a
// layer that registers is drawn by the screen tests without another edit.
export const LAYER_OPENERS = Object.freeze({
  'telemetry-settings': (state) => {
    state.telemetrySettingsOpen = true;
  },
  'whats-new': (state) => {
    state.corvaneModalOpen = true;
  },
  'report-preview': (state) => {
    state.reportPreviewOpen = true;
  },
  'pin-detail': (state) => {
    state.pins.selectedPinId = 'first_light';
  },
  'pin-ceremony': (state) => {
    state.view = 'dashboard';
    state.pins.ceremonyPinId = 'first_light';
  },
  'pin-toast': (state) => {
    state.pins.popoverToastPinId = 'first_light';
  },
  'quit-question': (state) => {
    state.quitQuestionOpen = true;
  },
  toast: (state, text) => {
    state.toast = text;
  },
});

// Runs `change` on the state, renders the window, and puts the changed fields back.
function renderWith(state, change) {
  const saved = { ...state, pins: { ...state.pins } };
  change(state);
  try {
    return renderWindow(currentRenderContext());
  } finally {
    for (const key of Object.keys(state)) if (!(key in saved)) delete state[key];
    Object.assign(state, saved);
  }
}

// Every registered view (the dashboard and settings on every route, with or without a screen of
// its own), the provider detail, and every registered layer over the popover, each rendered as the
// whole window: [{ name, html }]. `toast` is the text the toast layer shows.
export function renderEverything(state = uiState, { toast = 'Copied' } = {}) {
  const drawn = [];
  for (const view of registeredViews()) {
    if (view === PROVIDER_DETAIL) continue;
    if (view === 'dashboard' || view === 'settings') {
      const routes = view === 'settings' ? ['settings'] : ROUTE_KEYS.filter((key) => key !== 'settings');
      for (const key of routes) {
        const [destination, subview] = key.split('/');
        drawn.push({ name: `${view} ${key}`, html: renderWith(state, (s) => Object.assign(s, { view, providerDetailOpen: false, dashboardRoute: resolveRoute(destination, subview ?? null) })) });
      }
    } else {
      drawn.push({ name: view, html: renderWith(state, (s) => Object.assign(s, { view, providerDetailOpen: false })) });
    }
  }
  if (registeredViews().includes(PROVIDER_DETAIL)) {
    drawn.push({ name: PROVIDER_DETAIL, html: renderWith(state, (s) => Object.assign(s, { view: 'dashboard', providerDetailOpen: true })) });
  }
  for (const layer of registeredLayers()) {
    drawn.push({ name: `layer ${layer}`, html: renderWith(state, (s) => {
      s.view = 'popover';
      LAYER_OPENERS[layer](s, toast);
    }) });
  }
  return drawn;
}

export { LAYERS };
