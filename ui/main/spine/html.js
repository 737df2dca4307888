// Text helpers for markup built as HTML text. Every text from data, storage, the network or the
// user goes through escapeHtml, and every attribute value is written in double quotes.

function asText(value) {
  return value === null || value === undefined ? '' : String(value);
}

// "&", "<", ">" and the double quote as entities; the single quote stays.
export function escapeHtml(value) {
  return asText(value).replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;');
}

// A CSS url() token for a value placed inside a style attribute (which is then escaped as a whole).
export function cssUrl(value) {
  const text = asText(value).replaceAll('\\', '\\\\').replaceAll("'", "\\'").replace(/[\n\r\f]/g, '');
  return `url('${text}')`;
}

// Whether a text is an absolute http or https URL: the only kind written into href or src, or
// handed to the system to open.
export function isWebUrl(value) {
  if (typeof value !== 'string' || value.trim() === '') return false;
  try {
    const url = new URL(value.trim());
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}
