// Sponsor banners: the slots of the maker's sponsor service validated into banners, the daily
// impression ledger, the rotation, the 500 ms dwell before an impression counts, and the metrics
// queue sent in batches with the user's consent. The controller holds the logic; the page hands
// it the clock, the timers, the storage, the network, the window's visibility and the renderer.
import { escapeHtml } from '../spine/html.js';
import { isPlainObject, optionalNumber } from '../usage/numbers.js';
import { epochMs } from '../spine/time.js';
import { isDigit } from '../spine/text.js';
import { checkedUrl, HTTPS_ONLY, WEB_SCHEMES } from './links.js';

export const SPONSOR_SURFACES = Object.freeze(['popover_compact', 'dashboard_homepage']);
export const LAYOUT_VARIANTS = Object.freeze(['compact', 'strip', 'homepage', 'tile', 'wide']);
export const DEFAULT_TTL_MS = 60_000;
export const DEFAULT_ROTATION_MS = 8_000;
export const IMPRESSION_DWELL_MS = 500;
export const METRICS_BATCH = 50;
export const METRICS_QUEUE_LIMIT = 200;
export const SLOTS_PER_SURFACE = 5;
export const CAP_WINDOW_MS = 86_400_000;
export const TEXT_LIMIT = 160;
export const DEFAULT_ACCENT = '#5963F2';
export const HOUSE_ADVERTISER_PREFIX = 'adv_norvel';
export const SPONSOR_PLATFORM = 'linux';
export const LEDGER_KEY = 'norvel.sponsorBanner.impressions';
export const LEGACY_LEDGER_KEY = 'norVel.sponsorBanner.impressions.v1';
export const BANNERS_PATH = '/v1/sponsor/banners';
export const METRICS_PATH = '/v1/sponsor/metrics';

export const normalizeSurface = (surface) => (surface === 'dashboard_homepage' ? 'dashboard_homepage' : 'popover_compact');

const cut = (text) => text.slice(0, TEXT_LIMIT);
const firstText = (raw, keys) => {
  for (const key of keys) {
    const value = raw[key];
    if (typeof value === 'string' && value.trim() !== '') return cut(value.trim());
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  }
  return '';
};
const firstPresent = (raw, keys) => keys.map((key) => raw[key]).find((value) => value !== undefined && value !== null);

// A slot of the service as a banner, or null when it breaks a rule.
export function validateSlot(raw, position, now, ctaDefault = 'View') {
  if (!isPlainObject(raw)) return null;
  const ids = {
    advertiserID: firstText(raw, ['advertiserID', 'advertiserId']),
    campaignID: firstText(raw, ['campaignID', 'campaignId']),
    creativeID: firstText(raw, ['creativeID', 'creativeId']),
    placementID: firstText(raw, ['placementID', 'placementId']),
  };
  if (Object.values(ids).some((id) => id === '')) return null;
  const title = firstText(raw, ['brandName', 'title', 'advertiserName']);
  const url = checkedUrl(firstPresent(raw, ['ctaURL', 'ctaUrl', 'url']), WEB_SCHEMES);
  const layout = typeof raw.layoutVariant === 'string' && raw.layoutVariant.trim() !== '' ? cut(raw.layoutVariant.trim()) : 'compact';
  if (!title || !url || !LAYOUT_VARIANTS.includes(layout)) return null;
  let validUntilMs = null;
  if (raw.validUntil !== undefined && raw.validUntil !== null) {
    validUntilMs = epochMs(raw.validUntil);
    if (validUntilMs !== null && validUntilMs <= now) return null;
  }
  const accent = firstPresent(raw, ['accentColor', 'accentHex']);
  const cap = optionalNumber(raw.impressionFrequencyCapPerDay);
  return {
    id: firstText(raw, ['id', 'creativeID', 'creativeId']) || `sponsor-${position}`,
    ...ids,
    title,
    detail: firstText(raw, ['tagline', 'detail', 'subtitle']),
    subCopy: Array.isArray(raw.subCopy) ? raw.subCopy.filter((item) => typeof item === 'string' && item.trim() !== '').map((item) => cut(item.trim())).slice(0, 3) : [],
    ctaText: firstText(raw, ['ctaText']) || ctaDefault,
    url,
    accent: typeof accent === 'string' && /^#[0-9a-f]{6}$/i.test(accent) ? accent : DEFAULT_ACCENT,
    layoutVariant: layout,
    iconUrl: checkedUrl(firstPresent(raw, ['iconURL', 'iconUrl']), HTTPS_ONLY),
    imageUrl: checkedUrl(firstPresent(raw, ['imageURL', 'imageUrl']), HTTPS_ONLY),
    impressionFrequencyCapPerDay: cap !== null && Math.floor(cap) > 0 ? Math.floor(cap) : null,
    validUntilMs,
    sample: false,
  };
}

// The first five valid slots in reply order.
export function validateSlots(list, now, ctaDefault) {
  const banners = [];
  (Array.isArray(list) ? list : []).forEach((raw, position) => {
    if (banners.length >= SLOTS_PER_SURFACE) return;
    const banner = validateSlot(raw, position, now, ctaDefault);
    if (banner) banners.push(banner);
  });
  return banners;
}

const clampTo = (value, low, high) => Math.min(high, Math.max(low, value));

// The time-to-live of a surface's slots: the reply's seconds (60 when 0 or absent) within 30..60 s.
export function slotTtlMs(seconds) {
  const value = optionalNumber(seconds);
  return clampTo(value === null || value === 0 ? 60 : value, 30, 60) * 1_000;
}

// The rotation interval: the reply's seconds as ms (8 s when 0 or absent) within 5..30 s.
export function rotationMs(value) {
  const ms = optionalNumber(value);
  return clampTo(ms === null || ms === 0 ? DEFAULT_ROTATION_MS : ms, 5_000, 30_000);
}

const LOCALE_PATTERN = /^[a-z]{2,3}(-[a-z0-9]{2,8})*$/i;

// The locale sent with a slot request: the navigator's or the page's language when it reads as one.
export function sponsorLocale(navigatorLanguage, language) {
  for (const candidate of [navigatorLanguage, language]) {
    if (typeof candidate !== 'string') continue;
    const text = candidate.split('@')[0].replaceAll('_', '-').trim();
    if (text.toLowerCase() !== 'system' && LOCALE_PATTERN.test(text)) return text.slice(0, 32);
  }
  return 'en';
}

// The first three digits after an "http" with no digit between (an "http" whose first digits
// are fewer is passed over), or null. Every "http" up to those digits leads to them, so the
// search goes on from there.
function httpStatusIn(text) {
  for (let at = text.indexOf('http'); at >= 0; ) {
    let digit = at + 4;
    while (digit < text.length && !isDigit(text[digit])) digit += 1;
    if (digit >= text.length) return null;
    if (isDigit(text[digit + 1]) && isDigit(text[digit + 2])) return Number(text.slice(digit, digit + 3));
    at = text.indexOf('http', digit);
  }
  return null;
}

// The kind (and status, for an HTTP failure) of a slot request's failure.
export function classifyFetchError(message) {
  const text = String(message ?? '').toLowerCase();
  const status = httpStatusIn(text);
  if (status !== null) return { kind: 'bad_status', status };
  if (text.includes('abort') || text.includes('cancel')) return { kind: 'cancelled', status: null };
  if (text.includes('timeout')) return { kind: 'timeout', status: null };
  if (text.includes('network') || text.includes('fetch')) return { kind: 'offline', status: null };
  if (text.includes('url')) return { kind: 'invalid_url', status: null };
  return { kind: 'unknown', status: null };
}

export const isHouseAdvertiser = (banner) => String(banner?.advertiserID ?? '').toLowerCase().startsWith(HOUSE_ADVERTISER_PREFIX);
export const hasAllIds = (banner) => Boolean(banner?.advertiserID && banner.campaignID && banner.creativeID && banner.placementID);

// ---- Impression ledger: banner id -> impression times (ms) ----

// The stored ledger as a Map (the legacy key is moved first); unreadable content is empty.
export function readLedger(storage) {
  try {
    if (storage.getItem(LEDGER_KEY) === null) {
      const legacy = storage.getItem(LEGACY_LEDGER_KEY);
      if (legacy !== null) {
        storage.setItem(LEDGER_KEY, legacy);
        storage.removeItem(LEGACY_LEDGER_KEY);
      }
    }
    const stored = JSON.parse(storage.getItem(LEDGER_KEY));
    return isPlainObject(stored) ? new Map(Object.entries(stored)) : new Map();
  } catch {
    return new Map();
  }
}

// Drops times older than a day and ids left without times.
export function pruneLedger(ledger, now) {
  const pruned = new Map();
  for (const [id, times] of ledger) {
    if (!Array.isArray(times)) continue;
    const kept = times.filter((time) => typeof time === 'number' && Number.isFinite(time) && time >= now - CAP_WINDOW_MS);
    if (kept.length > 0) pruned.set(id, kept);
  }
  return pruned;
}

export function writeLedger(storage, ledger) {
  try {
    storage.setItem(LEDGER_KEY, JSON.stringify(Object.fromEntries(ledger)));
  } catch {
    // Without storage the caps count this session only.
  }
}

// ---- Markup ----

const VARIANT_CLASSES = Object.freeze({ homepage: 'sponsor-banner-homepage', wide: 'sponsor-banner-wide', tile: 'sponsor-banner-tile', strip: 'sponsor-banner-strip' });

// A banner button, or the empty text without a banner.
export function sponsorBannerMarkup(banner, surface, t) {
  if (!banner) return '';
  const variant = Object.hasOwn(VARIANT_CLASSES, banner.layoutVariant) ? VARIANT_CLASSES[banner.layoutVariant] : 'sponsor-banner-compact';
  const accent = /^#[0-9a-f]{6}$/i.test(banner.accent) ? banner.accent : DEFAULT_ACCENT;
  const mark = banner.iconUrl || banner.imageUrl;
  const brand = mark
    ? `<img src="${escapeHtml(mark)}" alt="" loading="lazy" referrerpolicy="no-referrer">`
    : escapeHtml(banner.title.charAt(0).toUpperCase());
  const sub = banner.subCopy.length > 0 ? `<small class="sponsor-sub">${escapeHtml(banner.subCopy.join(' · '))}</small>` : '';
  return `<button type="button" class="sponsor-banner ${variant}" style="--sponsor-accent:${accent}" data-action="sponsor-click" data-sponsor-id="${escapeHtml(banner.id)}" data-sponsor-surface="${escapeHtml(normalizeSurface(surface))}" data-layout-variant="${escapeHtml(banner.layoutVariant || 'compact')}" data-url="${escapeHtml(banner.url)}" title="${escapeHtml(banner.ctaText)}" data-key="sponsor-${escapeHtml(normalizeSurface(surface))}"><span class="sponsor-brand" aria-hidden="true">${brand}</span><span class="sponsor-copy"><span class="sponsor-title"><strong>${escapeHtml(banner.title)}</strong><span class="sponsor-badge">${escapeHtml(t('sponsorBadge'))}</span></span><span class="sponsor-detail">${escapeHtml(banner.detail || t('sponsorDefaultDetail'))}</span>${sub}</span><span class="sponsor-cta">${escapeHtml(banner.ctaText)}</span></button>`;
}

// The banner a debug build shows when the developer's sample flag is on.
export function sampleBanner(surface, { t, siteUrl }) {
  return {
    id: 'norvel-sponsor-slot',
    advertiserID: '',
    campaignID: '',
    creativeID: '',
    placementID: '',
    title: t('sponsorSampleTitle'),
    detail: t('sponsorDefaultDetail'),
    subCopy: [t('sponsorSampleAgentOps'), t('sponsorSampleInsights'), t('sponsorSampleLocalFirst')],
    ctaText: t('sponsorCTA'),
    url: siteUrl,
    accent: DEFAULT_ACCENT,
    layoutVariant: normalizeSurface(surface) === 'dashboard_homepage' ? 'homepage' : 'compact',
    iconUrl: '',
    imageUrl: '',
    impressionFrequencyCapPerDay: null,
    validUntilMs: null,
    sample: true,
  };
}

// ---- State ----

export const emptySurface = () => ({ loading: false, slots: [], error: '', fetchedAt: 0, ttlMs: DEFAULT_TTL_MS, rotationIntervalMs: DEFAULT_ROTATION_MS, rotationSeed: 0, renderedBanner: null });

export function initialSponsorState() {
  return {
    surfaces: { popover_compact: emptySurface(), dashboard_homepage: emptySurface() },
    presentationId: 0,
    presentationImpressions: new Set(),
    effectivelyVisible: false,
    rotationTimer: 0,
    rotationStep: 0,
    rotationSurface: '',
    impressionTimer: 0,
    pendingImpressionID: '',
    pendingImpressionKey: '',
  };
}

export const initialMetricsState = () => ({ queue: [], inFlight: false, impressionTimer: 0 });

// ---- Controller ----

// The banner controller over `state` (the sponsor state) and `metrics` (the metrics state).
// env: now(), setTimeout, clearTimeout, storage, request(path, query, body) -> {ok, status, json},
// isDebug, sampleFlag(), remoteAvailable(), bannersEnabled(), consent(), anonId(), visible(),
// activeSurface() (a surface or null), connectorVersion(), locale(), appVersion, siteUrl,
// trackEvent(name, props), render(), mountedBannerId(surface), openUrl(url), t.
export function createSponsorController(state, metrics, env) {
  const surfaceState = (surface) => state.surfaces[normalizeSurface(surface)];

  function impressionsInLastDay(id) {
    const ledger = pruneLedger(readLedger(env.storage), env.now());
    writeLedger(env.storage, ledger);
    return ledger.get(id)?.length ?? 0;
  }

  function slotsForDisplay(surface) {
    if (env.isDebug) return env.sampleFlag() ? [sampleBanner(surface, env)] : [];
    if (!env.remoteAvailable() || !env.bannersEnabled()) return [];
    const now = env.now();
    return surfaceState(surface).slots.filter((banner) => {
      if (banner.validUntilMs !== null && banner.validUntilMs <= now) return false;
      if (isHouseAdvertiser(banner) || banner.impressionFrequencyCapPerDay === null) return true;
      return impressionsInLastDay(banner.id) < banner.impressionFrequencyCapPerDay;
    });
  }

  function currentBanner(surface) {
    const slots = slotsForDisplay(surface);
    if (slots.length === 0) return null;
    const seed = Math.abs(Math.trunc(surfaceState(surface).rotationSeed)) || 0;
    const step = state.rotationSurface === normalizeSurface(surface) ? state.rotationStep : 0;
    return slots[(seed + step) % slots.length];
  }

  function bannerById(id, surface) {
    if (!id) return null;
    const own = surfaceState(surface);
    if (own.renderedBanner?.id === id) return own.renderedBanner;
    const displayed = slotsForDisplay(surface).find((banner) => banner.id === id);
    if (displayed) return displayed;
    for (const other of Object.values(state.surfaces)) {
      if (other.renderedBanner?.id === id) return other.renderedBanner;
      const slot = other.slots.find((banner) => banner.id === id);
      if (slot) return slot;
    }
    return null;
  }

  function queueMetric(banner, kind, { surface, dwellMs = null, errorKind = null } = {}) {
    if (banner?.sample || !env.consent()) return;
    metrics.queue.push({
      slotID: banner?.id ?? '',
      advertiserID: banner?.advertiserID || null,
      campaignID: banner?.campaignID || null,
      creativeID: banner?.creativeID || null,
      placementID: banner?.placementID || null,
      kind,
      timestamp: new Date(env.now()).toISOString(),
      surface: normalizeSurface(surface),
      dwellMs,
      errorMessage: kind === 'error' && errorKind ? String(errorKind).slice(0, TEXT_LIMIT) : null,
    });
    if (metrics.queue.length > METRICS_QUEUE_LIMIT) metrics.queue.splice(0, metrics.queue.length - METRICS_QUEUE_LIMIT);
  }

  const impressionKey = (surface, id) => `${state.presentationId}:${normalizeSurface(surface)}:${id}`;

  function recordImpression(banner, dwell, surface) {
    if (!banner || !env.visible() || state.presentationId === 0) return false;
    const key = impressionKey(surface, banner.id);
    if (state.presentationImpressions.has(key)) return false;
    if (!banner.sample && hasAllIds(banner)) {
      const now = env.now();
      const ledger = pruneLedger(readLedger(env.storage), now);
      const times = ledger.get(banner.id) ?? [];
      const cap = banner.impressionFrequencyCapPerDay;
      if (!isHouseAdvertiser(banner) && cap !== null && cap > 0 && times.length >= cap) {
        writeLedger(env.storage, ledger);
        return false;
      }
      ledger.set(banner.id, [...times, now]);
      writeLedger(env.storage, ledger);
      queueMetric(banner, 'impression', { surface, dwellMs: dwell });
    }
    state.presentationImpressions.add(key);
    env.trackEvent('sponsor_banner_shown', { surface: normalizeSurface(surface), has_campaign: Boolean(banner.campaignID), debug_sample: banner.sample || env.isDebug, banner_enabled: true, dwell_ms: dwell });
    return true;
  }

  function cancelPendingImpression() {
    if (state.impressionTimer) env.clearTimeout(state.impressionTimer);
    state.impressionTimer = 0;
    state.pendingImpressionID = '';
    state.pendingImpressionKey = '';
  }

  function stopRotation() {
    if (state.rotationTimer) env.clearTimeout(state.rotationTimer);
    state.rotationTimer = 0;
  }

  // Follows the window's visibility; true when it changed.
  function syncVisibility() {
    const visible = env.visible();
    if (visible === state.effectivelyVisible) {
      if (!visible) {
        cancelPendingImpression();
        stopRotation();
      }
      return false;
    }
    if (visible) {
      state.effectivelyVisible = true;
      state.presentationId += 1;
      state.presentationImpressions = new Set();
      state.rotationStep = 0;
      state.rotationSurface = env.activeSurface() ?? '';
      return true;
    }
    cancelPendingImpression();
    stopRotation();
    state.presentationImpressions = new Set();
    state.effectivelyVisible = false;
    return true;
  }

  function syncRotationTimer() {
    const surface = env.activeSurface();
    if (!env.visible() || !surface) {
      stopRotation();
      return;
    }
    if (state.rotationSurface !== surface) {
      stopRotation();
      state.rotationSurface = surface;
      state.rotationStep = 0;
    }
    if (slotsForDisplay(surface).length <= 1) {
      stopRotation();
      return;
    }
    // A timer already running for this surface keeps its time: the page re-syncs after every
    // render, far more often than a banner turns, and a restarted timer would never fire.
    if (state.rotationTimer) return;
    state.rotationTimer = env.setTimeout(() => {
      state.rotationTimer = 0;
      if (!env.visible() || env.activeSurface() !== surface) return;
      state.rotationStep += 1;
      env.render();
      syncRotationTimer();
    }, rotationMs(surfaceState(surface).rotationIntervalMs));
  }

  function scheduleVisibleImpression() {
    if (!env.visible()) {
      cancelPendingImpression();
      stopRotation();
      return;
    }
    if (!state.effectivelyVisible) syncVisibility();
    const surface = env.activeSurface();
    if (!surface || state.presentationId === 0) {
      cancelPendingImpression();
      stopRotation();
      return;
    }
    const id = env.mountedBannerId(surface);
    if (!id) {
      cancelPendingImpression();
      return;
    }
    const key = impressionKey(surface, id);
    if (state.presentationImpressions.has(key)) {
      cancelPendingImpression();
      return;
    }
    if (state.pendingImpressionKey === key) return;
    cancelPendingImpression();
    const presentation = state.presentationId;
    state.pendingImpressionID = id;
    state.pendingImpressionKey = key;
    state.impressionTimer = env.setTimeout(() => {
      state.impressionTimer = 0;
      state.pendingImpressionID = '';
      state.pendingImpressionKey = '';
      if (!env.visible() || state.presentationId !== presentation || env.activeSurface() !== surface || env.mountedBannerId(surface) !== id) return;
      recordImpression(bannerById(id, surface), IMPRESSION_DWELL_MS, surface);
    }, IMPRESSION_DWELL_MS);
  }

  async function fetchSurfaceBanners(surface, force = false) {
    const name = normalizeSurface(surface);
    const own = surfaceState(name);
    if (env.isDebug || !env.remoteAvailable() || !env.bannersEnabled() || own.loading) return false;
    if (!force && own.fetchedAt && env.now() - own.fetchedAt < own.ttlMs) return false;
    own.loading = true;
    const query = new URLSearchParams({ surface: name, locale: env.locale(), platform: SPONSOR_PLATFORM, app_version: env.appVersion });
    const connector = env.connectorVersion();
    if (connector) query.set('connector_version', connector);
    try {
      const reply = await env.request(BANNERS_PATH, query.toString(), null);
      if (!reply?.ok) throw new Error(`HTTP ${reply?.status ?? 0}`);
      const body = isPlainObject(reply.json) ? reply.json : {};
      own.ttlMs = slotTtlMs(body.ttlSeconds);
      own.slots = body.enabled === false ? [] : validateSlots(body.slots, env.now(), env.t('sponsorCTA'));
      own.rotationIntervalMs = rotationMs((optionalNumber(body.rotationIntervalSeconds) ?? 0) * 1_000);
      own.rotationSeed = optionalNumber(body.rotationSeed) ?? 0;
      own.fetchedAt = env.now();
      own.error = '';
      env.trackEvent('sponsor_fetch_succeeded', { surface: name, slot_count: own.slots.length, banner_enabled: true, api_status: reply.status });
    } catch (error) {
      own.slots = [];
      own.fetchedAt = env.now();
      own.error = String(error?.message ?? '') || 'fetch_failed';
      const { kind, status } = classifyFetchError(own.error);
      env.trackEvent('sponsor_fetch_failed', { surface: name, banner_enabled: env.bannersEnabled(), api_status: status, error_kind: kind });
      queueMetric(null, 'error', { surface: name, errorKind: kind });
    } finally {
      own.loading = false;
      env.render();
      syncRotationTimer();
    }
    return true;
  }

  async function fetchBanners(force = false) {
    if (force) return Promise.all(SPONSOR_SURFACES.map((surface) => fetchSurfaceBanners(surface, true)));
    return fetchSurfaceBanners(env.activeSurface() ?? 'popover_compact', false);
  }

  async function flushMetrics() {
    if (metrics.inFlight || metrics.queue.length === 0) return;
    if (!env.consent() || !env.remoteAvailable()) {
      metrics.queue.length = 0;
      return;
    }
    metrics.inFlight = true;
    try {
      while (metrics.queue.length > 0) {
        if (!env.consent() || !env.remoteAvailable()) {
          metrics.queue.length = 0;
          break;
        }
        const batch = metrics.queue.splice(0, METRICS_BATCH);
        const body = { anonID: env.anonId() ?? null, appVersion: env.appVersion, connectorVersion: env.connectorVersion() || null, platform: SPONSOR_PLATFORM, events: batch };
        let keep = false;
        try {
          const reply = await env.request(METRICS_PATH, null, body);
          keep = !reply?.ok && (reply?.status ?? 0) >= 500;
        } catch {
          keep = true;
        }
        if (keep) {
          metrics.queue.unshift(...batch);
          break;
        }
      }
    } finally {
      if (metrics.queue.length > METRICS_QUEUE_LIMIT) metrics.queue.length = METRICS_QUEUE_LIMIT;
      metrics.inFlight = false;
    }
  }

  function renderBanner(surface = 'popover_compact') {
    const own = surfaceState(surface);
    if (env.remoteAvailable() && env.bannersEnabled() && !own.fetchedAt && !own.loading) fetchSurfaceBanners(surface, false).catch(() => {});
    const banner = currentBanner(surface);
    own.renderedBanner = banner;
    return sponsorBannerMarkup(banner, surface, env.t);
  }

  function targetOf(id, surface) {
    const name = normalizeSurface(surface || env.activeSurface() || 'popover_compact');
    return { surface: name, banner: bannerById(id, name) ?? currentBanner(name) };
  }

  const eventProps = (surface, banner) => ({ surface, has_campaign: Boolean(banner?.campaignID), banner_enabled: env.bannersEnabled() });

  // A click: counted, reported, flushed, and the banner's own checked link opened (the maker's
  // site when the banner is gone).
  async function click(id, surface) {
    const target = targetOf(id, surface);
    if (hasAllIds(target.banner)) queueMetric(target.banner, 'click', { surface: target.surface });
    env.trackEvent('sponsor_banner_clicked', { ...eventProps(target.surface, target.banner), debug_sample: Boolean(target.banner?.sample) || env.isDebug });
    const flushed = flushMetrics();
    env.openUrl(target.banner?.url || env.siteUrl);
    await flushed;
  }

  async function dismiss(id, surface) {
    const target = targetOf(id, surface);
    if (hasAllIds(target.banner)) queueMetric(target.banner, 'dismiss', { surface: target.surface });
    env.trackEvent('sponsor_banner_dismissed', { ...eventProps(target.surface, target.banner), debug_sample: env.isDebug });
    await flushMetrics();
    env.render();
  }

  return {
    impressionsInLastDay,
    slotsForDisplay,
    currentBanner,
    bannerById,
    queueMetric,
    recordImpression,
    cancelPendingImpression,
    stopRotation,
    syncVisibility,
    syncRotationTimer,
    scheduleVisibleImpression,
    fetchSurfaceBanners,
    fetchBanners,
    flushMetrics,
    renderBanner,
    click,
    dismiss,
  };
}

// The request of the sponsor service: the native command with the bridge, else the service.
//   invoke: the native call or null; fetchJson(url, options) -> {ok, status, text()}; base.
export function sponsorRequester({ invoke, fetchJson, base }) {
  return async (path, query, body) => {
    if (invoke) {
      const reply = await invoke('sponsor_api', { path, query: query || null, body: body ?? null });
      const status = optionalNumber(reply?.status) ?? 0;
      return { ok: status >= 200 && status <= 299, status, json: reply?.body ?? null };
    }
    const url = `${base}${path}${query ? `?${query}` : ''}`;
    const options = body !== null && body !== undefined
      ? { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), cache: 'no-store' }
      : { method: 'GET', headers: { Accept: 'application/json' }, cache: 'no-store' };
    const response = await fetchJson(url, options);
    let json = null;
    try {
      json = JSON.parse(await response.text());
    } catch {
      json = null;
    }
    return { ok: response.ok, status: response.status, json };
  };
}
