// The spine's tables as the features meet them: every name once, only the names a table knows,
// the fixed orders of the pipeline and the layers, the render context's keys, the loads a route
// starts, and start-up steps that fail on their own.
import assert from 'node:assert/strict';
import test from 'node:test';
import { registerActions, registerChangeHandlers, registerInputHandlers } from '../../main/spine/actions.js';
import { buildRenderContext, CONTEXT_KEYS, registerContext } from '../../main/spine/context.js';
import { registerHooks } from '../../main/spine/hooks.js';
import { registerFieldKeys, registerModals, registerTableKeys } from '../../main/spine/keyboard.js';
import { registerNativeEvents } from '../../main/spine/native-events.js';
import { createSnapshotPipeline, registerSnapshotSteps, SNAPSHOT_STEPS } from '../../main/spine/pipeline.js';
import { createRegistry } from '../../main/spine/registry.js';
import { currentRenderContext, navigateDashboard, registerRouteLoads, renderWindow, switchView } from '../../main/spine/render.js';
import { registerLayers, registerScreens, registerViews, windowModeFor } from '../../main/spine/screens.js';
import { createStartupSteps, registerStartupSteps, runStartupStep, STARTUP_STEPS } from '../../main/spine/startup.js';
import { startPage } from './support/page.mjs';

const noop = () => {};

test('a table takes each name once, and only the names of its fixed list', () => {
  const table = createRegistry('step', { names: ['a', 'b', 'c'], check: (name, entry) => {
    if (entry === null) throw new TypeError(`step ${name} is empty`);
  } });
  table.register({ c: 3 });
  table.register({ a: 1 });
  assert.deepEqual(table.names(), ['a', 'c'], 'the fixed order, not the order of joining');
  const refusals = [
    [{ a: 9 }, /^Error: step a is registered twice$/],
    [{ z: 1 }, /^Error: step z is not one of the page's steps$/],
    [{ b: 2, d: 4 }, /d is not one of/],
    [{ b: null }, /^TypeError: step b is empty$/],
  ];
  for (const [entries, message] of refusals) assert.throws(() => table.register(entries), (error) => message.test(String(error)), JSON.stringify(entries));
  assert.equal(table.has('b'), false, 'a refused table adds none of its entries');
  assert.equal(table.get('a'), 1);
});

test('every table of the spine refuses a name the page has already registered', () => {
  startPage();
  const cases = [
    [registerViews, { popover: { render: noop } }],
    [registerLayers, { toast: { render: noop } }],
    [registerContext, { softGaugeModel: noop }],
    [registerModals, { corvane: noop }],
    [registerFieldKeys, { '[data-provider-alias-input]': noop }],
    [registerTableKeys, { '[data-providers-table]': noop }],
    [registerNativeEvents, { 'snapshot-updated': noop }],
    [registerSnapshotSteps, { render: noop }],
    [registerStartupSteps, { 'telemetry-config': noop }],
    [registerActions, { quit: noop }],
    [registerChangeHandlers, { '[data-provider-alias-input]': noop }],
  ];
  for (const [register, entries] of cases) assert.throws(() => register(entries), /registered twice/, `${register.name} ${Object.keys(entries)}`);
  const unknown = [
    [registerViews, { overlay: { render: noop } }],
    [registerLayers, { banner: { render: noop } }],
    [registerScreens, { 'usage/nope': noop }],
    [registerContext, { clock: noop }],
    [registerContext, { 'legacy.renderClock': noop }],
    [registerRouteLoads, { discover: noop }],
    [registerModals, { 'sponsor-banner': noop }],
    [registerNativeEvents, { 'news-toast': noop }],
    [registerSnapshotSteps, { 'news-check': noop }],
    [registerStartupSteps, { 'quota-alerts': noop }],
    [registerHooks, { notify: noop }],
  ];
  for (const [register, entries] of unknown) assert.throws(() => register(entries), /is not one of/, `${register.name} ${Object.keys(entries)}`);
  const malformed = [
    [registerViews, { whats_new: {} }, /not one of/],
    [registerViews, { 'whats-new': { render: noop } }, /registered twice/],
    [registerLayers, { 'pin-toast': { render: noop, scroll: '.pin-toast' } }, /in an array/],
    [registerHooks, { sponsor: { initialState: noop } }, /sponsor lacks reevaluateVisibility/],
    [registerHooks, { trackEvent: 'queue' }, /trackEvent must be a function/],
    [registerInputHandlers, { '[data-test-draft]': 'draft' }, /must be a function/],
  ];
  for (const [register, entries, message] of malformed) assert.throws(() => register(entries), message, `${register.name} ${Object.keys(entries)}`);
});

// Registers a probe under every name of `names` that no feature has taken (a taken name throws)
// and returns those names, in the list's order. `run(name, ...args)` is what each probe does.
function probeFreeNames(register, names, run) {
  return names.filter((name) => {
    try {
      register({ [name]: (...args) => run(name, ...args) });
      return true;
    } catch {
      return false;
    }
  });
}

test('the pipeline runs its steps in the fixed order; a failing step stops none of the others', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const pipeline = createSnapshotPipeline();
  const ran = [];
  const step = (name) => (snapshot, variant) => ran.push(`${name}:${variant}:${snapshot.n}`);
  // Joined in reverse; the connector supervision fails.
  pipeline.register({ 'overlay-push': step('overlay-push'), 'sponsor-banners': step('sponsor-banners'), recap: step('recap') });
  pipeline.register({
    'connector-supervision': () => {
      throw new Error('connector supervision failed');
    },
  });
  pipeline.run({ n: 1, providers: {} }, 'event');
  pipeline.run({ n: 2, providers: {} }, 'refresh');
  assert.deepEqual(ran, ['recap:event:1', 'sponsor-banners:event:1', 'overlay-push:event:1', 'recap:refresh:2', 'sponsor-banners:refresh:2']);
  assert.throws(() => t.mock.timers.runAll(), /connector supervision failed/, 'the failure is reported after the round');
  assert.equal(SNAPSHOT_STEPS.indexOf('render') + 1, SNAPSHOT_STEPS.indexOf('overlay-push'), 'the overlay hears of a snapshot after the render');
});

test('one step runs alone by name; a name outside the list is refused', () => {
  const pipeline = createSnapshotPipeline();
  const ran = [];
  pipeline.register({ recap: (snapshot, variant) => ran.push(`recap:${variant}:${snapshot.n}`), 'usage-history': () => ran.push('history') });
  pipeline.runOne('recap', { n: 3 }, 'refresh');
  pipeline.runOne('quota-alerts', { n: 3 }, 'refresh');
  assert.deepEqual(ran, ['recap:refresh:3'], 'only the named step, and nothing for an unfilled one');
  assert.throws(() => pipeline.runOne('news-check', {}, 'refresh'), /is not one of the pipeline's steps/);
});

test('layers are drawn in their fixed order over the view; a notice shows beside the pin toast', () => {
  const state = startPage();
  // The pin detail and the pin toast are the page's own layers.
  state.view = 'popover';
  state.toast = 'Copied';
  state.pins.selectedPinId = 'first_light';
  const order = (html) => [...html.matchAll(/class="(popover-panel|toast|popover-pin-toast)"|data-modal="(pin-detail)"/g)].map((m) => m[1] ?? m[2]);
  assert.deepEqual(order(renderWindow(currentRenderContext())), ['popover-panel', 'pin-detail', 'toast']);
  state.pins.popoverToastPinId = 'first_light';
  assert.deepEqual(order(renderWindow(currentRenderContext())), ['popover-panel', 'pin-detail', 'popover-pin-toast', 'toast'], 'no notice is ever hidden');
  assert.deepEqual(['popover', 'setup', 'dashboard', 'discover', 'nowhere'].map(windowModeFor), ['popover', 'setup', 'app', 'app', 'app']);
});

test('the render context: the named keys only, each built once per render, the required ones present', () => {
  const state = startPage();
  // A key the features leave free gets a counting entry; once every key is taken, a feature's own
  // entry shows the same: an accessor until read, then one value for the whole render.
  let builds = 0;
  const [free] = probeFreeNames(registerContext, CONTEXT_KEYS, (name, ctx) => {
    builds += 1;
    return { rows: [ctx.route.destination] };
  });
  const [record, field] = (free ?? 'legacy.settingsUpdateDescription').split('.');
  const holder = (ctx) => (field === undefined ? ctx : ctx[record]);
  const name = field ?? record;
  const ctx = currentRenderContext();
  assert.equal(typeof Object.getOwnPropertyDescriptor(holder(ctx), name).get, 'function', 'built when a screen reads it');
  if (free) assert.equal(builds, 0, 'nothing built before the read');
  const value = holder(ctx)[name];
  assert.ok(value !== null && value !== undefined);
  assert.equal(holder(ctx)[name], value, 'kept for the render');
  assert.notEqual(holder(currentRenderContext())[name], value, 'built again for the next render');
  if (free) {
    assert.deepEqual(value.rows, ['overview']);
    assert.equal(builds, 2);
  }
  assert.ok(Object.isFrozen(ctx) && Object.isFrozen(ctx.format) && Object.isFrozen(ctx.legacy));
  assert.equal(typeof ctx.format.shortDate, 'function', "the usage model's formats");
  // A key nobody filled (while the features leave one) reads as absent.
  const unfilled = CONTEXT_KEYS.map((key) => key.split('.')).find(([record, field]) => (field === undefined ? !(record in ctx) : !(field in ctx[record])));
  if (unfilled) assert.equal(unfilled.length === 1 ? ctx[unfilled[0]] : ctx[unfilled[0]][unfilled[1]], undefined, `${unfilled.join('.')} reads as absent`);
  assert.ok(CONTEXT_KEYS.every((key) => !['state', 'l', 'html', 'icon', 'navigate'].includes(key)), "the spine's own keys are not registered");
  assert.throws(() => buildRenderContext(state, {}), /^TypeError: Missing view context value: navigate$/);
});

test('opening a route runs its load before the render; other routes do not', () => {
  startPage();
  const loads = [];
  registerRouteLoads({ 'usage/insights': () => loads.push('insights'), 'history/reflect': () => loads.push('reflect') });
  navigateDashboard('usage/insights');
  navigateDashboard('history/activity');
  navigateDashboard('history/reflect');
  navigateDashboard('usage');
  assert.deepEqual(loads, ['insights', 'reflect', 'insights'], 'usage comes back to its stored subview');
  switchView('dashboard');
  assert.deepEqual(loads, ['insights', 'reflect', 'insights', 'insights'], 'showing the dashboard opens its route');
  switchView('popover');
  assert.equal(loads.length, 4, 'the popover opens no route');
});

test('start-up steps: unknown names throw, a failing step is reported and the start-up goes on', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const ran = [];
  const startup = createStartupSteps();
  const [failing, second] = STARTUP_STEPS;
  startup.register({
    [failing]: () => {
      throw new Error('no network');
    },
    [second]: (...args) => ran.push([second, ...args]),
  });
  assert.throws(() => startup.register({ [second]: () => {} }), /registered twice/);
  assert.throws(() => startup.register({ 'warm-up': () => {} }));
  startup.run(failing);
  startup.run(second, 1, 2);
  startup.run(STARTUP_STEPS[2]);
  assert.deepEqual(ran, [[second, 1, 2]], 'a failing step does not stop the next; an empty one does nothing');
  assert.throws(() => startup.run('warm-up'), /not one of the page's start-up steps/);
  assert.throws(() => runStartupStep('warm-up'), /not one of the page's start-up steps/);
  assert.throws(() => t.mock.timers.runAll(), /no network/);
});
