// The popover: the compact view that opens from the tray. A draggable header with the pet, the
// product name and the status chip; the usage cards of the gauge model; a dated festival notice;
// and a footer with the news, store and what's-new buttons, the check time, refresh and the way
// to the dashboard.
import { renderConnectorUpdateRow } from '../providers/connector.js';
import { POPOVER_SPONSOR_SURFACE } from '../spine/constants.js';
import { escapeHtml } from '../spine/html.js';
import { iconSvg } from '../spine/icons.js';
import { currentLanguage, translate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';
import { tokenCount } from '../usage/numbers.js';
import { isConnectorWaiting, resolveMotionStage, snapshotSource } from '../usage/snapshot-model.js';
import { epochMs } from '../usage/time.js';
import { renderBlockedAlert, renderNextUnlockCard, renderProviderCard, renderRenewalsCard, renderTodayCard, softGaugeModel } from './gauge.js';
import { sponsorController } from './sponsor.js';

export const FESTIVAL_ENABLED_KEY = 'norvel.festivalNotice.enabled';
export const FESTIVAL_DISMISSED_KEY = 'norvel.festivalNotice.dismissedIDs';

// Dated notices shown above the footer until they expire or are dismissed. This build ships none.
export const FESTIVAL_NOTICES = Object.freeze([]);

// ---- Status ----

// Connected, the status label key and values, and the chip class, for a snapshot.
export function popoverStatus(snapshot, now = Date.now()) {
  const activity = snapshot?.activity ?? {};
  const processCount = tokenCount(activity.processCount);
  const connected = activity.status === 'ok' && !isConnectorWaiting(snapshot, now);
  if (!connected) return { connected, processCount, labelKey: 'softConnectorWaiting', chipClass: 'is-waiting' };
  if (processCount === 0) return { connected, processCount, labelKey: 'idle', chipClass: 'is-idle' };
  const stage = resolveMotionStage(activity.motionStage, processCount);
  return { connected, processCount, labelKey: stage === 'walking' ? 'working' : 'busy', chipClass: 'is-active' };
}

// Whole minutes since the snapshot was made, or null without a time.
export function minutesSinceSnapshot(snapshot, now = Date.now()) {
  const time = epochMs(snapshot?.generatedAt);
  return time === null ? null : Math.max(0, Math.floor((now - time) / 60_000));
}

// The footer's status line: the age of a connector snapshot, else the wait for the connector. A
// process-scan snapshot has a time too, but says nothing about the connector.
export function footerStatus(snapshot, now = Date.now()) {
  const minutes = snapshotSource(snapshot) === 'connector' ? minutesSinceSnapshot(snapshot, now) : null;
  return minutes === null ? { key: 'softConnectorWaiting', values: [] } : { key: 'softChecked', values: [minutes] };
}

// ---- Festival notice ----

export function readDismissed(storage) {
  try {
    const list = JSON.parse(storage.getItem(FESTIVAL_DISMISSED_KEY));
    return Array.isArray(list) ? list.filter((id) => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

export const httpsUrl = (text) => {
  try {
    const url = new URL(String(text ?? ''));
    return url.protocol === 'https:' && url.host !== '' ? url.href : null;
  } catch {
    return null;
  }
};

function byLanguage(texts, language, fallback) {
  const table = texts && typeof texts === 'object' ? texts : {};
  const pick = (key) => (typeof table[key] === 'string' && table[key] ? table[key] : null);
  return pick(language) ?? pick('en') ?? fallback;
}

// The notice to show now with its texts in the page language, or null.
export function currentFestivalNotice(catalogue, storage, now = Date.now(), language = 'en') {
  const enabled = storage.getItem(FESTIVAL_ENABLED_KEY);
  if (enabled === '0' || enabled === 'false') return null;
  const dismissed = new Set(readDismissed(storage));
  const notice = catalogue.find((entry) => {
    if (!entry?.id || dismissed.has(entry.id) || !httpsUrl(entry.ctaURL)) return false;
    const until = Date.parse(entry.validUntil ?? '');
    return Number.isFinite(until) && until > now;
  });
  if (!notice) return null;
  const family = language.startsWith('ko') ? 'ko' : language.startsWith('ja') ? 'ja' : language.startsWith('zh') ? 'zh' : 'en';
  const korean = family === 'ko' ? 'ko' : 'en';
  const today = new Date(now + 9 * 3_600_000).toISOString().slice(0, 10);
  const days = Math.round((Date.parse(`${notice.eventDateKST}T00:00:00Z`) - Date.parse(`${today}T00:00:00Z`)) / 86_400_000);
  const countdown = !Number.isFinite(days) || days < 0 ? '' : days === 0 ? 'D-DAY' : `D-${days}`;
  return {
    id: notice.id,
    url: httpsUrl(notice.ctaURL),
    dateBadge: notice.dateBadge ?? '',
    weekdayBadge: notice.weekdayBadge ?? '',
    title: byLanguage(notice.title, family, ''),
    badge: byLanguage(notice.badge, family, 'Festival Notice'),
    dismissLabel: byLanguage(notice.dismissLabel, family, 'Hide festival notice'),
    headline: byLanguage(notice.headline, korean, ''),
    metadata: byLanguage(notice.metadata, korean, ''),
    ctaText: byLanguage(notice.ctaText, korean, 'Tickets ↗'),
    countdown,
  };
}

export function renderFestivalNotice(notice) {
  if (!notice) return '';
  const countdown = notice.countdown ? `<span class="festival-notice-countdown">${escapeHtml(notice.countdown)}</span>` : '';
  return `<aside class="festival-notice-wrap" data-key="festival-${escapeHtml(notice.id)}"><button type="button" class="festival-notice" data-action="festival-notice-open" data-festival-id="${escapeHtml(notice.id)}" data-url="${escapeHtml(notice.url)}" title="${escapeHtml(notice.ctaText)}"><span class="festival-notice-stamp"><i></i><i></i><i></i><i></i><b>${escapeHtml(notice.dateBadge)}</b><small>${escapeHtml(notice.weekdayBadge)}</small></span><span class="festival-notice-text"><span class="festival-notice-badge">${escapeHtml(notice.badge)}</span><strong>${escapeHtml(notice.title)}</strong>${countdown}<span>${escapeHtml(notice.headline)}</span><small>${escapeHtml(notice.metadata)}</small><em>${escapeHtml(notice.ctaText)}</em></span></button><button type="button" class="festival-notice-dismiss" data-action="festival-notice-dismiss" data-festival-id="${escapeHtml(notice.id)}" aria-label="${escapeHtml(notice.dismissLabel)}" title="${escapeHtml(notice.dismissLabel)}">×</button></aside>`;
}

// ---- The view ----

function needsConnectorCard(snapshot, state) {
  const phase = state.connectorInstall?.phase;
  return snapshotSource(snapshot) !== 'connector' || snapshot?.requiresConnectorUpdate === true || phase === 'failed' || phase === 'manualRequired';
}

function iconButton(action, icon, label, extra = '') {
  const text = escapeHtml(translate(label));
  return `<button type="button" class="soft-icon-button" data-action="${action}"${extra} aria-label="${text}" title="${text}">${iconSvg(icon)}</button>`;
}

function footerButton(action, icon, labelKey, extra = '') {
  return `<button type="button" class="soft-button soft-discover-button" data-action="${action}"${extra}>${iconSvg(icon)}<span>${escapeHtml(translate(labelKey))}</span></button>`;
}

export function renderPopoverView(state = uiState, { now = Date.now(), storage = localStorage } = {}) {
  const snapshot = state.snapshot;
  const language = currentLanguage();
  const status = popoverStatus(snapshot, now);
  const model = softGaugeModel();

  const mascot = `<canvas class="sprite-canvas brand-mascot" data-sprite-style="${escapeHtml(state.mascot)}" data-sprite-stage="${escapeHtml(state.stage || 'sleeping')}" aria-hidden="true"></canvas>`;
  const brand = state.visualPack === 'cli' ? 'norvel' : translate('appName');
  const processes = status.connected ? ` · ${translate('softProcesses', status.processCount)}` : '';
  const chipText = `${translate(status.labelKey)}${processes}`;
  const header = `<header class="soft-popover-header drag-region" data-drag-window><div class="soft-popover-brand">${mascot}<span>${escapeHtml(brand)}</span></div><span class="soft-status-chip ${status.chipClass}">${escapeHtml(chipText)}</span><span class="soft-popover-spacer"></span>${iconButton('view', 'settings', 'settings', ' data-view="settings"')}${iconButton('quit', 'quit', 'quit')}</header>`;

  const sections = [];
  if (needsConnectorCard(snapshot, state)) sections.push(renderConnectorUpdateRow({ prominent: true }));
  sections.push(sponsorController.renderBanner(POPOVER_SPONSOR_SURFACE));
  sections.push(renderTodayCard(model, { barHeight: 86 }));
  sections.push(renderBlockedAlert(model.alert));
  if (model.cards.length > 0 || model.unlocks.length > 0) {
    const cards = model.cards.map((card) => renderProviderCard(card, { columns: 2, now, locale: language })).join('');
    const unlocks = model.unlocks.length > 0 ? renderNextUnlockCard(model.unlocks, { now, locale: language }) : '';
    sections.push(`<section class="soft-provider-grid" data-key="soft-provider-grid">${cards}${unlocks}</section>`);
  }
  if (model.renewals.length > 0) sections.push(renderRenewalsCard(model.renewals, { now, locale: language, icon: iconSvg }));
  if (!status.connected && model.cards.length === 0) {
    sections.push(
      `<section class="soft-popover-empty" data-key="soft-empty"><canvas class="sprite-canvas mascot-empty-sprite" data-sprite-style="${escapeHtml(state.mascot)}" data-sprite-stage="sleeping" aria-hidden="true"></canvas><strong>${escapeHtml(translate('softConnectorWaiting'))}</strong><small>${escapeHtml(translate('softPopoverWaitingDetail'))}</small></section>`,
    );
  }
  const body = `<div class="soft-popover-scroll" data-soft-popover-scroll><div class="soft-popover-body">${sections.join('')}</div></div>`;

  const festival = renderFestivalNotice(currentFestivalNotice(FESTIVAL_NOTICES, storage, now, language));
  const footer = footerStatus(snapshot, now);
  const checked = translate(footer.key, ...footer.values);
  const footerHtml = `<footer class="soft-popover-footer"><div class="soft-discover-row">${footerButton('soft-discover', 'newspaper', 'softAiNews', ' data-mode="news"')}${footerButton('soft-discover', 'shop', 'softAgentStore', ' data-mode="store"')}${footerButton('soft-whats-new', 'sparkles', 'softWhatsNew')}</div><div class="soft-status-line"><small class="soft-checked">${escapeHtml(checked)}</small>${iconButton('refresh', 'refresh', 'refresh')}<button type="button" class="soft-button primary soft-dashboard-button" data-action="soft-open-dashboard">${escapeHtml(translate('softOpenDashboard'))}</button></div></footer>`;

  return `<main class="popover-panel">${header}${body}${festival}${footerHtml}</main>`;
}
