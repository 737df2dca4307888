// The provider detail window's frame, with its way back to the providers list. The provider
// detail fills its body.
export function renderProviderDetail(ctx) {
  return `<main class="provider-detail-window"><header class="provider-detail-header"><button type="button" class="soft-button" data-action="providers-close-detail">${ctx.icon('chevron-left')}<span>${ctx.html(ctx.l('softBack'))}</span></button></header></main>`;
}
