import assert from 'node:assert/strict';
import test from 'node:test';
import {
  clampNumber,
  guarded,
  LEGACY_KEYS,
  migrateLegacyKeys,
  storageFlag,
  storageJson,
  storageNumber,
  storageRead,
  storageWrite,
} from '../../main/spine/storage.js';
import { MemoryStorage } from './support/memory-storage.mjs';

test('storageRead moves the first present legacy value to the current key', () => {
  const cases = [
    [{ a: 'now', old1: 'x' }, 'now', { a: 'now', old1: 'x' }, 'current wins, legacy stays'],
    [{ a: '', old1: 'x' }, '', { a: '', old1: 'x' }, 'an empty current value counts as present'],
    [{ old2: 'y' }, 'y', { a: 'y' }, 'second legacy key moved'],
    [{ old1: 'x', old2: 'y' }, 'x', { a: 'x', old2: 'y' }, 'first legacy key in order wins'],
    [{}, null, {}, 'nothing stored'],
  ];
  for (const [entries, value, after, why] of cases) {
    const storage = new MemoryStorage(entries);
    assert.equal(storageRead(storage, 'a', ['old1', 'old2']), value, why);
    assert.deepEqual(storage.entries(), after, why);
  }
});

test('storageWrite stores text and removes the legacy keys', () => {
  const storage = new MemoryStorage({ a: 'old', legacy: 'x', other: 'y' });
  storageWrite(storage, 'a', 5, ['legacy']);
  assert.deepEqual(storage.entries(), { a: '5', other: 'y' });
});

test('flags, JSON and numbers fall back to their defaults', () => {
  const storage = new MemoryStorage({
    on: '1', yes: 'true', off: '0', word: 'on', obj: '{"a":1}', arr: '[1]', num: '2', str: '"x"', bad: '{', nul: 'null',
    n: '0.5', e: '', abc: 'abc', inf: 'Infinity',
  });
  const flags = [['on', true], ['yes', true], ['off', false], ['word', false], ['missing', 'default']];
  for (const [key, expected] of flags) assert.equal(storageFlag(storage, key, [], 'default'), expected, key);
  const json = [['obj', { a: 1 }], ['arr', [1]], ['num', 'd'], ['str', 'd'], ['bad', 'd'], ['nul', 'd'], ['missing', 'd']];
  for (const [key, expected] of json) assert.deepEqual(storageJson(storage, key, 'd'), expected, key);
  const numbers = [['n', 0.5], ['e', 7], ['abc', 7], ['inf', 7], ['missing', 7], ['off', 0]];
  for (const [key, expected] of numbers) assert.equal(storageNumber(storage, key, 7), expected, key);
});

test('clamp limits finite numbers and replaces anything else', () => {
  const cases = [[2, 1], [0.1, 0.35], [0.5, 0.5], [Number.NaN, 0.96], [Infinity, 0.96], ['0.5', 0.96], [null, 0.96]];
  for (const [value, expected] of cases) assert.equal(clampNumber(value, 0.35, 1, 0.96), expected, String(value));
});

test('the legacy migration moves each pair once and keeps a present current key', () => {
  assert.equal(LEGACY_KEYS.length, 11);
  const storage = new MemoryStorage({
    'norVel.language': 'ja',
    'norvel.appearance': 'dark',
    'norVel.appearance': 'light',
    'norVel.didCompleteFirstRunSetup': '1',
    'norVel.newsNotifications.enabled': '0',
    'norVel.lastUpdateCheck.v1': '1700000000000',
  });
  migrateLegacyKeys(storage);
  assert.deepEqual(storage.entries(), {
    'norVel.appLanguage': 'ja',
    'norvel.appearance': 'dark',
    'norVel.appearance': 'light',
    didCompleteFirstRunSetup: '1',
    'norvel.notifications.news': '0',
    'norvel.updates.lastCheckedAt': '1700000000000',
  });
  // Running it again changes nothing.
  const before = storage.entries();
  migrateLegacyKeys(storage);
  assert.deepEqual(storage.entries(), before);
});

test('guarded gives the default when storage throws', () => {
  const storage = new MemoryStorage({ a: '1' });
  storage.failing = true;
  assert.equal(guarded(() => storage.getItem('a'), 'fallback'), 'fallback');
});
