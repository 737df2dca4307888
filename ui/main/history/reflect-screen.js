// The Reflect screen's actions. "Analyze now" has nothing to run: the connector offers no
// session data here.
import { translate } from '../spine/locale.js';
import { uiState } from '../spine/state.js';
import { rerendered } from './rerender.js';

export const reflectActions = Object.freeze({
  'history-reflect-retry': rerendered(() => {}),
  'history-reflect-enable': rerendered(() => {
    uiState.toast = translate('reflectDisabledWindows');
  }),
  'history-reflect-analyze': () => {},
});
