// Team operations: reading the teams and their dashboards (falling back to this account's cache),
// and every change (create, join, invite, remove a member, leave, delete) through one wrapper.
// The page state, storage, account API, clock and texts are passed in.
import { HUB_SUMMARY_FRESHNESS_MS } from '../spine/constants.js';
import { isPlainObject } from '../usage/numbers.js';
import { readAccountCache, TEAM_CACHE_KEY, writeAccountCache } from './hub-model.js';
import { selectedTeamRecord, teamErrorText, teamFromDashboard } from './team-model.js';
import { boundedText } from '../spine/text.js';

// The account service's invite codes read "NV-XXXX-XXXX"; a longer text is none of them (the
// native side refuses to send one as well).
export const INVITE_CODE_MAX_CHARS = 'NV-XXXX-XXXX'.length;

const swallow = () => {};

// deps:
//   state: the page state (team, account); storage; api: the account API calls; token();
//   now(): epoch ms; language(); translate; trackEvent; render(); showsTeams(): the dashboard
//   shows the teams screen; pins: {evaluate(), sync({force}), grant(id)} of the pins feature.
export function createTeams(deps) {
  const { state, storage, api, token, now, language, translate, trackEvent, render } = deps;

  const renderIfShown = () => {
    if (deps.showsTeams()) render();
  };

  async function refreshTeams(force = false) {
    if (state.team.loading) return;
    if (!force && now() - state.team.fetchedAt < HUB_SUMMARY_FRESHNESS_MS) return;
    if (token() === '') {
      state.team.teams = [];
      state.team.dashboards = [];
      state.team.source = 'needsSignIn';
      state.team.selectedTeamId = '';
      state.team.fetchedAt = now();
      renderIfShown();
      return;
    }
    state.team.loading = true;
    try {
      const list = await api.teams();
      state.team.teams = Array.isArray(list?.teams) ? list.teams.filter(isPlainObject) : [];
      if (state.team.teams.length > 0) {
        const userId = String(state.account?.user?.id ?? '');
        const records = [];
        for (const entry of state.team.teams) {
          const reply = await api.teamDashboard(String(entry.id ?? ''), { days: 7 });
          records.push(teamFromDashboard(reply, entry, { userId, language: language() }));
        }
        state.team.dashboards = records;
        state.team.source = 'serverLive';
        if (!records.some((record) => record.id === state.team.selectedTeamId)) state.team.selectedTeamId = records[0].id;
        if (!records.some((record) => record.source === 'serverDemo')) writeAccountCache(storage, TEAM_CACHE_KEY, state.account, records, now());
      } else {
        state.team.dashboards = [];
        state.team.source = 'empty';
        state.team.selectedTeamId = '';
      }
    } catch {
      const cached = readAccountCache(storage, TEAM_CACHE_KEY, state.account);
      state.team.teams = [];
      if (Array.isArray(cached) && cached.length > 0) {
        state.team.dashboards = cached;
        state.team.source = 'cached';
        if (!cached.some((record) => record.id === state.team.selectedTeamId)) state.team.selectedTeamId = cached[0].id;
      } else {
        state.team.dashboards = [];
        state.team.source = 'failed';
      }
    }
    state.team.fetchedAt = now();
    state.team.loading = false;
    renderIfShown();
  }

  // Runs one change; on success the teams are read again and the pins catch up.
  async function runTeamAction(successText, request) {
    if (token() === '') {
      state.team.status = translate('teamSignInRequired');
      render();
      return;
    }
    state.team.loading = true;
    state.team.status = '';
    render();
    try {
      await request();
      state.team.status = successText;
      state.team.loading = false;
      await refreshTeams(true);
      deps.pins.evaluate();
      Promise.resolve(deps.pins.sync({ force: true })).catch(swallow);
    } catch (error) {
      state.team.status = teamErrorText(error, translate);
    }
    state.team.loading = false;
    render();
  }

  const selectedTeamId = () => selectedTeamRecord(state.team).id;

  function createTeam(fieldValue) {
    const name = String(fieldValue ?? state.team.newTeamName ?? '').trim();
    state.team.newTeamName = name;
    if (name === '') {
      state.team.status = translate('teamNameRequired');
      render();
      return Promise.resolve();
    }
    trackEvent('team_create_clicked', { has_name: true });
    return runTeamAction(translate('teamCreateSucceeded'), async () => {
      await api.createTeam(name);
      deps.pins.grant('guild_master');
    });
  }

  function joinTeam(fieldValue) {
    const code = boundedText(String(fieldValue ?? state.team.inviteCode ?? '').trim());
    state.team.inviteCode = code;
    if (code === '' || code.length > INVITE_CODE_MAX_CHARS) {
      state.team.status = translate(code === '' ? 'teamCodeRequired' : 'teamCodeTooLong');
      render();
      return Promise.resolve();
    }
    trackEvent('team_join_clicked', { has_code: true });
    return runTeamAction(translate('teamJoinSucceeded'), () => api.joinTeam(code.toLowerCase()));
  }

  // Asks the service for an invite code of a team (the selected one unless named) and keeps it
  // with the team; a reply without a code counts as a failure.
  function createInvite(teamId) {
    const id = teamId || selectedTeamId();
    state.team.copied = false;
    return runTeamAction(translate('teamInviteCreated'), async () => {
      const reply = await api.teamInvite(id);
      const code = typeof reply?.code === 'string' ? reply.code.trim() : '';
      if (code === '') throw new Error('invite reply without a code');
      if (code.length > INVITE_CODE_MAX_CHARS) throw new Error('invite reply with a code longer than an invite code');
      state.team.invites = { ...state.team.invites, [id]: { ...reply, code } };
    });
  }

  // Copies a team's invite code; "copied" names the team while its code is the one copied.
  async function copyInvite(teamId, copy) {
    const id = teamId || selectedTeamId();
    const code = state.team.invites?.[id]?.code;
    if (!code) return;
    state.team.copied = (await copy(code)) ? id : false;
    render();
  }

  const removeMember = (teamId, accountId) =>
    runTeamAction(translate('done'), () => api.removeTeamMember(teamId || selectedTeamId(), accountId));

  function askConfirmation(kind, teamId) {
    state.team.confirming = `${kind}:${teamId || selectedTeamId()}`;
    render();
  }

  function confirm(kind, teamId) {
    state.team.confirming = null;
    const id = teamId || selectedTeamId();
    return runTeamAction(translate('done'), () => (kind === 'leave' ? api.leaveTeam(id) : api.deleteTeam(id)));
  }

  function cancelConfirmation() {
    state.team.confirming = null;
    render();
  }

  function selectTeam(teamId) {
    state.team.selectedTeamId = teamId;
    state.team.confirming = null;
    state.team.copied = false;
    trackEvent('team_selected', { source: state.team.source });
    render();
  }

  function signOutReset() {
    state.team.teams = [];
    state.team.dashboards = [];
    state.team.source = 'needsSignIn';
    state.team.selectedTeamId = '';
    state.team.confirming = null;
    state.team.invites = {};
    state.team.copied = false;
    storage.removeItem(TEAM_CACHE_KEY);
  }

  return { refreshTeams, runTeamAction, createTeam, joinTeam, createInvite, copyInvite, removeMember, askConfirmation, confirm, cancelConfirmation, selectTeam, signOutReset };
}
