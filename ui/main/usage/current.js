// The usage readers bound to the page's state: the visible providers, the display policy and the
// provider record every usage view reads.
import { translate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';
import { providerVisibleUnderPolicy, visibleProviders } from './catalogue.js';
import { providerRecord } from './snapshot-model.js';

// The visible provider descriptors of the current snapshot (or of the providers last seen).
export const currentVisibleProviders = () => visibleProviders(uiState.snapshot, uiState.providerHidden, localStorage);

// Hidden by the user or switched off in the connector's configuration; evidence required.
export function providerDisplayPolicy() {
  const configured = uiState.providerConfig?.providers ?? {};
  return {
    isHidden: (id) => uiState.providerHidden.has(id) || configured[id]?.enabled === false,
    requiresEvidence: true,
  };
}

export const providerVisibleNow = () => providerVisibleUnderPolicy(uiState.snapshot, providerDisplayPolicy());

// A provider's record from the current snapshot, marked stale or merged with the live quota.
export function providerUsage(providerId) {
  return providerRecord(uiState.snapshot, uiState.liveUsage.latest, providerId, { tightestLabel: translate('overlayTightest') });
}
