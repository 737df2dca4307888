// The mascot animation on the page's canvases. The mascot painter fills these in.

// Follows the document's visibility and the reduced-motion preference.
export function installMascotListeners(reducedMotionQuery) {
  void reducedMotionQuery;
}

// Requests the first animation frame of the mascot loop.
export function startMascotLoop() {}
