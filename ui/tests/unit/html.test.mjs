import assert from 'node:assert/strict';
import test from 'node:test';
import { cssUrl, escapeHtml, isWebUrl } from '../../main/spine/html.js';
import { ICONS, iconSvg } from '../../main/spine/icons.js';

test('escapeHtml replaces &, <, > and " and keeps the single quote', () => {
  const cases = [
    [`a & <b> "c" 'd'`, `a &amp; &lt;b&gt; &quot;c&quot; 'd'`, 'all five marks'],
    ['&amp;', '&amp;amp;', 'an entity is escaped again'],
    [null, '', 'null'],
    [undefined, '', 'undefined'],
    ['', '', 'empty'],
    [0, '0', 'zero'],
    [false, 'false', 'false'],
    [{ toString: () => '<x>' }, '&lt;x&gt;', 'any value through its text form'],
  ];
  for (const [value, expected, why] of cases) assert.equal(escapeHtml(value), expected, why);
});

test('cssUrl quotes an address for a CSS value', () => {
  const cases = [
    ['./assets/pin.png', "url('./assets/pin.png')", 'plain'],
    ["a'b", "url('a\\'b')", 'single quote'],
    ['a\\b', "url('a\\\\b')", 'backslash doubled'],
    ['a\nb\rc\fd', "url('abcd')", 'line breaks dropped'],
    ["x\\'); background: red; ('", "url('x\\\\\\'); background: red; (\\'')", 'cannot close the token'],
    [null, "url('')", 'null'],
  ];
  for (const [value, expected, why] of cases) assert.equal(cssUrl(value), expected, why);
});

test('only http and https URLs count as web URLs', () => {
  const cases = [
    ['https://norvel.app/privacy', true],
    ['http://127.0.0.1:8765/', true],
    [' https://a.example ', true],
    ['javascript:alert(1)', false],
    ['JAVASCRIPT:alert(1)', false],
    ['data:text/html,x', false],
    ['ms-settings:taskbar', false],
    ['file:///etc/passwd', false],
    ['//evil.example', false],
    ['/relative', false],
    ['', false],
    [null, false],
  ];
  for (const [value, expected] of cases) assert.equal(isWebUrl(value), expected, String(value));
});

test('icons: one filled path on the 20 x 20 grid; unknown names give the check mark', () => {
  assert.equal(Object.keys(ICONS).length, 27);
  for (const [name, path] of Object.entries(ICONS)) {
    assert.match(path, /^<path d="[0-9MLZ. -]+"\/>$/, name);
    const numbers = path.match(/-?\d+(\.\d+)?/g).map(Number);
    assert.ok(numbers.every((n) => n >= 0 && n <= 20), `${name} stays on the grid`);
  }
  const check = iconSvg('check');
  assert.equal(check, `<svg class="icon" viewBox="0 0 20 20" aria-hidden="true" fill="currentColor">${ICONS.check}</svg>`);
  for (const name of ['nope', '', undefined, '__proto__', 'toString', '<script>']) assert.equal(iconSvg(name), check, String(name));
  assert.notEqual(iconSvg('refresh'), check);
});
