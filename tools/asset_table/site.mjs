// Reads a built front-end folder into the records of the embedded asset table: each file's key,
// content type and bytes, and the content-security hashes of the pages. Pure apart from reading
// the folder; the C++ rendering lives in render.mjs.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

// Tokens in the pages that the native side replaces with a fresh nonce on every load.
export const STYLE_NONCE_PLACEHOLDER = '__NORVEL_STYLE_NONCE__';
export const SCRIPT_NONCE_PLACEHOLDER = '__NORVEL_SCRIPT_NONCE__';

const extensionTypes = new Map([
  ['.html', 'text/html'],
  ['.js', 'text/javascript'],
  ['.mjs', 'text/javascript'],
  ['.css', 'text/css'],
  ['.png', 'image/png'],
  ['.jpg', 'image/jpeg'],
  ['.jpeg', 'image/jpeg'],
  ['.gif', 'image/gif'],
  ['.webp', 'image/webp'],
  ['.svg', 'image/svg+xml'],
  ['.ico', 'image/x-icon'],
  ['.woff2', 'application/font-woff'],
  ['.woff', 'application/font-woff'],
  ['.txt', 'text/plain'],
  ['.json', 'application/json'],
]);

// Binary formats recognised by their first bytes; the content wins over the file name.
const signatures = [
  { bytes: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], type: 'image/png' },
  { bytes: [0xff, 0xd8, 0xff], type: 'image/jpeg' },
  { bytes: [0x47, 0x49, 0x46, 0x38], type: 'image/gif' },
  { bytes: [0x77, 0x4f, 0x46, 0x32], type: 'application/font-woff' }, // "wOF2"
  { bytes: [0x77, 0x4f, 0x46, 0x46], type: 'application/font-woff' }, // "wOFF"
];

// The media type a file is served with: from its content when that is a known binary format,
// otherwise from its extension.
export function contentTypeOf(name, bytes) {
  for (const signature of signatures) {
    if (bytes.length >= signature.bytes.length && signature.bytes.every((b, i) => bytes[i] === b)) {
      return signature.type;
    }
  }
  if (bytes.length >= 12 && bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WEBP') {
    return 'image/webp';
  }
  return extensionTypes.get(path.extname(name).toLowerCase()) ?? 'application/octet-stream';
}

// A SHA-256 CSP hash source: the quoted tag and the standard Base64 of the digest.
export function cspHash(text) {
  return `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;
}

function attribute(attributes, name) {
  const match = new RegExp(`(?:^|\\s)${name}(?:\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+)))?`, 'i').exec(attributes);
  if (!match) return undefined;
  return match[1] ?? match[2] ?? match[3] ?? '';
}

// The inline script and style elements of a page, each with its exact text (everything between
// the opening and the closing tag). Comments are skipped; scripts with `src` are not inline.
// Line breaks are normalised as the HTML parser does before it hands the text to the policy check.
export function inlineElements(html) {
  const text = html.replace(/\r\n?/g, '\n').replace(/<!--[\s\S]*?-->/g, '');
  const scripts = [];
  const styles = [];
  for (const match of text.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (attribute(match[1], 'src') === undefined) scripts.push({ text: match[2] });
  }
  for (const match of text.matchAll(/<style\b([^>]*)>([\s\S]*?)<\/style\s*>/gi)) {
    styles.push({ text: match[2], nonce: attribute(match[1], 'nonce') });
  }
  return { scripts, styles };
}

// The keys of the module scripts a page loads, resolved against the page's own key.
export function moduleScriptsOf(pageKey, html) {
  const text = html.replace(/<!--[\s\S]*?-->/g, '');
  const keys = [];
  for (const match of text.matchAll(/<script\b([^>]*)>/gi)) {
    const src = attribute(match[1], 'src');
    if (src === undefined || (attribute(match[1], 'type') ?? '').toLowerCase() !== 'module') continue;
    keys.push(decodeURIComponent(new URL(src, `http://site${pageKey}`).pathname));
  }
  return keys;
}

function listFiles(root, folder = '') {
  const found = [];
  for (const entry of fs.readdirSync(path.join(root, folder), { withFileTypes: true })) {
    const relative = folder ? `${folder}/${entry.name}` : entry.name;
    if (entry.isDirectory()) found.push(...listFiles(root, relative));
    else if (entry.isFile()) found.push(relative);
  }
  return found;
}

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

// Everything the table needs from a built folder:
//   files: [{key, file, type, bytes}] sorted by key in byte order;
//   globalHashes: [{kind, source}] for every page (the main page's module script);
//   pageHashes: {pageKey: [{kind, source}]} for each page's inline scripts and un-nonced styles.
export function readSite(dist) {
  const files = listFiles(dist)
    .map((file) => {
      const bytes = fs.readFileSync(path.join(dist, file));
      return { key: `/${file}`, file, type: contentTypeOf(file, bytes), bytes };
    })
    .sort((a, b) => byteOrder(a.key, b.key));
  const byKey = new Map(files.map((entry) => [entry.key, entry]));

  const index = byKey.get('/index.html');
  if (!index) throw new Error(`${dist} has no index.html`);
  const mainScripts = moduleScriptsOf('/index.html', index.bytes.toString('utf8'));
  if (mainScripts.length === 0) throw new Error('index.html loads no module script');
  const globalHashes = mainScripts.map((key) => {
    const script = byKey.get(key);
    if (!script) throw new Error(`index.html names ${key}, which the build did not produce`);
    return { kind: 'script', source: cspHash(script.bytes) };
  });

  const pageHashes = {};
  for (const entry of files) {
    if (!entry.key.endsWith('.html')) continue;
    const { scripts, styles } = inlineElements(entry.bytes.toString('utf8'));
    const hashes = [
      ...scripts.map((script) => ({ kind: 'script', source: cspHash(script.text) })),
      ...styles.filter((style) => style.nonce === undefined).map((style) => ({ kind: 'style', source: cspHash(style.text) })),
    ];
    if (hashes.length > 0) pageHashes[entry.key] = hashes;
  }
  return { files, globalHashes, pageHashes };
}

// A copy of the program's base content-security policy, for servers of the pages outside the
// program (the browser tests). A native test keeps it equal to the program's own.
export function readBasePolicy() {
  return fs.readFileSync(new URL('./base-policy.txt', import.meta.url), 'utf8').trim();
}

// The JSON form of a site (without the bytes), for tools and tests that serve the same pages.
export function manifestOf(site, basePolicy = readBasePolicy()) {
  return {
    basePolicy,
    stylePlaceholder: STYLE_NONCE_PLACEHOLDER,
    scriptPlaceholder: SCRIPT_NONCE_PLACEHOLDER,
    files: site.files.map(({ key, file, type, bytes }) => ({
      key,
      file,
      type,
      size: bytes.length,
      sha256: crypto.createHash('sha256').update(bytes).digest('hex'),
    })),
    globalHashes: site.globalHashes,
    pageHashes: site.pageHashes,
  };
}
