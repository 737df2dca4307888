import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { textIn } from '../../main/spine/i18n.js';
import { USAGE_TEXTS } from '../../main/spine/texts/usage.js';

const LANGUAGES = ['en', 'ko', 'ja', 'zh-Hans'];
const SOURCES = ['dashboard/popover.js', 'dashboard/gauge.js', 'usage/snapshot.js', 'usage/current.js', 'usage/format.js', 'usage/aggregation.js'];

test('the usage texts have the same keys and kinds in every language', () => {
  const keys = Object.keys(USAGE_TEXTS.en).sort();
  for (const language of LANGUAGES) {
    assert.deepEqual(Object.keys(USAGE_TEXTS[language]).sort(), keys, language);
    for (const key of keys) assert.equal(typeof USAGE_TEXTS[language][key], typeof USAGE_TEXTS.en[key], `${language} ${key}`);
  }
});

test('every text key the popover and the usage model look up exists in all four languages', () => {
  const used = new Set();
  for (const file of SOURCES) {
    const source = fs.readFileSync(new URL(`../../main/${file}`, import.meta.url), 'utf8');
    for (const match of source.matchAll(/(?:translate|textIn\(language,|text)\(\s*'([A-Za-z]+)'/g)) used.add(match[1]);
    for (const match of source.matchAll(/(?:labelKey|Key): '([A-Za-z]+)'/g)) used.add(match[1]);
    for (const match of source.matchAll(/: '(soft[A-Z][A-Za-z]+)'/g)) used.add(match[1]);
  }
  assert.ok(used.size > 30, `found ${used.size} keys`);
  for (const key of used) {
    for (const language of LANGUAGES) {
      const text = textIn(language, key, 1, 2);
      assert.notEqual(text, key, `${key} in ${language}`);
      if (language !== 'en' && Object.hasOwn(USAGE_TEXTS.en, key)) assert.ok(Object.hasOwn(USAGE_TEXTS[language], key), `${key} has its own ${language} text`);
    }
  }
});
