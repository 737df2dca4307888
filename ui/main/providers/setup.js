// The set-up view: whether the local connector answers, its automatic install, one-click set-up,
// launch at log-on, the tray hint and "Done". Drawn from the render context alone.
import { COPY_SNIPPETS } from '../spine/actions.js';
import { HOST_PLATFORM, TASKBAR_SETTINGS_URL } from '../spine/constants.js';
import { cssNumber, safeUrl } from '../spine/html.js';
import { artImages, logoUrl } from '../spine/images.js';
import { connectorCondition, connectorConditionStatus, connectorUpdateButtonLabel, connectorUpdateDetail, connectorUpdateHeadline, connectorUpdateIcon, dismissButton, installerUnavailable } from '../usage/connector-status.js';

const SEVERITIES = Object.freeze(['success', 'warning', 'error']);
const SEVERITY_COLOURS = Object.freeze({ success: 'var(--ok)', warning: 'var(--warn)', error: 'var(--danger)' });

// An info bar: severity "success", "warning" or "error" (anything else is a warning).
export function infoBar(ctx, { severity, title, message = '', className = '', action = '' }) {
  const level = SEVERITIES.includes(severity) ? severity : 'warning';
  // The kit's info bar gives the look.
  const classes = ['info-bar', `info-bar-${level}`, 'soft-info-bar', level, className].filter(Boolean).join(' ');
  const small = message ? `<small>${ctx.html(message)}</small>` : '';
  return `<section class="${ctx.html(classes)}" style="--info-bar-severity:${SEVERITY_COLOURS[level]}" role="${level === 'error' ? 'alert' : 'status'}"><span class="info-bar-icon">${ctx.icon(level === 'success' ? 'check' : 'issue')}</span><div class="info-bar-copy"><strong>${ctx.html(title)}</strong>${small}</div>${action}</section>`;
}

function artCard(ctx, { image, className, height }) {
  const url = safeUrl(artImages[image] ?? '');
  const img = url ? `<img src="${ctx.html(url)}" alt="" aria-hidden="true" />` : '';
  return `<section class="generated-art-card setup-generated-art ${className}" style="--generated-art-height:${cssNumber(height)}px">${img}</section>`;
}

function step(ctx, { number, title, subtitle, subtitleValues = [], body }) {
  return `<article class="setup-step" data-key="setup-step-${number}"><div class="step-head"><span class="step-number">${ctx.html(number)}</span><div><strong>${ctx.html(ctx.t(title))}</strong><small>${ctx.html(ctx.t(subtitle, ...subtitleValues))}</small></div></div>${body}</article>`;
}

// The connector as the footers name it: fine, outdated (with the update button), failing or away
// (with the install button). Where no installer can run, the button copies the install command.
function banner(ctx, connected) {
  const facts = ctx.connector.facts;
  const condition = connectorCondition(facts);
  const installing = ctx.state.connectorInstalling === true;
  const fine = condition === 'fine';
  let action = `<button type="button" class="icon-button" data-action="refresh" title="${ctx.html(ctx.t('refresh'))}" aria-label="${ctx.html(ctx.t('refresh'))}">${ctx.icon('refresh')}</button>`;
  if (condition === 'outdated' || (!connected && facts.installerAvailable === false)) {
    action = `<button type="button" class="soft-button primary" data-action="install-connector"${installing ? ' disabled' : ''}>${ctx.icon(connectorUpdateIcon(facts))}<span>${ctx.html(connectorUpdateButtonLabel(facts, ctx.t))}</span></button>`;
  } else if (!connected) {
    action = `<button type="button" class="soft-button primary" data-action="install-connector"${installing ? ' disabled' : ''}>${ctx.icon(installing ? 'refresh' : 'external')}<span>${ctx.html(ctx.t(installing ? 'setupInstalling' : 'setupInstallAutomatically'))}</span></button>`;
  }
  return infoBar(ctx, {
    severity: fine ? 'success' : 'warning',
    title: connectorConditionStatus(condition, ctx.t),
    message: `${ctx.t('setupEndpoint')}: ${ctx.connector.endpoint}`,
    className: `connector-banner ${fine ? 'connected' : connected ? 'outdated' : 'install'}`,
    action,
  });
}

// A failed install: what happened, a way to try again, and a way to put the message away. It
// stays until one of the two.
function installFailure(ctx) {
  const facts = ctx.connector.facts;
  if (facts.phase !== 'failed') return '';
  const retry = `<button type="button" class="soft-button primary" data-action="install-connector">${ctx.icon(installerUnavailable(facts) ? 'copy' : 'refresh')}<span>${ctx.html(connectorUpdateButtonLabel(facts, ctx.t))}</span></button>`;
  // An installer that cannot run here leaves the manual command as the way forward.
  const command = installerUnavailable(facts) ? `<pre class="code-block setup-install-command"><code>${ctx.html(COPY_SNIPPETS.terminal)}</code></pre>` : '';
  const bar = infoBar(ctx, {
    severity: 'error',
    title: connectorUpdateHeadline(facts, ctx.t),
    message: connectorUpdateDetail(facts, ctx.t),
    className: 'setup-install-failure',
    action: `<div class="setup-install-failure-actions">${retry}${dismissButton(ctx)}</div>`,
  });
  return bar + command;
}

function oneClickCard(ctx) {
  const automation = ctx.state.setupAutomation ?? {};
  const running = automation.running === true;
  const line = automation.error || automation.status || ctx.t('setupOneClickDetail');
  return `<section class="setup-one-click${automation.error ? ' has-error' : ''}"><span class="setup-one-click-icon">${ctx.icon('sparkles')}</span><div class="setup-one-click-copy"><strong>${ctx.html(ctx.t('setupOneClickTitle'))}</strong><small>${ctx.html(line)}</small></div><button type="button" class="soft-button primary" data-action="setup-one-click"${running ? ' disabled' : ''}>${ctx.icon(running ? 'refresh' : 'check')}<span>${ctx.html(ctx.t(running ? 'setupOneClickRunning' : 'setupOneClickStart'))}</span></button></section>`;
}

const commandBlock = (ctx) =>
  `<pre class="code-block"><code>${ctx.html(COPY_SNIPPETS.terminal)}</code></pre><button type="button" class="soft-button" data-action="copy" data-copy="terminal">${ctx.icon('copy')}<span>${ctx.html(ctx.t('setupCopyInstallCommand'))}</span></button>`;

// Step 1's body: the hint to the install button, with the command run by hand folded away; where
// no installer can run, the command itself is the step.
function manualInstall(ctx) {
  if (ctx.connector.facts.installerAvailable === false) {
    return `<p class="connector-manual-hint">${ctx.html(ctx.t('setupWatcherHintManual'))}</p><div class="manual-install manual-install-only">${commandBlock(ctx)}</div>`;
  }
  return `<p class="connector-manual-hint">${ctx.html(ctx.t('setupWatcherHint'))}</p><details class="manual-install"><summary>${ctx.html(ctx.t('setupManualSummary'))}</summary>${commandBlock(ctx)}</details>`;
}

// An outdated connector where no installer can run: the command that updates it, under the banner
// that names it (step 1 is not shown while a connector answers).
function manualUpdate(ctx, connected) {
  const facts = ctx.connector.facts;
  if (!connected || facts.installerAvailable !== false || connectorCondition(facts) !== 'outdated' || facts.phase === 'failed') return '';
  return `<section class="manual-install manual-install-only setup-manual-update" data-key="setup-manual-update"><p class="setup-manual-update-hint">${ctx.html(connectorUpdateDetail(facts, ctx.t))}</p>${commandBlock(ctx)}</section>`;
}

function startupBody(ctx) {
  const startup = ctx.state.startup ?? {};
  const label = startup.loading ? 'startupChecking' : startup.enabled ? 'startupDisable' : 'startupEnable';
  const line = startup.enabled ? 'setupStartupEnabled' : startup.status === 'error' ? 'setupStartupNeedsAttention' : 'setupStartupDisabled';
  return `<div class="setup-step-actions"><button type="button" class="soft-button${startup.enabled ? ' active-toggle' : ''}" data-action="toggle-startup" aria-pressed="${startup.enabled === true}"${startup.loading ? ' disabled' : ''}><span>${ctx.html(ctx.t(label))}</span></button></div><pre class="setup-status-line">${ctx.html(ctx.t(line))}</pre>`;
}

function trayBody(ctx) {
  // The button opens a Windows Settings page; elsewhere only its path is shown.
  const button = HOST_PLATFORM === 'windows'
    ? `<div class="setup-step-actions"><button type="button" class="soft-button" data-action="open" data-url="${ctx.html(TASKBAR_SETTINGS_URL)}">${ctx.icon('external')}<span>${ctx.html(ctx.t('setupOpenTraySettings'))}</span></button></div>`
    : '';
  return `${button}<pre class="setup-status-line">${ctx.html(ctx.t('setupTrayPath'))}</pre>`;
}

export function renderSetupView(ctx) {
  const connected = ctx.source() === 'connector';
  const logo = safeUrl(logoUrl);
  const header = `<header class="setup-header">${logo ? `<img class="setup-brand setup-logo" src="${ctx.html(logo)}" alt="" width="40" height="40" />` : ''}<div class="setup-heading"><small>${ctx.html(ctx.t('setupLabel'))}</small><h1>${ctx.html(ctx.t('setupTitle'))}</h1><p>${ctx.html(ctx.t('setupSubtitle'))}</p></div></header>`;
  const steps = [
    artCard(ctx, { image: 'pro-onboarding-welcome-art', className: 'setup-welcome-art', height: 126 }),
    connected ? '' : step(ctx, { number: '1', title: 'setupWatcherTitle', subtitle: 'setupWatcherSubtitle', subtitleValues: [ctx.connector.endpoint], body: manualInstall(ctx) }),
    connected
      ? artCard(ctx, { image: 'pro-onboarding-live-data-art', className: 'setup-live-data-art', height: 132 })
      : artCard(ctx, { image: 'pro-onboarding-install-art', className: 'setup-install-art', height: 132 }),
    step(ctx, { number: '2', title: 'setupStartupTitle', subtitle: 'setupStartupSubtitle', body: startupBody(ctx) }),
    step(ctx, { number: '3', title: 'setupTrayTitle', subtitle: 'setupTraySubtitle', body: trayBody(ctx) }),
  ];
  const footer = `<footer class="setup-footer"><button type="button" class="soft-button primary" data-action="finish-setup"><span>${ctx.html(ctx.t('setupDone'))}</span></button></footer>`;
  return `<main class="setup-panel"><div class="setup-content">${header}${banner(ctx, connected)}${manualUpdate(ctx, connected)}${installFailure(ctx)}${oneClickCard(ctx)}<section class="setup-steps">${steps.join('')}</section>${footer}</div></main>`;
}
