import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { connectorText, viewText } from '../../main/spine/i18n.js';
import { CONNECTOR_TEXTS } from '../../main/spine/texts/connector.js';
import { PROVIDERS_TEXTS } from '../../main/spine/texts/providers.js';

const LANGUAGES = ['en', 'ko', 'ja', 'zh-Hans'];
const FOLDER = new URL('../../main/providers/', import.meta.url);

test('the provider texts have the same keys and kinds in every language', () => {
  const keys = Object.keys(PROVIDERS_TEXTS.en).sort();
  for (const language of LANGUAGES) {
    assert.deepEqual(Object.keys(PROVIDERS_TEXTS[language]).sort(), keys, language);
    for (const key of keys) {
      assert.equal(typeof PROVIDERS_TEXTS[language][key], typeof PROVIDERS_TEXTS.en[key], `${language} ${key}`);
      const entry = PROVIDERS_TEXTS[language][key];
      const text = typeof entry === 'function' ? entry('x', 'y') : entry;
      assert.ok(text.trim().length > 0, `${language} ${key}`);
    }
  }
});

test('every text key the provider modules name exists in all four languages', () => {
  const used = new Set();
  for (const file of fs.readdirSync(FOLDER).filter((name) => name.endsWith('.js'))) {
    const source = fs.readFileSync(new URL(file, FOLDER), 'utf8');
    for (const match of source.matchAll(/\bt\(\s*'([A-Za-z]+)'/g)) used.add(match[1]);
    // Keys kept in tables: a family word and at least two more words.
    for (const match of source.matchAll(/'((?:connector|provider|providers|setup|desktop|startup|smart)(?:[A-Z][a-z0-9]*){2,})'/g)) used.add(match[1]);
  }
  assert.ok(used.size > 60, `found ${used.size} keys`);
  for (const key of used) for (const language of LANGUAGES) assert.notEqual(viewText(language, key, 1, 2), key, `${key} in ${language}`);
});

test('the Python notice and its three labels stay English in Japanese and Chinese', () => {
  const keys = ['connectorPythonRequired', 'connectorPythonDownload', 'connectorInstallRetry', 'connectorInstallLog'];
  for (const key of keys) {
    for (const language of ['ja', 'zh-Hans', 'fr']) assert.equal(connectorText(language, key), CONNECTOR_TEXTS.en[key], `${key} ${language}`);
    assert.ok(Object.hasOwn(CONNECTOR_TEXTS.ko, key), `${key} has Korean`);
    assert.notEqual(connectorText('ko', key), CONNECTOR_TEXTS.en[key]);
  }
  assert.equal(viewText('ja', 'connectorInstallRetry'), 'Try again', 'the view lookup asks the connector texts first');
});
