// A read with a cap ends the transfer itself, not only the page's reading of it. A local peer
// answers with a body that never ends, written as fast as the browser takes it, and records how
// much it wrote and when its connection closed; the page reads it as the registry, feed and status
// reads do (timedGet, with the page's own fetch and timers). The peer's writes must stop within
// seconds of the page's read giving up at its cap, not run on while the browser keeps loading.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './support/site.mjs';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const PIECE = Buffer.alloc(65_536, '7');
const PATIENCE_MS = 60_000;

// The page's modules as they are (under /ui/), a blank page to import them from, and /endless.
function startPeer() {
  const peer = { answers: [] };
  peer.server = http.createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://peer');
    if (url.pathname === '/endless') {
      const answer = { written: 0, closedAt: null };
      peer.answers.push(answer);
      response.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
      const write = () => {
        while (answer.closedAt === null && response.write(PIECE)) answer.written += PIECE.length;
      };
      response.on('drain', () => {
        answer.written += PIECE.length;
        write();
      });
      response.on('close', () => {
        answer.closedAt = Date.now();
      });
      write();
      return;
    }
    const file = path.join(ui, url.pathname.replace(/^\/ui\//, ''));
    if (url.pathname.startsWith('/ui/') && file.startsWith(ui) && fs.existsSync(file) && fs.statSync(file).isFile()) {
      response.writeHead(200, { 'Content-Type': 'text/javascript' }).end(fs.readFileSync(file));
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>peer</title>');
  });
  return new Promise((resolve) =>
    peer.server.listen(0, '127.0.0.1', () => {
      peer.origin = `http://127.0.0.1:${peer.server.address().port}`;
      resolve(peer);
    }),
  );
}

const shared = {};
before(async () => {
  shared.peer = await startPeer();
  shared.browser = await launchBrowser();
});
after(async () => {
  await shared.browser?.close();
  shared.peer?.server.closeAllConnections();
  await new Promise((resolve) => shared.peer?.server.close(resolve) ?? resolve());
});

async function waitFor(probe, what, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (!probe()) {
    assert.ok(Date.now() < end, `timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('an endless answer read with a cap is aborted at the cap: the peer stops writing within seconds', async () => {
  const { peer, browser } = shared;
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(`${peer.origin}/`);
    const outcome = await page.evaluate(async (origin) => {
      const { timedGet, FEED_MAX_CHARS } = await import('/ui/main/usage/feeds.js');
      const timers = { setTimer: (run, ms) => setTimeout(run, ms), clearTimer: (timer) => clearTimeout(timer) };
      const { response, body } = await timedGet(fetch, `${origin}/endless`, timers, { cache: 'no-store' }, FEED_MAX_CHARS);
      return { status: response.status, body };
    }, peer.origin);
    const gaveUpAt = Date.now();
    assert.deepEqual(outcome, { status: 200, body: null }, 'the body past the cap is not taken');
    assert.equal(peer.answers.length, 1);
    const [answer] = peer.answers;
    await waitFor(() => answer.closedAt !== null, 'the connection to close', PATIENCE_MS);
    assert.ok(answer.closedAt - gaveUpAt < 5_000, `the peer wrote on for ${answer.closedAt - gaveUpAt} ms after the cap`);
    const written = answer.written;
    console.log(`# the peer wrote ${(written / 2 ** 20).toFixed(1)} MiB and closed ${answer.closedAt - gaveUpAt} ms after the cap`);
    assert.ok(written < 64 * 2 ** 20, `${(written / 2 ** 20).toFixed(1)} MiB were written for a cap of 256,000 characters`);
  } finally {
    await context.close();
  }
});
