// The discover view: the "AI News" and "Agent Store" feeds in the auxiliary window, with search,
// the period, the categories and the cards; the feed loads, the search field and the actions.
import { openExternalLink } from '../spine/actions.js';
import { invokeNative } from '../spine/bridge.js';
import { DISCOVER_BASE_URL } from '../spine/constants.js';
import { safeUrl } from '../spine/html.js';
import { trackEvent } from '../spine/hooks.js';
import { artImages } from '../spine/images.js';
import { currentLanguage, translate } from '../spine/locale.js';
import { renderApp } from '../spine/render.js';
import { timedFetch } from '../spine/requests.js';
import { renderAuxWindow } from '../spine/screens.js';
import { uiState } from '../spine/state.js';
import { card, chip } from '../spine/card-kit.js';
import {
  categoryChips,
  DISCOVER_PERIOD_KEY,
  DISCOVER_PERIODS,
  DISCOVER_TIMEOUT_MS,
  discoverClickProps,
  discoverNeedsLoad,
  discoverRequester,
  filterDiscoverCards,
  groupDiscoverCards,
  loadDiscoverFeed,
  MODE_TEXTS,
  normalizeMode,
  normalizePeriod,
} from './discover-model.js';

const PERIOD_KEYS = Object.freeze({ week: 'discoverWeek', month: 'discoverMonth', all: 'discoverAll' });
const TINT = /^#[0-9a-f]{6}$/i;

function discoverCard(ctx, entry, mode) {
  const texts = MODE_TEXTS[mode];
  const image = safeUrl(entry.imageUrl);
  const media = image ? `<img src="${ctx.html(image)}" alt="" loading="lazy" referrerpolicy="no-referrer">` : ctx.icon(texts.icon);
  const metric = entry.metric ? `<span aria-hidden="true">·</span><span>${ctx.html(entry.metric)}</span>` : '';
  const why = entry.why ? `<div class="discover-why"><small>${ctx.html(ctx.l('discoverWhy'))}</small><p>${ctx.html(entry.why)}</p></div>` : '';
  const tags = entry.tags.length ? `<div class="discover-tags">${entry.tags.slice(0, 5).map((tag) => chip(tag)).join('')}</div>` : '';
  const attributes = [
    ['data-url', safeUrl(entry.url)],
    ['data-card-id', entry.id],
    ['data-card-title', entry.title],
    ['data-card-source', entry.source],
    ['data-card-badge', entry.badge],
    ['data-card-section', entry.section],
    ['data-card-rank', entry.rank ?? ''],
  ]
    .map(([name, value]) => ` ${name}="${ctx.html(value)}"`)
    .join('');
  const open = `<button type="button" class="soft-button primary discover-open" data-action="discover-open"${attributes}><span>${ctx.html(ctx.l(texts.action))}</span>${ctx.icon('external')}</button>`;
  const tint = TINT.test(entry.tint) ? entry.tint : '#d08700';
  return `<article class="discover-card" style="--card-tint:${tint}" data-key="card-${ctx.html(entry.id)}"><div class="discover-media">${media}</div><div class="discover-text"><div class="discover-tag-row"><b>${ctx.html(entry.badge)}</b><span>${ctx.html(entry.source)}</span>${metric}</div><h3>${ctx.html(entry.title)}</h3>${entry.summary ? `<p>${ctx.html(entry.summary)}</p>` : ''}${why}${tags}</div><div class="discover-actions">${open}</div></article>`;
}

function controls(ctx, discover, feed, texts) {
  const art = safeUrl(artImages['news-store-fallback-art'] ?? '');
  const periods = DISCOVER_PERIODS.map((period) => {
    const active = period === discover.period;
    return `<button type="button"${active ? ' class="active"' : ''} data-action="discover-period" data-period="${period}" aria-pressed="${active}">${ctx.html(ctx.l(PERIOD_KEYS[period]))}</button>`;
  }).join('');
  const chipButton = (value, label, active) => `<button type="button" class="discover-chip${active ? ' active' : ''}" data-action="discover-category" data-category="${ctx.html(value)}" aria-pressed="${active}">${ctx.html(label)}</button>`;
  const chips = [chipButton('', ctx.l('discoverAllCount', feed.cards.length), discover.category === null), ...categoryChips(feed.cards).map((entry) => chipButton(entry.section, `${entry.section} ${entry.count}`, discover.category === entry.section))].join('');
  const search = `<input type="search" class="discover-search" data-discover-search value="${ctx.html(discover.search)}" placeholder="${ctx.html(ctx.l(texts.search))}" aria-label="${ctx.html(ctx.l(texts.search))}">`;
  const body = `${art ? `<img class="discover-art" src="${ctx.html(art)}" alt="">` : ''}<div class="discover-control-fields">${search}<div class="soft-segmented" role="group" aria-label="${ctx.html(ctx.l('discoverPeriod'))}">${periods}</div><div class="discover-categories"><small>${ctx.html(ctx.l('discoverCategory'))}</small>${chips}</div></div>`;
  return card(body, { className: 'discover-controls', attributes: { 'data-key': 'discover-controls' } });
}

// The discover page of the context's state (the feed of the current mode).
export function renderDiscoverPage(ctx) {
  const discover = ctx.state.discover;
  const mode = normalizeMode(discover.mode);
  const texts = MODE_TEXTS[mode];
  const feed = ctx.discover?.feed ?? discover.feeds[mode];
  const passing = filterDiscoverCards(feed.cards, discover.category, discover.search);
  const status = [
    chip(ctx.l('discoverItems', passing.length)),
    feed.loading ? '<span class="discover-spinner" aria-hidden="true"></span>' : '',
    feed.error && feed.source === 'fallback' ? `<small class="discover-notice">${ctx.html(ctx.l('discoverFallbackNotice'))}</small>` : '',
  ].join('');
  const header = `<header class="discover-header"><span class="discover-mode-icon">${ctx.icon(texts.icon)}</span><div><small>${ctx.html(ctx.l(texts.eyebrow))}</small><h2>${ctx.html(ctx.l(texts.title))}</h2><p>${ctx.html(ctx.l(texts.subtitle))}</p></div><div class="discover-status">${status}</div></header>`;
  const sections = passing.length
    ? groupDiscoverCards(passing)
        .map((group) => `<section class="discover-section" data-key="section-${ctx.html(group.section)}"><header><h3>${ctx.html(group.section)}</h3><small>${ctx.html(ctx.l('discoverSectionCount', group.cards.length, ctx.l(texts.action)))}</small></header><div class="discover-grid">${group.cards.map((entry) => discoverCard(ctx, entry, mode)).join('')}</div></section>`)
        .join('')
    : card(`<strong>${ctx.html(ctx.l('discoverEmptyTitle'))}</strong><small class="soft-caption">${ctx.html(ctx.l('discoverEmptyDetail'))}</small>`, { className: 'discover-empty', attributes: { 'data-key': 'discover-empty' } });
  return `<div class="discover-page" data-mode="${mode}">${header}${controls(ctx, discover, feed, texts)}${sections}</div>`;
}

export function renderDiscoverView(ctx) {
  const title = ctx.l(normalizeMode(ctx.state.discover.mode) === 'store' ? 'discoverStoreTitle' : 'discoverNewsTitle');
  return renderAuxWindow(ctx, { title, body: renderDiscoverPage(ctx) });
}

// ---- Loads ----

const request = discoverRequester({
  invoke: invokeNative ?? null,
  base: DISCOVER_BASE_URL,
  lang: currentLanguage,
  fetchJson: (url) => timedFetch(url, { cache: 'no-store', headers: { Accept: 'application/json' } }, DISCOVER_TIMEOUT_MS),
});

const showsDiscover = () => uiState.view === 'discover' || (uiState.view === 'dashboard' && uiState.dashboardTab === 'discover');

export const loadFeed = (mode, force = false) =>
  loadDiscoverFeed(uiState.discover, mode, {
    force,
    request,
    now: Date.now,
    t: translate,
    changed: () => {
      if (showsDiscover()) renderApp();
    },
  });

// The render context's `discover`: the current feed, whose load starts on the next turn when it
// is due (never while the document is hidden: nothing draws it then).
export function discoverEntry(ctx) {
  const mode = normalizeMode(ctx.state.discover.mode);
  const feed = ctx.state.discover.feeds[mode];
  if (ctx.state === uiState && !globalThis.document?.hidden && discoverNeedsLoad(feed, normalizePeriod(ctx.state.discover.period), Date.now())) {
    setTimeout(() => loadFeed(mode), 0);
  }
  return { feed };
}

// ---- Input and actions ----

// The search field: every input filters; the field keeps the focus with the caret at its end.
export function onDiscoverSearch(input) {
  uiState.discover.search = input.value;
  renderApp();
  const field = document.querySelector('[data-discover-search]');
  if (field) {
    field.focus({ preventScroll: true });
    field.setSelectionRange(field.value.length, field.value.length);
  }
}

export const discoverActions = Object.freeze({
  'discover-period': (element) => {
    const period = normalizePeriod(element.getAttribute('data-period'));
    if (period === uiState.discover.period) return;
    uiState.discover.period = period;
    localStorage.setItem(DISCOVER_PERIOD_KEY, period);
    trackEvent('discover_period_changed', { period });
    renderApp();
  },
  'discover-category': (element) => {
    uiState.discover.category = element.getAttribute('data-category') || null;
    renderApp();
  },
  'discover-open': (element) => {
    const entry = {
      id: element.getAttribute('data-card-id') ?? '',
      badge: element.getAttribute('data-card-badge') ?? '',
      source: element.getAttribute('data-card-source') ?? '',
      section: element.getAttribute('data-card-section') ?? '',
      rank: element.getAttribute('data-card-rank') || null,
    };
    trackEvent('discover_item_clicked', discoverClickProps(entry, normalizeMode(uiState.discover.mode), uiState.discover.period));
    openExternalLink(safeUrl(element.getAttribute('data-url') ?? ''));
  },
});

