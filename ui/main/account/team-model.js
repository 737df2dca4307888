// Teams as the screen shows them: a dashboard record per team (from its dashboard reply, or from
// the team list alone), the error text of a failed change, and the teams screen's record. Pure.
// Records keep an empty name where the service gave none; the screen shows its own word then.
import { providerDisplayName } from '../usage/catalogue.js';
import { formatMoney, formatTokens } from '../usage/format.js';
import { firstText, isPlainObject, objectOr, optionalNumber, textOf, tokenCount } from '../usage/numbers.js';

const listOf = (value) => (Array.isArray(value) ? value.filter(isPlainObject) : []);
const activeToday = (object) => object?.active_today ?? object?.activeToday;

export const PLACEHOLDER_TEAM_ID = 'no-team';

function member(entry, fromDashboard, language) {
  const tokens = fromDashboard ? tokenCount(entry.tokens) : 0;
  return {
    id: textOf(entry.id),
    name: firstText(entry, ['display_name', 'displayName', 'name']),
    role: textOf(entry.role) || 'member',
    tokens,
    value: fromDashboard ? formatTokens(tokens, language) : '—',
    active: activeToday(entry) === true,
  };
}

// The record of a team from its dashboard reply; `listEntry` is the team list's entry (its role),
// `userId` the signed-in user's id.
export function teamFromDashboard(reply, listEntry, { userId, language }) {
  const team = objectOr(reply?.team);
  const totals = objectOr(reply?.totals);
  const members = listOf(reply?.members).map((entry) => member(entry, true, language));
  const cost = optionalNumber(totals.estimated_cost_usd ?? totals.estimatedCostUSD);
  const ownsTeam = textOf(listEntry?.role) === 'owner' || members.some((m) => m.role === 'owner' && userId !== '' && m.id === userId);
  return {
    id: textOf(team.id) || 'team',
    name: textOf(team.name),
    isOwner: ownsTeam,
    source: reply?.demo === true ? 'serverDemo' : 'serverLive',
    cost: cost === null ? '—' : formatMoney(cost, language),
    totalTokens: tokenCount(totals.tokens),
    activeToday: tokenCount(activeToday(totals)),
    members,
    providers: listOf(reply?.providers).map((entry) => [providerDisplayName(textOf(entry.provider), textOf(entry.provider)), tokenCount(entry.tokens)]),
    projects: listOf(reply?.projects).map((entry) => [firstText(entry, ['label', 'name']) || '-', tokenCount(entry.tokens)]),
  };
}

// The record of a team known only from the team list.
export function teamFromListEntry(entry, { language }) {
  const members = listOf(entry?.members).map((item) => member(item, false, language));
  return {
    id: textOf(entry?.id),
    name: textOf(entry?.name),
    isOwner: textOf(entry?.role) === 'owner',
    source: 'serverLive',
    cost: '—',
    totalTokens: 0,
    activeToday: members.filter((m) => m.active).length,
    members,
    providers: [],
    projects: [],
  };
}

export const placeholderTeam = () => ({
  id: PLACEHOLDER_TEAM_ID,
  name: '',
  isOwner: false,
  source: 'serverLive',
  cost: '—',
  totalTokens: 0,
  activeToday: 0,
  members: [],
  providers: [],
  projects: [],
});

// The team a change without its own `data-team` acts on: the chosen one, else the first, else the
// placeholder.
export function selectedTeamRecord(team) {
  const records = team.dashboards.length > 0 ? team.dashboards : team.teams.map((entry) => teamFromListEntry(entry, {}));
  return records.find((record) => record.id === team.selectedTeamId) ?? records[0] ?? placeholderTeam();
}

// The status text of a failed team change. "Too many requests." needs HTTP 429 or a word that
// begins with "rate" ("rate limit", "rate_limited"); a word that merely contains it ("generate")
// is not one.
export function teamErrorText(error, translate) {
  const code = typeof error?.code === 'string' && error.code !== '' ? error.code : '';
  const message = typeof error === 'string' ? error : textOf(error?.message);
  const text = (code || message).toLowerCase();
  if (text.includes('unauthorized') || text.includes('401')) return translate('teamActionUnauthorized');
  if (/(?:^|[^a-z])rate/.test(text) || text.includes('429')) return translate('teamActionRateLimited');
  if (text.includes('transport') || text.includes('fetch')) return translate('teamActionTransport');
  return translate('teamActionFailed');
}

const ROLE_KEYS = { owner: 'teamRoleOwner', admin: 'teamRoleAdmin', analyst: 'teamRoleAnalyst', member: 'teamRoleMember' };

export function roleLabel(role, translate) {
  const text = textOf(role).trim();
  if (text === '') return '';
  const key = ROLE_KEYS[text.toLowerCase()];
  return key ? translate(key) : text;
}

export function teamSourceLabel(source, translate) {
  if (source === 'serverLive') return translate('teamLiveBadge');
  if (source === 'cached') return translate('teamCachedBadge');
  if (source === 'failed') return translate('teamOfflineBadge');
  if (source === 'empty') return translate('teamNoTeamBadge');
  return translate('teamSignInBadge');
}

// A bar's width in percent of the card's total: at least 3, rounded, at most 100; a total of 0 counts as 1.
export function barWidth(tokens, total) {
  const share = (tokenCount(tokens) / Math.max(1, tokenCount(total))) * 100;
  return Math.min(100, Math.max(3, Math.round(share)));
}

// The breakdown rows of a providers or projects card: up to six, with their bar widths.
export function breakdownRows(pairs, language) {
  const rows = pairs.slice(0, 6);
  const total = rows.reduce((sum, [, tokens]) => sum + tokens, 0);
  return rows.map(([label, tokens]) => ({ label, width: barWidth(tokens, total), text: formatTokens(tokens, language) }));
}

// The teams screen's record. `signedIn`: the account is signed in.
export function teamsViewModel({ team, signedIn, language, translate }) {
  const usable = team.source === 'serverLive' || team.source === 'cached';
  const records = usable
    ? team.dashboards
        .filter((record) => record.id !== PLACEHOLDER_TEAM_ID)
        .map((record) => ({
          ...record,
          name: record.name || translate('teamTitle'),
          totalTokensText: formatTokens(record.totalTokens, language),
          members: record.members.map((m) => ({
            ...m,
            name: m.name || translate('teamMemberDefault'),
            value: m.value || formatTokens(m.tokens, language),
            roleLabel: roleLabel(m.role, translate),
          })),
        }))
    : [];
  const loading = team.loading && records.length === 0;
  const failed = team.source === 'failed';
  const needsSignIn = team.source === 'needsSignIn' || !signedIn;
  let state = 'empty';
  if (loading) state = 'loading';
  else if (failed) state = 'error';
  else if (needsSignIn) state = 'needsSignIn';
  else if (records.length > 0) state = 'content';

  let sourceLabel;
  if (usable) sourceLabel = teamSourceLabel(team.source, translate);
  else if (failed) sourceLabel = translate('teamUnavailableLabel');
  else if (team.source === 'empty') sourceLabel = translate('teamNoTeamBadge');
  else sourceLabel = translate('teamNeedsSignInLabel');

  const selected = records.find((record) => record.id === team.selectedTeamId) ?? records[0] ?? null;
  const invite = selected && isPlainObject(team.invites) ? team.invites[selected.id] : null;
  return {
    state,
    loading,
    failed,
    needsSignIn,
    teams: records,
    selected,
    // The invite code created for the selected team, and whether it is the one last copied.
    createdInvite: textOf(invite?.code) ? { code: textOf(invite.code), copied: team.copied === selected.id } : null,
    sourceLabel,
    status: textOf(team.status),
    confirming: team.confirming,
    newTeamName: textOf(team.newTeamName),
    inviteCode: textOf(team.inviteCode),
  };
}
