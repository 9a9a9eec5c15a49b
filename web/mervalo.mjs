// mervalo's filters in JavaScript: the WebAssembly module the page runs (the filters and the tool's
// pipeline, so that every result is exactly what `mervalo scale` writes), on the calling thread or
// on a pool of workers, and the page's PNG codec. Runs in Node, browsers and workers; the module
// is inside the package.
import { mervaloBuild, moduleBase64 } from './dist/build.mjs';
import { ModuleInstance, checkedImage, findsGrid, requestTexts } from './dist/instance.mjs';
import { decodePng, encodedBand, pngParts } from './dist/png.mjs';

export const version = mervaloBuild.version;

const folded = (name) => name.toLowerCase().replace(/[^a-z0-9]/g, '');

// Every filter: its name in chains, its full name, its scale and the other names a chain takes for
// it (any spelling that differs only in case and punctuation works too).
export const filters = Object.freeze(mervaloBuild.filters.map(({ name, flag, scale, id }) => Object.freeze({
  id: flag, name, scale, aliases: Object.freeze([...new Set([folded(name), String(id)])].filter((alias) => alias !== flag)),
})));

const inNode = typeof process === 'object' && typeof process.versions?.node === 'string';

function moduleBytes() {
  if (inNode) return Buffer.from(moduleBase64, 'base64');
  const text = atob(moduleBase64), bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

let compiling = null;
const compiledModule = () => (compiling ??= WebAssembly.compile(moduleBytes()));

// A module's memory never shrinks: the calling thread's instance is dropped after a render that
// grew it past this, so that a large image's memory is free again.
const recycleBytes = 256 << 20;
let callerInstance = null;

async function instance() {
  const compiled = await compiledModule();
  return (callerInstance ??= new ModuleInstance(compiled));
}

// What the tool knows of an image from its PNG file (alpha, the palette), carried from a decoded
// image to its results, so that encode writes them as the tool writes them.
const pngFacts = new WeakMap();

function resultOf(source, data, width, height) {
  const image = { data, width, height };
  if (pngFacts.has(source)) pngFacts.set(image, pngFacts.get(source));
  return image;
}

// The plan of a request: its texts (with the grid found for tile 'auto') and the result's size, or
// the tool's refusal thrown.
async function planned(image, chain, options) {
  const { width, height, data } = checkedImage(image), rendering = await instance();
  let texts = requestTexts(chain, options);
  if (findsGrid(texts)) {
    rendering.holdSource(null, width, height, data);
    texts = rendering.withFoundGrid(texts);
  }
  return { texts, ...rendering.plan(texts, width, height) };
}

// The bytes a result is written into: options.into (the caller's, reused across renders, so that
// no fresh memory is touched) or new ones.
function resultBytes(plan, options) {
  const bytes = 4 * plan.width * plan.height, into = options?.into;
  if (into === undefined) return new Uint8ClampedArray(bytes);
  const data = into?.data ?? into;
  if (!(data instanceof Uint8ClampedArray)) throw new TypeError('into expects a Uint8ClampedArray or an ImageData');
  if (data.length !== bytes)
    throw new RangeError(`into holds ${data.length} bytes; the ${plan.width}x${plan.height} result needs ${bytes}`);
  return data;
}

// `image` through `chain` (as -f takes it: "hq3x", "hq2x,hq2x" or an array) with options.edge
// ("clamp", "wrap" or "#rrggbb"), options.tile ("WxH", "WxH+X+Y" or "auto": cell by cell),
// options.tileGap ("G" or "GXxGY") and options.crop ("WxH+X+Y": that region only), on the calling thread.
export async function scale(image, chain, options) {
  const rendering = await instance();
  try {
    const plan = await planned(image, chain, options);
    const { width, height, data } = checkedImage(image);
    const result = resultBytes(plan, options);
    rendering.holdSource(null, width, height, data);
    rendering.scaleRows(plan.texts, 0, plan.height, result);
    return resultOf(image, result, plan.width, plan.height);
  } catch (failure) {
    // A trap (memory ran out inside the pipeline) leaves the instance's state unknown.
    if (!(failure instanceof WebAssembly.RuntimeError)) throw failure;
    callerInstance = null;
    throw new Error('not enough memory to render this image here');
  } finally {
    if (rendering.memoryBytes > recycleBytes && callerInstance === rendering) callerInstance = null;
  }
}

// A PNG file's bytes decoded as the tool decodes them: {data, width, height}, RGBA.
export async function decode(bytes) {
  const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  if (!(view instanceof Uint8Array)) throw new TypeError('expected the bytes of a PNG file (a Uint8Array or ArrayBuffer)');
  const maxPixels = (await instance()).exports.web_max_pixels();
  const { width, height, rgba, hasAlpha, palette } = await decodePng(view, maxPixels);
  const image = { data: rgba, width, height };
  pngFacts.set(image, { hasAlpha, palette });
  return image;
}

// The PNG file the tool writes for `image` (a Uint8Array): a decoded image's results keep its
// palette where they fit it and its alpha channel; another image has alpha when a pixel is not opaque.
export async function encode(image) {
  const { width, height, data } = checkedImage(image);
  const encodeBands = async (palette, hasAlpha) => [await encodedBand({ width, rows: height,
    rgba: data.slice().buffer, hasAlpha, palette, first: true, last: true })];
  const parts = await pngParts(width, height, data, pngFacts.get(image), encodeBands);
  const png = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  parts.reduce((at, part) => (png.set(part, at), at + part.length), 0);
  return png;
}

// ---- A pool of workers, each with an instance of the module, that render a band of rows each.

async function defaultPoolSize() {
  if (globalThis.navigator?.hardwareConcurrency) return navigator.hardwareConcurrency;
  return inNode ? (await import('node:os')).availableParallelism() : 2;
}

// A worker running pool_worker.mjs, the same calls over worker_threads and Worker.
async function startWorker() {
  const script = new URL('./pool_worker.mjs', import.meta.url);
  if (inNode) {
    const { Worker } = await import('node:worker_threads');
    const worker = new Worker(script);
    return { post: (message) => worker.postMessage(message), terminate: () => worker.terminate(),
      onMessage: (handle) => worker.on('message', handle), onError: (handle) => worker.on('error', handle),
      // An idle pool does not keep Node running.
      busy: (busy) => (busy ? worker.ref() : worker.unref()) };
  }
  const worker = new Worker(script, { type: 'module' });
  return { post: (message) => worker.postMessage(message), terminate: () => worker.terminate(),
    onMessage: (handle) => worker.addEventListener('message', (event) => handle(event.data)),
    onError: (handle) => worker.addEventListener('error', (event) => { event.preventDefault(); handle(new Error(event.message)); }),
    busy: () => {} };
}

class WorkerPool {
  constructor(size) {
    this.size = size;
    this.workers = new Set();
    this.idle = [];
    this.queue = [];
    this.started = null;
    this.closed = false;
  }

  start() {
    return (this.started ??= (async () => {
      const size = this.size ?? await defaultPoolSize(), module = await compiledModule();
      this.size = size;
      for (let i = 0; i < size; ++i) this.idle.push(await this.spawn(module));
    })());
  }

  async spawn(module) {
    const worker = await startWorker();
    this.workers.add(worker);
    worker.onMessage((reply) => this.finished(worker, reply));
    worker.onError((error) => this.failed(worker, error));
    worker.post({ op: 'init', module });
    worker.busy(false);
    return worker;
  }

  // Renders rows [first, end) on the next free worker.
  rows(job) {
    return new Promise((resolve, reject) => {
      this.queue.push({ job, resolve, reject });
      this.dispatch();
    });
  }

  dispatch() {
    while (this.idle.length > 0 && this.queue.length > 0) {
      const worker = this.idle.pop(), task = this.queue.shift();
      worker.task = task;
      worker.busy(true);
      worker.post({ op: 'rows', ...task.job });
    }
  }

  finished(worker, reply) {
    const { task } = worker;
    if (!task) return;
    worker.task = null;
    worker.busy(false);
    this.idle.push(worker);
    this.dispatch();
    if (reply.error) task.reject(new Error(reply.error));
    else task.resolve(reply);
  }

  // A worker that died (out of memory?) is replaced; its render fails.
  async failed(worker, error) {
    const { task } = worker;
    worker.terminate();
    this.workers.delete(worker);
    if (task) task.reject(new Error(`a worker stopped: ${error.message}`));
    if (!this.closed) {
      this.idle.push(await this.spawn(await compiledModule()));
      this.dispatch();
    }
  }

  // As scale, in one band of rows per worker: the same bytes.
  async scale(image, chain, options) {
    if (this.closed) throw new Error('the pool is closed');
    const plan = await planned(image, chain, options);
    await this.start();
    const { width, height, data } = checkedImage(image);
    const bands = Math.max(1, Math.min(this.size, plan.height)), rowBytes = 4 * plan.width;
    const result = resultBytes(plan, options);
    await Promise.all(Array.from({ length: bands }, async (_, k) => {
      const first = Math.floor(plan.height * k / bands), end = Math.floor(plan.height * (k + 1) / bands);
      const band = await this.rows({ width, height, rgba: data, texts: plan.texts, first, end });
      result.set(band.rgba, first * rowBytes);
    }));
    return resultOf(image, result, plan.width, plan.height);
  }

  close() {
    this.closed = true;
    for (const worker of this.workers) {
      worker.terminate();
      worker.task?.reject(new Error('the pool is closed'));
    }
    this.workers.clear();
    this.idle = [];
    for (const { reject } of this.queue.splice(0)) reject(new Error('the pool is closed'));
  }
}

// A pool of `size` workers (by default one per core) whose scale renders like scale, in bands at once.
export function pool(size) {
  if (size !== undefined && !(Number.isInteger(size) && size > 0))
    throw new RangeError(`a pool has a whole number of workers, 1 or more, not ${size}`);
  const workers = new WorkerPool(size);
  return Object.freeze({
    scale: (image, chain, options) => workers.scale(image, chain, options),
    close: () => workers.close(),
  });
}
