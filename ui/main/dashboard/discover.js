// The discover view: the news or store feed in the auxiliary window. The discover feed fills its
// body.
import { renderAuxWindow } from '../spine/screens.js';

export function renderDiscoverView(ctx) {
  const title = ctx.l(ctx.state.discover.mode === 'store' ? 'discoverStoreTitle' : 'discoverNewsTitle');
  return renderAuxWindow(ctx, { title });
}
