// The long-lived usage stores (daily history, hourly usage, project days), loaded at start. The
// usage history fills this in; until then the page starts with empty stores.
import { emptyUsageStores } from '../spine/state.js';

export function loadUsageHistoryStores(storage) {
  void storage;
  return emptyUsageStores();
}
