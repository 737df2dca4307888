// The render context: one frozen record with what the dashboard screens and the provider detail
// draw from. Built afresh before each render of those screens.
import { compactCount } from '../spine/i18n.js';
import { ISSUE_TRACKER_URL } from '../spine/constants.js';
import { invokeNative } from '../spine/bridge.js';
import { escapeHtml } from '../spine/html.js';
import { iconSvg } from '../spine/icons.js';
import { currentLanguage, renderLanguagePanel, translate, viewTranslate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';
import { providerDisplayName, providerUsagePageUrl } from '../usage/catalogue.js';
import { providerDisplayPolicy } from '../usage/current.js';
import { formatRelativeTime, formatShortDate, formatShortDateTime } from '../usage/format.js';
import { snapshotSource } from '../usage/snapshot-model.js';
import { softGaugeModel } from './gauge.js';
import { resolveRoute } from './routes.js';
import { navigateDashboard } from './navigation.js';

const REQUIRED = ['state', 'l', 'html', 'icon', 'softGaugeModel', 'navigate'];

// Freezes `fields` as a render context. A missing required value is a programming fault.
export function renderContext(fields) {
  for (const key of REQUIRED) {
    if (fields[key] === null || fields[key] === undefined) throw new TypeError(`Missing view context value: ${key}`);
  }
  return Object.freeze({
    ...fields,
    invoke: fields.invoke ?? null,
    format: Object.freeze({ ...(fields.format ?? {}) }),
    legacy: Object.freeze({ ...(fields.legacy ?? {}) }),
  });
}

export function buildRenderContext() {
  const locale = currentLanguage();
  return renderContext({
    state: uiState,
    snapshot: uiState.snapshot,
    route: uiState.dashboardRoute ?? resolveRoute('overview'),
    locale,
    l: translate,
    t: viewTranslate,
    html: escapeHtml,
    icon: iconSvg,
    invoke: invokeNative ?? null,
    softGaugeModel,
    providerDisplayPolicy,
    providerDisplayName: (id) => providerDisplayName(id, translate('unknown')),
    source: () => snapshotSource(uiState.snapshot),
    navigate: navigateDashboard,
    isDebug: false,
    insightsCount: 0,
    reportIssueUrl: ISSUE_TRACKER_URL,
    format: {
      compactTokens: (value) => compactCount(value, locale),
      cost: (value) => (Number.isFinite(Number(value)) ? Number(value).toFixed(2) : '0.00'),
      passHandoffURL: providerUsagePageUrl,
      relativeTime: (value) => formatRelativeTime(value, Date.now(), locale),
      shortDate: formatShortDate,
      shortDateTime: formatShortDateTime,
    },
    legacy: { renderLanguagePanel },
  });
}
