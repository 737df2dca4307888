// The provider detail: a full-window page of the dashboard for one provider, drawn from the render
// context alone: header, notices, the four stat tiles, the accounts with their quota windows (or
// the provider's own windows), recovery, reset credits, burn rate and soft quota, the last seven
// days, sources, CPU, projects, processes and the model mix.
import { bar, caption, card as kitCard, cardHeader, chip, dot, ringGauge, statTile as kitStatTile } from '../spine/card-kit.js';
import { availableResetCredits } from '../usage/limits-model.js';
import { cssNumber } from '../spine/html.js';
import { providerColorStyle } from '../usage/catalogue.js';
import { cliVersionTexts, providerCliInfo } from '../usage/cli-versions.js';
import { buildProviderDetail, reasonText, remainingTone, windowLabel } from './detail-model.js';

const MODEL_TILE_SCALE_AT = 8;
const weekdayFormats = new Map();

function weekday(date, locale) {
  const key = locale || 'en';
  if (!weekdayFormats.has(key)) {
    let format;
    try {
      format = new Intl.DateTimeFormat(key, { weekday: 'short' });
    } catch {
      format = new Intl.DateTimeFormat('en', { weekday: 'short' });
    }
    weekdayFormats.set(key, format);
  }
  return weekdayFormats.get(key).format(date);
}

const percent = (value) => `${Math.round(value)}%`;
const known = (value) => typeof value === 'number' && Number.isFinite(value);

const card = (content, className) => kitCard(content, { className });

// A stat tile; a long value gets the class that scales it down.
function statTile(ctx, { label, value, detail = '', tone = 'neutral', scales = false }) {
  if (!scales) return kitStatTile(label, value, { detail, tone });
  const span = detail ? `<span>${ctx.html(detail)}</span>` : '';
  return kitCard(`<small>${ctx.html(label)}</small><strong>${ctx.html(value)}</strong>${span}`, { className: `soft-stat-tile tone-${tone} scales-value` });
}

// The height style of a chart bar: its share of the largest, at least `floor` percent.
function barHeight(name, value, largest, floor) {
  const share = largest > 0 ? Math.max(floor, (value / largest) * 100) : floor;
  return `${name}:${cssNumber(Math.round(share * 10) / 10)}%`;
}

function ringHealth(value) {
  if (!known(value)) return 'unknown';
  if (value <= 10) return 'blocked';
  return value <= 30 ? 'low' : 'good';
}

// ---- Header and notices ----

function headerCard(ctx, detail) {
  const line = [detail.plan, detail.instances.length > 0 ? ctx.t('providerDetailAccounts', detail.instances.length) : '', detail.status].filter(Boolean).join(' · ');
  const handoff = ctx.format.passHandoffURL?.(detail.id)
    ? `<button type="button" class="soft-button provider-detail-secondary" data-action="soft-pass-handoff" data-provider="${ctx.html(detail.id)}"><span>${ctx.html(`${ctx.t('providerDetailPassHandoff')} ↗`)}</span></button>`
    : '';
  const back = `<button type="button" class="soft-button" data-action="providers-close-detail">${ctx.icon('chevron-left')}<span>${ctx.html(ctx.l('softBack'))}</span></button>`;
  return `<header class="soft-card provider-detail-header" style="${ctx.html(providerColorStyle(detail.id))}">${dot()}<div class="provider-detail-title"><h1>${ctx.html(detail.name)}</h1><small>${ctx.html(line)}</small></div><span class="provider-detail-header-actions">${handoff}${back}</span></header>`;
}

function notices(ctx, detail) {
  const parts = [];
  if (!detail.detailed) parts.push(card(`${cardHeader(ctx.t('providerDetailLimitedTitle'))}${caption(ctx.t('providerDetailLimitedBody'))}`, 'provider-detail-limited'));
  if (detail.incident?.ok === false) {
    const label = typeof detail.incident.label === 'string' && detail.incident.label ? detail.incident.label : ctx.t('providerDetailDegraded');
    parts.push(card(`${cardHeader(ctx.t('providerDetailIncident'), { accessory: chip(ctx.t('providerDetailDegraded'), { tone: 'low' }) })}${caption(label)}`, 'provider-detail-incident'));
  }
  return parts.join('');
}

// The provider's CLI: the version installed here against the newest published one.
function cliCard(ctx, detail) {
  const info = providerCliInfo(ctx.state, detail.id);
  const texts = cliVersionTexts(info, ctx.l);
  if (!texts || !texts.line) return '';
  const accessory = texts.update ? chip(texts.update, { tone: 'low' }) : '';
  const path = info.installed && info.path ? `<small class="provider-detail-cli-path">${ctx.html(info.path)}</small>` : '';
  return card(`${cardHeader(ctx.l('cliTitle'), { accessory })}${caption(texts.line)}${path}`, 'provider-detail-cli');
}

// ---- Stat tiles ----

function softQuotaBasis(ctx, softQuota) {
  return softQuota.sampleDays ? ctx.t('providerDetailEstimatedFrom', softQuota.sampleDays) : ctx.t('providerDetailEstimatedLocal');
}

function limitTile(ctx, detail) {
  const { tightest, quotaRemaining, softQuota } = detail;
  let value = '—';
  let note = ctx.t('providerDetailNoLimit');
  if (tightest) {
    value = percent(tightest.window.remaining);
    note = `${tightest.account.alias} · ${windowLabel(tightest.window, ctx.t)}`;
  } else if (known(quotaRemaining)) {
    value = ctx.t('providerDetailLeft', Math.round(quotaRemaining));
  } else if (softQuota) {
    value = `${ctx.format.compactTokens(softQuota.todayTokens)} / ${ctx.format.compactTokens(softQuota.p90DailyTokens)}`;
    note = softQuotaBasis(ctx, softQuota);
  }
  const share = tightest ? tightest.window.remaining : quotaRemaining;
  return statTile(ctx, { label: ctx.t(tightest ? 'providerDetailTightest' : 'providerDetailLimit'), value, detail: note, tone: remainingTone(share) });
}

function recommendationTile(ctx, detail) {
  const recommendation = detail.recommendation;
  const usable = recommendation && (recommendation.reason === 'most_headroom' || recommendation.reason === 'resets_soonest');
  if (!usable) return statTile(ctx, { label: ctx.t('providerDetailRecommendation'), value: ctx.t('providerDetailRecommendationWaiting'), detail: ctx.t('providerDetailComparison'), scales: true });
  const name = ctx.providerDisplayName(recommendation.providerKey);
  const mine = recommendation.providerKey === detail.id;
  const value = mine ? ctx.t('providerDetailRecommendationThis') : ctx.t('providerDetailRecommendationOther', name);
  const note =
    recommendation.reason === 'most_headroom' && known(recommendation.headroomPercent)
      ? ctx.t('providerDetailForNowHeadroom', name, percent(recommendation.headroomPercent))
      : ctx.t('providerDetailForNowReset', name);
  return statTile(ctx, { label: ctx.t('providerDetailRecommendation'), value, detail: note, tone: mine ? 'good' : 'neutral', scales: value.length > MODEL_TILE_SCALE_AT });
}

function statTiles(ctx, detail) {
  const modelValue = detail.model || ctx.t('providerDetailWaitingModel');
  const notes = { live: 'providerDetailLiveDetection', rollup: 'providerDetailEstimated', waiting: 'providerDetailWaitingUpdate' };
  const model = statTile(ctx, { label: ctx.t('providerDetailCurrentModel'), value: modelValue, detail: ctx.t(notes[detail.modelNote]), scales: modelValue.length > MODEL_TILE_SCALE_AT });
  const authMode = typeof detail.provider?.authMode === 'string' && detail.provider.authMode ? detail.provider.authMode.toUpperCase() : '';
  const auth =
    detail.instances.length > 0
      ? statTile(ctx, { label: ctx.t('providerDetailAuth'), value: `${detail.signedIn} / ${detail.instances.length}`, detail: ctx.t('providerDetailSignedIn', detail.signedIn) })
      : statTile(ctx, { label: ctx.t('providerDetailAuth'), value: authMode || ctx.t('providerDetailWaitingConnection'), detail: ctx.t('providerDetailWaitingConnection') });
  return `<section class="provider-detail-stat-grid">${model}${auth}${limitTile(ctx, detail)}${recommendationTile(ctx, detail)}</section>`;
}

// ---- Accounts ----

function accountCard(ctx, account) {
  const fresh = account.availability === 'fresh';
  const chips = [
    account.active ? chip(ctx.t('providerDetailActive'), { tone: 'good' }) : '',
    account.passes !== null ? chip(ctx.t('providerDetailResetPass', account.passes)) : '',
    account.renewsAt ? chip(ctx.t(account.renewalEstimated ? 'providerDetailRenewEstimated' : 'providerDetailRenew', ctx.format.shortDate(account.renewsAt))) : '',
    account.extraUsageEnabled ? chip(ctx.t('providerDetailExtraUsage')) : '',
  ].join('');
  const status = account.reason ? reasonText(account.reason, ctx.t) : account.freshness ? ctx.format.relativeTime(account.freshness) : '';
  const line = [account.plan, status].filter(Boolean).join(' · ');
  const rows = account.metrics.length
    ? account.metrics
        .map((window) => {
          const share = window.remaining;
          const reset = window.resetAt ? ctx.format.relativeTime(window.resetAt) : '';
          return `<div class="provider-detail-quota-row${fresh ? '' : ' muted'}"><span>${ctx.html(windowLabel(window, ctx.t))}</span>${fresh ? bar(share, { tone: remainingTone(share) === 'neutral' ? 'good' : remainingTone(share) }) : '<span class="soft-bar"></span>'}<strong>${ctx.html(known(share) ? percent(share) : '—')}</strong><small>${ctx.html(reset)}</small></div>`;
        })
        .join('')
    : caption(ctx.t('providerLimitUnavailable'));
  const ring = ringGauge(account.ringRemaining, { label: account.hint, size: 72, health: ringHealth(account.ringRemaining), stale: !fresh });
  return `<article class="soft-card provider-detail-account-card" data-key="account-${ctx.html(account.id)}">${ring}<div class="provider-detail-account-body"><strong>${ctx.html(account.alias)}</strong><div class="provider-detail-chips">${chips}</div>${line ? `<small>${ctx.html(line)}</small>` : ''}<div class="provider-detail-quota-rows">${rows}</div></div></article>`;
}

function accounts(ctx, detail) {
  if (detail.instances.length === 0) return '';
  const note = detail.instances.some((account) => account.profileOnly) ? `<p class="provider-detail-profile-note">${ctx.html(ctx.t('providerDetailProfileNote'))}</p>` : '';
  return `<section class="provider-detail-accounts">${note}${detail.instances.map((account) => accountCard(ctx, account)).join('')}</section>`;
}

const PLACEHOLDERS = Object.freeze(['session', 'week', 'month']);

function providerWindows(ctx, detail) {
  if (detail.instances.length > 0 || detail.provider?.limits?.hidesQuotaRows === true) return '';
  const windows = detail.quota.slice(0, 3);
  for (const id of PLACEHOLDERS) if (windows.length < 3 && !windows.some((window) => window.id === id)) windows.push({ id, title: '—', remaining: null, value: null });
  const tiles = windows.map((window) => {
    let value = '—';
    if (known(window.remaining)) value = percent(window.remaining);
    else if (known(window.value)) value = ctx.format.compactTokens(window.value);
    return statTile(ctx, { label: windowLabel(window, ctx.t), value, tone: remainingTone(window.remaining) });
  });
  tiles.push(statTile(ctx, { label: ctx.t('providerDetailActivity'), value: detail.processes.length > 0 ? String(detail.processes.length) : '—' }));
  return `<section class="provider-detail-stat-grid">${tiles.join('')}</section>`;
}

// ---- Further cards ----

function recovery(ctx, detail) {
  if (!detail.failureReason) return '';
  return card(
    `<p>${ctx.html(reasonText(detail.failureReason, ctx.t))}</p><div class="provider-detail-actions"><button type="button" class="soft-button primary" data-action="view" data-view="setup"><span>${ctx.html(ctx.t('providerDetailSetup'))}</span></button><button type="button" class="soft-button" data-action="refresh">${ctx.icon('refresh')}<span>${ctx.html(ctx.t('refresh'))}</span></button></div>`,
    'provider-detail-recovery',
  );
}

function resetCredits(ctx, detail) {
  if (detail.resetCredits.length === 0) return '';
  const rows = detail.resetCredits
    .map((credit) => {
      const title = typeof credit?.title === 'string' && credit.title ? credit.title : ctx.t('providerDetailResetCredits');
      const status = typeof credit?.status === 'string' && credit.status ? credit.status : '—';
      return `<div class="provider-detail-credit"><span>${ctx.html(title)}</span><small>${ctx.html(status)}</small><small>${ctx.html(ctx.format.shortDate(credit?.expiresAt))}</small></div>`;
    })
    .join('');
  return card(`${cardHeader(ctx.t('providerDetailResetCredits'))}${rows}`, 'provider-detail-reset-card');
}

function burnAndSoftQuota(ctx, detail) {
  const parts = [];
  const burn = detail.burnRate;
  if (burn) {
    const lines = [`<strong>${ctx.html(ctx.t('providerDetailTokPerMin', ctx.format.compactTokens(burn.tokensPerMinute)))}</strong>`];
    if (known(burn.costPerHourUSD)) lines.push(`<span>${ctx.html(ctx.t('providerDetailPerHour', ctx.format.cost(burn.costPerHourUSD)))}</span>`);
    if (burn.depletionDate) lines.push(`<small>${ctx.html(ctx.t(burn.depletionIsBudget ? 'providerDetailBudgetOut' : 'providerDetailQuotaOut', ctx.format.shortDate(burn.depletionDate)))}</small>`);
    parts.push(card(`${cardHeader(ctx.t('providerDetailBurnRate'), { subtitle: ctx.t('providerDetailLast24h') })}<div class="provider-detail-burn">${lines.join('')}</div>`, 'provider-detail-burn-card'));
  }
  const soft = detail.softQuota;
  if (soft) {
    const used = soft.usedFraction;
    const tone = used >= 0.9 ? 'blocked' : used >= 0.7 ? 'low' : 'good';
    const row = `<div class="provider-detail-quota-row"><span>${ctx.html(ctx.t('providerDetailToday'))}</span>${bar(used * 100, { tone })}<strong>${ctx.html(`${ctx.format.compactTokens(soft.todayTokens)} / ${ctx.format.compactTokens(soft.p90DailyTokens)}`)}</strong></div>`;
    parts.push(card(`${cardHeader(ctx.t('providerDetailSoftQuota'), { subtitle: softQuotaBasis(ctx, soft), accessory: chip(ctx.t('providerDetailEst')) })}${row}`, 'provider-detail-soft-card'));
  }
  return parts.length ? `<div class="provider-detail-two-column">${parts.join('')}</div>` : '';
}

function weekCard(ctx, detail) {
  const total = detail.days.reduce((sum, day) => sum + day.tokens, 0);
  const largest = Math.max(0, ...detail.days.map((day) => day.tokens));
  const bars = detail.days
    .map(
      (day) =>
        `<div class="provider-detail-day"><small>${ctx.html(day.tokens > 0 ? ctx.format.compactTokens(day.tokens) : '')}</small><span class="provider-detail-day-track"><i style="${barHeight('--provider-detail-bar', day.tokens, largest, 6)}"></i></span><small>${ctx.html(weekday(day.date, ctx.locale))}</small></div>`,
    )
    .join('');
  const accessory = total > 0 ? `<small>${ctx.html(ctx.t('providerDetailTotal', ctx.format.compactTokens(total)))}</small>` : '';
  const empty = total === 0 ? caption(ctx.t('providerDetailNoUsage')) : '';
  return kitCard(`${cardHeader(ctx.t('providerDetailLast7'), { accessory })}<div class="provider-detail-week">${bars}</div>${empty}`, { className: 'provider-detail-week-card', attributes: { style: providerColorStyle(detail.id) } });
}

function sourcesCards(ctx, detail) {
  const parts = [];
  if (detail.googleSources.length > 0) {
    const rows = detail.googleSources
      .map((source) => `<div class="provider-detail-source"><span>${ctx.html(source.name === 'Gemini CLI' ? ctx.t('providerDetailGeminiCli') : ctx.providerDisplayName('antigravity'))}</span><strong>${ctx.html(ctx.format.compactTokens(source.tokens))}</strong></div>`)
      .join('');
    parts.push(card(`${cardHeader(ctx.t('providerDetailSources'))}${rows}`, 'provider-detail-sources-card'));
  }
  if (detail.sources.length > 0) {
    const label = (id) => (id === 'cli' ? ctx.t('providersSourceCli') : id === 'desktop' ? ctx.t('providersSourceDesktop') : String(id).replaceAll('_', ' '));
    const rows = detail.sources
      .map((row) => `<div class="provider-detail-quota-row"><span>${ctx.html(label(row.id))}</span>${bar(row.share * 100)}<strong>${ctx.html(percent(row.share * 100))}</strong></div>`)
      .join('');
    parts.push(card(`${cardHeader(ctx.t('providerDetailUsageBySource'))}${rows}`, 'provider-detail-usage-source-card'));
  }
  return parts.join('');
}

function cpuCard(ctx, detail) {
  const peak = Math.max(0, ...detail.cpuSeries);
  const bars = detail.cpuSeries.map((value) => `<i style="${barHeight('--provider-detail-cpu', value, peak, 3)}"></i>`).join('');
  const active = detail.cpuSeries.filter((value) => value > 0).length;
  const current = detail.currentCPU > 0 ? percent(detail.currentCPU) : '—';
  return card(
    `${cardHeader(ctx.t('providerDetailCpu'), { subtitle: ctx.t('providerDetailBuckets') })}<div class="provider-detail-cpu-figures"><strong>${ctx.html(current)}</strong><small>${ctx.html(ctx.t('providerDetailPeak', Math.round(peak)))}</small><small>${ctx.html(ctx.t('providerDetailActiveMinutes', active))}</small></div><div class="provider-detail-cpu-bars">${bars}</div>`,
    'provider-detail-cpu-card',
  );
}

function projectsCard(ctx, detail) {
  const projects = detail.provider?.projects;
  if (projects === undefined || projects === null || projects?.isAvailable === false) return '';
  const largest = Math.max(0, ...detail.projects.map((project) => project.tokens));
  const rows = detail.projects.length
    ? detail.projects
        .map(
          (project) =>
            `<div class="provider-detail-project"><div><strong>${ctx.html(project.name)}</strong><small>${ctx.html(project.path)}</small></div>${bar(largest > 0 ? (project.tokens / largest) * 100 : 0)}<span>${ctx.html(ctx.format.compactTokens(project.tokens))}</span></div>`,
        )
        .join('')
    : caption(ctx.t('providerDetailNoUsage'));
  return card(`${cardHeader(ctx.t('providerDetailProjects'))}${rows}`, 'provider-detail-projects-card');
}

function activityCard(ctx, detail) {
  const rows = detail.processes.length
    ? detail.processes
        .map((process) => {
          const id = process.id ?? process.pid ?? '—';
          const state = String(process.state ?? process.status ?? ctx.t('providerDetailRunning')).toUpperCase();
          const cpu = Number(process.cpuPercent ?? process.cpu_percent);
          const memory = Number(process.memoryBytes ?? process.rssBytes);
          const memoryText = Number.isFinite(memory) && memory > 0 && ctx.format.bytes ? ctx.format.bytes(memory) : '—';
          return `<div class="provider-detail-process"><span>${ctx.html(ctx.t('providerDetailPid', id))}</span>${chip(state)}<small>${ctx.html(ctx.t('providerDetailCpuPercent', Number.isFinite(cpu) ? Math.round(cpu) : 0))}</small><small>${ctx.html(ctx.t('providerDetailMemory', memoryText))}</small></div>`;
        })
        .join('')
    : caption(ctx.t('providerDetailIdle'));
  return card(`${cardHeader(ctx.t('providerDetailActivity'))}${rows}`, 'provider-detail-activity-card');
}

function modelMixCard(ctx, detail) {
  const total = detail.models.reduce((sum, model) => sum + model.tokens, 0);
  const rows = detail.models.length
    ? detail.models
        .map((model) => {
          const share = total > 0 ? (model.tokens / total) * 100 : 0;
          return `<div class="provider-detail-model">${dot({ style: providerColorStyle(detail.id) })}<span>${ctx.html(model.name)}</span>${bar(share)}<small>${ctx.html(ctx.format.compactTokens(model.tokens))}</small><small>${ctx.html(known(model.cost) ? `$${ctx.format.cost(model.cost)}` : '—')}</small><strong>${ctx.html(percent(share))}</strong></div>`;
        })
        .join('')
    : caption(ctx.t('providerDetailNoUsage'));
  return card(`${cardHeader(ctx.t('providerDetailModelMix'), { subtitle: ctx.t('providerDetailLast7') })}${rows}`, 'provider-detail-model-card');
}

// The detail model of the context's selected provider.
export function providerDetailOf(ctx) {
  const detail = ctx.providers.detail;
  return buildProviderDetail(ctx.snapshot, detail.providerID, {
    aliases: ctx.state.providerAliases,
    displayName: ctx.providerDisplayName,
    history: ctx.providers.history,
    insightsModels: detail.insightsModels,
    recommendation: detail.recommendation,
    softQuota: detail.softQuota,
    burnRate: detail.burnRate,
    incident: detail.incident,
    resetCredits: (record) => availableResetCredits(record, Date.now()),
    now: new Date(),
    locale: ctx.locale,
  });
}

export function renderProviderDetail(ctx) {
  const detail = providerDetailOf(ctx);
  const content = [
    headerCard(ctx, detail),
    notices(ctx, detail),
    cliCard(ctx, detail),
    statTiles(ctx, detail),
    accounts(ctx, detail),
    providerWindows(ctx, detail),
    recovery(ctx, detail),
    resetCredits(ctx, detail),
    burnAndSoftQuota(ctx, detail),
    weekCard(ctx, detail),
    sourcesCards(ctx, detail),
    cpuCard(ctx, detail),
    projectsCard(ctx, detail),
    activityCard(ctx, detail),
    modelMixCard(ctx, detail),
  ].join('');
  return `<main class="provider-detail-window" data-provider-detail="${ctx.html(detail.id)}"><div class="provider-detail-scroll"><div class="provider-detail-content">${content}</div></div></main>`;
}
