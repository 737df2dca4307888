// The account's state record: anonymous, awaiting an e-mail link, or signed in. How a reply of
// the native side or a stored record becomes one, its stored form (which never carries a token),
// and the texts the sign-in derives from it. Pure: the clock and the storage are passed in.
import { guarded } from './storage.js';

export const ACCOUNT_STATE_KEY = 'norVel.account.state';
const AWAITING_LIFETIME_MS = 900_000;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// A text field of a reply: texts as they are, numbers and booleans as text, anything else empty.
function textOf(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

// The first of the values that reads as a non-empty text.
function firstText(...values) {
  for (const value of values) {
    const text = textOf(value);
    if (text !== '') return text;
  }
  return '';
}

const addressOf = (value) => textOf(value).trim().toLowerCase();

const finiteNumber = (value) => {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
};

export const anonymousAccount = (email = '') => ({ status: 'anonymous', email: addressOf(email) });

// The signed-in record built from a sign-in, refresh or profile reply; anonymous when no e-mail
// address can be found in it or in `fallbackEmail`.
export function signedInAccount(reply, fallbackEmail = '', now = Date.now()) {
  const source = isObject(reply) ? reply : {};
  const user = isObject(source.user) ? source.user : isObject(source.account) ? source.account : {};
  const email = addressOf(firstText(user.email, source.email, fallbackEmail));
  if (email === '') return anonymousAccount('');
  const session = isObject(source.session) ? source.session : null;
  return {
    status: 'signedIn',
    email,
    user: {
      id: firstText(user.id, source.userId),
      email,
      displayName: firstText(user.displayName, user.display_name, source.displayName),
      avatarUrl: firstText(user.avatarUrl, user.avatar_url, source.avatarUrl, source.avatar_url),
      plan: firstText(user.plan, source.plan),
    },
    signedInAt: finiteNumber(source.signedInAt ?? source.signed_in_at) ?? now,
    accessToken: firstText(source.accessToken, source.access),
    hasRefreshToken: Boolean(source.hasRefreshToken || source.refreshToken || source.refresh),
    preview: Boolean(source.preview),
    session: session && {
      id: textOf(session.id),
      expiresAt: firstText(session.expiresAt, session.expires_at),
      absoluteExpiresAt: firstText(session.absoluteExpiresAt, session.absolute_expires_at),
    },
  };
}

// Any record from the native side or from storage as one of the three states. An awaiting record
// whose expiry has passed reads as anonymous with its address.
export function normalizeAccountState(record, now = Date.now()) {
  if (!isObject(record)) return anonymousAccount('');
  if (record.status === 'signedIn') return signedInAccount(record, record.email, now);
  if (record.status === 'awaiting') {
    const email = addressOf(record.email);
    if (email === '') return anonymousAccount('');
    const expiresAt = finiteNumber(record.expiresAt);
    if (expiresAt !== null && expiresAt <= now) return anonymousAccount(email);
    return {
      status: 'awaiting',
      email,
      requestedAt: finiteNumber(record.requestedAt) ?? now,
      resendAvailableAt: finiteNumber(record.resendAvailableAt) ?? now,
      expiresAt: expiresAt ?? now + AWAITING_LIFETIME_MS,
    };
  }
  return anonymousAccount(record.email);
}

// What is stored of an account: never its access token, nor the screen's fields.
export function storedAccountForm(account) {
  if (account?.status === 'signedIn') {
    const { status, email, user, signedInAt, hasRefreshToken, preview, session } = account;
    return { status, email, user, signedInAt, hasRefreshToken, preview, session };
  }
  if (account?.status === 'awaiting') {
    const { status, email, requestedAt, resendAvailableAt, expiresAt } = account;
    return { status, email, requestedAt, resendAvailableAt, expiresAt };
  }
  return { status: 'anonymous', email: addressOf(account?.email) };
}

// The stored account at page start. Inside the shell a signed-in preview without a refresh token
// is dropped from storage (the native session decides), keeping only its address.
export function readStoredAccount(storage, { insideShell, now = Date.now() }) {
  const text = guarded(() => storage.getItem(ACCOUNT_STATE_KEY), null);
  let parsed = null;
  try {
    parsed = text === null ? null : JSON.parse(text);
  } catch {
    parsed = null;
  }
  const account = normalizeAccountState(parsed, now);
  if (insideShell && account.status === 'signedIn' && account.preview && !account.hasRefreshToken) {
    guarded(() => storage.removeItem(ACCOUNT_STATE_KEY), undefined);
    return anonymousAccount(account.email);
  }
  return account;
}

export function writeStoredAccount(storage, account) {
  guarded(() => storage.setItem(ACCOUNT_STATE_KEY, JSON.stringify(storedAccountForm(account))), undefined);
}

export function removeStoredAccount(storage) {
  guarded(() => storage.removeItem(ACCOUNT_STATE_KEY), undefined);
}

// The screen's own fields of the account in the page state, at their start values.
export const accountScreenFields = () => ({
  loading: false,
  editingName: false,
  displayNameDraft: '',
  statusMessage: '',
  signInLink: '',
  sessions: null,
  sessionsLoading: false,
  sessionsError: '',
  sessionsExpanded: false,
  connectionHealthExpanded: false,
  availableAgentsExpanded: false,
  connectionsCopied: '',
});

// The fields that stay when the same account is applied again.
const KEPT_FOR_SAME_ACCOUNT = [
  'editingName',
  'displayNameDraft',
  'statusMessage',
  'sessions',
  'sessionsError',
  'sessionsExpanded',
  'connectionHealthExpanded',
  'availableAgentsExpanded',
  'connectionsCopied',
];

export const isSameAccount = (current, next) => Boolean(current?.email) && current.email === next?.email;

// The page's account after applying `next` (a normalised record) over `current`: the screen's
// fields carry over only for the same account.
export function appliedAccount(current, next) {
  const same = isSameAccount(current, next);
  const fields = accountScreenFields();
  for (const key of KEPT_FOR_SAME_ACCOUNT) if (same && current[key] !== undefined) fields[key] = current[key];
  return { ...next, ...fields, tokenInput: '', loading: Boolean(next.loading), sessionsLoading: false };
}

// ---- Texts ----

// An e-mail address shortened for the account screen: "ad**@example.com".
export function maskShortEmail(email) {
  const text = textOf(email);
  const at = text.indexOf('@');
  if (at <= 0 || at === text.length - 1) return text;
  return `${text.slice(0, Math.min(2, at))}**${text.slice(at)}`;
}

// A remembered address usable as the sign-in hint: local part, "@", a domain with a dot, and no
// white space anywhere.
export function isUsableLoginHint(hint) {
  if (typeof hint !== 'string' || /\s/.test(hint)) return false;
  const parts = hint.split('@');
  return parts.length === 2 && parts[0] !== '' && parts[1].slice(1, -1).includes('.');
}

const INVALID_CLIENT = ['invalid_client', 'client_secret', 'client secret', 'invalid google oauth client id', 'desktop public client', 'retired google oauth client id'];
const CALLBACK_FAILED = ['state mismatch', 'callback missing code', 'google sign-in failed'];

// The message shown for a failed sign-in, from the native side's failure text.
export function signInFailureText(failure, translate) {
  const text = textOf(failure).trim();
  const lower = text.toLowerCase();
  if (INVALID_CLIENT.some((word) => lower.includes(word))) return translate('accountOAuthInvalidClient');
  if (lower.includes('timed out')) return translate('accountOAuthTimedOut');
  if (lower.includes('no browser could be opened')) return translate('accountOAuthNoBrowser');
  if (CALLBACK_FAILED.some((word) => lower.includes(word))) return translate('accountOAuthCallbackFailed');
  return `${translate('accountLinkFailed')} ${text}`.trim();
}

// The text of a rejection: the native side rejects with its message text, the browser path with
// an error object.
export function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return textOf(error);
}
