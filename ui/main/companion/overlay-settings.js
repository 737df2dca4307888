// The overlay settings card of the appearance destination: one setting row per overlay setting,
// drawn from the render context.
import { PROVIDER_DESCRIPTORS } from '../usage/catalogue.js';

function row(ctx, title, subtitle, control, extraClass = '') {
  return `<div class="setup-row${extraClass ? ` ${extraClass}` : ''}"><div class="setup-row-text"><strong>${ctx.html(title)}</strong><small>${ctx.html(subtitle)}</small></div><div class="setup-row-control">${control}</div></div>`;
}

function onOff(ctx, action, on) {
  const label = ctx.l(on ? 'startupDisable' : 'startupEnable');
  return `<button type="button" class="soft-button${on ? ' active-toggle' : ''}" data-action="${action}" aria-pressed="${on}">${ctx.html(label)}</button>`;
}

function choices(ctx, action, attribute, options, chosen, label = '') {
  const aria = label ? ` aria-label="${ctx.html(label)}"` : '';
  const buttons = options
    .map(({ value, title, active = value === chosen }) => {
      return `<button type="button" class="overlay-pos-option${active ? ' active' : ''}" data-action="${action}" ${attribute}="${ctx.html(value)}" aria-pressed="${active}">${ctx.html(title)}</button>`;
    })
    .join('');
  return `<div class="overlay-pos-group" role="group"${aria}>${buttons}</div>`;
}

function slider(ctx, { id, attribute, output, min, max, step, value, title, subtitle }) {
  const label = `<label class="setup-row-text" for="${id}"><strong>${ctx.html(title)}</strong><small>${ctx.html(subtitle)}</small></label>`;
  const control = `<div class="overlay-slider-control"><input type="range" id="${id}" ${attribute} min="${min}" max="${max}" step="${step}" value="${value}"><output ${output} for="${id}">${value}%</output></div>`;
  return `<div class="setup-row overlay-slider-row">${label}<div class="setup-row-control">${control}</div></div>`;
}

export function renderOverlaySettings(ctx) {
  const state = ctx.state;
  const l = (key) => ctx.l(key);
  const rows = [
    row(ctx, l('overlayQuotaStrip'), l('overlayQuotaStripDetail'), onOff(ctx, 'toggle-overlay', state.overlayEnabled)),
    row(ctx, l('overlayRunningAgents'), l('overlayRunningAgentsDetail'), onOff(ctx, 'toggle-overlay-usage', state.overlayShowUsage)),
    row(ctx, l('overlaySystemResources'), l('overlaySystemResourcesDetail'), onOff(ctx, 'toggle-overlay-resources', state.overlayShowResources)),
    row(
      ctx,
      l('overlayPosition'),
      `${l('overlayTop')} / ${l('overlayBottom')}`,
      choices(ctx, 'set-overlay-position', 'data-position', [{ value: 'top', title: l('overlayTop') }, { value: 'bottom', title: l('overlayBottom') }], state.overlayPosition),
    ),
    row(
      ctx,
      l('overlayQuotaWindow'),
      `${l('overlayWeekly')} / ${l('overlayDaily')}`,
      choices(ctx, 'set-overlay-window', 'data-window', [{ value: 'weekly', title: l('overlayWeekly') }, { value: 'daily', title: l('overlayDaily') }], state.overlayUsageWindow),
    ),
    row(
      ctx,
      l('overlayPinnedProviders'),
      l('overlayPinnedProvidersDetail'),
      choices(
        ctx,
        'toggle-overlay-pin',
        'data-provider',
        PROVIDER_DESCRIPTORS.map((provider) => ({ value: provider.key, title: provider.name, active: state.overlayPinnedProviders.includes(provider.key) })),
        null,
      ),
    ),
    row(ctx, l('overlayHideMascot'), l('overlayHideMascotDetail'), onOff(ctx, 'toggle-overlay-mascot', state.overlayHideMascot)),
    slider(ctx, {
      id: 'overlay-opacity-range',
      attribute: 'data-overlay-opacity',
      output: 'data-overlay-opacity-value',
      min: 35,
      max: 100,
      step: 1,
      value: Math.round(state.overlayOpacity * 100),
      title: l('overlayOpacity'),
      subtitle: l('overlayOpacityDetail'),
    }),
    slider(ctx, {
      id: 'overlay-scale-range',
      attribute: 'data-overlay-scale',
      output: 'data-overlay-scale-value',
      min: 75,
      max: 150,
      step: 5,
      value: Math.round(state.overlayScale * 100),
      title: l('overlaySize'),
      subtitle: l('overlaySizeDetail'),
    }),
    row(
      ctx,
      l('overlayTheme'),
      l('overlayThemeDetail'),
      choices(
        ctx,
        'set-overlay-appearance',
        'data-appearance',
        [
          { value: 'system', title: ctx.t('appearanceSystemMac') },
          { value: 'light', title: ctx.t('appearanceLightMac') },
          { value: 'dark', title: ctx.t('appearanceDarkMac') },
        ],
        state.overlayAppearance,
        l('overlayTheme'),
      ),
    ),
    row(ctx, l('overlayReduceMotion'), l('overlayReduceMotionDetail'), onOff(ctx, 'toggle-overlay-reduced-motion', state.overlayReducedMotion)),
    row(
      ctx,
      l('overlaySavedPosition'),
      l(state.overlayCustomX === null ? 'overlaySavedPreset' : 'overlaySavedCustom'),
      `<button type="button" class="text-button" data-action="reset-overlay-position"${state.overlayCustomX === null ? ' disabled' : ''}>${ctx.html(l('overlayResetPosition'))}</button>`,
    ),
  ];
  return `<div class="overlay-settings">${rows.join('')}</div>`;
}
