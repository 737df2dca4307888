// The recap of a new week or month (when usage was recorded in the previous calendar month or in
// the last seven days: once per month or ISO week, counted for the Recap Ritual pin) and the
// release's what's-new slides with their seen mark. Pure: state, storage, history, clock and the
// pin evaluation and telemetry steps are passed in.
import { WHATS_NEW_RELEASE_ID } from '../spine/constants.js';
import { guarded } from '../spine/storage.js';
import { objectOr, tokenCount } from '../usage/numbers.js';
import { localMonthKey, localWeekKey } from '../spine/time.js';
import { dayKeysEnding } from './calendar.js';

export const RECAP_WEEK_KEY = 'norvel.recap.lastShownWeek';
export const RECAP_MONTH_KEY = 'norvel.recap.lastShownMonth';
export const RECAP_VIEWS_KEY = 'norvel.pins.recapViews';
export const WHATS_NEW_SEEN_KEY = 'norvel.whatsNew.lastSeenVersion';
export const LEGACY_WHATS_NEW_SEEN_KEY = 'norVel.didSeeCorvane.26.26.1';

// The tokens of every provider entry of the days.
export function historyWindowTotal(history, keys) {
  let total = 0;
  for (const key of keys) for (const entry of Object.values(objectOr(history?.[key]))) total += tokenCount(entry?.tokens);
  return total;
}

function recapOf(history, period, keys) {
  const total = historyWindowTotal(history, keys);
  return total > 0 ? Object.freeze({ period, startKey: keys[0], endKey: keys.at(-1), totalTokens: total }) : null;
}

// Every day of the calendar month before now's month, or null without usage.
export function monthlyRecap(history, now) {
  const last = new Date(now.getFullYear(), now.getMonth(), 0);
  return recapOf(history, 'monthly', dayKeysEnding(last, last.getDate()));
}

// The 7 days ending today, or null without usage.
export const weeklyRecap = (history, now) => recapOf(history, 'weekly', dayKeysEnding(now, 7));

const read = (storage, key) => guarded(() => storage.getItem(key), null);
const write = (storage, key, value) => guarded(() => storage.setItem(key, value), undefined);

// The automatic recap: at most one per page life (a current recap stops every later check), none
// in set-up; the month first, then the week. `present(recap, period, source)` presents it.
export function maybePresentRecap({ state, storage, now, present }) {
  if (state.view === 'setup' || state.recap?.card) return null;
  const monthKey = localMonthKey(now);
  if (read(storage, RECAP_MONTH_KEY) !== monthKey) {
    const recap = monthlyRecap(state.history, now);
    if (recap) {
      write(storage, RECAP_MONTH_KEY, monthKey);
      present(recap, 'monthly', 'auto');
      return recap;
    }
  }
  const weekKey = localWeekKey(now);
  if (read(storage, RECAP_WEEK_KEY) === weekKey) return null;
  const recap = weeklyRecap(state.history, now);
  if (!recap) return null;
  write(storage, RECAP_WEEK_KEY, weekKey);
  present(recap, 'weekly', 'auto');
  return recap;
}

// The stored number of recap presentations; missing or unreadable counts as 0.
export function recapViews(storage) {
  const text = read(storage, RECAP_VIEWS_KEY);
  return typeof text === 'string' && /^\d+$/.test(text.trim()) ? Number(text.trim()) : 0;
}

// Makes the recap current, counts it, runs the pin evaluation and reports it.
export function presentRecap({ state, storage, recap, period, source, evaluatePins = () => {}, track = () => {} }) {
  state.recap = { card: recap, period };
  write(storage, RECAP_VIEWS_KEY, String(recapViews(storage) + 1));
  evaluatePins();
  track('popover_recap_presented', { period, source });
}

// ---- What's new ----

// Unseen while the stored release id differs from this release's; a storage that cannot be read
// counts as seen, since nothing could be marked there either.
export const isWhatsNewUnseen = (storage) => guarded(() => storage.getItem(WHATS_NEW_SEEN_KEY) !== WHATS_NEW_RELEASE_ID, false);

export function markWhatsNewSeen(storage) {
  write(storage, WHATS_NEW_SEEN_KEY, WHATS_NEW_RELEASE_ID);
  write(storage, LEGACY_WHATS_NEW_SEEN_KEY, '1');
}

// The slides in order: {eyebrow, title, body, chips, glyph}; the first has the mascot instead of
// a glyph. `l` is the main text lookup.
export function whatsNewSlides(l, version) {
  return [
    { eyebrow: `${l('softWhatsNew').toLocaleUpperCase()} · ${version}`, title: l('corvaneWelcomeTitle'), body: l('corvaneWelcomeBody'), chips: [l('corvaneFeatureAgentHubTitle'), l('tabReports'), l('corvanePinTitle')], glyph: null },
    { eyebrow: l('corvaneFeatureAgentHubTitle'), title: l('corvaneFeatureAgentHubTitle'), body: l('corvaneFeatureAgentHubDetail'), chips: [l('tabLive'), l('dashboardLimits'), l('dashboardActivity')], glyph: '∞' },
    { eyebrow: l('connectorInstallTitle'), title: l('softSetUpConnector'), body: l('connectorInstallSubtitle'), chips: ['Install', 'Verify', 'Run'], glyph: '⌁' },
    { eyebrow: l('corvaneFeatureProviderTitle'), title: l('corvaneFeatureProviderTitle'), body: l('corvaneFeatureProviderDetail'), chips: [l('tabDrilldown'), l('tabProjects'), l('corvaneSourceTitle')], glyph: '◉' },
    { eyebrow: l('corvaneFeatureReportsTitle'), title: l('corvaneFeatureReportsTitle'), body: l('corvaneFeatureReportsDetail'), chips: [l('tabReports'), 'HTML', 'PDF'], glyph: '▥' },
    { eyebrow: l('corvanePinTitle'), title: l('corvanePinTitle'), body: l('corvanePinDetail'), chips: [l('dashboardPins'), l('corvaneStart')], glyph: '◇' },
  ];
}

export const WHATS_NEW_SLIDE_COUNT = 6;
const LAST_SLIDE = WHATS_NEW_SLIDE_COUNT - 1;

// A slide index kept within the slides: a whole number from 0 to the last; anything that is not
// a number is 0.
export function clampSlide(value) {
  const number = Number(value);
  if (!Number.isFinite(number)) return 0;
  return Math.min(LAST_SLIDE, Math.max(0, Math.trunc(number)));
}

export const nextSlide = (slide) => clampSlide(clampSlide(slide) + 1);
export const previousSlide = (slide) => clampSlide(clampSlide(slide) - 1);
export const isLastSlide = (slide) => clampSlide(slide) === LAST_SLIDE;
