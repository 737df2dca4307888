// What the overview adds to the gauge model: the list of actions that need the user, the
// availability of all accounts, the age of the snapshot and the providers of the service status
// section. Pure: the gauge model, the connector's state and the text lookup come in as arguments.
import { PROVIDER_DESCRIPTORS } from '../usage/catalogue.js';
import { epochMs } from '../spine/time.js';
import { checkedUrl, HTTPS_ONLY } from './links.js';

export const ACTION_KINDS = Object.freeze(['critical', 'stale', 'error', 'approaching', 'connector', 'informational']);
export const MAX_ACTIONS = 5;

// "<1%" for a sliver above 0, else the rounded percentage.
export const remainingText = (value) => (value > 0 && value < 1 ? '<1%' : `${Math.round(value)}%`);

// Up to five actions, most urgent first.
//   model: the gauge model; connectorMissing: the snapshot is not the connector's;
//   connectorNeedsUpdate: the connector asks for an update; t: the text lookup (connector texts
//   first); connectorFailing: when the connector answers but its answer was refused, what the
//   action says of it.
export function buildOverviewActions(model, connectorMissing, connectorNeedsUpdate, t, connectorFailing = '') {
  const actions = [];
  for (const card of model?.cards ?? []) {
    for (const account of card.accounts) {
      const name = `${card.name} · ${account.hint}`;
      if (account.isStale) {
        actions.push({ kind: 'stale', urgency: 0, id: `stale:${account.id}`, title: t('overviewActionStale', name), detail: t('softConnectorWaiting'), destination: 'usage/limits' });
      } else if (account.signInReason) {
        actions.push({ kind: 'error', urgency: 0, id: `error:${account.id}`, title: t('overviewActionError', name), detail: account.signInReason, destination: 'usage/limits' });
      } else if (typeof account.weeklyRemaining === 'number' && account.weeklyRemaining < 30) {
        const kind = account.weeklyRemaining < 10 ? 'critical' : 'approaching';
        actions.push({
          kind,
          urgency: account.weeklyRemaining,
          id: `${kind}:${account.id}`,
          title: t(kind === 'critical' ? 'overviewActionCritical' : 'overviewActionApproaching', name),
          detail: t('overviewRemaining', remainingText(account.weeklyRemaining)),
          destination: 'usage/limits',
        });
      }
    }
  }
  if (connectorFailing) {
    actions.push({ kind: 'connector', urgency: 0, id: 'connector-intervention', title: t('connectorUpdateHeadlineFailing'), detail: connectorFailing, destination: 'account/connections' });
  } else if (connectorMissing) {
    actions.push({ kind: 'connector', urgency: 0, id: 'connector-intervention', title: t('connectorFirstInstallTitle'), detail: t('connectorInstallSubtitle'), destination: 'account/connections' });
  } else if (connectorNeedsUpdate) {
    actions.push({ kind: 'connector', urgency: 0, id: 'connector-intervention', title: t('connectorUpdateHeadlineUpdateRequired'), detail: t('connectorUpdateDetailPresent'), destination: 'account/connections' });
  }
  actions.push({ kind: 'informational', urgency: 0, id: 'whats-new', title: t('softWhatsNew'), detail: t('whatsNewDetail'), destination: 'whats-new' });
  return actions
    .sort((a, b) => ACTION_KINDS.indexOf(a.kind) - ACTION_KINDS.indexOf(b.kind) || a.urgency - b.urgency || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .slice(0, MAX_ACTIONS);
}

// Counts over every account of every card.
export function accountAvailability(model) {
  const accounts = (model?.cards ?? []).flatMap((card) => card.accounts);
  const count = (...healths) => accounts.filter((account) => healths.includes(account.health)).length;
  const available = count('good', 'low');
  const blocked = count('blocked');
  return { accounts, total: accounts.length, available, blocked, low: count('low'), unknown: Math.max(0, accounts.length - available - blocked) };
}

// Whole minutes since the snapshot was made (at least 0), or null without a time.
export function minutesSince(generatedAt, now) {
  const time = epochMs(generatedAt);
  return time === null ? null : Math.max(0, Math.floor((now - time) / 60_000));
}

// The providers of the service status section: those with cards, then codex, claude and gemini.
export const statusProviderIds = (model) => [...new Set([...(model?.cards ?? []).map((card) => card.id), 'codex', 'claude', 'gemini'])];

const STATE_KEYS = Object.freeze({ operational: 'overviewStatusOk', degraded: 'overviewStatusDegraded', outage: 'overviewStatusOutage' });

// The status page of a status source: the https site that serves it.
function statusPage(value) {
  const url = checkedUrl(value, HTTPS_ONLY);
  return url ? `${new URL(url).origin}/` : '';
}

// One provider's service status as the section shows it: the state's text key, when it was
// checked and the status page (of the record's own source, else of the catalogue's).
export function serviceStatus(intelligence, id) {
  const statuses = intelligence?.statuses;
  const record = statuses && Object.hasOwn(statuses, id) ? statuses[id] : null;
  const state = typeof record?.state === 'string' && Object.hasOwn(STATE_KEYS, record.state) ? record.state : 'unknown';
  const descriptor = PROVIDER_DESCRIPTORS.find((entry) => entry.key === id);
  return {
    id,
    state,
    labelKey: STATE_KEYS[state] ?? 'overviewStatusUnknown',
    checkedAt: epochMs(record?.fetchedAt),
    url: statusPage(record?.sourceURL) || statusPage(descriptor?.statusUrl),
  };
}
