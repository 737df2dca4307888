import assert from 'node:assert/strict';
import test from 'node:test';
import {
  bindBridge, remoteServicesReachable, LOCAL_PAGE_ORIGIN, MAX_BRIDGE_MESSAGE_BYTES,
} from '../../main/spine/bridge.js';

// A stand-in for the object the shell injects: records every call with the `this` it got.
function stubBridge() {
  const calls = [];
  const core = {
    invoke(cmd, args) {
      calls.push({ fn: 'invoke', self: this, cmd, args });
      return Promise.resolve({ ok: cmd });
    },
  };
  const event = {
    listen(name, handler) {
      calls.push({ fn: 'listen', self: this, name, handler });
      return Promise.resolve(() => {});
    },
    emit(name, payload) {
      calls.push({ fn: 'emit', self: this, name, payload });
      return Promise.resolve();
    },
    emitTo(target, name, payload) {
      calls.push({ fn: 'emitTo', self: this, target, name, payload });
      return Promise.resolve();
    },
  };
  return { calls, core, event, scope: { __NORVEL__: { core, event } } };
}

test('handles call through to the injected object with its own this', async () => {
  const stub = stubBridge();
  const handles = bindBridge(stub.scope);
  assert.equal(handles.insideShell, true);
  assert.deepEqual(await handles.invokeNative('get_snapshot', {}), { ok: 'get_snapshot' });
  const handler = () => {};
  await handles.listenNative('snapshot-updated', handler);
  await handles.emitNative('overlay-data', { a: 1 });
  await handles.emitToNative('overlay', 'overlay-bubble', { b: 2 });
  assert.deepEqual(
    stub.calls.map(({ fn, self, ...rest }) => ({ fn, self: self === stub.core || self === stub.event, ...rest })),
    [
      { fn: 'invoke', self: true, cmd: 'get_snapshot', args: {} },
      { fn: 'listen', self: true, name: 'snapshot-updated', handler },
      { fn: 'emit', self: true, name: 'overlay-data', payload: { a: 1 } },
      { fn: 'emitTo', self: true, target: 'overlay', name: 'overlay-bubble', payload: { b: 2 } },
    ],
  );
});

test('without the injected object every handle is absent', () => {
  const cases = [
    [undefined, 'no window (node, workers)'],
    [{}, 'plain browser'],
    [{ __NORVEL__: null }, 'null bridge'],
    [{ __NORVEL__: { core: {}, event: {} } }, 'empty namespaces'],
    [{ __NORVEL__: { core: { invoke: 'not a function' } } }, 'invoke not callable'],
  ];
  for (const [scope, why] of cases) {
    const handles = bindBridge(scope);
    assert.equal(handles.invokeNative, undefined, why);
    assert.equal(handles.listenNative, undefined, why);
    assert.equal(handles.emitNative, undefined, why);
    assert.equal(handles.emitToNative, undefined, why);
    assert.equal(handles.insideShell, false, why);
  }
});

test('inside the shell means exactly that invoke is present', () => {
  const onlyInvoke = bindBridge({ __NORVEL__: { core: { invoke: () => Promise.resolve() } } });
  assert.equal(onlyInvoke.insideShell, true);
  assert.equal(onlyInvoke.listenNative, undefined);
  const onlyEvents = bindBridge({ __NORVEL__: { event: { listen: () => Promise.resolve() } } });
  assert.equal(onlyEvents.insideShell, false);
  assert.equal(typeof onlyEvents.listenNative, 'function');
});

test('remote services are reachable except from the shell origin in a browser', () => {
  assert.equal(remoteServicesReachable(true, LOCAL_PAGE_ORIGIN), true);
  assert.equal(remoteServicesReachable(false, 'http://127.0.0.1:1420'), true);
  assert.equal(remoteServicesReachable(false, LOCAL_PAGE_ORIGIN), false);
});

test('module handles are bound once from window when the module is evaluated', async () => {
  const stub = stubBridge();
  globalThis.window = stub.scope;
  try {
    const bridge = await import(`../../main/spine/bridge.js?bound=${Date.now()}`);
    delete stub.scope.__NORVEL__; // later changes to window are not seen
    assert.equal(bridge.insideShell, true);
    await bridge.invokeNative('is_window_visible', {});
    assert.equal(stub.calls[0].cmd, 'is_window_visible');
  } finally {
    delete globalThis.window;
  }
});

test('invokeQuietly swallows failures and is inert without the bridge', async () => {
  const failing = { __NORVEL__: { core: { invoke: () => Promise.reject(new Error('boom')) } } };
  const throwing = { __NORVEL__: { core: { invoke: () => { throw new Error('sync boom'); } } } };
  for (const [scope, why] of [[failing, 'rejecting call'], [throwing, 'throwing call'], [{}, 'no bridge']]) {
    globalThis.window = scope;
    try {
      const bridge = await import(`../../main/spine/bridge.js?quiet=${why}`);
      assert.equal(await bridge.invokeQuietly('hide_window'), undefined, why);
    } finally {
      delete globalThis.window;
    }
  }
});

test('a message over the native side\'s cap is refused without being sent', async () => {
  assert.equal(MAX_BRIDGE_MESSAGE_BYTES, 4 * 1024 * 1024);
  const refusal = `invalid message: larger than ${MAX_BRIDGE_MESSAGE_BYTES} bytes`;
  const stub = stubBridge();
  const { invokeNative } = bindBridge(stub.scope);
  const cases = [
    ['x'.repeat(MAX_BRIDGE_MESSAGE_BYTES), 'one byte a character'],
    ['\u00e9'.repeat(MAX_BRIDGE_MESSAGE_BYTES / 2), 'two bytes a character: over in bytes, not in length'],
    ['\u{1F600}'.repeat(MAX_BRIDGE_MESSAGE_BYTES / 4), 'four bytes a surrogate pair'],
  ];
  for (const [text, why] of cases) {
    await assert.rejects(invokeNative('report_text', { text }), (error) => error === refusal, why);
  }
  assert.equal(stub.calls.length, 0, 'nothing reached the native side');

  const fits = 'x'.repeat(MAX_BRIDGE_MESSAGE_BYTES - 200);
  assert.deepEqual(await invokeNative('report_text', { text: fits }), { ok: 'report_text' });
  assert.equal(stub.calls.length, 1, 'a message under the cap goes out');
});
