// The page's update check and install: the throttled check over `uiState.update` (at start-up,
// once a day, and forced by the Updates tab's "Check"), and the install of a verified update
// through the native side.
import { openExternalLink, refuseLink, showToast } from '../spine/actions.js';
import { insideShell, invokeNative } from '../spine/bridge.js';
import { LATEST_RELEASE_URL, RELEASE_LIST_URL, releasePageUrl, UPDATE_CHECK_INTERVAL_MS } from '../spine/constants.js';
import { flushTelemetry, refreshProviderStatus, trackEvent } from '../spine/hooks.js';
import { translate } from '../spine/locale.js';
import { renderApp } from '../spine/render.js';
import { timedFetch } from '../spine/requests.js';
import { uiState } from '../spine/state.js';
import { createUpdateChecker, runUpdateCheck } from './updates.js';

// A request of the page itself: never cached, aborted after the default time; the body as JSON
// (undefined when it is not JSON).
async function fetchJson(url, headers) {
  const response = await timedFetch(url, { cache: 'no-store', headers });
  let json;
  try {
    json = await response.json();
  } catch {
    json = undefined;
  }
  return { status: response.status, json };
}

const nativeManifest = (url) => invokeNative('fetch_update_manifest', { url });

export const checkForUpdate = createUpdateChecker({
  holder: uiState,
  storage: globalThis.localStorage,
  check: () => runUpdateCheck({ listUrl: RELEASE_LIST_URL, fetchJson, nativeManifest: invokeNative ? nativeManifest : null }),
  render: () => renderApp(),
  track: (name, props) => trackEvent(name, props),
});

// Start-up: the first check, not forced; its result shows with the next render.
export function startUpdateCheck() {
  checkForUpdate(false).then(() => renderApp(), () => {});
}

// Once a day: the check, not forced, then a render.
export function armUpdateCheckTimer() {
  setInterval(() => {
    checkForUpdate(false).then(() => renderApp(), () => {});
  }, UPDATE_CHECK_INTERVAL_MS);
}

// "Check": the provider status refresh, forced, which ends with a forced update check; while a
// refresh is already under way, the forced update check alone. The panel shows "Checking" at once,
// and a check that fails says so in a notice too (offline, the panel would read as before).
export async function checkUpdatesNow() {
  const refreshing = uiState.intelligence?.loading === true;
  uiState.update = { ...uiState.update, state: 'checking' };
  renderApp();
  await (refreshing ? checkForUpdate(true) : refreshProviderStatus({ force: true })).catch(() => {});
  // A refresh that began meanwhile ends without its check: the check runs here then.
  if (uiState.update.state === 'checking') await checkForUpdate(true).catch(() => {});
  if (uiState.update.state === 'error') showToast(translate('updateCheckFailed'));
  renderApp();
}

// The release page of an update: opened only when it is one of the release repository's pages;
// any other address the release list named is refused, with a notice that says so.
function openReleasePage(update, open, refuse) {
  const named = update.url || LATEST_RELEASE_URL;
  const url = releasePageUrl(named);
  if (url === null) refuse(named);
  else open(url);
}

// "Install update": the native side downloads the installer, checks its SHA-256, starts it and
// quits. Without an installer that runs here, the release page opens instead. When the native side
// fails, its message shows as a toast and the release page opens in the browser: the installer's
// own download URL is not offered again, since the file behind it may be the one that just failed
// its check.
//   holder: the page state (`update`); invoke(command, args) or null outside the shell;
//   open(url); refuse(url): the notice for an address not opened; toast(text); track(event,
//   props); flush(): hands the telemetry queue over; unknown(): the text of an unknown failure.
export function createUpdateInstaller({ holder, invoke, open, refuse, toast, track, flush, unknown }) {
  return async function installUpdate() {
    const update = holder.update;
    if (!update.downloadUrl || !update.hasInstaller) {
      openReleasePage(update, open, refuse);
      return;
    }
    track('update_installed', { version: update.version || 'unknown' });
    await Promise.resolve()
      .then(flush)
      .catch(() => {});
    if (invoke) {
      try {
        await invoke('install_update', { url: update.downloadUrl, expectedSha256: update.installerSha256 || '' });
        return;
      } catch (error) {
        toast(String(error?.message ?? error ?? '') || unknown());
      }
    }
    openReleasePage(update, open, refuse);
  };
}

export const installUpdate = createUpdateInstaller({
  holder: uiState,
  invoke: insideShell ? invokeNative : null,
  open: openExternalLink,
  refuse: refuseLink,
  toast: showToast,
  track: (name, props) => trackEvent(name, props),
  flush: flushTelemetry,
  unknown: () => translate('unknown'),
});
