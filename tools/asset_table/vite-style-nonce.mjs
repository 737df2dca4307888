// Vite plugin that gives the style sheets of the named pages the style-nonce placeholder. The
// program replaces the placeholder with a fresh nonce on every load and names it in the page's
// style-src, which makes the page refuse inline style attributes.
import { STYLE_NONCE_PLACEHOLDER } from './site.mjs';

// `<link rel="stylesheet" ...>` tags of `html`, each given the placeholder as its nonce.
export function addStyleNonce(html) {
  return html.replace(/<link\b(?=[^>]*\brel="stylesheet")(?![^>]*\bnonce=)([^>]*)>/gi, (tag, rest) => `<link nonce="${STYLE_NONCE_PLACEHOLDER}"${rest}>`);
}

export function norvelStyleNonce({ pages }) {
  const wanted = new Set(pages);
  return {
    name: 'norvel-style-nonce',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const page = context.filename.split(/[\\/]/).at(-1);
        return wanted.has(page) ? addStyleNonce(html) : html;
      },
    },
  };
}
