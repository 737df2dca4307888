// The providers folder joins the spine: the set-up view, the provider detail over the dashboard,
// the connector's install events and action, the one-time connector onboarding, and the provider
// list's actions, alias field and table keys.
import { registerActions, registerChangeHandlers } from '../spine/actions.js';
import { registerFieldKeys, registerTableKeys } from '../spine/keyboard.js';
import { registerNativeEvents } from '../spine/native-events.js';
import { registerSnapshotSteps } from '../spine/pipeline.js';
import { PROVIDER_DETAIL, registerViews } from '../spine/screens.js';
import { handleInstallStatus, installConnectorAction } from './connector.js';
import { renderProviderDetail } from './detail.js';
import { aliasChange, onAliasKey, onProvidersTableKey, openProviderDetail, preferenceActions } from './preferences.js';
import { checkConnectorOnboarding, renderSetupView } from './setup.js';

export function addProvidersViews() {
  registerViews({
    setup: { render: renderSetupView, windowMode: 'setup', scroll: ['.setup-panel'] },
    [PROVIDER_DETAIL]: {
      render: renderProviderDetail,
      scroll: ['.soft-dashboard-rail', '.soft-module-scroll', '.soft-overview-scroll'],
      screenKey: (state) => `provider-detail:${state.selectedDrilldownProvider || 'unknown'}`,
    },
  });
  registerNativeEvents({
    'connector-install-status': handleInstallStatus,
    'open-provider-detail': (provider) => openProviderDetail(typeof provider === 'string' ? provider : ''),
  });
  registerSnapshotSteps({ 'connector-onboarding': checkConnectorOnboarding });
  registerActions({ 'install-connector': installConnectorAction });
  registerActions(preferenceActions);
  registerChangeHandlers({ '[data-provider-alias-input]': aliasChange });
  registerFieldKeys({ '[data-provider-alias-input]': onAliasKey });
  registerTableKeys({ '[data-providers-table]': onProvidersTableKey });
}
