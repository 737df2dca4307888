// Plain string helpers for texts from outside the page (the connector, the CLIs, the registries,
// the account API, the feeds, the release list, storage). They run in time linear in the text,
// where a regular expression with a repeat that can fail would go back over a long run once per
// starting place. Pure.

// The longest text the pages keep or show of one outside value; the native side cuts every text
// of a snapshot and of a CLI's version output to the same bound (in bytes, which are never fewer
// than the page's characters). No real name, path, version or message comes near it.
export const TEXT_MAX_CHARS = 4_096;

// The text cut to `max` characters (never between the two halves of a surrogate pair).
export function boundedText(text, max = TEXT_MAX_CHARS) {
  if (typeof text !== 'string' || text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}

// The text less any run of the characters in `characters` at its end.
export function trimEndOf(text, characters) {
  let end = text.length;
  while (end > 0 && characters.includes(text[end - 1])) end -= 1;
  return text.slice(0, end);
}

// The text less any run of the characters in `characters` at its start and at its end.
export function trimEdgesOf(text, characters) {
  let start = 0;
  while (start < text.length && characters.includes(text[start])) start += 1;
  return trimEndOf(text.slice(start), characters);
}

const SPACE = /^\s$/;
export const isSpace = (character) => character !== undefined && SPACE.test(character);
export const isDigit = (character) => character !== undefined && character >= '0' && character <= '9';

// Where the run of characters that pass `test` and ends at `end` starts.
export function runStartBefore(text, end, test) {
  let start = end;
  while (start > 0 && test(text[start - 1])) start -= 1;
  return start;
}

// The index where the run of characters from `start` that pass `test` ends.
export function runEndFrom(text, start, test) {
  let end = start;
  while (end < text.length && test(text[end])) end += 1;
  return end;
}
