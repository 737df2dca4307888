// The main page's script. Evaluating this module is the page's whole start-up; for now it binds
// the bridge and reads the snapshot once.
import { invokeNative } from './spine/bridge.js';

if (invokeNative) {
  invokeNative('get_snapshot', {}).catch(() => undefined);
}
