// The overview destination: today and the week, who can work and who is blocked until when, the
// renewals, what needs the user, and whether the providers' services are up. Drawn from the
// render context's gauge model with the popover's card renderers in a wider layout.
import { safeUrl } from '../spine/html.js';
import { providerColorStyle } from '../usage/catalogue.js';
import { connectorFailingStatus, connectorFailureDetail } from '../usage/connector-status.js';
import { connectorFailureOf, isCarriedSnapshot, snapshotSource } from '../usage/snapshot-model.js';
import { popoverStatus } from './popover.js';
import { button, card, cardHeader, chip, dot, moduleScreen } from '../spine/card-kit.js';
import { renderBlockedAlert, renderNextUnlockCard, renderProviderCard, renderRenewalsCard, renderTodayCard } from './gauge.js';
import { cliVersionTexts, providerCliInfo } from '../usage/cli-versions.js';
import { providerNotes } from '../usage/feeds.js';
import { accountAvailability, buildOverviewActions, minutesSince, serviceStatus, statusProviderIds } from './overview-model.js';

export const HOMEPAGE_SPONSOR_SURFACE = 'dashboard_homepage';

// Live only while the connector answers; else the wait for it, with the age of the usage shown
// when the last known usage is carried along.
function header(ctx, model, now) {
  const live = popoverStatus(ctx.snapshot, now).connected;
  const carried = isCarriedSnapshot(ctx.snapshot) ? ctx.snapshot.carriedAt : null;
  const minutes = minutesSince(live ? model.generatedAt : carried, now);
  const age = minutes === null ? ctx.t('waitingConnectorMac') : ctx.t('checkedMac', minutes);
  const waiting = connectorFailureOf(ctx.snapshot) ? connectorFailingStatus(ctx.t) : ctx.l('softConnectorWaiting');
  const chip = live ? `<span class="soft-status-chip is-active">${ctx.html(ctx.t('liveProcessesMac', model.processCount))}</span>` : `<span class="soft-status-chip is-waiting">${ctx.html(waiting)}</span>`;
  return `<div class="soft-module-actions soft-overview-status">${chip}<small class="soft-caption">${ctx.html(age)}</small>${button(ctx.t('refresh'), 'refresh', { icon: 'refresh' })}</div>`;
}

function availabilityCard(ctx, model) {
  const counts = accountAvailability(model);
  const chips = counts.accounts.map((account) => `<i class="soft-available-chip" data-health="${ctx.html(account.health)}" title="${ctx.html(account.hint)}"></i>`).join('');
  const note = ctx.t('availableNoteMac', counts.blocked, counts.low, counts.unknown);
  const body = `${cardHeader(ctx.t('availableMac'))}<div class="soft-available-figure"><strong>${ctx.html(counts.available)}</strong><span>/ ${ctx.html(counts.total)}</span></div><div class="soft-available-chips">${chips}</div><small class="soft-caption">${ctx.html(note)}</small>`;
  return card(body, { className: 'soft-available-card', attributes: { 'data-key': 'soft-available' } });
}

function unlockCard(ctx, model, now) {
  if (model.unlocks.length > 0) return renderNextUnlockCard(ctx, model.unlocks, { now });
  return card(`${cardHeader(ctx.l('softNextUnlock'))}<small class="soft-caption">${ctx.html(ctx.t('noneBlockedMac'))}</small>`, { className: 'soft-unlock-card soft-unlock-empty', attributes: { 'data-key': 'soft-unlocks' } });
}

function actionsCard(ctx, actions) {
  if (actions.length === 0) return '';
  const rows = actions
    .map(
      (action) =>
        `<button type="button" class="soft-action-row kind-${ctx.html(action.kind)}" data-action="overview-action" data-destination="${ctx.html(action.destination)}" data-key="action-${ctx.html(action.id)}"><span><strong>${ctx.html(action.title)}</strong><small>${ctx.html(action.detail)}</small></span>${ctx.icon('chevron-right')}</button>`,
    )
    .join('');
  return card(`${cardHeader(ctx.t('overviewActionsMac'))}<div class="soft-action-list">${rows}</div>`, { className: 'soft-actions-card', attributes: { 'data-key': 'soft-actions' } });
}

const STATE_TONES = Object.freeze({ operational: 'good', degraded: 'low', outage: 'bad', unknown: 'neutral' });

// The CLI line of a status card: the installed version against the newest published one.
function versionLine(ctx, id) {
  const texts = cliVersionTexts(providerCliInfo(ctx.state, id), ctx.l);
  if (!texts || (!texts.line && !texts.update)) return '';
  const update = texts.update ? chip(texts.update, { tone: 'low' }) : '';
  return `<p class="soft-status-version"><small class="soft-caption">${ctx.html(texts.line)}</small>${update}</p>`;
}

function statusSection(ctx, model) {
  const catalog = ctx.state.intelligence?.providerFeed?.policyCatalog ?? null;
  const cards = statusProviderIds(model)
    .map((id) => {
      const status = serviceStatus(ctx.state.intelligence, id);
      const checked = status.checkedAt === null ? '' : `<small class="soft-caption">${ctx.html(ctx.l('overviewStatusChecked', ctx.format.shortDateTime(status.checkedAt)))}</small>`;
      const note = providerNotes(catalog, id, ctx.locale);
      const url = safeUrl(status.url);
      const server = url ? button(`${ctx.l('intelligenceServer')} ↗`, 'open', { attributes: { 'data-url': url } }) : '';
      const body = `<header class="soft-status-head">${dot({ style: providerColorStyle(id) })}<strong>${ctx.html(ctx.providerDisplayName(id))}</strong>${chip(ctx.l(status.labelKey), { tone: STATE_TONES[status.state] })}</header>${checked}${versionLine(ctx, id)}${note ? `<p class="soft-status-note">${ctx.html(note)}</p>` : ''}${server}`;
      return card(body, { className: 'soft-status-card', tag: 'article', attributes: { 'data-key': `status-${id}`, 'data-state': status.state } });
    })
    .join('');
  return `<section class="soft-status-section" data-key="soft-status"><h2>${ctx.html(ctx.l('overviewServerStatus'))}</h2><div class="soft-status-grid">${cards}</div></section>`;
}

export function renderOverview(ctx, { now = Date.now() } = {}) {
  const model = ctx.softGaugeModel();
  const source = snapshotSource(ctx.snapshot);
  const failure = connectorFailureOf(ctx.snapshot);
  const failing = failure ? connectorFailureDetail(failure, ctx.t) : '';
  const actions = buildOverviewActions(model, source !== 'connector', source === 'connector' && ctx.snapshot?.requiresConnectorUpdate === true, ctx.t, failing);
  const sections = [
    ctx.legacy.renderSponsorBanner?.(HOMEPAGE_SPONSOR_SURFACE) ?? '',
    `<div class="soft-overview-row" data-key="soft-overview-row">${renderTodayCard(ctx, model, { dashboard: true, barHeight: 120 })}${availabilityCard(ctx, model)}${unlockCard(ctx, model, now)}</div>`,
    renderBlockedAlert(ctx, model.alert),
    model.cards.length > 0
      ? `<section class="soft-provider-grid soft-overview-providers" data-key="soft-provider-grid">${model.cards.map((entry) => renderProviderCard(ctx, entry, { details: true, columns: 3, now })).join('')}</section>`
      : '',
    model.renewals.length > 0 ? renderRenewalsCard(ctx, model.renewals, { now }) : '',
    actionsCard(ctx, actions),
    statusSection(ctx, model),
  ];
  return moduleScreen(ctx.t('dashboardOverview'), sections.join(''), { accessory: header(ctx, model, now), route: 'overview' });
}
