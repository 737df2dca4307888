// The reports screen's state changes and actions, its HTML preview dialog with printing, copying
// the document, and saving the share card.
import { copyToClipboard } from '../spine/actions.js';
import { APP_VERSION, MAKER_SITE_URL } from '../spine/constants.js';
import { saveFile } from '../spine/downloads.js';
import { safeUrl } from '../spine/html.js';
import { trackEvent } from '../spine/hooks.js';
import { artImages } from '../spine/images.js';
import { currentRenderContext, renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';
import { localDayKey } from '../usage/time.js';
import { clampReportEndKey, normalizeReportPeriod, REPORT_END_DATE_KEY, REPORT_PERIOD_KEY, REPORT_PERIODS, shiftedReportEndKey } from './report.js';
import { makeReportCard, reportCardName } from './report-card.js';
import { rerendered } from './rerender.js';
import { platformName, renderReportHtml } from './report-document.js';

const PRINT_DELAY_MS = 120;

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
    platform: platformName(globalThis.navigator?.userAgent),
    deviceId: ctx.state.deviceIdentity?.deviceId ?? null,
    generatedAt: at.toLocaleString(),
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
  if (!uiState.reportPreviewOpen) uiState.reports.previewAt = Date.now();
  uiState.reportPreviewOpen = true;
  renderApp();
}

export function closeReportPreview(state) {
  state.reportPreviewOpen = false;
}

// Opens the preview and prints its frame a moment later; the whole page when that fails.
export function printReport() {
  openPreview();
  setTimeout(() => {
    try {
      const frame = document.querySelector('.report-preview-modal iframe').contentWindow;
      frame.focus();
      frame.print();
    } catch {
      window.print();
    }
  }, PRINT_DELAY_MS);
}

const copyReport = () => {
  const ctx = currentRenderContext();
  return copyToClipboard(reportDocument(ctx));
};

// ---- The share card ----

function loadImage(url) {
  const image = new Image();
  image.src = url;
  return image.decode().then(() => image);
}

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
  } catch {
    uiState.reports.status = ctx.l('reportShareFailed');
  }
  renderApp();
}

// ---- Actions ----

export const reportsActions = Object.freeze({
  'history-report-period': rerendered((element) => setReportPeriod(element.getAttribute('data-value') === 'monthly' ? 'monthly' : 'weekly')),
  'history-report-window': rerendered((element) => {
    const date = element.getAttribute('data-date');
    if (date) setReportEndDate(date);
    else shiftReportWindow(Math.trunc(Number(element.getAttribute('data-step'))) || 0);
  }),
  'history-report-today': rerendered(() => setReportEndDate(localDayKey(new Date()))),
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
  '[data-report-date]': (element) => setReportEndDate(element.value),
});
