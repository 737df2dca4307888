import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { HOSTS } from '../../main/spine/hosts.js';
import { PROVIDER_DESCRIPTORS } from '../../main/usage/catalogue.js';

const policy = fs.readFileSync(new URL('../../../tools/asset_table/base-policy.txt', import.meta.url), 'utf8');

test("the page's hosts are the policy's connect-src origins", () => {
  const connect = policy.split(';').map((part) => part.trim().split(/\s+/)).find(([name]) => name === 'connect-src');
  assert.deepEqual(Object.values(HOSTS).sort(), connect.slice(1).filter((source) => source !== "'self'").sort());
});

test('every status source of the catalogue lies on one of the hosts', () => {
  const origins = new Set(Object.values(HOSTS));
  for (const { key, statusUrl } of PROVIDER_DESCRIPTORS) if (statusUrl) assert.ok(origins.has(new URL(statusUrl).origin), `${key}: ${statusUrl}`);
});
