// The agent hub's operations: reading the summary, registering this device (by the user and once
// after sign-in), the daily rollup, the quota snapshot after snapshots, renaming and removing
// devices. The page state, storage, native call, account API, clock and texts are passed in.
import { HUB_SUMMARY_FRESHNESS_MS, QUOTA_UPLOAD_SPACING_MS, SNAPSHOT_AGE_LIMIT_MS } from '../spine/constants.js';
import { isPlainObject } from '../usage/numbers.js';
import { isSnapshotFresh, snapshotTime } from '../usage/snapshot-model.js';
import { localDayKey } from '../spine/time.js';
import {
  deviceRecord,
  HUB_CACHE_KEY,
  identityDeviceId,
  isLiveSummary,
  readAccountCache,
  ROLLUP_ENABLED_KEY,
  ROLLUP_LAST_DAY_KEY,
  rollupRows,
  summaryDevices,
  writeAccountCache,
} from './hub-model.js';
import { quotaUploadBody } from './quota-rows.js';

const swallow = () => {};

// deps:
//   state: the page state (hub, account, deviceIdentity, snapshot, history, selectedHubDevice);
//   storage; invoke: the native command call, or undefined; api: the account API calls;
//   token(): the caller's token; now(): epoch ms; translate; trackEvent; render();
//   showsDevices(): the dashboard shows the devices screen; recordHistory(snapshot): records the
//   snapshot into the usage history.
export function createHub(deps) {
  const { state, storage, invoke, api, token, now, translate, trackEvent, render } = deps;
  let autoRegistered = false;
  const quotaUpload = { lastAttemptAt: 0, busy: false };

  const signedIn = () => state.account?.status === 'signedIn';
  const withToken = () => signedIn() && token() !== '';

  function leaveMarks() {
    state.hub.renamingDeviceId = '';
    state.hub.renameDraft = '';
    state.hub.removingDeviceId = '';
  }

  async function refreshHub(force = false) {
    if (state.hub.loading) return;
    if (!force && now() - state.hub.fetchedAt < HUB_SUMMARY_FRESHNESS_MS) return;
    state.hub.loading = true;
    state.hub.error = '';
    if (!withToken()) {
      state.hub.summary = null;
      state.hub.source = 'needsSignIn';
      state.hub.fetchedAt = now();
    } else {
      try {
        const reply = await api.homeSummary({ days: 30 });
        if (!isLiveSummary(reply)) throw new Error('no live summary');
        state.hub.summary = reply;
        state.hub.source = summaryDevices(reply).length > 0 ? 'serverLive' : 'empty';
        writeAccountCache(storage, HUB_CACHE_KEY, state.account, reply, now());
      } catch {
        const cached = readAccountCache(storage, HUB_CACHE_KEY, state.account);
        if (signedIn() && summaryDevices(cached).length > 0) {
          state.hub.summary = cached;
          state.hub.source = 'serverCached';
          state.hub.error = translate('hubCachedNotice');
        } else {
          state.hub.summary = null;
          state.hub.source = signedIn() ? 'failed' : 'needsSignIn';
          state.hub.error = signedIn() ? translate('hubLiveFetchFailed') : '';
        }
        leaveMarks();
      }
      state.hub.fetchedAt = now();
    }
    state.hub.loading = false;
    if (deps.showsDevices()) render();
  }

  async function ensureIdentity() {
    if (identityDeviceId(state.deviceIdentity) !== '' || !invoke) return;
    try {
      state.deviceIdentity = (await invoke('get_device_identity', {})) ?? null;
    } catch {
      // Registration then sends no device id, as the service allows.
    }
  }

  async function registerDevice() {
    if (!withToken()) {
      state.hub.status = translate('hubNeedsSignIn');
      render();
      return;
    }
    state.hub.registering = true;
    state.hub.status = '';
    render();
    await ensureIdentity();
    try {
      const reply = await api.registerDevice(deviceRecord(state.deviceIdentity));
      const demo = reply?.demo === true;
      state.hub.status = translate(demo ? 'hubSourceDemo' : 'hubDeviceRegistered');
      trackEvent('agent_hub_device_registered', { mode: demo ? 'demo' : 'live' });
      await refreshHub(true);
    } catch {
      state.hub.status = translate('hubDeviceRegisterFailed');
      trackEvent('agent_hub_device_registration_failed');
    }
    state.hub.registering = false;
    render();
  }

  // Once per page life after a sign-in; a failure is tried again at the next sync.
  async function autoRegisterDevice() {
    if (autoRegistered || !withToken()) return;
    await ensureIdentity();
    if (identityDeviceId(state.deviceIdentity) === '') return;
    try {
      const reply = await api.registerDevice(deviceRecord(state.deviceIdentity));
      autoRegistered = true;
      trackEvent('agent_hub_device_registered', { mode: reply?.demo === true ? 'demo' : 'live', trigger: 'auto' });
      await refreshHub(true);
    } catch {
      trackEvent('agent_hub_device_registration_failed', { trigger: 'auto' });
    }
  }

  async function uploadRollup() {
    if (!withToken()) {
      state.hub.status = translate('hubNeedsSignIn');
      render();
      return;
    }
    const today = localDayKey(new Date(now()));
    if (storage.getItem(ROLLUP_LAST_DAY_KEY) === today || state.hub.syncingRollup) return;
    if (state.snapshot) deps.recordHistory(state.snapshot);
    const rows = rollupRows(state.history, new Date(now()));
    if (rows.length === 0) {
      state.hub.status = translate('hubRollupSkipped');
      render();
      return;
    }
    state.hub.syncingRollup = true;
    state.hub.status = translate('hubRollupUploading');
    render();
    try {
      await api.usageRollup(rows);
      storage.setItem(ROLLUP_ENABLED_KEY, '1');
      storage.setItem(ROLLUP_LAST_DAY_KEY, today);
      state.hub.rollupEnabled = true;
      state.hub.status = translate('hubRollupUploaded');
      trackEvent('agent_hub_rollup_uploaded', { days: rows.length });
      await refreshHub(true);
    } catch {
      state.hub.status = translate('hubRollupFailed');
      trackEvent('agent_hub_rollup_upload_failed');
    }
    state.hub.syncingRollup = false;
    render();
  }

  async function uploadRollupIfEnabled() {
    if (state.hub.rollupEnabled && withToken()) await uploadRollup().catch(swallow);
  }

  function setRollupEnabled(enabled) {
    state.hub.rollupEnabled = enabled;
    storage.setItem(ROLLUP_ENABLED_KEY, enabled ? '1' : '0');
    if (enabled) uploadRollup().catch(swallow);
    render();
  }

  // The quota rows of a recent snapshot, at most every five minutes unless forced. Answers
  // whether it uploaded; a failed upload rejects.
  async function uploadQuotaSnapshot(snapshot, { force = false } = {}) {
    const at = now();
    if (!withToken() || !isPlainObject(snapshot?.providers) || Object.keys(snapshot.providers).length === 0) return false;
    if (!isSnapshotFresh(snapshot, at, 120_000)) return false;
    const time = snapshotTime(snapshot);
    if (time === null || at - time > SNAPSHOT_AGE_LIMIT_MS || quotaUpload.busy) return false;
    if (!force && at - quotaUpload.lastAttemptAt < QUOTA_UPLOAD_SPACING_MS) return false;
    const body = quotaUploadBody(snapshot);
    if (body.quotas.length === 0) return false;
    quotaUpload.busy = true;
    quotaUpload.lastAttemptAt = at;
    try {
      await api.quotaSnapshot(body);
      trackEvent('pro_quota_snapshot_uploaded', { rows: body.quotas.length });
      return true;
    } catch (error) {
      trackEvent('pro_quota_snapshot_upload_failed');
      throw error;
    } finally {
      quotaUpload.busy = false;
    }
  }

  function resetQuotaUploadGuard() {
    quotaUpload.lastAttemptAt = 0;
    quotaUpload.busy = false;
  }

  // A device of a live summary, while signed in with a token: only these are renamed or removed.
  function manageableDevice(id) {
    if (!id || state.hub.source !== 'serverLive' || !withToken()) return null;
    return summaryDevices(state.hub.summary).find((entry) => String(entry.id ?? entry.device_id ?? entry.deviceId ?? '') === id) ?? null;
  }

  function startDeviceRename(id) {
    const device = manageableDevice(id);
    if (!device) return;
    state.hub.renamingDeviceId = id;
    state.hub.renameDraft = String(device.name ?? device.display_name ?? device.displayName ?? id);
    state.hub.removingDeviceId = '';
    render();
  }

  function cancelDeviceRename() {
    state.hub.renamingDeviceId = '';
    state.hub.renameDraft = '';
    render();
  }

  async function saveDeviceRename(fieldValue) {
    const id = state.hub.renamingDeviceId;
    if (state.hub.mutatingDevice || !manageableDevice(id)) return;
    const name = String(fieldValue ?? state.hub.renameDraft ?? '').trim();
    if (name === '') return;
    state.hub.mutatingDevice = true;
    state.hub.status = '';
    render();
    try {
      await api.updateDevice(id, name);
      state.hub.renamingDeviceId = '';
      state.hub.renameDraft = '';
      state.hub.status = translate('hubDeviceRenamed');
      trackEvent('agent_hub_device_renamed');
      await refreshHub(true);
    } catch {
      state.hub.status = translate('hubDeviceRenameFailed');
      trackEvent('agent_hub_device_rename_failed');
    }
    state.hub.mutatingDevice = false;
    render();
  }

  // Removes a device the user confirmed.
  async function removeDevice(id) {
    if (!manageableDevice(id)) return;
    state.hub.removingDeviceId = id;
    state.hub.renamingDeviceId = '';
    state.hub.renameDraft = '';
    if (state.hub.mutatingDevice) return;
    state.hub.mutatingDevice = true;
    state.hub.status = '';
    render();
    try {
      await api.removeDevice(id);
      if (state.selectedHubDevice === id) state.selectedHubDevice = '';
      state.hub.removingDeviceId = '';
      state.hub.status = translate('hubDeviceRemoved');
      trackEvent('agent_hub_device_removed');
      await refreshHub(true);
    } catch {
      state.hub.status = translate('hubDeviceRemoveFailed');
      trackEvent('agent_hub_device_remove_failed');
    }
    state.hub.mutatingDevice = false;
    render();
  }

  // What signing out leaves of the state.hub.
  function signOutReset() {
    autoRegistered = false;
    state.hub.summary = null;
    state.hub.source = 'needsSignIn';
    state.hub.error = '';
    state.hub.status = '';
    leaveMarks();
    storage.removeItem(HUB_CACHE_KEY);
  }

  return {
    refreshHub,
    registerDevice,
    autoRegisterDevice,
    uploadRollup,
    uploadRollupIfEnabled,
    setRollupEnabled,
    uploadQuotaSnapshot,
    resetQuotaUploadGuard,
    startDeviceRename,
    cancelDeviceRename,
    saveDeviceRename,
    removeDevice,
    signOutReset,
    quotaUpload,
  };
}
