// The report as a self-contained HTML document: the one the preview frame shows, "Copy HTML"
// copies and printing prints. Every inserted text is escaped; the style sheet is embedded and
// the document holds no script. Pure.
import { escapeHtml } from '../spine/html.js';
import { projectDisplayName, projectPathText } from '../usage/aggregation.js';
import { formatMoney, formatSharePercent, formatTokens } from '../usage/format.js';
import { firstPresent, textAt } from '../usage/numbers.js';
import { deltaText } from './report.js';

// The bundled Pretendard comes first, so Korean, Japanese and Chinese texts print with it on a
// machine that has no font of its own for them.
export const REPORT_DOCUMENT_STYLE = [
  'body{font:14px "Pretendard Variable","Segoe UI",system-ui,sans-serif;line-height:1.5;color:#1b1b1b;margin:32px;background:#fff}',
  'h1{font-size:24px;margin:0 0 4px}',
  'h2{font-size:16px;margin:26px 0 8px}',
  '.meta{color:#666;margin-bottom:22px}',
  '.cards{display:grid;grid-template-columns:repeat(4,1fr);gap:10px}',
  '.card{border:1px solid #ddd;border-radius:8px;padding:12px}',
  '.card strong{display:block;font-size:20px}',
  'table{width:100%;border-collapse:collapse}',
  'th,td{border-bottom:1px solid #e8e8e8;padding:8px;text-align:left}',
  'th{font-size:11px;text-transform:uppercase;color:#666}',
].join('');

const cell = (tag, value) => `<${tag}>${escapeHtml(value)}</${tag}>`;
const headRow = (heads) => `<tr>${heads.map((head) => cell('th', head)).join('')}</tr>`;
const bodyRow = (values) => `<tr>${values.map((value) => cell('td', value)).join('')}</tr>`;
const emptyRow = (span, text) => `<tr><td colspan="${span}">${escapeHtml(text)}</td></tr>`;

function table(title, heads, rows, empty) {
  const body = rows.length > 0 ? rows.map(bodyRow).join('') : emptyRow(heads.length, empty);
  return `<h2>${escapeHtml(title)}</h2><table><thead>${headRow(heads)}</thead><tbody>${body}</tbody></table>`;
}

// The document's own face of the bundled font, for a URL that is safe inside a CSS string.
function fontFace(url) {
  if (typeof url !== 'string' || !/^[a-z][a-z0-9+.-]*:\/\//i.test(url) || /["'\\()<>\s]/.test(url)) return '';
  return `@font-face{font-family:"Pretendard Variable";font-weight:45 920;font-style:normal;src:url("${url}") format("woff2")}`;
}

// The HTML text of a report.
//   l: text lookup; language: for token and money texts; version: the application version;
//   platform: the operating system's name ('' leaves it out); deviceId: the device identity's id
//   or null; generatedAt: the time text of the meta line; fontUrl: the absolute address of the
//   bundled Pretendard font ('' leaves the face out, and the system's fonts stand in).
export function renderReportHtml(report, { l, language = 'en', version, platform, deviceId, generatedAt, fontUrl = '' }) {
  const title = `${l('reportsTitle')} ${report.periodLabel} ${version}`;
  const meta = [generatedAt, platform, report.rangeText, deviceId || 'local preview'].filter((part) => part !== '').join(' · ');
  const money = (value) => (value === null || value === undefined ? '—' : formatMoney(value, language));
  const cards = [
    [formatTokens(report.totalTokens, language), l('reportTotalTokens')],
    [money(report.estimatedCostUSD), l('reportEstimatedCost')],
    [`${report.activeDays} / ${report.dayCount}`, l('historyActiveDays')],
    [deltaText(report.deltaPercent), l('reportDelta')],
  ]
    .map(([value, label]) => `<div class="card"><strong>${escapeHtml(value)}</strong>${escapeHtml(label)}</div>`)
    .join('');
  const sections = [
    table(
      l('reportProvidersTitle'),
      ['Provider', 'Tokens', 'Estimated cost', 'Share'],
      report.providers.map((row) => [row.name, formatTokens(row.tokens, language), money(row.estimatedCostUSD), formatSharePercent(row.sharePercent)]),
      l('insightsNoUsage'),
    ),
  ];
  if (report.models.length > 0) {
    sections.push(
      table(
        l('reportModelsTitle'),
        ['Model', 'Provider', 'Tokens', 'Estimated cost'],
        report.models.map((row) => [row.name || '-', row.providerName || row.provider || '-', formatTokens(row.tokens, language), money(row.estimatedCostUSD)]),
        '',
      ),
    );
  }
  sections.push(
    table(
      l('projectsTitle'),
      ['Project', 'Path', 'Tokens'],
      report.projects.map((row) => {
        const path = textAt(row, ['path', 'cwd']);
        const name = textAt(row, ['displayName', 'label']) || (path ? projectDisplayName(path) : '') || '-';
        return [name, projectPathText(path) || '-', formatTokens(firstPresent(row, ['totalTokens', 'total', 'tokens']), language)];
      }),
      l('projectsEmpty'),
    ),
  );
  return [
    '<!doctype html><html><head><meta charset="utf-8">',
    `<title>${escapeHtml(title)}</title>`,
    `<style>${fontFace(fontUrl)}${REPORT_DOCUMENT_STYLE}</style>`,
    '</head><body>',
    `<h1>${escapeHtml(title)}</h1>`,
    `<div class="meta">${escapeHtml(meta)}</div>`,
    `<div class="cards">${cards}</div>`,
    ...sections,
    '</body></html>',
  ].join('');
}
