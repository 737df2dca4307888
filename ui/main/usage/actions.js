// Actions of the usage model: the live-usage request and the model-discovery notice.
import { registerActions } from '../spine/actions.js';
import { clearModelNotice, loadLiveUsage } from './snapshot.js';

registerActions({
  'refresh-live-usage': () => loadLiveUsage(),
  'model-discovery-open': () => clearModelNotice('popover_promo_toast_tapped'),
  'model-discovery-dismiss': () => clearModelNotice('popover_promo_toast_dismissed'),
});
