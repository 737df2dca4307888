import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { APP_VERSION, REQUIRED_CONNECTOR_VERSION } from '../../main/spine/constants.js';

const source = (path) => fs.readFileSync(new URL(`../../../${path}`, import.meta.url), 'utf8');
const nativeConstant = (path, name) => new RegExp(`${name} = "([^"]+)"`).exec(source(path))?.[1];

test('the page reports the versions the program is built with', () => {
  assert.equal(APP_VERSION, nativeConstant('src/shell/app_context.hpp', 'app_version'));
  assert.equal(REQUIRED_CONNECTOR_VERSION, nativeConstant('src/connector/installer.hpp', 'connector_release_version'));
});
