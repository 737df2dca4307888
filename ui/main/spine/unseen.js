// A page that no window shows runs no animation: while the document is hidden its root carries
// `data-unseen`, under which the pages' style sheets pause every animation (each running one would
// keep the web process painting for nobody). The three pages call this once at start.
export function pauseWhileUnseen(doc = document) {
  const mark = () => doc.documentElement.toggleAttribute('data-unseen', doc.hidden);
  mark();
  doc.addEventListener('visibilitychange', mark);
}
