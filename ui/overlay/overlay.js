// The overlay page's script. The companion bar renders from these events; without the bridge the
// page stays as it is.
import { listenNative } from '../main/spine/bridge.js';

const handlers = {
  'overlay-data': () => {},
  'overlay-bubble': () => {},
  'snapshot-updated': () => {},
};

if (listenNative) {
  for (const name of Object.keys(handlers)) {
    Promise.resolve(listenNative(name, (event) => handlers[name](event?.payload ?? {}))).catch(() => {});
  }
}
