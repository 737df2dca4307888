// The page's copy of the connector's provider settings (which providers it scans, which desktop
// app it reads) and their write path. Toggles show at once, rapid toggles go out as one batch,
// every write runs after the one before it, and each write is followed by a re-read. Loads and
// re-reads that overlap a write are recognised by a generation number and leave newer state alone.
//
// Through the bridge the native commands do the reading and writing; without it (browser preview)
// the page reads and writes the connector's /v1/config itself. Failures are reduced to two codes:
// "requires_update" (the connector is too old) and "could_not_reach".
import { CONNECTOR_CONFIG_URL } from '../spine/constants.js';
import { hasCapability } from '../usage/aggregation.js';
import { isPlainObject } from '../usage/numbers.js';
import { errorText } from '../usage/connector.js';

export const CONFIG_LOAD_SPACING_MS = 30_000;

const noop = () => {};
const dictionary = () => Object.create(null);

// A null-prototype copy of an object's own entries; anything else gives an empty one.
function copyMap(value) {
  const copy = dictionary();
  if (isPlainObject(value)) for (const [key, entry] of Object.entries(value)) copy[key] = entry;
  return copy;
}

export const configErrorCode = (error) => (errorText(error).includes('requires_update') ? 'requires_update' : 'could_not_reach');

// Whether the views may change the connector's provider settings.
export function managementAvailable(state) {
  if (state?.providerConfig?.writeError === 'requires_update') return false;
  if (!state?.snapshot) return true;
  return hasCapability(state.snapshot, 'config.providers') || hasCapability(state.snapshot, 'connector.config');
}

// True unless the configuration switches the provider off.
export function providerEnabled(config, id) {
  const entry = config?.providers?.[id];
  return !(isPlainObject(entry) && entry.enabled === false);
}

// The configuration store of one page.
//   state: the page state (`providerConfig`, `snapshot`, `toast`); invoke: the native call or null;
//   fetch: the page's fetch (browser path); now(): epoch ms; render(): redraws;
//   refreshSnapshot(): re-reads the snapshot after a write; t: texts; toast(text): shows a notice;
//   track(event, properties): telemetry.
export function createProviderConfigStore({
  state,
  invoke = null,
  fetch = globalThis.fetch,
  now = () => Date.now(),
  render = noop,
  refreshSnapshot = async () => {},
  t,
  toast = (text) => {
    state.toast = text;
  },
  track = noop,
}) {
  const config = () => state.providerConfig;
  let server = dictionary();
  const pending = new Map();
  let queue = Promise.resolve();
  let generation = 0;
  let writes = 0;
  let loads = 0;
  let reconciliations = 0;
  let flush = null;

  const updateLoading = () => {
    config().loading = writes + loads + reconciliations > 0;
  };

  // Each job starts once the one before it has settled, whatever its outcome.
  function enqueue(job) {
    generation += 1;
    const run = queue.then(() => job());
    queue = run.then(noop, noop);
    return run;
  }

  // ---- Reading and writing the envelope ----

  async function request(method, envelope) {
    const headers = { Accept: 'application/json' };
    if (envelope) headers['Content-Type'] = 'application/json';
    const response = await fetch(CONNECTOR_CONFIG_URL, {
      method,
      cache: 'no-store',
      headers,
      body: envelope ? JSON.stringify(envelope) : undefined,
    });
    if (response.status === 404) throw new Error('requires_update');
    if (!response.ok) throw new Error('could_not_reach');
    return response.json();
  }

  async function readEnvelope() {
    const envelope = invoke ? await invoke('get_provider_config', {}) : await request('GET');
    if (!isPlainObject(envelope)) throw new Error('could_not_reach');
    return envelope;
  }

  // Read, change, write back the whole document (browser path).
  async function rewrite(change) {
    const envelope = await readEnvelope();
    if (!isPlainObject(envelope.providers)) throw new Error('could_not_reach');
    change(envelope);
    return request('POST', envelope);
  }

  function writeEnabled(changes) {
    if (invoke) return invoke('set_providers_enabled', { changes });
    return rewrite((envelope) => {
      for (const [id, enabled] of Object.entries(changes)) {
        const entry = isPlainObject(envelope.providers[id]) ? envelope.providers[id] : {};
        envelope.providers[id] = { ...entry, enabled };
      }
    });
  }

  function writePath(id, path) {
    if (invoke) return invoke('set_desktop_app_path', { provider: id, path });
    return rewrite((envelope) => {
      if (!isPlainObject(envelope.desktopApps)) envelope.desktopApps = {};
      const entry = isPlainObject(envelope.desktopApps[id]) ? envelope.desktopApps[id] : {};
      envelope.desktopApps[id] = { ...entry, path };
    });
  }

  // ---- The shown configuration ----

  // The server values with every pending toggle laid over them.
  function recompose() {
    const providers = copyMap(server);
    for (const [id, toggle] of pending) providers[id] = { ...(isPlainObject(server[id]) ? server[id] : {}), enabled: toggle.enabled };
    config().providers = providers;
  }

  function applyEnvelope(envelope) {
    server = copyMap(envelope.providers);
    config().desktopApps = copyMap(envelope.desktopApps);
    if (config().writeError === 'requires_update') config().writeError = '';
    config().loadedAt = now();
    recompose();
  }

  // ---- Loading ----

  // Resolves to true when the view should render again.
  async function loadProviderConfig(force = false) {
    const current = config();
    if (current.loading) return false;
    if (!force && current.loadedAt !== 0 && now() - current.loadedAt < CONFIG_LOAD_SPACING_MS) return false;
    loads += 1;
    updateLoading();
    const started = generation;
    try {
      const envelope = await readEnvelope();
      if (generation !== started) return false;
      applyEnvelope(envelope);
      return true;
    } catch (error) {
      if (generation !== started) return false;
      config().loadedAt = now();
      if (configErrorCode(error) === 'requires_update' && config().writeError !== 'requires_update') {
        config().writeError = 'requires_update';
        return true;
      }
      return false;
    } finally {
      loads -= 1;
      updateLoading();
    }
  }

  // ---- Writing ----

  // After a write: re-read the snapshot and the configuration, then let go of the toggles that
  // were sent, unless another write started meanwhile.
  async function settle() {
    if (writes > 0) return;
    reconciliations += 1;
    updateLoading();
    try {
      await Promise.resolve()
        .then(refreshSnapshot)
        .catch(noop);
      const started = generation;
      let envelope = null;
      try {
        envelope = await readEnvelope();
      } catch {
        // The shown values stay until a later read succeeds.
      }
      if (generation === started && writes === 0) {
        if (envelope) applyEnvelope(envelope);
        for (const [id, toggle] of pending) if (toggle.sent) pending.delete(id);
        recompose();
      }
    } finally {
      reconciliations -= 1;
      updateLoading();
      render();
    }
  }

  // Sends every unsent toggle as one batch, again until none is left.
  async function sendBatches() {
    for (;;) {
      const batch = [...pending].filter(([, toggle]) => !toggle.sent);
      if (batch.length === 0) return;
      for (const [, toggle] of batch) toggle.sent = true;
      const changes = Object.fromEntries(batch.map(([id, toggle]) => [id, toggle.enabled]));
      generation += 1;
      try {
        const reply = await writeEnabled(changes);
        server = copyMap(reply?.providers);
        config().writeError = '';
      } catch (error) {
        const code = configErrorCode(error);
        config().writeError = code;
        for (const [, toggle] of batch) toggle.result.error = code;
        toast(t('providersToggleFailed'));
      }
      recompose();
      render();
    }
  }

  function startFlush() {
    writes += 1;
    const sent = enqueue(sendBatches).finally(() => {
      writes -= 1;
      flush = null;
      updateLoading();
    });
    flush = sent.then(settle, settle);
    return flush;
  }

  // Shows the toggle at once and resolves to its result {error, superseded} once its batch was
  // written and re-read.
  async function setProviderEnabled(id, enabled) {
    if (!id || !managementAvailable(state)) return undefined;
    const previous = pending.get(id);
    if (previous && !previous.sent) previous.result.superseded = true;
    const toggle = { enabled: enabled === true, sent: false, result: { error: '', superseded: false } };
    pending.set(id, toggle);
    config().writeError = '';
    recompose();
    config().loading = true;
    render();
    await (flush ?? startFlush());
    return toggle.result;
  }

  // Saves a desktop app path (an empty or blank one clears it); the shown path changes at once and
  // goes back when the write fails.
  async function setDesktopAppPath(id, path) {
    if (!id || !managementAvailable(state)) return;
    const value = String(path ?? '').trim() || null;
    const before = copyMap(config().desktopApps);
    config().writeError = '';
    const apps = copyMap(config().desktopApps);
    apps[id] = { ...(isPlainObject(apps[id]) ? apps[id] : {}), path: value };
    config().desktopApps = apps;
    writes += 1;
    updateLoading();
    render();
    try {
      await enqueue(async () => {
        try {
          const reply = await writePath(id, value);
          if (isPlainObject(reply)) applyEnvelope(reply);
          toast(t('desktopAppPathSaved'));
          track('desktop_app_path_changed', { provider: id, action: value ? 'save' : 'clear', error: '' });
        } catch (error) {
          config().desktopApps = before;
          config().writeError = configErrorCode(error);
          toast(t('desktopAppPathFailed'));
          track('desktop_app_path_changed', { provider: id, action: value ? 'save' : 'clear', error: config().writeError });
        }
      });
    } finally {
      writes -= 1;
      updateLoading();
    }
    await settle();
  }

  // Asks the native file picker for the provider's desktop app and saves the choice; a cancelled
  // picker changes nothing.
  // A picker that cannot open says why: it needs the desktop program and a connector that takes
  // provider settings.
  async function chooseDesktopApp(id) {
    if (!id) return;
    if (!invoke || !managementAvailable(state)) {
      toast(t(invoke ? 'providersChooseAppNeedsUpdate' : 'providersChooseAppNeedsDesktop'));
      return;
    }
    let path;
    try {
      path = await invoke('choose_desktop_app', { provider: id });
    } catch (error) {
      config().writeError = configErrorCode(error);
      toast(t('desktopAppPathFailed'));
      track('desktop_app_choose_changed', { provider: id, error: config().writeError });
      render();
      return;
    }
    if (typeof path !== 'string' || path.trim() === '') return;
    await setDesktopAppPath(id, path);
    track('desktop_app_choose_changed', { provider: id, error: config().writeError });
  }

  return {
    loadProviderConfig,
    setProviderEnabled,
    setDesktopAppPath,
    chooseDesktopApp,
    providerEnabled: (id) => providerEnabled(config(), id),
    managementAvailable: () => managementAvailable(state),
  };
}
