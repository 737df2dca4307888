import assert from 'node:assert/strict';
import test from 'node:test';
import { addStyleNonce } from '../../../tools/asset_table/vite-style-nonce.mjs';

test('style sheet links get the nonce placeholder; other tags stay as they are', () => {
  const cases = [
    ['<link rel="stylesheet" crossorigin href="./assets/a.css">', '<link nonce="__NORVEL_STYLE_NONCE__" rel="stylesheet" crossorigin href="./assets/a.css">', 'built link'],
    ['<link href="./a.css" rel="stylesheet">', '<link nonce="__NORVEL_STYLE_NONCE__" href="./a.css" rel="stylesheet">', 'rel after href'],
    ['<link rel="modulepreload" href="./assets/b.js">', '<link rel="modulepreload" href="./assets/b.js">', 'not a style sheet'],
    ['<link rel="icon" href="./logo.png">', '<link rel="icon" href="./logo.png">', 'icon'],
    ['<link nonce="x" rel="stylesheet" href="a.css">', '<link nonce="x" rel="stylesheet" href="a.css">', 'already has a nonce'],
  ];
  for (const [html, expected, why] of cases) assert.equal(addStyleNonce(html), expected, why);
});
