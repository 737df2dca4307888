// The providers destination and the provider detail drawn in Node from the page's render context:
// what each pack fills, the switches' attributes, the notes, the detail's cards by case, and the
// drawer, the rename field and every provider's detail drawn from hostile connector texts.
import assert from 'node:assert/strict';
import test from 'node:test';
import { renderProviderDetail } from '../../main/providers/detail.js';
import { renderProvidersView } from '../../main/providers/providers-view.js';
import { currentRenderContext } from '../../main/spine/render.js';
import { DRAWING_NAMES, hostile } from './support/hostile.mjs';
import { freshSnapshot, startPage } from './support/page.mjs';

const draw = (render, change = () => {}) => {
  const state = startPage();
  state.language = 'en';
  state.view = 'dashboard';
  change(state);
  return render(currentRenderContext());
};

const rowsOf = (html) => [...html.matchAll(/<div class="providers-table-row[^"]*"[^>]*data-row="([^"]*)"[^>]*>(.*?)<\/div>(?=<div class="providers-table-row|<\/div><\/section>)/g)].map(([, id, cells]) => ({ id, cells }));
const cellText = (cells, column) => (new RegExp(`col-${column}">(.*?)</span>(?=<span class="providers-cell|$)`).exec(cells)?.[1] ?? '').replace(/<[^>]+>/g, '');

test('the classic pack fills group cells once per provider; the terminal pack on every row', () => {
  const snapshot = freshSnapshot({ capabilities: ['config.providers'] });
  for (const [pack, filled] of [
    ['classic', false],
    ['cli', true],
  ]) {
    const html = draw(renderProvidersView, (state) => {
      state.snapshot = snapshot;
      state.visualPack = pack;
    });
    const codex = rowsOf(html).filter((row) => row.id.startsWith('codex|'));
    assert.equal(codex.length, 2, pack);
    assert.equal(cellText(codex[1].cells, 'provider') !== '', filled, `${pack}: provider on the second account`);
    assert.equal(/data-action="providers-toggle-enabled"/.test(codex[1].cells), filled, `${pack}: switches on the second account`);
    assert.notEqual(cellText(codex[1].cells, 'account'), '', `${pack}: the account is on every row`);
    assert.equal(/class="providers-cli-toggle"/.test(html), pack === 'cli');
    assert.match(codex[0].cells, /data-action="providers-toggle-enabled" data-provider="codex" data-enabled="1" aria-pressed="true"(?! disabled)/);
  }
});

test('without management the enabled switches are disabled and the note shows', () => {
  const html = draw(renderProvidersView, (state) => {
    state.snapshot = freshSnapshot({ capabilities: ['snapshot.metadata'] });
    state.providerConfig.providers = { claude: { enabled: false } };
  });
  assert.match(html, /data-action="providers-toggle-enabled" data-provider="codex" data-enabled="1" aria-pressed="true" disabled/);
  assert.match(html, /<p class="providers-management-note">requires connector update<\/p>/);
  const claude = rowsOf(html).find((row) => row.id.startsWith('claude'));
  assert.equal(cellText(claude.cells, 'status'), 'off');
  assert.match(html, /<p class="providers-keyboard-hint">Enter details · A rename · D app source · J\/K reorder<\/p>/);
});

test('the drawer offers details, rename, the app picker and the order buttons', () => {
  const html = draw(renderProvidersView, (state) => {
    state.snapshot = freshSnapshot({ capabilities: ['config.providers'] });
    state.providersSelectedID = 'codex|codex:work';
  });
  // The drawer comes right after its row, inside the table.
  const drawer = /<div class="providers-table-row[^"]* selected"[^>]*data-row="codex\|codex:work"[^>]*>.*?<\/span><\/div>(<div class="providers-drawer"[^>]*data-provider-drawer="codex\|codex:work">.*?)(?=<div class="providers-table-row|<\/div><\/section>)/.exec(html)?.[1] ?? '';
  assert.match(drawer, /data-action="providers-open-detail" data-provider="codex"/);
  assert.match(drawer, /data-action="providers-rename" data-instance="codex:work"/);
  assert.match(drawer, /data-action="providers-choose-app" data-provider="codex"/);
  assert.match(drawer, /data-offset="-1" aria-label="Move Codex up" disabled>↑/, 'the first provider cannot move up');
  assert.match(drawer, /data-offset="1" aria-label="Move Codex down">↓/);
  const renaming = draw(renderProvidersView, (state) => {
    state.snapshot = freshSnapshot();
    state.providersSelectedID = 'codex|codex:work';
    state.providersRenamingInstanceID = 'codex:work';
    state.providerAliases = Object.assign(Object.create(null), { 'codex:work': 'Work' });
  });
  assert.match(renaming, /<input type="text" class="providers-alias-input" data-provider-alias-input="codex:work" value="Work" placeholder="Work" aria-label="rename account" autofocus \/>/);
  assert.match(draw(renderProvidersView), /providers-table-row/, 'no snapshot still lists the catalogue');
});

test('the detail draws its cards by case', () => {
  const detail = (snapshot, provider, change = () => {}) =>
    draw(renderProviderDetail, (state) => {
      state.snapshot = snapshot;
      state.selectedDrilldownProvider = provider;
      state.providerDetailOpen = true;
      change(state);
    });
  const base = freshSnapshot();
  const rows = [
    [{ ...base, providers: { cursor: { status: 'ok' } } }, 'cursor', [/provider-detail-limited/], [/provider-detail-accounts/]],
    [{ ...base, providers: { kimi: { status: 'not_found' } }, providerInstances: [] }, 'kimi', [/provider-detail-recovery.*Set up this provider connection\./, /NOT FOUND/], [/provider-detail-limited/]],
    [{ ...base, providers: { kimi: { status: 'rate_limited', limits: { status: 'rate_limited', hidesQuotaRows: true } } }, providerInstances: [] }, 'kimi', [/RATE LIMITED/, /Requests are temporarily limited/], [/soft-stat-tile[^"]*"><small>5h window/]],
    [{ ...base, providers: { grok: { status: 'ok', limits: { weeklyUsedPercent: 40 } } }, providerInstances: [] }, 'grok', [/<small>Weekly limit<\/small><strong>60%<\/strong>/, /<small>Activity<\/small><strong>—/], []],
    [base, 'codex', [/provider-detail-account-card/, /Tightest limit/], [/provider-detail-incident/]],
  ];
  for (const [snapshot, provider, present, absent] of rows) {
    const html = detail(snapshot, provider);
    for (const pattern of present) assert.match(html, pattern, `${provider}: ${pattern}`);
    for (const pattern of absent) assert.doesNotMatch(html, pattern, `${provider}: not ${pattern}`);
  }
  const incident = (ok) => detail(base, 'codex', (state) => {
    state.intelligence = { statuses: { codex: { key: 'codex', ok, label: 'Elevated errors' } }, loadedAt: 1, loading: false };
  });
  assert.match(incident(false), /provider-detail-incident.*degraded.*Elevated errors/);
  assert.doesNotMatch(incident(null), /provider-detail-incident/, 'an unknown status shows no incident');
});

// No element, action or image injected; every start tag well-formed; no style but numbers.
function assertInert(html, why) {
  assert.doesNotMatch(html, /<i\b[^>]*\bdata-action/, `${why}: an element with an action was injected`);
  assert.doesNotMatch(html, /<img\b[^>]*\bsrc\s*=\s*["']?x\b/, `${why}: an image was injected`);
  for (const tag of html.match(/<[a-z][^>]*>/g) ?? []) assert.match(tag, /^<[a-z][a-z0-9-]*(?:\s+[a-zA-Z_:][\w:.-]*(?:="[^"<>]*")?)*\s*\/?>$/, `${why}: ${tag}`);
  for (const [, style] of html.matchAll(/\sstyle="([^"]*)"/g)) assert.doesNotMatch(style, /NaN|Infinity|undefined|url\(/, `${why}: style="${style}"`);
}

test('hostile connector texts stay text in the drawer, the rename field and every detail', () => {
  for (const snapshot of [hostile(freshSnapshot()), hostile(freshSnapshot(), { keep: DRAWING_NAMES })]) {
    const ids = Object.keys(snapshot.providers);
    for (const instance of snapshot.providerInstances) {
      const provider = instance.providerID ?? instance.provider;
      const html = draw(renderProvidersView, (state) => {
        state.snapshot = snapshot;
        state.providersSelectedID = `${provider}|${instance.id}`;
        state.providersRenamingInstanceID = instance.id;
        state.providerAliases = Object.assign(Object.create(null), { [instance.id]: '"><i data-action="quit">' });
      });
      assertInert(html, `table with ${instance.id}`);
      assert.match(html, /data-provider-drawer=/, 'the drawer is drawn');
    }
    for (const id of [...ids, 'codex', 'gemini']) assertInert(draw(renderProviderDetail, (state) => Object.assign(state, { snapshot, selectedDrilldownProvider: id, providerDetailOpen: true })), `detail of ${id}`);
  }
});
