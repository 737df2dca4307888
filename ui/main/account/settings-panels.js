// The settings view's notification panel and telemetry setting, and the telemetry dialog; each
// drawn from the render context alone (the settings feature places them).
import { PRIVACY_URL } from '../spine/constants.js';
import { safeUrl } from '../spine/html.js';
import { formatQuietTime } from '../spine/quiet-hours.js';
import { formatClock } from '../usage/format.js';
import { announcementText, unreadCount } from './inbox.js';

const STATE_KEYS = {
  delivered: 'notificationStateDelivered',
  muted: 'notificationStateMuted',
  held: 'notificationStateHeld',
  permissionDenied: 'notificationStatePermissionDenied',
  failed: 'notificationStateFailed',
  announcement: 'notificationStateAnnouncement',
  opened: 'notificationStateOpened',
};

function switchRow(ctx, title, on, action, attributes = '') {
  const label = ctx.l(on ? 'switchDisable' : 'switchEnable');
  return `<div class="setup-row notification-toggle-row"><strong>${ctx.html(title)}</strong><button type="button" class="soft-button${on ? ' active-toggle' : ''}" data-action="${ctx.html(action)}"${attributes} aria-pressed="${on}">${ctx.icon(on ? 'check' : 'x')}<span>${ctx.html(label)}</span></button></div>`;
}

function quietHoursRow(ctx, quiet) {
  const field = (which, minutes, label) =>
    `<label class="notification-time-field"><span>${ctx.html(ctx.l(label))}</span><input type="time" data-quiet-hours-time="${which}" value="${ctx.html(formatQuietTime(minutes))}"></label>`;
  const label = ctx.l(quiet.enabled ? 'switchDisable' : 'switchEnable');
  return `<div class="setup-row notification-quiet-hours-row${quiet.enabled ? ' active' : ''}"><strong>${ctx.html(ctx.l('notificationQuietHours'))}</strong><div class="notification-time-grid">${field('start', quiet.startMinutes, 'notificationQuietStart')}${field('end', quiet.endMinutes, 'notificationQuietEnd')}</div><button type="button" class="soft-button${quiet.enabled ? ' active-toggle' : ''}" data-action="toggle-quiet-hours" aria-pressed="${quiet.enabled}">${ctx.icon(quiet.enabled ? 'check' : 'x')}<span>${ctx.html(label)}</span></button></div>`;
}

function announcementsPanel(ctx, announcements) {
  const items = announcements.items.slice(0, 3);
  const list =
    items.length === 0
      ? `<p class="empty-state">${ctx.html(ctx.l('announcementsEmpty'))}</p>`
      : `<ul class="announcement-list">${items
          .map((item) => {
            const severity = String(item.severity).toLowerCase().replace(/[^a-z0-9-]/g, '') || 'info';
            const text = (field) => announcementText(item, field, ctx.l);
            const link = item.ctaURL ? `<button type="button" class="soft-button" data-action="open-announcement" data-announcement-id="${ctx.html(item.id)}">${ctx.html(text('ctaTitle') || text('title'))}</button>` : '';
            return `<li class="announcement-item severity-${ctx.html(severity)}"><small>${ctx.html(String(item.severity).toUpperCase())}</small><strong>${ctx.html(text('title'))}</strong><p>${ctx.html(text('body'))}</p>${link}</li>`;
          })
          .join('')}</ul>`;
  const refresh = `<button type="button" class="soft-button announcement-refresh" data-action="refresh-announcements"${announcements.loading ? ' disabled' : ''}>${ctx.icon('refresh')}<span>${ctx.html(ctx.l(announcements.loading ? 'announcementsChecking' : 'announcementsCheck'))}</span></button>`;
  const status = announcements.statusKey ? `<small class="soft-caption">${ctx.html(ctx.l(announcements.statusKey))}</small>` : '';
  return `<div class="announcement-panel"><div class="provider-settings-head"><strong>${ctx.html(ctx.l('announcementsPanelTitle'))}</strong>${refresh}</div>${status}${list}</div>`;
}

function inboxPanel(ctx, inbox) {
  const unread = unreadCount(inbox);
  const records = inbox.slice(0, 5);
  const list =
    records.length === 0
      ? `<p class="empty-state">${ctx.html(ctx.l('notificationLogEmpty'))}</p>`
      : `<div class="notification-inbox-list">${records
          .map((record) => {
            const opened = record.state === 'opened' || Boolean(record.openedAt);
            const state = STATE_KEYS[record.state] ? ctx.l(STATE_KEYS[record.state]) : record.state;
            const text = record.body || record.subtitle || record.category;
            return `<button type="button" class="notification-inbox-item${opened ? ' opened' : ''}" data-action="open-notification-inbox-item" data-notification-id="${ctx.html(record.id)}"><span class="notification-state">${ctx.html(state)}</span><strong>${ctx.html(record.title)}</strong><small>${ctx.html(text)}</small><time>${ctx.html(formatClock(record.createdAt))}</time></button>`;
          })
          .join('')}</div>`;
  const count = unread > 0 ? ctx.l('notificationUnread', unread) : '';
  return `<div class="notification-inbox"><div class="provider-settings-head"><strong>${ctx.html(ctx.l('notificationLog'))}</strong><small>${ctx.html(count)}</small></div>${list}</div>`;
}

// The notifications tab of the settings view.
export function renderNotificationSettings(ctx) {
  const { notifications, announcements, newsNotificationsEnabled } = ctx.state;
  const categories = notifications.categories;
  const categoryRow = (category, title) => switchRow(ctx, ctx.l(title), categories[category] !== false, 'toggle-notification-category', ` data-category="${category}"`);
  return `<div class="notification-settings-panel"><div class="provider-settings-head"><strong>${ctx.html(ctx.l('notificationsTitle'))}</strong><small>${ctx.html(ctx.l('notificationsSubtitle'))}</small></div>${switchRow(ctx, ctx.l('notificationMasterTitle'), notifications.masterEnabled, 'toggle-notification-master')}${quietHoursRow(ctx, notifications.quietHours)}${categoryRow('quota', 'notificationQuotaTitle')}${categoryRow('pins', 'notificationPinsTitle')}${switchRow(ctx, ctx.l('notificationNewsRowTitle'), newsNotificationsEnabled && categories.news !== false, 'toggle-news-notifications')}${categoryRow('announcements', 'notificationAnnouncementsTitle')}${announcementsPanel(ctx, announcements)}${inboxPanel(ctx, notifications.inbox)}</div>`;
}

// The privacy tab's telemetry setting.
export function renderTelemetrySettings(ctx) {
  const { configured, enabled } = ctx.state.telemetry;
  const subtitle = ctx.l(configured ? 'telemetryDetail' : 'telemetryNotConfigured');
  // Without a telemetry key nothing is sent, whatever the switch says.
  return `<div class="setup-row telemetry-setting-row"><span><strong>${ctx.html(ctx.l(enabled && configured ? 'telemetryEnabled' : 'telemetryDisabled'))}</strong><small>${ctx.html(subtitle)}</small></span><button type="button" class="soft-button" data-action="toggle-telemetry" aria-pressed="${enabled}">${ctx.icon('check')}<span>${ctx.html(ctx.l('telemetryToggle'))}</span></button></div><div class="setup-row"><button type="button" class="soft-button" data-action="open" data-url="${ctx.html(safeUrl(PRIVACY_URL))}">${ctx.icon('external')}<span>${ctx.html(ctx.l('telemetryPublicPage'))}</span></button></div>`;
}

// The telemetry dialog, while it is open.
export function renderTelemetryDialog(ctx) {
  if (!ctx.state.telemetrySettingsOpen) return '';
  const { configured, enabled } = ctx.state.telemetry;
  return `<div class="modal-backdrop"><div class="telemetry-dialog" data-modal="telemetry" role="dialog" aria-modal="true" aria-labelledby="telemetry-dialog-title"><h2 id="telemetry-dialog-title">${ctx.html(ctx.l('telemetryTitle'))}</h2><strong>${ctx.html(ctx.l(enabled && configured ? 'telemetryEnabled' : 'telemetryDisabled'))}</strong><p>${ctx.html(ctx.l(configured ? 'telemetryDetail' : 'telemetryNotConfigured'))}</p><p>${ctx.html(ctx.l('telemetryDialogSends'))}</p><p>${ctx.html(ctx.l('telemetryDialogAnyTime'))}</p><div class="account-parity-actions"><button type="button" class="soft-button primary" data-action="close-telemetry-settings"><span>${ctx.html(ctx.l('done'))}</span></button><button type="button" class="soft-button" data-action="toggle-telemetry" aria-pressed="${enabled}"><span>${ctx.html(ctx.l('telemetryToggle'))}</span></button><button type="button" class="soft-button" data-action="open" data-url="${ctx.html(safeUrl(PRIVACY_URL))}"><span>${ctx.html(ctx.l('telemetryPublicPage'))}</span></button></div></div></div>`;
}
