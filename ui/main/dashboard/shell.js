// The dashboard frame: the rail of destinations on the left, the current route's screen and the
// footer on the right. Each route's screen is the one registered for it; a route without a screen
// of its own shows its titled, empty module screen.
import { safeUrl } from '../spine/html.js';
import { screenFor } from '../spine/screens.js';
import { DESTINATIONS, destinationOf, routeKey, SUBVIEW_TITLE_KEYS } from '../spine/routes.js';
import { connectorCondition, connectorConditionStatus } from '../usage/connector-status.js';

function mascotCanvas(ctx, place) {
  const stage = ctx.state.stage || 'sleeping';
  return `<canvas class="sprite-canvas ${place}" data-sprite-style="${ctx.html(ctx.state.mascot)}" data-sprite-stage="${ctx.html(stage)}" aria-hidden="true"></canvas>`;
}

function emptyScreen(ctx) {
  const destination = destinationOf(ctx.route.destination);
  const title = ctx.t(destination?.titleKey ?? 'dashboardOverview');
  return `<section class="soft-module-screen" data-route="${ctx.html(routeKey(ctx.route))}"><header class="soft-module-header"><h1>${ctx.html(title)}</h1><span></span></header><div class="soft-module-scroll"><div class="soft-module-content"></div></div></section>`;
}

function railGroup(ctx, destination) {
  const current = ctx.route.destination === destination.id;
  const badge = destination.id === 'usage' && ctx.insightsCount > 0 ? `<span class="soft-rail-badge">${ctx.html(ctx.insightsCount)}</span>` : '';
  const chevron = destination.subviews.length > 0 ? ctx.icon(current ? 'chevron' : 'chevron-right') : '';
  const item = `<button type="button" class="soft-rail-item${current ? ' active' : ''}" data-action="route" data-route="${ctx.html(destination.id)}" aria-current="${current ? 'page' : 'false'}">${ctx.icon(destination.icon)}<span>${ctx.html(ctx.t(destination.railKey))}</span><i></i>${badge}${chevron}</button>`;
  const children = current
    ? destination.subviews
        .map((subview) => {
          const active = ctx.route.subview === subview;
          return `<button type="button" class="soft-rail-child${active ? ' active' : ''}" data-action="route" data-route="${ctx.html(`${destination.id}/${subview}`)}" aria-current="${active ? 'page' : 'false'}">${ctx.html(ctx.t(SUBVIEW_TITLE_KEYS[subview]))}</button>`;
        })
        .join('')
    : '';
  return `<div class="soft-rail-group" data-key="rail-${ctx.html(destination.id)}">${item}${children}</div>`;
}

function footer(ctx) {
  // Failing and outdated connectors are named as such, as everywhere else.
  const condition = connectorCondition(ctx.connector.facts);
  const status = condition === 'away' ? ctx.t('waitingConnectorMac') : connectorConditionStatus(condition, ctx.t);
  return `<footer class="soft-detail-footer"><span class="soft-footer-status"><i class="soft-dot ${condition === 'fine' ? 'ok' : 'warn'}" aria-hidden="true"></i><span>${ctx.html(status)}</span></span><button type="button" class="soft-button" data-action="refresh">${ctx.icon('refresh')}<span>${ctx.html(ctx.t('refresh'))}</span></button><button type="button" class="soft-button" data-action="open" data-url="${ctx.html(safeUrl(ctx.reportIssueUrl))}">${ctx.icon('external')}<span>${ctx.html(ctx.t('reportIssueMac'))}</span></button><button type="button" class="soft-button danger" data-action="quit"><span>${ctx.html(ctx.t('quit'))}</span></button></footer>`;
}

export function renderDashboardShell(ctx) {
  const brand = ctx.state.visualPack === 'cli' ? 'norvel' : ctx.l('appName');
  const main = DESTINATIONS.filter((destination) => destination.id !== 'settings').map((destination) => railGroup(ctx, destination));
  const screen = (screenFor(routeKey(ctx.route)) ?? emptyScreen)(ctx);
  return `<main class="soft-dashboard-shell" data-route="${ctx.html(routeKey(ctx.route))}"><aside class="soft-dashboard-rail" tabindex="0"><div class="soft-dashboard-brand">${mascotCanvas(ctx, 'brand-mascot')}<span>${ctx.html(brand)}</span></div><nav class="soft-rail-nav" aria-label="${ctx.html(ctx.l('appName'))}">${main.join('')}</nav><div class="soft-rail-spacer"></div><nav class="soft-rail-nav">${railGroup(ctx, destinationOf('settings'))}</nav></aside><section class="soft-detail-column">${screen}${footer(ctx)}</section></main>`;
}
