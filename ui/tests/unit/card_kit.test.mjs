import assert from 'node:assert/strict';
import test from 'node:test';
import { attrs, bar, button, card, cardHeader, caption, chip, concentricRings, moduleScreen, ringGauge, segmented, statTile, toggle } from '../../main/spine/card-kit.js';
import { providerColorStyle } from '../../main/usage/catalogue.js';

const HOSTILE = '"><i data-action="quit">';

test('attribute text: skipped, bare and escaped values', () => {
  assert.equal(attrs({ disabled: true, 'data-x': false, title: 'a', 'data-y': null, 'data-z': undefined }), 'disabled title="a"');
  assert.equal(attrs({ 'data-url': HOSTILE }), 'data-url="&quot;&gt;&lt;i data-action=&quot;quit&quot;&gt;"');
  assert.equal(attrs({ 'onclick="x"': 'y', 'data-ok': 0 }), 'data-ok="0"', 'a name that is no attribute name is left out');
});

test('blocks escape their texts and insert their HTML arguments as given', () => {
  const pieces = [
    card('<b>in</b>', { className: 'extra', tag: 'article', attributes: { 'data-key': HOSTILE } }),
    cardHeader(HOSTILE, { subtitle: HOSTILE, accessory: '<em>acc</em>', icon: 'home' }),
    caption(HOSTILE),
    statTile(HOSTILE, HOSTILE, { detail: HOSTILE, tone: 'good' }),
    chip(HOSTILE),
    segmented([{ id: HOSTILE, title: HOSTILE }], HOSTILE, 'usage-limit-filter', HOSTILE),
    button(HOSTILE, 'route', { attributes: { 'data-route': HOSTILE }, icon: 'refresh' }),
    toggle('x', true, HOSTILE),
    moduleScreen(HOSTILE, '<p>body</p>', { route: HOSTILE, accessory: '<em>acc</em>' }),
  ].join('');
  assert.doesNotMatch(pieces, /<i data-action="quit">/);
  assert.match(pieces, /<article class="soft-card soft-kit-card extra" data-key="&quot;/);
  assert.match(pieces, /<b>in<\/b>/);
  assert.match(pieces, /<\/span><i><\/i><em>acc<\/em><\/header>/);
  assert.match(pieces, /<section class="soft-module-screen" data-route="[^"]*" style="--module-accent:var\(--module-home\)"><header class="soft-module-header"><h1>&quot;/);
  assert.match(pieces, /<div class="soft-module-scroll"><div class="soft-module-content"><p>body<\/p><\/div><\/div><\/section>$/);
});

test("a module screen passes its destination's colour on as --module-accent", () => {
  const rows = [
    ['usage/limits', 'limits'],
    ['usage/trends', 'trends'],
    ['history/projects', 'projects'],
    ['history/pins', 'pins'],
    ['overview', 'home'],
    ['account/teams', 'home'],
    ['', 'home'],
  ];
  for (const [route, colour] of rows) assert.match(moduleScreen('T', '', { route }), new RegExp(`style="--module-accent:var\\(--module-${colour}\\)"`), route || 'no route');
});

test('stat tiles, segmented controls, buttons and toggles', () => {
  assert.equal(statTile('Cost', null), '<section class="soft-card soft-kit-card soft-stat-tile tone-neutral"><small>Cost</small><strong>—</strong></section>');
  assert.match(statTile('Tokens', '12K', { detail: '+3% vs prior 7 days', tone: 'good' }), /soft-stat-tile tone-good"><small>Tokens<\/small><strong>12K<\/strong><span>\+3% vs prior 7 days<\/span>/);
  const control = segmented([{ id: 'all', title: 'All' }, { id: 'stale', title: 'Stale' }], 'stale', 'usage-limit-filter', 'State');
  assert.match(control, /^<div class="soft-segmented" role="group" aria-label="State">/);
  assert.match(control, /<button type="button" data-action="usage-limit-filter" data-value="all" aria-pressed="false">All<\/button>/);
  assert.match(control, /<button type="button" class="active" data-action="usage-limit-filter" data-value="stale" aria-pressed="true">Stale<\/button>/);
  assert.match(button('Setup', 'view', { kind: 'primary', attributes: { 'data-view': 'setup' } }), /^<button type="button" class="soft-button primary" data-action="view" data-view="setup"><span>Setup<\/span><\/button>$/);
  assert.equal(toggle('t', false, 'On'), '<button type="button" class="soft-toggle" data-action="t" aria-pressed="false" aria-label="On"><i></i></button>');
});

test('provider colours come only from cleaned ids', () => {
  assert.equal(providerColorStyle('Claude Code!'), '--soft-provider:var(--provider-claudecode,var(--provider-fallback))');
  assert.equal(providerColorStyle('");x:url(a)'), '--soft-provider:var(--provider-xurla,var(--provider-fallback))');
  assert.equal(providerColorStyle('!!'), '--soft-provider:var(--provider-fallback,var(--provider-fallback))');
});

test('no NaN or Infinity reaches a style', () => {
  const html = [bar(Number.NaN), bar(Infinity), ringGauge(Number.NaN, { size: Number.NaN }), concentricRings([{ kind: 'short', remaining: Number.NaN }], { size: Infinity }), ringGauge(50, { size: 'x' })].join('');
  assert.doesNotMatch(html, /NaN|Infinity/);
});
