// Every image the main page shows, by its file stem, resolved to its built URL under /assets/.
// The build emits each one as a file of its own, so the program carries all of them and the tray
// reads the same sprite sheets the pages show.
const urls = (modules) =>
  Object.fromEntries(
    Object.entries(modules).map(([file, url]) => [file.slice(file.lastIndexOf('/') + 1, -'.png'.length), url]),
  );

export const spriteSheets = urls(
  import.meta.glob('../../assets/sprites/*-sprite.png', { eager: true, query: '?url', import: 'default' }),
);
export const pinImages = urls(
  import.meta.glob('../../assets/pins/pin_*.png', { eager: true, query: '?url', import: 'default' }),
);
export const artImages = urls(
  import.meta.glob('../../assets/art/*-art.png', { eager: true, query: '?url', import: 'default' }),
);
export { default as logoUrl } from '../../assets/logo.png?url';
