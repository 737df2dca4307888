// The per-snapshot pipeline: after the usage model has taken a snapshot in (de-duplicated it,
// stored it, set the motion stage and the install completion), these steps run in this fixed
// order, for the "snapshot-updated" event and for a refresh alike. Each step runs on its own: one
// that throws (or whose promise rejects) is reported after the round and the next one still runs.
import { isEditingText } from './actions.js';
import { createRegistry, mustBeFunction, runIsolated } from './registry.js';
import { renderApp } from './render.js';

export const SNAPSHOT_STEPS = Object.freeze([
  'connector-supervision',
  'usage-history',
  'telemetry-samples',
  'quota-alerts',
  'quota-upload',
  'recap',
  'model-discovery',
  'connector-onboarding',
  'sponsor-banners',
  'render',
  'overlay-push',
]);

// Steps that run for the "snapshot-updated" event only; a refresh leaves the overlay as it is.
const EVENT_ONLY = Object.freeze(['overlay-push']);

// A pipeline over the fixed step list: `register` adds steps by name, `run` runs the registered
// ones in their order. The page has one (below); tests make their own.
export function createSnapshotPipeline() {
  const steps = createRegistry('snapshot step', { names: SNAPSHOT_STEPS, check: mustBeFunction('snapshot step') });
  return {
    register: (table) => steps.register(table),
    run(snapshot, variant) {
      for (const name of steps.names()) {
        if (variant !== 'event' && EVENT_ONLY.includes(name)) continue;
        runIsolated(steps.get(name), snapshot, variant);
      }
    },
    // The registered steps in their order, as [name, step] pairs (read by the benchmark).
    entries: () => steps.names().map((name) => [name, steps.get(name)]),
    runOne(name, snapshot, variant) {
      if (!SNAPSHOT_STEPS.includes(name)) throw new Error(`snapshot step ${name} is not one of the pipeline's steps`);
      if (steps.has(name)) runIsolated(steps.get(name), snapshot, variant);
    },
  };
}

const pipeline = createSnapshotPipeline();

// Adds steps by name (one of SNAPSHOT_STEPS): step(snapshot, variant) with variant "event" or
// "refresh"; the snapshot may be null. A step that starts background work does not wait for it.
export const registerSnapshotSteps = (table) => pipeline.register(table);

// Runs the registered steps for `snapshot` in their order.
export const runSnapshotSteps = (snapshot, variant) => pipeline.run(snapshot, variant);

// The registered steps in their order, as [name, step] pairs.
export const registeredSnapshotSteps = () => pipeline.entries();

// Runs one registered step by name outside a round (the smart check takes a snapshot in with the
// usage history, telemetry, recap and model steps). A name without a step does nothing.
export const runSnapshotStep = (name, snapshot, variant = 'refresh') => pipeline.runOne(name, snapshot, variant);

// The page shows the new state, unless the user is typing: a skipped render is not made up.
registerSnapshotSteps({
  render: () => {
    if (!isEditingText()) renderApp();
  },
});
