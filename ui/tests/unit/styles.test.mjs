// The main style sheet's shape: main.css declares the cascade layers once and imports every
// partial; each partial keeps all its rules inside declared layers (a rule outside every layer
// would beat them all), and the classic pack's rules sit in the classic layer whatever file holds
// them, so they come after the generic ones.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

const styles = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../styles');
const withoutComments = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '');

// The top-level statements of a style sheet: [head, body] with body null for `head;` statements.
function topLevel(text) {
  const items = [];
  let depth = 0;
  let start = 0;
  let head = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '{') {
      if (depth === 0) {
        head = text.slice(start, i).trim();
        start = i + 1;
      }
      depth += 1;
    } else if (c === '}') {
      depth -= 1;
      assert.ok(depth >= 0, 'braces balance');
      if (depth === 0) {
        items.push([head, text.slice(start, i)]);
        start = i + 1;
      }
    } else if (c === ';' && depth === 0) {
      items.push([text.slice(start, i).trim(), null]);
      start = i + 1;
    }
  }
  assert.equal(depth, 0, 'braces balance');
  assert.equal(text.slice(start).trim(), '', 'nothing after the last statement');
  return items;
}

const main = topLevel(withoutComments(fs.readFileSync(path.join(styles, 'main.css'), 'utf8')));
const LAYERS = main[0][0].replace(/^@layer\s+/, '').split(/\s*,\s*/);
const imports = main.slice(1).map(([head]) => /^@import '\.\/([^']+)'/.exec(head)?.[1]);

test('main.css declares the layers once, then imports the token sheet and every partial', () => {
  assert.match(main[0][0], /^@layer /);
  assert.deepEqual(LAYERS.slice(0, 1), ['tokens']);
  assert.ok(LAYERS.indexOf('views') < LAYERS.indexOf('classic') && LAYERS.indexOf('classic') < LAYERS.indexOf('forced-colours'));
  assert.ok(main.slice(1).every(([head, body]) => body === null && head.startsWith('@import ')), 'nothing but imports follows');
  assert.equal(main[1][0], "@import './tokens.css' layer(tokens)");
  const partials = ['main', 'views'].flatMap((folder) => fs.readdirSync(path.join(styles, folder)).map((file) => `${folder}/${file}`));
  assert.deepEqual(imports.slice(1).sort(), partials.sort(), 'every partial, once');
});

test('every rule of a partial sits in a declared layer; classic-pack rules in the classic layer', () => {
  for (const file of imports.slice(1)) {
    for (const [head, body] of topLevel(withoutComments(fs.readFileSync(path.join(styles, file), 'utf8')))) {
      const layer = /^@layer\s+([\w-]+)$/.exec(head)?.[1];
      assert.ok(layer && body !== null && LAYERS.includes(layer), `${file}: "${head}" is outside the declared layers`);
      const classic = body.includes(":not([data-pack='cli'])");
      assert.equal(classic && layer !== 'classic', false, `${file}: a classic-pack rule in the ${layer} layer`);
    }
  }
});

// The values the page passes to the style sheet through custom properties on its elements.
const PASSED_PROPERTIES = [
  'soft-provider', 'segment-height', 'ring-length', 'ring-offset', 'five-width', 'card-span', 'tile-columns', 'soft-ring-size',
  'soft-bar-value', 'usage-donut', 'usage-alpha', 'heat', 'history-heat', 'history-intensity', 'history-provider', 'history-point',
  'history-hour', 'history-share', 'row-share', 'card-tint', 'module-accent', 'pin-size', 'pin-color', 'generated-art-height',
  'sponsor-accent', 'shape-width', 'shape-height', 'weekday-height', 'provider-detail-bar', 'provider-detail-cpu', 'info-bar-severity',
];

test('every custom property the page passes is read by a style sheet', () => {
  const sheets = imports.map((file) => withoutComments(fs.readFileSync(path.join(styles, file), 'utf8'))).join('\n');
  const unread = PASSED_PROPERTIES.filter((name) => !new RegExp(`var\\(--${name}[,)]`).test(sheets));
  assert.deepEqual(unread, []);
});
