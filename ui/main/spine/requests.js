// The page's own requests to outside services: a fetch that is aborted after a given time.
import { DEFAULT_REQUEST_TIMEOUT_MS } from './constants.js';

export async function timedFetch(url, options = {}, timeoutMs = DEFAULT_REQUEST_TIMEOUT_MS) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    return await fetch(url, { ...options, signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
}
