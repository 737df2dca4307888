// Patches a live subtree to match new HTML text, keeping every element that can stay: elements
// keyed by `data-key` (or `id`) are matched wherever they moved, unkeyed ones by position, tag and
// node type. Kept elements keep their focus, scroll position and the text being typed.

const ELEMENT = 1;
const TEXT = 3;
const COMMENT = 8;

function identity(node) {
  if (node.nodeType !== ELEMENT) return null;
  const key = node.getAttribute('data-key');
  if (key !== null) return key;
  return node.id ? node.id : null;
}

const sameKind = (a, b) => a.nodeType === b.nodeType && a.nodeName === b.nodeName;

// A canvas keeps the size its painter gave it; an element marked `data-scripted-style` keeps the
// style a script gives it.
function patchAttributes(live, fresh) {
  const keepsSize = live.nodeName === 'CANVAS';
  const keepsStyle = fresh.hasAttribute('data-scripted-style');
  for (const { name, value } of fresh.attributes) {
    if (keepsSize && (name === 'width' || name === 'height')) continue;
    if (live.getAttribute(name) !== value) live.setAttribute(name, value);
  }
  for (const { name } of [...live.attributes]) {
    if (keepsSize && (name === 'width' || name === 'height')) continue;
    if (keepsStyle && name === 'style') continue;
    if (!fresh.hasAttribute(name)) live.removeAttribute(name);
  }
}

function patchControl(live, fresh) {
  if (live === live.ownerDocument.activeElement) return;
  if (!['INPUT', 'TEXTAREA', 'SELECT'].includes(live.nodeName)) return;
  const value = fresh.getAttribute('value');
  if (value !== null && live.value !== value) live.value = value;
  if (live.nodeName === 'INPUT') live.checked = fresh.hasAttribute('checked');
}

function patchNode(live, fresh) {
  if (live.nodeType === TEXT || live.nodeType === COMMENT) {
    if (live.nodeValue !== fresh.nodeValue) live.nodeValue = fresh.nodeValue;
    return;
  }
  patchAttributes(live, fresh);
  patchControl(live, fresh);
  patchChildren(live, fresh);
}

function patchChildren(parent, template) {
  const keyed = new Map();
  for (const child of parent.children) {
    const id = identity(child);
    if (id !== null && !keyed.has(id)) keyed.set(id, child);
  }
  const claimed = new Set();
  const document = parent.ownerDocument;
  let cursor = parent.firstChild;
  for (const fresh of [...template.childNodes]) {
    const id = identity(fresh);
    let match = null;
    if (id !== null) {
      const candidate = keyed.get(id);
      if (candidate && !claimed.has(candidate) && sameKind(candidate, fresh)) {
        match = candidate;
        claimed.add(candidate);
      }
    } else if (cursor && identity(cursor) === null && sameKind(cursor, fresh)) {
      match = cursor;
    }
    if (!match) {
      parent.insertBefore(document.importNode(fresh, true), cursor);
      continue;
    }
    if (match === cursor) cursor = cursor.nextSibling;
    else parent.insertBefore(match, cursor);
    patchNode(match, fresh);
  }
  while (cursor) {
    const next = cursor.nextSibling;
    cursor.remove();
    cursor = next;
  }
  for (const child of keyed.values()) {
    if (!claimed.has(child) && child.parentNode === parent) child.remove();
  }
}

// Makes the children of `root` match `html`.
export function morphInto(root, html) {
  const template = root.ownerDocument.createElement('template');
  template.innerHTML = html;
  patchChildren(root, template.content);
  template.content.replaceChildren();
}
