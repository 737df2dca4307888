// Team operations: reading the teams and their dashboards (falling back to this account's cache),
// and every change (create, join, remove a member, leave, delete) through one wrapper. The page
// state, storage, account API, clock and texts are passed in.
import { HUB_SUMMARY_FRESHNESS_MS } from '../spine/constants.js';
import { isPlainObject } from '../usage/numbers.js';
import { readAccountCache, TEAM_CACHE_KEY, writeAccountCache } from './hub-model.js';
import { selectedTeamRecord, teamErrorText, teamFromDashboard } from './team-model.js';

const swallow = () => {};

// deps:
//   state: the page state (team, account); storage; api: the account API calls; token();
//   now(): epoch ms; language(); translate; trackEvent; render(); showsTeams(): the dashboard
//   shows the teams screen; pins: {evaluate(), sync({force}), grant(id)} of the pins feature.
export function createTeams(deps) {
  const { state, storage, api, token, now, language, translate, trackEvent, render } = deps;
  const team = state.team;

  const renderIfShown = () => {
    if (deps.showsTeams()) render();
  };

  async function refreshTeams(force = false) {
    if (team.loading) return;
    if (!force && now() - team.fetchedAt < HUB_SUMMARY_FRESHNESS_MS) return;
    if (token() === '') {
      team.teams = [];
      team.dashboards = [];
      team.source = 'needsSignIn';
      team.selectedTeamId = '';
      team.fetchedAt = now();
      renderIfShown();
      return;
    }
    team.loading = true;
    try {
      const list = await api.teams();
      team.teams = Array.isArray(list?.teams) ? list.teams.filter(isPlainObject) : [];
      if (team.teams.length > 0) {
        const userId = String(state.account?.user?.id ?? '');
        const records = [];
        for (const entry of team.teams) {
          const reply = await api.teamDashboard(String(entry.id ?? ''), { days: 7 });
          records.push(teamFromDashboard(reply, entry, { userId, language: language() }));
        }
        team.dashboards = records;
        team.source = 'serverLive';
        if (!records.some((record) => record.id === team.selectedTeamId)) team.selectedTeamId = records[0].id;
        if (!records.some((record) => record.source === 'serverDemo')) writeAccountCache(storage, TEAM_CACHE_KEY, state.account, records, now());
      } else {
        team.dashboards = [];
        team.source = 'empty';
        team.selectedTeamId = '';
      }
    } catch {
      const cached = readAccountCache(storage, TEAM_CACHE_KEY, state.account);
      team.teams = [];
      if (Array.isArray(cached) && cached.length > 0) {
        team.dashboards = cached;
        team.source = 'cached';
        if (!cached.some((record) => record.id === team.selectedTeamId)) team.selectedTeamId = cached[0].id;
      } else {
        team.dashboards = [];
        team.source = 'failed';
      }
    }
    team.fetchedAt = now();
    team.loading = false;
    renderIfShown();
  }

  // Runs one change; on success the teams are read again and the pins catch up.
  async function runTeamAction(successText, request) {
    if (token() === '') {
      team.status = translate('teamSignInRequired');
      render();
      return;
    }
    team.loading = true;
    team.status = '';
    render();
    try {
      await request();
      team.status = successText;
      team.loading = false;
      await refreshTeams(true);
      deps.pins.evaluate();
      Promise.resolve(deps.pins.sync({ force: true })).catch(swallow);
    } catch (error) {
      team.status = teamErrorText(error, translate);
    }
    team.loading = false;
    render();
  }

  const selectedTeamId = () => selectedTeamRecord(team).id;

  function createTeam(fieldValue) {
    const name = String(fieldValue ?? team.newTeamName ?? '').trim();
    team.newTeamName = name;
    if (name === '') {
      team.status = translate('teamNameRequired');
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
    const code = String(fieldValue ?? team.inviteCode ?? '').trim();
    team.inviteCode = code;
    if (code === '') {
      team.status = translate('teamCodeRequired');
      render();
      return Promise.resolve();
    }
    trackEvent('team_join_clicked', { has_code: true });
    return runTeamAction(translate('teamJoinSucceeded'), () => api.joinTeam(code.toLowerCase()));
  }

  const removeMember = (teamId, accountId) =>
    runTeamAction(translate('done'), () => api.removeTeamMember(teamId || selectedTeamId(), accountId));

  function askConfirmation(kind, teamId) {
    team.confirming = `${kind}:${teamId || selectedTeamId()}`;
    render();
  }

  function confirm(kind, teamId) {
    team.confirming = null;
    const id = teamId || selectedTeamId();
    return runTeamAction(translate('done'), () => (kind === 'leave' ? api.leaveTeam(id) : api.deleteTeam(id)));
  }

  function cancelConfirmation() {
    team.confirming = null;
    render();
  }

  function selectTeam(teamId) {
    team.selectedTeamId = teamId;
    team.confirming = null;
    trackEvent('team_selected', { source: team.source });
    render();
  }

  function signOutReset() {
    team.teams = [];
    team.dashboards = [];
    team.source = 'needsSignIn';
    team.selectedTeamId = '';
    team.confirming = null;
    storage.removeItem(TEAM_CACHE_KEY);
  }

  return { refreshTeams, runTeamAction, createTeam, joinTeam, removeMember, askConfirmation, confirm, cancelConfirmation, selectTeam, signOutReset };
}
