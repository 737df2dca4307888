// The three pages in Chromium, served with the program's policies, against a stub bridge.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { RELEASE_LIST_URL, startServer } from './support/site.mjs';
import { load, stubRecord, useSite, waitForCall } from './support/harness.mjs';

const shared = useSite();

test('main page loads under its policy and reads the snapshot through the bridge', async () => {
  const { context, page, errors, outside, response, policy } = await load(shared, '/');
  try {
    assert.equal(response.headers()['content-type'], 'text/html');
    assert.match(policy, /; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='$/);
    await waitForCall(page, (c) => c.cmd === 'get_snapshot', 'the get_snapshot call');
    assert.equal(await page.locator('main#app.app-shell').count(), 1);

    // The embedded font comes from the program's own origin.
    const faces = await page.evaluate(async () => (await document.fonts.load('16px "Pretendard Variable"')).length);
    assert.equal(faces, 1);
    assert.deepEqual((await stubRecord(page)).violations, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(outside.filter((url) => url !== RELEASE_LIST_URL), [], 'nothing but the update check reaches out');
  } finally {
    await context.close();
  }
});

test('overlay and news-toast pages run their one hashed inline script under a nonced style policy', async () => {
  const expected = {
    '/overlay.html': [
      { cmd: 'plugin:event|listen', args: { event: 'overlay-data', handler: 1 } },
      { cmd: 'plugin:event|listen', args: { event: 'overlay-bubble', handler: 2 } },
      { cmd: 'plugin:event|listen', args: { event: 'snapshot-updated', handler: 3 } },
      { cmd: 'plugin:event|listen', args: { event: 'system-metrics', handler: 4 } },
      { cmd: 'get_system_metrics', args: {} },
    ],
    '/newstoast.html': [
      { cmd: 'plugin:event|listen', args: { event: 'news-toast', handler: 1 } },
      { cmd: 'take_pending_news_toast', args: {} },
    ],
  };
  for (const [path, calls] of Object.entries(expected)) {
    const { context, page, errors, policy, response } = await load(shared, path);
    try {
      const styles = /style-src 'self' 'unsafe-inline'((?: 'nonce-[0-9]+')+)(;|$)/.exec(policy)?.[1];
      assert.ok(styles, `${path} policy carries style nonces: ${policy}`);
      // The main script's hash and the page's own inline script's.
      assert.match(policy, /; script-src 'self' 'sha256-\S+' 'sha256-\S+'$/);
      assert.equal(await page.evaluate(() => document.querySelectorAll('script:not([src])').length), 1);
      assert.doesNotMatch(await response.text(), /<script[^>]*\bsrc=|<style|\sstyle=/, 'no script file, style element or style attribute');
      await waitForCall(page, (c) => c.cmd === calls.at(-1).cmd, `${path}'s last start-up call`);
      // The bar's size and its cat's box follow its layout; their reports are checked beside it.
      assert.deepEqual((await stubRecord(page)).calls.filter((c) => c.cmd !== 'resize_overlay' && c.cmd !== 'place_overlay_cat'), calls, path);
      // Each style sheet carries a nonce of the policy, and they apply.
      const nonces = await page.evaluate(() => [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.nonce));
      assert.equal(nonces.length, 2, path);
      assert.deepEqual(nonces.map((n) => `'nonce-${n}'`).sort(), styles.trim().split(' ').sort(), path);
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).marginTop), '0px', path);
      assert.match(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--font-sans')), /Pretendard/);
      assert.deepEqual((await stubRecord(page)).violations, [], path);
      assert.deepEqual(errors, [], path);
    } finally {
      await context.close();
    }
  }
});

test('an inline script added to a page is refused', async () => {
  const tampered = await startServer(shared.site, {
    tamper: (key, page) => (key.endsWith('.html') ? page.replace('</body>', '<script>window.__injected = true;</script></body>') : page),
  });
  try {
    for (const path of ['/index.html', '/overlay.html', '/newstoast.html']) {
      const { context, page, errors } = await load(shared, path, {}, tampered);
      try {
        const { violations } = await stubRecord(page);
        assert.ok(violations.some((v) => v.directive === 'script-src-elem' && v.blocked === 'inline'), path);
        assert.ok(errors.some((text) => /Content Security Policy/.test(text)), path);
        assert.equal(await page.evaluate(() => window.__injected), undefined, path);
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
  const tampered = await startServer(shared.site, { tamper: (key, page) => page.replace('</body>', `${probe}</body>`) });
  try {
    for (const [path, width] of [['/index.html', '123px'], ['/overlay.html', 'auto'], ['/newstoast.html', 'auto']]) {
      const { context, page } = await load(shared, path, {}, tampered);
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
  const { context, page, outside } = await load(shared, '/', {
    route: (intercepted) => intercepted.fulfill({ status: 200, contentType: 'application/json', body: '{}' }),
  });
  try {
    const outcome = (url) =>
      page.evaluate((u) => fetch(u).then((r) => `status ${r.status}`, () => 'refused'), url);
    assert.equal(await outcome('http://127.0.0.1:8765/v1/snapshot'), 'status 200', 'the connector');
    assert.equal(await outcome('https://api.github.com/repos'), 'status 200', 'a named https origin');
    assert.equal(await outcome('https://example.com/'), 'refused', 'an https origin outside the policy');
    assert.equal(await outcome('http://127.0.0.1:9999/'), 'refused', 'another loopback port');
    const { violations } = await stubRecord(page);
    assert.deepEqual(
      violations.map((v) => [v.directive, v.blocked]),
      [
        ['connect-src', 'https://example.com/'],
        ['connect-src', 'http://127.0.0.1:9999/'],
      ],
    );
    assert.deepEqual(outside.filter((url) => !url.startsWith('http://127.0.0.1:8765/') || url.endsWith('/v1/snapshot')), outside);
    assert.ok(outside.includes('https://api.github.com/repos'));
  } finally {
    await context.close();
  }
});

test('the stub bridge answers as the program does: an unregistered command is not found', async () => {
  const { context, page } = await load(shared, '/newstoast.html', { replies: { get_snapshot: { source: 'connector' } }, failures: { hide_window: 'main window is unavailable' } });
  try {
    const outcome = (cmd) =>
      page.evaluate((name) => window.__NORVEL__.core.invoke(name, {}).then((v) => ({ ok: v }), (e) => ({ error: e })), cmd);
    assert.deepEqual(await outcome('get_snapshot'), { ok: { source: 'connector' } });
    assert.deepEqual(await outcome('is_window_visible'), { ok: null });
    assert.deepEqual(await outcome('hide_window'), { error: 'main window is unavailable' });
    assert.deepEqual(await outcome('no_such_command'), { error: 'Command no_such_command not found' });
    assert.deepEqual(await outcome('plugin:event|emit'), { ok: null });
    assert.deepEqual(await outcome('plugin:window|hide'), { error: 'Command plugin:window|hide not allowed by ACL' });
    assert.deepEqual(await outcome('plugin:window|title'), { error: 'Command plugin:window|title not found' });
  } finally {
    await context.close();
  }
});
