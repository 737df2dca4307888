// The Reflect screen: one state card (off, or waiting for its first analysis) and its actions.
// Neither button has anything to run here: each says what Reflect still needs from the connector.
import { showToast } from '../spine/actions.js';
import { translate } from '../spine/locale.js';
import { button, caption, card, cardHeader, moduleScreen } from '../spine/card-kit.js';
import { rerendered } from './rerender.js';

export const reflectActions = Object.freeze({
  'history-reflect-retry': rerendered(() => {}),
  'history-reflect-enable': () => showToast(translate('reflectEnableNeeds')),
  'history-reflect-analyze': () => showToast(translate('reflectAnalyzeNeeds')),
});

export function renderReflectScreen(ctx) {
  const empty = ctx.reflect.phase === 'empty';
  const [title, text, label, action] = empty
    ? ['reflectEmptyTitle', 'reflectEmptyNoEligible', 'reflectAnalyzeNow', 'history-reflect-analyze']
    : ['reflectDisabledTitle', 'reflectDisabledWindows', 'reflectEnable', 'history-reflect-enable'];
  const state = card(`${cardHeader(ctx.l(title), { ctx, icon: 'sparkles' })}<p>${ctx.html(ctx.l(text))}</p>${button(ctx.l(label), action, { ctx, kind: 'primary' })}`, {
    className: `history-card history-reflect-state ${empty ? 'empty' : 'disabled'}`,
  });
  const accessory = button(ctx.l('reflectRetry'), 'history-reflect-retry', { ctx, icon: 'refresh' });
  return moduleScreen(ctx.l('dashboardReflect'), `${state}${caption(ctx.l('reflectFooter'), 'history-reflect-footer')}`, { accessory, route: 'history/reflect' });
}
