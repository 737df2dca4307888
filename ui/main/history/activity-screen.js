// The activity screen's actions: the range, the chart mode, the selected day and the CSV export.
import { saveFile } from '../spine/downloads.js';
import { trackEvent } from '../spine/hooks.js';
import { translate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';
import { rerendered } from './rerender.js';
import { currentVisibleProviders } from '../usage/current.js';
import { HISTORY_CHART_MODE_KEY, HISTORY_RANGE_KEY, historyCsv, historyCsvName, historyRows, normalizeChartMode, normalizeHistoryRange } from './activity.js';

// Writes the current range's CSV through the webview's downloads, or says there is nothing.
export function exportHistoryCsv() {
  const providers = currentVisibleProviders();
  const rows = historyRows(uiState.history, normalizeHistoryRange(uiState.historyRange), providers, new Date());
  const text = historyCsv(rows, providers);
  if (text === null) {
    uiState.toast = translate('historyExportEmpty');
    return;
  }
  saveFile(new Blob([text], { type: 'text/csv;charset=utf-8' }), historyCsvName(rows));
  uiState.toast = translate('historyExportSaved');
  trackEvent('history_export_tapped', { surface: 'history', range: uiState.historyRange });
}

export const activityActions = Object.freeze({
  'history-range-select': rerendered((element) => {
    uiState.historyRange = normalizeHistoryRange(element.getAttribute('data-value'));
    uiState.selectedHistoryDay = '';
    localStorage.setItem(HISTORY_RANGE_KEY, uiState.historyRange);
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
  'history-export': rerendered(() => exportHistoryCsv()),
});
