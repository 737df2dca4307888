// The render context's account, connections, devices and teams records, built from the page state
// the context carries. Drawing the devices and teams screens starts their reads when they are due
// (the reads' own freshness limits them), and those render again when they land.
import { renderConnectorUpdateRow } from '../usage/connector-status.js';
import { insideShell } from '../spine/bridge.js';
import { isPlainObject } from '../usage/numbers.js';
import { knownProviders, providerColorToken } from '../usage/catalogue.js';
import { providerCurrentModel, providerRecord } from '../usage/snapshot-model.js';
import { accountViewModel, availableAgentsList, storedAccountRows } from './account-model.js';
import { devicesViewModel, identityDeviceId } from './hub-model.js';
import { accountPage } from './page.js';
import { accountToken } from './pro-api.js';
import { connectorReasonText } from './sibling-steps.js';
import { teamsViewModel } from './team-model.js';

const swallow = () => {};
const signedIn = (state) => state.account?.status === 'signedIn';

// The first model a provider of the snapshot names as current.
function currentModel(snapshot) {
  for (const entry of Object.values(isPlainObject(snapshot?.providers) ? snapshot.providers : {})) {
    const model = isPlainObject(entry) ? providerCurrentModel(entry) : null;
    if (model) return model;
  }
  return '';
}

export function accountScreen(ctx) {
  const { state } = ctx;
  return {
    ...accountViewModel({
      account: state.account,
      rollupEnabled: state.hub.rollupEnabled,
      team: state.team,
      snapshot: ctx.snapshot,
      notificationsOn: state.notifications.masterEnabled,
      connector: ctx.connector ?? null,
      language: ctx.locale,
      translate: ctx.l,
    }),
    currentModel: currentModel(ctx.snapshot),
  };
}

const CHECK_TONES = { ok: 'good', pass: 'good', warn: 'low', warning: 'low', fail: 'bad', error: 'bad' };

// The connector's health as the connector feature reports it: its summary, whether checks can
// run, and the doctor's first checks.
function connectorHealth(ctx) {
  const connector = ctx.connector;
  return { available: connector.healthAvailable, summary: connector.healthSummary, checks: connector.healthDetails };
}

export function connectionsScreen(ctx) {
  const { state } = ctx;
  const record = (id) => providerRecord(ctx.snapshot, state.liveUsage?.latest, id, { tightestLabel: ctx.l('overlayTightest') });
  const rows = storedAccountRows({
    providers: knownProviders(ctx.snapshot, globalThis.localStorage),
    record,
    reasonText: connectorReasonText,
    account: state.account,
    translate: ctx.l,
  }).map((row) => ({ ...row, colorName: providerColorToken(row.providerKey) }));
  return {
    signedIn: signedIn(state),
    storedAccounts: rows,
    agents: availableAgentsList(ctx.snapshot),
    agentsExpanded: Boolean(state.account.availableAgentsExpanded),
    health: connectorHealth(ctx),
    healthExpanded: Boolean(state.account.connectionHealthExpanded),
    managedExpanded: Boolean(state.account.connectionsExpanded),
    copied: String(state.account.connectionsCopied ?? ''),
    updateRow: ctx.connector.update ? renderConnectorUpdateRow(ctx, ctx.connector.facts, { prominent: ctx.connector.update.prominent }) : '',
  };
}

export function devicesScreen(ctx) {
  const { state } = ctx;
  accountPage().hub.refreshHub(false).catch(swallow);
  return {
    ...devicesViewModel({
      hub: state.hub,
      signedIn: signedIn(state),
      withToken: accountToken(state.account, insideShell) !== '',
      selectedHubDevice: state.selectedHubDevice,
      identityId: identityDeviceId(state.deviceIdentity),
      now: Date.now(),
      language: ctx.locale,
      translate: ctx.l,
    }),
    error: String(state.hub.error ?? ''),
  };
}

export function teamsScreen(ctx) {
  accountPage().teams.refreshTeams(false).catch(swallow);
  return teamsViewModel({ team: ctx.state.team, signedIn: signedIn(ctx.state), language: ctx.locale, translate: ctx.l });
}
