// The account folder joins the spine: telemetry's and the device identity's start-up, the
// telemetry settings modal's closing, and the quiet-hours fields.
import { registerActions, registerChangeHandlers } from '../spine/actions.js';
import { registerModals } from '../spine/keyboard.js';
import { renderApp } from '../spine/render.js';
import { registerStartupSteps } from '../spine/startup.js';
import { uiState } from '../spine/state.js';
import { loadDeviceIdentity } from './device.js';
import { quietHoursChange } from './quiet-hours-input.js';
import { armTelemetryTimers, flushOnUnload, loadTelemetryConfig } from './telemetry.js';

const closeTelemetrySettings = (state) => {
  state.telemetrySettingsOpen = false;
};

export function addAccountViews() {
  registerStartupSteps({
    'telemetry-config': loadTelemetryConfig,
    'device-identity': loadDeviceIdentity,
    'telemetry-timers': armTelemetryTimers,
    'telemetry-unload': flushOnUnload,
  });
  registerModals({ telemetry: closeTelemetrySettings });
  registerActions({
    'close-telemetry-settings': () => {
      closeTelemetrySettings(uiState);
      renderApp();
    },
  });
  registerChangeHandlers({ '[data-quiet-hours-time]': quietHoursChange });
}
