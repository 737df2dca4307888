// Serves the built pages to Chromium the way the program's asset scheme does: the same keys and
// fallbacks, the same content types, and the same policies (the generator's manifest: base
// policy, main-script hash, inline-script hashes) with a fresh style nonce on every page load.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { manifestOf, readSite } from '../../../../tools/asset_table/site.mjs';

// How long one test may wait, all its waits together, for what the page does: generous for a
// loaded two-core machine, and longer by NORVEL_TEST_TIME_SCALE (a whole number, 1 unless given;
// test.sh sets it from the machine's load). A test that passes never waits this long; one that
// fails says what it waited for once the time is up (see eventually in harness.mjs).
const timeScale = Math.max(1, Number.parseInt(process.env.NORVEL_TEST_TIME_SCALE ?? '', 10) || 1);
export const TEST_PATIENCE_MS = 120_000 * timeScale;

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../..');

// The built front-end: NORVEL_TEST_DIST when the runner built it already, else a fresh build into
// a temporary folder that cleanup() removes.
export async function prepareSite() {
  let dist = process.env.NORVEL_TEST_DIST;
  let cleanup = () => {};
  if (!dist) {
    dist = fs.mkdtempSync(path.join(os.tmpdir(), 'norvel-dist-'));
    cleanup = () => fs.rmSync(dist, { recursive: true, force: true });
    await buildSite(dist);
  }
  return { dist, manifest: manifestOf(readSite(dist)), cleanup };
}

export async function buildSite(outDir) {
  const { build } = await import('vite');
  await build({ configFile: path.join(repo, 'vite.config.js'), logLevel: 'error', build: { outDir } });
}

// "%41" becomes "A"; a "%" not followed by two hexadecimal digits stays. Bytes are read as UTF-8.
function percentDecode(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      bytes.push(...Buffer.from(text[i], 'utf8'));
    }
  }
  return Buffer.from(bytes).toString('utf8');
}

// The key a request path is answered with, through the same fallbacks as the program.
export function resolveKey(keys, requestPath) {
  let wanted = requestPath.split(/[?#]/)[0];
  if (wanted.endsWith('/')) wanted = wanted.slice(0, -1);
  wanted = percentDecode(wanted);
  wanted = wanted === '' ? 'index.html' : wanted.replace(/^\//, '');
  return [`/${wanted}`, `/${wanted}.html`, `/${wanted}/index.html`, '/index.html'].find((key) => keys.has(key));
}

// The page's policy, completed as the program completes it; replaces the nonce placeholders.
export function completePolicy(manifest, key, page) {
  const directives = manifest.basePolicy
    .split(';')
    .map((part) => part.trim().split(/\s+/).filter(Boolean))
    .filter((words) => words.length > 0)
    .map(([name, ...sources]) => ({ name, sources }));
  const hashes = [...manifest.globalHashes, ...(manifest.pageHashes[key] ?? [])];
  const complete = (name, placeholder, kind) => {
    const nonces = [];
    page = page.split(placeholder).reduce((done, part) => {
      const nonce = crypto.randomBytes(8).readBigUInt64LE().toString(); // as the program: a 64-bit number in decimal
      nonces.push(nonce);
      return `${done}${nonce}${part}`;
    });
    const ownHashes = hashes.filter((hash) => hash.kind === kind).map((hash) => hash.source);
    if (nonces.length === 0 && ownHashes.length === 0) return;
    let directive = directives.find((d) => d.name === name);
    if (!directive) directives.push((directive = { name, sources: [] }));
    if (!directive.sources.includes("'self'")) directive.sources.push("'self'");
    directive.sources.push(...nonces.map((nonce) => `'nonce-${nonce}'`), ...ownHashes);
  };
  complete('script-src', manifest.scriptPlaceholder, 'script');
  complete('style-src', manifest.stylePlaceholder, 'style');
  const policy = directives.map((d) => [d.name, ...d.sources].join(' ')).join('; ');
  return { policy, page };
}

// A server on 127.0.0.1 (port 0). `tamper(key, text)` may rewrite a page after its policy was
// completed, to show what the policy refuses.
export async function startServer({ dist, manifest }, { tamper } = {}) {
  const files = new Map(manifest.files.map((file) => [file.key, file]));
  const keys = new Set(files.keys());
  const server = http.createServer((request, response) => {
    const key = resolveKey(keys, request.url ?? '/');
    if (!key) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('asset not found');
      return;
    }
    const file = files.get(key);
    let body = fs.readFileSync(path.join(dist, file.file));
    const headers = { 'Content-Type': file.type, 'Cache-Control': 'no-store' };
    if (key.endsWith('.html')) {
      const completed = completePolicy(manifest, key, body.toString('utf8'));
      headers['Content-Security-Policy'] = completed.policy;
      body = Buffer.from(tamper ? tamper(key, completed.page) : completed.page, 'utf8');
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Debian's Chromium, headless; launch() gives every run a fresh temporary profile.
export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// The commands the native command table registers, and the bridge's own event commands.
export const nativeCommands = JSON.parse(fs.readFileSync(new URL('./native-commands.json', import.meta.url), 'utf8'));

// Defines window.__NORVEL__ before any page script. It records every call in
// window.__NORVEL_STUB__.calls and answers as the program's bridge does: a built-in command the
// permission table does not grant is rejected with "Command <name> not allowed by ACL", any other
// command the native table does not register with "Command <name> not found", a page's emit of an
// event only the program sends with "Event <name> is sent only by the program" (and it reaches no
// listener); a registered one gets
// `failures[cmd]` as its rejection text, else `replies[cmd]`, else null. `keyed[cmd]`
// ({key: [argument names], replies, failures}) answers by the named arguments joined with blanks
// instead (for example "GET /v1/pro/teams" for pro_api_request), null when the key has no entry.
// A command listed in `holds` waits until the test calls `release(cmd, value, failed)`.
// `fire(event, payload)` delivers an event to the page's listeners. CSP violations are collected
// as well. Tests may change `replies`, `failures` and `keyed` on window.__NORVEL_STUB__ while the
// page runs.
export function stubBridgeScript({ replies = {}, failures = {}, keyed = {}, holds = [] } = {}) {
  const registered = [...nativeCommands.commands, ...nativeCommands.eventPlugin];
  return `(() => {
    const registered = new Set(${JSON.stringify(registered)});
    const granted = new Set(${JSON.stringify(nativeCommands.granted)});
    const programEvents = new Set(${JSON.stringify(nativeCommands.programEvents)});
    const calls = [];
    const listeners = new Map();
    const violations = [];
    let nextId = 1;
    document.addEventListener('securitypolicyviolation', (e) => {
      violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI, sample: e.sample });
    });
    const stub = {
      calls,
      violations,
      replies: ${JSON.stringify(replies)},
      failures: ${JSON.stringify(failures)},
      keyed: ${JSON.stringify(keyed)},
      held: Object.fromEntries(${JSON.stringify(holds)}.map((cmd) => [cmd, []])),
      release(cmd, value, failed = false) {
        const waiting = stub.held[cmd] ?? [];
        delete stub.held[cmd];
        for (const call of waiting) (failed ? call.reject : call.resolve)(value);
      },
      fire(event, payload) {
        for (const [id, handler] of listeners.get(event) ?? []) handler({ event, id, payload });
      },
      listening(event) {
        return (listeners.get(event)?.size ?? 0) > 0;
      },
    };
    window.__NORVEL_STUB__ = stub;
    function invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      if (cmd.startsWith('plugin:') && !granted.has(cmd)) return Promise.reject('Command ' + cmd + ' not allowed by ACL');
      if (!registered.has(cmd)) return Promise.reject('Command ' + cmd + ' not found');
      if ((cmd === 'plugin:event|emit' || cmd === 'plugin:event|emit_to') && programEvents.has(args?.event)) {
        return Promise.reject('Event ' + args.event + ' is sent only by the program');
      }
      if (cmd in stub.held) return new Promise((resolve, reject) => stub.held[cmd].push({ resolve, reject }));
      if (cmd in stub.keyed) {
        const table = stub.keyed[cmd];
        const key = table.key.map((name) => args[name]).join(' ');
        if (key in (table.failures ?? {})) return Promise.reject(table.failures[key]);
        return Promise.resolve(key in (table.replies ?? {}) ? table.replies[key] : null);
      }
      if (cmd in stub.failures) return Promise.reject(stub.failures[cmd]);
      return Promise.resolve(cmd in stub.replies ? stub.replies[cmd] : null);
    }
    window.__NORVEL__ = {
      core: { invoke },
      event: {
        async listen(event, handler) {
          const id = nextId++;
          await invoke('plugin:event|listen', { event, handler: id });
          if (!listeners.has(event)) listeners.set(event, new Map());
          listeners.get(event).set(id, handler);
          return () => {
            listeners.get(event).delete(id);
            return invoke('plugin:event|unlisten', { event, eventId: id });
          };
        },
        emit(event, payload) {
          const sent = invoke('plugin:event|emit', { event, payload });
          if (!programEvents.has(event)) stub.fire(event, payload);
          return sent;
        },
        emitTo(target, event, payload) {
          return invoke('plugin:event|emit_to', { target, event, payload });
        },
      },
    };
  })();`;
}

// Fills the page's local storage before its scripts run, once per browsing context, so a reload
// sees what the page itself stored since.
function seedStorageScript(entries) {
  return `(() => {
    if (sessionStorage.getItem('norvel-test-seeded')) return;
    sessionStorage.setItem('norvel-test-seeded', '1');
    for (const [key, value] of Object.entries(${JSON.stringify(entries)})) localStorage.setItem(key, value);
  })();`;
}

// The newest versions the fake npm registry publishes of the provider CLIs' packages.
export const REGISTRY_LATEST = Object.freeze({ '@openai/codex': '0.47.0', '@anthropic-ai/claude-code': '2.0.14', '@google/gemini-cli': '0.9.0' });

// Every page asks the maker's provider status feed at start-up (and the providers' status pages
// when the feed fails), and the npm registry for the CLIs' latest versions. Unless a test answers
// them itself, they get a small valid reply: a feed that says every known provider is
// operational, and the versions above.
function statusFeedReply(url) {
  const registry = /^https:\/\/registry\.npmjs\.org\/(.+)\/latest$/.exec(url);
  if (registry && Object.hasOwn(REGISTRY_LATEST, registry[1])) return { name: registry[1], version: REGISTRY_LATEST[registry[1]] };
  if (url.startsWith('https://discover.norvel.app/api/status/providers?')) {
    const now = new Date().toISOString();
    const providers = ['codex', 'claude', 'gemini'].map((id) => ({ id, state: 'operational', summary: 'All Systems Operational', fetchedAt: now, sourceURL: 'https://status.example.com/' }));
    return { generatedAt: now, ttlSeconds: 300, providers };
  }
  if (/^https:\/\/status\.(openai|claude)\.com\/api\/v2\/summary\.json$/.test(url)) return { status: { indicator: 'none', description: 'All Systems Operational' } };
  if (url === 'https://status.cloud.google.com/incidents.json') return [];
  return null;
}

// The code host's release list, which the main page reads at start-up for the update check.
export const RELEASE_LIST_URL = 'https://api.github.com/repos/dalmore/norvel-releases/releases?per_page=30';

// A page with the stub bridge whose console errors, page errors and requests to anything but the
// test server (`origin`) are recorded; those requests go to `route`, else they are aborted, so
// nothing reaches the network or another local service. The status feed's requests (in
// `statusRequests`) are answered by statusFeedReply unless `statusFeeds` is false; the code host's
// release list is answered with `releases` (an empty list unless given). With `fixedTime` the
// page's clock stands at that moment (its timers still run), so texts that tell an age ("checked
// 0 min ago") read the same however long a loaded machine takes to draw them.
// Gives the page a fake clock that moves only when the test moves it. The clock runs from its
// install until the pause, which must still lie ahead of it however slowly a busy machine gets
// there (an hour ahead; call it before the page loads, so that nothing runs in between).
export async function holdClock(page) {
  await page.clock.install({ time: new Date('2026-05-04T09:00:00Z') });
  await page.clock.pauseAt(new Date('2026-05-04T10:00:01Z'));
}

export async function openPage(browser, origin, { replies, failures, keyed, holds, route, releases = [], bridge = true, storage, viewport, colorScheme, statusFeeds = true, fixedTime } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 1080, height: 760 }, colorScheme });
  if (storage) await context.addInitScript(seedStorageScript(storage));
  if (bridge) await context.addInitScript(stubBridgeScript({ replies, failures, keyed, holds }));
  // Playwright's own waits (navigation, selectors) get as long as the test's own.
  context.setDefaultTimeout(TEST_PATIENCE_MS);
  const page = await context.newPage();
  if (fixedTime !== undefined) await page.clock.setFixedTime(fixedTime);
  const errors = [];
  const outside = [];
  const statusRequests = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.route(
    (url) => url.origin !== origin,
    (intercepted) => {
      const url = intercepted.request().url();
      const reply = statusFeeds ? statusFeedReply(url) : null;
      if (reply !== null) {
        statusRequests.push(url);
        return intercepted.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify(reply) });
      }
      outside.push(url);
      if (url === RELEASE_LIST_URL) return intercepted.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(releases) });
      return route ? route(intercepted) : intercepted.abort();
    },
  );
  return { context, page, errors, outside, statusRequests };
}
