// Hostile and unusual PNG files that the page's reader and the tool's (libpng) must accept or refuse
// alike, and decode to the same pixels: broken chunk order, checksums, transparency chunks of the
// wrong size, header values out of range, image data too short or too long.
import { deflateSync } from 'node:zlib';
import { headerBody, pngOfChunks, rawRows, signature } from './png_files.mjs';

const wave = (x, y, k) => (x * 37 + y * 91 + k * 53) & 255;
const rgb = { width: 4, height: 3, colourType: 2, depth: 8, samples: (x, y) => [wave(x, y, 0), wave(x, y, 1), x * 60] };
const grey2 = { width: 5, height: 3, colourType: 0, depth: 2, samples: (x, y) => [(x + y) % 4] };
const grey16 = { width: 3, height: 2, colourType: 0, depth: 16, samples: (x, y) => [x * 20000 + y * 7] };
const indexed = { width: 5, height: 3, colourType: 3, depth: 2, samples: (x, y) => [(x + 2 * y) % 3] };
const palette = Buffer.from([200, 30, 40, 20, 20, 30, 250, 240, 200]);

const ihdr = (image, changes = {}) => ['IHDR', headerBody({ ...image, ...changes })];
const idat = (image, extra = Buffer.alloc(0)) => ['IDAT', deflateSync(Buffer.concat([rawRows(image), extra]))];
const end = ['IEND', Buffer.alloc(0)];
const build = (...chunks) => pngOfChunks(chunks);

// A zlib stream's checksum of the rows changed, or its data cut short.
function withBadAdler(image) {
  const stream = deflateSync(rawRows(image));
  stream[stream.length - 1] ^= 1;
  return ['IDAT', stream];
}

// The file with the checksum of its chunk of `type` wrong.
function withBadCrc(bytes, type) {
  const out = Buffer.from(bytes);
  for (let at = 8; at < out.length;) {
    const length = out.readUInt32BE(at);
    if (out.toString('latin1', at + 4, at + 8) === type) {
      out.writeUInt32BE((out.readUInt32BE(at + 8 + length) ^ 1) >>> 0, at + 8 + length);
      return out;
    }
    at += 12 + length;
  }
  throw new Error(`no ${type} chunk`);
}

// The rows with row filter `type` on the first one.
const filteredBy = (image, type) => {
  const rows = rawRows(image);
  rows[0] = type;
  return ['IDAT', deflateSync(rows)];
};

const good = {
  rgb: build(ihdr(rgb), idat(rgb), end),
  indexed: build(ihdr(indexed), ['PLTE', palette], ['tRNS', Buffer.from([0, 128])], idat(indexed), end),
};

export const hostilePngs = {
  'plain rgb': good.rgb,
  'palette with tRNS': good.indexed,
  'tRNS longer than PLTE': build(ihdr(indexed), ['PLTE', palette], ['tRNS', Buffer.from([0, 128, 7, 9, 9])], idat(indexed), end),
  'tRNS as long as PLTE': build(ihdr(indexed), ['PLTE', palette], ['tRNS', Buffer.from([0, 128, 7])], idat(indexed), end),
  'tRNS of 4 bytes on RGB': build(ihdr(rgb), ['tRNS', Buffer.from([0, wave(1, 1, 0), 0, wave(1, 1, 1)])], idat(rgb), end),
  'tRNS of 8 bytes on RGB': build(ihdr(rgb), ['tRNS', Buffer.from([0, wave(1, 1, 0), 0, wave(1, 1, 1), 0, 60, 0, 0])], idat(rgb), end),
  'tRNS of 3 bytes on grey': build(ihdr(grey2), ['tRNS', Buffer.from([0, 1, 0])], idat(grey2), end),
  'tRNS key on grey': build(ihdr(grey2), ['tRNS', Buffer.from([0, 1])], idat(grey2), end),
  'grey key above the depth': build(ihdr(grey2), ['tRNS', Buffer.from([0, 5])], idat(grey2), end),
  'RGB key above 8 bits': build(ihdr(rgb), ['tRNS', Buffer.from([1, wave(1, 1, 0), 0, wave(1, 1, 1), 0, 60])], idat(rgb), end),
  '16-bit grey key': build(ihdr(grey16), ['tRNS', Buffer.from([0x4e, 0x20])], idat(grey16), end),
  'tRNS on grey and alpha': build(ihdr(rgb, { colourType: 4, width: 6 }), ['tRNS', Buffer.from([0, 1])],
    idat({ ...rgb, colourType: 4, width: 6, samples: (x, y) => [x * 40, y * 90] }), end),
  'tRNS after IDAT': build(ihdr(indexed), ['PLTE', palette], idat(indexed), ['tRNS', Buffer.from([0, 128])], end),
  'tRNS before PLTE': build(ihdr(indexed), ['tRNS', Buffer.from([0, 128])], ['PLTE', palette], idat(indexed), end),
  'two tRNS': build(ihdr(indexed), ['PLTE', palette], ['tRNS', Buffer.from([0])], ['tRNS', Buffer.from([9, 9])], idat(indexed), end),
  'tRNS with a wrong checksum': withBadCrc(good.indexed, 'tRNS'),
  'IDAT with a wrong checksum': withBadCrc(good.rgb, 'IDAT'),
  'IHDR with a wrong checksum': withBadCrc(good.rgb, 'IHDR'),
  'PLTE with a wrong checksum': withBadCrc(good.indexed, 'PLTE'),
  'excess compressed data': build(ihdr(rgb), ['IDAT', Buffer.concat([deflateSync(rawRows(rgb)), Buffer.from([1, 2, 3, 4])])], end),
  'excess image data': build(ihdr(rgb), idat(rgb, Buffer.from([0, 1, 2, 3, 4])), end),
  'image data one row short': build(ihdr(rgb, { height: 4 }), idat(rgb), end),
  'zlib checksum wrong': build(ihdr(rgb), withBadAdler(rgb), end),
  'zlib stream cut short': build(ihdr(rgb), ['IDAT', deflateSync(rawRows(rgb)).subarray(0, -6)], end),
  'zlib header wrong': build(ihdr(rgb), ['IDAT', Buffer.concat([Buffer.from([0x78, 0x00]), deflateSync(rawRows(rgb)).subarray(2)])], end),
  'IDAT split in three': (() => {
    const stream = deflateSync(rawRows(rgb));
    return build(ihdr(rgb), ['IDAT', stream.subarray(0, 5)], ['IDAT', Buffer.alloc(0)], ['IDAT', stream.subarray(5)], end);
  })(),
  'IDATs split by another chunk': (() => {
    const stream = deflateSync(rawRows(rgb));
    return build(ihdr(rgb), ['IDAT', stream.subarray(0, 5)], ['tEXt', Buffer.from('a\0b')], ['IDAT', stream.subarray(5)], end);
  })(),
  'row filter 5': build(ihdr(rgb), filteredBy(rgb, 5), end),
  'row filters 1 to 4': build(ihdr(rgb), ['IDAT', deflateSync(Buffer.from(rawRows(rgb).map((v, i) => (i % 13 === 0 ? (i / 13) % 5 : v))))], end),
  'RGB of 4 bits': build(ihdr(rgb, { depth: 4 }), idat({ ...rgb, depth: 4, samples: () => [1, 2, 3] }), end),
  'palette of 16 bits': build(ihdr(indexed, { depth: 16 }), ['PLTE', palette], idat({ ...indexed, depth: 16 }), end),
  'grey and alpha of 4 bits': build(ihdr(rgb, { colourType: 4, depth: 4 }), idat({ ...rgb, colourType: 4, depth: 4, samples: () => [1, 2] }), end),
  'grey of 3 bits': build(ihdr(grey2, { depth: 3 }), idat(grey2), end),
  'colour type 5': build(ihdr(rgb, { colourType: 5 }), idat(rgb), end),
  'compression method 1': build(['IHDR', (() => { const h = headerBody(rgb); h[10] = 1; return h; })()], idat(rgb), end),
  'filter method 1': build(['IHDR', (() => { const h = headerBody(rgb); h[11] = 1; return h; })()], idat(rgb), end),
  'interlace method 2': build(['IHDR', (() => { const h = headerBody(rgb); h[12] = 2; return h; })()], idat(rgb), end),
  'width 0': build(ihdr(rgb, { width: 0 }), idat(rgb), end),
  'IHDR of 14 bytes': build(['IHDR', Buffer.concat([headerBody(rgb), Buffer.from([0])])], idat(rgb), end),
  'IHDR not first': build(['tEXt', Buffer.from('a\0b')], ihdr(rgb), idat(rgb), end),
  'two IHDR': build(ihdr(rgb), ihdr(rgb), idat(rgb), end),
  'no IDAT': build(ihdr(rgb), end),
  'no IEND': build(ihdr(rgb), idat(rgb)),
  'data after IEND': Buffer.concat([good.rgb, Buffer.from('trailing bytes')]),
  'palette image without PLTE': build(ihdr(indexed), idat(indexed), end),
  'PLTE after IDAT': build(ihdr(indexed), idat(indexed), ['PLTE', palette], end),
  'two PLTE': build(ihdr(indexed), ['PLTE', palette], ['PLTE', palette], idat(indexed), end),
  'PLTE of 8 bytes': build(ihdr(indexed), ['PLTE', palette.subarray(0, 8)], idat(indexed), end),
  'PLTE longer than the depth allows': build(ihdr(indexed), ['PLTE', Buffer.concat([palette, palette])], idat(indexed), end),
  'palette index past PLTE': build(ihdr(indexed), ['PLTE', palette.subarray(0, 6)], idat(indexed), end),
  'PLTE in a grey image': build(ihdr(grey2), ['PLTE', palette], idat(grey2), end),
  'PLTE in an RGB image': build(ihdr(rgb), ['PLTE', palette], idat(rgb), end),
  'unknown critical chunk': build(ihdr(rgb), ['ABCD', Buffer.from([1])], idat(rgb), end),
  'unknown ancillary chunk': build(ihdr(rgb), ['abCD', Buffer.from([1])], idat(rgb), end),
  'chunk longer than the file': (() => {
    const bytes = Buffer.from(good.rgb);
    bytes.writeUInt32BE(0x7FFFFF00, 33);
    return bytes;
  })(),
  'signature only': signature,
  'tRNS before IHDR': build(['tRNS', Buffer.from([0, 1, 0, 2, 0, 3])], ihdr(rgb), idat(rgb), end),
  'IDAT before IHDR': build(idat(rgb), ihdr(rgb), idat(rgb), end),
  'PLTE of 8 bytes in an RGB image': build(ihdr(rgb), ['PLTE', palette.subarray(0, 8)], idat(rgb), end),
  'PLTE after IDAT in an RGB image': build(ihdr(rgb), idat(rgb), ['PLTE', palette], end),
  'two PLTE in an RGB image': build(ihdr(rgb), ['PLTE', palette], ['PLTE', palette], idat(rgb), end),
  'empty tRNS on a palette': build(ihdr(indexed), ['PLTE', palette], ['tRNS', Buffer.alloc(0)], idat(indexed), end),
  'zlib checksum missing': build(ihdr(rgb), ['IDAT', deflateSync(rawRows(rgb)).subarray(0, -4)], end),
  'IDAT after IEND': build(ihdr(rgb), idat(rgb), end, idat(rgb)),
  'a chunk between IDAT and IEND': build(ihdr(rgb), idat(rgb), ['tEXt', Buffer.from('a\0b')], end),
  'tRNS on a truncated PLTE': build(ihdr(indexed), ['PLTE', Buffer.concat([palette, palette])], ['tRNS', Buffer.from([1, 2, 3, 4, 5])], idat(indexed), end),
  'interlaced 16-bit grey with a key': build(ihdr(grey16, { interlaced: true, width: 9, height: 9 }), ['tRNS', Buffer.from([0, 7])],
    idat({ ...grey16, width: 9, height: 9, interlaced: true, samples: (x, y) => [(x * y) % 3 === 0 ? 7 : x * 7000] }), end),
};
