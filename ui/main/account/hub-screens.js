// The account destination's devices and teams screens, drawn from the render context alone.
import { cssNumber } from '../spine/html.js';
import { breakdownRows } from './team-model.js';
import { button, card, cardHeader, chip, moduleScreen, statTile } from '../spine/card-kit.js';

const titleTone = (state) => (state === 'content' ? 'good' : state === 'error' ? 'low' : 'neutral');

function stateCard(ctx, title, { body = '', action = '', progress = false, key }) {
  const bar = progress ? '<div class="account-state-progress" role="progressbar" aria-busy="true"><i></i></div>' : '';
  return card(`<strong>${ctx.html(title)}</strong>${body ? `<p>${ctx.html(body)}</p>` : ''}${bar}${action}`, { className: 'account-state-card', attributes: { 'data-card': key } });
}

// ---- Devices ----

function registrationCard(ctx, vm) {
  const registration = vm.registration;
  const id = registration.deviceId ? `<code>${ctx.html(registration.deviceId)}</code>` : '';
  return card(
    `${cardHeader(ctx.l('hubRegisterTitle'), { accessory: chip(registration.state, { tone: registration.tone }) })}<div class="account-device-registration">${id}<p>${ctx.html(registration.body)}</p><small class="soft-caption">${ctx.html(ctx.l('hubRegisterNote'))}</small>${button(registration.actionLabel, 'account-register-device', { kind: 'primary', attributes: { disabled: registration.busy } })}</div>`,
    { className: 'account-device-registration-card', attributes: { 'data-card': 'devices-registration' } },
  );
}

function deviceList(ctx, vm) {
  const rows = vm.devices
    .map((device) => {
      const active = vm.selected?.id === device.id;
      const icon = /windows|linux/i.test(device.platform) ? 'dashboard' : 'live';
      const meta = [device.platform, device.lastSeenText].join(' · ');
      return `<button type="button" class="account-device-row${active ? ' active' : ''}" data-action="account-select-device" data-device="${ctx.html(device.id)}" aria-pressed="${active}">${ctx.icon(icon)}<span><strong>${ctx.html(device.name)}</strong><small>${ctx.html(meta)}</small></span><b>${ctx.html(device.weekTokensText)}</b></button>`;
    })
    .join('');
  return card(`${cardHeader(ctx.l('hubConnectedDevices'), { accessory: `<small>${ctx.html(ctx.l('hubLastSevenDays'))}</small>` })}<div class="account-device-list">${rows}</div>`, {
    className: 'account-device-list-card',
    attributes: { 'data-card': 'devices-list' },
  });
}

function deviceDetail(ctx, vm) {
  const device = vm.selected;
  if (!device) return '';
  const renaming = vm.renamingDeviceId === device.id;
  const manage = device.manageable
    ? `<div class="account-parity-actions">${button(ctx.l('hubRename'), 'account-rename-device', { attributes: { 'data-device': device.id, disabled: vm.mutating } })}${button(ctx.l('hubRemoveDevice'), 'account-remove-device', { kind: 'danger', attributes: { 'data-device': device.id, disabled: vm.mutating } })}</div>`
    : '';
  const rename = renaming
    ? `<div class="account-parity-edit"><input type="text" data-hub-rename value="${ctx.html(vm.renameDraft)}" placeholder="${ctx.html(ctx.l('hubRenamePlaceholder'))}" aria-label="${ctx.html(ctx.l('hubRenamePlaceholder'))}">${button(ctx.l('hubRenameSave'), 'hub-save-device-rename', { kind: 'primary', attributes: { disabled: vm.mutating } })}${button(ctx.l('hubRenameCancel'), 'hub-cancel-device-rename')}</div>`
    : '';
  const current = device.current ? chip(ctx.l('hubCurrent'), { tone: 'good' }) : '';
  const sources = device.providers.map((provider) => chip(`${provider.name} ${provider.text}`)).join('');
  const projects = device.projects
    .slice(0, 5)
    .map((project) => `<li><span>${ctx.html(project.name)}</span><b>${ctx.html(project.text)}</b></li>`)
    .join('');
  return card(
    `<div class="account-device-detail-head"><span><strong>${ctx.html(device.name)}</strong><small>${ctx.html([device.platform, device.role, device.lastSeenText].join(' · '))}</small></span>${current}</div>${manage}${rename}<div class="account-device-metrics">${statTile(ctx.l('hubToday'), device.todayTokensText)}${statTile(ctx.l('hubSevenDays'), device.weekTokensText)}${statTile(ctx.l('hubEstimatedCost'), device.cost)}${statTile(ctx.l('hubLastSeen'), device.lastSeenText)}</div><div class="account-device-tags"><small>${ctx.html(ctx.l('hubSources'))}</small>${sources || '—'}</div><div class="account-device-breakdown"><small>${ctx.html(ctx.l('hubProjects'))}</small><ul>${projects}</ul></div><div class="account-parity-actions">${button(ctx.l('hubOpenReports'), 'account-open-reports')}${button(ctx.l('hubOpenHistory'), 'account-open-history')}</div>`,
    { className: 'account-device-detail-card', attributes: { 'data-card': 'devices-detail' } },
  );
}

export function renderDevicesScreen(ctx) {
  const vm = ctx.devices;
  let body;
  if (vm.state === 'loading') body = stateCard(ctx, ctx.l('hubLoadingDevices'), { progress: true, key: 'devices-state' });
  else if (vm.state === 'error') body = stateCard(ctx, ctx.l('hubUnavailableTitle'), { body: ctx.l('connectedLocalsErrorBody'), action: button(ctx.l('hubRetry'), 'account-refresh-devices'), key: 'devices-state' });
  else if (vm.state === 'needsSignIn') {
    const support = (title, chipText, bodyKey, key) =>
      card(`${cardHeader(ctx.l(title), { accessory: chipText ? chip(ctx.l(chipText)) : '' })}<p>${ctx.html(ctx.l(bodyKey))}</p>`, { className: 'account-device-support-card', attributes: { 'data-card': key } });
    body =
      stateCard(ctx, ctx.l('hubSignInTitle'), { body: ctx.l('connectedLocalsSignInBody'), action: button(ctx.l('hubSignIn'), 'account-open-account', { kind: 'primary' }), key: 'devices-state' }) +
      `<div class="account-parity-fit">${support('hubMobileView', 'hubNotConnected', 'connectedLocalsMobileBody', 'devices-mobile')}${support('hubAddDevice', '', 'connectedLocalsAddBody', 'devices-add')}</div>`;
  } else if (vm.state === 'empty') {
    body = stateCard(ctx, ctx.l('hubNoDevicesTitle'), { body: ctx.l('connectedLocalsEmptyBody'), action: button(ctx.l('hubRetry'), 'account-refresh-devices'), key: 'devices-state' }) + registrationCard(ctx, vm);
  } else {
    body = `<div class="account-parity-fit">${deviceList(ctx, vm)}${deviceDetail(ctx, vm)}</div>${registrationCard(ctx, vm)}`;
  }
  const notice = vm.error ? `<p class="account-parity-error" role="status">${ctx.html(vm.error)}</p>` : '';
  return moduleScreen(ctx.t('dashboardDevices'), body + notice, { accessory: chip(vm.sourceLabel, { tone: titleTone(vm.state) }), route: 'account/devices' });
}

// ---- Teams ----

function sharingCard(ctx) {
  const entry = (title, detail) => `<li><strong>${ctx.html(ctx.l(title))}</strong><small>${ctx.html(ctx.l(detail))}</small></li>`;
  return card(
    `${cardHeader(ctx.l('teamSharingTitle'))}<ul class="account-team-visibility">${entry('teamsVisibleMembers', 'teamsVisibleMembersDetail')}${entry('teamsVisibleProviders', 'teamsVisibleProvidersDetail')}${entry('teamsVisibleLimits', 'teamsVisibleLimitsDetail')}</ul><small class="soft-caption">${ctx.html(ctx.l('teamSharingFooter'))}</small>`,
    { className: 'account-team-visibility-card', attributes: { 'data-card': 'teams-sharing' } },
  );
}

function createAndJoin(ctx, vm) {
  const create = card(
    `${cardHeader(ctx.l('teamCreateTitle'))}<p>${ctx.html(ctx.l('teamsCreateBody'))}</p><label><span>${ctx.html(ctx.l('teamNamePlaceholder'))}</span><input type="text" data-team-name value="${ctx.html(vm.newTeamName)}" placeholder="${ctx.html(ctx.l('teamNamePlaceholder'))}"></label>${button(ctx.l('teamCreateButton'), 'team-create', { kind: 'primary' })}`,
    { className: 'account-team-invite-card', attributes: { 'data-card': 'teams-create' } },
  );
  const join = card(
    `${cardHeader(ctx.l('teamJoinTitle'))}<p>${ctx.html(ctx.l('teamJoinBody'))}</p><label><span>${ctx.html(ctx.l('teamCodeLabel'))}</span><input type="text" data-team-code value="${ctx.html(vm.inviteCode)}" placeholder="NV-XXXX-XXXX"></label>${button(ctx.l('teamJoinButton'), 'team-join')}`,
    { className: 'account-team-invite-card', attributes: { 'data-card': 'teams-join' } },
  );
  return `<div class="account-parity-fit">${create}${join}</div>`;
}

function heroCard(ctx, vm, team) {
  const picker =
    vm.teams.length > 1
      ? `<div class="account-team-picker" role="group">${vm.teams
          .map((entry) => `<button type="button" class="${entry.id === team.id ? 'active' : ''}" data-action="team-select" data-team="${ctx.html(entry.id)}" aria-pressed="${entry.id === team.id}">${ctx.html(entry.name)}</button>`)
          .join('')}</div>`
      : chip(ctx.l('teamChip'));
  const topProject = team.projects[0]?.[0] ?? '—';
  const total = team.totalTokens > 0 ? team.totalTokensText : '—';
  return card(
    `<div class="account-team-hero-head"><span><strong>${ctx.html(team.name)}</strong><small>${ctx.html(ctx.l('teamsSevenDays'))} · ${ctx.html(total)}</small></span>${picker}</div><div class="account-team-hero-stats">${statTile(ctx.l('teamsSevenDays'), total)}${statTile(ctx.l('teamEstimatedCost'), team.cost)}${statTile(ctx.l('teamActiveToday'), `${team.activeToday} / ${team.members.length}`)}${statTile(ctx.l('teamTopProject'), topProject)}</div>`,
    { className: 'account-team-hero-card', attributes: { 'data-card': 'teams-hero' } },
  );
}

function membersCard(ctx, team) {
  const canRemove = team.source === 'serverLive' && team.isOwner;
  const rows = team.members
    .map((member) => {
      const monogram = member.name.slice(0, 2).toLowerCase();
      const remove = canRemove && member.role !== 'owner' ? button(ctx.l('teamRemove'), 'team-remove-member', { kind: 'danger', attributes: { 'data-team': team.id, 'data-member': member.id } }) : '';
      return `<div class="account-team-member"><span class="account-team-monogram" aria-hidden="true">${ctx.html(monogram)}</span><span><strong>${ctx.html(member.name)}</strong><small>${ctx.html(member.roleLabel)}</small></span><small>${ctx.html(ctx.l(member.active ? 'teamActiveNow' : 'teamNotActive'))}</small><b>${ctx.html(member.value || '—')}</b>${remove}</div>`;
    })
    .join('');
  const active = team.members.filter((member) => member.active).length;
  return card(`${cardHeader(ctx.l('teamMembers'), { accessory: `<small>${ctx.html(ctx.l('teamActiveCount', active, team.members.length))}</small>` })}<div class="account-team-members">${rows}</div>`, {
    className: 'account-team-members-card',
    attributes: { 'data-card': 'teams-members' },
  });
}

function breakdownCard(ctx, title, empty, pairs, key) {
  const rows = breakdownRows(pairs, ctx.locale);
  const body =
    rows.length === 0
      ? `<p>${ctx.html(ctx.l(empty))}</p>`
      : rows
          .map((row) => `<div class="account-team-progress-row"><span>${ctx.html(row.label)}</span><span class="soft-bar"><i style="width:${cssNumber(row.width, 3)}%"></i></span><b>${ctx.html(row.text)}</b></div>`)
          .join('');
  return card(`${cardHeader(ctx.l(title), { accessory: `<small>${ctx.html(ctx.l('teamsSevenDays'))}</small>` })}${body}`, { className: 'account-team-breakdown-card', attributes: { 'data-card': key } });
}

// The owner's invite card of a live team: create a code, then copy it for a teammate.
function inviteCard(ctx, vm, team) {
  if (team.source !== 'serverLive' || !team.isOwner) return '';
  const attributes = { 'data-team': team.id };
  const invite = vm.createdInvite;
  const body = invite
    ? `<div class="account-team-invite-code"><code>${ctx.html(invite.code)}</code>${button(ctx.l('teamInviteCopy'), 'team-invite-copy', { kind: 'primary', icon: 'copy', attributes })}</div>${button(ctx.l('teamInviteNew'), 'team-invite-create', { attributes })}`
    : button(ctx.l('teamInviteCreate'), 'team-invite-create', { kind: 'primary', attributes });
  const accessory = invite?.copied ? chip(ctx.l('copied'), { tone: 'good' }) : '';
  return card(`${cardHeader(ctx.l('teamInviteTitle'), { accessory })}<p>${ctx.html(ctx.l('teamInviteBody'))}</p>${body}`, {
    className: 'account-team-invite-share-card',
    attributes: { 'data-card': 'teams-invite' },
  });
}

function actionRow(ctx, vm, team) {
  const live = team.source === 'serverLive';
  const confirming = vm.confirming === `leave:${team.id}` ? 'leave' : vm.confirming === `delete:${team.id}` ? 'delete' : '';
  let end = '';
  if (confirming) {
    const label = ctx.l(confirming === 'leave' ? 'teamConfirmLeave' : 'teamConfirmDelete');
    end = `<span>${ctx.html(label)}</span>${button(label, `team-${confirming}-confirm`, { kind: 'danger', attributes: { 'data-team': team.id } })}${button(ctx.l('teamCancel'), 'team-cancel-confirm')}`;
  } else if (live) {
    end = team.isOwner
      ? button(ctx.l('teamDelete'), 'team-delete', { kind: 'danger', attributes: { 'data-team': team.id } })
      : button(ctx.l('teamLeave'), 'team-leave', { kind: 'danger', attributes: { 'data-team': team.id } });
  }
  return `<div class="account-parity-actions">${button(ctx.l('teamRefresh'), 'account-refresh-teams')}${end}</div>`;
}

export function renderTeamsScreen(ctx) {
  const vm = ctx.teams;
  let body;
  if (vm.state === 'loading') body = stateCard(ctx, ctx.l('teamLoading'), { progress: true, key: 'teams-state' });
  else if (vm.state === 'error') body = stateCard(ctx, ctx.l('teamUnavailableTitle'), { body: ctx.l('teamsErrorBody'), action: button(ctx.l('hubRetry'), 'account-refresh-teams'), key: 'teams-state' });
  else if (vm.state === 'needsSignIn') body = stateCard(ctx, ctx.l('teamNoTeamYet'), { body: ctx.l('teamsEmptyBody'), action: button(ctx.l('hubSignIn'), 'account-open-account', { kind: 'primary' }), key: 'teams-state' }) + sharingCard(ctx);
  else if (vm.state === 'empty') body = createAndJoin(ctx, vm) + sharingCard(ctx);
  else {
    const team = vm.selected;
    const side = `<div class="account-parity-stack">${breakdownCard(ctx, 'teamProviders', 'teamNoProviders', team.providers, 'teams-providers')}${team.projects.length > 0 ? breakdownCard(ctx, 'teamProjects', 'teamNoProjects', team.projects, 'teams-projects') : ''}${inviteCard(ctx, vm, team)}</div>`;
    body = `${heroCard(ctx, vm, team)}<div class="account-parity-fit">${membersCard(ctx, team)}${side}</div>${actionRow(ctx, vm, team)}`;
  }
  const status = vm.status ? `<p class="account-parity-error" role="status">${ctx.html(vm.status)}</p>` : '';
  return moduleScreen(ctx.t('dashboardTeams'), body + status, { accessory: chip(vm.sourceLabel, { tone: titleTone(vm.state) }), route: 'account/teams' });
}
