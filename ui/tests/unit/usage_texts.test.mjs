import assert from 'node:assert/strict';
import test from 'node:test';
import { connectorText, textIn, viewText, watchTextLookups } from '../../main/spine/i18n.js';
import { USAGE_TEXTS } from '../../main/spine/texts/usage.js';
import { allTimeSummary, monthSummary, weekSummary } from '../../main/usage/current.js';
import { deliver, FALLBACK_SNAPSHOT, FIRST_RUN_DONE, freshSnapshot, liveUsageFixture, renderEverything, richSnapshot, startPage } from './support/page.mjs';

const LANGUAGES = ['en', 'ko', 'ja', 'zh-Hans'];
const idle = freshSnapshot();
idle.activity = { ...idle.activity, status: 'ok', processCount: 0 };
const SNAPSHOTS = [null, freshSnapshot(), idle, freshSnapshot({ generatedAt: new Date(Date.now() - 12 * 60_000).toISOString() }), FALLBACK_SNAPSHOT, richSnapshot()];

test('the usage texts have the same keys and kinds in every language', () => {
  const keys = Object.keys(USAGE_TEXTS.en).sort();
  for (const language of LANGUAGES) {
    assert.deepEqual(Object.keys(USAGE_TEXTS[language]).sort(), keys, language);
    for (const key of keys) assert.equal(typeof USAGE_TEXTS[language][key], typeof USAGE_TEXTS.en[key], `${language} ${key}`);
  }
});

// Every key looked up while the page takes in snapshots, runs their pipeline and draws every view,
// layer and dashboard screen it has registered, in every language: a screen that joins is checked
// without an edit here. The usage model's summaries, which no screen draws yet, are looked up too.
test('every text key the page looks up exists in all four languages', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const used = new Map();
  const stop = watchTextLookups((lookup, key) => {
    if (!used.has(key)) used.set(key, new Set());
    used.get(key).add(lookup);
  });
  try {
    for (const language of LANGUAGES) {
      for (const snapshot of SNAPSHOTS) {
        // Every model is new to a page whose model record was seeded empty.
        const state = startPage(FIRST_RUN_DONE);
        state.language = language;
        state.liveUsage.latest = liveUsageFixture;
        deliver('snapshot-updated', structuredClone(snapshot));
        for (const status of ['running', 'success', 'failed']) deliver('connector-install-status', { state: status, message: status === 'failed' ? 'EMBEDDED_PYTHON_FAILED' : '' });
        deliver('connector-install-status', { state: 'failed', message: '' });
        t.mock.timers.runAll();
        renderEverything(state);
        allTimeSummary();
        weekSummary();
        monthSummary();
      }
    }
  } finally {
    stop();
  }
  assert.ok(used.size > 40, `recorded ${used.size} keys`);
  const resolve = { main: textIn, connector: connectorText, view: viewText };
  for (const [key, lookups] of used) {
    assert.equal(typeof key, 'string', `a lookup of ${String(key)}`);
    for (const lookup of lookups) {
      for (const language of LANGUAGES) assert.notEqual(resolve[lookup](language, key, 1, 2), key, `${key} (${lookup}) in ${language}`);
    }
    for (const language of LANGUAGES) {
      if (language !== 'en' && Object.hasOwn(USAGE_TEXTS.en, key)) assert.ok(Object.hasOwn(USAGE_TEXTS[language], key), `${key} has its own ${language} text`);
    }
  }
});
