// The account's operations: Google sign-in through the native command, the restore at start-up,
// the sync after every sign-in, the profile and display name, the session list and revocation,
// and sign-out. The page state, storage, native call, account API, clock, texts and the
// neighbouring features are passed in.
import {
  anonymousAccount,
  accountScreenFields,
  appliedAccount,
  failureText,
  isSameAccount,
  isUsableLoginHint,
  removeStoredAccount,
  signedInAccount,
  signInFailureText,
  writeStoredAccount,
} from '../spine/account-state.js';
import { isWebUrl } from '../spine/html.js';
import { clearUnauthorized, isUnauthorizedError, noteUnauthorized } from './pro-api.js';

const swallow = () => {};

// deps:
//   state: the page state (account, pro, snapshot, hub, team); storage; invoke: the native command
//   call, or undefined in a browser; fetch: the browser's fetch; services(): {accountApiBase,
//   signInConfigured}; clientId: the Google client id; api: the account API calls; token();
//   hub, teams: their controllers; pins: {evaluate(), sync({force})}; now(): epoch ms; translate;
//   trackEvent; render(); toast(text); offerLink(url): the link on the clipboard, with a notice.
export function createAccount(deps) {
  const { state, storage, invoke, api, token, hub, teams, now, translate, trackEvent, render, toast } = deps;

  let signInRunning = false;

  const isSignedIn = () => state.account?.status === 'signedIn';
  const withToken = () => isSignedIn() && token() !== '';

  function applyAccount(next) {
    if (!isSameAccount(state.account, next)) hub.resetQuotaUploadGuard();
    state.account = appliedAccount(state.account, next);
    writeStoredAccount(storage, state.account);
  }

  // The account after a profile reply: its account (or user), its session, and the current
  // token, refresh flag, preview mark, sign-in time and plan where the reply has none.
  function applyProfile(reply) {
    const current = state.account;
    const replied = reply?.account ?? reply?.user ?? null;
    const next = signedInAccount(
      {
        account: replied ?? current.user,
        session: reply?.session ?? current.session,
        accessToken: current.accessToken,
        hasRefreshToken: current.hasRefreshToken,
        preview: current.preview,
        signedInAt: current.signedInAt ?? now(),
      },
      current.email,
      now(),
    );
    if (next.status === 'signedIn') {
      if (!next.user.plan) next.user.plan = current.user?.plan ?? '';
      next.preview = next.preview || current.preview === true;
    }
    applyAccount(next);
  }

  async function signInWithGoogle() {
    if (!invoke) {
      toast(translate('accountNativeOnly'));
      return;
    }
    const { accountApiBase, signInConfigured } = deps.services();
    if (!signInConfigured) {
      toast(translate('accountAuthNotConfigured'));
      return;
    }
    const hint = String(state.account.email ?? '').trim().toLowerCase();
    if (hint !== '' && !isUsableLoginHint(hint)) {
      state.account.statusMessage = translate('accountInvalidEmail');
      toast(state.account.statusMessage);
      render();
      return;
    }
    state.account.loading = true;
    state.account.statusMessage = translate('accountLinkQueued');
    state.account.signInLink = '';
    render();
    signInRunning = true;
    try {
      const reply = await invoke('sign_in_with_google', { baseUrl: accountApiBase, clientId: deps.clientId, loginHint: hint || null });
      applyAccount(signedInAccount(reply, state.account.email, now()));
      toast(translate('accountLinkConfirmed'));
      trackEvent('account_google_signin_succeeded');
      await postSignInSync({ pinSyncForce: true, sessionsForce: true });
    } catch (error) {
      state.account.loading = false;
      const message = signInFailureText(failureText(error), translate);
      state.account.statusMessage = message;
      toast(message);
      trackEvent('account_google_signin_failed');
    } finally {
      signInRunning = false;
      state.account.signInLink = '';
    }
    render();
  }

  // No browser opened the running sign-in's link: the screen shows it, and it is offered on the
  // clipboard, while the native side waits on for the browser the user opens it in.
  function offerSignInLink(payload) {
    const url = typeof payload?.url === 'string' ? payload.url : '';
    if (!signInRunning || !isWebUrl(url)) return;
    state.account.signInLink = url;
    state.account.statusMessage = translate('accountSignInLinkOffered');
    render();
    Promise.resolve(deps.offerLink(url)).catch(swallow);
  }

  // At start-up: a refreshed session, else whatever session the native side still keeps. Only an
  // unauthorized refresh counts towards signing out; any other failure keeps the stored sign-in.
  async function restoreSession() {
    const { accountApiBase, signInConfigured } = deps.services();
    if (!invoke || !signInConfigured) return;
    let answer = null;
    try {
      answer = await invoke('refresh_auth_session', { baseUrl: accountApiBase });
      clearUnauthorized(state.pro);
    } catch (error) {
      if (isUnauthorizedError(error) && noteUnauthorized(state.pro, () => signOut().catch(swallow))) return;
      answer = await Promise.resolve()
        .then(() => invoke('get_account_session', {}))
        .catch(() => null);
    }
    if (answer?.status !== 'signedIn') return;
    applyAccount(signedInAccount(answer, state.account.email, now()));
    await postSignInSync({ pinSyncForce: false, sessionsForce: false });
  }

  // A task that counts as failed when it rejects or answers false.
  const counted = (promise) =>
    Promise.resolve(promise).then((ok) => {
      if (ok === false) throw new Error('failed');
    });

  async function postSignInSync({ pinSyncForce = false, sessionsForce = false } = {}) {
    if (!isSignedIn()) return;
    state.account.loading = true;
    state.account.statusMessage = translate('accountPostSignInSyncing');
    render();
    deps.pins.evaluate();
    const settled = await Promise.allSettled([
      Promise.resolve().then(() => deps.pins.sync({ force: pinSyncForce })),
      teams.refreshTeams(true),
      hub.refreshHub(true),
      hub.uploadRollupIfEnabled(),
      counted(refreshProfile({ quiet: true })),
      loadSessions(sessionsForce),
      hub.uploadQuotaSnapshot(state.snapshot, { force: true }),
    ]);
    const readFailed = ['failed', 'cached', 'serverCached'];
    const partial =
      settled.some((result) => result.status === 'rejected') ||
      state.account.sessionsError !== '' ||
      readFailed.includes(state.hub.source) ||
      readFailed.includes(state.team.source);
    if (isSignedIn()) {
      state.account.statusMessage = translate(partial ? 'accountPostSignInPartial' : 'accountPostSignInSynced');
      state.account.loading = false;
      trackEvent('account_post_signin_sync_finished', { status: partial ? 'partial' : 'ok' });
    }
    hub.autoRegisterDevice().catch(swallow);
    render();
  }

  // Reads the profile; answers whether it was read.
  async function refreshProfile({ quiet = false } = {}) {
    if (!withToken()) return true;
    state.account.loading = true;
    if (!quiet) {
      state.account.statusMessage = '';
      render();
    }
    let ok = true;
    try {
      applyProfile(await api.profile());
      state.account.statusMessage = translate('accountProfileUpdated');
      if (!quiet) toast(state.account.statusMessage);
      trackEvent('account_profile_refreshed');
    } catch {
      ok = false;
      state.account.statusMessage = translate('accountProfileUpdateFailed');
      if (!quiet) toast(state.account.statusMessage);
      trackEvent('account_profile_refresh_failed');
    }
    state.account.loading = false;
    render();
    return ok;
  }

  async function saveDisplayName(fieldValue) {
    if (!withToken()) return;
    const name = String(fieldValue ?? state.account.displayNameDraft ?? '').trim();
    state.account.loading = true;
    state.account.statusMessage = '';
    render();
    try {
      applyProfile(await api.updateProfile(name));
      state.account.editingName = false;
      state.account.displayNameDraft = '';
      state.account.statusMessage = translate('accountProfileUpdated');
      toast(state.account.statusMessage);
      trackEvent('account_display_name_updated');
    } catch {
      state.account.statusMessage = translate('accountProfileUpdateFailed');
      toast(state.account.statusMessage);
      trackEvent('account_display_name_update_failed');
    }
    state.account.loading = false;
    render();
  }

  // The account record is replaced whole when a profile reply arrives meanwhile, so every write
  // after the wait goes to the current one.
  async function loadSessions(force = false) {
    if (!withToken()) {
      state.account.sessions = null;
      state.account.sessionsError = '';
      return;
    }
    if (!force && (state.account.sessions !== null || state.account.sessionsLoading)) return;
    state.account.sessionsLoading = true;
    state.account.sessionsError = '';
    render();
    try {
      const sessions = await api.sessions();
      state.account.sessions = sessions;
      trackEvent('account_sessions_loaded');
    } catch {
      state.account.sessionsError = translate('accountSessionLoadFailed');
      trackEvent('account_sessions_load_failed');
    }
    state.account.sessionsLoading = false;
    render();
  }

  async function revokeSession(sessionId) {
    if (!withToken() || !sessionId) return;
    state.account.sessionsLoading = true;
    render();
    try {
      await api.revokeSession(sessionId);
      toast(translate('accountSessionRevoked'));
      trackEvent('account_session_revoked');
      state.account.sessions = null;
      await loadSessions(true);
    } catch {
      state.account.sessionsError = translate('accountSessionLoadFailed');
      trackEvent('account_session_revoke_failed');
    }
    state.account.sessionsLoading = false;
    render();
  }

  // Signs out here whatever the service or the native side answers; a native failure (the stored
  // sign-in could not be removed) is shown instead of "Signed out.".
  async function signOut() {
    state.account.loading = true;
    render();
    const base = deps.services().accountApiBase;
    const accessToken = String(state.account.accessToken ?? '');
    let failure = '';
    if (invoke) {
      try {
        await invoke('sign_out_account', { baseUrl: base || null, accessToken: accessToken || null });
      } catch (error) {
        failure = failureText(error) || translate('unknown');
      }
    } else if (base && accessToken) {
      await Promise.resolve()
        .then(() => deps.fetch(`${base}/v1/pro/session/revoke`, { method: 'POST', headers: { authorization: `Bearer ${accessToken}` } }))
        .catch(swallow);
    }
    removeStoredAccount(storage);
    hub.signOutReset();
    teams.signOutReset();
    state.account = { ...anonymousAccount(''), ...accountScreenFields(), tokenInput: '' };
    toast(failure ? translate('accountSignOutIncomplete', failure) : translate('accountSignedOutToast'));
    trackEvent('account_signed_out');
    render();
  }

  return { isSignedIn, withToken, applyAccount, signInWithGoogle, offerSignInLink, restoreSession, postSignInSync, refreshProfile, saveDisplayName, loadSessions, revokeSession, signOut };
}
