// What the user sees of pins: the pins screen of the history destination (board and list), the
// detail dialog, the unlock ceremony and the unlock toast. Each draws from the render context:
// `ctx.pins` (the catalogue, the unlocks and the lookups) and `ctx.state.pins` for the open detail,
// the queues, the badge and the rarity.
import { button, card, cardHeader, chip, moduleScreen, segmented, statTile } from '../spine/card-kit.js';
import { cssUrl, safeUrl } from '../spine/html.js';
import { isPlainObject } from '../usage/numbers.js';
import { findPin, isPinDisabled, PIN_TIERS, pinCategoryIcon, pinConditionText, pinFlavor, pinVisualState } from './pin-catalogue.js';
import { isUnlocked, pinRarityText, unlockMoment } from './pin-unlocks.js';

const HEX_COLOUR = /^#[0-9a-f]{6}$/i;
const pinColour = (pin) => (HEX_COLOUR.test(pin.enamelHex) ? pin.enamelHex : '#6f55ff');

// ---- Building blocks ----

function closeButton(ctx, action, label, className) {
  return `<button type="button" class="soft-icon-button ${className}" data-action="${action}" title="${ctx.html(label)}" aria-label="${ctx.html(label)}">${ctx.icon('x')}</button>`;
}

// The round picture of a pin, `size` px across: the art when there is one, else a disc in the
// pin's colour with its category icon. `needle` adds the ceremony's pin needle.
export function pinMedal(ctx, pin, { art = '', size = 82, state = 'locked', needle = false } = {}) {
  const px = `${size}px`;
  const common = `data-pin-id="${ctx.html(pin.id)}" data-pin-visual-state="${ctx.html(state)}"`;
  const needleHtml = needle ? '<span class="pin-needle" aria-hidden="true"></span>' : '';
  const src = safeUrl(art);
  if (src) {
    const style = `--pin-size:${px};width:${px};height:${px};--pin-art-url:${cssUrl(src)}`;
    return `<span class="pin-medal image tier-${ctx.html(pin.tier)} ${ctx.html(state)}" ${common} data-pin-art="raster" style="${ctx.html(style)}">${needleHtml}<span class="pin-medal-art" aria-hidden="true"></span><img class="pin-medal-image" src="${ctx.html(src)}" alt="" loading="lazy" decoding="async"></span>`;
  }
  return `<span class="pin-medal tier-${ctx.html(pin.tier)} ${ctx.html(state)}" ${common} style="--pin-size:${px};--pin-color:${pinColour(pin)}">${needleHtml}${ctx.icon(pinCategoryIcon(pin.category))}</span>`;
}

const unlockedIn = (ctx, pin) => isUnlocked(ctx.pins.unlocked, pin.id);

// ---- Pins screen ----

function numericDate(moment, locale) {
  try {
    return new Date(moment).toLocaleDateString(locale, { year: 'numeric', month: 'numeric', day: 'numeric' });
  } catch {
    return new Date(moment).toLocaleDateString();
  }
}

function statTiles(ctx, catalog) {
  const enabled = catalog.filter((pin) => !isPinDisabled(pin));
  const unlocked = enabled.filter((pin) => unlockedIn(ctx, pin));
  const percent = enabled.length === 0 ? 0 : Math.round((unlocked.length / enabled.length) * 100);
  const tiles = [statTile(ctx.l('pinsUnlockedLabel'), `${unlocked.length} / ${enabled.length}`, { detail: `${percent}%` })];

  const topTier = PIN_TIERS.find((tier) => unlocked.some((pin) => pin.tier === tier));
  if (topTier) {
    const count = (list) => list.filter((pin) => pin.tier === topTier).length;
    tiles.push(statTile(ctx.l('pinsTileTopRarity'), ctx.pins.tierLabel(topTier), { detail: ctx.l('pinsTierCount', count(unlocked), count(enabled)) }));
  } else {
    tiles.push(statTile(ctx.l('pinsTileTopRarity'), '—', { detail: '—' }));
  }

  let latest = null;
  let latestMoment = -Infinity;
  for (const pin of unlocked) {
    const moment = unlockMoment(ctx.pins.unlocked[pin.id]) ?? -Infinity;
    if (latest === null || moment > latestMoment) {
      latest = pin;
      latestMoment = moment;
    }
  }
  if (latest) {
    const date = Number.isFinite(latestMoment) ? numericDate(latestMoment, ctx.locale) : '—';
    tiles.push(statTile(ctx.l('pinsTileRecent'), ctx.pins.title(latest), { detail: date }));
  } else {
    tiles.push(statTile(ctx.l('pinsTileRecent'), '—', { detail: ctx.l('pinsLockedLabel') }));
  }
  return `<div class="history-pins-tiles">${tiles.join('')}</div>`;
}

function pinItem(ctx, pin, layout) {
  const unlocked = unlockedIn(ctx, pin);
  const disabled = isPinDisabled(pin);
  const classes = ['history-pin-item', layout === 'list' ? 'list' : '', unlocked ? 'unlocked' : 'locked', disabled ? 'disabled' : ''].filter(Boolean).join(' ');
  const shown = unlocked ? 'unlocked' : 'locked';
  const art = safeUrl(ctx.pins.artUrl(pin));
  const medal = art
    ? `<span class="history-pin-medal ${shown}"><img src="${ctx.html(art)}" alt="" loading="lazy" decoding="async"></span>`
    : `<span class="history-pin-medal ${shown} fallback" style="--pin-color:${pinColour(pin)}">${ctx.icon('pin')}</span>`;
  const sub = disabled ? ctx.l('pinsDisabledLabel') : unlocked ? ctx.pins.tierLabel(pin.tier) : ctx.l('pinsLockedLabel');
  return `<button type="button" class="${classes}" data-action="history-pins-detail" data-pin="${ctx.html(pin.id)}" data-key="pin-${ctx.html(pin.id)}">${medal}<span class="history-pin-text"><strong>${ctx.html(ctx.pins.title(pin))}</strong><small>${ctx.html(sub)}</small></span></button>`;
}

function pinSection(ctx, key, heading, pins, layout) {
  const unlocked = pins.filter((pin) => unlockedIn(ctx, pin)).length;
  const items = pins.map((pin) => pinItem(ctx, pin, layout)).join('');
  return `<section class="history-pin-section ${layout}" data-key="pins-${ctx.html(key)}"><header class="history-pin-section-head"><strong>${ctx.html(heading)}</strong><small>${unlocked}/${pins.length}</small></header><div class="history-pin-grid ${layout}">${items}</div></section>`;
}

function pinSections(ctx, catalog, layout) {
  if (layout === 'list') {
    const categories = [...new Set(catalog.map((pin) => pin.category))];
    return categories.map((category) => pinSection(ctx, category, ctx.pins.categoryLabel(category), catalog.filter((pin) => pin.category === category), layout)).join('');
  }
  return PIN_TIERS.map((tier) => [tier, catalog.filter((pin) => pin.tier === tier)])
    .filter(([, pins]) => pins.length > 0)
    .map(([tier, pins]) => pinSection(ctx, tier, ctx.pins.tierLabel(tier), pins, layout))
    .join('');
}

export function renderPinsScreen(ctx) {
  const layout = ctx.state.pins.viewMode === 'list' ? 'list' : 'board';
  const catalog = ctx.pins.catalog;
  const accessory = segmented(
    [
      { id: 'board', title: ctx.l('pinsViewBoard') },
      { id: 'list', title: ctx.l('pinsViewList') },
    ],
    layout,
    'history-pins-view',
    ctx.l('pinsTitle'),
  );
  const body = `${cardHeader(ctx.l('pinsTitle'), { subtitle: ctx.l('pinsSubtitle') })}<p class="history-pins-note">${ctx.html(ctx.l('pinsCatalogNote'))}</p>${pinSections(ctx, catalog, layout)}`;
  return moduleScreen(ctx.t('dashboardPins'), statTiles(ctx, catalog) + card(body, { className: 'history-pins-card' }), { accessory, route: 'history/pins' });
}

// ---- Detail ----

export function renderPinDetail(ctx) {
  const pins = ctx.state.pins;
  const pin = pins.selectedPinId ? findPin(pins.selectedPinId, pins.remoteOverlay) : null;
  if (!pin) return '';
  const time = isUnlocked(pins.unlocked, pin.id) ? pins.unlocked[pin.id] : null;
  const disabled = isPinDisabled(pin);
  const usable = time !== null && !disabled;
  const moment = time === null ? null : unlockMoment(time);
  const unlockedText = disabled ? ctx.l('pinsDisabledLabel') : time === null ? ctx.l('pinsLockedLabel') : moment === null ? '—' : new Date(moment).toLocaleDateString();
  const rarity = isPlainObject(pins.rarity) && Object.hasOwn(pins.rarity, pin.id) ? pins.rarity[pin.id] : undefined;
  const title = ctx.pins.title(pin);
  const fact = (label, value) => `<div><dt>${ctx.html(label)}</dt><dd>${ctx.html(value)}</dd></div>`;
  const badgeLabel = pins.badgePinId === pin.id ? ctx.l('pinsBadgeSelected') : ctx.l('pinsUseBadge');
  return `<div class="modal-backdrop pin-detail-backdrop" data-key="pin-detail"><section class="pin-detail-modal" data-modal="pin-detail" role="dialog" aria-modal="true" aria-labelledby="pin-detail-title"><header class="pin-detail-head">${ctx.icon('pin')}<span><h2 id="pin-detail-title">${ctx.html(title)}</h2><small>${ctx.html(`${String(pin.tier).toUpperCase()} · ${ctx.pins.categoryLabel(pin.category)}`)}</small></span>${closeButton(ctx, 'close-pin-detail', ctx.l('pinsCloseDetail'), 'pin-detail-close')}</header><div class="pin-detail-medal">${pinMedal(ctx, pin, { art: ctx.pins.artUrl(pin), size: 164, state: pinVisualState(pin, time !== null) })}</div><p class="pin-detail-flavor">${ctx.html(pinFlavor(pin, ctx.locale))}</p><dl class="pin-detail-facts">${fact(ctx.l('pinsConditionLabel'), pinConditionText(pin, ctx.locale))}${fact(ctx.l('pinsUnlockDateLabel'), unlockedText)}${fact(ctx.l('pinsRarityLabel'), pinRarityText(rarity, ctx.l))}</dl><div class="pin-detail-actions">${button(ctx.l('pinsSaveCard'), 'save-pin-card', { kind: 'primary', attributes: { 'data-pin': pin.id, 'data-dialog-initial-focus': true, disabled: !usable } })}${button(badgeLabel, 'pin-use-badge', { attributes: { 'data-pin': pin.id, disabled: !usable } })}</div></section></div>`;
}

// ---- Ceremony and toast ----

// "Pin unlocked", and how many more wait behind the one shown.
const unlockKicker = (ctx, queued) => (queued > 0 ? `${ctx.l('pinsCeremonyKicker')} · ${ctx.l('pinsCeremonyQueued', queued)}` : ctx.l('pinsCeremonyKicker'));

// The views that show the pin toast; in the dashboard it waits while a ceremony is shown.
const TOAST_VIEWS = Object.freeze(['popover', 'settings', 'dashboard']);

export function renderPinCeremony(ctx) {
  const pins = ctx.state.pins;
  if (ctx.state.view !== 'dashboard' || !pins.ceremonyPinId) return '';
  const pin = findPin(pins.ceremonyPinId, pins.remoteOverlay);
  if (!pin) return '';
  const kicker = unlockKicker(ctx, pins.ceremonyQueue.length);
  const medal = pinMedal(ctx, pin, { art: ctx.pins.artUrl(pin), size: 196, state: 'unlocked', needle: true });
  return `<div class="modal-backdrop pin-ceremony-backdrop" data-key="pin-ceremony"><section class="pin-ceremony-card" data-modal="pin-ceremony" role="dialog" aria-modal="true" aria-label="${ctx.html(ctx.l('pinsCeremonyKicker'))}">${closeButton(ctx, 'dismiss-pin-ceremony', ctx.l('pinsCloseDetail'), 'pin-ceremony-close')}<div class="pin-ceremony-stage" data-scripted-style>${medal}</div><p class="pin-ceremony-kicker">${ctx.html(kicker)}</p><h2>${ctx.html(ctx.pins.title(pin))}</h2><p class="pin-ceremony-flavor">${ctx.html(pinFlavor(pin, ctx.locale))}</p><div class="pin-ceremony-chips">${chip(ctx.pins.tierLabel(pin.tier))}${chip(ctx.l('pinsCeremonyPinned'), { tone: 'good' })}</div><div class="pin-ceremony-actions">${button(ctx.l('pinsCeremonyViewBoard'), 'pin-ceremony-view-board', { kind: 'primary', icon: 'pin', attributes: { 'data-dialog-initial-focus': true } })}${button(ctx.l('pinsSaveCard'), 'pin-ceremony-save-card', { attributes: { 'data-pin': pin.id } })}</div></section></div>`;
}

export function renderPinToast(ctx) {
  const pins = ctx.state.pins;
  const view = ctx.state.view;
  if (!TOAST_VIEWS.includes(view) || (view === 'dashboard' && pins.ceremonyPinId)) return '';
  const pin = pins.popoverToastPinId ? findPin(pins.popoverToastPinId, pins.remoteOverlay) : null;
  if (!pin) return '';
  const medal = pinMedal(ctx, pin, { art: ctx.pins.artUrl(pin), size: 34, state: 'unlocked' });
  return `<section class="popover-pin-toast" data-key="pin-toast" aria-label="${ctx.html(ctx.l('pinsCeremonyKicker'))}"><button type="button" class="popover-pin-toast-main" data-action="pin-toast-open">${medal}<span class="popover-pin-toast-text"><strong>${ctx.html(unlockKicker(ctx, pins.popoverToastQueue.length))}</strong><span>${ctx.html(ctx.pins.title(pin))}</span></span>${ctx.icon('chevron-right')}</button>${closeButton(ctx, 'pin-toast-dismiss', ctx.l('pinsToastDismiss'), 'popover-pin-toast-close')}</section>`;
}
