// The page's worker: renders a band of rows with its own instance of the WebAssembly module, and
// decodes and encodes PNG, one job at a time, so that the page stays responsive on a large image.
'use strict';

let compiled = null, instance = null;

function instantiate() {
  instance = new WebAssembly.Instance(compiled, {});
  instance.exports._initialize();
}

const memoryBytes = () => new Uint8Array(instance.exports.memory.buffer);

function text(address) {
  const bytes = memoryBytes(), end = bytes.indexOf(0, address);
  return new TextDecoder().decode(bytes.subarray(address, end));
}

// A NUL-terminated copy of `value` in the module's memory.
function place(value) {
  const encoded = new TextEncoder().encode(value);
  const address = instance.exports.web_buffer(encoded.length + 1) >>> 0;
  if (address === 0) throw new Error('out of memory');
  memoryBytes().set(encoded, address);
  memoryBytes()[address + encoded.length] = 0;
  return address;
}

// The page's key of the source image the module holds: each image is handed over once for all
// the bands of its renders that this worker renders.
let heldSource = null;

function holdSource(key, width, height, rgba) {
  heldSource = null;
  const address = instance.exports.web_source(width, height) >>> 0;
  memoryBytes().set(new Uint8Array(rgba.buffer ?? rgba, rgba.byteOffset ?? 0, width * height * 4), address);
  instance.exports.web_source_written();
  heldSource = key;
}

// Result rows [first, end) of the request on the source (handed over with the job when the module
// does not hold it yet), and the time the module took.
function scaleRows({ source, width, height, rgba, chain, edge, tile, first, end }) {
  if (rgba) holdSource(source, width, height, rgba);
  if (heldSource !== source) throw new Error('the worker lost the image it renders');
  const { web_release, web_scale_rows } = instance.exports;
  const texts = [chain, edge, tile].map(place);
  try {
    const started = performance.now();
    const result = web_scale_rows(texts[0], texts[1], texts[2], first, end) >>> 0;
    const milliseconds = performance.now() - started;
    const [error, outWidth, rows, pixels] = new Uint32Array(instance.exports.memory.buffer, result, 4);
    if (error !== 0) throw new Error(text(error));
    const out = memoryBytes().slice(pixels, pixels + outWidth * rows * 4);
    return { reply: { width: outWidth, rows, rgba: out.buffer, milliseconds }, transfer: [out.buffer] };
  } finally {
    texts.forEach(web_release);
  }
}

// Renders a small image once with every filter, so that the engine has compiled their code before
// the first render the page times.
function warmUp() {
  const width = 40, height = 8, rgba = new Uint8Array(width * height * 4).map((_, i) => (i * 37) % 251);
  holdSource('warm-up', width, height, rgba.buffer);
  for (const line of text(instance.exports.web_filters()).trim().split('\n'))
    scaleRows({ source: 'warm-up', chain: line.split('\t')[1], edge: 'clamp', tile: '', first: 0, end: 1 << 30 });
}

const jobs = {
  init({ module }) {
    compiled = module;
    instantiate();
    warmUp();
    return { reply: { maxPixels: instance.exports.web_max_pixels() } };
  },
  rows(job) {
    try {
      return scaleRows(job);
    } catch (failure) {
      // A trap (memory ran out inside the pipeline) leaves the module's state unknown: start afresh.
      if (failure instanceof WebAssembly.RuntimeError) {
        heldSource = null;
        instantiate();
        throw new Error('not enough memory to render this image here');
      }
      throw failure;
    }
  },
  async decode({ bytes, maxPixels }) {
    const { width, height, rgba, hasAlpha, palette } = await decodePng(new Uint8Array(bytes), maxPixels);
    return { reply: { width, height, rgba: rgba.buffer, hasAlpha, palette }, transfer: [rgba.buffer] };
  },
  async encodeBand(band) {
    const encoded = await encodedBand(band);
    return encoded ? { reply: encoded, transfer: [encoded.chunk.buffer] } : { reply: { unfit: true } };
  },
};

self.onmessage = async ({ data }) => {
  try {
    const { reply, transfer = [] } = await jobs[data.op](data);
    self.postMessage({ id: data.id, memory: instance.exports.memory.buffer.byteLength, heldSource, ...reply }, transfer);
  } catch (failure) {
    self.postMessage({ id: data.id, memory: instance.exports.memory.buffer.byteLength, heldSource,
      error: failure.message || String(failure) });
  }
};
