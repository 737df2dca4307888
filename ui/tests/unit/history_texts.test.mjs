import assert from 'node:assert/strict';
import test from 'node:test';
import { HISTORY_TEXTS } from '../../main/spine/texts/history.js';

const LANGUAGES = ['en', 'ko', 'ja', 'zh-Hans'];

test('the history texts have the same keys and kinds in every language, none empty', () => {
  const keys = Object.keys(HISTORY_TEXTS.en).sort();
  for (const language of LANGUAGES) {
    const table = HISTORY_TEXTS[language];
    assert.deepEqual(Object.keys(table).sort(), keys, language);
    for (const key of keys) {
      assert.equal(typeof table[key], typeof HISTORY_TEXTS.en[key], `${language} ${key}`);
      const text = typeof table[key] === 'function' ? table[key]('7') : table[key];
      assert.ok(typeof text === 'string' && text.trim() !== '' && !text.includes('undefined'), `${language} ${key}`);
    }
  }
});

test('the calendar caption reads the range id as the Part writes it in English', () => {
  assert.deepEqual([HISTORY_TEXTS.en.historyCalendarRange('30'), HISTORY_TEXTS.en.historyCalendarRange('all')], ['30-day range', 'all-day range']);
  assert.equal(HISTORY_TEXTS.ko.historyCalendarRange('all'), '전체 기간');
});
