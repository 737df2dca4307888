// The popover's native window follows its content's height: measured after every applied popover
// render, every size change of the popover body, the end of a scroll and every time the window
// shows, 120 ms after the last trigger, never while the user scrolls the popover, and sent only
// when it changed by 2 pixels or more. The content is the body inside the scroll area, whose own
// height is the window's: measuring the area would never let the window shrink.
import { insideShell, invokeQuietly } from './bridge.js';
import { uiState } from './state.js';

const POPOVER_QUIET_MS = 120;
const POPOVER_SCROLL_SETTLE_MS = 180;

const memory = {
  height: null,
  timer: 0,
  scrolling: false,
  scrollTimer: 0,
  observer: null,
};

const appRoot = () => document.getElementById('app');

// Schedules a height measurement (inside the shell, in the popover view only).
export function fitPopoverHeight() {
  if (!insideShell || uiState.view !== 'popover') return;
  clearTimeout(memory.timer);
  memory.timer = setTimeout(() => {
    if (memory.scrolling || uiState.view !== 'popover') return;
    const panel = appRoot()?.querySelector('.popover-panel');
    const header = panel?.querySelector('.soft-popover-header');
    const body = panel?.querySelector('.soft-popover-scroll > .soft-popover-body');
    const footer = panel?.querySelector('.soft-popover-footer');
    if (!header || !body || !footer) return;
    const height = Math.ceil(header.offsetHeight + body.offsetHeight + footer.offsetHeight + 2);
    if (memory.height !== null && Math.abs(height - memory.height) < 2) return;
    memory.height = height;
    invokeQuietly('set_popover_content_height', { height, cssScale: window.devicePixelRatio });
  }, POPOVER_QUIET_MS);
}

// After an applied render: in the popover, observe its body and measure; in any other view, stop
// observing and forget the last height, so a return to the popover reports it again.
export function observePopover() {
  if (!memory.observer) return;
  memory.observer.disconnect();
  if (uiState.view !== 'popover') {
    clearTimeout(memory.timer);
    memory.height = null;
    return;
  }
  const body = appRoot()?.querySelector('.soft-popover-body');
  if (body) memory.observer.observe(body);
  fitPopoverHeight();
}

// The window shows again (from the tray, say): its height is measured and sent again, since the
// page's render of an unchanged popover measures nothing.
export function refitPopover() {
  memory.height = null;
  fitPopoverHeight();
}

// The resize observer and the capture-phase scroll listener on `root` (`#app`).
export function installPopoverFit(root) {
  memory.observer = new ResizeObserver(() => fitPopoverHeight());
  root.addEventListener(
    'scroll',
    (event) => {
      if (!(event.target instanceof Element) || !event.target.matches('[data-soft-popover-scroll]')) return;
      memory.scrolling = true;
      clearTimeout(memory.scrollTimer);
      memory.scrollTimer = setTimeout(() => {
        memory.scrolling = false;
        fitPopoverHeight();
      }, POPOVER_SCROLL_SETTLE_MS);
    },
    true,
  );
}
