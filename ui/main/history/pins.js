// Pins as the page spine meets them: the release pin granted at start, and the ceremony and
// popover toast queues a render takes the next pin from. The pins feature fills these in.

export function grantReleasePin() {}

export function dequeuePinCeremony() {}

export function dequeuePopoverPinToast() {}

export const renderPinDetailModal = () => '';
export const renderPinCeremony = () => '';
export const renderPopoverPinToast = () => '';
export const pinToastShown = () => false;

// The live pin pass of the usage history: the pin evaluation, then the pin sync.
export function evaluatePinsLive() {}

// Starts the pins synchronisation when it is due.
export function syncPinsIfDue() {}
