// What the account and connections screens show, derived from the account, the snapshot and the
// switches they are given. Pure: texts come through the `translate` passed in.
import { HOST_PLATFORM } from '../spine/constants.js';
import { isPlainObject, objectOr } from '../usage/numbers.js';
import { parseTimestamp } from '../spine/time.js';

const textOf = (value) => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));
const firstOf = (object, keys) => {
  for (const key of keys) {
    const value = object?.[key];
    if (value !== undefined && value !== null && value !== '') return value;
  }
  return undefined;
};

// The snapshot's capability names in lower case: a list, one name, or an object whose keys count
// unless their value is false or null.
export function capabilityNames(snapshot) {
  const capabilities = snapshot?.capabilities;
  let names = [];
  if (Array.isArray(capabilities)) names = capabilities.filter((name) => typeof name === 'string');
  else if (typeof capabilities === 'string') names = [capabilities];
  else if (isPlainObject(capabilities)) names = Object.keys(capabilities).filter((key) => capabilities[key] !== false && capabilities[key] !== null);
  return new Set(names.map((name) => name.toLowerCase()));
}

// ---- Sessions ----

const PLATFORM_NAMES = { macos: 'macOS', windows: 'Windows', ios: 'iOS', android: 'Android' };

export function platformName(platform, translate) {
  const text = textOf(platform).trim();
  if (text === '') return translate('accountSessionDevice');
  const known = PLATFORM_NAMES[text.toLowerCase()];
  return known ?? text[0].toUpperCase() + text.slice(1);
}

// A session time in the language's medium date and short time; an unreadable value as it is, a
// missing one as "Unknown".
export function sessionTimeText(value, language, translate) {
  if (value === undefined || value === null || value === '') return translate('unknown');
  const date = parseTimestamp(value);
  if (!date) return textOf(value);
  try {
    return new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'short' }).format(date);
  } catch {
    return new Intl.DateTimeFormat('en', { dateStyle: 'medium', timeStyle: 'short' }).format(date);
  }
}

const MAX_SESSION_ROWS = 4;

// The rows of the sessions list: the reply's first four, or, signed in with none listed, the
// current session alone.
export function sessionRows(account, { language, translate }) {
  const reply = account?.sessions;
  const listed = Array.isArray(reply) ? reply : Array.isArray(reply?.sessions) ? reply.sessions : [];
  let entries = listed.filter(isPlainObject).slice(0, MAX_SESSION_ROWS);
  const currentId = textOf(account?.session?.id);
  if (entries.length === 0 && account?.status === 'signedIn') {
    entries = [
      {
        id: currentId || 'local',
        current: true,
        expiresAt: account.session?.expiresAt,
        absoluteExpiresAt: account.session?.absoluteExpiresAt,
        platform: HOST_PLATFORM,
      },
    ];
  }
  return entries.map((entry) => {
    const id = textOf(entry.id) || 'session';
    const current = entry.current === true || (textOf(entry.id) !== '' && textOf(entry.id) === currentId);
    const device = objectOr(entry.device);
    const lastSeen = firstOf(device, ['lastSeenAt', 'last_seen_at']) ?? firstOf(entry, ['lastSeenAt', 'last_seen_at']);
    const expiry = firstOf(entry, ['expiresAt', 'expires_at', 'absoluteExpiresAt', 'absolute_expires_at']);
    const expiryText = sessionTimeText(expiry, language, translate);
    return {
      id,
      current,
      title: current ? translate('accountSessionThisDevice') : platformName(firstOf(device, ['platform']) ?? entry.platform, translate),
      detail:
        lastSeen === undefined
          ? translate('accountSessionExpires', expiryText)
          : translate('accountSessionLastSeen', sessionTimeText(lastSeen, language, translate), expiryText),
    };
  });
}

// ---- The account screen ----

// The number of teams the account screen counts: the dashboards read, else the teams listed.
export function teamCountOf(signedIn, team) {
  if (!signedIn) return 0;
  const dashboards = Array.isArray(team?.dashboards) ? team.dashboards.length : 0;
  return dashboards > 0 ? dashboards : Array.isArray(team?.teams) ? team.teams.length : 0;
}

export function accountFeatures({ signedIn, teamCount, capabilities }, translate) {
  const row = (title, detail, active) => ({ title: translate(title), detail: translate(detail), status: active ? 'active' : 'unavailable' });
  return [
    row('accountFeatureLocal', 'accountFeatureLocalDetail', true),
    row('accountFeatureCrossDevice', 'accountFeatureCrossDeviceDetail', signedIn || capabilities.has('cross_device') || capabilities.has('hub')),
    row('accountFeatureTeam', 'accountFeatureTeamDetail', teamCount > 0 || capabilities.has('teams') || capabilities.has('team')),
  ];
}

// The start checklist: sign-in, limit alerts, agent hub sync.
export function setupChecklist({ signedIn, notificationsOn, rollupEnabled }, translate) {
  const done = (title, body) => ({ state: 'done', title: translate(title), body: translate(body), badge: translate('accountSetupDone'), tone: 'good' });
  const pending = (title, body) => ({ state: 'action', title: translate(title), body: translate(body), badge: translate('accountSetupNeeded'), tone: 'low' });

  const signIn = signedIn
    ? { ...done('accountSetupSignInTitle', 'accountSetupSignInDone'), action: '', actionLabel: '' }
    : { ...pending('accountSetupSignInTitle', 'accountSetupSignInBody'), action: 'sign-in-google', actionLabel: translate('accountSignInGoogle') };

  const alerts = {
    ...(notificationsOn ? done('accountSetupNotificationsTitle', 'accountSetupNotificationsBody') : pending('accountSetupNotificationsTitle', 'accountSetupNotificationsBody')),
    action: 'toggle-notification-master',
    actionLabel: translate(notificationsOn ? 'switchDisable' : 'switchEnable'),
  };

  let hub;
  if (rollupEnabled) hub = { ...done('accountSetupAgentHubTitle', 'accountSetupAgentHubBody'), action: '', actionLabel: '' };
  else if (signedIn) hub = { ...pending('accountSetupAgentHubTitle', 'accountSetupAgentHubBody'), action: 'account-hub-enable', actionLabel: translate('accountEnableSync') };
  else hub = { state: 'locked', title: translate('accountSetupAgentHubTitle'), body: translate('accountSetupAgentHubBody'), badge: translate('accountSetupLocked'), tone: 'neutral', action: '', actionLabel: '' };

  return [signIn, alerts, hub];
}

// The account screen's record.
//   account: the page's account; rollupEnabled: the hub's sync switch; team: the team state;
//   snapshot: the current snapshot; notificationsOn: the master switch; connector: the connector
//   status record of the connections feature.
export function accountViewModel({ account, rollupEnabled, team, snapshot, notificationsOn, connector, language, translate }) {
  const signedIn = account?.status === 'signedIn';
  const teamCount = teamCountOf(signedIn, team);
  const capabilities = capabilityNames(snapshot);
  return {
    signedIn,
    loading: Boolean(account?.loading),
    displayName: textOf(account?.user?.displayName),
    displayNameDraft: textOf(account?.displayNameDraft),
    email: textOf(account?.email),
    id: textOf(account?.user?.id),
    editingName: Boolean(account?.editingName),
    syncEnabled: Boolean(rollupEnabled),
    crossDeviceAvailable: signedIn,
    teamCount,
    features: accountFeatures({ signedIn, teamCount, capabilities }, translate),
    setup: setupChecklist({ signedIn, notificationsOn, rollupEnabled }, translate),
    sessions: sessionRows(account, { language, translate }),
    sessionsExpanded: Boolean(account?.sessionsExpanded),
    statusMessage: textOf(account?.statusMessage),
    signInLink: textOf(account?.signInLink),
    connector: connector ?? null,
  };
}

// ---- The connections screen ----

const STORED_ACCOUNT_KEYS = ['hint', 'label', 'name'];

// One row per stored CLI account the connector reports; an address never reaches the screen.
//   providers: [{key, name}] of the catalogue; record(id): the provider's record;
//   reasonText(reason): the connector's text of a limits reason, or ''.
export function storedAccountRows({ providers, record, reasonText, account, translate }) {
  const rows = [];
  for (const provider of providers) {
    const entry = record(provider.key);
    if (!isPlainObject(entry) || !Array.isArray(entry.accounts)) continue;
    const stale = entry.stale === true;
    for (const stored of entry.accounts.filter(isPlainObject)) {
      let hint = textOf(firstOf(stored, STORED_ACCOUNT_KEYS)).trim();
      if (hint === '' || hint.includes('@')) hint = translate('connectionsStoredAccount');
      const note = reasonText(stored.reason) || reasonText(entry.limits?.reason) || translate('connectionsFromConnector');
      const identity = textOf(firstOf(stored, ['id', 'profile'])) || hint;
      rows.push({
        identityKey: `${provider.key}:${identity}`,
        providerKey: provider.key,
        provider: provider.name,
        hint,
        note,
        state: textOf(stored.status) || (stale ? 'STALE' : translate('connectionsSignedIn')),
        tone: stale ? 'low' : 'good',
      });
    }
  }
  if (account?.status === 'signedIn') {
    rows.push({
      identityKey: `norvel:${textOf(account.user?.id) || 'account'}`,
      providerKey: 'codex',
      provider: 'Nor Vel',
      hint: translate('connectionsNorvelAccount'),
      note: translate('connectionsManagedNote'),
      state: translate('connectionsSignedIn'),
      tone: 'good',
    });
  }
  const seen = new Set();
  return rows.filter((row) => {
    const key = row.identityKey.toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

const AGENT_CATALOG = 'agents.catalog.v1';

function modelSummary(models) {
  const list = Array.isArray(models) ? models.filter(isPlainObject) : [];
  if (list.length === 0) return '';
  const chosen = list.find((model) => model.isDefault === true) ?? list[0];
  const name = textOf(chosen.label || chosen.id);
  return list.length > 1 ? `${name} +${list.length - 1}` : name;
}

// The coding agents the connector detected, or null when it does not report them.
export function availableAgentsList(snapshot) {
  if (!capabilityNames(snapshot).has(AGENT_CATALOG)) return null;
  const record = snapshot?.availableAgents;
  if (!isPlainObject(record) || !Array.isArray(record.agents)) return null;
  const agents = record.agents
    .filter(isPlainObject)
    .map((agent) => {
      const id = textOf(agent.id);
      return {
        id,
        displayName: textOf(agent.displayName) || id,
        vendor: textOf(agent.vendor),
        command: textOf(agent.detectedCommand || agent.cliBinary) || id,
        installed: agent.installed === true,
        tier: textOf(agent.tier) || 'community',
        modelSummary: modelSummary(agent.models),
        modelCount: Array.isArray(agent.models) ? agent.models.length : 0,
      };
    })
    .filter((agent) => agent.id !== '' && agent.displayName !== '');
  const installed = agents.filter((agent) => agent.installed);
  const count = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
  return {
    totalCount: count(record.totalCount, agents.length),
    installedCount: count(record.installedCount, installed.length),
    agents,
    installed,
  };
}
