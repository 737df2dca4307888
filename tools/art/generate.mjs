// Draws every image of the catalogue and writes the PNG (and ICO) files into the repository.
//   node tools/art/generate.mjs            everything
//   node tools/art/generate.mjs shiba pin_  only entries whose id or file contains a word
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, SHEETS, PINS, ART, ICO } from './catalog.mjs';
import { encodePng } from './png.mjs';
import { renderSheet } from './sheets.mjs';
import { PETS } from './pets/index.mjs';

const words = process.argv.slice(2);
const wanted = (entry) => words.length === 0 || words.some((w) => entry.id.includes(w) || entry.file.includes(w));

function write(file, data) {
  const full = path.join(ROOT, file);
  fs.mkdirSync(path.dirname(full), { recursive: true });
  fs.writeFileSync(full, data);
  return data.length;
}

function save(entry, img) {
  if (img.width !== entry.width || img.height !== entry.height) throw new Error(`${entry.file}: drew ${img.width}x${img.height}, expected ${entry.width}x${entry.height}`);
  const bytes = write(entry.file, encodePng(img.width, img.height, img.rgba));
  console.log(`${entry.file}  ${img.width}x${img.height}  ${(bytes / 1024).toFixed(1)} KiB`);
}

const started = Date.now();
for (const sheet of SHEETS.filter(wanted)) {
  const draw = PETS[sheet.id];
  if (!draw) throw new Error(`no drawing for pet ${sheet.id}`);
  save(sheet, renderSheet(sheet, draw));
}

const pins = PINS.filter(wanted);
const art = ART.filter(wanted);
const ico = wanted(ICO);
if (pins.length || art.length || ico) {
  const { drawPin } = await import('./pins.mjs');
  const { drawArt, drawIco } = await import('./art.mjs');
  for (const pin of pins) save(pin, drawPin(pin));
  for (const a of art) save(a, drawArt(a));
  if (ico) {
    const bytes = write(ICO.file, drawIco(ICO.sizes));
    console.log(`${ICO.file}  ${ICO.sizes.join(',')}  ${(bytes / 1024).toFixed(1)} KiB`);
  }
}
console.log(`done in ${((Date.now() - started) / 1000).toFixed(1)} s`);
