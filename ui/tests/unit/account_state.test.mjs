import assert from 'node:assert/strict';
import test from 'node:test';
import {
  ACCOUNT_STATE_KEY,
  appliedAccount,
  isUsableLoginHint,
  maskShortEmail,
  normalizeAccountState,
  readStoredAccount,
  signedInAccount,
  signInFailureText,
  writeStoredAccount,
} from '../../main/spine/account-state.js';
import { MemoryStorage } from './support/memory-storage.mjs';

const NOW = 1_800_000_000_000;
const echo = (key) => key;

test('records from the native side or storage normalise to one of three states', () => {
  const cases = [
    [null, { status: 'anonymous', email: '' }, 'not an object'],
    [{ status: 'weird', email: ' Ada@Example.COM ' }, { status: 'anonymous', email: 'ada@example.com' }, 'unknown status keeps the address'],
    [{ status: 'awaiting', email: '' }, { status: 'anonymous', email: '' }, 'awaiting without an address'],
    [{ status: 'awaiting', email: 'a@b.co', expiresAt: NOW - 1 }, { status: 'anonymous', email: 'a@b.co' }, 'expired link'],
    [{ status: 'awaiting', email: 'a@b.co', expiresAt: NOW }, { status: 'anonymous', email: 'a@b.co' }, 'expiring now is not in the future'],
    [
      { status: 'awaiting', email: 'A@b.co' },
      { status: 'awaiting', email: 'a@b.co', requestedAt: NOW, resendAvailableAt: NOW, expiresAt: NOW + 900_000 },
      'fifteen minutes from now without an expiry',
    ],
    [{ status: 'signedIn', user: {} }, { status: 'anonymous', email: '' }, 'signed in without any address'],
  ];
  for (const [record, expected, why] of cases) assert.deepEqual(normalizeAccountState(record, NOW), expected, why);
});

test('a signed-in record reads every spelling the service uses', () => {
  const account = signedInAccount(
    {
      account: { id: 42, display_name: 'Ada', avatar_url: 'https://a/b.png' },
      email: ' ADA@Example.com ',
      plan: 'pro',
      signed_in_at: '1700000000',
      access: 'tok-1',
      refresh: 'r',
      session: { id: 's1', expires_at: 'e', absolute_expires_at: 'x' },
    },
    'fallback@example.com',
    NOW,
  );
  assert.deepEqual(account, {
    status: 'signedIn',
    email: 'ada@example.com',
    user: { id: '42', email: 'ada@example.com', displayName: 'Ada', avatarUrl: 'https://a/b.png', plan: 'pro' },
    signedInAt: 1_700_000_000,
    accessToken: 'tok-1',
    hasRefreshToken: true,
    preview: false,
    session: { id: 's1', expiresAt: 'e', absoluteExpiresAt: 'x' },
  });
  const bare = signedInAccount({ status: 'signedIn' }, 'Kept@Example.com', NOW);
  assert.equal(bare.email, 'kept@example.com', 'the fallback address');
  assert.equal(bare.signedInAt, NOW);
  assert.equal(bare.session, null);
  assert.equal(bare.hasRefreshToken, false);
  const previews = [
    [true, true],
    [1, true, 'a reply with 1'],
    ['yes', true],
    [0, false],
    ['', false],
    [null, false],
    [undefined, false],
  ];
  for (const [value, expected] of previews) assert.equal(signedInAccount({ email: 'p@example.com', preview: value }, '', NOW).preview, expected, `preview ${JSON.stringify(value)}`);
});

test('the stored account never holds a token, whatever the reply carried', () => {
  const storage = new MemoryStorage();
  const reply = { status: 'signedIn', email: 'ada@example.com', accessToken: 'secret-token-value', refreshToken: 'refresh-secret', hasRefreshToken: true };
  writeStoredAccount(storage, { ...signedInAccount(reply, '', NOW), statusMessage: 'x', tokenInput: 'typed-secret' });
  const stored = storage.getItem(ACCOUNT_STATE_KEY);
  for (const secret of ['secret-token-value', 'refresh-secret', 'typed-secret']) assert.ok(!stored.includes(secret), secret);
  assert.deepEqual(Object.keys(JSON.parse(stored)).sort(), ['email', 'hasRefreshToken', 'preview', 'session', 'signedInAt', 'status', 'user']);
  assert.equal(readStoredAccount(storage, { insideShell: true, now: NOW }).email, 'ada@example.com');
  assert.equal(readStoredAccount(storage, { insideShell: true, now: NOW }).accessToken, '');
});

test('a stored preview without a refresh token is dropped inside the shell only', () => {
  const preview = JSON.stringify({ status: 'signedIn', email: 'p@example.com', preview: true, hasRefreshToken: false });
  const shell = new MemoryStorage({ [ACCOUNT_STATE_KEY]: preview });
  assert.deepEqual(readStoredAccount(shell, { insideShell: true, now: NOW }), { status: 'anonymous', email: 'p@example.com' });
  assert.equal(shell.getItem(ACCOUNT_STATE_KEY), null);
  const browser = new MemoryStorage({ [ACCOUNT_STATE_KEY]: preview });
  assert.equal(readStoredAccount(browser, { insideShell: false, now: NOW }).status, 'signedIn');
  assert.deepEqual(readStoredAccount(new MemoryStorage({ [ACCOUNT_STATE_KEY]: '{oops' }), { insideShell: true, now: NOW }), {
    status: 'anonymous',
    email: '',
  });
  const failing = new MemoryStorage();
  failing.failing = true;
  assert.equal(readStoredAccount(failing, { insideShell: true, now: NOW }).status, 'anonymous');
  assert.doesNotThrow(() => writeStoredAccount(failing, { status: 'anonymous', email: '' }));
});

test('applying another account clears the screen; the same account keeps it', () => {
  const current = {
    ...signedInAccount({ email: 'a@example.com' }, '', NOW),
    editingName: true,
    statusMessage: 'Profile updated.',
    sessions: { sessions: [{ id: 's' }] },
    sessionsExpanded: true,
  };
  const same = appliedAccount(current, signedInAccount({ email: 'a@example.com' }, '', NOW));
  assert.equal(same.editingName, true);
  assert.deepEqual(same.sessions, current.sessions);
  const other = appliedAccount(current, signedInAccount({ email: 'b@example.com' }, '', NOW));
  assert.equal(other.editingName, false);
  assert.equal(other.statusMessage, '');
  assert.equal(other.sessions, null);
  assert.equal(other.sessionsExpanded, false);
});

test('short masked addresses and usable sign-in hints', () => {
  const masks = [['ada@example.com', 'ad**@example.com'], ['a@x.io', 'a**@x.io'], ['plain', 'plain'], ['@x.io', '@x.io'], ['ada@', 'ada@']];
  for (const [address, expected] of masks) assert.equal(maskShortEmail(address), expected, address);
  const hints = [['ada@example.com', true], ['ada@localhost', false], ['ada @example.com', false], ['ada@ex.', false], ['@ex.com', false]];
  for (const [hint, expected] of hints) assert.equal(isUsableLoginHint(hint), expected, hint);
});

test('sign-in failures map to their messages', () => {
  const cases = [
    ['token exchange failed: invalid_client', 'accountOAuthInvalidClient'],
    ['Missing CLIENT_SECRET', 'accountOAuthInvalidClient'],
    ['invalid google oauth client id', 'accountOAuthInvalidClient'],
    ['google sign-in timed out', 'accountOAuthTimedOut'],
    ['open browser: no browser could be opened: xdg-open exited with status 3', 'accountOAuthNoBrowser'],
    ['state mismatch', 'accountOAuthCallbackFailed'],
    ['callback missing code', 'accountOAuthCallbackFailed'],
    ['  secret service: no keyring  ', 'accountLinkFailed secret service: no keyring'],
    ['', 'accountLinkFailed'],
  ];
  for (const [failure, expected] of cases) assert.equal(signInFailureText(failure, echo), expected, failure);
});
