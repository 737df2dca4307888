// What the account, devices, teams, telemetry and notification controls do when used, and what
// typing into their fields keeps.
import { COPY_SNIPPETS, copyToClipboard } from '../spine/actions.js';
import { trackEvent } from '../spine/hooks.js';
import { translate } from '../spine/locale.js';
import { navigateDashboard, renderApp, switchView } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { refreshSnapshot } from '../usage/snapshot.js';
import { boundedText } from '../spine/text.js';
import { accountPage } from './page.js';
import { checkConnectorHealth, runDoctorCheck } from './sibling-steps.js';

const swallow = () => {};
const page = accountPage;
const attribute = (element, name) => element.getAttribute(name) ?? '';
const fieldValue = (selector) => globalThis.document?.querySelector(selector)?.value;

const COPY_LABELS = { terminal: 'copyTerminalSetup', gemini: 'copyGeminiPrompt' };

const accountActions = {
  'sign-in-google': () => {
    const legacyTab = uiState.view === 'dashboard' ? uiState.dashboardTab : '';
    trackEvent('account_google_signin_started', { surface: legacyTab || 'account' });
    return page().account.signInWithGoogle();
  },
  'sign-out-account': () => page().account.signOut(),
  'account-edit-name': () => {
    const account = uiState.account;
    account.editingName = true;
    account.displayNameDraft = account.user?.displayName ?? '';
    account.statusMessage = '';
    renderApp();
  },
  'account-save-name': () => page().account.saveDisplayName(fieldValue('[data-account-display-name]')),
  'account-cancel-name': () => {
    uiState.account.editingName = false;
    uiState.account.displayNameDraft = '';
    renderApp();
  },
  'account-copy-id': (element) => copyToClipboard(attribute(element, 'data-copy-value')),
  'account-copy-sign-in-link': () => copyToClipboard(uiState.account.signInLink),
  'account-toggle-sessions': () => {
    uiState.account.sessionsExpanded = !uiState.account.sessionsExpanded;
    if (uiState.account.sessionsExpanded) page().account.loadSessions(false).catch(swallow);
    renderApp();
  },
  'load-account-sessions': () => page().account.loadSessions(true),
  'revoke-account-session': (element) => page().account.revokeSession(attribute(element, 'data-session-id')),
  'refresh-account-profile': () => page().account.refreshProfile({ quiet: false }),
  'account-delete': () => {
    uiState.account.statusMessage = translate('accountDeleteUnavailable');
    renderApp();
  },
  'account-open-account': () => navigateDashboard('account/account'),
  'account-open-connections': () => navigateDashboard('account/connections'),
  'account-open-devices': () => navigateDashboard('account/devices'),
  'account-open-teams': () => navigateDashboard('account/teams'),
  'account-open-reports': () => navigateDashboard('history/reports'),
  'account-open-history': () => navigateDashboard('history/activity'),
  'account-toggle-sync': () => page().hub.setRollupEnabled(!uiState.hub.rollupEnabled),
  'account-hub-enable': () => page().hub.setRollupEnabled(true),
  'account-refresh-connector': async () => {
    await refreshSnapshot();
    await checkConnectorHealth();
    renderApp();
  },
  'account-open-setup': () => switchView('setup'),
  'account-toggle-health': () => {
    uiState.account.connectionHealthExpanded = !uiState.account.connectionHealthExpanded;
    if (uiState.account.connectionHealthExpanded) runDoctorCheck().catch(swallow);
    renderApp();
  },
  'account-toggle-available-agents': () => {
    uiState.account.availableAgentsExpanded = !uiState.account.availableAgentsExpanded;
    renderApp();
  },
  'account-copy-doctor': () => copyToClipboard('doctor'),
  'account-copy-profile-command': () => copyToClipboard('norvel profile add codex work\ncodex-work login'),
  'account-toggle-managed': () => {
    uiState.account.connectionsExpanded = !uiState.account.connectionsExpanded;
    renderApp();
  },
  'account-copy-command': (element) => {
    const key = attribute(element, 'data-copy-key');
    const snippet = Object.hasOwn(COPY_LABELS, key) ? key : 'prompt';
    uiState.account.connectionsCopied = translate(COPY_LABELS[key] ?? 'copyAgentPrompt');
    renderApp();
    return copyToClipboard(COPY_SNIPPETS[snippet]);
  },
};

const hubActions = {
  'account-refresh-devices': async () => {
    await page().hub.refreshHub(true);
    renderApp();
  },
  'account-register-device': () => page().hub.registerDevice(),
  'account-select-device': (element) => {
    uiState.selectedHubDevice = attribute(element, 'data-device');
    renderApp();
  },
  'account-rename-device': (element) => page().hub.startDeviceRename(attribute(element, 'data-device')),
  'hub-save-device-rename': () => page().hub.saveDeviceRename(fieldValue('[data-hub-rename]')),
  'hub-cancel-device-rename': () => page().hub.cancelDeviceRename(),
  'account-remove-device': (element) => {
    if (globalThis.confirm?.(translate('connectedLocalsRemoveConfirm'))) return page().hub.removeDevice(attribute(element, 'data-device'));
    return undefined;
  },
};

const teamActions = {
  'account-refresh-teams': async () => {
    await page().teams.refreshTeams(true);
    renderApp();
  },
  'team-select': (element) => page().teams.selectTeam(attribute(element, 'data-team')),
  'team-create': () => page().teams.createTeam(fieldValue('[data-team-name]')),
  'team-join': () => page().teams.joinTeam(fieldValue('[data-team-code]')),
  'team-remove-member': (element) => page().teams.removeMember(attribute(element, 'data-team'), attribute(element, 'data-member')),
  'team-leave': (element) => page().teams.askConfirmation('leave', attribute(element, 'data-team')),
  'team-delete': (element) => page().teams.askConfirmation('delete', attribute(element, 'data-team')),
  'team-leave-confirm': (element) => page().teams.confirm('leave', attribute(element, 'data-team')),
  'team-delete-confirm': (element) => page().teams.confirm('delete', attribute(element, 'data-team')),
  'team-cancel-confirm': () => page().teams.cancelConfirmation(),
  'team-invite-create': (element) => page().teams.createInvite(attribute(element, 'data-team')),
  'team-invite-copy': (element) => page().teams.copyInvite(attribute(element, 'data-team'), copyToClipboard),
};

const telemetryActions = {
  'toggle-telemetry': () => page().telemetry.setTelemetryEnabled(!uiState.telemetry.enabled),
  'open-telemetry-settings': () => {
    uiState.telemetrySettingsOpen = true;
    renderApp();
  },
};

const notificationActions = {
  'toggle-notification-master': () => page().notifications.toggleMaster(),
  'toggle-quiet-hours': () => page().notifications.toggleQuietHours(),
  'toggle-notification-category': (element) => page().notifications.toggleCategory(attribute(element, 'data-category')),
  'toggle-news-notifications': () => page().notifications.toggleNews(),
  'open-notification-inbox-item': (element) => {
    page().notifications.openInboxItem(attribute(element, 'data-notification-id'));
    trackEvent('notification_inbox_item_opened');
    renderApp();
  },
  'refresh-announcements': async () => {
    await page().notifications.refreshAnnouncements(true);
    trackEvent('announcements_refreshed', { source: uiState.announcements.source });
    renderApp();
  },
  'open-announcement': async (element) => {
    const item = uiState.announcements.items.find((entry) => entry.id === attribute(element, 'data-announcement-id'));
    if (!item) return;
    await page().notifications.openAnnouncement(item.ctaURL);
    trackEvent('announcement_opened', { source: uiState.announcements.source });
    renderApp();
  },
};

export const ACTIONS = { ...accountActions, ...hubActions, ...teamActions, ...telemetryActions, ...notificationActions };

// Typing only keeps the draft.
export const INPUT_HANDLERS = {
  '[data-account-display-name]': (input) => {
    uiState.account.displayNameDraft = input.value;
  },
  '[data-hub-rename]': (input) => {
    uiState.hub.renameDraft = input.value;
  },
  '[data-team-name]': (input) => {
    uiState.team.newTeamName = input.value;
  },
  '[data-team-code]': (input) => {
    uiState.team.inviteCode = boundedText(input.value);
  },
};

export const quietHoursChange = (input) => page().notifications.setQuietTime(attribute(input, 'data-quiet-hours-time'), input.value);
