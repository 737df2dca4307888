// Text helpers for markup built as HTML text. Every text from data, storage, the network or the
// user goes through escapeHtml, and every attribute value is written in double quotes. Numbers
// written into a style attribute go through cssNumber, and every address written into an href,
// src or data-url attribute through safeUrl.

function asText(value) {
  return value === null || value === undefined ? '' : String(value);
}

const ENTITIES = Object.freeze({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' });
const MARKS = /[&<>"']/g;
const HAS_MARK = /[&<>"']/;

// "&", "<", ">" and both quote marks as entities, so a text is safe in element content and in an
// attribute value whichever quote mark encloses it. Most texts hold none and come back as they are:
// a render escapes thousands of them.
export function escapeHtml(value) {
  const text = asText(value);
  return HAS_MARK.test(text) ? text.replace(MARKS, (mark) => ENTITIES[mark]) : text;
}

// A number for a CSS value in a style attribute: the value through Number() when that is finite,
// else `fallback`. Nothing but digits, a sign, a point and an exponent can reach the style.
export function cssNumber(value, fallback = 0) {
  const number = Number(value);
  return Number.isFinite(number) ? number : fallback;
}

// A CSS url() token for a value placed inside a style attribute (which is then escaped as a whole).
export function cssUrl(value) {
  const text = asText(value).replaceAll('\\', '\\\\').replaceAll("'", "\\'").replace(/[\n\r\f]/g, '');
  return `url('${text}')`;
}

function absoluteUrl(value) {
  if (typeof value !== 'string' || value.trim() === '') return null;
  try {
    return new URL(value.trim());
  } catch {
    return null;
  }
}

// Whether a text is an absolute http or https URL: the only kind handed to the system to open.
export function isWebUrl(value) {
  const url = absoluteUrl(value);
  return url !== null && (url.protocol === 'http:' || url.protocol === 'https:');
}

// Whether a text may stand in an href, src or data-url attribute: an absolute http or https URL,
// or an address on the page's own scheme and host (the built images). `page` is the page's
// location.
export function isSafeUrl(value, page = globalThis.location) {
  if (isWebUrl(value)) return true;
  const url = absoluteUrl(value);
  return url !== null && Boolean(page?.protocol) && url.protocol === page.protocol && url.host === page.host;
}

// The trimmed address when isSafeUrl holds, else the empty text.
export function safeUrl(value, page = globalThis.location) {
  return isSafeUrl(value, page) ? value.trim() : '';
}
