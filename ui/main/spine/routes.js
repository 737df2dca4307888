// The dashboard's destinations and routes: which screen a route names, how the legacy tab ids and
// the stored choices resolve to a route, and each destination's neighbours for the keyboard. Pure:
// stored values come in through the storage argument.

// Rail order; `settings` stands alone at the bottom of the rail.
export const DESTINATIONS = Object.freeze(
  [
    { id: 'overview', icon: 'home', titleKey: 'dashboardOverview', railKey: 'dashboardOverview', subviews: [] },
    { id: 'usage', icon: 'dashboard', titleKey: 'dashboardUsage', railKey: 'dashboardUsage', subviews: ['limits', 'insights', 'trends'] },
    { id: 'providers', icon: 'cpu', titleKey: 'dashboardProviders', railKey: 'dashboardProviders', subviews: [] },
    {
      id: 'history',
      icon: 'history',
      titleKey: 'dashboardHistory',
      railKey: 'dashboardHistory',
      subviews: ['activity', 'reports', 'projects', 'pins', 'reflect'],
    },
    {
      id: 'account',
      icon: 'key',
      titleKey: 'dashboardAccountConnections',
      railKey: 'dashboardAccountRail',
      subviews: ['account', 'connections', 'devices', 'teams'],
    },
    { id: 'appearance', icon: 'sun', titleKey: 'dashboardAppearance', railKey: 'dashboardAppearance', subviews: [] },
    { id: 'settings', icon: 'settings', titleKey: 'settings', railKey: 'settings', subviews: [] },
  ].map((destination) => Object.freeze({ ...destination, subviews: Object.freeze(destination.subviews) })),
);

export const SUBVIEW_TITLE_KEYS = Object.freeze({
  limits: 'dashboardLimits',
  insights: 'dashboardInsights',
  trends: 'dashboardTrends',
  activity: 'dashboardActivity',
  reports: 'dashboardReports',
  projects: 'dashboardProjects',
  pins: 'dashboardPins',
  reflect: 'dashboardReflect',
  account: 'dashboardAccount',
  connections: 'dashboardConnections',
  devices: 'dashboardDevices',
  teams: 'dashboardTeams',
});

const byId = new Map(DESTINATIONS.map((destination) => [destination.id, destination]));
export const destinationOf = (id) => byId.get(id) ?? null;

// Ctrl plus these characters opens the destination.
export const KEYBOARD_DESTINATIONS = Object.freeze({
  1: 'overview',
  2: 'usage',
  3: 'providers',
  4: 'history',
  5: 'account',
  6: 'appearance',
  ',': 'settings',
});

export const LEGACY_TABS = Object.freeze([
  'live', 'agents', 'hub', 'devices', 'team', 'insights', 'reports', 'projects', 'pins', 'history',
  'trends', 'drilldown', 'corvane', 'discover', 'account', 'connections', 'appearance', 'settings',
]);

const LEGACY_TAB_ROUTES = Object.freeze({
  live: ['overview'],
  agents: ['providers'],
  hub: ['account', 'devices'],
  devices: ['account', 'devices'],
  team: ['account', 'teams'],
  insights: ['usage', 'insights'],
  reports: ['history', 'reports'],
  projects: ['history', 'projects'],
  pins: ['history', 'pins'],
  history: ['history', 'activity'],
  trends: ['usage', 'trends'],
  drilldown: ['usage', 'limits'],
  corvane: ['history', 'reflect'],
  discover: ['overview'],
  account: ['account', 'account'],
  settings: ['settings'],
  connections: ['account', 'connections'],
  activity: ['history', 'activity'],
});

const ROUTE_TABS = Object.freeze({
  'overview/': 'live',
  'usage/limits': 'drilldown',
  'usage/insights': 'insights',
  'usage/trends': 'trends',
  'providers/': 'agents',
  'history/activity': 'history',
  'history/reports': 'reports',
  'history/projects': 'projects',
  'history/pins': 'pins',
  'history/reflect': 'corvane',
  'account/account': 'account',
  'account/connections': 'connections',
  'account/devices': 'devices',
  'account/teams': 'team',
  'appearance/': 'appearance',
  'settings/': 'settings',
});

// Destinations whose last subview is remembered.
export const SUBVIEW_KEYS = Object.freeze({
  usage: 'norvel.dashboard.subview.usage',
  history: 'norvel.dashboard.subview.history',
  account: 'norvel.dashboard.subview.account',
});
export const SELECTED_TAB_KEY = 'norvel.dashboard.selectedTab';
export const LEGACY_TAB_KEY = 'norVel.dashboard.tab';

const has = (table, key) => Object.hasOwn(table, key);

export function resolveRoute(destination = 'overview', subview = null) {
  const found = destinationOf(destination) ?? destinationOf('overview');
  const resolved = found.subviews.length === 0 ? null : found.subviews.includes(subview) ? subview : found.subviews[0];
  return Object.freeze({ destination: found.id, subview: resolved });
}

export function routeForTab(id, storedSubviews = {}) {
  if (has(LEGACY_TAB_ROUTES, id)) return resolveRoute(...LEGACY_TAB_ROUTES[id]);
  if (destinationOf(id)) return resolveRoute(id, storedSubviews[id] ?? null);
  return resolveRoute('overview');
}

// The route a navigation text names: "destination/subview" resolves both parts (further parts
// are ignored); a destination alone goes through the legacy tab ids and the stored subviews; an
// empty text is the overview.
export function routeForText(text, storedSubviews = {}) {
  const [destination, subview] = String(text || 'overview').split('/');
  return subview !== undefined ? resolveRoute(destination, subview) : routeForTab(destination, storedSubviews);
}

export const routeKey = (route) => (route.subview ? `${route.destination}/${route.subview}` : route.destination);

export function tabForRoute(route) {
  const key = `${route.destination}/${route.subview ?? ''}`;
  return has(ROUTE_TABS, key) ? ROUTE_TABS[key] : 'live';
}

export const isLegacyTab = (id) => LEGACY_TABS.includes(id);

export function readStoredSubviews(storage) {
  const subviews = {};
  for (const [destination, key] of Object.entries(SUBVIEW_KEYS)) {
    const value = storage.getItem(key);
    if (value !== null) subviews[destination] = value;
  }
  return subviews;
}

// The stored selected tab: the current key when it holds a valid id, else a valid id under the
// legacy key (moved to the current key), else `live`.
export function readSelectedTab(storage) {
  const current = storage.getItem(SELECTED_TAB_KEY);
  if (isLegacyTab(current)) return current;
  const legacy = storage.getItem(LEGACY_TAB_KEY);
  if (isLegacyTab(legacy)) {
    storage.setItem(SELECTED_TAB_KEY, legacy);
    storage.removeItem(LEGACY_TAB_KEY);
    return legacy;
  }
  return 'live';
}

// Neighbours for the arrow keys; no wrap-around.
export function destinationBeside(id, offset) {
  const index = DESTINATIONS.findIndex((destination) => destination.id === id);
  if (index < 0) return null;
  return DESTINATIONS[index + offset]?.id ?? null;
}

export function subviewBeside(route, offset) {
  const subviews = destinationOf(route.destination)?.subviews ?? [];
  const index = subviews.indexOf(route.subview);
  if (index < 0) return null;
  return subviews[index + offset] ?? null;
}
