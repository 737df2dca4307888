// Cleaning what leaves the machine: telemetry properties, and free texts sent to the account
// service. Pure.
import { runEndFrom, runStartBefore, TEXT_MAX_CHARS } from '../spine/text.js';

// ---- E-mail addresses ----

// "ad***@ex***.com" for "ada@example.com"; empty for anything that is not one plain address.
export function maskEmail(address) {
  const text = String(address ?? '').trim();
  const parts = text.split('@');
  if (parts.length !== 2 || /\s/.test(text)) return '';
  const [local, domain] = parts;
  const labels = domain.split('.').filter((label) => label !== '');
  const top = labels.length > 1 ? labels.at(-1) : '';
  const host = labels.slice(0, -1).join('.');
  if (local === '' || host === '' || top === '') return '';
  return `${local.slice(0, 2)}***@${host.slice(0, 2)}***.${top}`;
}

const isLocalCharacter = (character) => character !== undefined && /[A-Za-z0-9._%+-]/.test(character);
const isDomainCharacter = (character) => character !== undefined && /[A-Za-z0-9.-]/.test(character);
const isLetter = (character) => character !== undefined && /[A-Za-z]/.test(character);

// Where an address's domain that begins at `from` ends: after the last "." of the domain
// characters up to `runEnd` that has one of them before it and two letters or more after it,
// at the end of those letters; -1 when there is none.
function domainEnd(text, from, runEnd) {
  for (let dot = text.lastIndexOf('.', runEnd - 1); dot > from; dot = text.lastIndexOf('.', dot - 1)) {
    const letters = runEndFrom(text, dot + 1, isLetter);
    if (letters - dot - 1 >= 2) return letters;
  }
  return -1;
}

// Every e-mail address in the text (local characters, "@", a domain ending in a dot and two
// letters or more) in its masked form; an address that does not mask stays. Each "@" is looked
// at once, and around it only the runs that belong to it.
export function maskEmailsIn(value) {
  const text = String(value);
  let masked = '';
  let copied = 0;
  for (let at = text.indexOf('@'); at >= 0; at = text.indexOf('@', Math.max(at + 1, copied))) {
    const start = Math.max(runStartBefore(text, at, isLocalCharacter), copied);
    const end = start < at ? domainEnd(text, at + 1, runEndFrom(text, at + 1, isDomainCharacter)) : -1;
    if (end < 0) continue;
    const address = text.slice(start, end);
    masked += text.slice(copied, start) + (maskEmail(address) || address);
    copied = end;
  }
  return masked + text.slice(copied);
}

// ---- Free texts ----

// Any of these anywhere withholds the whole text.
const WITHHELD_PATTERNS = [
  // A local path at the start or after white space, a quote, a backtick, "(", "[" or "<".
  /(?:^|[\s"'`([<])(?:\/users\/|\/home\/|\/private\/var\/|\/var\/folders\/|\/tmp\/|~\/|\.\.\/|[a-z]:\\)/i,
  /\bfile:\/\//i,
  // Published token forms: OpenAI secret keys, GitHub personal, OAuth, user-to-server,
  // server-to-server and refresh tokens, GitHub fine-grained tokens, Slack bot, app, user, refresh
  // and configuration tokens, Google API keys, JSON Web Tokens.
  /\bsk-[a-z0-9_-]{12,}/i,
  /\bgh[pousr]_[a-z0-9]{16,}/i,
  /\bgithub_pat_[a-z0-9_]{20,}/i,
  /\bxox[abpre]-[a-z0-9-]{12,}/i,
  /\baiza[a-z0-9_-]{20,}/i,
  /\beyj[a-z0-9_-]{7,}\.[a-z0-9_-]{10,}\.[a-z0-9_-]{10,}/i,
  /\bbearer\s+[a-z0-9._~+/=-]{12,}/i,
];

// eslint-disable-next-line no-control-regex -- control characters are what this finds
const CONTROL_CHARACTERS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/;

// A free text made safe to send: null when absent, empty, holding a control character, a local
// path or a credential, or longer than the pages keep a text; e-mail addresses masked; cut to
// `max` characters with "…".
export function redactSecrets(value, max = 360) {
  if (value === null || value === undefined) return null;
  let text = String(value);
  if (text.length > TEXT_MAX_CHARS || CONTROL_CHARACTERS.test(text)) return null;
  text = text.replace(/\r\n?/g, '\n').replace(/[ \t]+/g, ' ').trim();
  if (text === '') return null;
  if (WITHHELD_PATTERNS.some((pattern) => pattern.test(text))) return null;
  text = maskEmailsIn(text);
  const characters = Array.from(text);
  if (characters.length > max) text = `${characters.slice(0, max - 1).join('').trim()}…`;
  return text === '' ? null : text;
}

// ---- Telemetry properties ----

const SEGMENTED = /^[A-Za-z0-9._:+-]+(?:\/[A-Za-z0-9._:+-]+){0,2}$/;
const isSegmentedName = (text) => text.length <= 80 && SEGMENTED.test(text);
const NO_VALUE = ['unknown', 'null', 'none'];
const NO_VALUE_KEYS = ['model', 'plan_type', 'service_state', 'subscription'];

function modelName(value) {
  if (typeof value !== 'string') return null;
  let text = value.trim();
  if (/^ft:/i.test(text)) text = text.split(':')[1].trim();
  if (text === '' || NO_VALUE.includes(text.toLowerCase())) return null;
  return isSegmentedName(text) ? text : null;
}

// The properties as they are sent: keys of letters, digits, "_" and "-"; numbers and booleans as
// they are; model and provider names kept whole when they look like one; any other text dropped
// when it could name a person, a path or an address, else cut to 200 characters.
export function sanitizeTelemetryProps(props) {
  const clean = {};
  for (const [rawKey, value] of Object.entries(props ?? {})) {
    const key = rawKey.replace(/[^A-Za-z0-9_-]/g, '').slice(0, 64);
    if (key === '' || key === 'item_title' || value === null || value === undefined) continue;
    if (key === 'model') {
      const model = modelName(value);
      if (model !== null) clean.model = model;
      continue;
    }
    if (typeof value === 'number') {
      if (Number.isFinite(value)) clean[key] = value;
      continue;
    }
    if (typeof value === 'boolean') {
      clean[key] = value;
      continue;
    }
    const text = String(value).trim();
    if (text === '') continue;
    if (key === 'provider' && isSegmentedName(text)) {
      clean[key] = text;
      continue;
    }
    if (NO_VALUE_KEYS.includes(key) && NO_VALUE.includes(text.toLowerCase())) continue;
    if (/@|:\/\/|\\|\//.test(text)) continue;
    clean[key] = text.slice(0, 200);
  }
  return clean;
}
