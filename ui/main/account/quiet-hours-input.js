// The quiet-hours time fields: a valid H:MM or HH:MM becomes the start or the end.
import { trackEvent } from '../spine/hooks.js';
import { parseQuietTime, writeQuietHours } from '../spine/quiet-hours.js';
import { uiState } from '../spine/state.js';
import { rearmQuietHours } from './notifications.js';

export function quietHoursChange(input) {
  const minutes = parseQuietTime(input.value);
  const which = input.getAttribute('data-quiet-hours-time');
  if (minutes === null || (which !== 'start' && which !== 'end')) return;
  const quiet = uiState.notifications.quietHours;
  quiet[which === 'start' ? 'startMinutes' : 'endMinutes'] = minutes;
  writeQuietHours(localStorage, quiet);
  if (quiet.enabled) rearmQuietHours();
  trackEvent('notification_quiet_hours_changed', {
    enabled: quiet.enabled,
    start_minutes: quiet.startMinutes,
    end_minutes: quiet.endMinutes,
  });
}
