// Every screen of the main window laid out at the widths a user sees it (the smallest app window,
// the default one and a maximised full-HD window) with the large snapshot (8 providers, 16
// accounts): no two cards may overlap, and no element may leave its scroll container (or the
// window) sideways. Screenshots go to NORVEL_SHOTS when it is set.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { EVERY_PIN_UNLOCKED, eventually, load, useSite } from './support/harness.mjs';
import { ROUTE_KEYS } from '../../main/spine/screens.js';

const shared = useSite();
const shots = process.env.NORVEL_SHOTS || '';

const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', didAutoShowConnectorOnboarding: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', 'norVel.appLanguage': 'en', ...EVERY_PIN_UNLOCKED };
const large = JSON.parse(fs.readFileSync(new URL('../../../tests/fixtures/snapshot-large.json', import.meta.url), 'utf8'));
const WINDOWS = [
  { width: 920, height: 700 },
  { width: 1080, height: 760 },
  { width: 1920, height: 1040 },
];

const dayKey = (back) => {
  const date = new Date();
  date.setDate(date.getDate() - back);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};

// The large snapshot as the connector would send it now: made a moment ago, its days this week.
function largeSnapshot() {
  const snapshot = structuredClone(large);
  snapshot.source = 'connector';
  snapshot.generatedAt = new Date(Date.now() - 20_000).toISOString();
  for (const provider of Object.values(snapshot.providers)) {
    const values = Object.values(provider.dailyTokens ?? {});
    provider.dailyTokens = Object.fromEntries(values.slice(-7).map((value, index, week) => [dayKey(week.length - 1 - index), value]));
  }
  return snapshot;
}

// Runs in the page: the overlapping card pairs and the elements outside their scroll container.
function layoutFaults() {
  const CARD = '.soft-card, .soft-kit-card, .soft-stat-tile, .usage-provider-card, .usage-account, .soft-provider-card, .soft-account-tile, .provider-detail-card, .setup-step, .generated-art-card, .discover-card, .whats-new-slide';
  const visible = (element) => {
    const box = element.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) return false;
    const style = getComputedStyle(element);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const describe = (element) => {
    const classes = [...element.classList].slice(0, 3).join('.');
    const key = element.getAttribute('data-key') || element.getAttribute('data-provider') || '';
    return `${element.tagName.toLowerCase()}${classes ? `.${classes}` : ''}${key ? `[${key}]` : ''}`;
  };
  const root = document.querySelector('.window-root') ?? document.body;
  const cards = [...root.querySelectorAll(CARD)].filter(visible);
  const overlaps = [];
  for (let i = 0; i < cards.length; i++) {
    for (let j = i + 1; j < cards.length; j++) {
      const [a, b] = [cards[i], cards[j]];
      if (a.contains(b) || b.contains(a)) continue;
      const ra = a.getBoundingClientRect();
      const rb = b.getBoundingClientRect();
      const x = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const y = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (x > 1 && y > 1) overlaps.push(`${describe(a)} and ${describe(b)} overlap by ${Math.round(x)}x${Math.round(y)}`);
    }
  }
  // An element's clipping ancestor; elements under a clip that does not scroll (an ellipsis, a
  // cropped picture) are cut on purpose.
  const scrolls = (style) => [style.overflowX, style.overflowY].some((value) => value === 'auto' || value === 'scroll');
  const outside = [];
  const out = new Set();
  for (const element of root.querySelectorAll('*')) {
    if (!visible(element)) continue;
    // Children of an element that is out are out too: one line for the outermost.
    if (element.parentElement && out.has(element.parentElement)) {
      out.add(element);
      continue;
    }
    const style = getComputedStyle(element);
    if (style.position === 'fixed') continue;
    let clip = element.parentElement;
    while (clip && clip !== document.documentElement && getComputedStyle(clip).overflowX === 'visible' && getComputedStyle(clip).position !== 'fixed') clip = clip.parentElement;
    let left = 0;
    let right = window.innerWidth;
    if (clip && clip !== document.documentElement) {
      const clipStyle = getComputedStyle(clip);
      if (clipStyle.position === 'fixed' && clipStyle.overflowX === 'visible') continue;
      if (!scrolls(clipStyle) && clip !== document.body) continue;
      const box = clip.getBoundingClientRect();
      left = box.left + clip.clientLeft;
      right = left + clip.clientWidth;
    }
    const box = element.getBoundingClientRect();
    if (box.right > right + 1 || box.left < left - 1) {
      out.add(element);
      outside.push(`${describe(element)} spans ${Math.round(box.left)}..${Math.round(box.right)} outside ${clip ? describe(clip) : 'the window'} ${Math.round(left)}..${Math.round(right)}`);
    }
  }
  return { overlaps: overlaps.slice(0, 12), outside: outside.slice(0, 12) };
}

const routeOf = (page) => page.evaluate(() => document.querySelector('.soft-dashboard-shell')?.dataset.route ?? null);

async function goTo(page, routeText) {
  const [destination] = routeText.split('/');
  await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r}"]`)?.click(), destination);
  if (routeText.includes('/')) await page.evaluate((r) => document.querySelector(`[data-action="route"][data-route="${r}"]`)?.click(), routeText);
  await eventually(page, async () => (await routeOf(page)) === routeText, `the route ${routeText}`);
}

// Lets the render settle (fonts, a second render after the snapshot) before measuring.
async function settled(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function check(page, faults, name, size) {
  await settled(page);
  const found = await page.evaluate(layoutFaults);
  for (const line of [...found.overlaps, ...found.outside]) faults.push(`${name} at ${size.width} px: ${line}`);
  if (shots) await page.screenshot({ path: path.join(shots, `layout-${name.replaceAll('/', '-')}-${size.width}.png`) });
}

test('every destination, the provider detail, the set-up, discover and what\'s-new views and the popover keep their cards apart and inside the window', async () => {
  const faults = [];
  for (const size of WINDOWS) {
    const { context, page } = await load(shared, '/', {
      storage: FIRST_RUN_DONE,
      replies: { get_snapshot: largeSnapshot(), is_window_visible: true },
      viewport: size,
    });
    try {
      await page.waitForSelector('.soft-dashboard-shell');
      for (const routeText of ROUTE_KEYS) {
        await goTo(page, routeText);
        await check(page, faults, routeText, size);
      }
      await goTo(page, 'usage/limits');
      for (const provider of ['codex', 'gemini']) {
        await page.evaluate((id) => document.querySelector(`.usage-provider-card[data-provider="${id}"] [data-action="usage-provider-details"]`)?.click(), provider);
        await page.waitForSelector(`[data-provider-detail="${provider}"]`);
        await check(page, faults, `provider-detail-${provider}`, size);
        await page.click('[data-action="providers-close-detail"]');
        await page.waitForSelector('[data-provider-detail]', { state: 'detached' });
        await goTo(page, 'providers');
        await goTo(page, 'usage/limits');
      }
      for (const view of ['setup', 'discover', 'whats-new']) {
        await page.evaluate((v) => window.__NORVEL_STUB__.fire('navigate-view', v), view);
        await page.waitForSelector(`.window-root.view-${view}`);
        await check(page, faults, view, size);
      }
    } finally {
      await context.close();
    }
  }
  // The popover at its own width.
  const popover = { width: 460, height: 900 };
  const { context, page } = await load(shared, '/', { storage: FIRST_RUN_DONE, replies: { get_snapshot: largeSnapshot(), is_window_visible: true }, viewport: popover });
  try {
    await page.waitForSelector('#app > .window-root');
    await page.evaluate(() => window.__NORVEL_STUB__.fire('navigate-view', 'popover'));
    await page.waitForSelector('.popover-panel .soft-provider-card');
    await check(page, faults, 'popover', popover);
  } finally {
    await context.close();
  }
  assert.deepEqual(faults, []);
});
