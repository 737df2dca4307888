// The providers folder joins the spine: the set-up view and the provider detail, the render
// context's provider and connector records, the connector's install events, supervision and
// onboarding, launch at log-on at start-up, the provider status refresh, the connector's health
// check, doctor and smart check, and the actions, alias field and table keys of the providers list.
import { registerActions, registerChangeHandlers } from '../spine/actions.js';
import { registerContext } from '../spine/context.js';
import { registerHooks } from '../spine/hooks.js';
import { registerFieldKeys, registerTableKeys } from '../spine/keyboard.js';
import { registerNativeEvents } from '../spine/native-events.js';
import { registerSnapshotSteps } from '../spine/pipeline.js';
import { PROVIDER_DETAIL, registerScreens, registerViews } from '../spine/screens.js';
import { registerStartupSteps } from '../spine/startup.js';
import { uiState } from '../spine/state.js';
import { connectorEntry, providersEntry } from './context.js';
import { renderProviderDetail } from './detail.js';
import { installConnector, providersPage } from './page.js';
import { renderProvidersView } from './providers-view.js';
import { aliasChange, onAliasKey, onProvidersTableKey, openProviderDetailFromEvent, preferenceActions } from './preferences.js';
import { renderSetupView } from './setup.js';

const page = providersPage;

export function addProvidersViews() {
  registerViews({
    setup: { render: renderSetupView, windowMode: 'setup', scroll: ['.setup-panel'] },
    [PROVIDER_DETAIL]: {
      render: renderProviderDetail,
      scroll: ['.provider-detail-scroll'],
      screenKey: (state) => `provider-detail:${state.selectedDrilldownProvider || 'unknown'}`,
    },
  });
  registerScreens({ providers: renderProvidersView });
  registerContext({ providers: providersEntry, connector: connectorEntry });
  registerNativeEvents({
    'connector-install-status': (payload) => page().supervisor.handleInstallStatus(payload),
    'open-provider-detail': openProviderDetailFromEvent,
  });
  registerSnapshotSteps({
    'connector-supervision': (snapshot) => page().supervisor.superviseConnector(snapshot),
    'connector-onboarding': (snapshot) => page().setup.checkConnectorOnboarding(snapshot),
  });
  registerStartupSteps({ 'launch-at-login': () => page().startup.sync(), 'connector-endpoint': () => page().readConnectorEndpoint() });
  registerHooks({
    refreshProviderStatus: ({ force }) => page().refreshStatus(force),
    checkConnectorHealth: () => page().diagnostics.checkConnectorHealth(),
    runDoctorCheck: () => page().diagnostics.runDoctorCheck(),
    runSmartCheck: () => page().setup.runSmartCheck(),
  });
  registerActions({
    'install-connector': installConnector,
    'connector-install-dismiss': () => page().supervisor.dismissInstallResult(),
    'setup-one-click': () => page().setup.runOneClickSetup(),
    'finish-setup': () => page().setup.finishSetup(),
    'toggle-startup': () => page().startup.set(!uiState.startup.enabled),
  });
  registerActions(preferenceActions);
  registerChangeHandlers({ '[data-provider-alias-input]': aliasChange });
  registerFieldKeys({ '[data-provider-alias-input]': onAliasKey });
  registerTableKeys({ '[data-providers-table]': onProvidersTableKey });
}
