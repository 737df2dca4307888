import assert from 'node:assert/strict';
import test from 'node:test';
import {
  accountToken,
  isUnauthorizedError,
  noteUnauthorized,
  pathWithQuery,
  ProApiError,
  proApiCalls,
  proApiRequest,
  STORED_TOKEN,
} from '../../main/account/pro-api.js';

const SITE = 'https://norvel.app';

test('paths get one leading slash and the non-empty query entries', () => {
  const cases = [
    ['/v1/pro/home/summary', { days: 7, demo: undefined }, '/v1/pro/home/summary?days=7'],
    ['v1/pro/teams', undefined, '/v1/pro/teams'],
    ['///v1/x', {}, '/v1/x'],
    ['/v1/x?days=3&a=1', { days: 7, b: '' }, '/v1/x?days=7&a=1'],
    ['/v1/x?a=1?b=2', { c: null }, '/v1/x?a=1'],
    ['/v1/app/announcements', { locale: 'zh-Hans', app_version: '26.47.5', platform: 'linux' }, '/v1/app/announcements?locale=zh-Hans&app_version=26.47.5&platform=linux'],
  ];
  for (const [path, query, expected] of cases) assert.equal(pathWithQuery(path, query), expected, path);
});

test('the caller token: own token, the stored marker inside the shell, or none', () => {
  const cases = [
    [{ status: 'anonymous', accessToken: 'x' }, true, ''],
    [{ status: 'signedIn', accessToken: 'own', hasRefreshToken: true }, true, 'own'],
    [{ status: 'signedIn', accessToken: '', hasRefreshToken: true }, true, STORED_TOKEN],
    [{ status: 'signedIn', accessToken: '', hasRefreshToken: true }, false, ''],
    [{ status: 'signedIn', accessToken: '', hasRefreshToken: false }, true, ''],
  ];
  for (const [account, shell, expected] of cases) assert.equal(accountToken(account, shell), expected, JSON.stringify([account, shell]));
});

test('inside the shell a request goes to the native proxy, which adds its stored token', async () => {
  const calls = [];
  const invoke = async (command, args) => {
    calls.push([command, args]);
    return { ok: true };
  };
  const env = { invoke, fetch: () => assert.fail('no fetch inside the shell'), origin: 'norvel-app://localhost', makerSite: SITE };
  assert.deepEqual(await proApiRequest({ baseUrl: 'https://api.norvel.app', path: 'v1/pro/teams', token: STORED_TOKEN }, env), { ok: true });
  await proApiRequest({ baseUrl: 'b', path: '/v1/pro/teams', method: 'POST', token: 'tok', body: { name: 'x' } }, env);
  await proApiRequest({ baseUrl: 'b', path: '/v1/pro/teams', token: '' }, env);
  assert.deepEqual(calls, [
    ['pro_api_request', { baseUrl: 'https://api.norvel.app', path: '/v1/pro/teams', method: 'GET', accessToken: null, body: null }],
    ['pro_api_request', { baseUrl: 'b', path: '/v1/pro/teams', method: 'POST', accessToken: 'tok', body: { name: 'x' } }],
    ['pro_api_request', { baseUrl: 'b', path: '/v1/pro/teams', method: 'GET', accessToken: null, body: null }],
  ]);
});

test('in a browser only the maker site reaches the service, and failures carry codes', async () => {
  const requests = [];
  const reply = (status, body) => async (url, init) => {
    requests.push([url, init]);
    return { status, text: async () => body };
  };
  const envAt = (origin, fetch) => ({ invoke: undefined, fetch, origin, makerSite: SITE });
  const fail = async (request, env, code) => {
    await assert.rejects(proApiRequest(request, env), (error) => error instanceof ProApiError && error.code === code);
  };
  await fail({ baseUrl: 'https://api.norvel.app', path: '/v1/x' }, envAt('http://localhost:5173', reply(200, '{}')), 'browser_cors_unavailable');
  await fail({ baseUrl: 'https://api.norvel.app', path: '/v1/x' }, envAt('https://evilnorvel.app', reply(200, '{}')), 'browser_cors_unavailable');
  assert.equal(requests.length, 0, 'no request leaves a foreign origin');

  const site = 'https://app.norvel.app';
  await fail({ baseUrl: ' / ', path: '/v1/x' }, envAt(site, reply(200, '{}')), 'not_configured');
  await fail({ baseUrl: 'ftp://api', path: '/v1/x' }, envAt(site, reply(200, '{}')), 'invalid_base_url');
  await fail({ baseUrl: 'https://api.norvel.app', path: '/v1/x' }, envAt(site, reply(409, '{"error":"name_taken","message":"Taken"}')), 'name_taken');
  await fail({ baseUrl: 'https://api.norvel.app', path: '/v1/x' }, envAt(site, reply(500, '<html>')), 'http_500');

  requests.length = 0;
  const noContent = await proApiRequest({ baseUrl: 'HTTPS://api.norvel.app//', path: '/v1/y', method: 'POST', token: 'tok', body: { a: 1 } }, envAt(site, reply(204, '')));
  assert.equal(noContent, null);
  const [url, init] = requests[0];
  assert.equal(url, 'HTTPS://api.norvel.app/v1/y');
  assert.deepEqual(init.headers, { accept: 'application/json', authorization: 'Bearer tok', 'content-type': 'application/json' });
  assert.equal(init.body, '{"a":1}');
  assert.equal(init.cache, 'no-store');
});

test('a relay refused for its extra fields is sent once more in the short form', async () => {
  const sent = [];
  const failing = (error) => async (fields) => {
    sent.push(fields.body);
    throw error;
  };
  const body = { event_id: 'e1', kind: 'quota', provider: 'codex', title: 'T', window: 'w', source_platform: 'linux' };
  const calls = (request) => proApiCalls({ request, baseUrl: () => 'b', token: () => 't' });

  await assert.rejects(calls(failing(new ProApiError('bad', 'http_400'))).relayNotification(body), /bad/);
  assert.deepEqual(sent, [body, { event_id: 'e1', kind: 'quota', provider: 'codex', remaining_percent: null, locale: 'ko' }]);

  sent.length = 0;
  await assert.rejects(calls(failing('pro api: http 400: unexpected field')).relayNotification(body));
  assert.equal(sent.length, 1, 'a native failure carries no code and is final');

  sent.length = 0;
  await assert.rejects(calls(failing(new ProApiError('bad', 'unexpected_field'))).relayNotification({ event_id: 'e', kind: 'quota' }));
  assert.equal(sent.length, 1, 'a body without extra fields is not repeated');

  const team = [];
  await calls(async (fields) => team.push(fields)).teamDashboard('a/b c', { days: 7, asDemo: true });
  assert.deepEqual(team[0], { baseUrl: 'b', path: '/v1/pro/teams/a%2Fb%20c/dashboard', method: 'GET', token: 't', query: { days: 7, demo: '1' } });
});

test('unauthorized answers are recognised by status, code or word', () => {
  const cases = [
    [{ status: 401 }, true],
    [{ statusCode: 401 }, true],
    [new ProApiError('x', 'HTTP_401'), true],
    [new ProApiError('x', 'unauthorized'), true],
    ['refresh: http 401: expired', true],
    ['pro api: http 403: Unauthorized device', true],
    ['pro api: http 4010', false],
    ['refresh: http 500: unauthorizedness', false],
    [new Error('network down'), false],
    [null, false],
  ];
  for (const [value, expected] of cases) assert.equal(isUnauthorizedError(value), expected, String(value?.message ?? value?.code ?? JSON.stringify(value)));
});

test('the third unauthorized answer in a row signs out and resets the count', () => {
  const pro = { consecutiveUnauthorized: 0 };
  let signOuts = 0;
  const signOut = () => signOuts++;
  assert.deepEqual([noteUnauthorized(pro, signOut), noteUnauthorized(pro, signOut)], [false, false]);
  assert.equal(signOuts, 0);
  assert.equal(noteUnauthorized(pro, signOut), true);
  assert.equal(signOuts, 1);
  assert.equal(pro.consecutiveUnauthorized, 0);
});
