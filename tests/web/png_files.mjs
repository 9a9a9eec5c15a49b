// PNG files in node for the page's test, independent of the page's own reader and writer: a writer
// of any colour type, depth and chunk layout, and a reader of what the tool writes.
import { deflateSync, inflateSync } from 'node:zlib';

export const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);

export function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return ~crc >>> 0;
}

export function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(body).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

export const channelsOf = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const adam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

// The stored rows of `samples(x, y)` (one value per channel at `depth` bits), each unfiltered.
export function rawRows({ width, height, colourType, depth, samples, interlaced = false }) {
  const channels = channelsOf[colourType] ?? 1;
  const rows = [];
  for (const [x0, y0, dx, dy] of interlaced ? adam7 : [[0, 0, 1, 1]]) {
    const columns = Math.ceil((width - x0) / dx);
    if (columns <= 0) continue;
    for (let y = y0; y < height; y += dy) {
      const row = Buffer.alloc(1 + Math.ceil(columns * channels * depth / 8));
      let bit = 8;
      for (let x = x0; x < width; x += dx)
        for (const value of samples(x, y)) {
          if (depth === 16) row.writeUInt16BE(value, bit / 8);
          else row[bit >> 3] |= value << (8 - depth - (bit & 7));
          bit += depth;
        }
      rows.push(row);
    }
  }
  return Buffer.concat(rows);
}

export function headerBody({ width, height, depth, colourType, interlaced = false }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth;
  header[9] = colourType;
  header[12] = interlaced ? 1 : 0;
  return header;
}

// A PNG of `samples`, rows unfiltered, with its PLTE and tRNS when given.
export function pngFile(image) {
  const { palette, transparency } = image;
  return Buffer.concat([signature, chunk('IHDR', headerBody(image)),
    ...(palette ? [chunk('PLTE', palette.flat())] : []), ...(transparency ? [chunk('tRNS', transparency)] : []),
    chunk('IDAT', deflateSync(rawRows(image))), chunk('IEND', [])]);
}

// A PNG of the chunks `[type, body]` in order, each with its checksum.
export const pngOfChunks = (chunks) => Buffer.concat([signature, ...chunks.map(([type, body]) => chunk(type, body))]);

// The samples of one stored row at `depth` bits.
function rowSamples(row, count, depth) {
  if (depth === 8) return row.subarray(0, count);
  return Array.from({ length: count }, (_, i) => (row[(i * depth) >> 3] >> (8 - depth - ((i * depth) & 7))) & ((1 << depth) - 1));
}

// What the tool writes (8-bit RGB or RGBA, or a palette of 1 to 8 bits, never interlaced), as RGBA
// bytes, with its colour type, depth and palette.
export function readToolPng(bytes) {
  let at = 8, header = null, palette = null, transparency = Buffer.alloc(0);
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colourType: body[9] };
      if (body[12] !== 0 || ![2, 3, 6].includes(header.colourType) || (header.colourType !== 3 && header.depth !== 8))
        throw new Error(`not a PNG the tool writes: colour type ${header.colourType}, depth ${header.depth}`);
    }
    if (type === 'PLTE') palette = body;
    if (type === 'tRNS') transparency = body;
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const { width, height, depth, colourType } = header;
  const channels = channelsOf[colourType], bpp = Math.max(1, (channels * depth) >> 3);
  const stride = Math.ceil(width * channels * depth / 8);
  const raw = inflateSync(Buffer.concat(data));
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const type = raw[y * (stride + 1)], row = y * (stride + 1) + 1, above = row - stride - 1;
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? raw[row + i - bpp] : 0, b = y > 0 ? raw[above + i] : 0;
      const c = y > 0 && i >= bpp ? raw[above + i - bpp] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      raw[row + i] += [0, a, b, (a + b) >> 1, paeth][type];
    }
    const samples = rowSamples(raw.subarray(row, row + stride), width * channels, depth);
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      if (colourType === 3) {
        const index = samples[x];
        palette.copy(rgba, o, 3 * index, 3 * index + 3);
        rgba[o + 3] = index < transparency.length ? transparency[index] : 255;
      } else {
        for (let c = 0; c < channels; ++c) rgba[o + c] = samples[x * channels + c];
        if (channels === 3) rgba[o + 3] = 255;
      }
    }
  }
  return { width, height, depth, colourType, palette, transparency, rgba };
}
