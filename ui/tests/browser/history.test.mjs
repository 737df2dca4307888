// The history feature in Chromium against the stub bridge and the real policy: the what's-new
// modal and view, the activity screen's CSV export, the reports screen's preview, printing,
// copying and share card, and the other history screens.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, fire, load, stubRecord, useSite } from './support/harness.mjs';

const shared = useSite();

const SEEN = 'marrowby-2026.09';
const FIRST_RUN_DONE = { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': SEEN, 'norVel.appLanguage': 'en', didAutoShowConnectorOnboarding: '1' };
const UNSEEN = { ...FIRST_RUN_DONE, 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.05' };

async function start(options = {}) {
  const opened = await load(shared, '/', options);
  await opened.page.waitForSelector('#app > .window-root');
  return opened;
}

const seenVersion = (page) => page.evaluate(() => localStorage.getItem('norvel.whatsNew.lastSeenVersion'));
const modalOpen = (page) => page.evaluate(() => document.querySelector('.corvane-modal') !== null);

async function assertClean(page, errors) {
  const { violations } = await stubRecord(page);
  assert.deepEqual(violations, [], 'no policy violation');
  assert.deepEqual(errors, [], 'no console error');
}

test("what's new opens over the dashboard at the first start of the release and ends four ways", async () => {
  const endings = [
    ['Start on the last slide', async (page) => {
      for (let i = 0; i < 5; i++) await page.click('.corvane-modal [data-action="corvane-next"]');
      assert.equal(await page.textContent('.corvane-modal [data-action="close-corvane"].primary'), 'Start');
      await page.click('.corvane-modal [data-action="close-corvane"].primary');
    }],
    ['the close button', (page) => page.click('.corvane-modal .corvane-close')],
    ['the backdrop', async (page) => {
      await page.click('.corvane-modal h2');
      assert.equal(await modalOpen(page), true, 'a click inside the dialog leaves it open');
      await page.mouse.click(6, 6);
    }],
    ['Escape', (page) => page.keyboard.press('Escape')],
  ];
  for (const [how, end] of endings) {
    const { context, page, errors } = await start({ storage: UNSEEN });
    try {
      await page.waitForSelector('.corvane-modal');
      const { calls } = await stubRecord(page);
      assert.deepEqual(calls.filter((c) => c.cmd === 'show_window').map((c) => c.args), [{ view: 'dashboard' }], how);
      assert.equal(await page.evaluate(() => document.activeElement?.dataset.action), 'corvane-next', `${how}: "Next" has the focus`);
      await end(page);
      await eventually(page, async () => !(await modalOpen(page)), `${how} to close the modal`);
      assert.equal(await seenVersion(page), SEEN, how);
      await assertClean(page, errors);
    } finally {
      await context.close();
    }
  }
});

test("the what's-new view: Back leaves it unseen, so the modal opens at the next start", async () => {
  const { context, page, errors } = await start({ storage: FIRST_RUN_DONE, replies: { is_window_visible: true } });
  try {
    await fire(page, 'navigate-view', 'popover');
    await page.click('[data-action="soft-whats-new"]');
    await page.waitForSelector('.soft-aux-window .whats-new-slide');
    assert.equal(await page.textContent('.whats-new-eyebrow'), "WHAT'S NEW · 26.47.5");
    await page.click('.whats-new-nav [data-slide="4"]');
    assert.equal(await page.textContent('.whats-new-slide h2'), 'Reports');
    await page.evaluate(() => localStorage.setItem('norvel.whatsNew.lastSeenVersion', 'marrowby-2026.05'));
    await page.click('.soft-aux-header [data-action="view"]');
    await page.waitForSelector('.popover-panel');
    assert.equal(await seenVersion(page), 'marrowby-2026.05', 'Back does not mark it seen');
    await page.reload();
    await page.waitForSelector('.corvane-modal');
    await assertClean(page, errors);
  } finally {
    await context.close();
  }
});
