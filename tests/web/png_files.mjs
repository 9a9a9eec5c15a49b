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

const words = (...values) => {
  const out = Buffer.alloc(4 * values.length);
  values.forEach((value, i) => out.writeUInt32BE(value, 4 * i));
  return out;
};

// An APNG of RGBA frames over a width x height canvas, played `plays` times (0: for ever): each frame
// {x, y, width, height, delay: [numerator, denominator], dispose, blend, samples(x, y) → [r, g, b, a]},
// the first the default image.
export function apngFile({ width, height, plays, frames }) {
  let sequence = 0;
  const chunks = [['IHDR', headerBody({ width, height, depth: 8, colourType: 6 })], ['acTL', words(frames.length, plays)]];
  frames.forEach((frame, k) => {
    const control = Buffer.alloc(26);
    words(sequence++, frame.width, frame.height, frame.x, frame.y).copy(control);
    control.writeUInt16BE(frame.delay[0], 20);
    control.writeUInt16BE(frame.delay[1], 22);
    control[24] = frame.dispose;
    control[25] = frame.blend;
    chunks.push(['fcTL', control]);
    const data = deflateSync(rawRows({ ...frame, colourType: 6, depth: 8 }));
    chunks.push(k === 0 ? ['IDAT', data] : ['fdAT', Buffer.concat([words(sequence++), data])]);
  });
  return pngOfChunks([...chunks, ['IEND', Buffer.alloc(0)]]);
}

// An APNG's plays and frames, each {delay: [numerator, denominator], png: the frame as a still PNG}.
export function readApng(bytes) {
  const chunks = [];
  for (let at = 8; at < bytes.length; at += 12 + bytes.readUInt32BE(at))
    chunks.push([bytes.toString('latin1', at + 4, at + 8), bytes.subarray(at + 8, at + 8 + bytes.readUInt32BE(at))]);
  const shared = chunks.filter(([type]) => ['IHDR', 'PLTE', 'tRNS'].includes(type));
  const control = chunks.find(([type]) => type === 'acTL')?.[1];
  const frames = [];
  for (const [type, body] of chunks) {
    if (type === 'fcTL') frames.push({ delay: [body.readUInt16BE(20), body.readUInt16BE(22)], size: [body.readUInt32BE(4), body.readUInt32BE(8)], data: [] });
    else if (type === 'IDAT' && frames.length > 0) frames.at(-1).data.push(body);
    else if (type === 'fdAT') frames.at(-1).data.push(body.subarray(4));
  }
  return { plays: control?.readUInt32BE(4), stated: control?.readUInt32BE(0), frames: frames.map(({ delay, size, data }) => ({ delay, size,
    png: pngOfChunks([...shared, ['IDAT', Buffer.concat(data)], ['IEND', Buffer.alloc(0)]]) })) };
}

// A GIF89a of frames of a 4-colour global palette that cover the canvas, each {delay (hundredths of
// a second), indices(x, y)}, repeated `repeats` times after its first play. Its LZW codes are the
// pixels with a clear code after every two, so that every code stays 3 bits.
export function gifFile({ width, height, palette, repeats, frames }) {
  const u16 = (value) => [value & 255, value >> 8];
  const out = [...Buffer.from('GIF89a'), ...u16(width), ...u16(height), 0xF1, 0, 0, ...palette.flat(),
    0x21, 0xFF, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1, ...u16(repeats), 0];
  for (const { delay, indices } of frames) {
    out.push(0x21, 0xF9, 4, 0x04, ...u16(delay), 0, 0);
    out.push(0x2C, 0, 0, 0, 0, ...u16(width), ...u16(height), 0, 2);
    const codes = [4];
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) {
        codes.push(indices(x, y));
        if (codes.length % 3 === 0) codes.push(4);
      }
    codes.push(5);
    const packed = [];
    codes.forEach((code, i) => {
      for (let bit = 0; bit < 3; ++bit) {
        const at = i * 3 + bit;
        if ((at & 7) === 0) packed.push(0);
        packed[at >> 3] |= ((code >> bit) & 1) << (at & 7);
      }
    });
    for (let at = 0; at < packed.length; at += 255) out.push(Math.min(255, packed.length - at), ...packed.slice(at, at + 255));
    out.push(0);
  }
  out.push(0x3B);
  return Buffer.from(out);
}
