// The dashboard's providers destination: the desktop-app sources, the table of provider accounts
// (classic or terminal columns) with the selected row's drawer under that row, the management note
// and the keyboard hint. Drawn from the render context alone.
import { card, cardHeader, chip, moduleScreen } from '../spine/card-kit.js';
import { providerColorStyle } from '../usage/catalogue.js';
import { accountReasonLine } from './detail-model.js';
import { buildProviderRows } from './rows.js';

export const COLUMNS = Object.freeze({
  classic: Object.freeze(['provider', 'account', 'auth', 'status', 'model', 'today', 'week', 'source', 'visible', 'enabled']),
  cli: Object.freeze(['provider', 'account', 'auth', 'source', 'today', 'week', 'status', 'visible', 'enabled']),
});

const COLUMN_TITLES = Object.freeze({
  provider: 'providersColumnProvider',
  account: 'providersColumnAccount',
  auth: 'providersColumnAuth',
  source: 'providersColumnSource',
  today: 'providersColumnToday',
  week: 'providersColumnWeek',
  status: 'providersColumnStatus',
  visible: 'providersColumnVisible',
  enabled: 'providersColumnEnabled',
  model: 'providersColumnModel',
});

// Cells the classic pack fills on a group's first row only.
const GROUP_CELLS = new Set(['provider', 'source', 'today', 'week', 'model', 'visible', 'enabled']);

const AUTH_TEXTS = Object.freeze({
  connected: 'providersAuthConnected',
  expired: 'providersAuthLogInAgain',
  missing: 'providersAuthMissing',
  malformed: 'providersAuthLogInAgain',
  keychain_denied: 'providersAuthKeychainDenied',
  unknown: 'unknown',
});

const STATUS_CHIPS = Object.freeze({
  live: ['providersStatusLive', 'good'],
  stale: ['providersStatusStale', 'low'],
  unavailable: ['providersStatusUnavailable', 'bad'],
  off: ['providersStatusOff', 'neutral'],
  detecting: ['providersStatusDetecting', 'neutral'],
});

// The rows and desktop apps of the table for the context's snapshot and settings.
export function providersModel(ctx) {
  const state = ctx.state;
  return buildProviderRows(ctx.snapshot, {
    catalog: ctx.providers.catalog,
    savedOrder: state.providersOrder,
    aliases: state.providerAliases,
    hidden: state.providerHidden,
    enabled: ctx.providers.enabled,
    configuredApps: ctx.providers.desktopApps,
    history: ctx.providers.history,
    displayName: ctx.providerDisplayName,
    managementAvailable: ctx.providers.managementAvailable,
    now: new Date(),
  });
}

// A switch: the card kit's toggle in the classic pack, a text button in the terminal pack.
function toggle(ctx, cli, { action, on, label, attributes, disabled = false }) {
  const attrs = `data-action="${action}" ${attributes} aria-pressed="${on}"${disabled ? ' disabled' : ''}`;
  if (cli) return `<button type="button" class="providers-cli-toggle" ${attrs}>${ctx.html(`${on ? '[x]' : '[ ]'} ${label}`)}</button>`;
  return `<button type="button" class="soft-toggle${on ? ' active' : ''}" ${attrs} aria-label="${ctx.html(label)}" title="${ctx.html(label)}"><i></i></button>`;
}

function cell(ctx, row, column, cli) {
  if (!cli && !row.isGroupStart && GROUP_CELLS.has(column)) return '';
  const provider = ctx.html(row.providerID);
  switch (column) {
    case 'provider':
      return `<span class="providers-provider-name" style="${ctx.html(providerColorStyle(row.providerID))}">${ctx.html(row.providerName)}</span>`;
    case 'account': {
      const alias = `<span class="providers-account-alias" title="${ctx.html(row.accountAlias)}">${ctx.html(row.accountAlias)}</span>`;
      const origin = row.accountOrigin ? chip(row.accountOrigin, { className: 'providers-account-origin' }) : '';
      return `${alias}${origin}${row.isDefaultActive ? chip(ctx.t('providersDefault'), { tone: 'good' }) : ''}`;
    }
    case 'auth':
      return `<span class="providers-auth state-${ctx.html(row.authState)}">${ctx.html(ctx.t(AUTH_TEXTS[row.authState] ?? 'unknown'))}</span>`;
    case 'source':
      return ctx.html(ctx.t(row.source === 'desktopApp' ? 'providersSourceDesktop' : 'providersSourceCli'));
    case 'today':
    case 'week':
      return `<span class="providers-token-value">${ctx.html(ctx.format.compactTokens(column === 'today' ? row.todayTokens : row.weekTokens))}</span>`;
    case 'status': {
      const [key, tone] = STATUS_CHIPS[row.status];
      return chip(ctx.t(key), { tone });
    }
    case 'model':
      return row.model ? chip(row.model) : '<span class="providers-muted">—</span>';
    case 'visible':
      return toggle(ctx, cli, { action: 'providers-toggle-visible', on: row.isVisible, label: ctx.t(cli ? 'providersPopover' : 'providersVisible'), attributes: `data-provider="${provider}"` });
    case 'enabled':
      return toggle(ctx, cli, {
        action: 'providers-toggle-enabled',
        on: row.isEnabled,
        label: ctx.t('providersEnabled'),
        attributes: `data-provider="${provider}" data-enabled="${row.isEnabled ? '1' : '0'}"`,
        disabled: !row.canToggleEnabled,
      });
    default:
      return '';
  }
}

function tableRow(ctx, row, columns, cli) {
  const selected = ctx.state.providersSelectedID === row.id;
  const classes = ['providers-table-row', row.isGroupStart ? 'group-start' : '', selected ? 'selected' : ''].filter(Boolean).join(' ');
  const cells = columns.map((column) => `<span class="providers-cell col-${column}">${cell(ctx, row, column, cli)}</span>`).join('');
  return `<div class="${classes}" role="button" tabindex="-1" data-key="row-${ctx.html(row.id)}" data-action="providers-select-row" data-row="${ctx.html(row.id)}" data-provider="${ctx.html(row.providerID)}" data-instance="${ctx.html(row.instanceID)}" aria-selected="${selected}">${cells}</div>`;
}

// The selected row's drawer follows that row in the table, so its actions sit beside it.
function table(ctx, rows, cli, selected) {
  const columns = COLUMNS[cli ? 'cli' : 'classic'];
  const header = columns.map((column) => `<span class="providers-cell col-${column}">${ctx.html(ctx.t(COLUMN_TITLES[column]))}</span>`).join('');
  const body = rows.map((row) => `${tableRow(ctx, row, columns, cli)}${row === selected ? drawer(ctx, row) : ''}`).join('');
  return `<section class="soft-card providers-table-card"><div class="providers-table-header">${header}</div><div class="providers-table-body" tabindex="0" data-providers-table>${body}</div></section>`;
}

function drawer(ctx, row) {
  const button = (label, action, attributes = '', extra = '') => `<button type="button" class="soft-button${extra}" data-action="${action}"${attributes}><span>${ctx.html(label)}</span></button>`;
  const provider = ` data-provider="${ctx.html(row.providerID)}"`;
  const parts = [button(ctx.t('providersDetails'), 'providers-open-detail', provider)];
  if (row.canRenameAlias) {
    if (ctx.state.providersRenamingInstanceID === row.instanceID) {
      parts.push(`<input type="text" class="providers-alias-input" data-provider-alias-input="${ctx.html(row.instanceID)}" value="${ctx.html(row.savedAlias)}" placeholder="${ctx.html(row.accountAlias)}" aria-label="${ctx.html(ctx.t('providersRenameAccount'))}" autofocus />`);
    } else {
      parts.push(button(ctx.t('providersRenameAccount'), 'providers-rename', ` data-instance="${ctx.html(row.instanceID)}"`));
    }
  }
  if (row.canChooseDesktopApp) parts.push(button(ctx.t('providersDesktopChoose'), 'providers-choose-app', provider));
  const order = (symbol, offset, enabled, labelKey) =>
    `<button type="button" class="soft-button providers-order-button" data-action="providers-reorder"${provider} data-offset="${offset}" aria-label="${ctx.html(ctx.t(labelKey, row.providerName))}"${enabled ? '' : ' disabled'}>${symbol}</button>`;
  parts.push(`<span class="providers-reorder" role="group" aria-label="${ctx.html(ctx.t('providersReorder'))}"><small>${ctx.html(ctx.t('providersReorder'))}</small>${order('↑', -1, row.canMoveUp, 'providersMoveUp')}${order('↓', 1, row.canMoveDown, 'providersMoveDown')}</span>`);
  const reason = accountReasonLine(row.reason, ctx.t);
  const line = reason ? `<p class="providers-drawer-reason">${ctx.html(reason)}</p>` : '';
  return `<div class="providers-drawer" data-key="drawer-${ctx.html(row.id)}" data-provider-drawer="${ctx.html(row.id)}"><div class="providers-drawer-actions">${parts.join('')}</div>${line}</div>`;
}

function desktopStateLine(app, t) {
  if (app.usageImport === 'allowlisted_usage' && app.status === 'ok') return t('desktopUsageConnected');
  if (app.status === 'ok') return t('desktopFilesFound', app.readableFiles);
  if (app.status === 'installed_no_data') return t('desktopWaitingUsage');
  if (app.status === 'not_found') return t('desktopNotFound');
  if (app.status === 'unsupported') return t('desktopChooseBundle');
  if (app.status === 'error') return t('desktopInspectFailed');
  return t('desktopNotConnected');
}

function desktopSection(ctx, apps) {
  const cards = apps
    .map((app) => {
      const provider = ` data-provider="${ctx.html(app.id)}"`;
      const clear = app.configured ? `<button type="button" class="soft-button" data-action="providers-clear-app"${provider}><span>${ctx.html(ctx.t('providersDesktopClear'))}</span></button>` : '';
      return `<article class="providers-desktop-card" data-key="desktop-${ctx.html(app.id)}"><i class="providers-desktop-dot" style="${ctx.html(providerColorStyle(app.id))}" aria-hidden="true"></i><div class="providers-desktop-copy"><strong>${ctx.html(ctx.t('providersDesktopApp', app.title))}</strong><small class="providers-desktop-state${app.healthy ? ' healthy' : ''}">${ctx.html(desktopStateLine(app, ctx.t))}</small></div><div class="providers-desktop-actions"><button type="button" class="soft-button" data-action="providers-choose-app"${provider}><span>${ctx.html(ctx.t(app.configured ? 'providersDesktopChange' : 'providersDesktopChoose'))}</span></button>${clear}</div></article>`;
    })
    .join('');
  const header = cardHeader(ctx.t('providersDesktopTitle'), { subtitle: ctx.t('providersDesktopSubtitle') });
  return card(`${header}<div class="providers-desktop-grid">${cards}</div><p class="providers-privacy-note">${ctx.html(ctx.t('providersPrivacyNote'))}</p>`, { className: 'providers-desktop-section' });
}

// The providers destination inside the dashboard's module screen.
export function renderProvidersView(ctx) {
  const cli = ctx.state.visualPack === 'cli';
  const { rows, desktopApps } = providersModel(ctx);
  const selected = rows.find((row) => row.id === ctx.state.providersSelectedID) ?? null;
  const body = [
    desktopSection(ctx, desktopApps),
    rows.length > 0
      ? table(ctx, rows, cli, selected)
      : `<section class="soft-card providers-empty"><strong>${ctx.html(ctx.t('providersEmptyTitle'))}</strong><small>${ctx.html(ctx.t('providersEmptyDetail'))}</small></section>`,
    ctx.providers.managementAvailable ? '' : `<p class="providers-management-note">${ctx.html(ctx.t('providersManagementNote'))}</p>`,
    `<p class="providers-keyboard-hint">${ctx.html(ctx.t('providersKeyboardHint'))}</p>`,
  ].join('');
  const accessory = `<button type="button" class="soft-link providers-setup-link" data-action="view" data-view="setup">${ctx.html(`+ ${ctx.t('providersSetupLink')}`)}</button>`;
  return moduleScreen(ctx.t('dashboardProviders'), body, { accessory, route: 'providers' });
}
