// Launch at log-on as the page keeps it: the state the switch shows (`uiState.startup`), the sync
// at start-up that restores a launch the user once chose and that disappeared behind the
// program's back, and setting it. The native side reports {enabled, status, message}; a status
// other than "enabled" or "disabled" (the desktop or a policy decides) is never overridden.
// Everything here needs the bridge; in a browser the state keeps its initial value.
import { errorText } from '../usage/connector.js';

export const LAUNCH_AT_LOGIN_KEY = 'norvel.launchAtLogin.enabled';

// What the sync does with the stored choice and the native status: "none", "remember" or
// "restore".
export function launchAtLoginDecision(stored, status) {
  if (status !== 'enabled' && status !== 'disabled') return 'none';
  if (stored === null || stored === undefined) return 'remember';
  if (stored === '1' && status === 'disabled') return 'restore';
  return 'none';
}

const startupOf = (reply, fallbackStatus) => ({
  enabled: reply?.enabled === true,
  status: typeof reply?.status === 'string' && reply.status ? reply.status : fallbackStatus,
  message: typeof reply?.message === 'string' ? reply.message : '',
  loading: false,
});

function readStored(storage) {
  try {
    return storage.getItem(LAUNCH_AT_LOGIN_KEY);
  } catch {
    return null;
  }
}

function writeStored(storage, enabled) {
  try {
    storage.setItem(LAUNCH_AT_LOGIN_KEY, enabled ? '1' : '0');
  } catch {
    // The choice is restored from the native state next time.
  }
}

// The start-up sync (also run by the first-run setup).
//   state: the page state (`startup`); invoke: the native call or null; storage; render().
export async function syncLaunchAtLogin({ state, invoke, storage, render = () => {} }) {
  if (!invoke) return;
  state.startup = { ...state.startup, loading: true };
  try {
    let current = await invoke('get_launch_at_login', {});
    const decision = launchAtLoginDecision(readStored(storage), current?.status);
    if (decision === 'restore') current = await invoke('set_launch_at_login', { enabled: true });
    else if (decision === 'remember') writeStored(storage, current?.enabled === true);
    state.startup = startupOf(current, 'unknown');
  } catch (error) {
    state.startup = { enabled: false, status: 'error', message: errorText(error), loading: false };
  }
  render();
}

// Sets launch at log-on to `enabled` (the switch, and the first-run setup when it is off).
//   track(event, properties): telemetry.
export async function setLaunchAtLogin(enabled, { state, invoke, storage, track = () => {}, render = () => {} }) {
  if (!invoke) return;
  state.startup = { ...state.startup, loading: true };
  render();
  try {
    const reply = await invoke('set_launch_at_login', { enabled });
    state.startup = startupOf(reply, enabled ? 'enabled' : 'disabled');
    writeStored(storage, state.startup.enabled);
    track('startup_toggled', { enabled: state.startup.enabled });
  } catch (error) {
    state.startup = { ...state.startup, status: 'error', message: errorText(error), loading: false };
  }
  render();
}
