// Every image the main page shows, by its file stem, resolved to its built URL under /assets/.
// The build emits each one as a file of its own, so the program carries all of them and the tray
// reads the same sprite sheets the pages show. Outside the build (the page's modules imported by
// Node for tests) there are no built files, and every table is empty.
const urls = (modules) =>
  Object.fromEntries(
    Object.entries(modules).map(([file, url]) => [file.slice(file.lastIndexOf('/') + 1, -'.png'.length), url]),
  );

// The build replaces `import.meta.env` (and every `import.meta.glob` call) with its values.
const built = import.meta.env !== undefined;

export const spriteSheets = built
  ? urls(import.meta.glob('../../assets/sprites/*-sprite.png', { eager: true, query: '?url', import: 'default' }))
  : {};
export const pinImages = built ? urls(import.meta.glob('../../assets/pins/pin_*.png', { eager: true, query: '?url', import: 'default' })) : {};
export const artImages = built ? urls(import.meta.glob('../../assets/art/*-art.png', { eager: true, query: '?url', import: 'default' })) : {};
export const logoUrl = built ? (urls(import.meta.glob('../../assets/logo.png', { eager: true, query: '?url', import: 'default' })).logo ?? '') : '';

// The image at `url`, decoded, or null when there is none or it does not load.
export function loadImage(url) {
  if (!url) return Promise.resolve(null);
  return new Promise((resolve) => {
    const image = new Image();
    image.decoding = 'async';
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = url;
  });
}
