// The pin catalogue against the art generator's own table, the remote overlay, and the lookups
// every pin surface uses.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { PINS as ART_PINS, ROOT } from '../../../tools/art/catalog.mjs';
import {
  effectivePinCatalogue,
  findPin,
  PIN_CATALOGUE,
  pinArtUrl,
  pinCategoryIcon,
  pinCategoryLabel,
  pinConditionText,
  pinFlavor,
  pinTierLabel,
  pinTitle,
  pinVisualState,
} from '../../main/history/pin-catalogue.js';
import { textIn } from '../../main/spine/i18n.js';

const byId = (id, catalogue = PIN_CATALOGUE) => catalogue.find((pin) => pin.id === id);

test('the 52 pins agree with the drawn badges: order, ids, titles, tiers, enamel, and every badge exists', () => {
  assert.equal(PIN_CATALOGUE.length, 52);
  assert.deepEqual(
    PIN_CATALOGUE.map((pin) => [pin.id, pin.titleEn, pin.tier, pin.enamelHex]),
    ART_PINS.map((pin) => [pin.id, pin.title, pin.tier, pin.enamel]),
  );
  for (const pin of ART_PINS) assert.ok(fs.existsSync(path.join(ROOT, pin.file)), pin.file);
  assert.deepEqual(PIN_CATALOGUE.filter((pin) => pin.isHidden).map((pin) => pin.id), ['black_cat', 'maker_handshake']);
  assert.ok(PIN_CATALOGUE.every((pin) => pin.flavorEn === '' && pin.conditionEn === '' && pin.disabled === false && pin.titleKo && pin.flavorKo && pin.conditionKo));
  assert.ok(Object.isFrozen(PIN_CATALOGUE) && Object.isFrozen(PIN_CATALOGUE[0]) && Object.isFrozen(PIN_CATALOGUE[0].condition));
});

test('categories and conditions of a sample of pins', () => {
  const cases = [
    ['first_light', 'starter', { type: 'dailyTokens', value: 1 }],
    ['night_owl', 'starter', { type: 'windowTokens', value: 1, fromHour: 0, toHour: 4 }],
    ['overclock', 'volumeDaily', { type: 'dailyTokens', value: 50_000_000 }],
    ['trillionaire', 'volumeTotal', { type: 'totalTokens', value: 1_000_000_000_000 }],
    ['dawn_knight', 'timing', { type: 'windowTokens', value: 500_000, fromHour: 3, toHour: 5 }],
    ['all_nighter', 'timing', { type: 'everyHourBetween', value: 1, fromHour: 22, toHour: 6 }],
    ['cliff_dancer', 'limits', { type: 'quotaSurvived', value: 99 }],
    ['marathoner', 'projects', { type: 'projectStreakDays', value: 30 }],
    ['alter_ego', 'community', { type: 'devicesSynced', value: 2 }],
    ['corvane_cat', 'special', { type: 'serverGranted', value: 1 }],
    ['black_cat', 'hidden', { type: 'fridayThe13th', value: 1 }],
  ];
  for (const [id, category, condition] of cases) {
    const pin = byId(id);
    assert.equal(pin.category, category, id);
    assert.deepEqual({ ...pin.condition }, condition, id);
  }
  assert.deepEqual(
    ['community', 'projects', 'timing', 'limits', 'efficiency', 'starter', 'hidden', 'nonsense'].map(pinCategoryIcon),
    ['users', 'projects', 'history', 'drilldown', 'key', 'pin', 'pin', 'pin'],
  );
});

test('the overlay removes, disables and re-thresholds pins; it never adds one', () => {
  const cases = [
    [{ million_day: { threshold: 2_500_000.9 } }, (c) => byId('million_day', c).condition.value === 2_500_000, 'a threshold is cut to a whole number'],
    [{ million_day: { threshold: -3.7 } }, (c) => byId('million_day', c).condition.value === -3, 'cut towards zero'],
    [{ night_owl: { threshold: 2_500_000 } }, (c) => byId('night_owl', c).condition.value === 1, 'window conditions keep their value'],
    [{ million_day: { threshold: '5' } }, (c) => byId('million_day', c).condition.value === 1_000_000, 'a text is not a threshold'],
    [{ million_day: { threshold: Infinity } }, (c) => byId('million_day', c).condition.value === 1_000_000, 'nor is infinity'],
    [{ comeback: { enabled: false } }, (c) => !byId('comeback', c) && c.length === 51, 'enabled false removes the pin'],
    [{ comeback: { enabled: 0 } }, (c) => Boolean(byId('comeback', c)), 'only false removes'],
    [{ first_light: { disabled: true } }, (c) => byId('first_light', c).disabled === true && c.length === 52, 'disabled stays listed'],
    [{ first_light: { disabled: 'yes' } }, (c) => byId('first_light', c).disabled === false, 'only true disables'],
    [{ made_up: { enabled: true }, __proto__: { enabled: false } }, (c) => c.length === 52, 'unknown ids change nothing'],
    [{ first_light: 'off', million_day: null }, (c) => c.length === 52 && byId('first_light', c) === PIN_CATALOGUE[0], 'entries that are not objects are ignored'],
    [null, (c) => c.length === 52, 'no overlay'],
    [[{ enabled: false }], (c) => c.length === 52, 'a list is no overlay'],
  ];
  for (const [overlay, holds, why] of cases) assert.ok(holds(effectivePinCatalogue(overlay)), why);
  assert.deepEqual(
    effectivePinCatalogue({ maestro: { enabled: false } }).map((pin) => pin.id),
    PIN_CATALOGUE.map((pin) => pin.id).filter((id) => id !== 'maestro'),
    'catalogue order is kept',
  );
  assert.equal(PIN_CATALOGUE[1].condition.value, 1_000_000, 'the catalogue itself never changes');
});

test('findPin prefers the effective pin, falls back to the catalogue, and knows no other id', () => {
  const overlay = { comeback: { enabled: false }, first_light: { disabled: true } };
  assert.equal(findPin('comeback', overlay), byId('comeback'), 'a removed pin is still found for an unlock from the service');
  assert.equal(findPin('first_light', overlay).disabled, true);
  for (const id of ['nope', '', 'constructor', '__proto__', null, 7]) assert.equal(findPin(id, overlay), null, String(id));
  assert.deepEqual(
    [[{ disabled: true }, true], [{ disabled: true }, false], [{}, true], [{}, false]].map(([pin, unlocked]) => pinVisualState(pin, unlocked)),
    ['disabled', 'disabled', 'unlocked', 'locked'],
  );
});

test('texts: the Korean flavour and condition show in every language; labels are localized', () => {
  const owl = byId('night_owl');
  const english = (key, ...values) => textIn('en', key, ...values);
  assert.equal(pinTitle(owl, 'en'), 'Night Owl');
  assert.equal(pinTitle(owl, 'ja'), 'Night Owl');
  assert.equal(pinTitle(owl, 'ko'), '올빼미');
  for (const language of ['en', 'ko', 'ja', 'zh-Hans']) {
    assert.equal(pinFlavor(owl, language), '도시가 잠든 시간에 토큰은 깨어 있었다.', language);
    assert.equal(pinConditionText(owl, language), '00-04시 사이 사용', language);
  }
  assert.equal(pinFlavor({ ...owl, flavorKo: '' }, 'ko'), '00-04시 사이 사용', 'Korean falls back to the condition');
  assert.equal(pinFlavor({ ...owl, flavorEn: 'At night.' }, 'en'), 'At night.');
  assert.deepEqual(['legend', 'epic', 'rare', 'common', 'mythic'].map((tier) => pinTierLabel(tier, english)), ['Legend', 'Epic', 'Rare', 'Common', 'Common']);
  assert.deepEqual(['starter', 'volumeDaily', 'hidden', 'toString', 'nope'].map((category) => pinCategoryLabel(category, english)), ['Free starter', 'Daily volume', 'Hidden', 'Special', 'Special']);
  assert.equal(pinCategoryLabel('streak', (key) => textIn('ko', key)), '연속 사용');
});

test('the art lookup reads the built image table by file stem', () => {
  const images = { pin_first_light: '/assets/pin_first_light-1a2b.png', pin_comeback: 7 };
  assert.equal(pinArtUrl(byId('first_light'), images), '/assets/pin_first_light-1a2b.png');
  assert.equal(pinArtUrl(byId('comeback'), images), '', 'only texts are addresses');
  assert.equal(pinArtUrl(byId('night_owl'), images), '');
  assert.equal(pinArtUrl(byId('night_owl'), {}), '');
});
