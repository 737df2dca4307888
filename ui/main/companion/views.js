// The companion folder joins the spine: the overlay window's events, the system-metrics samples,
// and the appearance and settings actions.
import { registerActions } from '../spine/actions.js';
import { registerNativeEvents } from '../spine/native-events.js';
import { registerStartupSteps } from '../spine/startup.js';
import { appearanceActions } from './appearance.js';
import { loadSystemMetrics, overlayHidden, overlayPositionChanged, systemMetricsArrived } from './overlay-control.js';

export function addCompanionViews() {
  registerNativeEvents({
    'overlay-hidden': overlayHidden,
    'overlay-position-changed': overlayPositionChanged,
    'system-metrics': systemMetricsArrived,
  });
  registerStartupSteps({ 'system-metrics': loadSystemMetrics });
  registerActions(appearanceActions);
}
