// The projects screen: three summary tiles and one card per project, which expands into its
// provider split.
import { dot, moduleScreen, statTile } from '../spine/card-kit.js';
import { trackEvent } from '../spine/hooks.js';
import { providerColorStyle } from '../usage/catalogue.js';
import { uiState } from '../spine/state.js';
import { cssValue, dateText, providerColour, tokenText } from './figures.js';
import { lastActiveValue, projectBarPercent, projectKey, projectName, projectProviderLines, projectSummary, projectTotal, toggleProject } from './projects.js';
import { rerendered } from './rerender.js';

export const projectsActions = Object.freeze({
  'history-project-toggle': rerendered((element) => {
    const key = element.getAttribute('data-project') ?? '';
    if (!key) return;
    toggleProject(uiState.expandedProjects, key);
    trackEvent('projects_project_toggled', { surface: 'projects', expanded: uiState.expandedProjects.has(key) });
  }),
});

// ---- The screen ----

function lastActiveText(ctx, row) {
  const value = lastActiveValue(row);
  if (value === null) return ctx.l('projectsLastActiveUnknown');
  return value instanceof Date ? dateText(ctx, value, { year: 'numeric', month: 'short', day: 'numeric' }) : value;
}

function projectCard(ctx, row, topTotal, providers) {
  const key = projectKey(row);
  const expanded = ctx.state.expandedProjects?.has(key) === true;
  const total = projectTotal(row);
  const lines = expanded
    ? `<ul class="history-project-lines">${projectProviderLines(row, providers)
        .map((line) => `<li>${dot({ style: providerColorStyle(line.key) })}<span>${ctx.html(line.name)}</span><i class="history-project-line-bar" style="--history-provider:${providerColour(line.key)};${cssValue('--row-share', line.percent, '%')}"></i><strong>${ctx.html(tokenText(ctx, line.tokens))}</strong></li>`)
        .join('')}</ul>`
    : '';
  const header = `<header>${ctx.icon('projects')}<strong>${ctx.html(projectName(row) || '—')}</strong><small>${ctx.html(lastActiveText(ctx, row))}</small>${ctx.icon(expanded ? 'chevron' : 'chevron-right')}</header>`;
  const figure = `<div class="history-project-total"><strong>${ctx.html(tokenText(ctx, total))}</strong><small>${ctx.html(ctx.l('projectsTokensLabel'))}</small></div>`;
  const bar = `<span class="history-project-bar"><i style="${cssValue('--row-share', projectBarPercent(total, topTotal), '%')}"></i></span>`;
  const toggle = `<button type="button" data-action="history-project-toggle" data-project="${ctx.html(key)}" aria-expanded="${expanded}">${header}${figure}${bar}${lines}</button>`;
  return `<article class="history-card history-project-card${expanded ? ' expanded' : ''}">${toggle}</article>`;
}

export function renderProjectsScreen(ctx) {
  const { rows, providers } = ctx.projects;
  const summary = projectSummary(rows);
  const top = summary.top;
  const topDetail = top ? `${tokenText(ctx, projectTotal(top))} · ${ctx.l('projectsTileTopShare', Math.round(summary.topShare))}` : '—';
  const tiles = `<div class="history-stat-grid three">${[
    statTile(ctx.l('projectsTileActive'), String(summary.active)),
    statTile(ctx.l('projectsTileTop'), top ? projectName(top) || '—' : '—', { detail: topDetail }),
    statTile(ctx.l('projectsTileTotal'), tokenText(ctx, summary.totalTokens)),
  ].join('')}</div>`;
  const topTotal = top ? projectTotal(top) : 0;
  const body =
    rows.length === 0
      ? `<div class="soft-card soft-kit-card history-empty-banner">${ctx.icon('projects')}<span><strong>${ctx.html(ctx.l('projectsEmptyTitle'))}</strong><small>${ctx.html(ctx.l('projectsEmpty'))}</small></span></div>`
      : `<div class="history-project-grid">${rows.map((row) => projectCard(ctx, row, topTotal, providers)).join('')}</div>`;
  return moduleScreen(ctx.l('dashboardProjects'), `${tiles}${body}`, { route: 'history/projects' });
}
