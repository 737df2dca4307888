// The account destination's own screens: the account (sign-in, profile, the start checklist,
// sessions) and the connections (the local connector, stored CLI accounts, managed login and the
// setup commands). Each draws from the render context alone.
import { maskShortEmail } from '../spine/account-state.js';
import { button, card, cardHeader, chip, dot, moduleScreen, toggle } from '../spine/card-kit.js';

const PROFILE_COMMAND = 'norvel profile add codex work\ncodex-work login';

// The connector's tone and status line from the connector feature's record (when it has one).
function connectorLine(ctx) {
  const connector = ctx.account.connector;
  if (!connector || typeof connector !== 'object') return { tone: 'neutral', text: ctx.l('connectionsConnectorUnknown'), version: '' };
  const text = connector.statusLine ?? connector.label ?? connector.title ?? '';
  return {
    tone: connector.tone ?? 'neutral',
    text: typeof text === 'string' && text !== '' ? text : ctx.l('connectionsConnectorUnknown'),
    version: typeof connector.version === 'string' ? connector.version : '',
  };
}

// The link of a sign-in no browser opened, to open by hand: selectable text and a copy button,
// under the button that started the sign-in.
function signInLink(ctx, url) {
  return `<div class="account-parity-sign-in-link"><p>${ctx.html(ctx.l('accountSignInLinkOffered'))}</p><code data-sign-in-link>${ctx.html(url)}</code>${button(ctx.l('accountCopySignInLink'), 'account-copy-sign-in-link', { kind: 'primary' })}</div>`;
}

function heroSignedOut(ctx, vm) {
  const connector = connectorLine(ctx);
  const hero = card(
    `<div class="account-parity-hero"><span class="account-parity-local-badge">${ctx.html(ctx.l('accountLocalOnlyBadge'))}</span><h2>${ctx.html(ctx.l('accountSignedOutTitle'))}</h2><p>${ctx.html(ctx.l('accountSignedOutLocalBody'))}</p><div class="account-parity-actions">${button(ctx.l('accountSignInGoogle'), 'sign-in-google', { kind: 'primary', attributes: { disabled: vm.loading, 'data-surface': 'account' } })}<button type="button" class="soft-button secondary" disabled title="${ctx.html(ctx.l('accountAppleUnavailable'))}"><span>${ctx.html(ctx.l('accountSignInApple'))}</span></button></div>${vm.signInLink ? signInLink(ctx, vm.signInLink) : ''}<small class="soft-caption">${ctx.html(ctx.l('accountSignupHint'))}</small></div>`,
    { className: 'account-parity-hero-card', attributes: { 'data-card': 'account-hero' } },
  );
  const strip = `<div class="account-parity-connector-strip">${dot({ tone: connector.tone })}<span>${ctx.html(connector.text)}</span>${button(ctx.l('accountManageConnections'), 'account-open-connections')}</div>`;
  return `<div class="account-parity-stack">${hero}${strip}</div>`;
}

function heroSignedIn(ctx, vm) {
  const name = vm.displayName || ctx.l('accountDefaultName');
  const initial = (vm.displayName || vm.email || 'A').trim().charAt(0).toUpperCase() || 'A';
  const editor = vm.editingName
    ? `<div class="account-parity-edit"><input type="text" data-account-display-name value="${ctx.html(vm.displayNameDraft)}" placeholder="${ctx.html(ctx.l('accountNamePlaceholder'))}" aria-label="${ctx.html(ctx.l('accountNamePlaceholder'))}">${button(ctx.l('accountSaveName'), 'account-save-name', { kind: 'primary', attributes: { disabled: vm.loading } })}${button(ctx.l('accountCancel'), 'account-cancel-name')}</div>`
    : '';
  const hero = card(
    `<div class="account-parity-hero"><div class="account-parity-avatar-wrap"><span class="account-parity-avatar" aria-hidden="true">${ctx.html(initial)}</span></div><div><h2>${ctx.html(name)}</h2><div class="account-parity-meta">${chip(ctx.l('accountSignedInChip'), { tone: 'good' })}<span>${ctx.html(maskShortEmail(vm.email))}</span></div></div></div>${editor}<div class="account-parity-actions">${button(ctx.l('accountEditName'), 'account-edit-name')}${button(ctx.l('accountSignOut'), 'sign-out-account', { kind: 'danger', attributes: { disabled: vm.loading } })}</div>`,
    { className: 'account-parity-hero-card', attributes: { 'data-card': 'account-hero' } },
  );
  const connector = connectorLine(ctx);
  const version = connector.version ? `<small class="soft-caption">${ctx.html(ctx.l('accountConnectorVersion', connector.version))}</small>` : '';
  const health = card(
    `<span class="account-parity-eyebrow">${ctx.html(ctx.l('accountConnectionHealth'))}</span><div class="account-parity-health">${dot({ tone: connector.tone })}<span>${ctx.html(connector.text)}</span></div>${version}${button(ctx.l('accountManageConnections'), 'account-open-connections')}`,
    { className: 'account-parity-health-card', attributes: { 'data-card': 'account-health' } },
  );
  return `<div class="account-parity-fit">${hero}${health}</div>`;
}

function statusBand(ctx, vm) {
  const teams = vm.teamCount > 0 ? ctx.l('accountTeamCount', vm.teamCount) : ctx.l('accountNoTeams');
  const tile = (label, value) => `<div class="account-parity-band-tile"><small>${ctx.html(label)}</small><strong>${ctx.html(value)}</strong></div>`;
  const model = vm.currentModel ? tile(ctx.l('accountCurrentModel'), vm.currentModel) : '';
  return `<div class="account-parity-status-band">${tile(ctx.l('accountBandAccount'), ctx.l('accountSignedInChip'))}${tile(ctx.l('accountBandDevices'), ctx.l(vm.syncEnabled ? 'accountSyncOn' : 'accountSyncOff'))}${tile(ctx.l('accountBandTeams'), teams)}${model}</div>`;
}

function signedOutGains(ctx) {
  const entry = (key, mark, muted) => `<li class="account-parity-bullet${muted ? ' muted' : ''}"><b>${mark}</b><span><strong>${ctx.html(ctx.l(key))}</strong>${muted ? '' : `<small>${ctx.html(ctx.l(`${key}Detail`))}</small>`}</span></li>`;
  const gains = ['accountSignedOutGainSync', 'accountSignedOutGainMobile', 'accountSignedOutGainTeam', 'accountSignedOutGainRecap'].map((key) => entry(key, '+', false)).join('');
  const never = ['accountSignedOutNeverPrompts', 'accountSignedOutNeverPaths', 'accountSignedOutNeverTokens', 'accountSignedOutNeverEmail'].map((key) => entry(key, '–', true)).join('');
  return `<div class="account-parity-fit">${card(`${cardHeader(ctx.l('accountWithAccount'))}<ul>${gains}</ul>`, { attributes: { 'data-card': 'account-gains' } })}${card(`${cardHeader(ctx.l('accountWhatStaysLocal'))}<ul>${never}</ul><small class="soft-caption">${ctx.html(ctx.l('accountSignedOutNeverFooter'))}</small>`, { attributes: { 'data-card': 'account-stays-local' } })}</div>`;
}

function features(ctx, vm) {
  const rows = vm.features
    .map((feature) => {
      const active = feature.status === 'active';
      return `<div class="account-parity-feature"><b class="${active ? 'good' : 'low'}">${active ? '✓' : '!'}</b><span><strong>${ctx.html(feature.title)}</strong><small>${ctx.html(feature.detail)}</small></span></div>`;
    })
    .join('');
  const sync = vm.signedIn
    ? `<div class="account-parity-setting-row"><span><strong>${ctx.html(ctx.l('accountAgentHubSync'))}</strong></span>${toggle('account-toggle-sync', vm.syncEnabled, ctx.l('accountAgentHubSync'))}</div>`
    : '';
  const privacy = card(`${cardHeader(ctx.l('accountWhatReaches'))}<p>${ctx.html(ctx.l('accountPrivacyBody'))}</p>`, { attributes: { 'data-card': 'account-privacy' } });
  return `<div class="account-parity-fit">${card(`${cardHeader(ctx.l('accountWhatIsAvailable'))}${rows}`, { className: 'account-parity-feature-card', attributes: { 'data-card': 'account-features' } })}<div class="account-parity-stack">${sync ? card(sync, { attributes: { 'data-card': 'account-sync' } }) : ''}${privacy}</div></div>`;
}

function checklist(ctx, vm) {
  const done = vm.setup.filter((step) => step.state === 'done').length;
  const total = vm.setup.length;
  if (done === total) {
    return card(`<div class="account-parity-complete-row"><strong>${ctx.html(ctx.l('accountStartChecklist'))}</strong>${chip(ctx.l('accountChecklistComplete', done, total), { tone: 'good' })}</div>`, { className: 'account-parity-setup-card', attributes: { 'data-card': 'account-checklist' } });
  }
  const steps = vm.setup
    .map((step) => {
      const action = step.action && step.actionLabel ? button(step.actionLabel, step.action, { kind: step.state === 'done' ? 'secondary' : 'primary', attributes: { 'data-surface': 'account' } }) : '';
      return `<div class="account-parity-setup-step" data-state="${ctx.html(step.state)}"><div><strong>${ctx.html(step.title)}</strong>${chip(step.badge, { tone: step.tone })}</div><p>${ctx.html(step.body)}</p>${action}</div>`;
    })
    .join('');
  return card(`<div class="account-parity-section-heading"><strong>${ctx.html(ctx.l('accountStartChecklist'))}</strong>${chip(ctx.l('accountChecklistProgress', done, total))}</div><div class="account-parity-setup-grid">${steps}</div>`, {
    className: 'account-parity-setup-card',
    attributes: { 'data-card': 'account-checklist' },
  });
}

// Each path card leads to a destination and carries that destination's title on its button.
function pathCards(ctx) {
  const path = (action, title, body, destination) =>
    card(`<strong>${ctx.html(ctx.l(title))}</strong><p>${ctx.html(ctx.l(body))}</p>${button(ctx.t(destination), action)}`, { className: 'account-parity-path-card', attributes: { 'data-card': `account-path-${action}` } });
  return `<div class="account-parity-path-grid">${path('account-open-devices', 'accountPathHub', 'accountPathHubBody', 'dashboardDevices')}${path('account-open-reports', 'accountPathReports', 'accountPathReportsBody', 'dashboardReports')}${path('account-open-teams', 'accountPathTeam', 'accountPathTeamBody', 'dashboardTeams')}</div>`;
}

function details(ctx, vm) {
  const sessions = vm.sessionsExpanded
    ? `<ul class="account-parity-sessions">${
        vm.sessions.length === 0
          ? `<li>${ctx.html(ctx.l('accountNoSessions'))}</li>`
          : vm.sessions
              .map((session) => {
                const end = session.current ? chip(ctx.l('accountThisDeviceChip'), { tone: 'good' }) : button(ctx.l('accountRevoke'), 'revoke-account-session', { kind: 'danger', attributes: { 'data-session-id': session.id } });
                return `<li><span><strong>${ctx.html(session.title)}</strong><small>${ctx.html(session.detail)}</small></span>${end}</li>`;
              })
              .join('')
      }</ul>${button(ctx.l('accountRefreshSessions'), 'load-account-sessions')}`
    : '';
  return card(
    `<div class="account-parity-detail-row"><span><small>${ctx.html(ctx.l('accountIdLabel'))}</small><strong>${ctx.html(vm.id || '—')}</strong></span>${button(ctx.l('accountCopy'), 'account-copy-id', { attributes: { 'data-copy-value': vm.id } })}${button(ctx.l('accountRefreshProfile'), 'refresh-account-profile')}</div><button type="button" class="account-parity-disclosure" data-action="account-toggle-sessions" aria-expanded="${vm.sessionsExpanded}"><span>${ctx.html(ctx.l('accountSessionsAndDevices'))}</span><b aria-hidden="true">${vm.sessionsExpanded ? '⌃' : '⌄'}</b></button>${sessions}${button(ctx.l('accountDelete'), 'account-delete', { kind: 'danger' })}`,
    { className: 'account-parity-details-card', attributes: { 'data-card': 'account-details' } },
  );
}

export function renderAccountScreen(ctx) {
  const vm = ctx.account;
  const parts = [
    vm.signedIn ? heroSignedIn(ctx, vm) : heroSignedOut(ctx, vm),
    vm.signedIn ? statusBand(ctx, vm) : signedOutGains(ctx),
    features(ctx, vm),
    checklist(ctx, vm),
    pathCards(ctx),
    vm.signedIn ? details(ctx, vm) : '',
    vm.statusMessage ? `<p class="account-parity-error" role="status">${ctx.html(vm.statusMessage)}</p>` : '',
  ];
  const accessory = chip(ctx.l(vm.signedIn ? 'accountSignedInChip' : 'accountLocalOnlyChip'), { tone: vm.signedIn ? 'good' : 'neutral' });
  return moduleScreen(ctx.t('dashboardAccount'), parts.join(''), { accessory, route: 'account/account' });
}

// ---- Connections ----

function localConnector(ctx, vm) {
  const connector = connectorLine(ctx);
  const health = vm.health;
  const diagnostics =
    vm.healthExpanded && health.checks.length > 0
      ? `<ul class="account-connection-diagnostics">${health.checks.map((check) => `<li>${dot({ tone: check.tone })}<strong>${ctx.html(check.title)}</strong><small>${ctx.html(check.detail)}</small></li>`).join('')}</ul>`
      : '';
  const healthToggle = health.available ? button(ctx.l(vm.healthExpanded ? 'connectionsHideDiagnostics' : 'connectionsShowDiagnostics'), 'account-toggle-health') : '';
  const agents = vm.agents && vm.agents.installedCount > 0 ? availableAgents(ctx, vm) : '';
  return card(
    `<div class="account-connection-header"><strong>${ctx.html(ctx.l('connectionsLocalConnector'))}</strong><div class="account-connection-status">${dot({ tone: connector.tone })}<span>${ctx.html(connector.text)}</span></div>${button(ctx.t('refresh'), 'account-refresh-connector', { icon: 'refresh', ctx })}${button(ctx.l('connectionsSetup'), 'account-open-setup', { kind: 'primary' })}</div><div class="account-connection-health"><p>${ctx.html(health.summary || ctx.l('connectionsNoHealth'))}</p>${healthToggle}${button(ctx.l('connectionsCopyDoctor'), 'account-copy-doctor')}</div>${diagnostics}${agents}${vm.updateRow}`,
    { className: 'account-connection-panel', attributes: { 'data-card': 'connections-connector' } },
  );
}

function availableAgents(ctx, vm) {
  const list = vm.agentsExpanded
    ? `<ul class="account-available-agents-list">${vm.agents.installed.map((agent) => `<li class="account-available-agent-row"><strong class="account-available-agent-name">${ctx.html(agent.displayName)}</strong><code>${ctx.html(agent.command)}</code><small>${ctx.html(agent.modelSummary)}</small></li>`).join('')}</ul>`
    : '';
  return `<div class="account-available-agents"><div class="account-available-agents-header"><span>${ctx.html(ctx.l('connectionsAgentsDetected', vm.agents.installedCount, vm.agents.totalCount))}</span>${button(ctx.l(vm.agentsExpanded ? 'connectionsHide' : 'connectionsShowModels'), 'account-toggle-available-agents')}</div>${list}</div>`;
}

function storedAccounts(ctx, vm) {
  const rows =
    vm.storedAccounts.length === 0
      ? `<p class="account-connection-empty">${ctx.html(ctx.l('connectionsNoStoredAccounts'))}</p>`
      : vm.storedAccounts
          .map(
            (row) =>
              `<div class="account-stored-row"><span class="account-stored-provider"><i class="provider-dot ${ctx.html(row.colorName)}" aria-hidden="true"></i>${ctx.html(row.provider)}</span><span class="account-stored-hint">${ctx.html(row.hint)}</span><small>${ctx.html(row.note || '—')}</small>${chip(row.state, { tone: row.tone })}</div>`,
          )
          .join('');
  return card(`${cardHeader(ctx.l('connectionsStoredAccounts'), { accessory: chip(ctx.l('connectionsReadOnly')) })}${rows}`, { className: 'account-stored-panel', attributes: { 'data-card': 'connections-stored' } });
}

function addAndManaged(ctx, vm) {
  const add = card(
    `${cardHeader(ctx.l('connectionsAddAccount'), { accessory: chip(ctx.l('connectionsCliChip')) })}<p>${ctx.html(ctx.l('connectionsAddAccountBody'))}</p><pre>${ctx.html(PROFILE_COMMAND)}</pre>${button(ctx.l('connectionsCopyCommand'), 'account-copy-profile-command')}`,
    { className: 'account-add-panel', attributes: { 'data-card': 'connections-add' } },
  );
  const login = vm.managedExpanded
    ? `<div class="account-managed-login"><strong>${ctx.html(ctx.l('connectionsMyInfo'))}</strong><p>${ctx.html(vm.signedIn ? ctx.l('connectionsSignedIn') : ctx.l('accountSetupSignInBody'))}</p>${
        vm.signedIn ? button(ctx.l('accountRefreshProfile'), 'refresh-account-profile') : button(ctx.l('accountSignInGoogle'), 'sign-in-google', { kind: 'primary', attributes: { 'data-surface': 'account' } })
      }</div>`
    : '';
  const managed = card(
    `${cardHeader(ctx.l('connectionsManagedLogin'), { accessory: chip(ctx.l('connectionsOptional')) })}<p>${ctx.html(ctx.l('connectionsManagedBody'))}</p>${button(ctx.l(vm.managedExpanded ? 'connectionsHideLogin' : 'connectionsShowLogin'), 'account-toggle-managed')}${login}`,
    { className: 'account-managed-panel', attributes: { 'data-card': 'connections-managed' } },
  );
  return `<div class="account-parity-fit">${add}${managed}</div>`;
}

function setupCommands(ctx, vm) {
  const copied = vm.copied ? chip(vm.copied, { tone: 'good' }) : '';
  const row = (key, label) => `<div class="account-setup-command-row">${button(ctx.l(label), 'account-copy-command', { attributes: { 'data-copy-key': key } })}</div>`;
  return card(`${cardHeader(ctx.l('connectionsSetupCommands'), { accessory: copied })}${row('terminal', 'copyTerminalSetup')}${row('prompt', 'copyAgentPrompt')}${row('gemini', 'copyGeminiPrompt')}`, {
    className: 'account-setup-commands',
    attributes: { 'data-card': 'connections-commands' },
  });
}

export function renderConnectionsScreen(ctx) {
  const vm = ctx.connections;
  const body = [localConnector(ctx, vm), storedAccounts(ctx, vm), addAndManaged(ctx, vm), setupCommands(ctx, vm)].join('');
  return moduleScreen(ctx.t('dashboardConnections'), body, { route: 'account/connections' });
}
