// Localization: the display language, text lookup with its fallbacks, the connector texts and
// compact counts. Pure: the language setting and the navigator language are passed in.
import { APP_NAME, HOST_PLATFORM } from './constants.js';
import { CONNECTOR_TEXTS, QUIT_QUESTIONS } from './texts/connector.js';
import { DASHBOARD_TEXTS } from './texts/dashboard.js';
import { LINUX_TEXTS } from './texts/linux.js';
import { MAIN_TEXTS } from './texts/main.js';

// The language panel's order, each shown by its own name (`system` by its text key).
export const LANGUAGES = Object.freeze([
  { code: 'system', name: null },
  { code: 'ko', name: '한국어' },
  { code: 'en', name: 'English' },
  { code: 'ja', name: '日本語' },
  { code: 'zh-Hans', name: '简体中文' },
]);

// The effective language: a stored choice as it is (not checked against the list); for "system"
// the navigator's language mapped to ko, ja, zh-Hans or en.
export function resolveLanguage(setting, navigatorLanguage) {
  if (setting !== 'system') return setting;
  const language = String(navigatorLanguage || 'en').toLowerCase();
  if (language.startsWith('ko')) return 'ko';
  if (language.startsWith('ja')) return 'ja';
  if (language.startsWith('zh')) return 'zh-Hans';
  return 'en';
}

const entryOf = (table, key) => {
  if (!table || !Object.hasOwn(table, key)) return undefined;
  return table[key];
};
const present = (entry) => entry !== undefined && entry !== null;
const tableFor = (tables, language) => (Object.hasOwn(tables, language) ? tables[language] : tables.en);
const resolveEntry = (entry, values) => (typeof entry === 'function' ? entry(...values) : entry);

// The text of `key` in `language` from the given tables: the platform's own texts (the language's;
// none when the tables have no `platform`), the dashboard table (the language's, then English),
// then the main table (the language's, English, Korean), else the key itself. A function entry is
// called with the values; an empty text counts as found.
export function lookupText(tables, language, key, values = []) {
  if (key === 'appName') return APP_NAME;
  const candidates = [
    tables.platform ? tableFor(tables.platform, language) : null,
    tableFor(tables.dashboard, language),
    tables.dashboard.en,
    tableFor(tables.main, language),
    tables.main.en,
    tables.main.ko,
  ];
  for (const table of candidates) {
    const entry = entryOf(table, key);
    if (present(entry)) return resolveEntry(entry, values);
  }
  return key;
}

// The texts this build's platform says instead of the tables' Windows texts.
const PLATFORM_TEXTS = HOST_PLATFORM === 'linux' ? LINUX_TEXTS : null;
const TABLES = Object.freeze({ platform: PLATFORM_TEXTS, dashboard: DASHBOARD_TEXTS, main: MAIN_TEXTS });

// Hears every lookup of the three functions below as (lookup, key), lookup being "main",
// "connector" or "view"; none by default. The text-key test records the keys the screens use.
let lookupWatcher = null;

// Installs `watcher`; returns the function that removes it again.
export function watchTextLookups(watcher) {
  lookupWatcher = watcher;
  return () => {
    if (lookupWatcher === watcher) lookupWatcher = null;
  };
}

const mainText = (language, key, values) => lookupText(TABLES, language, key, values);

function connectorOnly(language, key, values) {
  if (key === 'quitConfirmMac') return Object.hasOwn(QUIT_QUESTIONS, language) ? QUIT_QUESTIONS[language] : QUIT_QUESTIONS.en;
  const platform = PLATFORM_TEXTS ? tableFor(PLATFORM_TEXTS, language) : null;
  for (const table of [platform, tableFor(CONNECTOR_TEXTS, language), CONNECTOR_TEXTS.en]) {
    const entry = entryOf(table, key);
    if (present(entry)) return resolveEntry(entry, values);
  }
  return key;
}

export function textIn(language, key, ...values) {
  lookupWatcher?.('main', key);
  return mainText(language, key, values);
}

// The connector-text lookup: the quit question by language, else the language's connector texts,
// then English, else the key itself.
export function connectorText(language, key, ...values) {
  lookupWatcher?.('connector', key);
  return connectorOnly(language, key, values);
}

// Connector texts first; when they give the key back, the main lookup.
export function viewText(language, key, ...values) {
  lookupWatcher?.('view', key);
  const text = connectorOnly(language, key, values);
  return text === key ? mainText(language, key, values) : text;
}

const EAST_ASIAN_UNITS = Object.freeze({
  ko: ['천', '만', '억', '조'],
  ja: ['千', '万', '億', '兆'],
  'zh-Hans': ['千', '万', '亿', '兆'],
});
const EAST_ASIAN_STEPS = [1e3, 1e4, 1e8, 1e12];
const ENGLISH_UNITS = ['K', 'M', 'B'];
const ENGLISH_STEPS = [1e3, 1e6, 1e9];

const oneDecimal = (value) => Math.round(value * 10) / 10;

// The largest step that `value` reaches, and the value in that step with one decimal; a value that
// rounds up to the next step is counted in that step. Index -1 below the first step.
function scaled(value, steps) {
  let index = -1;
  for (let i = 0; i < steps.length; i++) if (value >= steps[i]) index = i;
  if (index < 0) return { index, shown: value };
  let shown = oneDecimal(value / steps[index]);
  while (index + 1 < steps.length && shown * steps[index] >= steps[index + 1]) {
    index += 1;
    shown = oneDecimal(value / steps[index]);
  }
  return { index, shown };
}

// A token count in a few characters. Korean, Japanese and Chinese count in thousands, ten
// thousands, hundred millions and trillions with one decimal (".0" dropped); English in K, M and B
// with one decimal. A value that would round up to the next unit is shown in that unit (9,999 is
// "1만", not "10천").
export function compactCount(value, language) {
  const number = Number(value);
  if (!Number.isFinite(number)) return '0';
  const sign = number < 0 ? '-' : '';
  const rounded = Math.round(Math.abs(number));
  const eastAsian = Object.hasOwn(EAST_ASIAN_UNITS, language);
  const { index, shown } = scaled(rounded, eastAsian ? EAST_ASIAN_STEPS : ENGLISH_STEPS);
  if (index < 0) return `${sign}${rounded}`;
  return eastAsian ? `${sign}${shown}${EAST_ASIAN_UNITS[language][index]}` : `${sign}${shown.toFixed(1)}${ENGLISH_UNITS[index]}`;
}
