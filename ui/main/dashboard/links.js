// Addresses from the maker's feeds and sponsor slots: kept only as absolute URLs of the schemes a
// place allows (links http or https, images https), in normalised form.

// The normalised URL when `value` parses as an absolute URL of one of `schemes` with a host, else
// the empty text.
export function checkedUrl(value, schemes) {
  if (typeof value !== 'string' || value.trim() === '') return '';
  try {
    const url = new URL(value.trim());
    return schemes.includes(url.protocol) && url.host !== '' ? url.href : '';
  } catch {
    return '';
  }
}

export const WEB_SCHEMES = Object.freeze(['https:', 'http:']);
export const HTTPS_ONLY = Object.freeze(['https:']);
