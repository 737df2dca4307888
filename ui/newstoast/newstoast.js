// The news-toast page's script. Toasts arrive as an event, or wait in the native side for a page
// that has just been created; without the bridge the page shows nothing.
import { invokeNative, listenNative } from '../main/spine/bridge.js';

const addToast = () => {};

if (listenNative) {
  Promise.resolve(listenNative('news-toast', (event) => addToast(event?.payload ?? {}))).catch(() => {});
}
if (invokeNative) {
  Promise.resolve(invokeNative('take_pending_news_toast', {}))
    .then((toast) => {
      if (toast) addToast(toast);
    })
    .catch(() => {});
}
