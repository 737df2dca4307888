// The connector install as the page starts it, the outcome of automatic recovery, and the
// version rules that decide whether the connector is behind this release. The connector
// supervision fills in the watch around the install.
import { invokeNative } from '../spine/bridge.js';
import { REQUIRED_CONNECTOR_VERSION } from '../spine/constants.js';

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

function versionParts(value) {
  const text = String(value ?? '').trim().replace(/^[vV]/, '');
  const numeric = text.slice(0, text.search(/[^0-9.]|$/));
  return numeric.split('.').map((part) => {
    const number = Number.parseInt(part, 10);
    return Number.isFinite(number) ? number : 0;
  });
}

// 1, -1 or 0 as version a is newer than, older than or equal to version b.
export function compareVersions(a, b) {
  const left = versionParts(a);
  const right = versionParts(b);
  const length = Math.max(left.length, right.length, 3);
  for (let i = 0; i < length; i++) {
    const difference = (left[i] ?? 0) - (right[i] ?? 0);
    if (difference !== 0) return difference > 0 ? 1 : -1;
  }
  return 0;
}

// The snapshot's connector version when the connector answered and the version begins with a
// dotted number; else the empty text.
export function usableConnectorVersion(snapshot, source) {
  if (source !== 'connector') return '';
  const version = typeof snapshot?.connectorVersion === 'string' ? snapshot.connectorVersion.trim() : '';
  return /^\d+(\.\d+)+/.test(version) ? version : '';
}

// Whether the connector is behind the version this release expects (equal versions count as
// behind only when the connector says it needs an update).
export function versionNeedsAutoInstall(snapshot, source, expected = REQUIRED_CONNECTOR_VERSION) {
  const version = usableConnectorVersion(snapshot, source);
  if (!version) return false;
  const order = compareVersions(version, expected);
  if (order !== 0) return order < 0;
  return snapshot?.requiresConnectorUpdate === true;
}

// The connector update row shown above the usage when the connector is missing, behind or failed
// to install. The connector supervision fills it in.
export function renderConnectorUpdateRow({ prominent = true } = {}) {
  void prominent;
  return '';
}
