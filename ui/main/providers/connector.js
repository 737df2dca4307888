// The connector install as the page starts it, and the outcome of automatic recovery. The
// connector supervision fills in the watch around the install.
import { invokeNative } from '../spine/bridge.js';

// Starts the connector install. `trigger` says who asked ("user" or an automatic recovery).
export async function installConnector({ trigger }) {
  void trigger;
  if (!invokeNative) throw new Error('the connector install needs the desktop program');
  return invokeNative('install_connector', {});
}

// Records whether an automatic recovery of the connector succeeded.
export function recordAutoRecoveryOutcome(succeeded) {
  void succeeded;
}

// An install failure caused by the connector's embedded Python.
export const isEmbeddedPythonFailure = (message) => /embedded_python_failed/i.test(String(message ?? ''));
