import assert from 'node:assert/strict';
import test from 'node:test';
import { cssNumber, cssUrl, escapeHtml, isSafeUrl, isWebUrl, safeUrl } from '../../main/spine/html.js';
import { ICONS, iconSvg } from '../../main/spine/icons.js';

test('escapeHtml replaces &, <, > and both quote marks', () => {
  const cases = [
    [`a & <b> "c" 'd'`, `a &amp; &lt;b&gt; &quot;c&quot; &#39;d&#39;`, 'all five marks'],
    [`' onmouseover='x`, '&#39; onmouseover=&#39;x', 'cannot leave a single-quoted attribute'],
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

test("addresses in href, src and data-url: web URLs and the page's own files only", () => {
  const page = { protocol: 'norvel-app:', host: 'localhost' };
  const cases = [
    ['https://norvel.app/privacy', true, 'https'],
    ['http://127.0.0.1:8765/v1/snapshot', true, 'http'],
    ['norvel-app://localhost/assets/logo-AbCd.png', true, "the page's own built image"],
    ['norvel-app://elsewhere/assets/logo.png', false, 'the page scheme on another host'],
    ['javascript:alert(1)', false, 'script'],
    ['data:image/svg+xml,<svg onload=alert(1)>', false, 'data'],
    ['x', false, 'a bare word (relative)'],
    ['"><i data-action="quit">', false, 'markup'],
    [undefined, false, 'nothing'],
  ];
  for (const [value, safe, why] of cases) {
    assert.equal(isSafeUrl(value, page), safe, why);
    assert.equal(safeUrl(value, page), safe ? value : '', why);
  }
  assert.equal(isSafeUrl('norvel-app://localhost/x', undefined), false, 'no page, no own files');
});

test('cssNumber lets only finite numbers into a style', () => {
  const cases = [
    [12.5, 12.5, 'a number'],
    ['86', 86, 'numeric text'],
    ['1e2', 100, 'an exponent'],
    [null, 0, 'Number(null) is 0'],
    ['12px;background:url(x)', -1, 'CSS smuggled in a text'],
    [Number.NaN, -1, 'NaN'],
    [Infinity, -1, 'Infinity'],
    [undefined, -1, 'nothing'],
  ];
  for (const [value, expected, why] of cases) assert.equal(cssNumber(value, -1), expected, why);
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
