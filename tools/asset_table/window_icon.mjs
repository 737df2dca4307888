// The default window icon: the 32 x 32 image of icons/icon.ico, as raw RGBA (4,096 bytes).
import fs from 'node:fs';
import { decodePng } from '../art/png.mjs';

const size = 32;

// The PNG-compressed entry of an ICO file whose width and height are `size` (0 stands for 256).
export function icoEntry(ico, wanted = size) {
  if (ico.length < 6 || ico.readUInt16LE(0) !== 0 || ico.readUInt16LE(2) !== 1) throw new Error('not an ICO file');
  const count = ico.readUInt16LE(4);
  for (let i = 0; i < count; i += 1) {
    const at = 6 + 16 * i;
    if (at + 16 > ico.length) throw new Error('truncated ICO directory');
    const width = ico[at] || 256;
    const height = ico[at + 1] || 256;
    const length = ico.readUInt32LE(at + 8);
    const offset = ico.readUInt32LE(at + 12);
    if (width !== wanted || height !== wanted) continue;
    if (offset + length > ico.length) throw new Error('truncated ICO image');
    return ico.subarray(offset, offset + length);
  }
  throw new Error(`ICO file has no ${wanted} x ${wanted} image`);
}

// Raw RGBA rows, top to bottom, of the 32 x 32 icon in `icoPath`.
export function readWindowIcon(icoPath) {
  const png = decodePng(icoEntry(fs.readFileSync(icoPath)));
  if (!png.pixels || png.width !== size || png.height !== size) {
    throw new Error(`${icoPath}: the ${size} x ${size} image must be 8-bit RGBA, not interlaced`);
  }
  return png.pixels;
}
