import assert from 'node:assert/strict';
import test from 'node:test';
import { applyNativeAppearance, nativeThemeFor, pageTheme } from '../../main/spine/theme.js';

test('page theme and frame theme follow the pack and the appearance', () => {
  const cases = [
    [{ visualPack: 'cli', appearance: 'light' }, false, 'dark', 'dark'],
    [{ visualPack: 'classic', appearance: 'light' }, true, 'light', 'light'],
    [{ visualPack: 'classic', appearance: 'dark' }, false, 'dark', 'dark'],
    [{ visualPack: 'classic', appearance: 'system' }, true, 'dark', 'system'],
    [{ visualPack: 'classic', appearance: 'system' }, false, 'light', 'system'],
  ];
  for (const [state, systemDark, page, frame] of cases) {
    assert.equal(pageTheme(state, systemDark), page, JSON.stringify(state));
    assert.equal(nativeThemeFor(state), frame, JSON.stringify(state));
  }
});

test('native appearance: only #rrggbb accents are written, lower-cased; other backdrops read as none', () => {
  const root = {
    attributes: {},
    properties: new Map([['--sys-accent-dark-2', '#ffffff']]),
    setAttribute(name, value) {
      this.attributes[name] = value;
    },
    style: {
      setProperty: (name, value) => root.properties.set(name, value),
      removeProperty: (name) => root.properties.delete(name),
    },
  };
  applyNativeAppearance(root, { backdrop: 'acrylic', accent: '#0078D4', accentLight1: '#fff', accentLight2: 'red', accentDark1: ' #003e92' });
  assert.equal(root.attributes['data-backdrop'], 'acrylic');
  assert.deepEqual(Object.fromEntries(root.properties), { '--sys-accent': '#0078d4' });
  for (const record of [null, 'mica', [], { backdrop: 'MICA' }]) {
    applyNativeAppearance(root, record);
    assert.equal(root.attributes['data-backdrop'], 'none', JSON.stringify(record));
    assert.equal(root.properties.size, 0);
  }
});
