// What one news toast shows, read from its record ({title, body, source, theme, pack}) as the main
// page sends it: pure, no DOM.

import { boundedText } from '../main/spine/text.js';

export const LIFETIME_MS = 7_000;
export const LEAVE_BACKUP_MS = 600;
export const MAX_TOASTS = 4;

// A text of the record, cut to what the pages keep of a text.
const text = (value) => (value === undefined || value === null ? '' : boundedText(String(value)));

// The root's look for a record: its pack ("cli", else "classic"), and its theme only when it is
// "light" or "dark" (otherwise the current one stays).
export function toastLook(record, currentTheme) {
  const theme = record?.theme === 'light' || record?.theme === 'dark' ? record.theme : currentTheme;
  return { pack: record?.pack === 'cli' ? 'cli' : 'classic', theme };
}

// The texts of a record; `shown` is false without a body.
export function toastTexts(record) {
  const body = text(record?.body);
  return { label: text(record?.title), body, source: text(record?.source), shown: body !== '' };
}
