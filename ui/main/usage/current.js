// The usage readers bound to the page's state: the visible providers, the display policy, the
// provider record every usage view reads and the period summaries.
import { translate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';
import { periodSummary } from './aggregation.js';
import { providerVisibleUnderPolicy, visibleProviders } from './catalogue.js';
import { providerRecord } from './snapshot-model.js';

// The visible provider descriptors of the current snapshot (or of the providers last seen).
export const currentVisibleProviders = () => visibleProviders(uiState.snapshot, uiState.providerHidden, localStorage);

// Hidden by the user or switched off in the connector's configuration; evidence required.
export function providerDisplayPolicy(state = uiState) {
  const configured = state.providerConfig?.providers ?? {};
  return {
    isHidden: (id) => state.providerHidden.has(id) || configured[id]?.enabled === false,
    requiresEvidence: true,
  };
}

export const providerVisibleNow = () => providerVisibleUnderPolicy(uiState.snapshot, providerDisplayPolicy());

// A provider's record from the current snapshot, marked stale or merged with the live quota.
export function providerUsage(providerId) {
  return providerRecord(uiState.snapshot, uiState.liveUsage.latest, providerId, { tightestLabel: translate('overlayTightest') });
}

// Period summaries of the current snapshot over the visible providers, with localized findings.
// The month summary is always computed here, never taken from the connector.
const summaryOf = (period, useConnector = true) => periodSummary(uiState.snapshot, uiState.history, currentVisibleProviders(), period, translate, { useConnector });
export const allTimeSummary = () => summaryOf('all');
export const weekSummary = () => summaryOf('week');
export const monthSummary = () => summaryOf('month', false);
