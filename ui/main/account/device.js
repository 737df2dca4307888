// This device's identity as the native side reports it (null without the bridge or on failure).
import { invokeNative } from '../spine/bridge.js';
import { renderApp } from '../spine/render.js';
import { uiState } from '../spine/state.js';

export function loadDeviceIdentity() {
  if (!invokeNative) return;
  Promise.resolve()
    .then(() => invokeNative('get_device_identity', {}))
    .then(
      (identity) => identity ?? null,
      () => null,
    )
    .then((identity) => {
      uiState.deviceIdentity = identity;
      renderApp();
    });
}
