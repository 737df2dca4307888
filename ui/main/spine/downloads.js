// Files the page makes (an exported CSV, a share card) leave through the webview's download
// handling: a link to the file's own blob: URL, clicked. The native side saves such a download in
// the download folder under the suggested name; it refuses downloads of anything else.

// Long enough for the webview to have read the file; the URL is only a handle to memory.
const REVOKE_AFTER_MS = 60_000;

// Hands `blob` over for saving as `name`.
export function saveFile(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  }
}
