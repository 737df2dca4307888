// The account API client: every request the page makes of the maker's account service goes through
// `proApiRequest`. Inside the shell the native proxy sends it with the token it keeps; in a browser
// the page sends it itself, and only from the maker's own site. The network, the native bridge and
// the page's origin are passed in.
import { HOST_PLATFORM_NAME } from '../spine/constants.js';
import { trimEndOf } from '../spine/text.js';

export const STORED_TOKEN = '__stored__';
export const UNAUTHORIZED_LIMIT = 3;

// A failed account API request: a message and a short code (none through the native bridge).
export class ProApiError extends Error {
  constructor(message, code = '', status = 0) {
    super(message);
    this.name = 'ProApiError';
    this.code = code;
    this.status = status;
  }
}

const textOf = (value) => (value === null || value === undefined ? '' : String(value));

// The path with exactly one leading "/" and the query's non-empty entries set over the path's own.
export function pathWithQuery(path, query) {
  let text = `/${textOf(path).replace(/^\/+/, '')}`;
  const mark = text.indexOf('?');
  let existing = '';
  if (mark >= 0) {
    existing = text.slice(mark + 1);
    text = text.slice(0, mark);
    const second = existing.indexOf('?');
    if (second >= 0) existing = existing.slice(0, second);
  }
  const params = new URLSearchParams(existing);
  for (const [key, value] of Object.entries(query ?? {})) {
    if (value === undefined || value === null || value === '') continue;
    params.set(key, String(value));
  }
  const encoded = params.toString();
  return encoded ? `${text}?${encoded}` : text;
}

// The token a caller passes: the account's own when it holds one, else the native side's stored
// token when there is a bridge and the account has a refresh token, else none.
export function accountToken(account, insideShell) {
  if (account?.status !== 'signedIn') return '';
  if (textOf(account.accessToken) !== '') return account.accessToken;
  return insideShell && account.hasRefreshToken ? STORED_TOKEN : '';
}

// Whether the page is served from the maker's web site or one of its sub-domains.
export function isMakerOrigin(origin, makerSite) {
  try {
    const page = new URL(origin);
    const site = new URL(makerSite);
    return page.protocol === site.protocol && (page.hostname === site.hostname || page.hostname.endsWith(`.${site.hostname}`));
  } catch {
    return false;
  }
}

async function replyJson(response) {
  try {
    const text = await response.text();
    return text === '' ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function replyError(status, body) {
  const reply = body !== null && typeof body === 'object' ? body : {};
  const code = textOf(reply.error) || `http_${status}`;
  const message = textOf(reply.message) || textOf(reply.detail) || `Pro API request failed with HTTP ${status}.`;
  return new ProApiError(message, code, status);
}

// One request. `env` = {invoke (the native command call, or undefined), fetch, origin, makerSite}.
export async function proApiRequest({ baseUrl, path, method = 'GET', token = '', body, query }, env) {
  const fullPath = pathWithQuery(path, query);
  if (env.invoke) {
    return env.invoke('pro_api_request', {
      baseUrl,
      path: fullPath,
      method,
      accessToken: token && token !== STORED_TOKEN ? token : null,
      body: body === undefined ? null : body,
    });
  }
  if (!isMakerOrigin(env.origin, env.makerSite)) {
    throw new ProApiError(`Pro API calls are only made from the ${HOST_PLATFORM_NAME} app in local preview.`, 'browser_cors_unavailable');
  }
  const base = trimEndOf(textOf(baseUrl).trim(), '/');
  if (base === '') throw new ProApiError('Pro API is not configured.', 'not_configured');
  if (!/^https?:\/\//i.test(base)) throw new ProApiError('Pro API URL must be http(s).', 'invalid_base_url');
  const headers = { accept: 'application/json' };
  if (token && token !== STORED_TOKEN) headers.authorization = `Bearer ${token}`;
  const init = { method, headers, cache: 'no-store' };
  if (body !== undefined) {
    headers['content-type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const response = await env.fetch(`${base}/${fullPath.replace(/^\/+/, '')}`, init);
  if (response.status < 200 || response.status > 299) throw replyError(response.status, await replyJson(response));
  if (response.status === 204) return null;
  return replyJson(response);
}

// ---- The calls ----

const RELAY_EXTRA_FIELDS = ['title', 'body', 'subtitle', 'event_type', 'window', 'source_platform'];

// The service's calls. `request(fields)` sends one (proApiRequest with the page's environment);
// `baseUrl()` and `token()` give the base and the caller's token at call time.
export function proApiCalls({ request, baseUrl, token }) {
  const get = (path, { withToken = false, query } = {}) =>
    request({ baseUrl: baseUrl(), path, method: 'GET', token: withToken ? token() : '', query });
  const post = (path, body) => request({ baseUrl: baseUrl(), path, method: 'POST', token: token(), body });
  const demo = (value) => (value ? '1' : undefined);

  async function relayNotification(body) {
    try {
      return await post('/v1/pro/notifications/relay', body);
    } catch (error) {
      const carriesExtras = RELAY_EXTRA_FIELDS.some((key) => Object.hasOwn(body, key));
      if (!carriesExtras || !['unexpected_field', 'http_400'].includes(error?.code)) throw error;
      return post('/v1/pro/notifications/relay', {
        event_id: body.event_id,
        kind: body.kind,
        provider: body.provider ?? null,
        remaining_percent: body.remaining_percent ?? null,
        locale: body.locale ?? 'ko',
      });
    }
  }

  return {
    pinsConfig: () => get('/v1/pins/config'),
    pinsRarity: () => get('/v1/pins/rarity'),
    announcements: ({ locale = 'en', audience = 'all', appVersion, platform, channel = 'direct' }) =>
      get('/v1/app/announcements', { query: { locale, audience, app_version: appVersion, platform, channel } }),
    releaseStats: () => get('/v1/app/release-stats'),
    profile: () => get('/v1/pro/account/profile', { withToken: true }),
    updateProfile: (displayName) => post('/v1/pro/account/profile', { display_name: displayName }),
    sessions: () => get('/v1/pro/sessions', { withToken: true }),
    revokeSession: (sessionId) => post('/v1/pro/sessions', { session_id: sessionId }),
    pinsSync: (unlocks) => post('/v1/pro/pins/sync', { unlocks }),
    teams: () => get('/v1/pro/teams', { withToken: true }),
    createTeam: (name) => post('/v1/pro/teams', { name }),
    teamInvite: (teamId) => post('/v1/pro/teams/invite', { team_id: teamId }),
    joinTeam: (code) => post('/v1/pro/teams/join', { code }),
    leaveTeam: (teamId) => post('/v1/pro/teams/leave', { team_id: teamId }),
    removeTeamMember: (teamId, accountId) => post('/v1/pro/teams/remove', { team_id: teamId, account_id: accountId }),
    deleteTeam: (teamId) => post('/v1/pro/teams/delete', { team_id: teamId }),
    teamDashboard: (teamId, { days = 7, asDemo = false } = {}) =>
      get(`/v1/pro/teams/${encodeURIComponent(teamId)}/dashboard`, { withToken: true, query: { days, demo: demo(asDemo) } }),
    homeSummary: ({ days = 30, asDemo = false } = {}) => get('/v1/pro/home/summary', { withToken: true, query: { days, demo: demo(asDemo) } }),
    registerDevice: (record) => post('/v1/pro/devices/register', record),
    updateDevice: (deviceId, name) => post('/v1/pro/devices/update', { device_id: deviceId, name }),
    removeDevice: (deviceId) => post('/v1/pro/devices/remove', { device_id: deviceId }),
    usageRollup: (days) => post('/v1/pro/usage/rollup', { days }),
    quotaSnapshot: ({ quotas, window_manifest }) =>
      post('/v1/pro/usage/quota-snapshot', window_manifest === undefined ? { quotas } : { quotas, window_manifest }),
    relayNotification,
  };
}

// ---- Unauthorized answers ----

const mentionsUnauthorized = (text) => /\b401\b/.test(text) || /\bunauthorized\b/i.test(text);

// Whether an error value or text says the service refused the session.
export function isUnauthorizedError(value) {
  if (value === null || value === undefined) return false;
  if (typeof value === 'object') {
    if (value.status === 401 || value.statusCode === 401) return true;
    const code = textOf(value.code).toLowerCase();
    if (code === 'http_401' || code === 'unauthorized') return true;
    if (typeof value.message === 'string') return mentionsUnauthorized(value.message);
  }
  return mentionsUnauthorized(textOf(value));
}

// Counts one more unauthorized answer in `pro` ({consecutiveUnauthorized}); at the limit it resets
// the count and signs out. Answers whether it signed out.
export function noteUnauthorized(pro, signOut) {
  pro.consecutiveUnauthorized = (Number(pro.consecutiveUnauthorized) || 0) + 1;
  if (pro.consecutiveUnauthorized < UNAUTHORIZED_LIMIT) return false;
  pro.consecutiveUnauthorized = 0;
  signOut();
  return true;
}

export function clearUnauthorized(pro) {
  pro.consecutiveUnauthorized = 0;
}
