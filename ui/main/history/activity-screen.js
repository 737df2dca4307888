// The activity screen: five summary figures, the token calendar, the weekday-by-hour heatmap, the
// provider flow and the selected day; its actions (range, chart mode, selected day) and the CSV
// export.
import { showToast } from '../spine/actions.js';
import { saveFile } from '../spine/downloads.js';
import { trackEvent } from '../spine/hooks.js';
import { translate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';
import { rerendered } from './rerender.js';
import { currentVisibleProviders } from '../usage/current.js';
import { button, caption, card, cardHeader, chip, dot, moduleScreen, segmented, statTile } from '../spine/card-kit.js';
import { providerColorStyle } from '../usage/catalogue.js';
import {
  barPercent,
  calendarModel,
  dayDetail,
  HISTORY_CHART_MODE_KEY,
  HISTORY_RANGE_KEY,
  historyCsv,
  historyCsvName,
  historyRows,
  intensityOf,
  normalizeChartMode,
  normalizeHistoryRange,
  providerSeries,
  seriesScale,
  weekdayHourAverages,
} from './activity.js';
import { dateOfDayKey } from './calendar.js';
import { costText, cssValue, dateText, FULL_DATE, MONTH_YEAR, providerColour, SHORT_DATE, tokenText } from './figures.js';

// Writes the current range's CSV through the webview's downloads, or says there is nothing.
export function exportHistoryCsv() {
  const providers = currentVisibleProviders();
  const rows = historyRows(uiState.history, normalizeHistoryRange(uiState.historyRange), providers, new Date());
  const text = historyCsv(rows, providers);
  if (text === null) {
    showToast(translate('historyExportEmpty'));
    return;
  }
  saveFile(new Blob([text], { type: 'text/csv;charset=utf-8' }), historyCsvName(rows));
  trackEvent('history_export_tapped', { surface: 'history', range: uiState.historyRange });
  showToast(translate('historyExportSaved'));
}

export const activityActions = Object.freeze({
  'history-range-select': rerendered((element) => {
    uiState.historyRange = normalizeHistoryRange(element.getAttribute('data-value'));
    uiState.selectedHistoryDay = '';
    localStorage.setItem(HISTORY_RANGE_KEY, uiState.historyRange);
    trackEvent('history_range_changed', { surface: 'history', range: uiState.historyRange });
  }),
  'history-chart-mode': rerendered((element) => {
    uiState.historyChartMode = normalizeChartMode(element.getAttribute('data-value'));
    localStorage.setItem(HISTORY_CHART_MODE_KEY, uiState.historyChartMode);
  }),
  'history-calendar-day': rerendered((element) => {
    const key = element.getAttribute('data-day') ?? '';
    uiState.selectedHistoryDay = uiState.selectedHistoryDay === key ? '' : key;
  }),
  'history-day-clear': rerendered(() => {
    uiState.selectedHistoryDay = '';
  }),
  'history-export': () => exportHistoryCsv(),
});

// ---- The screen ----

const RANGE_ITEMS = [
  ['7', 'historyRange7'],
  ['30', 'historyRange30'],
  ['90', 'historyRange90'],
  ['365', 'historyRange365'],
  ['all', 'historyRangeAll'],
];
const AXIS_HOURS = new Set([0, 6, 12, 18, 23]);
// A week that starts on a Sunday, for the weekday names.
const SUNDAY = new Date(2026, 10, 1, 12);
const weekdayDate = (weekday) => new Date(SUNDAY.getFullYear(), SUNDAY.getMonth(), SUNDAY.getDate() + weekday, 12);

function summaryTiles(ctx, history) {
  const { summary, rows } = history;
  const peak = summary.peakDay ? dateText(ctx, summary.peakDay.date, rows.length > 90 ? FULL_DATE : SHORT_DATE) : '—';
  return `<div class="history-stat-grid">${[
    statTile(ctx.l('historyTotalTokens'), tokenText(ctx, summary.total)),
    statTile(ctx.l('historyEstCost'), costText(ctx, summary.estimatedCostUSD)),
    statTile(ctx.l('historyActiveDays'), `${summary.activeDays} / ${rows.length}`),
    statTile(ctx.l('historyTopProvider'), summary.topProvider?.name ?? '—'),
    statTile(ctx.l('historyPeakDay'), peak),
  ].join('')}</div>`;
}

function calendarCell(ctx, cell, label, title, selected) {
  const active = cell.key === selected ? ' active' : '';
  return `<button type="button" class="history-calendar-cell${active}" data-action="history-calendar-day" data-day="${ctx.html(cell.key)}" style="${cssValue('--history-intensity', cell.intensity)}" title="${ctx.html(title)}"><span>${ctx.html(label)}</span><small>${ctx.html(tokenText(ctx, cell.total))}</small></button>`;
}

function calendarCard(ctx, history, range) {
  const model = calendarModel(history.rows, range);
  const selected = ctx.state.selectedHistoryDay;
  let grid;
  if (model.monthly) {
    const cells = model.cells.map((cell) => {
      const month = dateText(ctx, cell.date, MONTH_YEAR);
      return calendarCell(ctx, cell, month, `${month} · ${tokenText(ctx, cell.total)}`, selected);
    });
    grid = `<div class="history-calendar-grid monthly">${cells.join('')}</div>`;
  } else {
    const months = model.months.map((month) => `<span>${ctx.html(dateText(ctx, month.date, { month: 'short' }))}</span>`).join('');
    const weekdays = Array.from({ length: 7 }, (_, day) => `<span>${ctx.html(dateText(ctx, weekdayDate(day), { weekday: 'narrow' }))}</span>`).join('');
    const blanks = '<i class="history-calendar-blank"></i>'.repeat(model.blanks);
    const cells = model.cells.map((cell) => calendarCell(ctx, cell, String(cell.date.getDate()), `${dateText(ctx, cell.date, FULL_DATE)} · ${tokenText(ctx, cell.total)}`, selected));
    grid = `<div class="history-calendar-months">${months}</div><div class="history-calendar-weekdays">${weekdays}</div><div class="history-calendar-grid">${blanks}${cells.join('')}</div>`;
  }
  const legend = `<div class="history-legend" aria-hidden="true"><span>low</span>${[0.25, 0.5, 0.75, 1].map((level) => `<i style="${cssValue('--history-intensity', level)}"></i>`).join('')}<span>high</span></div>`;
  return card(`${cardHeader(ctx.l('historyCalendarTitle'), { ctx, subtitle: ctx.l('historyCalendarRange', range) })}${grid}${legend}`, { className: 'history-card history-calendar' });
}

function heatmapCard(ctx, history) {
  const table = weekdayHourAverages(history.hourly, new Date(), history.windowDays);
  const largest = Math.max(1, ...table.flat());
  const axis = Array.from({ length: 24 }, (_, hour) => `<span>${AXIS_HOURS.has(hour) ? String(hour).padStart(2, '0') : ''}</span>`).join('');
  const rows = table
    .map((values, weekday) => {
      const name = dateText(ctx, weekdayDate(weekday), { weekday: 'short' });
      const cells = values
        .map((value, hour) => `<i class="history-heat-cell" style="${cssValue('--history-heat', intensityOf(value, largest))}" title="${ctx.html(`${name} ${hour}:00 · ${tokenText(ctx, value)}`)}"></i>`)
        .join('');
      return `<div class="history-heat-row"><span>${ctx.html(dateText(ctx, weekdayDate(weekday), { weekday: 'narrow' }))}</span>${cells}</div>`;
    })
    .join('');
  const bucket = table.flat().some((value) => value > 0) ? chip(ctx.l('historyHeatmapBucket'), { className: 'history-heat-chip' }) : '';
  return card(`${cardHeader(ctx.l('historyHeatmapTitle'), { ctx, subtitle: ctx.l('historyHeatmapSubtitle') })}<div class="history-heatmap"><div class="history-heat-axis"><span></span>${axis}</div>${rows}</div>${bucket}`, {
    className: 'history-card history-heat',
  });
}

function providerFlowCard(ctx, history) {
  const cumulative = normalizeChartMode(ctx.state.historyChartMode) === 'cumulative';
  const modes = [
    { id: 'daily', title: ctx.l('historyChartDaily') },
    { id: 'cumulative', title: ctx.l('historyChartCumulative') },
  ];
  const control = segmented(modes, cumulative ? 'cumulative' : 'daily', 'history-chart-mode', ctx.l('historyProvidersTitle'));
  const series = providerSeries(history.rows, history.providers, cumulative);
  const scale = seriesScale(series);
  const body =
    series.length === 0
      ? caption(ctx.l('historyNoProviderUsage'))
      : `<div class="history-provider-grid">${series
          .map((entry) => {
            const bars = entry.points.map((point) => `<i style="${cssValue('--history-point', barPercent(point, scale, 4), '%')}"></i>`).join('');
            return `<article class="history-provider-card" style="--history-provider:${providerColour(entry.key)}"><header><strong>${ctx.html(entry.name)}</strong><span>${ctx.html(tokenText(ctx, entry.total))}</span></header><div class="history-sparkline${entry.points.length > 90 ? ' dense' : ''}" aria-hidden="true">${bars}</div><small>${ctx.html(ctx.l('historyProviderActiveDays', entry.activeDays))}</small></article>`;
          })
          .join('')}</div>`;
  const subtitle = ctx.l(cumulative ? 'historyChartCumulative' : 'historyChartDaily');
  return card(`${cardHeader(ctx.l('historyProvidersTitle'), { ctx, subtitle, accessory: control })}${body}`, { className: 'history-card history-flow' });
}

function dayDetailCard(ctx, history, row) {
  const detail = dayDetail(row, history.hourly, history.providers);
  const done = `<button type="button" class="soft-link" data-action="history-day-clear">${ctx.html(ctx.l('done'))}</button>`;
  const figures = [
    [tokenText(ctx, row.total), ctx.l('historyDayTotalTokens')],
    [String(detail.providers.length), ctx.l('historyDayProviders')],
    [detail.peakHour === null ? '—' : `${detail.peakHour}:00`, ctx.l('historyDayPeakHour')],
  ]
    .map(([value, label]) => `<div><strong>${ctx.html(value)}</strong><small>${ctx.html(label)}</small></div>`)
    .join('');
  const bars = detail.hours
    .map((value, hour) => `<i style="${cssValue('--history-hour', barPercent(value, detail.largestHour, 4), '%')}" title="${ctx.html(`${hour}:00 · ${tokenText(ctx, value)}`)}"></i>`)
    .join('');
  const entries =
    detail.providers.length === 0
      ? caption(ctx.l('historyDayHourlyEmpty'))
      : `<ul class="history-day-providers">${detail.providers.map((provider) => `<li>${dot({ style: providerColorStyle(provider.key) })}<span>${ctx.html(provider.name)}</span><strong>${ctx.html(tokenText(ctx, provider.tokens))}</strong></li>`).join('')}</ul>`;
  const body = `${cardHeader(dateText(ctx, row.date, FULL_DATE), { ctx, accessory: done })}<div class="history-day-figures">${figures}</div><div class="history-day-hours" aria-hidden="true">${bars}</div>${entries}`;
  return card(body, { className: 'history-card history-day-detail' });
}

export function renderHistoryActivity(ctx) {
  const history = ctx.history;
  const range = normalizeHistoryRange(ctx.state.historyRange);
  const items = RANGE_ITEMS.map(([id, key]) => ({ id, title: ctx.l(key) }));
  const exportButton = history.summary.total > 0 ? button(ctx.l('historyExport'), 'history-export', { ctx, icon: 'external' }) : '';
  const accessory = `<div class="history-header-actions">${exportButton}${segmented(items, range, 'history-range-select', ctx.l('historyRangeLabel'))}</div>`;
  const first = history.rows[0];
  const start = history.earliestKey && first && history.earliestKey < first.key ? caption(ctx.l('historyDataStart', dateText(ctx, dateOfDayKey(history.earliestKey), FULL_DATE))) : '';
  const selected = history.rows.find((row) => row.key === ctx.state.selectedHistoryDay);
  const body = [start, summaryTiles(ctx, history), `<div class="history-split">${calendarCard(ctx, history, range)}${heatmapCard(ctx, history)}</div>`, providerFlowCard(ctx, history), selected ? dayDetailCard(ctx, history, selected) : ''].join('');
  return moduleScreen(ctx.l('dashboardActivity'), body, { accessory, route: 'history/activity' });
}
