// One instance of the WebAssembly module and the calls over it that the page, its workers and the
// npm package make: the request's texts, its plan (the result's size, or the tool's refusal), and
// renders of result rows from a source image the instance holds.
'use strict';

// {width, height, data} of an ImageData or alike, checked: a view of RGBA bytes, four per pixel.
function checkedImage(image) {
  const { width, height, data } = image || {};
  if (!(width > 0 && height > 0 && ArrayBuffer.isView(data) && data.BYTES_PER_ELEMENT === 1 &&
        data.length === width * height * 4))
    throw new TypeError('expected an ImageData (or {width, height, data} with RGBA bytes)');
  return { width, height, data };
}

// The texts web_plan and web_scale_rows take, as the tool's options spell them ('' for none): the
// chain as -f takes it, --edge, --tile, --tile-gap and --crop. A tile or crop may be given as an
// object: {width, height} or {width, height, left, top}.
function requestTexts(chain, options = {}) {
  const { edge = 'clamp', tile, tileGap, crop } = options ?? {};
  const geometry = (value) => value === undefined || value === null ? ''
    : typeof value !== 'object' ? String(value)
    : `${value.width}x${value.height}` + (value.left || value.top ? `+${value.left ?? 0}+${value.top ?? 0}` : '');
  const gapText = tileGap === undefined || tileGap === null ? ''
    : typeof tileGap === 'object' ? `${tileGap.x}x${tileGap.y}` : String(tileGap);
  return [Array.isArray(chain) ? chain.join(',') : String(chain), String(edge), geometry(tile), gapText, geometry(crop)];
}

// Whether the texts ask for the grid found from the image (--tile auto).
const findsGrid = (texts) => texts[2].trim().toLowerCase() === 'auto';

class ModuleInstance {
  constructor(compiled) {
    this.exports = new WebAssembly.Instance(compiled, {}).exports;
    this.exports._initialize();
    this.heldSource = null;  // the caller's key of the source image the module holds
  }

  get memoryBytes() {
    return this.exports.memory.buffer.byteLength;
  }

  bytes() {
    return new Uint8Array(this.exports.memory.buffer);
  }

  text(address) {
    const bytes = this.bytes();
    return new TextDecoder().decode(bytes.subarray(address, bytes.indexOf(0, address)));
  }

  // Runs `call` with NUL-terminated copies of `texts` in the module's memory, released after it.
  withTexts(texts, call) {
    const { web_buffer, web_release } = this.exports;
    const addresses = texts.map((value) => {
      const encoded = new TextEncoder().encode(value);
      const address = web_buffer(encoded.length + 1) >>> 0;
      if (address === 0) throw new Error('out of memory');
      this.bytes().set(encoded, address);
      this.bytes()[address + encoded.length] = 0;
      return address;
    });
    try {
      return call(addresses);
    } finally {
      addresses.forEach(web_release);
    }
  }

  // Every filter: {name, flag (as -f spells it), scale, id (the library's number)}.
  filters() {
    return this.text(this.exports.web_filters() >>> 0).trim().split('\n').map((line) => line.split('\t'))
      .map(([name, flag, scale, id]) => ({ name, flag, scale: Number(scale), id: Number(id) }));
  }

  // The result's size of the request (from requestTexts) on a width x height image, the memory one
  // render of it needs, and its grid and region as parsed; throws the tool's refusal.
  plan(texts, width, height) {
    return this.withTexts(texts, (addresses) => {
      const at = this.exports.web_plan(...addresses, width, height) >>> 0;
      const [error, outWidth, outHeight, peakMib, tiled, cellWidth, cellHeight, left, top, gapX, gapY, cropped,
        cropLeft, cropTop, cropWidth, cropHeight] = new Uint32Array(this.exports.memory.buffer, at, 16);
      if (error !== 0) throw new Error(this.text(error));
      return { width: outWidth, height: outHeight, peakBytes: peakMib * 2 ** 20,
        grid: tiled ? { width: cellWidth, height: cellHeight, left, top, gapX, gapY } : null,
        crop: cropped ? { left: cropLeft, top: cropTop, width: cropWidth, height: cropHeight } : null };
    });
  }

  // The grid of the held source as --tile auto finds it: {tile, gap, message} (tile null when none
  // was found; message as the tool prints it).
  findGrid() {
    const at = this.exports.web_find_grid() >>> 0;
    const [message, tile, gap] = new Uint32Array(this.exports.memory.buffer, at, 4);
    return { tile: tile === 0 ? null : this.text(tile), gap: this.text(gap), message: this.text(message) };
  }

  // The texts with --tile auto replaced by the grid found in the held source; throws when none is.
  // (A gap beside auto is left for the plan to refuse.)
  withFoundGrid(texts) {
    if (!findsGrid(texts) || texts[3] !== '') return texts;
    const { tile, gap, message } = this.findGrid();
    if (tile === null) throw new Error(message);
    return [texts[0], texts[1], tile, gap, texts[4]];
  }

  // Copies width x height RGBA pixels in as the source of the renders that follow, known by `key`.
  holdSource(key, width, height, rgba) {
    this.heldSource = null;
    const address = this.exports.web_source(width, height) >>> 0;
    this.bytes().set(new Uint8Array(rgba.buffer ?? rgba, rgba.byteOffset ?? 0, width * height * 4), address);
    this.exports.web_source_written();
    this.heldSource = key;
  }

  // Result rows [first, end) of the request on the held source: {width, rows, rgba, milliseconds};
  // rgba is a copy, or `into` (a Uint8Array of exactly those rows' bytes) with the rows copied in.
  scaleRows(texts, first, end, into = null) {
    return this.withTexts(texts, (addresses) => {
      const started = performance.now();
      const at = this.exports.web_scale_rows(...addresses, first, end) >>> 0;
      const milliseconds = performance.now() - started;
      const [error, width, rows, pixels] = new Uint32Array(this.exports.memory.buffer, at, 4);
      if (error !== 0) throw new Error(this.text(error));
      const rendered = this.bytes().subarray(pixels, pixels + width * rows * 4);
      if (into) into.set(rendered);
      return { width, rows, rgba: into ?? rendered.slice(), milliseconds };
    });
  }
}
