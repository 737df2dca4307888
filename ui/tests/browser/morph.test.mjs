// The keyed and positional patch on its own, in a blank page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { launchBrowser } from './support/site.mjs';

const source = fs.readFileSync(new URL('../../main/spine/morph.js', import.meta.url), 'utf8');
let browser;
let page;

before(async () => {
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.setContent('<div id="root"></div>');
  await page.addScriptTag({ type: 'module', content: `${source}\nwindow.morphInto = morphInto;` });
  await page.waitForFunction(() => typeof window.morphInto === 'function');
});

after(async () => {
  await browser?.close();
});

// Applies `html` and returns what changed: the number of mutation records and the markup.
const apply = (html) =>
  page.evaluate((text) => {
    const root = document.getElementById('root');
    const records = [];
    const observer = new MutationObserver((list) => records.push(...list));
    observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
    window.morphInto(root, text);
    records.push(...observer.takeRecords());
    observer.disconnect();
    return { mutations: records.length, html: root.innerHTML };
  }, html);

const mark = (selector, name) => page.evaluate(([s, n]) => (document.querySelector(s).__mark = n), [selector, name]);
const markOf = (selector) => page.evaluate((s) => document.querySelector(s)?.__mark ?? null, selector);

test('the result matches the new markup, and an identical patch changes nothing', async () => {
  const cases = [
    '<p>one</p><p>two</p>',
    '<p class="x">one</p>',
    '<ul><li data-key="a">A</li><li data-key="b">B</li></ul><!-- note -->text',
    '<section><h1>T</h1></section>',
    '',
  ];
  for (const html of cases) {
    assert.equal((await apply(html)).html, html, html);
    assert.equal((await apply(html)).mutations, 0, `again: ${html}`);
  }
});

test('keyed elements move instead of being recreated, and keep the focus', async () => {
  await apply('<ul><li data-key="a"><button id="ba">A</button></li><li data-key="b">B</li><li id="c">C</li></ul>');
  await mark('[data-key="a"]', 'a');
  await mark('[data-key="b"]', 'b');
  await mark('#c', 'c');
  await page.focus('#ba');
  const { html } = await apply('<ul><li id="c">C</li><li data-key="b">B!</li><li data-key="a"><button id="ba">A</button></li></ul>');
  assert.equal(html, '<ul><li id="c">C</li><li data-key="b">B!</li><li data-key="a"><button id="ba">A</button></li></ul>');
  assert.deepEqual([await markOf('[data-key="a"]'), await markOf('[data-key="b"]'), await markOf('#c')], ['a', 'b', 'c']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ba');
  // A keyed element that is gone is removed; one of another tag with the same key is replaced.
  const next = await apply('<ul><li id="c">C</li><p data-key="b">P</p></ul>');
  assert.equal(next.html, '<ul><li id="c">C</li><p data-key="b">P</p></ul>');
  assert.equal(await markOf('[data-key="b"]'), null);
});

test('unkeyed elements are kept by position, tag and type', async () => {
  await apply('<div><span>1</span><em>2</em></div>');
  await mark('span', 'span');
  await mark('em', 'em');
  await apply('<div><span>1</span><strong>x</strong><em>2</em></div>');
  assert.deepEqual([await markOf('span'), await markOf('em')], ['span', 'em'], 'an insertion keeps the elements after it');
  await apply('<div><strong>x</strong><em>2</em></div>');
  assert.deepEqual([await markOf('em')], [null], 'matching goes by position: past a mismatch, elements are new');
});

test('a focused input keeps what is typed; the new value applies once the focus leaves', async () => {
  await apply('<input id="field" value="old"><input id="box" type="checkbox"><button id="other">o</button>');
  await page.focus('#field');
  await page.keyboard.press('End');
  await page.keyboard.type(' typed');
  await apply('<input id="field" value="server"><input id="box" type="checkbox" checked><button id="other">o</button>');
  assert.equal(await page.evaluate(() => document.getElementById('field').value), 'old typed');
  assert.equal(await page.evaluate(() => document.getElementById('box').checked), true);
  await page.focus('#other');
  await apply('<input id="field" value="server"><input id="box" type="checkbox"><button id="other">o</button>');
  assert.equal(await page.evaluate(() => document.getElementById('field').value), 'server');
  assert.equal(await page.evaluate(() => document.getElementById('box').checked), false);
});

test('a canvas keeps the size its painter set', async () => {
  await apply('<canvas class="sprite-canvas" data-sprite-style="otter"></canvas>');
  await page.evaluate(() => {
    const canvas = document.querySelector('canvas');
    canvas.width = 64;
    canvas.height = 32;
  });
  const { mutations } = await apply('<canvas class="sprite-canvas" data-sprite-style="horse"></canvas>');
  assert.equal(mutations, 1, 'only the style attribute changed');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('canvas').width, document.querySelector('canvas').height]), [64, 32]);
});

test('an element marked for a script keeps the style the script gave it, and only that', async () => {
  await apply('<div class="stage" data-scripted-style></div><div class="plain"></div>');
  await page.evaluate(() => {
    document.querySelector('.stage').style.transform = 'translateY(-3px)';
    document.querySelector('.plain').style.transform = 'translateY(-3px)';
  });
  await apply('<div class="stage" data-scripted-style></div><div class="plain"></div>');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#root div')].map((div) => div.style.transform)), ['translateY(-3px)', '']);
});
