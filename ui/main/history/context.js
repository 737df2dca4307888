// The render context's entries of the history screens: `history`, `reports`, `projects` and
// `reflect`, each built from the context's state and snapshot when a screen first reads it.
import { artImages } from '../spine/images.js';
import { periodSummary, projectTotals } from '../usage/aggregation.js';
import { visibleProviders } from '../usage/catalogue.js';
import { providerRecord } from '../usage/snapshot-model.js';
import { historyContext, normalizeHistoryRange } from './activity.js';
import { buildReport, normalizeReportPeriod, REPORT_PERIODS, reportEndDay } from './report.js';
import { reflectContext } from './usage-lab.js';

// The visible providers of the context's snapshot (or of the providers last seen).
export const contextProviders = (ctx) => visibleProviders(ctx.snapshot, ctx.state.providerHidden, globalThis.localStorage);

// A provider's record as the usage screens read it: the snapshot's, marked stale or with the live
// quota merged in.
export const contextUsageOf = (ctx) => (id) => providerRecord(ctx.snapshot, ctx.state.liveUsage?.latest, id, { tightestLabel: ctx.l('overlayTightest') });

export const historyEntry = (ctx) =>
  historyContext({
    history: ctx.state.history,
    hourly: ctx.state.hourlyUsage,
    providers: contextProviders(ctx),
    range: normalizeHistoryRange(ctx.state.historyRange),
    now: new Date(),
  });

// The report of the state's period and end day, now.
export function reportOf(ctx, now = new Date()) {
  const providers = contextProviders(ctx);
  return buildReport({
    period: ctx.state.reports.period,
    endDay: reportEndDay(ctx.state.reports.endDate, now),
    history: ctx.state.history,
    providers,
    snapshot: ctx.snapshot,
    usageOf: contextUsageOf(ctx),
    allTime: periodSummary(ctx.snapshot, ctx.state.history, providers, 'all', ctx.l),
    projects: projectTotals(ctx.snapshot, providers),
    now,
    locale: ctx.locale,
    l: ctx.l,
  });
}

export const reportsEntry = (ctx) => {
  const period = normalizeReportPeriod(ctx.state.reports.period);
  return Object.freeze({ report: reportOf(ctx), coverArt: artImages[REPORT_PERIODS[period].cover] ?? '' });
};

export const projectsEntry = (ctx) => {
  const providers = contextProviders(ctx);
  return Object.freeze({ rows: projectTotals(ctx.snapshot, providers), providers });
};

export const reflectEntry = (ctx) => reflectContext(ctx.snapshot);
