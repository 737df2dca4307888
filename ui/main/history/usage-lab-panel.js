// The usage lab panel of the settings' developer section: per visible provider, which kinds of
// usage data the connector's snapshot carries, where they come from, and the parser gaps.
import { safeUrl } from '../spine/html.js';
import { artImages } from '../spine/images.js';
import { projectTotals } from '../usage/aggregation.js';
import { formatTokens } from '../usage/format.js';
import { contextProviders, contextUsageOf } from './context.js';
import { caption, card, cardHeader } from '../spine/card-kit.js';
import { capabilityList, labReportOf, STATUS_KEYS, usageLabGaps, usageLabMetrics, usageLabRows } from './usage-lab.js';

function coverageCard(ctx, rows) {
  const body =
    rows.length === 0
      ? caption(ctx.l('usageLabNoProviders'))
      : rows
          .map((row) => {
            const figure = row.totalTokens > 0 ? formatTokens(row.totalTokens, ctx.locale) : row.statusText;
            const checks = row.checks
              .map((check) => {
                const detail = check.detail === null ? '' : `<small>${ctx.html(formatTokens(check.detail, ctx.locale))}</small>`;
                return `<li class="usage-lab-check tone-${check.status}"><span>${ctx.html(ctx.l(check.labelKey))}</span><b>${ctx.html(ctx.l(STATUS_KEYS[check.status]))}</b>${detail}</li>`;
              })
              .join('');
            return `<article class="usage-lab-row"><header><strong>${ctx.html(row.name)}</strong><small>${ctx.html(row.sourceText || '-')}</small><span>${ctx.html(figure)}</span></header><ul class="usage-lab-checks">${checks}</ul></article>`;
          })
          .join('');
  return card(`${cardHeader(ctx.l('usageLabCoverageMatrix'))}${body}`, { className: 'usage-lab-card' });
}

function sourceCard(ctx, rows) {
  const sourced = rows.filter((row) => row.sourceText !== '-');
  const body =
    sourced.length === 0
      ? caption(ctx.l('usageLabNoSources'))
      : `<ul class="usage-lab-sources">${sourced.map((row) => `<li><strong>${ctx.html(row.name)}</strong><code>${ctx.html(row.sourceText)}</code><small>${ctx.html(row.statusText)}</small></li>`).join('')}</ul>`;
  return card(`${cardHeader(ctx.l('usageLabSourceMap'))}${body}`, { className: 'usage-lab-card' });
}

function gapsCard(ctx, gaps) {
  const body = `<ul class="usage-lab-gaps">${gaps.map((key) => `<li>${ctx.icon('issue')}<span>${ctx.html(ctx.l(key))}</span></li>`).join('')}</ul>`;
  return card(`${cardHeader(ctx.l('usageLabGaps'))}${body}`, { className: 'usage-lab-card' });
}

export function renderUsageLab(ctx) {
  const snapshot = ctx.snapshot;
  // The process scan's snapshot carries a marker in the version field, not a connector's version.
  const fromConnector = ctx.source() === 'connector';
  const version = fromConnector && typeof snapshot?.connectorVersion === 'string' && snapshot.connectorVersion.trim() !== '' ? `norveld ${snapshot.connectorVersion}` : ctx.l('connectorWaiting');
  const head = `<header class="usage-lab-head"><span><strong>${ctx.html(ctx.l('usageLabTitle'))}</strong><small>${ctx.html(ctx.l('usageLabSubtitle'))}</small></span><code>${ctx.html(version)}</code></header>`;
  if (!snapshot) {
    const art = safeUrl(artImages['usage-lab-diagnostics-art'] ?? '');
    const illustration = art ? `<img class="usage-lab-art" src="${ctx.html(art)}" alt="">` : '';
    return `<section class="usage-lab-panel">${head}<div class="usage-lab-waiting">${illustration}<strong>${ctx.html(ctx.l('usageLabWaitingTitle'))}</strong><small>${ctx.html(ctx.l('usageLabWaitingBody'))}</small></div></section>`;
  }
  const providers = contextProviders(ctx);
  const rows = usageLabRows(snapshot, providers, contextUsageOf(ctx), projectTotals(snapshot, providers));
  const report = labReportOf(snapshot);
  const capabilities = capabilityList(snapshot);
  const metrics = usageLabMetrics(rows, report, capabilities)
    .map((metric) => {
      const value = metric.valueKey ? ctx.l(metric.valueKey) : metric.value;
      return `<div class="usage-lab-metric"><small>${ctx.html(ctx.l(metric.labelKey))}</small><strong>${ctx.html(value)}</strong><span>${ctx.html(ctx.l(metric.detailKey, ...(metric.detailValues ?? [])))}</span></div>`;
    })
    .join('');
  const gaps = usageLabGaps(rows, report, capabilities);
  return `<section class="usage-lab-panel">${head}<div class="usage-lab-metrics">${metrics}</div><div class="usage-lab-cards">${coverageCard(ctx, rows)}${sourceCard(ctx, rows)}${gapsCard(ctx, gaps)}</div></section>`;
}
