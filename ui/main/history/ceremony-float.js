// The pin ceremony's medal floats 6 px up and back, a whole pixel at a time: each step falls where
// an eased float would round to the next pixel, 12 steps in a cycle of 5.4 s, after a short rest.
// A timer sets each step on the stage: a CSS animation would keep WebKit's display link waking the
// program at every display frame, though the stage moves only at its steps. Nothing floats while no
// window shows the page, or under reduced motion.

// Where in a rise (0 to 1) the stage has risen by one more pixel.
const RISE_STEPS = Object.freeze([0.202, 0.346, 0.451, 0.549, 0.654, 0.798]);
export const CEREMONY_REST_MS = 450;
export const CEREMONY_RISE_MS = 2700;

// The stage's lift in whole pixels (0 to 6) `ms` after it appeared: it rests, rises, sinks, rises...
export function ceremonyLift(ms) {
  if (ms < CEREMONY_REST_MS) return 0;
  const into = ms - CEREMONY_REST_MS;
  const rise = Math.floor(into / CEREMONY_RISE_MS);
  const part = (into - rise * CEREMONY_RISE_MS) / CEREMONY_RISE_MS;
  const along = rise % 2 === 0 ? part : 1 - part;
  return RISE_STEPS.filter((step) => along >= step).length;
}

// How long after `ms` the lift changes next (a millisecond past the step, so that the step has
// been taken when the lift is read then).
export function nextCeremonyStep(ms) {
  const into = ms - CEREMONY_REST_MS;
  if (into < 0) return Math.ceil(RISE_STEPS[0] * CEREMONY_RISE_MS - into) + 1;
  const rise = Math.floor(into / CEREMONY_RISE_MS);
  const start = rise * CEREMONY_RISE_MS;
  const edges = RISE_STEPS.map((step) => start + (rise % 2 === 0 ? step : 1 - step) * CEREMONY_RISE_MS).filter((edge) => edge > into);
  // The first step of the next rise or sink is as far from its start either way.
  const next = edges.length > 0 ? Math.min(...edges) : start + CEREMONY_RISE_MS * (1 + RISE_STEPS[0]);
  return Math.ceil(next - into) + 1;
}

let stage = null;
let since = 0;
let timer = 0;
let reducedMotion = null;

function step() {
  clearTimeout(timer);
  timer = 0;
  const current = document.querySelector('.pin-ceremony-stage');
  if (current !== stage) {
    stage = current;
    since = performance.now();
  }
  if (!stage) return;
  const still = document.hidden || reducedMotion?.matches === true;
  const elapsed = performance.now() - since;
  const lift = still ? 0 : ceremonyLift(elapsed);
  const transform = lift === 0 ? '' : `translateY(-${lift}px)`;
  if (stage.style.transform !== transform) stage.style.transform = transform;
  if (!still) timer = setTimeout(step, nextCeremonyStep(elapsed));
}

// Floats every ceremony stage a render puts on the page, from the moment it appears.
export function startCeremonyFloat(reducedMotionQuery) {
  reducedMotion = reducedMotionQuery ?? null;
  new MutationObserver(() => {
    if (document.querySelector('.pin-ceremony-stage') !== stage) step();
  }).observe(document.body, { subtree: true, childList: true });
  document.addEventListener('visibilitychange', step);
  reducedMotion?.addEventListener?.('change', step);
  step();
}
