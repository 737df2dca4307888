// The account folder joins the spine: the account, connections, devices and teams screens and
// their context entries, the telemetry queue behind trackEvent and its start-up, the quota alerts
// and uploads of every snapshot, the notification and telemetry settings, their actions, and what
// the pins ask of the account.
import { registerActions, registerChangeHandlers, registerInputHandlers } from '../spine/actions.js';
import { insideShell } from '../spine/bridge.js';
import { registerContext } from '../spine/context.js';
import { registerHooks } from '../spine/hooks.js';
import { registerModals } from '../spine/keyboard.js';
import { registerNativeEvents } from '../spine/native-events.js';
import { registerSnapshotSteps } from '../spine/pipeline.js';
import { registerRouteLoads, renderApp } from '../spine/render.js';
import { registerLayers, registerScreens } from '../spine/screens.js';
import { registerStartupSteps } from '../spine/startup.js';
import { uiState } from '../spine/state.js';
import { renderAccountScreen, renderConnectionsScreen } from './account-screens.js';
import { ACTIONS, INPUT_HANDLERS, quietHoursChange } from './actions.js';
import { accountScreen, connectionsScreen, devicesScreen, teamsScreen } from './contexts.js';
import { loadDeviceIdentity } from './device.js';
import { summaryDevices } from './hub-model.js';
import { renderDevicesScreen, renderTeamsScreen } from './hub-screens.js';
import { accountPage } from './page.js';
import { accountToken } from './pro-api.js';
import { renderNotificationSettings, renderTelemetryDialog, renderTelemetrySettings } from './settings-panels.js';
import { teamFromListEntry } from './team-model.js';
import { armTelemetryTimers, flushOnUnload, flushTelemetry, installRuntimeErrorReporting, loadTelemetryConfig, recordCardViews, trackEvent } from './telemetry.js';

const swallow = () => {};

// Whether the settings screen is on show (the settings view, or the dashboard on its settings).
const settingsShown = () => (uiState.view === 'settings' || uiState.view === 'dashboard') && uiState.dashboardRoute?.destination === 'settings';

// Drawing the announcements panel starts a refresh (at most one every six hours); when one ran and
// the settings are still shown, they are drawn again with its news.
function refreshAnnouncementsWhenDrawn() {
  Promise.resolve()
    .then(() => accountPage().notifications.refreshAnnouncements(false))
    .then((ran) => {
      if (ran && settingsShown()) renderApp();
    })
    .catch(swallow);
}

// What the pins ask of the account: its notifications, its pins API, its token, and the devices
// and teams it knows of.
const pinAccount = {
  deliverNotification: (payload, category) => accountPage().notifications.deliverNotification(payload, category),
  pinsConfig: () => accountPage().api.pinsConfig(),
  pinsRarity: () => accountPage().api.pinsRarity(),
  pinsSync: (unlocks) => accountPage().api.pinsSync(unlocks),
  token: () => accountToken(uiState.account, insideShell),
  deviceCount: () => summaryDevices(uiState.hub?.summary).length,
  teamFromListEntry: (entry) => teamFromListEntry(entry, {}),
};

const closeTelemetrySettings = (state) => {
  state.telemetrySettingsOpen = false;
};

export function addAccountViews() {
  registerHooks({ trackEvent, flushTelemetry, recordCardViews, pinAccount });
  registerStartupSteps({
    'telemetry-config': loadTelemetryConfig,
    'runtime-error-reporting': installRuntimeErrorReporting,
    'device-identity': loadDeviceIdentity,
    'account-session': () => {
      accountPage().account.restoreSession().catch(swallow);
    },
    announcements: () => {
      accountPage()
        .notifications.refreshAnnouncements(false)
        .then((ran) => ran && renderApp())
        .catch(swallow);
    },
    'news-check': () => accountPage().notifications.startNewsChecks(),
    'telemetry-timers': armTelemetryTimers,
    'telemetry-unload': flushOnUnload,
  });
  registerSnapshotSteps({
    'quota-alerts': (snapshot) => accountPage().notifications.checkQuotaAlerts(snapshot),
    'quota-upload': (snapshot) => {
      accountPage().hub.uploadQuotaSnapshot(snapshot).catch(swallow);
    },
  });
  registerScreens({
    'account/account': renderAccountScreen,
    'account/connections': renderConnectionsScreen,
    'account/devices': renderDevicesScreen,
    'account/teams': renderTeamsScreen,
  });
  registerContext({
    account: accountScreen,
    connections: connectionsScreen,
    devices: devicesScreen,
    teams: teamsScreen,
    'legacy.renderNotificationSettings': (ctx) => () => {
      const html = renderNotificationSettings(ctx);
      refreshAnnouncementsWhenDrawn();
      return html;
    },
    'legacy.renderTelemetrySettings': (ctx) => () => renderTelemetrySettings(ctx),
  });
  registerRouteLoads({
    'account/devices': () => accountPage().hub.refreshHub(false).catch(swallow),
    'account/teams': () => accountPage().teams.refreshTeams(false).catch(swallow),
  });
  registerLayers({ 'telemetry-settings': { render: renderTelemetryDialog } });
  registerModals({ telemetry: closeTelemetrySettings });
  registerActions({
    ...ACTIONS,
    'close-telemetry-settings': () => {
      closeTelemetrySettings(uiState);
      renderApp();
    },
  });
  registerInputHandlers(INPUT_HANDLERS);
  registerChangeHandlers({ '[data-quiet-hours-time]': quietHoursChange });
  registerNativeEvents({ 'google-sign-in-link': (payload) => accountPage().account.offerSignInLink(payload) });
}
