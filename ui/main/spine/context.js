// The render context: one frozen record with what every view, layer and screen draws from,
// built afresh for each render from `uiState`. The spine fills its own keys; features add theirs
// with registerContext, under the keys the page's screens know and no other.
import { resolveRoute } from './routes.js';
import { invokeNative } from './bridge.js';
import { ISSUE_TRACKER_URL } from './constants.js';
import { escapeHtml } from './html.js';
import { compactCount, resolveLanguage, textIn, viewText } from './i18n.js';
import { iconSvg } from './icons.js';
import { renderLanguagePanel } from './locale.js';
import { createRegistry } from './registry.js';
import { uiState } from './state.js';

// Keys a feature fills. "format.x" and "legacy.x" name field x of the `format` and `legacy`
// records. The spine's own keys (state, snapshot, route, locale, l, t, html, icon, invoke,
// navigate, isDebug, reportIssueUrl, format.compactTokens, format.cost and
// legacy.renderLanguagePanel) are not registered.
export const CONTEXT_KEYS = Object.freeze([
  'softGaugeModel',
  'providerDisplayPolicy',
  'providerDisplayName',
  'source',
  'insightsCount',
  'history',
  'reports',
  'projects',
  'pins',
  'reflect',
  'usage',
  'providers',
  'connector',
  'account',
  'connections',
  'devices',
  'teams',
  'discover',
  'format.bytes',
  'format.passHandoffURL',
  'format.relativeTime',
  'format.shortDate',
  'format.shortDateTime',
  'legacy.renderSponsorBanner',
  'legacy.renderMascotGrid',
  'legacy.renderOverlaySettings',
  'legacy.mascotName',
  'legacy.renderStartupSetting',
  'legacy.renderTraySetting',
  'legacy.renderTelemetrySettings',
  'legacy.renderUpdateSettings',
  'legacy.settingsUpdateDescription',
  'legacy.renderNotificationSettings',
  'legacy.renderDeveloperKitSettings',
  'legacy.renderUsageLab',
]);

// A render context without one of these is a programming fault.
const REQUIRED = Object.freeze(['state', 'l', 'html', 'icon', 'softGaugeModel', 'navigate']);

const entries = createRegistry('render context key', {
  names: CONTEXT_KEYS,
  check: (name, entry) => {
    if (typeof entry !== 'function') throw new TypeError(`render context key ${name} needs a function (ctx) -> value`);
  },
});

// Adds render context entries by key (one of CONTEXT_KEYS): build(ctx) -> the value. An entry is
// built when a screen first reads it during a render and kept for that render; it may start the
// load of its own data (which renders again when it lands), never render itself.
export const registerContext = (table) => entries.register(table);

// Defines `key` on `target` as read-once: built from `ctx` on first read, then kept.
function defineLazy(target, key, build, ctx) {
  let built = false;
  let value;
  Object.defineProperty(target, key, {
    enumerable: true,
    get() {
      if (!built) {
        value = build(ctx);
        built = true;
      }
      return value;
    },
  });
}

const twoDecimals = (value) => (Number.isFinite(Number(value)) ? Number(value).toFixed(2) : '0.00');

// The render context of `state`. `navigate` is the dashboard's navigation.
export function buildRenderContext(state = uiState, { navigate } = {}) {
  const locale = resolveLanguage(state.language ?? 'system', globalThis.navigator?.language);
  const l = (key, ...values) => textIn(locale, key, ...values);
  const format = { compactTokens: (value) => compactCount(value, locale), cost: twoDecimals };
  const legacy = { renderLanguagePanel: () => renderLanguagePanel(state, l) };
  const ctx = {
    state,
    snapshot: state.snapshot ?? null,
    route: state.dashboardRoute ?? resolveRoute('overview'),
    locale,
    l,
    t: (key, ...values) => viewText(locale, key, ...values),
    html: escapeHtml,
    icon: iconSvg,
    invoke: invokeNative ?? null,
    navigate,
    isDebug: false,
    reportIssueUrl: ISSUE_TRACKER_URL,
    format,
    legacy,
  };
  for (const key of entries.names()) {
    const [record, field] = key.split('.');
    if (field === undefined) defineLazy(ctx, key, entries.get(key), ctx);
    else defineLazy(record === 'format' ? format : legacy, field, entries.get(key), ctx);
  }
  for (const key of REQUIRED) {
    if (ctx[key] === null || ctx[key] === undefined) throw new TypeError(`Missing view context value: ${key}`);
  }
  Object.freeze(format);
  Object.freeze(legacy);
  return Object.freeze(ctx);
}
