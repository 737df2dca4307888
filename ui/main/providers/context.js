// The render context's `providers` and `connector` records. Building the providers record while
// the providers destination or a provider's detail shows also loads the connector's provider
// configuration when it is due; the page renders again when the load brought news.
import { renderApp } from '../spine/render.js';
import { budgetFor } from '../usage/limits-model.js';
import { burnRateForecast, periodSummary, quotaRecommendation, softQuota } from '../usage/aggregation.js';
import { PROVIDER_DESCRIPTORS, snapshotProviderIds, visibleProviders } from '../usage/catalogue.js';
import { managementAvailable, providerEnabled } from './config-store.js';
import { connectorStatusModel } from '../usage/connector-status.js';
import { providersPage } from './page.js';
import { detailProviderId } from './detail-model.js';

function loadConfigurationWhenShown(ctx) {
  const state = ctx.state;
  const shown = state.providerDetailOpen || ((state.view === 'dashboard' || state.view === 'settings') && ctx.route.destination === 'providers');
  // The page draws only while its document shows; a draw of a hidden document starts nothing.
  if (!shown || state.providerConfig.loading || globalThis.document?.hidden !== false) return;
  providersPage()
    .config.loadProviderConfig(false)
    .then((changed) => {
      if (changed) renderApp();
    });
}

function enabledFlags(state) {
  const ids = new Set([...PROVIDER_DESCRIPTORS.map((descriptor) => descriptor.key), ...snapshotProviderIds(state.snapshot), ...Object.keys(state.providerConfig.providers)]);
  return Object.fromEntries([...ids].map((id) => [id, providerEnabled(state.providerConfig, id)]));
}

// The month-to-date spend of a provider, from the month summary computed here (the connector's
// own summary is not used for it).
function monthSpend(ctx, providerID) {
  const visible = visibleProviders(ctx.snapshot, ctx.state.providerHidden, globalThis.localStorage);
  const month = periodSummary(ctx.snapshot, ctx.state.history, visible, 'month', ctx.l, { useConnector: false });
  return month.providers.find((row) => row.kind === providerID)?.estimatedCostUSD ?? 0;
}

function detailRecord(ctx) {
  const state = ctx.state;
  const snapshot = ctx.snapshot;
  const providerID = detailProviderId(state.selectedDrilldownProvider);
  const recommendation = quotaRecommendation(snapshot);
  const budget = budgetFor(state.budgets, providerID);
  return {
    providerID,
    insightsModels: ctx.usage?.insights?.models ?? [],
    recommendation: recommendation && !state.providerHidden.has(recommendation.providerKey) ? recommendation : null,
    softQuota: softQuota(snapshot, providerID),
    burnRate: burnRateForecast(snapshot, providerID, { budgetUSD: budget > 0 ? budget : null, monthSpendUSD: budget > 0 ? monthSpend(ctx, providerID) : 0, now: Date.now() }),
    incident: state.intelligence?.statuses?.[providerID] ?? null,
  };
}

export function providersEntry(ctx) {
  loadConfigurationWhenShown(ctx);
  const state = ctx.state;
  return {
    catalog: PROVIDER_DESCRIPTORS,
    enabled: enabledFlags(state),
    desktopApps: state.providerConfig.desktopApps,
    history: state.history,
    managementAvailable: managementAvailable(state),
    detail: detailRecord(ctx),
  };
}

export const connectorEntry = (ctx) => connectorStatusModel(ctx.state, { bridge: ctx.invoke !== null, t: ctx.t });
