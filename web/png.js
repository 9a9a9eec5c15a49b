// PNG decoding and encoding for the page, with the browser's own zlib streams. Decoding follows the
// tool's reader (libpng) rule for rule: which files it refuses, which chunks it drops, and the 8-bit
// RGBA it gives for any PNG (palette, grey, alpha, 1 to 16 bits, interlaced); a canvas would
// premultiply alpha and lose partly transparent colours. Encoding writes what the tool writes: the
// source's palette where the result fits it, else 8-bit RGB, or RGBA when the source has alpha; in
// bands that workers deflate at once, joined into one zlib stream.
'use strict';

const pngSignature = [137, 80, 78, 71, 13, 10, 26, 10];

// Channels per pixel of each colour type, and the bit depths each allows.
const pngChannels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const pngDepths = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };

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
  for (let i = 0; i < bytes.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
  return crc;
}

function isPng(bytes) {
  return bytes.length >= 8 && pngSignature.every((b, i) => bytes[i] === b);
}

class PngError extends Error {}
const corrupt = (why) => new PngError(`corrupt PNG: ${why}`);

// The header's fields, refused where libpng refuses them.
function readHeader(body) {
  if (body.length !== 13) throw corrupt('the header chunk is not 13 bytes');
  const view = new DataView(body.buffer, body.byteOffset, 13);
  const header = { width: view.getUint32(0), height: view.getUint32(4), depth: body[8], colourType: body[9],
    interlaced: body[12] === 1 };
  const { width, height, depth, colourType } = header;
  if (width === 0 || height === 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || !pngDepths[colourType]?.includes(depth) ||
      body[10] !== 0 || body[11] !== 0 || body[12] > 1)
    throw corrupt('the header is invalid');
  return header;
}

// The transparency chunk as libpng keeps it: a palette's alphas (no more than its entries), or the
// transparent grey or RGB masked to the bit depth; null where libpng drops the chunk.
function keptTransparency(header, paletteEntries, body) {
  const { colourType, depth } = header;
  if (colourType === 3) return body.length > 0 && paletteEntries > 0 && body.length <= paletteEntries ? body : null;
  const channels = { 0: 1, 2: 3 }[colourType];
  if (!channels || body.length !== 2 * channels) return null;
  const mask = depth === 16 ? 0xFFFF : (1 << depth) - 1;
  return Array.from({ length: channels }, (_, c) => ((body[2 * c] << 8) | body[2 * c + 1]) & mask);
}

// An APNG frame control's fields: its place on the canvas, its delay in milliseconds (a denominator
// of 0 stands for hundredths of a second), and what is done with it and after it.
function frameControl(body, header, first) {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const [width, height, x, y] = [4, 8, 12, 16].map((at) => view.getUint32(at));
  const numerator = view.getUint16(20), perSecond = view.getUint16(22) || 100, dispose = body[24], blend = body[25];
  if (width === 0 || height === 0 || x + width > header.width || y + height > header.height)
    throw corrupt(`frame ${width}x${height}+${x}+${y} is outside the ${header.width}x${header.height} canvas`);
  if (dispose > 2 || blend > 1) throw corrupt('unknown dispose or blend operation');
  if (first && (x !== 0 || y !== 0 || width !== header.width || height !== header.height))
    throw corrupt('the first frame does not cover the canvas');
  // A first frame that restores what was before it restores the empty canvas.
  const disposal = dispose === 2 && first ? 1 : dispose;
  return { width, height, x, y, delay: Math.floor((numerator * 1000 + (perSecond >> 1)) / perSecond), disposal, over: blend === 1, data: [] };
}

// The chunks the image needs, in libpng's order rules: IHDR, the palette before the image data, one
// unbroken run of IDAT, IEND. A critical chunk with a wrong checksum or of an unknown type refuses
// the file; an ancillary one is skipped, and so is a tRNS out of place, duplicated or of the wrong size.
// An APNG's chunks (acTL before the image data, then fcTL and fdAT numbered in order) give its
// frames: {plays, frames: [frame controls with their data]}, null for a still PNG.
function readChunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const data = [];
  let header = null, palette = null, paletteSeen = false, transparency = null, transparencySeen = false;
  let dataEnded = false, animation = null, sequence = 0, frame = null;
  const inSequence = (body) => {
    if (body.length < 4 || view.getUint32(body.byteOffset - bytes.byteOffset) !== sequence++)
      throw corrupt('APNG chunks out of sequence');
  };
  for (let at = 8; ;) {
    if (at + 12 > bytes.length) throw corrupt('the file is truncated');
    const length = view.getUint32(at);
    if (length > 0x7FFFFFFF || at + 12 + length > bytes.length) throw corrupt('the file is truncated');
    const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
    const body = bytes.subarray(at + 8, at + 8 + length);
    const critical = (bytes[at + 4] & 0x20) === 0;
    const crcOk = (crc32(bytes.subarray(at + 4, at + 8 + length)) ^ 0xFFFFFFFF) >>> 0 === view.getUint32(at + 8 + length);
    at += 12 + length;
    if (!crcOk) {
      if (critical) throw corrupt(`${type}: checksum error`);
      continue;
    }
    if (type !== 'IHDR' && !header && (critical || type === 'tRNS')) throw corrupt(`${type} before the header`);
    if (data.length > 0 && type !== 'IDAT') dataEnded = true;
    if (type === 'IHDR') {
      if (header) throw corrupt('a second header');
      header = readHeader(body);
    } else if (type === 'PLTE') {
      if (paletteSeen) throw corrupt('a second palette');
      paletteSeen = true;
      if (header.colourType !== 3) continue;
      if (data.length > 0) throw corrupt('the palette comes after the image data');
      if (length === 0 || length % 3 !== 0 || length > 768) throw corrupt('the palette is invalid');
      palette = body.subarray(0, 3 * Math.min(length / 3, 1 << header.depth));
    } else if (type === 'tRNS') {
      if (transparencySeen || data.length > 0 || (header.colourType === 3 && !palette)) continue;
      transparencySeen = true;
      transparency = keptTransparency(header, palette ? palette.length / 3 : 0, body);
    } else if (type === 'IDAT') {
      if (dataEnded) throw corrupt('the image data is split by another chunk');
      if (header.colourType === 3 && !palette) throw corrupt('the palette PNG has no palette before its image data');
      data.push(body);
    } else if (type === 'acTL') {
      if (animation || data.length > 0 || length !== 8) throw corrupt('a misplaced animation control');
      const control = new DataView(body.buffer, body.byteOffset, 8);
      animation = { stated: control.getUint32(0), plays: control.getUint32(4), frames: [] };
    } else if (type === 'fcTL' && animation) {
      if (length !== 26) throw corrupt('a frame control of the wrong size');
      inSequence(body);
      frame = frameControl(body, header, animation.frames.length === 0);
      // A frame control before the image data makes the image the first frame.
      if (data.length === 0) frame.data = data;
      else if (animation.frames.length === 0) throw corrupt('the first frame control comes after the image data');
      animation.frames.push(frame);
    } else if (type === 'fdAT' && animation) {
      inSequence(body);
      if (!frame || frame.data === data) throw corrupt('frame data without its frame control');
      frame.data.push(body.subarray(4));
    } else if (type === 'IEND') {
      if (data.length === 0) throw corrupt('no image data');
      if (animation && (animation.frames.length === 0 || animation.frames.length !== animation.stated))
        throw corrupt(`the animation states ${animation.stated} frames and has ${animation.frames.length}`);
      if (animation?.frames.some((each) => each.data.length === 0)) throw corrupt('a frame without image data');
      return { header, palette, transparency, data, animation };
    } else if (critical) throw corrupt(`${type}: an unknown critical chunk`);
  }
}

// The bytes of each pass's rows as stored, filter bytes included.
function storedLayout({ width, height, depth, colourType, interlaced }) {
  const bits = pngChannels[colourType] * depth;
  const passes = [];
  let total = 0;
  for (const [x0, y0, dx, dy] of interlaced ? adam7Passes : [[0, 0, 1, 1]]) {
    const columns = Math.ceil((width - x0) / dx), rows = Math.ceil((height - y0) / dy);
    if (columns <= 0 || rows <= 0) continue;
    const stride = Math.ceil(columns * bits / 8);
    passes.push({ x0, y0, dx, dy, columns, rows, stride, at: total });
    total += rows * (stride + 1);
  }
  return { passes, total };
}

// Deflate inflates a byte to at most 1032 bytes: no file of `bytes` can hold more image data.
const mostInflated = (bytes) => bytes * 1032 + 1024;

// The zlib stream of the image data inflated into exactly `size` bytes. Refused, and the stream
// stopped at once, when it inflates past them (an inflate bomb stops at its first excess byte);
// refused when it is corrupt, ends early or has bytes after its end.
async function inflateExactly(parts, size) {
  const stream = new DecompressionStream('deflate');
  const writer = stream.writable.getWriter();
  // The stream inflates each piece written whole: a piece of 64 KiB inflates to 64 MiB at most
  // before the reader sees the excess.
  const piece = 1 << 16;
  const written = (async () => {
    for (const part of parts)
      for (let at = 0; at < part.length; at += piece) await writer.write(part.subarray(at, at + piece));
    await writer.close();
  })();
  written.catch(() => {});
  const reader = stream.readable.getReader();
  const out = new Uint8Array(size);
  let filled = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (filled + value.length > size) {
        reader.cancel().catch(() => {});
        writer.abort().catch(() => {});
        throw new PngError('corrupt PNG: the image data inflates to more than its size states');
      }
      out.set(value, filled);
      filled += value.length;
    }
    await written;
  } catch (failure) {
    if (failure instanceof PngError) throw failure;
    throw corrupt(filled < size ? 'the image data is truncated or corrupt' : 'the image data is corrupt after its last row');
  }
  if (filled < size) throw corrupt('not enough image data');
  return out;
}

// Undoes the row filters of `rows` rows of `stride` bytes at `at` in `raw`, in place.
function unfilter(raw, at, stride, rows, bpp) {
  for (let y = 0; y < rows; ++y) {
    const type = raw[at], row = at + 1, up = row - stride - 1;
    if (type > 4) throw corrupt('a row has an unknown filter type');
    if (y === 0 && (type === 2 || type === 4)) {
      // Nothing above: Up adds nothing, Paeth is Sub.
      if (type === 4) for (let i = bpp; i < stride; ++i) raw[row + i] += raw[row + i - bpp];
    } else if (type === 1) {
      for (let i = bpp; i < stride; ++i) raw[row + i] += raw[row + i - bpp];
    } else if (type === 2) {
      for (let i = 0; i < stride; ++i) raw[row + i] += raw[up + i];
    } else if (type === 3) {
      if (y === 0) for (let i = bpp; i < stride; ++i) raw[row + i] += raw[row + i - bpp] >> 1;
      else {
        for (let i = 0; i < bpp; ++i) raw[row + i] += raw[up + i] >> 1;
        for (let i = bpp; i < stride; ++i) raw[row + i] += (raw[row + i - bpp] + raw[up + i]) >> 1;
      }
    } else if (type === 4) {
      for (let i = 0; i < bpp; ++i) raw[row + i] += raw[up + i];
      for (let i = bpp; i < stride; ++i) {
        const a = raw[row + i - bpp], b = raw[up + i], c = raw[up + i - bpp];
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        raw[row + i] += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
    }
    at = row + stride;
  }
}

// 16 bits to 8 with rounding, as the tool's reader scales them.
const scale16 = (v) => (v * 255 + 32895) >>> 16;

// A pixel as a little-endian word of R, G, B, A bytes.
const rgbaWord = (r, g, b, a) => (r | (g << 8) | (b << 16) | (a << 24)) >>> 0;

// The words of every sample value of a palette or grey image of at most 8 bits.
function sampleWords({ colourType, depth }, palette, transparency) {
  const words = new Uint32Array(256);
  if (colourType === 3) {
    for (let i = 0; i < palette.length / 3; ++i)
      words[i] = rgbaWord(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], transparency && i < transparency.length ? transparency[i] : 255);
    // An index past the palette is opaque black, as libpng gives it.
    for (let i = palette.length / 3; i < 256; ++i) words[i] = rgbaWord(0, 0, 0, 255);
  } else {
    const maximum = (1 << depth) - 1;
    for (let v = 0; v <= maximum; ++v) {
      const grey = Math.floor(v * 255 / maximum);
      words[v] = rgbaWord(grey, grey, grey, transparency && transparency[0] === v ? 0 : 255);
    }
  }
  return words;
}

// Writes one pass row of samples as RGBA words into `pixels` at every `dx`-th pixel from `first`.
function putRow(pixels, raw, row, columns, first, dx, header, words, transparency) {
  const { colourType, depth } = header;
  if (words) {
    if (depth === 8) for (let x = 0; x < columns; ++x) pixels[first + x * dx] = words[raw[row + x]];
    else {
      const perByte = 8 / depth, mask = (1 << depth) - 1;
      for (let x = 0; x < columns; ++x) {
        const shift = 8 - depth * (1 + (x % perByte));
        pixels[first + x * dx] = words[(raw[row + Math.floor(x / perByte)] >> shift) & mask];
      }
    }
    return;
  }
  // 8-bit RGBA rows are the words' bytes as they stand; 8-bit RGB lacks only the alpha.
  if (depth === 8 && dx === 1 && colourType === 6) {
    new Uint8Array(pixels.buffer, 4 * first, 4 * columns).set(raw.subarray(row, row + 4 * columns));
    return;
  }
  if (depth === 8 && colourType === 2 && !transparency) {
    for (let x = 0, at = row; x < columns; ++x, at += 3)
      pixels[first + x * dx] = (raw[at] | (raw[at + 1] << 8) | (raw[at + 2] << 16) | 0xFF000000) >>> 0;
    return;
  }
  const channels = pngChannels[colourType], wide = depth === 16, step = channels * (wide ? 2 : 1);
  const sample = wide ? (at) => (raw[at] << 8) | raw[at + 1] : (at) => raw[at];
  const to8 = wide ? scale16 : (v) => v;
  const [kr, kg, kb] = transparency || [];
  for (let x = 0, at = row; x < columns; ++x, at += step) {
    let word;
    if (colourType === 2) {
      const r = sample(at), g = sample(at + step / 3), b = sample(at + 2 * step / 3);
      word = rgbaWord(to8(r), to8(g), to8(b), transparency && r === kr && g === kg && b === kb ? 0 : 255);
    } else if (colourType === 6) {
      const s = step / 4;
      word = rgbaWord(to8(sample(at)), to8(sample(at + s)), to8(sample(at + 2 * s)), to8(sample(at + 3 * s)));
    } else if (colourType === 4) {
      const grey = to8(sample(at));
      word = rgbaWord(grey, grey, grey, to8(sample(at + step / 2)));
    } else {
      const value = sample(at), grey = to8(value);
      word = rgbaWord(grey, grey, grey, transparency && value === kr ? 0 : 255);
    }
    pixels[first + x * dx] = word;
  }
}

// `bytes` decoded as the tool decodes them: the 8-bit RGBA pixels, whether the file has an alpha
// channel or a transparent colour, and a palette image's palette ({entries: RGBA words, alphas: how
// many carry the file's alpha, depth}).
// An APNG's frames as well: `frames` (each {rgba, delay} in milliseconds, composited on the canvas
// as the APNG rules say) and `plays` (0: for ever), the first frame being `rgba`.
async function decodePng(bytes, maxPixels) {
  if (!isPng(bytes)) throw new PngError('not a PNG image');
  const { header, palette, transparency, data, animation } = readChunks(bytes);
  const { width, height, colourType, depth } = header;
  const frameCount = animation ? animation.frames.length : 1;
  if (width * height > maxPixels / frameCount)
    throw new PngError(`${frameCount > 1 ? `${frameCount} frames of ` : ''}${width}x${height} ${frameCount > 1 ? 'are' : 'is'} more than ${maxPixels} pixels, the most mervalo takes`);
  const hasAlpha = (colourType & 4) !== 0 || transparency !== null;
  const words = colourType === 3 || (colourType === 0 && depth <= 8) ? sampleWords(header, palette, transparency) : null;
  const kept = colourType === 3
    ? { entries: Array.from(words.subarray(0, palette.length / 3)), alphas: transparency ? transparency.length : 0, depth }
    : null;
  if (!animation) {
    const pixels = await decodedPixels(header, data, words, transparency);
    return { width, height, rgba: new Uint8ClampedArray(pixels.buffer), hasAlpha, palette: kept };
  }
  const canvas = new Uint32Array(width * height), frames = [];
  let disposal = 0, last = null, before = null;
  for (const frame of animation.frames) {
    const patch = await decodedPixels({ ...header, width: frame.width, height: frame.height }, frame.data, words, transparency);
    if (disposal === 1) forEachRow(canvas, width, last, (row) => row.fill(0));
    else if (disposal === 2) canvas.set(before);
    if (frame.disposal === 2) before = canvas.slice();
    forEachRow(canvas, width, frame, (row, y) => {
      const source = patch.subarray(y * frame.width, (y + 1) * frame.width);
      if (!frame.over) row.set(source);
      else for (let x = 0; x < frame.width; ++x) row[x] = drawnOver(source[x], row[x]);
    });
    ({ disposal } = frame);
    last = frame;
    frames.push({ rgba: new Uint8ClampedArray(canvas.slice().buffer), delay: frame.delay });
  }
  // Every frame has alpha when a pixel of one is not opaque (the canvas starts transparent).
  const seeThrough = frames.some(({ rgba }) => rgba.some((v, i) => (i & 3) === 3 && v !== 255));
  return { width, height, rgba: frames[0].rgba, hasAlpha: seeThrough, palette: kept, frames, plays: animation.plays };
}

// Calls `act(row, y)` with each row of `area` ({x, y, width, height}) of a canvas `width` wide.
function forEachRow(canvas, width, area, act) {
  for (let y = 0; y < area.height; ++y) act(canvas.subarray((area.y + y) * width + area.x, (area.y + y) * width + area.x + area.width), y);
}

// `source` drawn over `below` (little-endian RGBA words, neither premultiplied), rounded.
function drawnOver(source, below) {
  const sourceAlpha = source >>> 24;
  if (sourceAlpha === 255) return source;
  if (sourceAlpha === 0) return below;
  const belowWeight = Math.floor((below >>> 24) * (255 - sourceAlpha) / 255), alpha = sourceAlpha + belowWeight;
  const channel = (shift) => Math.floor((((source >>> shift) & 255) * sourceAlpha + ((below >>> shift) & 255) * belowWeight + (alpha >> 1)) / alpha) << shift;
  return (channel(0) | channel(8) | channel(16) | (alpha << 24)) >>> 0;
}

// The pixels (little-endian RGBA words) of the image data `data` of an image with `header`.
async function decodedPixels(header, data, words, transparency) {
  const { width, height, colourType, depth } = header;
  const layout = storedLayout(header);
  const compressed = data.reduce((sum, part) => sum + part.length, 0);
  if (layout.total > mostInflated(compressed + 64))
    throw corrupt(`the file is truncated: ${bytes.length} bytes cannot hold the image data of ${width}x${height} pixels`);
  const raw = await inflateExactly(data, layout.total);

  const pixels = new Uint32Array(width * height);
  const bpp = Math.max(1, (pngChannels[colourType] * depth) >> 3);
  for (const { x0, y0, dx, dy, columns, rows, stride, at } of layout.passes) {
    unfilter(raw, at, stride, rows, bpp);
    for (let y = 0; y < rows; ++y)
      putRow(pixels, raw, at + y * (stride + 1) + 1, columns, (y0 + y * dy) * width + x0, dx, header, words, transparency);
  }
  return pixels;
}

// A chunk of `type` around `body`, with its length and checksum.
function pngChunk(type, body) {
  const out = new Uint8Array(12 + body.length), view = new DataView(out.buffer);
  view.setUint32(0, body.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(body, 8);
  view.setUint32(8 + body.length, (crc32(out.subarray(4, 8 + body.length)) ^ 0xFFFFFFFF) >>> 0);
  return out;
}

// The palette index of every pixel (little-endian RGBA words), as the tool picks them: the first
// entry of its colour and alpha, else for a fully transparent pixel the first fully transparent
// entry; null when some pixel is in no entry.
function paletteIndices(pixels, palette, hasAlpha) {
  const indexOf = new Map();
  let transparent = -1;
  palette.entries.forEach((entry, i) => {
    if (!indexOf.has(entry)) indexOf.set(entry, i);
    if (entry >>> 24 === 0 && transparent < 0) transparent = i;
  });
  const indices = new Uint8Array(pixels.length);
  let last = -1, lastIndex = 0;
  for (let i = 0; i < pixels.length; ++i) {
    const word = hasAlpha ? pixels[i] : (pixels[i] | 0xFF000000) >>> 0;
    if (word !== last) {
      const found = indexOf.get(word);
      if (found !== undefined) lastIndex = found;
      else if (word >>> 24 === 0 && transparent >= 0) lastIndex = transparent;
      else return null;
      last = word;
    }
    indices[i] = lastIndex;
  }
  return indices;
}

// Byte by byte a - b (mod 256) of four bytes in a word.
const bytewiseDifference = (a, b) => ((a | 0x80808080) - (b & 0x7F7F7F7F)) ^ ((a ^ ~b) & 0x80808080);

// The image's rows as a PNG stores them with row filter Up (None on the first row), which turns
// each repeated row of a magnified image into zeros: samples of `channels` bytes from the words.
function filteredTruecolour(pixels, width, height, channels) {
  const stride = width * channels, out = new Uint8Array((stride + 1) * height);
  const row = new Uint32Array(width + 1), rowBytes = new Uint8Array(row.buffer);
  for (let y = 0; y < height; ++y) {
    const line = y * width, above = line - width;
    if (y === 0) row.set(pixels.subarray(0, width));
    else for (let x = 0; x < width; ++x) row[x] = bytewiseDifference(pixels[line + x], pixels[above + x]);
    const at = y * (stride + 1);
    out[at] = y === 0 ? 0 : 2;
    if (channels === 4) {
      out.set(rowBytes.subarray(0, stride), at + 1);
    } else {
      // Four words of R, G, B, A into three of R, G, B, in place.
      let o = 0, x = 0;
      for (; x + 4 <= width; x += 4, o += 3) {
        const p0 = row[x], p1 = row[x + 1], p2 = row[x + 2], p3 = row[x + 3];
        row[o] = (p0 & 0xFFFFFF) | (p1 << 24);
        row[o + 1] = ((p1 >>> 8) & 0xFFFF) | (p2 << 16);
        row[o + 2] = ((p2 >>> 16) & 0xFF) | (p3 << 8);
      }
      const tail = row.slice(x, width), tailBytes = new Uint8Array(tail.buffer);
      for (let i = 0; i < tail.length; ++i) rowBytes.set(tailBytes.subarray(4 * i, 4 * i + 3), 4 * o + 3 * i);
      out.set(rowBytes.subarray(0, stride), at + 1);
    }
  }
  return out;
}

// Palette indices packed `depth` bits each, rows unfiltered.
function packedIndices(indices, width, height, depth) {
  const stride = Math.ceil(width * depth / 8), out = new Uint8Array((stride + 1) * height);
  const perByte = 8 / depth;
  for (let y = 0; y < height; ++y) {
    const at = y * (stride + 1) + 1, line = y * width;
    if (depth === 8) out.set(indices.subarray(line, line + width), at);
    else for (let x = 0; x < width; ++x) out[at + Math.floor(x / perByte)] |= indices[line + x] << (8 - depth * (1 + (x % perByte)));
  }
  return out;
}

async function deflatedRaw(bytes) {
  const stream = new CompressionStream('deflate-raw'), writer = stream.writable.getWriter();
  writer.write(bytes).then(() => writer.close(), () => {});
  const parts = [], reader = stream.readable.getReader();
  let size = 0;
  for (let next = await reader.read(); !next.done; next = await reader.read()) {
    parts.push(next.value);
    size += next.value.length;
  }
  const out = new Uint8Array(size);
  parts.reduce((at, part) => (out.set(part, at), at + part.length), 0);
  return out;
}

// ---- Joining deflate streams made apart: each but the last walked to its final block, which is
// made non-final and followed by an empty stored block, so that the stream ends on a byte boundary
// and the next one goes on from there.

const codeLengthOrder = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
// Extra bits of the length symbols 257 to 285 and of the distance symbols.
const lengthExtraBits = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const distanceExtraBits = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];

// The canonical Huffman code of `lengths` as a table indexed by the stream's next `bits` bits (codes
// come first bit first): each entry symbol << 4 | code length, 0 where no code begins.
function huffmanTable(lengths) {
  const bits = Math.max(1, ...lengths), counts = new Uint16Array(16), next = new Uint16Array(16);
  for (const length of lengths) ++counts[length];
  counts[0] = 0;
  for (let length = 1, code = 0; length <= 15; ++length) next[length] = code = (code + counts[length - 1]) << 1;
  const table = new Uint32Array(1 << bits);
  lengths.forEach((length, symbol) => {
    if (length === 0) return;
    const code = next[length]++;
    let reversed = 0;
    for (let i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    for (let i = reversed; i < table.length; i += 1 << length) table[i] = (symbol << 4) | length;
  });
  return { table, bits };
}

const fixedLiterals = huffmanTable(Array.from({ length: 288 }, (_, s) => (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8)));
const fixedDistances = huffmanTable(new Array(32).fill(5));

// Where the final block of a raw deflate stream begins and where it ends, in bits, found by decoding
// its blocks' codes (nothing is inflated).
function finalBlockBits(stream) {
  let at = 0, buffer = 0, count = 0;
  const need = (n) => {
    for (; count < n; count += 8) {
      if (at >= stream.length) throw new Error('the deflate stream ends early');
      buffer |= stream[at++] << count;
    }
  };
  const take = (n) => {
    need(n);
    const value = buffer & ((1 << n) - 1);
    buffer >>>= n;
    count -= n;
    return value;
  };
  // Near the end a table may be wider than the bits left: read what there is.
  const decode = ({ table, bits }) => {
    while (count < bits && at < stream.length) { buffer |= stream[at++] << count; count += 8; }
    const entry = table[buffer & ((1 << bits) - 1)], length = entry & 15;
    if (entry === 0 || length > count) throw new Error('the deflate stream is corrupt');
    buffer >>>= length;
    count -= length;
    return entry >>> 4;
  };
  for (;;) {
    const start = 8 * at - count, final = take(1), type = take(2);
    if (type === 0) {
      take(count & 7);
      const length = take(16);
      take(16);
      at += length - (count >> 3);
      buffer = count = 0;
    } else {
      let literals = fixedLiterals, distances = fixedDistances;
      if (type === 2) {
        const literalCount = take(5) + 257, distanceCount = take(5) + 1, lengthCodes = take(4) + 4;
        const codeLengths = new Array(19).fill(0);
        for (let i = 0; i < lengthCodes; ++i) codeLengths[codeLengthOrder[i]] = take(3);
        const lengthCode = huffmanTable(codeLengths), lengths = [];
        while (lengths.length < literalCount + distanceCount) {
          const symbol = decode(lengthCode);
          if (symbol < 16) lengths.push(symbol);
          else if (symbol === 16) lengths.push(...new Array(3 + take(2)).fill(lengths[lengths.length - 1]));
          else lengths.push(...new Array(symbol === 17 ? 3 + take(3) : 11 + take(7)).fill(0));
        }
        literals = huffmanTable(lengths.slice(0, literalCount));
        distances = huffmanTable(lengths.slice(literalCount));
      } else if (type !== 1) throw new Error('the deflate stream is corrupt');
      for (let symbol = decode(literals); symbol !== 256; symbol = decode(literals)) {
        if (symbol < 256) continue;
        take(lengthExtraBits[symbol - 257]);
        take(distanceExtraBits[decode(distances)]);
      }
    }
    if (final) return { start, end: 8 * at - count };
  }
}

// The raw deflate stream with its final block made non-final and an empty stored block after it
// (three zero bits, zero bits to the byte, 00 00 FF FF), ready for another stream to follow.
function openEnded(stream) {
  const { start, end } = finalBlockBits(stream);
  const out = new Uint8Array(Math.ceil((end + 3) / 8) + 4);
  out.set(stream.subarray(0, Math.ceil(end / 8)));
  out[start >> 3] &= ~(1 << (start & 7));
  out[end >> 3] &= (1 << (end & 7)) - 1;
  out.set([0xFF, 0xFF], out.length - 2);
  return out;
}

// ---- Adler-32 of parts made apart, joined.

const adlerBase = 65521;

function adler32(bytes) {
  let a = 1, b = 0;
  // 5552 bytes at most between reductions keep the sums within 32 bits.
  for (let at = 0; at < bytes.length;) {
    for (const end = Math.min(bytes.length, at + 5552); at < end; ++at) {
      a += bytes[at];
      b += a;
    }
    a %= adlerBase;
    b %= adlerBase;
  }
  return ((b << 16) | a) >>> 0;
}

// The Adler-32 of two parts from the Adler-32 of each and the length of the second.
function adler32Joined(first, second, secondLength) {
  const remainder = secondLength % adlerBase, a1 = first & 0xFFFF, a2 = second & 0xFFFF;
  const a = (a1 + a2 + adlerBase - 1) % adlerBase;
  const b = ((remainder * a1) % adlerBase + (first >>> 16) + (second >>> 16) + adlerBase - remainder) % adlerBase;
  return ((b << 16) | a) >>> 0;
}

// ---- A PNG written in bands of rows, each band filtered and deflated on a worker of its own, as
// the tool writes it: the source's palette where the result fits it, else 8-bit RGB, or RGBA when
// the source has alpha.

// One band of `rows` rows of `width` RGBA pixels as an IDAT chunk of its own (its first row's filter
// refers to no row above), with the Adler-32 and length of its filtered bytes; the first band's
// chunk begins the zlib stream, and every band's but the last leaves it open. Null when the source
// has a palette (from decodePng) and some pixel of the band is in none of its entries.
async function encodedBand({ width, rows, rgba, hasAlpha, palette, first, last }) {
  const pixels = new Uint32Array(rgba, 0, width * rows);
  const indices = palette ? paletteIndices(pixels, palette, hasAlpha) : null;
  if (palette && !indices) return null;
  const filtered = indices ? packedIndices(indices, width, rows, palette.depth)
    : filteredTruecolour(pixels, width, rows, hasAlpha ? 4 : 3);
  const deflated = await deflatedRaw(filtered);
  const stream = last ? deflated : openEnded(deflated);
  const body = new Uint8Array((first ? 2 : 0) + stream.length);
  // The zlib header: deflate with a 32 KiB window, no dictionary.
  if (first) body.set([0x78, 0x01]);
  body.set(stream, first ? 2 : 0);
  return { chunk: pngChunk('IDAT', body), adler: adler32(filtered), length: filtered.length };
}

// The PNG of width x height pixels from its bands (from encodedBand, in order), written as a result
// of a source with `hasAlpha` and `palette` (null: not written with one).
function pngOfBands(width, height, hasAlpha, palette, bands) {
  const header = new Uint8Array(13), view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = palette ? palette.depth : 8;
  header[9] = palette ? 3 : hasAlpha ? 6 : 2;
  const parts = [new Uint8Array(pngSignature), pngChunk('IHDR', header)];
  if (palette) {
    const entries = new Uint8Array(palette.entries.length * 3), alphas = new Uint8Array(palette.alphas);
    palette.entries.forEach((word, i) => {
      entries.set([word & 0xFF, (word >>> 8) & 0xFF, (word >>> 16) & 0xFF], 3 * i);
      if (i < alphas.length) alphas[i] = word >>> 24;
    });
    parts.push(pngChunk('PLTE', entries));
    if (alphas.length > 0) parts.push(pngChunk('tRNS', alphas));
  }
  const adler = bands.slice(1).reduce((sum, band) => adler32Joined(sum, band.adler, band.length), bands[0].adler);
  const trailer = new Uint8Array(4);
  new DataView(trailer.buffer).setUint32(0, adler);
  parts.push(...bands.map((band) => band.chunk), pngChunk('IDAT', trailer), pngChunk('IEND', new Uint8Array(0)));
  return parts;
}

// The PNG's parts that the tool writes for width x height RGBA pixels `data` decoded from a PNG
// with `facts` ({hasAlpha, palette} from decodePng; none for another image: alpha when some pixel
// is not opaque). `encodeBands(palette, hasAlpha)` gives the bands (from encodedBand, null where
// the palette does not fit): with the source's palette where every band fits it, else without.
async function pngParts(width, height, data, facts, encodeBands) {
  const { hasAlpha, palette } = facts ?? { hasAlpha: data.some((v, i) => (i & 3) === 3 && v !== 255), palette: null };
  let used = palette, bands = await encodeBands(used, hasAlpha);
  if (used && bands.some((band) => !band)) {
    used = null;
    bands = await encodeBands(null, hasAlpha);
  }
  return pngOfBands(width, height, hasAlpha, used, bands);
}

// ---- APNG: frames written as PNGs of one colour type joined into one file.

const bigEndian32 = (...values) => {
  const bytes = new Uint8Array(4 * values.length), view = new DataView(bytes.buffer);
  values.forEach((value, i) => view.setUint32(4 * i, value));
  return bytes;
};

// The APNG of frames, each the parts pngParts gives (all of one size, colour type and palette), shown
// `delays` milliseconds each and played `plays` times (0: for ever). Every frame covers the canvas
// and replaces it; the first is the image a still reader shows.
function apngOfFrames(framesParts, delays, plays) {
  const chunksOf = (parts) => parts.slice(1).map((part) => ({ type: String.fromCharCode(...part.subarray(4, 8)), part }));
  const first = chunksOf(framesParts[0]), header = first[0].part.subarray(8, 21);
  const [width, height] = [0, 4].map((at) => new DataView(header.buffer, header.byteOffset).getUint32(at));
  const out = [new Uint8Array(pngSignature), ...first.filter(({ type }) => !['IDAT', 'IEND'].includes(type)).map(({ part }) => part),
    pngChunk('acTL', bigEndian32(framesParts.length, plays))];
  let sequence = 0;
  framesParts.forEach((parts, k) => {
    // The delay in milliseconds, or in hundredths of a second when that does not fit in 16 bits.
    const [numerator, denominator] = delays[k] <= 0xFFFF ? [delays[k], 1000] : [Math.min(0xFFFF, Math.round(delays[k] / 10)), 100];
    const control = new Uint8Array(26);
    control.set(bigEndian32(sequence++, width, height, 0, 0));
    new DataView(control.buffer).setUint16(20, numerator);
    new DataView(control.buffer).setUint16(22, denominator);
    out.push(pngChunk('fcTL', control));
    for (const { type, part } of chunksOf(parts)) {
      if (type !== 'IDAT') continue;
      if (k === 0) out.push(part);
      else {
        const body = new Uint8Array(part.length - 8);
        body.set(bigEndian32(sequence++));
        body.set(part.subarray(8, part.length - 4), 4);
        out.push(pngChunk('fdAT', body));
      }
    }
  });
  out.push(pngChunk('IEND', new Uint8Array(0)));
  return out;
}

// The colour type of the PNG that pngParts gives.
const partsColourType = (parts) => parts[1][17];
