// The settings destination: its tabs (General, Privacy & Telemetry, Updates, Notifications and,
// once unlocked, the Developer Kit) and the cards they hold. Other features draw their settings
// through the render context (telemetry, notifications); until one does, its place stays an empty
// slot. The Developer Kit carries the usage lab's panel. Screens and cards draw from the render
// context alone.
import { APP_VERSION, HOST_PLATFORM, TASKBAR_SETTINGS_URL } from '../spine/constants.js';
import { providerDisplayName, providerOrderIndex } from '../usage/catalogue.js';
import { button, card, cardHeader, moduleScreen, segmented, toggle } from '../spine/card-kit.js';
import { INSTALLER_RUNS_HERE } from './updates.js';

const TABS = Object.freeze([
  { id: 'general', key: 'settingsGeneralMac' },
  { id: 'privacy', key: 'settingsPrivacyMac' },
  { id: 'updates', key: 'settingsUpdatesMac' },
  { id: 'notifications', key: 'settingsNotificationsMac' },
  { id: 'developer', key: 'settingsDeveloperMac' },
]);

// The tabs offered: the Developer Kit only while unlocked.
export const settingsTabs = (state) => TABS.filter((tab) => tab.id !== 'developer' || state.devKitUnlocked === true);

// The tab shown: the chosen one when it is offered, else General.
export function selectedSettingsTab(state) {
  return settingsTabs(state).some((tab) => tab.id === state.settingsTab) ? state.settingsTab : 'general';
}

// Whether the program runs on Windows, where the Windows-only controls show.
export const onWindows = (platform = HOST_PLATFORM) => platform === 'windows';

// A feature's settings drawn through the render context, or its empty slot.
function slot(ctx, name, renderer) {
  return typeof renderer === 'function' ? renderer() : `<div class="settings-slot" data-slot="${ctx.html(name)}"></div>`;
}

const softCard = (ctx, title, subtitle, content, { accessory = '', attributes = {} } = {}) =>
  card(`${cardHeader(title, { subtitle, accessory })}${content}`, { className: 'settings-soft-card', attributes });

// ---- General ----

// The launch-at-log-on switch on the page's `startup` state.
export function renderStartupSetting(ctx) {
  const { enabled, loading } = ctx.state.startup;
  const label = ctx.l(loading ? 'startupChecking' : enabled ? 'startupDisable' : 'startupEnable');
  return `<div class="soft-inline-setting">${toggle('toggle-startup', enabled === true, label, { title: label, disabled: loading === true })}</div>`;
}

// The tray animation switch, and on Windows the link to its tray settings.
export function renderTraySetting(ctx, { animate = true, windows = onWindows() } = {}) {
  const label = ctx.l('trayAnimate');
  const switchTitle = { title: ctx.l(animate ? 'trayMotionOn' : 'trayMotionOff') };
  const link = windows ? button(ctx.l('trayOpenSettings'), 'open', { icon: 'external', attributes: { 'data-url': TASKBAR_SETTINGS_URL } }) : '';
  return `<div class="soft-inline-setting tray-setting-row"><label class="tray-setting-switch">${toggle('toggle-tray-animation', animate, label, switchTitle)}<span>${ctx.html(label)}</span></label>${link}</div>`;
}

// The providers whose monthly budget the General tab offers: those of the snapshot and those
// with a budget, in provider order.
export function budgetProviders(state) {
  const ids = new Set([...Object.keys(state.snapshot?.providers ?? {}), ...Object.keys(state.budgets ?? {})]);
  if (ids.size === 0) ['codex', 'claude'].forEach((id) => ids.add(id));
  return [...ids].sort((a, b) => providerOrderIndex(a) - providerOrderIndex(b) || (a < b ? -1 : a > b ? 1 : 0));
}

function renderBudgets(ctx) {
  const rows = budgetProviders(ctx.state).map((id) => {
    const name = providerDisplayName(id);
    const budget = ctx.state.budgets?.[id];
    const value = Number.isFinite(budget) && budget > 0 ? String(budget) : '';
    const provider = { 'data-provider': id };
    return `<div class="settings-budget-row"><span class="settings-budget-name">${ctx.html(name)}</span><label class="settings-budget-field"><span aria-hidden="true">$</span><input type="text" class="settings-budget-input" data-provider="${ctx.html(id)}" inputmode="decimal" placeholder="0" value="${ctx.html(value)}" aria-label="${ctx.html(`${name} ${ctx.l('settingsBudgetsTitle')}`)}"></label>${button(ctx.l('settingsBudgetSave'), 'save-budget-cap', { attributes: provider })}${button(ctx.l('settingsBudgetClear'), 'clear-budget-cap', { attributes: provider })}</div>`;
  });
  return `<div class="settings-budgets">${rows.join('')}</div>`;
}

function generalTab(ctx) {
  const windows = onWindows();
  return [
    softCard(ctx, ctx.l('settingsStartupTitle'), ctx.l('settingsStartupDetail'), ctx.legacy.renderStartupSetting()),
    softCard(
      ctx,
      ctx.l(windows ? 'settingsTrayTitle' : 'settingsTrayTitleLinux'),
      ctx.l(windows ? 'settingsTrayDetail' : 'settingsTrayDetailLinux'),
      ctx.legacy.renderTraySetting(),
    ),
    softCard(ctx, ctx.l('settingsBudgetsTitle'), ctx.l('settingsBudgetsDetail'), renderBudgets(ctx)),
  ];
}

// ---- Updates ----

const twoDigits = (value) => String(value).padStart(2, '0');

function lastCheckedText(ctx, update) {
  if (!update.lastCheckedAt) return ctx.l('updateAutoCheck');
  const time = new Date(update.lastCheckedAt);
  return ctx.l('updateCheckedAt', `${twoDigits(time.getHours())}:${twoDigits(time.getMinutes())}`);
}

// The Updates card's subtitle.
export function settingsUpdateDescription(ctx) {
  const update = ctx.state.update;
  switch (update.state) {
    case 'checking':
      return ctx.l('updateChecking');
    case 'available':
      return ctx.l('updateAvailable', update.version);
    case 'latest':
      return ctx.l('updateCurrentVersion', APP_VERSION);
    case 'error':
      return ctx.l('updateCouldNotCheck');
    default:
      return ctx.l('updateAutoCheck');
  }
}

// The update panel. Its title line also counts the taps that unlock the Developer Kit. Where the
// release's installer cannot run, a newer release is offered through its release page.
export function renderUpdateSettings(ctx, { installerRunsHere = INSTALLER_RUNS_HERE } = {}) {
  const update = ctx.state.update;
  const check = button(ctx.l('updateCheck'), 'check-updates', { icon: 'refresh' });
  const title = (text) => `<strong class="update-panel-title" data-action="devkit-tap">${ctx.html(text)}</strong>`;
  const line = (text) => `<small class="update-panel-line">${ctx.html(text)}</small>`;
  let body;
  if (update.state === 'checking') {
    body = `${title(ctx.l('updateChecking'))}${line(lastCheckedText(ctx, update))}<div class="update-panel-actions">${check}</div>`;
  } else if (update.state === 'available' || update.state === 'latest') {
    const available = update.state === 'available';
    let what;
    let install = '';
    if (installerRunsHere) {
      what = update.hasInstaller ? (update.assets?.length ? update.assets.join(', ') : ctx.l('updateReleaseWord')) : ctx.l('updateNoInstaller');
      if (available && update.hasInstaller) install = button(ctx.l('updateInstall'), 'install-update', { kind: 'primary', icon: 'external' });
    } else {
      what = ctx.l(available ? 'updateFromReleasePage' : 'updateReleaseWord');
      // Without an installer, "install-update" opens the release page.
      if (available) install = button(ctx.l('updateOpenReleasePage'), 'install-update', { kind: 'primary', icon: 'external' });
    }
    const notes = update.notes
      ? `<section class="release-notes"><strong>${ctx.html(ctx.l('updateReleaseNotes'))}</strong><pre>${ctx.html(update.notes)}</pre></section>`
      : '';
    body = `${title(available ? ctx.l('updateAvailable', update.version) : ctx.l('updateCurrentVersion', APP_VERSION))}${line(`${lastCheckedText(ctx, update)} · ${what}`)}<div class="update-panel-actions">${install}${check}</div>${notes}`;
  } else {
    const detail = update.state === 'error' ? lastCheckedText(ctx, update) : ctx.l('updateGithubReleases');
    body = `${title(ctx.l('updateCouldNotCheck'))}${line(detail)}<div class="update-panel-actions">${check}</div>`;
  }
  return `<div class="update-panel" data-update-state="${ctx.html(update.state)}">${body}</div>`;
}

// ---- Developer Kit ----

function devKitRow(ctx, title, subtitle, action) {
  const off = `<button type="button" class="soft-button" data-action="${action}" aria-pressed="false">${ctx.html(ctx.l('devKitOff'))}</button>`;
  return `<div class="setup-row"><div class="setup-row-text"><strong>${ctx.html(title)}</strong><small>${ctx.html(subtitle)}</small></div><div class="setup-row-control">${off}</div></div>`;
}

export function renderDeveloperKitSettings(ctx) {
  return [
    `<div class="dev-kit-head"><span class="dev-kit-badge">${ctx.html(ctx.l('devKitBadge'))}</span><small>${ctx.html(ctx.l('settingsDeveloperDetail'))}</small></div>`,
    devKitRow(ctx, ctx.l('devKitSponsorBanner'), ctx.l('devKitSponsorBannerDetail'), 'toggle-debug-sponsor-banner'),
    devKitRow(ctx, ctx.l('devKitForceUpdateBanner'), ctx.l('devKitForceUpdateBannerDetail'), 'toggle-force-update-banner'),
    ctx.legacy.renderUsageLab(),
    `<p class="dev-kit-note">${ctx.html(ctx.l('devKitNote'))}</p>`,
  ].join('');
}

// ---- The destination ----

function tabCards(ctx, tab) {
  const legacy = ctx.legacy;
  switch (tab) {
    case 'privacy':
      return [
        softCard(ctx, ctx.l('telemetryTitle'), ctx.l('telemetryDetail'), slot(ctx, 'telemetry-settings', legacy.renderTelemetrySettings), {
          accessory: button(ctx.l('telemetryTitle'), 'open-telemetry-settings', { icon: 'issue' }),
        }),
      ];
    case 'updates':
      return [softCard(ctx, ctx.t('settingsUpdatesMac'), legacy.settingsUpdateDescription(), legacy.renderUpdateSettings())];
    case 'notifications':
      return [
        softCard(ctx, ctx.l('settingsNotificationsTitle'), ctx.l('settingsNotificationsDetail'), slot(ctx, 'notification-settings', legacy.renderNotificationSettings)),
      ];
    case 'developer':
      return [softCard(ctx, ctx.l('settingsDeveloperTitle'), ctx.l('settingsDeveloperDetail'), legacy.renderDeveloperKitSettings(), { attributes: { 'data-dev-kit': true } })];
    default:
      return generalTab(ctx);
  }
}

export function renderSettingsScreen(ctx) {
  const tab = selectedSettingsTab(ctx.state);
  const items = settingsTabs(ctx.state).map(({ id, key }) => ({ id, title: ctx.t(key) }));
  const accessory = segmented(items, tab, 'settings-tab', ctx.l('settings'));
  return moduleScreen(ctx.l('settings'), `<div class="settings-soft-stack" data-settings-tab="${ctx.html(tab)}">${tabCards(ctx, tab).join('')}</div>`, {
    accessory,
    route: 'settings',
  });
}

// ---- The Developer Kit's unlock ----

// One tap on the version line: the fifth unlocks the Developer Kit; once unlocked, the tap that
// brings the count to ten locks it again and starts the count over.
export function devKitTapStep({ taps, unlocked }) {
  const count = taps + 1;
  if (!unlocked && count >= 5) return { taps: count, unlocked: true, change: 'unlocked' };
  if (unlocked && count >= 10) return { taps: 0, unlocked: false, change: 'locked' };
  return { taps: count, unlocked, change: null };
}
