// The main page's script. Evaluating this module is the page's whole start-up; for now it binds
// the bridge and reads the snapshot once.
import { invokeNative } from './spine/bridge.js';
// Names every image so the build carries it (the mascot, pin and art views look them up here).
import './spine/images.js';

if (invokeNative) {
  invokeNative('get_snapshot', {}).catch(() => undefined);
}
