// Minimal PNG reading and writing for the art pipeline: 8-bit RGBA, non-interlaced.
// The writer picks a filter per row and deflates at level 9; the reader is strict enough
// to tell the checks exactly what is wrong with a file.
import zlib from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(buf) {
  let crc = 0xffffffff;
  for (let i = 0; i < buf.length; i++) crc = CRC_TABLE[(crc ^ buf[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

/**
 * Encodes straight-alpha RGBA pixels (width * height * 4 bytes) as a PNG file. `opt.filter`
 * (0-4) forces one row filter; otherwise both unfiltered rows and a per-row choice are tried
 * and the smaller file is kept (flat-coloured art often deflates best unfiltered).
 */
export function encodePng(width, height, rgba, opt = {}) {
  if (rgba.length !== width * height * 4) throw new Error(`encodePng: expected ${width * height * 4} bytes, got ${rgba.length}`);
  if (opt.filter !== undefined) return pngFile(width, height, filterRows(width, height, rgba, opt.filter));
  const plain = pngFile(width, height, filterRows(width, height, rgba, 0));
  const adaptive = pngFile(width, height, filterRows(width, height, rgba, undefined));
  return adaptive.length < plain.length ? adaptive : plain;
}

function filterByte(f, row, prev, i) {
  const a = i >= 4 ? row[i - 4] : 0;
  const b = prev[i];
  switch (f) {
    case 0: return row[i];
    case 1: return (row[i] - a) & 0xff;
    case 2: return (row[i] - b) & 0xff;
    case 3: return (row[i] - ((a + b) >> 1)) & 0xff;
    default: return (row[i] - paeth(a, b, i >= 4 ? prev[i - 4] : 0)) & 0xff;
  }
}

/** Filtered scanlines: every row with `filter`, or with the cheapest-looking filter when undefined. */
function filterRows(width, height, rgba, filter) {
  const stride = width * 4;
  const out = Buffer.alloc((stride + 1) * height);
  const zero = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const row = rgba.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? rgba.subarray((y - 1) * stride, y * stride) : zero;
    let best = filter ?? 0;
    // Without a forced filter, take the one with the smallest sum of signed residues.
    let bestScore = Infinity;
    for (let f = 0; f < 5 && filter === undefined; f++) {
      let score = 0;
      for (let i = 0; i < stride && score < bestScore; i++) {
        const v = filterByte(f, row, prev, i);
        score += v < 128 ? v : 256 - v;
      }
      if (score < bestScore) {
        bestScore = score;
        best = f;
      }
    }
    const o = y * (stride + 1);
    out[o] = best;
    for (let i = 0; i < stride; i++) out[o + 1 + i] = filterByte(best, row, prev, i);
  }
  return out;
}

function pngFile(width, height, scanlines) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // colour type RGBA
  ihdr[10] = 0; // deflate
  ihdr[11] = 0; // adaptive filtering
  ihdr[12] = 0; // no interlace
  const idat = zlib.deflateSync(scanlines, { level: 9, memLevel: 9 });
  return Buffer.concat([SIGNATURE, chunk('IHDR', ihdr), chunk('IDAT', idat), chunk('IEND', Buffer.alloc(0))]);
}

/**
 * Reads a PNG file's header and, for 8-bit RGBA non-interlaced files, its pixels.
 * Returns { width, height, bitDepth, colorType, interlace, pixels } where pixels is null for
 * any other format. Throws with a reason when the file is not a well-formed PNG.
 */
export function decodePng(buf) {
  if (buf.length < 8 || !buf.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG file (bad signature)');
  let pos = 8;
  let header = null;
  const idat = [];
  let ended = false;
  while (pos < buf.length) {
    if (pos + 12 > buf.length) throw new Error('truncated file');
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    if (pos + 12 + len > buf.length) throw new Error(`truncated ${type} chunk`);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    const stored = buf.readUInt32BE(pos + 8 + len);
    if (crc32(buf.subarray(pos + 4, pos + 8 + len)) !== stored) throw new Error(`bad CRC in ${type} chunk`);
    if (type === 'IHDR') {
      header = {
        width: data.readUInt32BE(0),
        height: data.readUInt32BE(4),
        bitDepth: data[8],
        colorType: data[9],
        interlace: data[12],
      };
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      ended = true;
      break;
    }
    pos += 12 + len;
  }
  if (!header) throw new Error('missing IHDR chunk');
  if (!ended) throw new Error('missing IEND chunk');
  if (idat.length === 0) throw new Error('missing IDAT chunk');
  const result = { ...header, pixels: null };
  if (header.bitDepth !== 8 || header.colorType !== 6 || header.interlace !== 0) return result;

  const { width, height } = header;
  const stride = width * 4;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  if (raw.length !== (stride + 1) * height) throw new Error(`image data is ${raw.length} bytes, expected ${(stride + 1) * height}`);
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const o = y * stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= 4 ? px[o + i - 4] : 0;
      const b = y > 0 ? px[o - stride + i] : 0;
      const c = i >= 4 && y > 0 ? px[o - stride + i - 4] : 0;
      const v = raw[src + i];
      switch (f) {
        case 0: px[o + i] = v; break;
        case 1: px[o + i] = v + a; break;
        case 2: px[o + i] = v + b; break;
        case 3: px[o + i] = v + ((a + b) >> 1); break;
        case 4: px[o + i] = v + paeth(a, b, c); break;
        default: throw new Error(`unknown filter ${f} on row ${y}`);
      }
    }
  }
  result.pixels = px;
  return result;
}
