// PNG decoding and encoding for the page, with the browser's own zlib streams. Decoding gives the
// 8-bit RGBA the tool's reader gives for any PNG (palette, grey, alpha, 1 to 16 bits, interlaced);
// a canvas would premultiply alpha and lose partly transparent colours.
'use strict';

const pngSignature = [137, 80, 78, 71, 13, 10, 26, 10];

// Channels per pixel of each colour type.
const pngChannels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

// The seven passes of an interlaced image: first column and row, then the steps between them.
const adam7Passes = [
  [0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2],
];

const crcTable = Uint32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

function crc32(bytes, crc = 0xFFFFFFFF) {
  for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xFF] ^ (crc >>> 8);
  return crc;
}

// `parts` (byte arrays) joined and passed through a compression or decompression stream.
async function throughStream(parts, stream) {
  return new Uint8Array(await new Response(new Blob(parts).stream().pipeThrough(stream)).arrayBuffer());
}

function isPng(bytes) {
  return bytes.length >= 8 && pngSignature.every((b, i) => bytes[i] === b);
}

// The chunks of a PNG the image needs: the IHDR fields, PLTE, tRNS and the IDAT parts.
function readChunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const data = [];
  let header = null, palette = null, transparency = null, ended = false;
  for (let at = 8; at + 12 <= bytes.length && !ended;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (at + 12 + length > bytes.length) break;
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR' && length >= 13) {
      header = {
        width: view.getUint32(at + 8), height: view.getUint32(at + 12), depth: body[8], colourType: body[9],
        interlaced: body[12] === 1,
      };
    } else if (type === 'PLTE') palette = body;
    else if (type === 'tRNS') transparency = body;
    else if (type === 'IDAT') data.push(body);
    else if (type === 'IEND') ended = true;
    at += 12 + length;
  }
  if (!header) throw new Error('not a PNG image (no header)');
  if (!ended) throw new Error('the PNG file is truncated');
  return { header, palette, transparency, data };
}

// What row filter `type` predicts a byte from: the byte to its left, the one above and the one
// above that left one.
function predicted(type, left, up, corner) {
  if (type === 1) return left;
  if (type === 2) return up;
  if (type === 3) return (left + up) >> 1;
  if (type !== 4) return 0;
  const p = left + up - corner, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - corner);
  return pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
}

// Undoes the row filters of a width x height (sub)image at `at` in `raw`, in place; returns its end.
function unfilter(raw, at, stride, height, bpp) {
  for (let y = 0; y < height; ++y) {
    const type = raw[at], row = at + 1, previous = row - stride - 1;
    if (type > 4) throw new Error('the PNG image data is corrupt');
    for (let i = 0; i < stride; ++i) {
      const left = i >= bpp ? raw[row + i - bpp] : 0;
      const up = y > 0 ? raw[previous + i] : 0;
      const corner = y > 0 && i >= bpp ? raw[previous + i - bpp] : 0;
      raw[row + i] = (raw[row + i] + predicted(type, left, up, corner)) & 0xFF;
    }
    at = row + stride;
  }
  return at;
}

// 16 bits to 8 with rounding, as the tool's reader scales them.
const scale16 = (v) => (v * 255 + 32895) >>> 16;

async function decodePng(bytes, maxPixels) {
  if (!isPng(bytes)) throw new Error('not a PNG image');
  const { header, palette, transparency, data } = readChunks(bytes);
  const { width, height, depth, colourType, interlaced } = header;
  const channels = pngChannels[colourType];
  if (!channels || ![1, 2, 4, 8, 16].includes(depth) || width === 0 || height === 0)
    throw new Error('the PNG header is invalid');
  if (width * height > maxPixels)
    throw new Error(`${width}x${height} is more than ${maxPixels} pixels, the most the page takes`);
  if (colourType === 3 && !palette) throw new Error('the palette PNG has no palette');
  let raw;
  try {
    raw = await throughStream(data, new DecompressionStream('deflate'));
  } catch {
    throw new Error('the PNG image data is corrupt or truncated');
  }

  const bits = channels * depth, bpp = Math.max(1, bits >> 3), maximum = (1 << Math.min(depth, 8)) - 1;
  const rgba = new Uint8ClampedArray(width * height * 4);
  const sample = (row, x, c) => {
    if (depth === 16) return (raw[row + (x * channels + c) * 2] << 8) | raw[row + (x * channels + c) * 2 + 1];
    if (depth === 8) return raw[row + x * channels + c];
    const bit = x * depth;
    return (raw[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & maximum;
  };
  const to8 = (v) => depth === 16 ? scale16(v) : depth === 8 ? v : v * 255 / maximum;
  const key = transparency && (colourType === 0 || colourType === 2)
    ? Array.from({ length: channels }, (_, c) => (transparency[2 * c] << 8) | transparency[2 * c + 1]) : null;
  const put = (row, x, target) => {
    const o = target * 4;
    if (colourType === 3) {
      const index = sample(row, x, 0);
      rgba[o] = palette[3 * index]; rgba[o + 1] = palette[3 * index + 1]; rgba[o + 2] = palette[3 * index + 2];
      rgba[o + 3] = transparency && index < transparency.length ? transparency[index] : 255;
      return;
    }
    const values = Array.from({ length: channels }, (_, c) => sample(row, x, c));
    const colour = colourType & 2 ? values.slice(0, 3) : [values[0], values[0], values[0]];
    rgba[o] = to8(colour[0]); rgba[o + 1] = to8(colour[1]); rgba[o + 2] = to8(colour[2]);
    rgba[o + 3] = colourType & 4 ? to8(values[channels - 1])
      : key && key.every((k, c) => k === values[c]) ? 0 : 255;
  };

  const passes = interlaced ? adam7Passes : [[0, 0, 1, 1]];
  let at = 0;
  for (const [x0, y0, dx, dy] of passes) {
    const passWidth = Math.ceil((width - x0) / dx), passHeight = Math.ceil((height - y0) / dy);
    if (passWidth <= 0 || passHeight <= 0) continue;
    const stride = Math.ceil(passWidth * bits / 8);
    if (at + passHeight * (stride + 1) > raw.length) throw new Error('the PNG image data is truncated');
    unfilter(raw, at, stride, passHeight, bpp);
    for (let y = 0; y < passHeight; ++y) {
      const row = at + y * (stride + 1) + 1;
      for (let x = 0; x < passWidth; ++x) put(row, x, (y0 + y * dy) * width + x0 + x * dx);
    }
    at += passHeight * (stride + 1);
  }
  return { width, height, rgba };
}

function chunk(type, body) {
  const out = new Uint8Array(12 + body.length), view = new DataView(out.buffer);
  view.setUint32(0, body.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(body, 8);
  view.setUint32(8 + body.length, (crc32(out.subarray(4, 8 + body.length)) ^ 0xFFFFFFFF) >>> 0);
  return out;
}

// 8-bit RGB when every pixel is opaque, else RGBA, as the tool writes a result without a palette;
// each row with the filter that leaves the smallest sum of bytes (taken as signed).
async function encodePng(width, height, rgba) {
  const opaque = rgba.every((v, i) => (i & 3) !== 3 || v === 255);
  const channels = opaque ? 3 : 4, stride = width * channels;
  const pixels = new Uint8Array(stride * height);
  for (let i = 0, o = 0; i < rgba.length; i += 4) {
    pixels[o++] = rgba[i]; pixels[o++] = rgba[i + 1]; pixels[o++] = rgba[i + 2];
    if (!opaque) pixels[o++] = rgba[i + 3];
  }
  const filtered = new Uint8Array((stride + 1) * height);
  const candidate = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const row = y * stride, previous = row - stride;
    let best = Infinity;
    for (let type = 0; type <= 4; ++type) {
      let cost = 0;
      for (let i = 0; i < stride; ++i) {
        const left = i >= channels ? pixels[row + i - channels] : 0;
        const up = y > 0 ? pixels[previous + i] : 0;
        const corner = y > 0 && i >= channels ? pixels[previous + i - channels] : 0;
        const value = (pixels[row + i] - predicted(type, left, up, corner)) & 0xFF;
        candidate[i] = value;
        cost += value < 128 ? value : 256 - value;
      }
      if (cost < best) {
        best = cost;
        filtered[y * (stride + 1)] = type;
        filtered.set(candidate, y * (stride + 1) + 1);
      }
    }
  }
  const header = new Uint8Array(13), view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8;
  header[9] = opaque ? 2 : 6;
  const parts = [new Uint8Array(pngSignature), chunk('IHDR', header),
    chunk('IDAT', await throughStream([filtered], new CompressionStream('deflate'))), chunk('IEND', new Uint8Array())];
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}
