// The dashboard folder joins the spine: the popover, the dashboard and settings shell, the
// discover window, the gauge model of the render context, the navigation and popover actions,
// and the limits table's keys.
import { registerActions } from '../spine/actions.js';
import { registerContext } from '../spine/context.js';
import { registerTableKeys } from '../spine/keyboard.js';
import { registerViews } from '../spine/screens.js';
import { renderDiscoverView } from './discover.js';
import { gaugeModelOf } from './gauge.js';
import { onLimitTableKey } from './limits.js';
import { navigationActions } from './navigation.js';
import { renderPopover } from './popover.js';
import { popoverActions } from './popover-actions.js';
import { renderDashboardShell } from './shell.js';

export function addDashboardViews() {
  registerViews({
    popover: { render: renderPopover, windowMode: 'popover', scroll: ['.popover-panel'] },
    dashboard: {
      render: renderDashboardShell,
      scroll: ['.soft-dashboard-rail', '.soft-module-scroll', '.soft-overview-scroll'],
      screenKey: (state) => `dashboard:${state.dashboardTab || 'live'}`,
    },
    settings: { render: renderDashboardShell, scroll: ['.soft-dashboard-rail', '.soft-module-scroll'] },
    discover: { render: renderDiscoverView, scroll: ['.soft-aux-scroll'] },
  });
  registerContext({ softGaugeModel: gaugeModelOf });
  registerActions(navigationActions);
  registerActions(popoverActions);
  registerTableKeys({ '[data-usage-limit-table]': onLimitTableKey });
}
