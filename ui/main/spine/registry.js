// The one contract every table of the spine keeps: entries join by name, every name once. A
// second registration of a name throws, and so does a name outside the table's fixed list when
// the table has one. The tables only hold entries: registering starts nothing.

// A table of entries of one `kind` ("action", "view", ...). `names`, when given, is the fixed
// list the names must come from; `check(name, entry)` may refuse an entry by throwing.
export function createRegistry(kind, { names = null, check = null } = {}) {
  const entries = new Map();
  const allowed = names ? new Set(names) : null;
  return {
    // Adds every entry of `table` (name -> entry), or none of them when one is refused.
    register(table) {
      const added = Object.entries(table);
      for (const [name, entry] of added) {
        if (allowed && !allowed.has(name)) throw new Error(`${kind} ${name} is not one of the page's ${kind}s`);
        // A malformed entry is named as such even when its name is already taken.
        check?.(name, entry);
        if (entries.has(name)) throw new Error(`${kind} ${name} is registered twice`);
      }
      for (const [name, entry] of added) entries.set(name, entry);
    },
    get: (name) => entries.get(name),
    has: (name) => entries.has(name),
    // Registered names: in the fixed list's order when there is one, else in registration order.
    names: () => (names ? names.filter((name) => entries.has(name)) : [...entries.keys()]),
  };
}

// A check for tables whose entries are functions.
export function mustBeFunction(kind) {
  return (name, entry) => {
    if (typeof entry !== 'function') throw new TypeError(`${kind} ${name} must be a function`);
  };
}

// A failing entry is reported as an uncaught error of its own, after the caller has gone on.
const reportLater = (error) =>
  setTimeout(() => {
    throw error;
  });

// Runs `entry` with `args` so that neither a throw nor a rejection reaches the caller.
export function runIsolated(entry, ...args) {
  try {
    const outcome = entry(...args);
    if (outcome && typeof outcome.catch === 'function') outcome.catch(reportLater);
  } catch (error) {
    reportLater(error);
  }
}
