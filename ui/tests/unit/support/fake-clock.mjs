// A clock for tests: `now`, one-shot timers and sleeps that move only when the test advances it.
// Advancing runs the due timers in time order and lets the promise jobs they start settle.

export const settle = () => new Promise((resolve) => setImmediate(resolve));

export class FakeClock {
  constructor(start = 1_700_000_000_000) {
    this.time = start;
    this.timers = [];
    this.nextId = 1;
    this.now = () => this.time;
    this.setTimer = (run, ms) => {
      const id = this.nextId++;
      this.timers.push({ id, at: this.time + Math.max(0, Number(ms) || 0), run });
      return id;
    };
    this.clearTimer = (id) => {
      this.timers = this.timers.filter((timer) => timer.id !== id);
    };
    this.sleep = (ms) => new Promise((resolve) => this.setTimer(resolve, ms));
  }

  get pending() {
    return this.timers.length;
  }

  // Moves the clock by `ms`, running every timer that falls due on the way.
  async advance(ms) {
    const end = this.time + ms;
    await settle();
    for (;;) {
      this.timers.sort((a, b) => a.at - b.at || a.id - b.id);
      const next = this.timers[0];
      if (!next || next.at > end) break;
      this.timers.shift();
      this.time = next.at;
      next.run();
      await settle();
    }
    this.time = end;
    await settle();
  }
}

// A native command stub: answers from `handlers` (a value, or a function of the arguments that may
// throw or return a promise) and records every call.
export function fakeInvoke(handlers = {}) {
  const calls = [];
  const invoke = async (command, args = {}) => {
    calls.push({ command, args });
    if (!Object.hasOwn(handlers, command)) throw new Error(`unknown command ${command}`);
    const handler = handlers[command];
    return typeof handler === 'function' ? handler(args, calls) : handler;
  };
  invoke.calls = calls;
  invoke.named = (command) => calls.filter((call) => call.command === command);
  return invoke;
}
