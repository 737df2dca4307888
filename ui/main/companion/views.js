// The companion folder joins the spine: the settings and appearance destinations with their
// cards, the pets (picker, painter, choice), the overlay bar's control (payload push, bubbles,
// settings, what the native side reports) and the update check and install.
import { registerActions, registerInputHandlers } from '../spine/actions.js';
import { registerContext } from '../spine/context.js';
import { registerHooks } from '../spine/hooks.js';
import { chooseMascot, mascotName, renderMascotGrid } from '../spine/mascot-views.js';
import { registerNativeEvents } from '../spine/native-events.js';
import { registerSnapshotSteps } from '../spine/pipeline.js';
import { registerScreens } from '../spine/screens.js';
import { registerStartupSteps } from '../spine/startup.js';
import { trayAnimationEnabled } from '../spine/state.js';
import { appearanceActions, renderAppearanceScreen } from './appearance.js';
import { installMascotListeners, startMascotLoop } from './mascot-painter.js';
import {
  loadSystemMetrics,
  overlayActions,
  overlayHidden,
  overlayInputs,
  overlayPositionChanged,
  pushOverlayData,
  showOverlayBubble,
  startOverlay,
  systemMetricsArrived,
} from './overlay-control.js';
import { renderOverlaySettings } from './overlay-settings.js';
import {
  renderDeveloperKitSettings,
  renderSettingsScreen,
  renderStartupSetting,
  renderTraySetting,
  renderUpdateSettings,
  settingsUpdateDescription,
} from './settings.js';
import { armUpdateCheckTimer, checkForUpdate, checkUpdatesNow, installUpdate, startUpdateCheck } from './update-control.js';

// A render-context renderer: the entry gives the screen a function that draws from the context.
const renderer = (draw) => (ctx) => () => draw(ctx);

export function addCompanionViews() {
  registerScreens({ settings: renderSettingsScreen, appearance: renderAppearanceScreen });
  registerContext({
    'legacy.renderMascotGrid': renderer(renderMascotGrid),
    'legacy.mascotName': renderer(mascotName),
    'legacy.renderOverlaySettings': renderer(renderOverlaySettings),
    'legacy.renderStartupSetting': renderer(renderStartupSetting),
    'legacy.renderTraySetting': renderer((ctx) => renderTraySetting(ctx, { animate: trayAnimationEnabled(localStorage) })),
    'legacy.renderUpdateSettings': renderer(renderUpdateSettings),
    'legacy.settingsUpdateDescription': renderer(settingsUpdateDescription),
    'legacy.renderDeveloperKitSettings': renderer(renderDeveloperKitSettings),
  });
  registerActions(appearanceActions);
  registerActions(overlayActions);
  registerActions({ mascot: chooseMascot, 'check-updates': checkUpdatesNow, 'install-update': installUpdate });
  registerInputHandlers(overlayInputs);
  registerNativeEvents({
    'overlay-hidden': overlayHidden,
    'overlay-position-changed': overlayPositionChanged,
    'system-metrics': systemMetricsArrived,
  });
  registerSnapshotSteps({ 'overlay-push': () => pushOverlayData() });
  registerHooks({ pushOverlayData, showOverlayBubble, checkForUpdates: ({ force }) => checkForUpdate(force) });
  registerStartupSteps({
    'mascot-listeners': installMascotListeners,
    'system-metrics': loadSystemMetrics,
    overlay: startOverlay,
    'update-check': startUpdateCheck,
    'update-check-timer': armUpdateCheckTimer,
    'mascot-loop': startMascotLoop,
  });
}
