// The dashboard folder joins the spine: the popover, the dashboard and settings shell with the
// overview, limits, insights and trends screens, the discover window, the sponsor banners, the
// render context's gauge model, insights and discover feed, and the actions, keys and loads of
// those screens.
import { registerActions, registerInputHandlers } from '../spine/actions.js';
import { registerContext } from '../spine/context.js';
import { registerHooks } from '../spine/hooks.js';
import { registerTableKeys } from '../spine/keyboard.js';
import { registerSnapshotSteps } from '../spine/pipeline.js';
import { registerRouteLoads } from '../spine/render.js';
import { registerScreens, registerViews } from '../spine/screens.js';
import { discoverActions, discoverEntry, onDiscoverSearch, renderDiscoverView } from './discover.js';
import { gaugeModelOf } from './gauge.js';
import { insightsActions, insightsCountEntry, renderInsightsScreen, usageEntry } from './insights.js';
import { limitsActions, onLimitTableKey, renderLimitsScreen } from './limits.js';
import { navigationActions } from './navigation.js';
import { renderOverview } from './overview.js';
import { renderPopover } from './popover.js';
import { popoverActions } from './popover-actions.js';
import { renderDashboardShell } from './shell.js';
import { fetchBannersAfterSnapshot, sponsorActions, sponsorBannerEntry, sponsorHook } from './sponsor.js';
import { refreshTrendsIfStale, renderTrendsScreen, trendsActions } from './trends.js';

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
  registerScreens({
    overview: renderOverview,
    'usage/limits': renderLimitsScreen,
    'usage/insights': renderInsightsScreen,
    'usage/trends': renderTrendsScreen,
  });
  registerContext({
    softGaugeModel: gaugeModelOf,
    insightsCount: insightsCountEntry,
    usage: usageEntry,
    discover: discoverEntry,
    'legacy.renderSponsorBanner': sponsorBannerEntry,
  });
  registerRouteLoads({ 'usage/trends': refreshTrendsIfStale });
  registerSnapshotSteps({ 'sponsor-banners': fetchBannersAfterSnapshot });
  registerHooks({ sponsor: sponsorHook });
  registerActions(navigationActions);
  registerActions(popoverActions);
  registerActions(limitsActions);
  registerActions(insightsActions);
  registerActions(trendsActions);
  registerActions(discoverActions);
  registerActions(sponsorActions);
  registerInputHandlers({ '[data-discover-search]': onDiscoverSearch });
  registerTableKeys({ '[data-usage-limit-table]': onLimitTableKey });
}
