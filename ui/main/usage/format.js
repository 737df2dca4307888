// Texts of usage values: token counts, money, percentages, quota windows and their titles, plan
// names, reset times, durations and dates, in the page language ("en", "ko", "ja" or "zh-Hans").
// Pure functions of their inputs and the language.
import { compactCount, textIn } from '../spine/i18n.js';
import { optionalNumber, textAt, tokenCount } from './numbers.js';
import { epochMs, parseTimestamp } from '../spine/time.js';
import { isDigit, isSpace, runStartBefore } from '../spine/text.js';

// Korean, Japanese, Chinese or English by the language's prefix.
const languageFamily = (language) => {
  const text = String(language ?? '').toLowerCase();
  if (text.startsWith('ko')) return 'ko';
  if (text.startsWith('ja')) return 'ja';
  if (text.startsWith('zh')) return 'zh';
  return 'en';
};

// A compact token count in the page language (myriad units in Korean, Japanese and Chinese).
export function formatTokens(value, language) {
  const family = languageFamily(language);
  return compactCount(tokenCount(value), family === 'zh' ? 'zh-Hans' : family);
}

// A compact token count with fixed K/M/B steps, for cards and gauges: 999,499 is "999K",
// 999,500 "1.0M", 12,340,000 "12M".
export function formatCompactTokens(value) {
  const number = optionalNumber(value);
  const n = number === null || number < 0 ? 0 : number;
  if (n >= 999_950_000) return `${(n / 1e9).toFixed(1)}B`;
  if (n >= 9_995_000) return `${Math.round(n / 1e6)}M`;
  if (n >= 999_500) return `${(n / 1e6).toFixed(1)}M`;
  if (n >= 1_000) return `${Math.round(n / 1e3)}K`;
  return String(Math.trunc(n));
}

// Whole-number formatters by language, built once each.
const wholeNumberFormats = new Map();

function numberLocale(language) {
  const key = language || 'en';
  if (!wholeNumberFormats.has(key)) {
    let format;
    try {
      format = new Intl.NumberFormat(key, { maximumFractionDigits: 0 });
    } catch {
      format = new Intl.NumberFormat('en', { maximumFractionDigits: 0 });
    }
    wholeNumberFormats.set(key, format);
  }
  return wholeNumberFormats.get(key);
}

// A USD amount: "$0.00" for nothing, "<$0.01" for less than a cent, whole dollars with the
// language's grouping from $100, else two decimals. Fractions count: amounts are not token counts.
export function formatMoney(value, language = 'en') {
  const amount = optionalNumber(value);
  if (amount === null || amount <= 0) return '$0.00';
  if (amount < 0.01) return '<$0.01';
  if (amount >= 100) return `$${numberLocale(language).format(Math.round(amount))}`;
  return `$${amount.toFixed(2)}`;
}

// A whole percentage clamped to 0..100, or the "unknown" text for a non-number.
export function formatPercent(value, language = 'en') {
  const number = typeof value === 'number' ? value : optionalNumber(value);
  if (number === null || !Number.isFinite(number)) return textIn(language, 'unknown');
  return `${Math.min(100, Math.max(0, Math.round(number)))}%`;
}

// A share of a total: "<1%" and ">99%" at the edges.
export function formatSharePercent(value) {
  const number = optionalNumber(value);
  if (number === null || number <= 0) return '0%';
  if (number < 1) return '<1%';
  if (number > 99 && number < 100) return '>99%';
  return `${Math.round(number)}%`;
}

const RELATIVE = Object.freeze({
  en: [(n) => `in ${n}d`, (n) => `in ${n}h`, (n) => `in ${n}m`],
  ko: [(n) => `${n}일 뒤`, (n) => `${n}시간 뒤`, (n) => `${n}분 뒤`],
  ja: [(n) => `${n}日後`, (n) => `${n}時間後`, (n) => `${n}分後`],
  zh: [(n) => `${n} 天后`, (n) => `${n} 小时后`, (n) => `${n} 分钟后`],
});

// "in 3h" and the like for a time at most 60 s past; null for other times.
export function formatRelativeTime(value, now = Date.now(), language = 'en') {
  const time = epochMs(value);
  if (time === null || new Date(time).getUTCFullYear() < 2000 || time < now - 60_000) return null;
  const seconds = Math.max(0, (time - now) / 1_000);
  const [days, hours, minutes] = RELATIVE[languageFamily(language)];
  if (seconds >= 86_400) return days(Math.floor(seconds / 86_400));
  if (seconds >= 3_600) return hours(Math.floor(seconds / 3_600));
  return minutes(Math.max(1, Math.floor(seconds / 60)));
}

const DURATION_UNITS = Object.freeze({ en: ['d', 'h', 'm'], ko: ['일', '시간', '분'], ja: ['日', '時間', '分'], zh: ['天', '小时', '分钟'] });

// One or two unit parts: 90 s is "2m", 3,900 s "1h 5m", 90,000 s "1d 1h".
export function formatDuration(seconds, language = 'en') {
  const total = Math.max(1, Math.ceil((optionalNumber(seconds) ?? 0) / 60));
  const days = Math.floor(total / 1_440);
  const hours = Math.floor((total % 1_440) / 60);
  const minutes = total % 60;
  const [d, h, m] = DURATION_UNITS[languageFamily(language)];
  const parts = [];
  if (days > 0) parts.push(`${days}${d}`);
  if (hours > 0) parts.push(`${hours}${h}`);
  if ((parts.length === 0 && minutes > 0) || (days === 0 && hours > 0 && minutes > 0)) parts.push(`${minutes}${m}`);
  return parts.slice(0, 2).join(' ');
}

const LATIN_END = '(?![a-z])';
const unitPattern = (units) => units.map((unit) => (/^[a-z]+$/.test(unit) ? `${unit}${LATIN_END}` : unit)).join('|');

const RESET_UNITS = [
  [['minutes', 'minute', 'm', '분'], 60],
  [['seconds', 'second', 'secs', 'sec', 's', '초'], 1],
  [['hours', 'hour', 'h', '시간'], 3_600],
  [['days', 'day', 'd', '일'], 86_400],
  [['weeks', 'week', 'w', '주'], 604_800],
];
// A number begins only where no digit stands before it: tried inside a run of digits, the pattern
// would read the rest of the run again from every place in it.
const RESET_NUMBER = new RegExp(`(?<!\\d)(\\d+(?:\\.\\d+)?)\\s*(${unitPattern(RESET_UNITS.flatMap(([units]) => units).sort((a, b) => b.length - a.length))})`);

// The length of a reset window in seconds, or null.
export function resetWindowSeconds(window) {
  const text = String(window ?? '').toLowerCase();
  if (text.includes('five_hour') || text.includes('five hour')) return 18_000;
  if (text.includes('seven_day') || text.includes('seven day')) return 604_800;
  if (text.includes('month') || text.includes('월')) return 2_592_000;
  const match = RESET_NUMBER.exec(text);
  if (!match) return null;
  const [, number, unit] = match;
  const [, seconds] = RESET_UNITS.find(([units]) => units.includes(unit));
  return Number(number) * seconds;
}

// "resets in 3h" for a reset time, rolled forward by whole windows when it has passed; "resets
// soon" when it is still not ahead; the empty text without a time.
export function formatResetText(resetAt, window, now = Date.now(), language = 'en') {
  let time = epochMs(resetAt);
  if (time === null) return '';
  const length = resetWindowSeconds(window);
  if (time <= now && length !== null && length > 0) {
    const step = length * 1_000;
    time += Math.ceil((now - time + 1) / step) * step;
  }
  if (time <= now) return textIn(language, 'resetSoon');
  return textIn(language, 'resetsIn', formatDuration((time - now) / 1_000, language));
}

const WEEK_UNITS = ['weeks', 'week', 'w', '주', '週間', '周'];
const DAY_UNITS = ['days', 'day', 'd', '일', '日', '天'];
const HOUR_UNITS = ['hours', 'hour', 'hrs', 'hr', 'h', '시간', '小時', '小时', '時間'];
const MINUTE_UNITS = ['minutes', 'minute', 'mins', 'min', 'm', '분', '分钟', '分鐘', '分'];
const numberWith = (units) => new RegExp(`(?<!\\d)(\\d+(?:\\.\\d+)?)\\s*(?:${unitPattern(units)})`);
const LABEL_STEPS = [
  [numberWith(WEEK_UNITS), 604_800],
  [numberWith(DAY_UNITS), 86_400],
  [numberWith(HOUR_UNITS), 3_600],
  [numberWith(MINUTE_UNITS), 60],
];

// The length of a window named in a label, in seconds, or null.
export function windowSeconds(window) {
  const text = String(window ?? '').toLowerCase();
  if (text.includes('five_hour') || text.includes('five hour')) return 18_000;
  if (text.includes('seven_day') || text.includes('seven day')) return 604_800;
  if (['month', 'monthly', '월', '月'].some((word) => text.includes(word))) return 2_592_000;
  for (const [pattern, seconds] of LABEL_STEPS) {
    const match = pattern.exec(text);
    if (match) return Number(match[1]) * seconds;
  }
  if (['week', 'weekly', '주', '週間', '周'].some((word) => text.includes(word))) return 604_800;
  if (['day', 'daily', '일', '日', '天'].some((word) => text.includes(word))) return 86_400;
  return null;
}

const WINDOW_UNITS = Object.freeze({ en: ['d', 'h', 'm'], ko: ['일', '시간', '분'], ja: ['日', '時間', '分'], zh: ['天', '小时', '分钟'] });
const MONTH_LABEL = Object.freeze({ en: 'Month', ko: '월', ja: '月', zh: '月' });

// "5h", "7d", "Month" and the like for a window text, or null.
export function windowLabel(window, language = 'en') {
  const family = languageFamily(language);
  const text = String(window ?? '').trim().toLowerCase();
  if (text === 'month' || text === 'monthly') return MONTH_LABEL[family];
  const seconds = windowSeconds(window);
  if (seconds === null || !(seconds > 0)) return null;
  const minutes = Math.max(1, Math.round(seconds / 60));
  const [d, h, m] = WINDOW_UNITS[family];
  if (minutes % 1_440 === 0) return `${minutes / 1_440}${d}`;
  if (minutes % 60 === 0) return `${minutes / 60}${h}`;
  return `${minutes}${m}`;
}

const GENERIC_PERIOD_NAMES = new Set([
  'daily', 'daily limit', 'weekly', 'weekly limit', 'monthly', 'monthly limit', '일간', '일일', '주간',
  '주간 한도', '월간', '월간 한도', '월별 한도', '日次', '日次上限', '週間', '週間上限', '月間', '月間上限',
  '每日', '每日上限', '每周', '每周上限', '每月', '每月上限',
]);
const DURATION_UNITS_ANY = [...WEEK_UNITS, ...DAY_UNITS, ...HOUR_UNITS, ...MINUTE_UNITS];
const PERIOD_WORDS = ['daily', 'weekly', 'monthly', '일간', '일일', '주간', '월간', '日次', '週間', '月間', '每日', '每周', '每月'];

// The word of `words` (none ends another) that `text` ends with at `end`, any case, or null.
const wordEndingAt = (text, end, words) => words.find((word) => end >= word.length && text.slice(end - word.length, end).toLowerCase() === word) ?? null;

// Where an ending that begins at `start` takes in the white space and one "·" before it.
function leadStart(text, start) {
  const before = runStartBefore(text, start, isSpace);
  return text[before - 1] === '·' ? runStartBefore(text, before - 1, isSpace) : before;
}

// Where a name's ending "· 5h" (a number and a duration unit) or "· weekly" (a period word)
// begins, white space around it included; -1 when it has none. Read back from the end, so each
// character is looked at about once.
function durationEndingStart(name) {
  const end = runStartBefore(name, name.length, isSpace);
  const unit = wordEndingAt(name, end, DURATION_UNITS_ANY);
  if (unit === null) return -1;
  const numberEnd = runStartBefore(name, end - unit.length, isSpace);
  let start = runStartBefore(name, numberEnd, isDigit);
  if (start === numberEnd) return -1;
  if (name[start - 1] === '.' && isDigit(name[start - 2])) start = runStartBefore(name, start - 1, isDigit);
  return leadStart(name, start);
}

function periodEndingStart(name) {
  const end = runStartBefore(name, name.length, isSpace);
  const word = wordEndingAt(name, end, PERIOD_WORDS);
  return word === null ? -1 : leadStart(name, end - word.length);
}

// The display title of a quota window.
export function quotaTitle(quota, language = 'en') {
  const id = quota?.id === undefined || quota?.id === null ? '' : String(quota.id);
  const label = textAt(quota, ['label']);
  const name = label || id;
  const windowText = textAt(quota, ['window']) || id || label;
  const short = windowLabel(windowText, language) ?? windowLabel(label, language);
  if (!short) return name;
  if (name === id || GENERIC_PERIOD_NAMES.has(name.toLowerCase())) return short;
  for (const endingStart of [durationEndingStart, periodEndingStart]) {
    const start = endingStart(name);
    if (start >= 0) {
      const rest = name.slice(0, start).trim();
      return rest ? `${rest} ${short}` : short;
    }
  }
  return name;
}

const comparable = (name) => String(name).normalize('NFKC').toLocaleLowerCase().replace(/[\s_-]/g, '');

// One name, or both joined by a blank when they differ.
export function joinNames(first, second) {
  const a = first === undefined || first === null ? '' : String(first);
  const b = second === undefined || second === null ? '' : String(second);
  if (!a) return b;
  if (!b) return a;
  return comparable(a) === comparable(b) ? a : `${a} ${b}`;
}

const PLAN_NAMES = Object.freeze({
  prolite: 'Pro Lite', pro: 'Pro', plus: 'Plus', team: 'Team', business: 'Team', enterprise: 'Enterprise', free: 'Free',
});

// The display name of a plan code; other codes as given; null for nothing.
export function planLabel(code) {
  const text = typeof code === 'string' ? code.trim() : '';
  if (!text) return null;
  const key = text.toLowerCase().replace(/[_-]/g, '');
  return Object.hasOwn(PLAN_NAMES, key) ? PLAN_NAMES[key] : text;
}

const PROVIDER_PLANS = (() => {
  const chatgpt = { brand: 'ChatGPT', plans: { free: 'Free', plus: 'Plus', pro: 'Pro', team: 'Team', business: 'Business', enterprise: 'Enterprise', prolite: 'Pro Lite' } };
  const claude = { brand: 'Claude', plans: { free: 'Free', pro: 'Pro', max: 'Max', max5x: 'Max 5x', max20x: 'Max 20x', team: 'Team', enterprise: 'Enterprise' } };
  const google = { brand: 'Google AI', plans: { free: 'Free', pro: 'Pro', ultra: 'Ultra' } };
  const copilot = { brand: 'Copilot', plans: { free: 'Free', pro: 'Pro', 'pro+': 'Pro+', proplus: 'Pro+', business: 'Business', enterprise: 'Enterprise' } };
  const kimi = { brand: 'Kimi', plans: { free: 'Free', pro: 'Pro', plus: 'Plus', moderato: 'Moderato', allegretto: 'Allegretto', allegro: 'Allegro', vivace: 'Vivace' } };
  const grok = {
    brand: 'Grok',
    plans: { free: 'Free', pro: 'Pro', premium: 'Premium', 'premium+': 'Premium+', premiumplus: 'Premium+', supergrok: 'SuperGrok', heavy: 'Heavy', supergrokheavy: 'SuperGrok Heavy' },
  };
  return Object.freeze({ codex: chatgpt, claude, gemini: google, antigravity: google, copilot, kimi, grok });
})();

// "<Brand> <Plan>" for the first of the plan codes that the provider's table knows, or null.
export function providerPlanLabel(providerId, ...codes) {
  const row = Object.hasOwn(PROVIDER_PLANS, providerId) ? PROVIDER_PLANS[providerId] : null;
  if (!row) return null;
  const brand = row.brand.toLowerCase().replace(/\s/g, '');
  for (const code of codes.slice(0, 2)) {
    if (typeof code !== 'string') continue;
    let key = code.toLowerCase().replace(/[_\s-]/g, '');
    if (key.startsWith(brand)) key = key.slice(brand.length);
    if (Object.hasOwn(row.plans, key)) return `${row.brand} ${row.plans[key]}`;
  }
  return null;
}

const pad = (n) => String(n).padStart(2, '0');

// Local HH:MM, or "-".
export function formatClock(value) {
  const date = parseTimestamp(value);
  return date ? `${pad(date.getHours())}:${pad(date.getMinutes())}` : '-';
}

// Local M/D, or "—".
export function formatShortDate(value) {
  const date = parseTimestamp(value);
  return date ? `${date.getMonth() + 1}/${date.getDate()}` : '—';
}

// Local M/D HH:MM, or "—".
export function formatShortDateTime(value) {
  const date = parseTimestamp(value);
  return date ? `${date.getMonth() + 1}/${date.getDate()} ${pad(date.getHours())}:${pad(date.getMinutes())}` : '—';
}

// A size in bytes: "1.5 GB" from 1,024³ bytes, "12 MB" from 1,024², else "3 KB"; "—" for
// anything that is not a size.
export function formatBytes(value) {
  const bytes = optionalNumber(value);
  if (bytes === null || bytes < 0) return '—';
  if (bytes >= 1_024 ** 3) return `${(bytes / 1_024 ** 3).toFixed(1)} GB`;
  if (bytes >= 1_024 ** 2) return `${Math.round(bytes / 1_024 ** 2)} MB`;
  return `${Math.round(bytes / 1_024)} KB`;
}

export { parseTimestamp };
