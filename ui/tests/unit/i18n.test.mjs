import assert from 'node:assert/strict';
import test from 'node:test';
import { compactCount, connectorText, lookupText, resolveLanguage, textIn, viewText } from '../../main/spine/i18n.js';
import { DASHBOARD_TEXTS } from '../../main/spine/texts/dashboard.js';
import { MAIN_TEXTS } from '../../main/spine/texts/main.js';
import { CONNECTOR_TEXTS } from '../../main/spine/texts/connector.js';

test('the system setting follows the navigator language; a stored choice is used as it is', () => {
  const cases = [
    ['system', 'zh-TW', 'zh-Hans'],
    ['system', 'pt-BR', 'en'],
    ['system', 'KO-kr', 'ko'],
    ['system', 'ja', 'ja'],
    ['system', undefined, 'en'],
    ['system', '', 'en'],
    ['ko', 'en-US', 'ko'],
    ['fr', 'ko', 'fr'],
  ];
  for (const [setting, navigator, expected] of cases) assert.equal(resolveLanguage(setting, navigator), expected, `${setting} / ${navigator}`);
});

test('lookups fall back: dashboard table, English dashboard, main table, English, Korean, the key', () => {
  const tables = {
    dashboard: { en: { both: 'dashboard en', dashOnly: 'dash en' }, ja: { both: 'dashboard ja' }, ko: {}, 'zh-Hans': {} },
    main: {
      en: { both: 'main en', mainEn: 'main en only', empty: '', nulled: 'en text', count: (n) => `${n} item${n === 1 ? '' : 's'}`, list: ['a', 'b'] },
      ko: { koOnly: '한국어만', nulled: null },
      ja: { nulled: null, mainJa: 'main ja' },
      'zh-Hans': {},
    },
  };
  const cases = [
    ['ja', 'both', [], 'dashboard ja', 'the language dashboard table first'],
    ['ko', 'both', [], 'dashboard en', 'English dashboard before the main table'],
    ['ja', 'mainJa', [], 'main ja', 'main table of the language'],
    ['fr', 'mainEn', [], 'main en only', 'a language without tables reads English'],
    ['ja', 'koOnly', [], '한국어만', 'a Korean-only key shows in every language'],
    ['en', 'koOnly', [], '한국어만', 'also in English'],
    ['ja', 'nulled', [], 'en text', 'a null entry counts as missing'],
    ['en', 'empty', [], '', 'an empty text counts as found'],
    ['en', 'nowhere', [], 'nowhere', 'a key found nowhere shows itself'],
    ['en', 'count', [1], '1 item', 'function entry with a value'],
    ['en', 'count', [3], '3 items', 'plural'],
    ['en', 'count', [], 'undefined items', 'called without values it gets none'],
    ['en', 'list', ['ignored'], ['a', 'b'], 'a list is returned as it is'],
    ['ja', 'appName', [], 'Nor Vel', 'the product name in every language'],
  ];
  for (const [language, key, values, expected, why] of cases) assert.deepEqual(lookupText(tables, language, key, values), expected, why);
  assert.equal(textIn('zh-Hans', 'appName'), 'Nor Vel');
});

test('the four languages carry the same keys', () => {
  for (const [name, tables] of [['main', MAIN_TEXTS], ['dashboard', DASHBOARD_TEXTS]]) {
    const english = Object.keys(tables.en).sort();
    for (const language of ['ko', 'ja', 'zh-Hans']) assert.deepEqual(Object.keys(tables[language]).sort(), english, `${name} ${language}`);
    for (const language of ['ko', 'en', 'ja', 'zh-Hans']) {
      for (const [key, entry] of Object.entries(tables[language])) {
        const texts = typeof entry === 'function' ? [entry('x', 'y', 'z')] : Array.isArray(entry) ? entry : [entry];
        assert.ok(texts.length > 0 && texts.every((text) => typeof text === 'string' && text.trim().length > 0), `${name} ${language} ${key}`);
      }
    }
  }
  assert.deepEqual(Object.keys(CONNECTOR_TEXTS.ko).sort(), Object.keys(CONNECTOR_TEXTS.en).sort());
});

test('connector texts: the quit question by language, then English, then the key', () => {
  assert.equal(connectorText('fr', 'quitConfirmMac'), 'Quit Nor Vel?');
  assert.equal(connectorText('ko', 'quitConfirmMac'), '노르벨을 종료할까요?');
  assert.equal(connectorText('ja', 'connectorPythonRequired'), CONNECTOR_TEXTS.en.connectorPythonRequired);
  assert.equal(connectorText('ko', 'connectorPythonRequired'), CONNECTOR_TEXTS.ko.connectorPythonRequired);
  assert.equal(connectorText('en', 'refresh'), 'refresh');
  assert.equal(viewText('ja', 'refresh'), '更新', 'the view lookup falls through to the main texts');
  assert.equal(viewText('ja', 'connectorPythonRequired'), CONNECTOR_TEXTS.en.connectorPythonRequired);
});

test('compact counts, with the roll-over to the next unit', () => {
  const cases = [
    [0, '0', '0'],
    [999, '999', '999'],
    [999.6, '1천', '1.0K'],
    [1000, '1천', '1.0K'],
    [1500, '1.5천', '1.5K'],
    [9949, '9.9천', '9.9K'],
    [9999, '1만', '10.0K'],
    [12345, '1.2만', '12.3K'],
    [999_999, '100만', '1.0M'],
    [99_995_000, '9999.5만', '100.0M'],
    [99_999_999, '1억', '100.0M'],
    [999_999_999_999, '1조', '1000.0B'],
    [-12345, '-1.2만', '-12.3K'],
    ['abc', '0', '0'],
  ];
  for (const [value, korean, english] of cases) {
    assert.equal(compactCount(value, 'ko'), korean, `ko ${value}`);
    assert.equal(compactCount(value, 'en'), english, `en ${value}`);
  }
  assert.equal(compactCount(12345, 'ja'), '1.2万');
  assert.equal(compactCount(2e8, 'zh-Hans'), '2亿');
  assert.equal(compactCount(2e8, 'ja'), '2億');
  assert.equal(compactCount(1500, 'fr'), '1.5K', 'other languages count in English units');
});

test('English counts of one are singular; the other languages count without a plural', () => {
  const rows = [
    ['softProcesses', '1 process', '2 processes'],
    ['liveProcessesMac', 'Live · 1 process', 'Live · 2 processes'],
    ['insightsNotesCount', '1 note', '2 notes'],
    ['discoverItems', '1 item', '2 items'],
    ['discoverScorePoints', '1 pt', '2 pts'],
    ['providerDetailAccounts', '1 account', '2 accounts'],
    ['providerDetailEstimatedFrom', 'Estimated from 1 day of local usage', 'Estimated from 2 days of local usage'],
    ['usageLabCapabilities', '1 cap', '2 caps'],
  ];
  for (const [key, one, two] of rows) {
    assert.deepEqual([viewText('en', key, 1), viewText('en', key, 2)], [one, two], key);
    assert.equal(viewText('ko', key, 1).replace('1', '2'), viewText('ko', key, 2), `${key} in Korean`);
  }
});
