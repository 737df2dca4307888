// Unlock times, the stored unlock map, the sync's upload and merge, and the feeds' maps.
import assert from 'node:assert/strict';
import test from 'node:test';
import {
  loadUnlockedPins,
  mergeSyncReply,
  normalizeUnlockTime,
  pinRarityText,
  pinUploadList,
  rarityFromReply,
  UNLOCKED_KEY,
  unlockMoment,
} from '../../main/history/pin-unlocks.js';
import { textIn } from '../../main/spine/i18n.js';
import { epochMs } from '../../main/spine/time.js';
import { MemoryStorage } from './support/memory-storage.mjs';

test('unlock times: the accepted forms, their normal form, and what is refused', () => {
  const cases = [
    ['2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z', 'a T text stays as written'],
    ['  2026-03-01T10:00:00.250Z ', '2026-03-01T10:00:00.250Z', 'trimmed, fraction kept'],
    ['2026-03-01T10:00:00+09:00', '2026-03-01T10:00:00+09:00', 'a full offset stays'],
    ['2026-03-01T10:00:00+0900', '2026-03-01T10:00:00+09:00', '+HHMM gets its colon'],
    ['2026-03-01T10:00:00-05', '2026-03-01T10:00:00-05:00', '+HH gets its minutes'],
    ['2026-03-01 10:00:00+0900', '2026-03-01T01:00:00.000Z', 'a blank separator: the UTC text of the moment'],
    ['2026-03-01 10:00:00Z', '2026-03-01T10:00:00.000Z', 'blank with Z'],
    [new Date(Date.UTC(2026, 5, 21)), '2026-06-21T00:00:00.000Z', 'a date'],
    ['2024-12-31T23:00:00Z', null, 'before 2025'],
    ['2025-01-01T08:59:59+09:00', null, 'before 2025 once the offset is applied'],
    ['2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', 'the first valid moment'],
    ['2026-02-30T10:00:00Z', null, 'no such day'],
    ['2026-03-01T24:00:00Z', null, 'no such hour'],
    ['2026-03-01T10:00:00', null, 'no zone'],
    ['2026-03-01T10:00Z', null, 'no seconds'],
    ['2026-03-01t10:00:00z', null, 'lower case'],
    ['1767225600000', null, 'epoch digits are not a time text'],
    [1767225600000, null, 'nor is a number'],
    [new Date(Number.NaN), null, 'an invalid date'],
    ['"><img src=x>', null, 'markup'],
  ];
  for (const [value, expected, why] of cases) assert.equal(normalizeUnlockTime(value), expected, why);
  // The page's own date reader understands every normal form the mend produces.
  for (const value of ['2026-03-01T10:00:00+0900', '2026-03-01T10:00:00+09']) {
    assert.equal(epochMs(normalizeUnlockTime(value)), Date.UTC(2026, 2, 1, 1), value);
    assert.equal(unlockMoment(value), Date.UTC(2026, 2, 1, 1), value);
  }
});

test('the stored map at start: empty entries dropped, bad times become the start time, written back only on change', () => {
  const now = new Date('2026-07-01T12:00:00.000Z');
  const storage = new MemoryStorage({
    [UNLOCKED_KEY]: JSON.stringify({
      first_light: '2026-03-01 10:00:00+0900',
      million_day: '2024-12-31T23:00:00Z',
      night_owl: '2026-03-02T00:00:00Z',
      dual_wield: '',
      '': '2026-03-02T00:00:00Z',
      comeback: null,
      yellow_card: 12,
    }),
  });
  const expected = {
    first_light: '2026-03-01T01:00:00.000Z',
    million_day: '2026-07-01T12:00:00.000Z',
    night_owl: '2026-03-02T00:00:00Z',
    yellow_card: '2026-07-01T12:00:00.000Z',
  };
  assert.deepEqual(loadUnlockedPins(storage, now), expected);
  assert.deepEqual(JSON.parse(storage.getItem(UNLOCKED_KEY)), expected);

  const clean = new MemoryStorage({ [UNLOCKED_KEY]: '{"night_owl":"2026-03-02T00:00:00Z"}' });
  clean.setItem = () => assert.fail('nothing changed, nothing written');
  assert.deepEqual(loadUnlockedPins(clean, now), { night_owl: '2026-03-02T00:00:00Z' });

  for (const text of ['not json', '[1,2]', '"text"', null]) {
    const storage = new MemoryStorage(text === null ? {} : { [UNLOCKED_KEY]: text });
    assert.deepEqual(loadUnlockedPins(storage, now), {}, String(text));
  }
  const failing = new MemoryStorage({ [UNLOCKED_KEY]: '{"a":""}' });
  failing.setItem = () => {
    throw new Error('quota');
  };
  assert.deepEqual(loadUnlockedPins(failing, now), {}, 'a failing write is ignored');
});

test('the upload: unacknowledged first, then the earliest, then by id; invalid times left out; at most 60', () => {
  const unlocked = {
    b: '2026-03-03T00:00:00Z',
    a: '2026-03-03T00:00:00Z',
    early: '2026-03-01T00:00:00Z',
    known: '2025-06-01T00:00:00Z',
    later: '2026-03-05T09:00:00+09:00',
    broken: '2024-01-01T00:00:00Z',
    none: 'yesterday',
  };
  assert.deepEqual(pinUploadList(unlocked, ['known', 'early']), [
    { id: 'a', unlocked_at: '2026-03-03T00:00:00Z' },
    { id: 'b', unlocked_at: '2026-03-03T00:00:00Z' },
    { id: 'later', unlocked_at: '2026-03-05T09:00:00+09:00' },
    { id: 'known', unlocked_at: '2025-06-01T00:00:00Z' },
    { id: 'early', unlocked_at: '2026-03-01T00:00:00Z' },
  ]);
  const many = Object.fromEntries(Array.from({ length: 70 }, (_, i) => [`pin${String(i).padStart(2, '0')}`, `2026-01-${String((i % 28) + 1).padStart(2, '0')}T00:00:00Z`]));
  const acknowledged = Object.keys(many).slice(0, 65);
  const list = pinUploadList(many, acknowledged);
  assert.equal(list.length, 60);
  assert.deepEqual(list.slice(0, 5).map((item) => item.id), ['pin65', 'pin66', 'pin67', 'pin68', 'pin69'], 'the five new ones lead');
});

test('the merge: the earlier time wins, a granted pin new to this machine is announced, public ids follow', () => {
  const granted = (id) => ['maker_handshake', 'corvane_cat'].includes(id);
  const local = { first_light: '2026-03-05T00:00:00Z', night_owl: '2026-03-01T00:00:00Z', comeback: 'garbage', corvane_cat: '2026-06-21T00:00:00Z' };
  const reply = {
    unlocks: [
      { id: 'first_light', unlocked_at: '2026-03-02T00:00:00Z', public_id: 'P1' },
      { id: 'night_owl', unlockedAt: '2026-03-04T00:00:00Z', publicID: 'P2' },
      { id: 'comeback', unlocked_at: '2026-03-03 00:00:00Z' },
      { id: 'maker_handshake', unlocked_at: '2026-04-01T00:00:00+0900', publicId: 42 },
      { id: 'maker_handshake', unlocked_at: '2026-03-31T00:00:00Z' },
      { id: 'corvane_cat', unlocked_at: '2026-01-01T00:00:00Z' },
      { id: 'day_one', unlocked_at: '2023-01-01T00:00:00Z', public_id: '"><i data-action="quit">' },
      { id: '__proto__', unlocked_at: '2026-03-01T00:00:00Z' },
      { id: '', unlocked_at: '2026-03-01T00:00:00Z' },
      { unlocked_at: '2026-03-01T00:00:00Z' },
      'first_light',
      null,
    ],
  };
  const merged = mergeSyncReply(local, { night_owl: 'P2' }, reply, granted);
  assert.deepEqual(merged.unlocked, {
    first_light: '2026-03-02T00:00:00Z',
    night_owl: '2026-03-01T00:00:00Z',
    comeback: '2026-03-03T00:00:00.000Z',
    corvane_cat: '2026-01-01T00:00:00Z',
    maker_handshake: '2026-03-31T00:00:00Z',
  });
  assert.deepEqual(merged.announce, ['maker_handshake'], 'announced once, and only the pin new to this machine');
  assert.deepEqual(merged.publicIDs, { first_light: 'P1', night_owl: 'P2', maker_handshake: '42', day_one: '"><i data-action="quit">' });
  assert.equal(merged.timesChanged, true);
  assert.deepEqual(merged.replyIds, ['first_light', 'night_owl', 'comeback', 'maker_handshake', 'maker_handshake', 'corvane_cat', 'day_one']);
  assert.equal(Object.getPrototypeOf(merged.unlocked), Object.prototype);
  assert.equal(local.first_light, '2026-03-05T00:00:00Z', 'the local map is not changed in place');

  const quiet = mergeSyncReply(local, {}, { unlocks: [{ id: 'night_owl', unlocked_at: '2026-03-09T00:00:00Z' }] }, granted);
  assert.equal(quiet.timesChanged, false, 'a later remote time changes nothing');
  for (const reply of [null, {}, { unlocks: 'x' }]) assert.deepEqual(mergeSyncReply(local, {}, reply, granted).replyIds, [], JSON.stringify(reply));
});

test('rarity: shares from the feed and the detail line', () => {
  assert.deepEqual(rarityFromReply({ total_accounts: 200, unlocks: { first_light: 150, night_owl: '3', bad: 'x', neg: -2 } }), { first_light: 0.75, night_owl: 0.015, neg: -0.01 });
  assert.deepEqual(rarityFromReply({ totalAccounts: '0', unlocks: { first_light: 1 } }), {});
  assert.deepEqual(rarityFromReply(null), {});
  const english = (key, ...values) => textIn('en', key, ...values);
  const cases = [
    [undefined, 'Waiting for rarity'],
    [Number.NaN, 'Waiting for rarity'],
    ['0.5', 'Waiting for rarity'],
    [0, 'Under 0.1% of accounts'],
    [0.000999, 'Under 0.1% of accounts'],
    [0.001, '0.1% of accounts'],
    [0.0456, '4.6% of accounts'],
    [0.0999, '10% of accounts'],
    [0.1234, '12% of accounts'],
    [1, '100% of accounts'],
  ];
  for (const [share, expected] of cases) assert.equal(pinRarityText(share, english), expected, String(share));
  assert.equal(pinRarityText(0.5, (key, ...values) => textIn('ko', key, ...values)), '계정의 50%');
});
