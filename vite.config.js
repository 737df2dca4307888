// Builds the three pages of ui/ into one output folder that the asset-table generator embeds.
// The output folder comes from NORVEL_DIST_DIR (each CMake build tree passes its own, so parallel
// builds never share one) or from `vite build --outDir`; it defaults to dist/ beside this file.
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { norvelRootFiles } from './tools/asset_table/vite-root-files.mjs';
import { norvelInlineScript } from './tools/asset_table/vite-inline-script.mjs';
import { norvelStyleNonce } from './tools/asset_table/vite-style-nonce.mjs';

const repo = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(repo, 'ui');

export default defineConfig({
  root: ui,
  // Pages name their files relative to themselves ("./assets/..."), as the asset scheme serves them.
  base: './',
  // Top-level files (fonts, the overlay sprite) are placed by norvelRootFiles instead.
  publicDir: false,
  // The companion pages carry their script inline (its hash goes into their policy) and name the
  // style nonce, so their markup cannot carry style attributes.
  plugins: [
    norvelRootFiles({ ui }),
    norvelInlineScript(),
    norvelStyleNonce({ pages: ['overlay.html', 'newstoast.html'] }),
  ],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: process.env.NORVEL_DIST_DIR ? path.resolve(process.env.NORVEL_DIST_DIR) : path.join(repo, 'dist'),
    emptyOutDir: true,
    // Every asset stays a file of its own, so each image is a key of the embedded table.
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rolldownOptions: {
      // The style sheets name the font by its place in the output ("../fonts/..."), which the
      // build creates itself; it is left as written, like any external file.
      external: [/(^|\/)fonts\/PretendardVariable\.woff2$/],
      // The input names give the hashed names: main-<hash>.js and main-<hash>.css.
      input: {
        main: path.join(ui, 'index.html'),
        overlay: path.join(ui, 'overlay.html'),
        newstoast: path.join(ui, 'newstoast.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
});
