import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import * as constants from '../../main/spine/constants.js';
import { PAGE_HOSTS } from '../../main/spine/hosts.js';
import { PROVIDER_DESCRIPTORS } from '../../main/usage/catalogue.js';

// The program's base policy; the native tests hold it equal to the policy the program builds.
const basePolicy = fs.readFileSync(new URL('../../../tools/asset_table/base-policy.txt', import.meta.url), 'utf8');

test("the page's hosts are the policy's connect-src origins, no more and no fewer", () => {
  const directive = basePolicy
    .split(';')
    .map((part) => part.trim().split(/\s+/))
    .find(([name]) => name === 'connect-src');
  assert.ok(directive, 'the policy has a connect-src directive');
  const policyOrigins = directive.slice(1).filter((source) => source !== "'self'").sort();
  assert.deepEqual(Object.values(PAGE_HOSTS).sort(), policyOrigins);
});

test('every address the page fetches itself lies on one of its hosts', () => {
  const hosts = new Set(Object.values(PAGE_HOSTS));
  const fetched = {
    CONNECTOR_SNAPSHOT_URL: constants.CONNECTOR_SNAPSHOT_URL,
    CONNECTOR_USAGE_URL: constants.CONNECTOR_USAGE_URL,
    CONNECTOR_HEALTH_URL: constants.CONNECTOR_HEALTH_URL,
    CONNECTOR_CONFIG_URL: constants.CONNECTOR_CONFIG_URL,
    RELEASE_LIST_URL: constants.RELEASE_LIST_URL,
    TRENDS_DATA_URL: constants.TRENDS_DATA_URL,
    TELEMETRY_BASE_URL: constants.TELEMETRY_BASE_URL,
    DISCOVER_BASE_URL: constants.DISCOVER_BASE_URL,
    accountApiBase: constants.accountApiBase(null),
  };
  for (const [name, address] of Object.entries(fetched)) assert.ok(hosts.has(new URL(address).origin), `${name} ${address}`);
});

test("every provider status page lies on the page's hosts", () => {
  const hosts = new Set(Object.values(PAGE_HOSTS));
  for (const { key, statusUrl } of PROVIDER_DESCRIPTORS) if (statusUrl) assert.ok(hosts.has(new URL(statusUrl).origin), `${key}: ${statusUrl}`);
});
