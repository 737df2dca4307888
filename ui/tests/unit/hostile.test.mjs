// Connector data that tries to become markup: every text the connector sends (the snapshot, the
// live usage, the install messages) is an attempt to close an attribute or open an element. Every
// view, layer and dashboard screen the page has registered is drawn from it, and none may carry an
// injected element or action, an unchecked address or a style value that is not a number.
import assert from 'node:assert/strict';
import test from 'node:test';
import { isSafeUrl } from '../../main/spine/html.js';
import { DRAWING_NAMES, hostile, HOSTILE_TEXTS } from './support/hostile.mjs';
import { LAYER_OPENERS, LAYERS, deliver, freshSnapshot, liveUsageFixture, renderEverything, startPage } from './support/page.mjs';

const TEXTS = HOSTILE_TEXTS;

const unescape = (text) => text.replaceAll('&quot;', '"').replaceAll('&#39;', "'").replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&amp;', '&');

// Only double-quoted attributes (or bare names) in every start tag.
const WELL_FORMED_TAG = /^<[a-z][a-z0-9-]*(?:\s+[a-zA-Z_:][\w:.-]*(?:="[^"<>]*")?)*\s*\/?>$/;

function assertInert(html, why) {
  assert.doesNotMatch(html, /<i\b[^>]*\bdata-action/, `${why}: an element with an action was injected`);
  assert.doesNotMatch(html, /<img\b[^>]*\bsrc\s*=\s*["']?x\b/, `${why}: an image was injected`);
  for (const tag of html.match(/<[a-z][^>]*>/g) ?? []) assert.match(tag, WELL_FORMED_TAG, `${why}: ${tag}`);
  for (const [, name, value] of html.matchAll(/\s(href|src|data-url)="([^"]*)"/g)) {
    const url = unescape(value);
    assert.ok(url === '' || isSafeUrl(url), `${why}: ${name}="${url}"`);
  }
  for (const [, style] of html.matchAll(/\sstyle="([^"]*)"/g)) assert.doesNotMatch(unescape(style), /NaN|Infinity|undefined|url\(|[<>"']/, `${why}: style="${style}"`);
}

const VARIANTS = [
  ['every text', hostile(freshSnapshot())],
  ['every text but the source, status and time', hostile(freshSnapshot(), { keep: ['source', 'status', 'generatedAt', 'motionStage'] })],
  ['every text but the ones that pick what is drawn', hostile(freshSnapshot(), { keep: DRAWING_NAMES })],
  ['every text and every key', hostile(freshSnapshot(), { keys: true })],
];

test('every layer the page knows can be opened by the screen tests', () => {
  assert.deepEqual(Object.keys(LAYER_OPENERS).sort(), [...LAYERS].sort());
});

test('hostile connector texts reach the screens as text only', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  let escapedSeen = 0;
  for (const [variant, snapshot] of VARIANTS) {
    const state = startPage();
    deliver('snapshot-updated', snapshot);
    deliver('connector-install-status', { state: 'failed', message: TEXTS[0] });
    state.liveUsage.latest = hostile(liveUsageFixture);
    // A step that throws on the data is reported after the round: here it fails the test.
    t.mock.timers.runAll();
    const drawn = renderEverything(state, { toast: TEXTS[1] });
    assert.ok(drawn.length >= 20, `${variant}: ${drawn.length} screens`);
    for (const { name, html } of drawn) {
      assertInert(html, `${variant}, ${name}`);
      if (html.includes('&lt;img src=x&gt;') || html.includes('&quot;&gt;&lt;i data-action=&quot;quit&quot;&gt;')) escapedSeen += 1;
    }
  }
  assert.ok(escapedSeen >= 6, `the hostile texts were shown, escaped, on ${escapedSeen} screens`);
});
