// The page's worker: renders a band of rows with its own instance of the WebAssembly module, and
// decodes and encodes PNG, one job at a time, so that the page stays responsive on a large image.
'use strict';

let compiled = null, instance = null;

// Result rows [first, end) of the request on the source (handed over with the job when the module
// does not hold it yet), and the time the module took. Each image is handed over once for all the
// bands of its renders that this worker renders.
function scaleRows({ source, width, height, rgba, texts, first, end }) {
  if (rgba) instance.holdSource(source, width, height, rgba);
  if (instance.heldSource !== source) throw new Error('the worker lost the image it renders');
  const { width: outWidth, rows, rgba: out, milliseconds } = instance.scaleRows(texts, first, end);
  return { reply: { width: outWidth, rows, rgba: out.buffer, milliseconds }, transfer: [out.buffer] };
}

// Renders a small image once with every filter, so that the engine has compiled their code before
// the first render the page times.
function warmUp() {
  const width = 40, height = 8, rgba = new Uint8Array(width * height * 4).map((_, i) => (i * 37) % 251);
  instance.holdSource('warm-up', width, height, rgba);
  for (const { flag } of instance.filters()) instance.scaleRows(requestTexts(flag), 0, 1 << 30);
}

const jobs = {
  init({ module }) {
    compiled = module;
    instance = new ModuleInstance(compiled);
    warmUp();
    return { reply: { maxPixels: instance.exports.web_max_pixels() } };
  },
  rows(job) {
    try {
      return scaleRows(job);
    } catch (failure) {
      // A trap (memory ran out inside the pipeline) leaves the module's state unknown: start afresh.
      if (failure instanceof WebAssembly.RuntimeError) {
        instance = new ModuleInstance(compiled);
        throw new Error('not enough memory to render this image here');
      }
      throw failure;
    }
  },
  findGrid({ source, width, height, rgba }) {
    if (rgba) instance.holdSource(source, width, height, rgba);
    return { reply: instance.findGrid() };
  },
  async decode({ bytes, maxPixels }) {
    const { width, height, rgba, hasAlpha, palette, frames, plays } = await decodePng(new Uint8Array(bytes), maxPixels);
    if (frames) {
      const sent = frames.map(({ rgba: pixels, delay }) => ({ rgba: pixels.buffer, delay }));
      return { reply: { width, height, hasAlpha, palette, frames: sent, plays }, transfer: sent.map((frame) => frame.rgba) };
    }
    return { reply: { width, height, rgba: rgba.buffer, hasAlpha, palette }, transfer: [rgba.buffer] };
  },
  async encodeBand(band) {
    const encoded = await encodedBand(band);
    return encoded ? { reply: encoded, transfer: [encoded.chunk.buffer] } : { reply: { unfit: true } };
  },
};

self.onmessage = async ({ data }) => {
  const state = () => ({ id: data.id, memory: instance.memoryBytes, heldSource: instance.heldSource });
  try {
    const { reply, transfer = [] } = await jobs[data.op](data);
    self.postMessage({ ...state(), ...reply }, transfer);
  } catch (failure) {
    self.postMessage({ ...state(), error: failure.message || String(failure) });
  }
};
