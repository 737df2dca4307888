// The usage model joins the spine: the snapshot's native events and its reads at start-up, the
// pipeline steps it owns, its actions, and the render context's provider and format entries.
// `main.js` calls addUsageModel once, before the features join.
import { registerActions } from '../spine/actions.js';
import { listenNative } from '../spine/bridge.js';
import { BROWSER_SNAPSHOT_POLL_MS } from '../spine/constants.js';
import { registerContext } from '../spine/context.js';
import { registerNativeEvents } from '../spine/native-events.js';
import { registerSnapshotSteps } from '../spine/pipeline.js';
import { registerStartupSteps } from '../spine/startup.js';
import { providerDisplayName, providerUsagePageUrl } from './catalogue.js';
import { providerDisplayPolicy } from './current.js';
import { formatBytes, formatRelativeTime, formatShortDate, formatShortDateTime } from './format.js';
import { snapshotSource } from './snapshot-model.js';
import { clearModelNotice, discoverModels, handleSnapshotUpdated, loadLiveUsage, recordHistory, refreshSnapshot, sendTelemetrySamples } from './snapshot.js';

export function addUsageModel() {
  registerNativeEvents({
    'snapshot-updated': handleSnapshotUpdated,
    'refresh-requested': () => refreshSnapshot(),
  });
  registerSnapshotSteps({
    'usage-history': recordHistory,
    'telemetry-samples': sendTelemetrySamples,
    'model-discovery': discoverModels,
  });
  registerStartupSteps({
    snapshot: () => refreshSnapshot(),
    // Without the native events the page reads the snapshot itself.
    'snapshot-poll-timer': () => {
      if (!listenNative) setInterval(() => refreshSnapshot(), BROWSER_SNAPSHOT_POLL_MS);
    },
  });
  registerActions({
    refresh: () => refreshSnapshot(),
    'refresh-live-usage': () => loadLiveUsage(),
    'model-discovery-open': () => clearModelNotice('popover_promo_toast_tapped'),
    'model-discovery-dismiss': () => clearModelNotice('popover_promo_toast_dismissed'),
  });
  registerContext({
    providerDisplayPolicy: (ctx) => providerDisplayPolicy(ctx.state),
    providerDisplayName: (ctx) => (id) => providerDisplayName(id, ctx.l('unknown')),
    source: (ctx) => () => snapshotSource(ctx.snapshot),
    'format.bytes': () => formatBytes,
    'format.passHandoffURL': () => providerUsagePageUrl,
    'format.relativeTime': (ctx) => (value) => formatRelativeTime(value, Date.now(), ctx.locale),
    'format.shortDate': () => formatShortDate,
    'format.shortDateTime': () => formatShortDateTime,
  });
}
