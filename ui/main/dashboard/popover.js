// The popover: the compact view that opens from the tray. A draggable header with the pet, the
// product name and the status chip; the usage cards of the gauge model; a dated festival notice;
// and a footer with the news, store and what's-new buttons, the check time, refresh and the way
// to the dashboard. Drawn from the render context alone.
import { connectorUpdateVisible, renderConnectorUpdateRow } from '../usage/connector-status.js';
import { POPOVER_SPONSOR_SURFACE } from '../spine/constants.js';
import { escapeHtml, safeUrl } from '../spine/html.js';
import { tokenCount } from '../usage/numbers.js';
import { connectorAnswers, connectorFailureOf, resolveMotionStage, snapshotSource } from '../usage/snapshot-model.js';
import { epochMs } from '../spine/time.js';
import { renderBlockedAlert, renderNextUnlockCard, renderProviderCard, renderRenewalsCard, renderTodayCard } from './gauge.js';

// Dated notices shown above the footer until they expire or are dismissed. This build ships none.
export const FESTIVAL_NOTICES = Object.freeze([]);

// ---- Status ----

// Connected, the status label key and values, and the chip class, for a snapshot.
export function popoverStatus(snapshot, now = Date.now()) {
  const activity = snapshot?.activity ?? {};
  const processCount = tokenCount(activity.processCount);
  // The process scan's activity is fine without a connector: only the connector answering counts.
  const connected = activity.status === 'ok' && connectorAnswers(snapshot, now);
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
  // A connector whose answer was refused is failing, even while its last snapshot is shown.
  if (connectorFailureOf(snapshot)) return { key: 'connectorStatusFailing', values: [], valueKeys: ['connectorFailureAnswerTooLarge'] };
  const minutes = snapshotSource(snapshot) === 'connector' ? minutesSinceSnapshot(snapshot, now) : null;
  if (minutes === null) return { key: 'softConnectorWaiting', values: [] };
  // An outdated connector answers, but is not "OK": it is named until it is updated.
  return snapshot?.requiresConnectorUpdate === true ? { key: 'connectorStatusUpdateRequired', values: [] } : { key: 'softChecked', values: [minutes] };
}

// ---- Festival notice ----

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

// The notice to show now with its texts in the page language, or null. `flags` are the stored
// switch and dismissed ids (`uiState.festivalNotice`).
export function currentFestivalNotice(catalogue, flags, now = Date.now(), language = 'en') {
  if (!flags.enabled) return null;
  const dismissed = new Set(flags.dismissed);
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
  return `<aside class="festival-notice-wrap" data-key="festival-${escapeHtml(notice.id)}"><button type="button" class="festival-notice" data-action="festival-notice-open" data-festival-id="${escapeHtml(notice.id)}" data-url="${escapeHtml(safeUrl(notice.url))}" title="${escapeHtml(notice.ctaText)}"><span class="festival-notice-stamp"><i></i><i></i><i></i><i></i><b>${escapeHtml(notice.dateBadge)}</b><small>${escapeHtml(notice.weekdayBadge)}</small></span><span class="festival-notice-text"><span class="festival-notice-badge">${escapeHtml(notice.badge)}</span><strong>${escapeHtml(notice.title)}</strong>${countdown}<span>${escapeHtml(notice.headline)}</span><small>${escapeHtml(notice.metadata)}</small><em>${escapeHtml(notice.ctaText)}</em></span></button><button type="button" class="festival-notice-dismiss" data-action="festival-notice-dismiss" data-festival-id="${escapeHtml(notice.id)}" aria-label="${escapeHtml(notice.dismissLabel)}" title="${escapeHtml(notice.dismissLabel)}">×</button></aside>`;
}

// ---- The view ----

function iconButton(ctx, action, icon, label, extra = '') {
  const text = ctx.html(ctx.l(label));
  return `<button type="button" class="soft-icon-button" data-action="${action}"${extra} aria-label="${text}" title="${text}">${ctx.icon(icon)}</button>`;
}

function footerButton(ctx, action, icon, labelKey, extra = '') {
  return `<button type="button" class="soft-button soft-discover-button" data-action="${action}"${extra}>${ctx.icon(icon)}<span>${ctx.html(ctx.l(labelKey))}</span></button>`;
}

export function renderPopover(ctx, { now = Date.now() } = {}) {
  const { state, snapshot } = ctx;
  const status = popoverStatus(snapshot, now);
  const model = ctx.softGaugeModel();

  const mascot = `<canvas class="sprite-canvas brand-mascot" data-sprite-style="${ctx.html(state.mascot)}" data-sprite-stage="${ctx.html(state.stage || 'sleeping')}" aria-hidden="true"></canvas>`;
  const brand = state.visualPack === 'cli' ? 'norvel' : ctx.l('appName');
  const processes = status.connected ? ` · ${ctx.l('softProcesses', status.processCount)}` : '';
  const chipText = `${ctx.l(status.labelKey)}${processes}`;
  const header = `<header class="soft-popover-header drag-region" data-drag-window><div class="soft-popover-brand">${mascot}<span>${ctx.html(brand)}</span></div><span class="soft-status-chip ${status.chipClass}">${ctx.html(chipText)}</span><span class="soft-popover-spacer"></span>${iconButton(ctx, 'view', 'settings', 'settings', ' data-view="settings"')}${iconButton(ctx, 'quit', 'quit', 'quit')}</header>`;

  const sections = [];
  if (connectorUpdateVisible(ctx.connector.facts)) sections.push(renderConnectorUpdateRow(ctx, ctx.connector.facts, { prominent: true }));
  sections.push(ctx.legacy.renderSponsorBanner?.(POPOVER_SPONSOR_SURFACE) ?? '');
  sections.push(renderTodayCard(ctx, model, { barHeight: 86 }));
  sections.push(renderBlockedAlert(ctx, model.alert));
  if (model.cards.length > 0 || model.unlocks.length > 0) {
    const cards = model.cards.map((card) => renderProviderCard(ctx, card, { columns: 2, now })).join('');
    const unlocks = model.unlocks.length > 0 ? renderNextUnlockCard(ctx, model.unlocks, { now }) : '';
    sections.push(`<section class="soft-provider-grid" data-key="soft-provider-grid">${cards}${unlocks}</section>`);
  }
  if (model.renewals.length > 0) sections.push(renderRenewalsCard(ctx, model.renewals, { now }));
  if (!status.connected && model.cards.length === 0) {
    sections.push(
      `<section class="soft-popover-empty" data-key="soft-empty"><canvas class="sprite-canvas mascot-empty-sprite" data-sprite-style="${ctx.html(state.mascot)}" data-sprite-stage="sleeping" aria-hidden="true"></canvas><strong>${ctx.html(ctx.l('softConnectorWaiting'))}</strong><small>${ctx.html(ctx.l('softPopoverWaitingDetail'))}</small></section>`,
    );
  }
  const body = `<div class="soft-popover-scroll" data-soft-popover-scroll><div class="soft-popover-body">${sections.join('')}</div></div>`;

  const festival = renderFestivalNotice(currentFestivalNotice(FESTIVAL_NOTICES, state.festivalNotice, now, ctx.locale));
  const footer = footerStatus(snapshot, now);
  const checked = ctx.l(footer.key, ...footer.values, ...(footer.valueKeys ?? []).map((key) => ctx.l(key)));
  const footerHtml = `<footer class="soft-popover-footer"><div class="soft-discover-row">${footerButton(ctx, 'soft-discover', 'newspaper', 'softAiNews', ' data-mode="news"')}${footerButton(ctx, 'soft-discover', 'shop', 'softAgentStore', ' data-mode="store"')}${footerButton(ctx, 'soft-whats-new', 'sparkles', 'softWhatsNew')}</div><div class="soft-status-line"><small class="soft-checked">${ctx.html(checked)}</small>${iconButton(ctx, 'refresh', 'refresh', 'refresh')}<button type="button" class="soft-button primary soft-dashboard-button" data-action="soft-open-dashboard">${ctx.html(ctx.l('softOpenDashboard'))}</button></div></footer>`;

  return `<main class="popover-panel">${header}${body}${festival}${footerHtml}</main>`;
}
