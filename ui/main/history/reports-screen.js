// The reports screen: the archive of windows, the summary, the document card and the breakdowns;
// its state changes and actions, the HTML preview dialog with printing, copying the document,
// and saving the share card.
import { copyToClipboard } from '../spine/actions.js';
import { APP_VERSION, HOST_PLATFORM_NAME, MAKER_SITE_URL } from '../spine/constants.js';
import { saveFile } from '../spine/downloads.js';
import { safeUrl } from '../spine/html.js';
import { trackEvent } from '../spine/hooks.js';
import { artImages, loadImage } from '../spine/images.js';
import { currentRenderContext, renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { localDayKey } from '../spine/time.js';
import { button, caption, card, cardHeader, dot, moduleScreen, segmented } from '../spine/card-kit.js';
import { providerColorStyle } from '../usage/catalogue.js';
import { formatSharePercent } from '../usage/format.js';
import { costText, cssValue, dateText, providerColour, SHORT_DATE, tokenText } from './figures.js';
import {
  archiveWindows,
  clampReportEndKey,
  deltaText,
  normalizeReportPeriod,
  NUMERIC_MONTH_DAY,
  REPORT_END_DATE_KEY,
  REPORT_PERIOD_KEY,
  REPORT_PERIODS,
  screenPeriod,
  shiftedReportEndKey,
} from './report.js';
import { makeReportCard, reportCardName } from './report-card.js';
import { rerendered } from './rerender.js';
import { renderReportHtml } from './report-document.js';

const PRINT_DELAY_MS = 120;
// The bundled font by its full address, which the preview's inline document can load.
function reportFontUrl() {
  try {
    return new URL('/fonts/PretendardVariable.woff2', document.baseURI).href;
  } catch {
    return '';
  }
}

// ---- State ----

export function setReportPeriod(period) {
  uiState.reports.period = normalizeReportPeriod(period);
  uiState.reports.status = '';
  localStorage.setItem(REPORT_PERIOD_KEY, uiState.reports.period);
}

// The end day: a valid day key, else today; never after today.
export function setReportEndDate(text) {
  uiState.reports.endDate = clampReportEndKey(text, new Date());
  uiState.reports.status = '';
  localStorage.setItem(REPORT_END_DATE_KEY, uiState.reports.endDate);
}

export function shiftReportWindow(step) {
  setReportEndDate(shiftedReportEndKey(uiState.reports.endDate, step, uiState.reports.period, new Date()));
}

// ---- The document ----

// The report's HTML document as the render context draws it; `at` is the moment it names.
export function reportDocument(ctx, report = ctx.reports.report, at = new Date()) {
  return renderReportHtml(report, {
    l: ctx.l,
    language: ctx.locale,
    version: APP_VERSION,
    platform: HOST_PLATFORM_NAME,
    deviceId: ctx.state.deviceIdentity?.deviceId ?? null,
    // The moment in the page language, as the rest of the document.
    generatedAt: at.toLocaleString(ctx.locale),
    fontUrl: reportFontUrl(),
  });
}

// The preview dialog, while it is open. The document names the moment the preview opened, so the
// frame keeps its document from one render to the next.
export function renderReportPreview(ctx) {
  if (!ctx.state.reportPreviewOpen) return '';
  const openedAt = Number.isFinite(ctx.state.reports.previewAt) ? new Date(ctx.state.reports.previewAt) : new Date();
  const title = ctx.l('corvaneReportModalTitle');
  const close = `<button type="button" class="soft-icon-button" data-action="close-report-preview" title="${ctx.html(ctx.l('corvaneClose'))}" aria-label="${ctx.html(ctx.l('corvaneClose'))}">${ctx.icon('x')}</button>`;
  const frame = `<iframe class="report-preview-frame" title="${ctx.html(title)}" sandbox="allow-same-origin allow-modals" srcdoc="${ctx.html(reportDocument(ctx, ctx.reports.report, openedAt))}"></iframe>`;
  const buttons = `<footer class="report-preview-actions"><button type="button" class="soft-button primary" data-action="print-report" data-dialog-initial-focus><span>${ctx.html(ctx.l('corvanePrintReport'))}</span></button><button type="button" class="soft-button secondary" data-action="copy-report-html"><span>${ctx.html(ctx.l('corvaneCopyReport'))}</span></button></footer>`;
  return `<div class="modal-backdrop" data-key="modal-report-preview"><section class="report-preview-modal" data-modal="report-preview" role="dialog" aria-modal="true" aria-label="${ctx.html(title)}"><header class="report-preview-header"><h2>${ctx.html(title)}</h2>${close}</header>${frame}${buttons}</section></div>`;
}

function openPreview() {
  if (!uiState.reportPreviewOpen) {
    uiState.reports.previewAt = Date.now();
    trackEvent('corvane_report_preview_opened');
  }
  uiState.reportPreviewOpen = true;
  renderApp();
}

export function closeReportPreview(state) {
  state.reportPreviewOpen = false;
}

// Prints once the document's fonts are in, so the bundled face, not a fallback, is on paper.
function printFrame() {
  let frame;
  try {
    frame = document.querySelector('.report-preview-modal iframe').contentWindow;
  } catch {
    window.print();
    return;
  }
  Promise.resolve(frame?.document?.fonts?.ready)
    .catch(() => {})
    .then(() => {
      frame.focus();
      frame.print();
    })
    .catch(() => window.print());
}

// Opens the preview and prints its frame a moment later; the whole page when that fails. A frame
// still on its first, empty document prints once the report has loaded into it.
export function printReport() {
  openPreview();
  setTimeout(() => {
    const element = document.querySelector('.report-preview-modal iframe');
    if (element && element.contentDocument && element.contentDocument.URL !== 'about:srcdoc') element.addEventListener('load', printFrame, { once: true });
    else printFrame();
  }, PRINT_DELAY_MS);
}

const copyReport = () => {
  const ctx = currentRenderContext();
  return copyToClipboard(reportDocument(ctx));
};

// ---- The share card ----

export async function saveReportCard() {
  const ctx = currentRenderContext();
  const { report } = ctx.reports;
  try {
    const blob = await makeReportCard({
      report,
      coverUrl: safeUrl(artImages[REPORT_PERIODS[report.period].cover] ?? ''),
      createCanvas: (width, height) => Object.assign(document.createElement('canvas'), { width, height }),
      loadImage,
      loadFont: () => document.fonts.load('800 128px "Pretendard Variable"'),
      l: ctx.l,
      language: ctx.locale,
      domain: new URL(MAKER_SITE_URL).host,
    });
    saveFile(blob, reportCardName(report));
    uiState.reports.status = ctx.l('reportShareSaved');
    trackEvent('report_share_card_saved', { period: report.period });
  } catch {
    uiState.reports.status = ctx.l('reportShareFailed');
  }
  renderApp();
}

// ---- Actions ----

// The report window the user moved to: its period and its last day.
const trackArchiveWindow = () => trackEvent('report_archive_window_changed', { period: uiState.reports.period, end_date: uiState.reports.endDate });

export const reportsActions = Object.freeze({
  'history-report-period': rerendered((element) => {
    setReportPeriod(element.getAttribute('data-value') === 'monthly' ? 'monthly' : 'weekly');
    trackEvent('report_period_changed', { period: uiState.reports.period });
  }),
  'history-report-window': rerendered((element) => {
    const date = element.getAttribute('data-date');
    if (date) setReportEndDate(date);
    else shiftReportWindow(Math.trunc(Number(element.getAttribute('data-step'))) || 0);
    trackArchiveWindow();
  }),
  'history-report-today': rerendered(() => {
    setReportEndDate(localDayKey(new Date()));
    trackEvent('report_archive_today_tapped', { period: uiState.reports.period });
  }),
  'history-report-preview': () => openPreview(),
  'history-report-copy': () => copyReport(),
  'history-report-print': () => printReport(),
  'history-report-save-card': () => saveReportCard(),
  'close-report-preview': rerendered(() => closeReportPreview(uiState)),
  'copy-report-html': () => {
    trackEvent('corvane_report_html_copied');
    return copyReport();
  },
  'print-report': () => {
    trackEvent('corvane_report_print_opened');
    printReport();
  },
});

export const reportsChangeHandlers = Object.freeze({
  '[data-report-date]': (element) => {
    setReportEndDate(element.value);
    trackArchiveWindow();
  },
});

// ---- The screen ----

const barWidth = (value) => cssValue('--history-share', Math.max(3, value), '%');

function archiveCard(ctx, report) {
  const windows = archiveWindows(report.rangeEnd, report.period, ctx.state.history);
  const buttons = windows
    .map((window) => {
      // Each window from its own days of the history; the report window also counts the live
      // counters its report falls back on.
      const recorded = window.tokens > 0 || (window.current && report.totalTokens > 0);
      const tooltip = `${dateText(ctx, window.start, NUMERIC_MONTH_DAY)} → ${dateText(ctx, window.end, NUMERIC_MONTH_DAY)}`;
      return `<button type="button" class="history-report-archive-window${window.current ? ' active' : ''}" data-action="history-report-window" data-date="${ctx.html(localDayKey(window.end))}" title="${ctx.html(tooltip)}"><strong>${ctx.html(dateText(ctx, window.end, SHORT_DATE))}</strong><small>${ctx.html(ctx.l(recorded ? 'reportArchiveHasUsage' : 'reportArchiveNoUsage'))}</small></button>`;
    })
    .join('');
  const endKey = localDayKey(report.rangeEnd);
  const controls = `<div class="history-report-controls">${button(ctx.l('reportArchivePrevious'), 'history-report-window', { ctx, icon: 'chevron-left', attributes: { 'data-step': -1 } })}<input type="date" data-report-date value="${ctx.html(endKey)}" max="${ctx.html(localDayKey(new Date()))}" aria-label="${ctx.html(ctx.l('reportArchiveWindow'))}">${button(ctx.l('reportArchiveNext'), 'history-report-window', { ctx, attributes: { 'data-step': 1 } })}${button(ctx.l('reportArchiveToday'), 'history-report-today')}</div>`;
  return card(`${cardHeader(ctx.l('reportArchiveTitle'), { ctx, subtitle: ctx.l('reportArchiveHint') })}<div class="history-report-archive">${buttons}</div>${controls}`, { className: 'history-card history-report-archive-card' });
}

function summaryCard(ctx, report) {
  // A window without tokens has no top provider, whatever rows it lists.
  const top = report.topKind?.name ?? '—';
  const figures = [
    [ctx.l('reportEstimatedCost'), costText(ctx, report.estimatedCostUSD)],
    [ctx.l('historyActiveDays'), `${report.activeDays} / ${report.dayCount}`],
    [ctx.l('historyTopProvider'), top],
    [ctx.l('reportDelta'), deltaText(report.deltaPercent)],
  ]
    .map(([label, value]) => `<div><small>${ctx.html(label)}</small><strong>${ctx.html(value)}</strong></div>`)
    .join('');
  const total = `<div class="history-report-total"><strong>${ctx.html(tokenText(ctx, report.totalTokens))}</strong><small>${ctx.html(ctx.l('reportTotalTokens'))}</small></div>`;
  return card(`${cardHeader(ctx.l('reportSummaryTitle'), { ctx, subtitle: report.rangeText || '—' })}${total}<div class="history-report-figures">${figures}</div>`, { className: 'history-card history-report-summary' });
}

function shareCard(ctx, report) {
  const chips =
    report.providers.length === 0
      ? caption(ctx.l('reportNoProviderRows'))
      : `<div class="history-report-share">${report.providers
          .map((row) => `<span class="history-report-share-chip" style="--history-provider:${providerColour(row.key)};${cssValue('--history-share', Math.max(4, row.sharePercent), '%')}"><b>${ctx.html(row.name)}</b><small>${ctx.html(formatSharePercent(row.sharePercent))}</small><i></i></span>`)
          .join('')}</div>`;
  return card(`${cardHeader(ctx.l('reportArchiveMapTitle'), { ctx, subtitle: ctx.l('reportArchiveMapSubtitle') })}${chips}`, { className: 'history-card history-report-map' });
}

function documentCard(ctx, report) {
  const buttons = [
    button(ctx.l('reportHtmlPreview'), 'history-report-preview', { ctx, kind: 'primary' }),
    button(ctx.l('reportSaveHTML'), 'history-report-copy', { ctx, icon: 'copy' }),
    button(ctx.l('reportSavePDF'), 'history-report-print'),
    button(ctx.l('reportShareCard'), 'history-report-save-card'),
  ].join('');
  const status = ctx.state.reports.status ? caption(ctx.state.reports.status, 'history-report-status') : '';
  return card(`${cardHeader(ctx.l('reportsDocumentTitle'), { ctx, subtitle: `${report.periodLabel} · ${report.rangeText}` })}<p>${ctx.html(ctx.l('reportsDocumentDetail'))}</p><div class="history-report-buttons">${buttons}</div>${status}`, { className: 'history-card history-report-document' });
}

// A card of rows: each {key, name, bar percent or null, text}; the empty text without rows.
function listCard(ctx, title, subtitle, rows, empty, className) {
  const body =
    rows.length === 0
      ? caption(empty)
      : `<ul class="history-report-rows">${rows
          .map((row) => {
            const lead = row.key ? dot({ style: providerColorStyle(row.key) }) : '';
            const bar = row.bar === null ? '' : `<span class="history-report-bar" style="--history-provider:${providerColour(row.key)};${barWidth(row.bar)}"><i></i></span>`;
            const sub = row.sub ? `<small>${ctx.html(row.sub)}</small>` : '';
            const text = row.text ? `<strong>${ctx.html(row.text)}</strong>` : '';
            return `<li>${lead}<span class="history-report-row-name"><b>${ctx.html(row.name)}</b>${sub}</span>${bar}${text}</li>`;
          })
          .join('')}</ul>`;
  return card(`${cardHeader(title, { ctx, subtitle })}${body}`, { className: `history-card ${className}` });
}

export function renderReportsScreen(ctx) {
  const { report, coverArt } = ctx.reports;
  const items = [
    { id: 'weekly', title: ctx.l('reportPeriodWeekly') },
    { id: 'monthly', title: ctx.l('reportPeriodMonthly') },
  ];
  const accessory = segmented(items, screenPeriod(report.period), 'history-report-period', ctx.l('reportsTitle'));
  const cover = safeUrl(coverArt);
  const providers = report.providers.map((row) => ({ key: row.key, name: row.name, bar: row.sharePercent, text: `${tokenText(ctx, row.tokens)} · ${formatSharePercent(row.sharePercent)}` }));
  const models = report.models.slice(0, 8).map((row) => ({ name: row.name || '—', sub: `${row.providerName} · ${tokenText(ctx, row.tokens)}`, bar: null, text: '' }));
  const projects = report.projects.map((row) => ({ name: row.displayName || row.label || row.path || '—', sub: tokenText(ctx, row.totalTokens), bar: null, text: '' }));
  const limits = report.planWindows.map((row) => ({ key: row.key, name: row.name, bar: row.usedPercent, text: `${Math.round(row.usedPercent)}%` }));
  const savings =
    Number(report.cacheSavingsUSD) !== 0 && Number.isFinite(Number(report.cacheSavingsUSD))
      ? card(`${cardHeader(ctx.l('reportCacheTitle'), { ctx, subtitle: ctx.l('reportCacheCaption') })}<strong class="history-report-savings">$${ctx.html(ctx.format.cost(report.cacheSavingsUSD))}</strong>`, { className: 'history-card' })
      : '';
  const body = [
    cover ? `<img class="history-report-cover" src="${ctx.html(cover)}" alt="">` : '',
    archiveCard(ctx, report),
    `<div class="history-report-split">${summaryCard(ctx, report)}${shareCard(ctx, report)}</div>`,
    documentCard(ctx, report),
    `<div class="history-report-detail">${listCard(ctx, ctx.l('reportProvidersTitle'), report.rangeText, providers, ctx.l('reportNoProviderRows'), 'history-report-providers')}${listCard(ctx, ctx.l('reportModelsTitle'), '', models, ctx.l('reportNoModelMix'), 'history-report-models')}${listCard(ctx, ctx.l('projectsTitle'), '', projects, ctx.l('reportNoProjectData'), 'history-report-projects')}${listCard(ctx, ctx.l('reportPlanUseTitle'), ctx.l('reportPlanUseDetail'), limits, ctx.l('reportPlanUnavailable'), 'history-report-limits')}</div>`,
    savings,
  ].join('');
  return moduleScreen(ctx.l('reportsTitle'), body, { accessory, route: 'history/reports' });
}
