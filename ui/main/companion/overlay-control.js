// The main page's control of the overlay bar: the settings sent to the native side and the data
// pushed to the overlay page. The page calls these at fixed moments; the overlay controls fill
// them in.

// Rebuilds the overlay payload and sends it to the overlay page.
export function pushOverlayData() {}

// Sends the overlay settings (enabled, position, custom place) to the native side.
export function sendOverlaySettings() {}

// Offers the overlay's bubble for a new release, once per release.
export function offerReleaseRevealBubble() {}

// Updates the system-metrics card in place, without a render.
export function updateSystemMetricsCard() {}
