// Tolerant readers for connector data. Connector records arrive in camel and snake case, with
// older key names, and with values of the wrong kind; every reader here turns a missing or
// malformed value into 0, null or absent and never throws.

export const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// The object itself when it is a plain object, else an empty one.
export const objectOr = (value) => (isPlainObject(value) ? value : {});

// A finite number from a number or a numeric text; anything else (booleans, blanks, NaN) is null.
export function optionalNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const number = Number(value.trim());
    return Number.isFinite(number) ? number : null;
  }
  return null;
}

// A token count: a whole number with its fraction cut off; negatives and malformed values are 0.
export function tokenCount(value) {
  const number = optionalNumber(value);
  return number === null || number <= 0 ? 0 : Math.trunc(number);
}

// The first of `keys` whose value on `object` is neither undefined nor null.
export function firstPresent(object, keys) {
  if (object === null || typeof object !== 'object') return undefined;
  for (const key of keys) {
    const value = object[key];
    if (value !== undefined && value !== null) return value;
  }
  return undefined;
}

// The first of `keys` that holds a finite number (or numeric text); null when none does.
export function numberAt(object, keys) {
  if (object === null || typeof object !== 'object') return null;
  for (const key of keys) {
    const number = optionalNumber(object[key]);
    if (number !== null) return number;
  }
  return null;
}

// The first of `keys` that holds a non-blank text, trimmed; the empty text when none does.
export function textAt(object, keys) {
  if (object === null || typeof object !== 'object') return '';
  for (const key of keys) {
    const value = object[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return '';
}

// A text as it is, a number as its text, anything else the empty text.
export const textOf = (value) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

// The first of `keys` whose value reads as a non-empty text (`textOf`, untrimmed); else ''.
export function firstText(object, keys) {
  for (const key of keys) {
    const text = textOf(object?.[key]);
    if (text !== '') return text;
  }
  return '';
}

// The first object (not a list) among `keys`, or null.
export function objectAt(object, keys) {
  if (object === null || typeof object !== 'object') return null;
  for (const key of keys) if (isPlainObject(object[key])) return object[key];
  return null;
}

// A percentage clamped to 0..100; absent, boolean, blank and non-numeric values are null.
export function clampPercent(value) {
  const number = optionalNumber(value);
  return number === null ? null : Math.min(100, Math.max(0, number));
}
