// What every browser test file shares: the built site served as the program serves it, one
// Chromium for the file, and small helpers to open a page against the stub bridge and wait on it.
import assert from 'node:assert/strict';
import { after, before, beforeEach } from 'node:test';
import { PIN_CATALOGUE } from '../../../main/history/pin-catalogue.js';
import { launchBrowser, openPage, prepareSite, startServer, TEST_PATIENCE_MS } from './site.mjs';

// Storage of a profile that has every pin already, so that no unlock ceremony or toast covers
// what a test looks at.
export const EVERY_PIN_UNLOCKED = Object.freeze({
  'norvel.pins.unlocked': JSON.stringify(Object.fromEntries(PIN_CATALOGUE.map((pin) => [pin.id, '2026-01-01T00:00:00Z']))),
});

export { TEST_PATIENCE_MS };
let testDeadline = Date.now() + TEST_PATIENCE_MS;

// What is left of the running test's waiting time (the tests of a file run one after another).
export const timeLeft = () => Math.max(0, testDeadline - Date.now());

// Starts the site, the server and the browser before the file's tests and stops them after.
// The returned object's fields are filled once `before` has run.
export function useSite() {
  const shared = { site: null, browser: null, server: null };
  beforeEach(() => {
    testDeadline = Date.now() + TEST_PATIENCE_MS;
  });
  before(async () => {
    shared.site = await prepareSite();
    shared.browser = await launchBrowser();
    shared.server = await startServer(shared.site);
  });
  after(async () => {
    await shared.server?.close();
    await shared.browser?.close();
    shared.site?.cleanup();
  });
  return shared;
}

// Opens `path` of `target` (the shared server unless given) in a fresh context. Options go to
// openPage: replies, failures, keyed, holds, storage, viewport, colorScheme, route, releases, bridge,
// fixedTime.
export async function load(shared, path, options = {}, target = shared.server) {
  const opened = await openPage(shared.browser, target.origin, options);
  const response = await opened.page.goto(`${target.origin}${path}`, { waitUntil: 'load' });
  return { ...opened, response, policy: response.headers()['content-security-policy'] };
}

// The stub bridge's record: calls in order and policy violations.
export const stubRecord = (page) =>
  page.evaluate(() => ({ calls: [...window.__NORVEL_STUB__.calls], violations: [...window.__NORVEL_STUB__.violations] }));

// Polls `probe` (run in the test) until it returns a truthy value; fails with `what` once the
// test's waiting time is up.
export async function eventually(page, probe, what) {
  const deadline = testDeadline;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await page.waitForTimeout(25);
  }
}

// Waits until the page made a call that matches `predicate`; returns all calls so far.
export async function waitForCall(page, predicate, what) {
  return eventually(
    page,
    async () => {
      const { calls } = await stubRecord(page);
      return calls.some(predicate) ? calls : null;
    },
    `the page to make ${what}`,
  );
}

// Forgets the calls recorded so far, so a test can look at what one step causes.
export const clearCalls = (page) => page.evaluate(() => window.__NORVEL_STUB__.calls.splice(0));

// Delivers a native event to the page's listeners.
export const fire = (page, event, payload) =>
  page.evaluate(([name, value]) => window.__NORVEL_STUB__.fire(name, value), [event, payload]);

// Resolves after the page's next animation frame has run, so that what a handler left for that
// frame (a focus move after a key) has happened before the test's next step.
export const afterFrame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));

const EVERY_CHANGE = Object.freeze({ subtree: true, childList: true, attributes: true, characterData: true });

// Records the page's DOM changes from now on, under `selector` (the whole document unless given)
// and of the kinds `init` names (every kind unless given); a new watch ends the one before.
export const watchMutations = (page, { selector = null, init = EVERY_CHANGE } = {}) =>
  page.evaluate(
    ([root, options]) => {
      window.__NORVEL_TEST_WATCH__?.observer.disconnect();
      const name = (node) => {
        const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
        if (!element) return node.nodeName;
        const classes = typeof element.className === 'string' ? element.className.trim().split(/\s+/).filter(Boolean) : [];
        return [element.nodeName.toLowerCase(), ...classes].join('.');
      };
      const watch = { seen: [], lastChange: Date.now() };
      watch.observer = new MutationObserver((records) => {
        for (const record of records) watch.seen.push(`${record.type} ${record.attributeName ?? ''} ${name(record.target)}`.replace(/\s+/g, ' '));
        watch.lastChange = Date.now();
      });
      watch.observer.observe(root ? document.querySelector(root) : document, options);
      window.__NORVEL_TEST_WATCH__ = watch;
    },
    [selector, init],
  );

// The changes recorded since the watch began or the last take, one line each ("type attribute
// element.classes"); the watch goes on.
export const takeMutations = (page) => page.evaluate(() => window.__NORVEL_TEST_WATCH__.seen.splice(0));

// Milliseconds since the watch saw its last change (or began).
export const sinceLastMutation = (page) => page.evaluate(() => Date.now() - window.__NORVEL_TEST_WATCH__.lastChange);

// Ends the watch; gives the changes not yet taken.
export const endMutationWatch = (page) =>
  page.evaluate(() => {
    window.__NORVEL_TEST_WATCH__.observer.disconnect();
    return window.__NORVEL_TEST_WATCH__.seen.splice(0);
  });
