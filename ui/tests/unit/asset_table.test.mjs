import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import zlib from 'node:zlib';
import { contentTypeOf, cspHash, inlineElements, manifestOf, moduleScriptsOf, readSite } from '../../../tools/asset_table/site.mjs';
import { compress, cppString, renderTable } from '../../../tools/asset_table/render.mjs';
import { resolveKey } from '../browser/support/site.mjs';

const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

test('csp hashes are quoted sha256 sources of the exact text', () => {
  // Known vector: the hash-source example of the W3C Content Security Policy Level 3 text.
  assert.equal(cspHash("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
  assert.equal(cspHash(''), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  assert.equal(cspHash('x').length, 53);
  assert.notEqual(cspHash('run() '), cspHash('run()'));
});

test('content types come from the content first, then the extension', () => {
  const cases = [
    ['a.png', png, 'image/png', 'PNG signature'],
    ['a.txt', png, 'image/png', 'content wins over the name'],
    ['font.woff2', Buffer.from('wOF2....'), 'application/font-woff', 'WOFF2 font'],
    ['font.bin', Buffer.from('wOF2....'), 'application/font-woff', 'WOFF2 by signature'],
    ['a.jpg', Buffer.from([0xff, 0xd8, 0xff, 0xe0]), 'image/jpeg', 'JPEG'],
    ['index.html', Buffer.from('<!doctype html>'), 'text/html', 'page'],
    ['assets/main-AbCdEfGh.js', Buffer.from('let a'), 'text/javascript', 'module script (RFC 9239 type)'],
    ['assets/main-AbCdEfGh.css', Buffer.from('a{}'), 'text/css', 'style sheet'],
    ['fonts/Pretendard-LICENSE.txt', Buffer.from('Copyright'), 'text/plain', 'licence text'],
    ['LOGO.PNG', Buffer.from('not a png'), 'image/png', 'extension compared ignoring case'],
    ['data.bin', Buffer.from('??'), 'application/octet-stream', 'unknown'],
    ['empty.css', Buffer.alloc(0), 'text/css', 'empty file'],
  ];
  for (const [name, bytes, type, why] of cases) assert.equal(contentTypeOf(name, bytes), type, why);
});

test('inline elements: exact texts, external scripts and comments skipped', () => {
  const html = [
    '<!doctype html><head>',
    '<script type="module" crossorigin src="./assets/main-x.js"></script>',
    "<SCRIPT SRC='a.js'></SCRIPT>",
    '<script src=b.js></script>',
    '<!-- <script>commented()</script> -->',
    '<style nonce="__NORVEL_STYLE_NONCE__">body{}</style>',
    '<style>p{}</style>',
    '</head><body><script>\r\n  run();\r\n</script>',
    '<script type="text/javascript">two()</script></body>',
  ].join('');
  const { scripts, styles } = inlineElements(html);
  assert.deepEqual(scripts.map((s) => s.text), ['\n  run();\n', 'two()']);
  assert.deepEqual(styles, [
    { text: 'body{}', nonce: '__NORVEL_STYLE_NONCE__' },
    { text: 'p{}', nonce: undefined },
  ]);
  assert.deepEqual(moduleScriptsOf('/index.html', html), ['/assets/main-x.js']);
  assert.deepEqual(moduleScriptsOf('/sub/page.html', '<script type=module src="../assets/m.js"></script>'), ['/assets/m.js']);
});

function writeSite(files) {
  const dist = fs.mkdtempSync(path.join(os.tmpdir(), 'norvel-site-'));
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dist, name)), { recursive: true });
    fs.writeFileSync(path.join(dist, name), content);
  }
  return dist;
}

test('a built folder becomes sorted keys, the main-script hash and per-page hashes', (t) => {
  const mainScript = 'console.log(1)';
  const dist = writeSite({
    'index.html': '<script type="module" crossorigin src="./assets/main-AbCd1234.js"></script>',
    'overlay.html': '<style nonce="__NORVEL_STYLE_NONCE__">a{}</style><script>overlay()</script>',
    'plain.html': '<p>no scripts</p><style>b{}</style>',
    'assets/main-AbCd1234.js': mainScript,
    'assets/Zeta-00000000.png': png,
    'fonts/PretendardVariable.woff2': 'wOF2',
  });
  t.after(() => fs.rmSync(dist, { recursive: true, force: true }));
  const site = readSite(dist);
  assert.deepEqual(site.files.map((f) => f.key), [
    '/assets/Zeta-00000000.png',
    '/assets/main-AbCd1234.js',
    '/fonts/PretendardVariable.woff2',
    '/index.html',
    '/overlay.html',
    '/plain.html',
  ]);
  assert.deepEqual(site.globalHashes, [{ kind: 'script', source: cspHash(mainScript) }]);
  assert.deepEqual(site.pageHashes, {
    '/overlay.html': [{ kind: 'script', source: cspHash('overlay()') }],
    '/plain.html': [{ kind: 'style', source: cspHash('b{}') }],
  });
  const manifest = manifestOf(site, "default-src 'self'");
  assert.equal(manifest.basePolicy, "default-src 'self'");
  assert.equal(manifest.stylePlaceholder, '__NORVEL_STYLE_NONCE__');
  assert.equal(manifest.files.find((f) => f.key === '/index.html').type, 'text/html');
});

test('a folder without a usable main page is refused with the reason', (t) => {
  const cases = [
    [{ 'overlay.html': '' }, /has no index.html/],
    [{ 'index.html': '<script>inline()</script>' }, /loads no module script/],
    [{ 'index.html': '<script type="module" src="./assets/gone.js"></script>' }, /names \/assets\/gone.js/],
  ];
  for (const [files, error] of cases) {
    const dist = writeSite(files);
    t.after(() => fs.rmSync(dist, { recursive: true, force: true }));
    assert.throws(() => readSite(dist), error);
  }
});

test('compression round-trips and stores compressed formats nearly as they are', () => {
  const text = { type: 'text/css', bytes: Buffer.from('a{color:red}'.repeat(200)) };
  assert.deepEqual(zlib.brotliDecompressSync(compress(text)), text.bytes);
  assert.ok(compress(text).length < text.bytes.length / 10);

  const random = Buffer.concat([png, Buffer.from(Array.from({ length: 50000 }, (_, i) => (i * 7919 + (i >> 3) * 104729) & 0xff))]);
  const image = { type: 'image/png', bytes: random };
  const stored = compress(image);
  assert.deepEqual(zlib.brotliDecompressSync(stored), random);
  assert.ok(stored.length <= random.length + 16);
});

// Reads back the bytes of the C++ string literals that cppString writes.
function decodeCpp(source) {
  const bytes = [];
  for (const [, body] of source.matchAll(/"((?:[^"\\]|\\[0-7]{3})*)"/g)) {
    for (let i = 0; i < body.length; i++) {
      if (body[i] === '\\') {
        bytes.push(parseInt(body.slice(i + 1, i + 4), 8));
        i += 3;
      } else {
        bytes.push(body.charCodeAt(i));
      }
    }
  }
  return Buffer.from(bytes);
}

test('c++ literals carry any bytes, and escapes never swallow a following digit', () => {
  const bytes = Buffer.from([0, 0x31, 0x32, 0x22, 0x5c, 0x3f, 0x3f, 0x3d, 0x0a, 0xff, 0x80, 0x37, 0x41]);
  const literal = cppString(bytes, 8);
  assert.deepEqual(decodeCpp(literal), bytes);
  assert.doesNotMatch(literal, /\?\?/, 'no trigraph-like pairs');
  assert.ok(literal.split('\n').length > 1, 'long literals are split');
  assert.equal(cppString(Buffer.alloc(0)), '""');
});

test('the rendered table lists entries in order with their sizes and hashes', () => {
  const site = {
    files: [
      { key: '/index.html', type: 'text/html', bytes: Buffer.from('<p>') },
      { key: '/o"dd\\name.txt', type: 'text/plain', bytes: Buffer.from('x') },
    ],
    globalHashes: [{ kind: 'script', source: "'sha256-A'" }],
    pageHashes: { '/index.html': [{ kind: 'style', source: "'sha256-B'" }] },
  };
  const source = renderTable(site, site.files.map(compress));
  assert.match(source, /#include "shell\/assets.hpp"/);
  assert.match(source, /\{"\/index.html", "text\/html", \{blob_0, sizeof\(blob_0\) - 1\}, 3\},/);
  assert.match(source, /\{"\/o\\042dd\\134name.txt", "text\/plain", \{blob_1, sizeof\(blob_1\) - 1\}, 1\},/);
  assert.match(source, /\/\/ \/o\?dd\?name.txt: 1 bytes/);
  assert.match(source, /\{CspHashKind::script, "'sha256-A'"\},/);
  assert.match(source, /\{"\/index.html", page_0_hashes\},/);
  assert.match(source, /const AssetTable& embedded_asset_table\(\) \{ return table; \}/);
});

// The cases the program's own asset test reads too: the browser tests' server must find the same
// key for every request path as the program's asset scheme.
test('request paths resolve to the same keys as in the program', () => {
  const table = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/asset-paths.json', import.meta.url), 'utf8'));
  const keys = new Set(table.keys.map((entry) => entry.key));
  assert.ok(table.cases.length >= 20);
  for (const { path: requestPath, key, why } of table.cases) assert.equal(resolveKey(keys, requestPath), key, why);
});
