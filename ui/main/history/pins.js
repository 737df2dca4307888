// Pins as the page's frame meets them: closing the pin detail, and the ceremony moving on to the
// next queued pin. The pins feature fills in the rest.
import { trackEvent } from '../spine/hooks.js';

export function closePinDetail(state) {
  state.pins.selectedPinId = '';
}

// Escape on the ceremony dismisses its pin.
export function dismissCeremonyByEscape(state) {
  trackEvent('pins_ceremony_dismiss_tapped', { pin: state.pins.ceremonyPinId, via: 'escape' });
  state.pins.ceremonyPinId = state.pins.ceremonyQueue.shift() ?? '';
}
