// Whether each AI provider's service is up, and the provider policy catalogue (plan names and
// per-provider notes). Both come from the maker's provider status feed, which the page caches in
// local storage, validates whole and refreshes at most every five minutes; when the feed cannot be
// had, the providers' own public status pages stand in. The validators and the mapping of a status
// page are pure; the stores take storage, fetch and the clock as arguments.
import { errorText } from './connector.js';
import { isPlainObject } from './numbers.js';
import { readTextUpTo } from '../spine/requests.js';

export const FEED_CACHE_KEY = 'norvel.providerFeed.v1';
export const FEED_MAX_CHARS = 256_000;
export const FEED_REFRESH_SPACING_MS = 300_000;
export const STATUS_REFRESH_SPACING_MS = 300_000;
export const FEED_REQUEST_TIMEOUT_MS = 10_000;
const FUTURE_TOLERANCE_MS = 60_000;
const ENTRY_FRESH_MS = 900_000;
const MAX_FEED_PROVIDERS = 64;

const FEED_STATES = new Set(['operational', 'degraded', 'outage', 'unknown']);
const dictionary = () => Object.create(null);

const textOfLength = (value, min, max) => typeof value === 'string' && value.length >= min && value.length <= max;

// The epoch ms of a date-time text ("YYYY-MM-DDT…" that parses), else null.
function dateTimeMs(value) {
  if (typeof value !== 'string' || !/^\d{4}-\d{2}-\d{2}T/.test(value)) return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : null;
}

const httpsText = (value) => typeof value === 'string' && value.startsWith('https://');

// ---- The policy catalogue ----

function validatePlanWindow(window) {
  if (!isPlainObject(window) || !textOfLength(window.id, 1, 80)) return null;
  if (window.applicability !== 'provider_reported' && window.applicability !== 'verified_accounts_exempt') return null;
  return { id: window.id, applicability: window.applicability };
}

function validatePlan(plan) {
  if (!isPlainObject(plan) || !textOfLength(plan.id, 1, 64) || !textOfLength(plan.displayName, 1, 80)) return null;
  if (!Array.isArray(plan.aliases) || plan.aliases.length > 32 || !plan.aliases.every((alias) => textOfLength(alias, 1, 80))) return null;
  if (!Array.isArray(plan.windows) || plan.windows.length > 12) return null;
  const windows = plan.windows.map(validatePlanWindow);
  if (windows.includes(null)) return null;
  return { id: plan.id, displayName: plan.displayName, aliases: [...plan.aliases], windows };
}

function validateCatalogueProvider(provider, now) {
  if (!isPlainObject(provider) || !textOfLength(provider.id, 1, 64) || !textOfLength(provider.displayName, 1, 80)) return null;
  if (provider.quotaAuthority !== 'provider_reported') return null;
  if (provider.reviewStatus !== 'verified' && provider.reviewStatus !== 'source_only') return null;
  if (!Object.hasOwn(provider, 'reviewedAt')) return null;
  if (provider.reviewedAt === null) {
    if (provider.reviewStatus === 'verified') return null;
  } else {
    const reviewed = dateTimeMs(provider.reviewedAt);
    if (reviewed === null || reviewed > now) return null;
  }
  const urls = provider.sourceURLs;
  if (!Array.isArray(urls) || urls.length === 0 || urls.length > 8 || !urls.every(httpsText)) return null;
  if (!Array.isArray(provider.plans) || provider.plans.length > 24) return null;
  const plans = provider.plans.map(validatePlan);
  if (plans.includes(null)) return null;
  if (!isPlainObject(provider.notes)) return null;
  const notes = dictionary();
  for (const [language, note] of Object.entries(provider.notes)) {
    if (!textOfLength(note, 1, 1_200)) return null;
    notes[language] = note;
  }
  return {
    id: provider.id,
    displayName: provider.displayName,
    quotaAuthority: provider.quotaAuthority,
    reviewStatus: provider.reviewStatus,
    reviewedAt: provider.reviewedAt,
    sourceURLs: [...urls],
    plans,
    notes,
  };
}

// The validated policy catalogue, or null when any part of it fails.
export function validatePolicyCatalog(catalog, now) {
  if (!isPlainObject(catalog) || catalog.schemaVersion !== 1) return null;
  if (!Number.isSafeInteger(catalog.revision) || catalog.revision < 1) return null;
  if (!textOfLength(catalog.version, 1, 40)) return null;
  const effective = dateTimeMs(catalog.effectiveAt);
  const published = dateTimeMs(catalog.publishedAt);
  if (effective === null || effective > now || published === null || published > now + FUTURE_TOLERANCE_MS) return null;
  if (!Array.isArray(catalog.providers) || catalog.providers.length === 0 || catalog.providers.length > MAX_FEED_PROVIDERS) return null;
  const providers = [];
  const seen = new Set();
  for (const entry of catalog.providers) {
    const provider = validateCatalogueProvider(entry, now);
    if (!provider || seen.has(provider.id)) return null;
    seen.add(provider.id);
    providers.push(provider);
  }
  return {
    schemaVersion: 1,
    revision: catalog.revision,
    version: catalog.version,
    effectiveAt: catalog.effectiveAt,
    publishedAt: catalog.publishedAt,
    providers,
  };
}

// ---- The feed ----

function ttlOf(value) {
  const seconds = Number(value);
  if (!Number.isFinite(seconds) || seconds === 0) return 300;
  return Math.min(3_600, Math.max(300, seconds));
}

// The validated feed record, or null: one bad entry rejects the whole feed. A catalogue that fails
// its own checks is dropped (null) and the feed kept.
export function validateProviderFeed(feed, now) {
  if (!isPlainObject(feed)) return null;
  const generated = dateTimeMs(feed.generatedAt);
  if (generated === null || generated > now + FUTURE_TOLERANCE_MS) return null;
  if (!Array.isArray(feed.providers) || feed.providers.length > MAX_FEED_PROVIDERS) return null;
  const providers = [];
  const seen = new Set();
  for (const entry of feed.providers) {
    if (!isPlainObject(entry) || !textOfLength(entry.id, 1, 64) || seen.has(entry.id)) return null;
    if (!textOfLength(entry.summary, 1, 1_200) || !FEED_STATES.has(entry.state)) return null;
    seen.add(entry.id);
    providers.push({
      id: entry.id,
      state: entry.state,
      summary: entry.summary,
      fetchedAt: dateTimeMs(entry.fetchedAt) === null ? null : entry.fetchedAt,
      stale: entry.stale === true,
      sourceURL: httpsText(entry.sourceURL) ? entry.sourceURL : null,
    });
  }
  return {
    generatedAt: feed.generatedAt,
    ttlSeconds: ttlOf(feed.ttlSeconds),
    providers,
    policyCatalog: validatePolicyCatalog(feed.policyCatalog, now),
  };
}

// The new record, keeping the cached catalogue unless the new one is the first, has a higher
// revision, or is the same revision with identical content.
export function mergeProviderFeed(cached, fresh) {
  const before = cached?.policyCatalog ?? null;
  const after = fresh.policyCatalog;
  let policyCatalog = before;
  if (after && (!before || after.revision > before.revision || (after.revision === before.revision && JSON.stringify(after) === JSON.stringify(before)))) {
    policyCatalog = after;
  }
  return { ...fresh, policyCatalog };
}

// The state a feed entry is shown with: its own only while it is fresh and the feed answered.
export function providerStatusState(entry, failed, now) {
  if (!entry || failed || entry.stale === true || !entry.fetchedAt) return 'unknown';
  const fetched = Date.parse(entry.fetchedAt);
  if (!Number.isFinite(fetched) || fetched > now + FUTURE_TOLERANCE_MS || fetched < now - ENTRY_FRESH_MS) return 'unknown';
  return FEED_STATES.has(entry.state) ? entry.state : 'unknown';
}

// The status record of a feed entry.
export function statusFromFeedEntry(entry, failed, now) {
  const state = providerStatusState(entry, failed, now);
  return {
    key: entry.id,
    state,
    ok: state === 'unknown' ? null : state === 'operational',
    label: entry.summary,
    fetchedAt: entry.fetchedAt,
    sourceURL: entry.sourceURL,
  };
}

// The verified note of a provider in the language, else in English; null when there is none.
export function providerNotes(catalog, id, language) {
  const provider = catalog?.providers?.find((entry) => entry.id === id && entry.reviewStatus === 'verified');
  if (!provider) return null;
  const notes = provider.notes;
  if (Object.hasOwn(notes, language)) return notes[language];
  return Object.hasOwn(notes, 'en') ? notes.en : null;
}

const planKey = (value) => String(value).toLowerCase().replace(/[\s_-]/g, '');

// The catalogue's display name of a plan type (matched by alias), else the built-in Claude names,
// else the plan type as given.
export function policyPlanName(catalog, id, planType) {
  if (planType === undefined || planType === null || planType === '') return planType;
  const key = planKey(planType);
  const provider = catalog?.providers?.find((entry) => entry.id === id);
  for (const plan of provider?.plans ?? []) if (plan.aliases.some((alias) => planKey(alias) === key)) return plan.displayName;
  if (id === 'claude') {
    if (key === 'max20x' || key === 'ultra') return 'Ultra';
    if (key === 'max5x') return 'Max';
  }
  return planType;
}

// ---- Status pages ----

const GOOGLE_PROVIDERS = new Set(['gemini', 'antigravity']);
const GEMINI_PRODUCTS = ['vertex gemini api', 'gemini code assist'];

function affectsGemini(incident) {
  const products = Array.isArray(incident?.affected_products) ? incident.affected_products : [];
  return products.some((product) => {
    const title = typeof product?.title === 'string' ? product.title.toLowerCase() : '';
    return GEMINI_PRODUCTS.some((name) => title.includes(name));
  });
}

// The status record a provider's status page gives: a summary document ({status: {indicator,
// description}}) or, for the Google providers, an incident list.
//   t: texts for the incident labels.
export function statusFromSourceBody(key, sourceURL, body, now, t) {
  const fetchedAt = new Date(now).toISOString();
  if (Array.isArray(body)) {
    if (!GOOGLE_PROVIDERS.has(key)) throw new Error('invalid_status_response');
    const active = body.filter((incident) => (incident?.end === undefined || incident?.end === null || incident?.end === '') && affectsGemini(incident));
    let state = 'operational';
    if (active.length > 0) state = active.some((incident) => /outage|critical/i.test(String(incident?.status_impact ?? ''))) ? 'outage' : 'degraded';
    return { key, ok: state === 'operational', state, label: t(state === 'operational' ? 'providerStatusOperational' : 'providerStatusIncident'), fetchedAt, sourceURL };
  }
  const indicator = body?.status?.indicator;
  if (typeof indicator !== 'string') throw new Error('invalid_status_response');
  let state = 'degraded';
  if (indicator === 'none') state = 'operational';
  else if (indicator === 'major' || indicator === 'critical') state = 'outage';
  const description = body.status.description;
  return { key, ok: indicator === 'none', state, label: typeof description === 'string' && description ? description : indicator, fetchedAt, sourceURL };
}

// ---- Requests ----

// The feed's address on the maker's discover service.
export const providerFeedUrl = (base, language) => `${base}/api/status/providers?lang=${encodeURIComponent(language)}`;

// A GET that carries no credentials and is aborted after the feed timeout, its body's reading
// included; its body is null when it runs past `maxChars` characters, and the request is aborted
// there.
export async function timedGet(fetch, url, { setTimer, clearTimer }, init = {}, maxChars = FEED_MAX_CHARS) {
  const controller = new AbortController();
  const timer = setTimer(() => controller.abort(), FEED_REQUEST_TIMEOUT_MS);
  try {
    const response = await fetch(url, { ...init, credentials: 'omit', signal: controller.signal });
    return { response, body: await readTextUpTo(response, maxChars, controller) };
  } finally {
    clearTimer(timer);
  }
}

// The cached feed record from storage, when it is small enough and still valid.
export function readCachedFeed(storage, now) {
  try {
    const text = storage.getItem(FEED_CACHE_KEY);
    if (typeof text !== 'string' || text.length > FEED_MAX_CHARS) return null;
    return validateProviderFeed(JSON.parse(text), now);
  } catch {
    return null;
  }
}

// The feed store: the cached value, the last attempt and the request in flight.
//   storage; fetch; now(); setTimer/clearTimer; feedUrl(language): the feed's address.
export function createProviderFeedStore({ storage, fetch = globalThis.fetch, now = () => Date.now(), setTimer = (run, ms) => setTimeout(run, ms), clearTimer = (timer) => clearTimeout(timer), feedUrl }) {
  const store = { value: readCachedFeed(storage, now()), failed: false, refresh };
  let lastAttempt = null;
  let inFlight = null;

  async function request(language) {
    const { response, body } = await timedGet(fetch, feedUrl(language), { setTimer, clearTimer }, { headers: { Accept: 'application/json' } });
    if (!response.ok) throw new Error('provider_feed_unavailable');
    if (body === null) throw new Error('provider_feed_too_large');
    let parsed;
    try {
      parsed = JSON.parse(body);
    } catch {
      throw new Error('invalid_provider_feed');
    }
    const record = validateProviderFeed(parsed, now());
    if (!record) throw new Error('invalid_provider_feed');
    return record;
  }

  // Resolves to the cached value (possibly null) after a refresh, or at once within five minutes
  // of the last attempt unless forced; callers share a refresh in flight.
  function refresh(language = 'en', force = false) {
    if (inFlight) return inFlight;
    if (!force && lastAttempt !== null && now() - lastAttempt < FEED_REFRESH_SPACING_MS) return Promise.resolve(store.value);
    lastAttempt = now();
    inFlight = (async () => {
      try {
        store.value = mergeProviderFeed(store.value, await request(language));
        store.failed = false;
        try {
          storage.setItem(FEED_CACHE_KEY, JSON.stringify(store.value));
        } catch {
          // The feed is kept for this session only.
        }
      } catch {
        store.failed = true;
      }
      return store.value;
    })().finally(() => {
      inFlight = null;
    });
    return inFlight;
  }

  return store;
}

// Reads one catalogue provider's status page; a provider without one is unknown.
async function readStatusSource(descriptor, { fetch, now, setTimer, clearTimer, t }) {
  const key = descriptor.key;
  if (!descriptor.statusUrl) return { key, ok: null };
  try {
    const { response, body } = await timedGet(fetch, descriptor.statusUrl, { setTimer, clearTimer }, { cache: 'no-store' });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    if (body === null) throw new Error('status_page_too_large');
    return statusFromSourceBody(key, descriptor.statusUrl, JSON.parse(body), now(), t);
  } catch (error) {
    return { key, ok: null, label: errorText(error) || t('unknown') };
  }
}

// `refreshProviderStatus(force)`: fills `state.intelligence` from the feed, else from the status
// pages, and with it the CLI information: the installed CLIs in `state.cliVersions` and the newest
// published versions in `state.intelligence.registries`; then runs the update check with the same
// force flag.
//   state; feedStore; descriptors: the catalogue's providers ({key, statusUrl, registryUrl});
//   registryStore: the published versions (createRegistryStore), or null; readCliVersions():
//   the installed CLIs' rows, or null when they cannot be read here; language(): the page
//   language; checkForUpdates({force}); render(); t; fetch; timers.
export function createProviderStatusRefresh({
  state,
  feedStore,
  descriptors,
  registryStore = null,
  readCliVersions = async () => null,
  language = () => 'en',
  checkForUpdates = async () => {},
  render = () => {},
  t,
  fetch = globalThis.fetch,
  now = () => Date.now(),
  setTimer = (run, ms) => setTimeout(run, ms),
  clearTimer = (timer) => clearTimeout(timer),
}) {
  let running = false;

  return async function refreshProviderStatus(force = false) {
    const previous = state.intelligence ?? {};
    if (running) return;
    if (!force && previous.loadedAt > 0 && now() - previous.loadedAt < STATUS_REFRESH_SPACING_MS) return;
    running = true;
    try {
      state.intelligence = { ...previous, loading: true };
      render();
      const cli = Promise.all([
        Promise.resolve()
          .then(readCliVersions)
          .catch(() => null),
        registryStore ? registryStore.refresh(descriptors, force).catch(() => registryStore.value) : Promise.resolve(previous.registries ?? {}),
      ]);
      await feedStore.refresh(language(), force);
      const statuses = dictionary();
      if (feedStore.value && !feedStore.failed) {
        for (const entry of feedStore.value.providers) statuses[entry.id] = statusFromFeedEntry(entry, false, now());
      } else {
        const records = await Promise.all(descriptors.map((descriptor) => readStatusSource(descriptor, { fetch, now, setTimer, clearTimer, t })));
        for (const record of records) statuses[record.key] = record;
      }
      const [rows, registries] = await cli;
      if (Array.isArray(rows)) state.cliVersions = rows;
      state.intelligence = { providerFeed: feedStore.value, feedFailed: feedStore.failed, statuses, registries, loadedAt: now(), loading: false };
    } finally {
      running = false;
      if (state.intelligence.loading) state.intelligence = { ...state.intelligence, loading: false };
    }
    await Promise.resolve()
      .then(() => checkForUpdates({ force }))
      .catch(() => {});
    render();
  };
}
