// Action dispatch: views mark interactive elements with `data-action` and the data attributes the
// action reads; one delegated click listener on `#app` runs the action's branch. Features add
// their branches with registerActions. Also the delegated input, change, toggle and mousedown
// listeners, copying to the clipboard and opening links.
import { CONNECTOR_INSTALL_COMMAND, CONNECTOR_SKILL_URL, CONNECTOR_SNAPSHOT_COMMAND, HOST_PLATFORM_NAME } from './constants.js';
import { insideShell, invokeNative, invokeQuietly } from './bridge.js';
import { trackEvent } from './hooks.js';
import { isWebUrl } from './html.js';
import { connectorText } from './i18n.js';
import { currentLanguage, translate } from './locale.js';
import { createRegistry, mustBeFunction } from './registry.js';
import { registerModals } from './keyboard.js';
import { renderApp, switchView } from './render.js';
import { registerLayers } from './screens.js';
import { uiState } from './state.js';
import { boundedText } from './text.js';

const branches = createRegistry('action', { check: mustBeFunction('action') });

// Adds action branches by name (the `data-action` value): branch(element, event), which may
// return a promise. Every name has exactly one branch.
export const registerActions = (table) => branches.register(table);

// True while the focus is in a text field.
export function isEditingText() {
  return document.activeElement?.matches?.("input, textarea, select, [contenteditable='true']") === true;
}

// ---- Copying ----

const AGENT_PROMPT = [
  `Set up Nor Vel on this ${HOST_PLATFORM_NAME} computer for Codex, Claude Code, and Gemini CLI.`,
  '',
  'First verify that the local connector exists:',
  'norvel snapshot --json',
  '',
  'If norvel is missing, install the local connector:',
  CONNECTOR_INSTALL_COMMAND,
  '',
  'If this runtime supports skills or MCP tools, install or use the Nor Vel Usage skill from:',
  CONNECTOR_SKILL_URL,
  '',
  'Expected behavior:',
  '- Use norvel snapshot --json as the source of truth for local usage.',
  '- Report exact provider quotas only when the snapshot exposes them.',
  '- Prefer local Nor Vel snapshots over estimating usage from terminal output.',
].join('\n');

const GEMINI_PROMPT = [
  `Use Nor Vel on this ${HOST_PLATFORM_NAME} computer with Gemini CLI.`,
  'Read usage only from the local connector:',
  'norvel snapshot --json',
  'If it is not installed, use the Nor Vel setup flow first. Never infer quotas,',
  'prompts, paths, or conversation contents from terminal output.',
].join('\n');

export const COPY_SNIPPETS = Object.freeze({
  terminal: `${CONNECTOR_INSTALL_COMMAND}\n${CONNECTOR_SNAPSHOT_COMMAND}`,
  prompt: AGENT_PROMPT,
  gemini: GEMINI_PROMPT,
  doctor: 'norvel doctor --json',
});

const COPIED_TOAST_MS = 1_200;
const TOAST_MS = 2_400;
// A notice the user has to act on stays long enough to be read.
const LONG_TOAST_MS = 8_000;
// Characters of a refused address that its notice shows.
const REFUSED_LINK_CHARS = 200;
let toastTimer = 0;

// Shows the transient toast and clears it after `ms` unless another toast replaced it.
export function showToast(text, ms = TOAST_MS) {
  uiState.toast = text;
  renderApp();
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    if (uiState.toast !== text) return;
    uiState.toast = '';
    renderApp();
  }, ms);
}

function copyWithCommand(text) {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.className = 'copy-buffer';
  document.body.append(area);
  area.select();
  try {
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

// Copies a text (or the snippet of a snippet key). The "Copied" toast shows only when the copy
// went through; resolves to whether it did.
export async function copyToClipboard(textOrKey) {
  const text = Object.hasOwn(COPY_SNIPPETS, textOrKey) ? COPY_SNIPPETS[textOrKey] : String(textOrKey ?? '');
  if (!text || !(await writeClipboard(text))) return false;
  showToast(translate('copied'), COPIED_TOAST_MS);
  return true;
}

// Puts a text on the clipboard, without a notice; resolves to whether it went through.
async function writeClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return copyWithCommand(text);
  }
}

// ---- Links ----

function openInBrowser(url) {
  return window.open(url, '_blank', 'noopener') !== null;
}

const LINK_NOT_OPENED_TEXTS = Object.freeze({ copied: 'linkNotOpenedCopied', notCopied: 'linkNotOpened' });

// Inside the shell no browser opened the link (the desktop has none that starts): the link goes on
// the clipboard and a notice says so, so the user can open it some other way. `texts` names the
// notice when the copy went through and when it did not (each is given the link); resolves to
// whether it went through.
export async function offerUnopenedLink(url, texts = LINK_NOT_OPENED_TEXTS) {
  const copied = await writeClipboard(url);
  showToast(translate(copied ? texts.copied : texts.notCopied, url), LONG_TOAST_MS);
  return copied;
}


// An address the program will not open: a notice that says so, with the start of the address;
// nothing goes on the clipboard.
export function refuseLink(url) {
  showToast(translate('linkRefused', boundedText(String(url ?? ''), REFUSED_LINK_CHARS)), LONG_TOAST_MS);
}

// The native side's answer to an address it will not open (as opposed to a browser that failed).
const REFUSED_BY_NATIVE = 'unsupported url';

// Opens an http or https link: through the native side inside the shell (a notice with the link
// when that fails, one that says it was refused when the native side refuses it), else in a new
// browsing context. Other addresses are not opened.
export function openExternalLink(url) {
  if (!isWebUrl(url)) return false;
  if (insideShell) {
    try {
      Promise.resolve(invokeNative('open_external_url', { url })).catch((error) =>
        String(error?.message ?? error) === REFUSED_BY_NATIVE ? refuseLink(url) : offerUnopenedLink(url),
      );
    } catch {
      offerUnopenedLink(url);
      return false;
    }
    return true;
  }
  return openInBrowser(url);
}

// ---- Settings sections ----

// Ids of the settings sections (`details[data-settings-expander]`) that are open.
export const openSettingsSections = new Set();

// ---- Listeners ----

const inputHandlers = createRegistry('input handler', { check: mustBeFunction('input handler') });
const changeHandlers = createRegistry('change handler', { check: mustBeFunction('change handler') });

// Adds handlers of delegated input events by selector: handler(element) for an input event on an
// element that matches. No render follows (a handler that changes the screen updates it itself).
export const registerInputHandlers = (table) => inputHandlers.register(table);

// Adds handlers of delegated change events by selector: handler(element); the page renders after.
export const registerChangeHandlers = (table) => changeHandlers.register(table);

function runHandlers(handlers, target, render) {
  if (!(target instanceof Element)) return;
  for (const selector of handlers.names()) {
    if (target.matches(selector)) {
      handlers.get(selector)(target);
      if (render) renderApp();
      return;
    }
  }
}

// A failing branch ends only itself; its error still reaches the page's error reporting.
const reportLater = (error) => setTimeout(() => {
  throw error;
});

function dispatchClick(event) {
  const element = event.target instanceof Element ? event.target.closest('[data-action]') : null;
  if (!element || !event.currentTarget.contains(element)) return;
  const branch = branches.get(element.getAttribute('data-action'));
  if (!branch) return;
  try {
    const outcome = branch(element, event);
    if (outcome && typeof outcome.catch === 'function') outcome.catch(reportLater);
  } catch (error) {
    reportLater(error);
  }
}

const NO_DRAG = 'button, a, input, select, textarea, [data-action]';

function startDrag(event) {
  if (!insideShell || event.button !== 0 || !(event.target instanceof Element)) return;
  if (!event.target.closest('[data-drag-window]') || event.target.closest(NO_DRAG)) return;
  invokeQuietly('start_window_drag', {});
}

function trackSettingsSection(event) {
  const details = event.target;
  if (!(details instanceof HTMLDetailsElement) || !details.matches('[data-settings-expander]') || !details.id) return;
  if (details.open) openSettingsSections.add(details.id);
  else openSettingsSections.delete(details.id);
}

// The settings-section toggle listener and the delegated input, change, click and mousedown
// listeners on `#app`.
export function installActionListeners(root) {
  root.addEventListener('toggle', trackSettingsSection, true);
  root.addEventListener('input', (event) => runHandlers(inputHandlers, event.target, false));
  root.addEventListener('change', (event) => runHandlers(changeHandlers, event.target, true));
  root.addEventListener('click', dispatchClick);
  root.addEventListener('mousedown', startDrag);
}

// ---- The spine's own actions ----

// Quitting asks first, in the page's own dialog, whose confirming button says "Quit".
function quit() {
  if (!insideShell) return;
  uiState.quitQuestionOpen = true;
  renderApp();
}

function closeQuitQuestion(state) {
  state.quitQuestionOpen = false;
}

function renderQuitQuestion(ctx) {
  if (!ctx.state.quitQuestionOpen) return '';
  const question = connectorText(currentLanguage(), 'quitConfirmMac');
  const cancel = `<button type="button" class="soft-button" data-action="quit-cancel"><span>${ctx.html(ctx.l('cancel'))}</span></button>`;
  const confirm = `<button type="button" class="soft-button primary" data-action="quit-confirm" data-dialog-initial-focus><span>${ctx.html(ctx.l('quit'))}</span></button>`;
  return `<div class="modal-backdrop" data-key="modal-quit"><section class="quit-dialog" data-modal="quit" role="dialog" aria-modal="true" aria-labelledby="quit-dialog-title"><h2 id="quit-dialog-title">${ctx.html(question)}</h2><div class="quit-dialog-actions">${cancel}${confirm}</div></section></div>`;
}

registerLayers({ 'quit-question': { render: renderQuitQuestion } });
registerModals({ quit: closeQuitQuestion });

function chooseLanguage(element) {
  uiState.language = element.getAttribute('data-language') || 'ko';
  localStorage.setItem('norVel.appLanguage', uiState.language);
  localStorage.removeItem('norVel.language');
  trackEvent('language_changed', { locale: uiState.language });
  renderApp();
}

registerActions({
  view: (element) => switchView(element.getAttribute('data-view') || 'dashboard'),
  copy: (element) => copyToClipboard(element.getAttribute('data-copy')),
  open: (element) => openExternalLink(element.getAttribute('data-url')),
  quit,
  'quit-confirm': () => {
    closeQuitQuestion(uiState);
    renderApp();
    invokeQuietly('quit_app', {});
  },
  'quit-cancel': () => {
    closeQuitQuestion(uiState);
    renderApp();
  },
  language: chooseLanguage,
});
