import assert from 'node:assert/strict';
import test from 'node:test';
import { destinationBeside, resolveRoute, routeForTab, routeForText, routeKey, subviewBeside, tabForRoute } from '../../main/spine/routes.js';

const route = (destination, subview = null) => ({ destination, subview });

test('routes resolve unknown destinations and subviews', () => {
  const cases = [
    [['usage', 'trends'], route('usage', 'trends')],
    [['usage', 'bogus'], route('usage', 'limits')],
    [['usage'], route('usage', 'limits')],
    [['providers', 'x'], route('providers')],
    [['nowhere'], route('overview')],
    [[], route('overview')],
  ];
  for (const [args, expected] of cases) assert.deepEqual(resolveRoute(...args), expected, args.join('/'));
});

test('legacy tab ids and stored subviews give routes, and routes give tab ids back', () => {
  const stored = { usage: 'trends', history: 'reports', account: 'teams' };
  const cases = [
    ['live', route('overview'), 'live'],
    ['agents', route('providers'), 'agents'],
    ['hub', route('account', 'devices'), 'devices'],
    ['team', route('account', 'teams'), 'team'],
    ['corvane', route('history', 'reflect'), 'corvane'],
    ['discover', route('overview'), 'live'],
    ['history', route('history', 'activity'), 'history'],
    ['account', route('account', 'account'), 'account'],
    ['usage', route('usage', 'trends'), 'trends'],
    ['appearance', route('appearance'), 'appearance'],
    ['settings', route('settings'), 'settings'],
    ['nope', route('overview'), 'live'],
  ];
  for (const [id, expected, tab] of cases) {
    assert.deepEqual(routeForTab(id, stored), expected, id);
    assert.equal(tabForRoute(expected), tab, id);
  }
  assert.equal(routeKey(route('history', 'pins')), 'history/pins');
  assert.equal(routeKey(route('overview')), 'overview');
});

test('keyboard neighbours do not wrap around', () => {
  assert.equal(destinationBeside('overview', -1), null);
  assert.equal(destinationBeside('overview', 1), 'usage');
  assert.equal(destinationBeside('settings', 1), null);
  assert.equal(destinationBeside('appearance', 1), 'settings');
  assert.equal(subviewBeside(route('usage', 'trends'), 1), null);
  assert.equal(subviewBeside(route('usage', 'limits'), 1), 'insights');
  assert.equal(subviewBeside(route('providers'), -1), null);
});

test('navigation texts: both parts resolve, a destination alone goes through the legacy ids', () => {
  const stored = { usage: 'trends', history: 'reports', account: 'teams' };
  const cases = [
    ['usage', route('usage', 'trends'), 'the stored usage subview'],
    ['history', route('history', 'activity'), 'history is also a legacy tab id'],
    ['account', route('account', 'account'), 'so is account'],
    ['usage/bogus', route('usage', 'limits'), 'an unknown subview'],
    ['usage/insights/extra', route('usage', 'insights'), 'further parts are ignored'],
    ['nowhere/x', route('overview'), 'an unknown destination'],
    ['', route('overview'), 'an empty text'],
    [undefined, route('overview'), 'no text'],
    ['discover', route('overview'), 'legacy discover'],
    ['settings', route('settings'), 'settings'],
    ['4', route('overview'), 'a keyboard character is no destination'],
  ];
  for (const [text, expected, why] of cases) assert.deepEqual(routeForText(text, stored), expected, why);
});
