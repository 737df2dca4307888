// The news-toast page: a stack of at most four toasts at the bottom of a transparent window, each
// shown for seven seconds. Toasts arrive through "news-toast", or wait in the native side for a
// window that has just been created (the page takes them one by one until none is left). A toast
// that finds four on screen waits for one of them to leave; none is dropped. When the last toast
// has left and none waits, the page hides its window.
// Texts go into the document as plain text only; without the bridge the page shows nothing.
import { invokeNative, listenNative } from '../main/spine/bridge.js';
import { pauseWhileUnseen } from '../main/spine/unseen.js';
import { LEAVE_BACKUP_MS, LIFETIME_MS, MAX_TOASTS, toastLook, toastTexts } from './model.js';

const root = document.documentElement;
const stack = document.getElementById('stack');
let active = 0;
const waiting = [];

function call(command) {
  if (!invokeNative) return Promise.resolve(null);
  try {
    return Promise.resolve(invokeNative(command, {})).catch(() => null);
  } catch {
    return Promise.resolve(null);
  }
}

function element(tag, className, content) {
  const node = document.createElement(tag);
  node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}

// Sends a toast out; it is removed when its leaving animation ends or after the back-up time,
// whichever comes first, and only once.
function dismiss(toast) {
  if (toast.classList.contains('out')) return;
  toast.classList.add('out');
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    toast.remove();
    active = Math.max(0, active - 1);
    showWaiting();
    if (active === 0 && invokeNative) call('hide_news_toast');
  };
  toast.addEventListener('animationend', (event) => {
    if (event.animationName === 'pop-out') finish();
  });
  setTimeout(finish, LEAVE_BACKUP_MS);
}

function addToast(record) {
  const look = toastLook(record, root.dataset.theme);
  root.dataset.pack = look.pack;
  if (look.theme) root.dataset.theme = look.theme;
  const texts = toastTexts(record);
  if (!texts.shown) return;

  const toast = element('div', 'toast');
  toast.setAttribute('role', 'status');
  const head = element('div', 'toast-head');
  head.append(element('span', 'toast-cat', '🐱'), element('span', 'toast-label', texts.label));
  if (texts.source !== '') head.append(element('span', 'toast-source', texts.source));
  toast.append(head, element('div', 'toast-body', texts.body));
  stack.append(toast);
  active += 1;
  setTimeout(() => dismiss(toast), LIFETIME_MS);
}

// Shows waiting toasts while fewer than four are on screen (a leaving one still counts).
function showWaiting() {
  while (waiting.length > 0 && active < MAX_TOASTS) addToast(waiting.shift());
}

pauseWhileUnseen();

function received(record) {
  waiting.push(record !== null && typeof record === 'object' ? record : {});
  showWaiting();
}

// The toasts the native side kept for this new page, oldest first, until it answers null.
function takePending() {
  call('take_pending_news_toast').then((record) => {
    if (!record) return;
    received(record);
    takePending();
  });
}

if (listenNative) {
  try {
    Promise.resolve(listenNative('news-toast', (event) => received(event?.payload))).catch(() => {});
  } catch {
    // Without the event only the pending toast shows.
  }
}
if (invokeNative) takePending();
