// The features' parts of the page's start-up. `main.js` runs each name at its place in the start-up
// order; a feature fills a name with registerStartupSteps. A name nobody filled does nothing.
import { createRegistry, mustBeFunction, runIsolated } from './registry.js';

// In start-up order.
export const STARTUP_STEPS = Object.freeze([
  'release-pin', // grant the built-in release pin
  'mascot-listeners', // (reducedMotionQuery) the mascot animation's visibility and motion listeners
  'launch-at-login', // read the launch-at-log-on state
  'connector-endpoint', // the connector address the native side reads from
  'telemetry-config', // whether telemetry can send; the launch event, the first flush and ping
  'runtime-error-reporting', // report the page's uncaught errors
  'device-identity', // this device's identity
  'recap-check', // present a due recap (only once the first-run set-up is done)
  'account-session', // refresh the account session
  'snapshot', // the first snapshot read
  'system-metrics', // the first system-metrics sample (inside the shell)
  'overlay', // the overlay's settings and its first data
  'update-check', // the first update check
  'announcements', // the first announcements fetch
  'news-check', // the news check, now and every half hour
  'snapshot-poll-timer', // the snapshot read every 2 s without the native events
  'update-check-timer', // the daily update check
  'telemetry-timers', // the telemetry flush and the session ping
  'telemetry-unload', // the quit event and the last flush when the page unloads
  'mascot-loop', // the mascot's first animation frame
  'ceremony-float', // (reducedMotionQuery) the pin ceremony's floating medal
]);

// A table of start-up steps of its own (the page has one; tests make theirs).
export function createStartupSteps() {
  const steps = createRegistry('start-up step', { names: STARTUP_STEPS, check: mustBeFunction('start-up step') });
  return {
    register: (table) => steps.register(table),
    run(name, ...args) {
      if (!STARTUP_STEPS.includes(name)) throw new Error(`start-up step ${name} is not one of the page's start-up steps`);
      if (steps.has(name)) runIsolated(steps.get(name), ...args);
    },
  };
}

const startup = createStartupSteps();

// Adds start-up steps by name (one of STARTUP_STEPS): step(...args), run once at its place. A step
// that waits on something starts it and returns; the start-up never waits.
export const registerStartupSteps = (table) => startup.register(table);

// Runs the step of `name`, if any, with `args`. A failing step is reported and the start-up goes on.
export const runStartupStep = (name, ...args) => startup.run(name, ...args);
