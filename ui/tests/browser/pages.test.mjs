// The three pages in Chromium, served with the program's policies, against a stub bridge.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, openPage, prepareSite, startServer } from './support/site.mjs';

let site;
let browser;
let server;

before(async () => {
  site = await prepareSite();
  browser = await launchBrowser();
  server = await startServer(site);
});

after(async () => {
  await server?.close();
  await browser?.close();
  site?.cleanup();
});

const stub = (page) => page.evaluate(() => ({ calls: window.__NORVEL_STUB__.calls, violations: window.__NORVEL_STUB__.violations }));

async function waitForCall(page, predicate, what) {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    const { calls } = await stub(page);
    if (calls.some(predicate)) return calls;
    await page.waitForTimeout(25);
  }
  assert.fail(`the page never made ${what}`);
}

async function load(path, options = {}, target = server) {
  const opened = await openPage(browser, target.origin, options);
  const response = await opened.page.goto(`${target.origin}${path}`, { waitUntil: 'load' });
  return { ...opened, response, policy: response.headers()['content-security-policy'] };
}

test('main page loads under its policy and reads the snapshot through the bridge', async () => {
  const { context, page, errors, outside, response, policy } = await load('/');
  try {
    assert.equal(response.headers()['content-type'], 'text/html');
    assert.match(policy, /; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='$/);
    const calls = await waitForCall(page, (c) => c.cmd === 'get_snapshot', 'the get_snapshot call');
    assert.deepEqual(calls, [{ cmd: 'get_snapshot', args: {} }], 'one call at start, nothing else yet');
    assert.equal(await page.locator('main#app.app-shell').count(), 1);

    // The embedded font comes from the program's own origin.
    const faces = await page.evaluate(async () => (await document.fonts.load('16px "Pretendard Variable"')).length);
    assert.equal(faces, 1);
    assert.deepEqual((await stub(page)).violations, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
  } finally {
    await context.close();
  }
});

test('overlay and news-toast pages run their inline script and nonced style', async () => {
  const expected = {
    '/overlay.html': [
      { cmd: 'plugin:event|listen', args: { event: 'overlay-data', handler: 1 } },
      { cmd: 'plugin:event|listen', args: { event: 'overlay-bubble', handler: 2 } },
      { cmd: 'plugin:event|listen', args: { event: 'snapshot-updated', handler: 3 } },
    ],
    '/newstoast.html': [
      { cmd: 'plugin:event|listen', args: { event: 'news-toast', handler: 1 } },
      { cmd: 'take_pending_news_toast', args: {} },
    ],
  };
  for (const [path, calls] of Object.entries(expected)) {
    const { context, page, errors, policy } = await load(path);
    try {
      const nonce = /style-src 'self' 'unsafe-inline' 'nonce-([A-Za-z0-9+/=]+)'/.exec(policy)?.[1];
      assert.ok(nonce, `${path} policy carries a style nonce: ${policy}`);
      assert.match(policy, /; script-src 'self' 'sha256-\S+' 'sha256-\S+'$/);
      await waitForCall(page, (c) => c.cmd === calls.at(-1).cmd, `${path}'s last start-up call`);
      assert.deepEqual((await stub(page)).calls, calls, path);
      // The inline style applied: it carries the page's nonce.
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).marginTop), '0px', path);
      assert.equal(await page.evaluate(() => document.querySelector('style').nonce.length > 0), true);
      assert.deepEqual((await stub(page)).violations, [], path);
      assert.deepEqual(errors, [], path);
    } finally {
      await context.close();
    }
  }
});

test('an inline script that does not match its hash is refused', async () => {
  const tampered = await startServer(site, {
    tamper: (key, page) => {
      if (key === '/overlay.html') return page.replace("'overlay-data'", "'overlay-date'");
      if (key === '/index.html') return page.replace('</body>', '<script>window.__injected = true;</script></body>');
      return page;
    },
  });
  try {
    for (const path of ['/overlay.html', '/index.html']) {
      const { context, page, errors } = await load(path, {}, tampered);
      try {
        if (path === '/index.html') await waitForCall(page, (c) => c.cmd === 'get_snapshot', 'its start-up call');
        const { calls, violations } = await stub(page);
        assert.ok(violations.some((v) => v.directive === 'script-src-elem' && v.blocked === 'inline'), path);
        assert.ok(errors.some((text) => /Content Security Policy/.test(text)), path);
        if (path === '/overlay.html') assert.deepEqual(calls, [], 'the changed script never ran');
        else assert.equal(await page.evaluate(() => window.__injected), undefined);
      } finally {
        await context.close();
      }
    }
  } finally {
    await tampered.close();
  }
});

test('style attributes apply on the main page but not on the nonced pages', async () => {
  const probe = '<div id="probe" style="width: 123px"></div>';
  const tampered = await startServer(site, { tamper: (key, page) => page.replace('</body>', `${probe}</body>`) });
  try {
    for (const [path, width] of [['/index.html', '123px'], ['/overlay.html', 'auto'], ['/newstoast.html', 'auto']]) {
      const { context, page } = await load(path, {}, tampered);
      try {
        const styled = await page.evaluate(() => document.getElementById('probe').style.width || 'auto');
        const applied = await page.evaluate(() => getComputedStyle(document.getElementById('probe')).width);
        if (width === '123px') assert.equal(applied, '123px', path);
        else assert.notEqual(applied, '123px', `${path} ignores the attribute (${styled})`);
      } finally {
        await context.close();
      }
    }
  } finally {
    await tampered.close();
  }
});

test('fetches reach only the origins the policy names', async () => {
  const { context, page, outside } = await load('/', {
    route: (intercepted) => intercepted.fulfill({ status: 200, contentType: 'application/json', body: '{}' }),
  });
  try {
    const outcome = (url) =>
      page.evaluate((u) => fetch(u).then((r) => `status ${r.status}`, () => 'refused'), url);
    assert.equal(await outcome('http://127.0.0.1:8765/v1/snapshot'), 'status 200', 'the connector');
    assert.equal(await outcome('https://api.github.com/repos'), 'status 200', 'a named https origin');
    assert.equal(await outcome('https://example.com/'), 'refused', 'an https origin outside the policy');
    assert.equal(await outcome('http://127.0.0.1:9999/'), 'refused', 'another loopback port');
    const { violations } = await stub(page);
    assert.deepEqual(
      violations.map((v) => [v.directive, v.blocked]),
      [
        ['connect-src', 'https://example.com/'],
        ['connect-src', 'http://127.0.0.1:9999/'],
      ],
    );
    assert.deepEqual(outside, ['http://127.0.0.1:8765/v1/snapshot', 'https://api.github.com/repos']);
  } finally {
    await context.close();
  }
});
