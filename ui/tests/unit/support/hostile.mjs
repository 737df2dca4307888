// Connector data that tries to become markup: each text closes an attribute (in either quote
// mark) and opens an element with an action, or opens an image.
export const HOSTILE_TEXTS = Object.freeze(['"><i data-action="quit">', '<img src=x>', "'><i data-action='quit'>"]);

// `value` with every text replaced by one of HOSTILE_TEXTS in turn; `keys` replaces object keys
// too; texts under the names in `keep` stay (so the connected paths are drawn as well).
export function hostile(value, { keys = false, keep = [] } = {}) {
  let next = 0;
  const text = () => HOSTILE_TEXTS[next++ % HOSTILE_TEXTS.length];
  const walk = (item, name) => {
    if (typeof item === 'string') return keep.includes(name) ? item : text();
    if (Array.isArray(item)) return item.map((element) => walk(element, name));
    if (item === null || typeof item !== 'object') return item;
    return Object.fromEntries(Object.entries(item).map(([key, element], index) => [keys ? `${text()}${index}` : key, walk(element, key)]));
  };
  return walk(value, '');
}

// The names whose texts pick what is drawn (the source, the status, the time and the providers),
// kept so that the cards and account tiles are drawn from the hostile texts around them.
export const DRAWING_NAMES = Object.freeze(['source', 'status', 'generatedAt', 'motionStage', 'provider', 'providerID', 'kind', 'resetsAt', 'resetAt']);
