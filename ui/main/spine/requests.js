// The page's own requests to outside services: a fetch that is aborted after a given time, and a
// body read that stops at a cap.
import { DEFAULT_REQUEST_TIMEOUT_MS } from './constants.js';

// The body of a response as text, read piece by piece as it arrives; null as soon as it holds
// more than `maxChars` characters. There the request itself is aborted through `controller` (the
// one whose signal the fetch took): WebKit goes on loading a body whose reader was cancelled, at
// full speed and to its end, so cancelling the reader alone does not stop the transfer.
export async function readTextUpTo(response, maxChars, controller = null) {
  if (!response.body) return '';
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    text += done ? decoder.decode() : decoder.decode(value, { stream: true });
    if (text.length > maxChars) {
      controller?.abort();
      await reader.cancel().catch(() => {});
      return null;
    }
    if (done) return text;
  }
}

export async function timedFetch(url, options = {}, timeoutMs = DEFAULT_REQUEST_TIMEOUT_MS) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    return await fetch(url, { ...options, signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
}
