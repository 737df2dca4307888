// Vite plugin for the files that keep fixed names at the top of the output folder: the Pretendard
// font with its licence under fonts/, and the overlay's sprite sheet. Hashed assets go through
// Vite itself.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

// Where the font comes from: the npm package, copied into ui/assets/fonts/ by every build.
export function pretendardSources() {
  const pkg = path.dirname(require.resolve('pretendard/package.json'));
  return [
    { from: path.join(pkg, 'dist/web/variable/woff2/PretendardVariable.woff2'), name: 'PretendardVariable.woff2' },
    { from: path.join(pkg, 'dist/LICENSE.txt'), name: 'Pretendard-LICENSE.txt' },
  ];
}

// Copies `from` to `to` unless `to` already holds the same bytes. The copy is written beside the
// target and renamed over it, so builds running side by side never see a half-written file.
export function syncFile(from, to) {
  const bytes = fs.readFileSync(from);
  try {
    if (fs.readFileSync(to).equals(bytes)) return false;
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
  fs.mkdirSync(path.dirname(to), { recursive: true });
  const temp = `${to}.${process.pid}.${Date.now()}.tmp`;
  fs.writeFileSync(temp, bytes);
  fs.renameSync(temp, to);
  return true;
}

// The top-level files of the output folder: output name -> source file. `optional` ones are
// left out, with a warning, while they do not exist yet.
export function rootFiles(ui) {
  const fonts = path.join(ui, 'assets', 'fonts');
  return [
    { name: 'fonts/PretendardVariable.woff2', from: path.join(fonts, 'PretendardVariable.woff2') },
    { name: 'fonts/Pretendard-LICENSE.txt', from: path.join(fonts, 'Pretendard-LICENSE.txt') },
    { name: 'overlay-cat.png', from: path.join(ui, 'assets', 'overlay-cat.png'), optional: true },
  ];
}

const contentTypes = { '.woff2': 'font/woff2', '.txt': 'text/plain', '.png': 'image/png' };

export function norvelRootFiles({ ui }) {
  const syncFonts = () => {
    for (const font of pretendardSources()) syncFile(font.from, path.join(ui, 'assets', 'fonts', font.name));
  };
  return {
    name: 'norvel-root-files',
    buildStart() {
      syncFonts();
    },
    generateBundle() {
      for (const file of rootFiles(ui)) {
        if (!fs.existsSync(file.from)) {
          if (file.optional) {
            this.warn(`${path.relative(ui, file.from)} is missing: /${file.name} is left out`);
            continue;
          }
          this.error(`${file.from} is missing`);
        }
        this.emitFile({ type: 'asset', fileName: file.name, source: fs.readFileSync(file.from) });
      }
    },
    // The development server answers the same top-level names.
    configureServer(server) {
      syncFonts();
      server.middlewares.use((request, response, next) => {
        const wanted = (request.url ?? '').split('?')[0].replace(/^\/+/, '');
        const file = rootFiles(ui).find((entry) => entry.name === wanted);
        if (!file || !fs.existsSync(file.from)) return next();
        response.setHeader('Content-Type', contentTypes[path.extname(file.from)] ?? 'application/octet-stream');
        response.end(fs.readFileSync(file.from));
      });
    },
  };
}
