// The page: globalThis.mervalo (the same rendering the tool does, in workers) and the controls
// over it. `mervaloBuild` ({version, filters: [{name, flag, scale}]}) comes from the module itself,
// written in when the page is put together.
'use strict';

const $ = (id) => document.getElementById(id);
const base64Bytes = (text) => Uint8Array.from(atob(text.trim()), (c) => c.charCodeAt(0));
const mib = (bytes) => Math.ceil(bytes / (1 << 20));

// ---- Workers: one per core, each with its own instance of the module; jobs wait in one queue. A
// render is split into bands of rows that the workers render at once.

const workerUrl = URL.createObjectURL(new Blob([$('mervalo-worker').textContent], { type: 'text/javascript' }));
const modulePromise = WebAssembly.compile(base64Bytes($('mervalo-module').textContent));
const workerCount = Math.max(1, navigator.hardwareConcurrency || 2);
// The memory the workers' renders may hold together, so that fewer bands of a large image run at
// once. A module's memory never shrinks: a worker whose memory grew past `recycleBytes`, or past
// what the workers may keep together between renders, `workersKeep`, is replaced.
const renderBudget = 2 ** 31;
const recycleBytes = 256 << 20;
const workersKeep = 768 << 20;
// Everything the tab keeps (the image, the results on screen, a render in flight) stays within this.
const tabBudget = 2.5 * 2 ** 30;

class Cancelled extends Error {}

const pool = {
  idle: [],
  queue: [],
  running: 0,
  runningBytes: 0,
  nextId: 1,
  ready: null,
  planner: null,  // an instance of the module on this thread, for web_plan

  start() {
    this.ready = modulePromise.then((module) => {
      this.planner = new ModuleInstance(module);
      return Promise.all(Array.from({ length: workerCount }, () => this.spawn(module)));
    }).then((limits) => limits[0]);
    return this.ready;
  },

  // A worker with the module instantiated; resolves to the module's pixel limit.
  spawn(module) {
    const worker = new Worker(workerUrl);
    return new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => {
        if (data.error) return reject(new Error(data.error));
        worker.onmessage = ({ data: reply }) => this.finished(worker, reply);
        worker.onerror = () => this.failed(worker);
        this.memories.set(worker, data.memory);
        keep('workers', this.workerBytes());
        this.release(worker);
        resolve(data.maxPixels);
      };
      worker.onerror = (event) => reject(new Error(event.message || 'the worker did not start'));
      worker.postMessage({ id: 0, op: 'init', module });
    });
  },

  // Runs `op` on the next free worker once the memory of the jobs running leaves room for its
  // `bytes`; `tag` lets cancel() drop it while it still waits. A `source` ({key, rgba}) goes with the
  // job only to a worker that does not hold it already.
  submit(op, data, { transfer = [], tag = null, bytes = 0, source = null } = {}) {
    return new Promise((resolve, reject) => {
      this.queue.push({ id: this.nextId++, op, data, transfer, tag, bytes, source, resolve, reject });
      this.dispatch();
    });
  },

  cancel(tag) {
    const dropped = this.queue.filter((job) => job.tag === tag);
    this.queue = this.queue.filter((job) => job.tag !== tag);
    for (const job of dropped) job.reject(new Cancelled());
  },

  dispatch() {
    while (this.idle.length > 0 && this.queue.length > 0) {
      const job = this.queue[0];
      if (this.running > 0 && this.runningBytes + job.bytes > renderBudget) return;
      this.queue.shift();
      const worker = this.idle.pop();
      worker.job = job;
      ++this.running;
      this.runningBytes += job.bytes;
      const message = { id: job.id, op: job.op, ...job.data };
      if (job.source) {
        message.source = job.source.key;
        if (worker.heldSource !== job.source.key) message.rgba = job.source.rgba;
        worker.heldSource = job.source.key;
      }
      worker.postMessage(message, job.transfer);
    }
  },

  release(worker) {
    worker.job = null;
    this.idle.push(worker);
    this.dispatch();
  },

  // The job's worker is free again, or replaced by a fresh one when it died or holds much memory.
  done(worker, alive) {
    --this.running;
    this.runningBytes -= worker.job.bytes;
    if (alive && worker.memory <= recycleBytes && this.workerBytes() <= workersKeep) return this.release(worker);
    this.replace(worker);
  },

  // Idle workers whose modules grew are replaced by fresh ones, so that their memory is free.
  shed() {
    const grown = this.idle.filter((worker) => worker.memory > 16 << 20);
    this.idle = this.idle.filter((worker) => !grown.includes(worker));
    for (const worker of grown) this.replace(worker);
  },

  replace(worker) {
    worker.terminate();
    this.memories.delete(worker);
    keep('workers', this.workerBytes());
    modulePromise.then((module) => this.spawn(module));
  },

  // The memory of every worker's module as each last reported it.
  memories: new Map(),
  workerBytes() {
    return [...this.memories.values()].reduce((sum, bytes) => sum + bytes, 0);
  },

  finished(worker, reply) {
    const { job } = worker;
    worker.memory = reply.memory;
    worker.heldSource = reply.heldSource;
    this.memories.set(worker, reply.memory);
    keep('workers', this.workerBytes());
    this.done(worker, true);
    if (reply.error) job.reject(new Error(reply.error));
    else job.resolve(reply);
  },

  // A worker that died (out of memory in the browser) is replaced; its job fails.
  failed(worker) {
    const { job } = worker;
    if (!job) return;
    this.done(worker, false);
    job.reject(new Error('the browser stopped the render (out of memory?)'));
  },
};

// ---- The memory the tab keeps: what each holder (the image, a canvas, a render in flight) has.

const kept = new Map();
const keptBytes = () => [...kept.values()].reduce((sum, bytes) => sum + bytes, 0);
const keep = (holder, bytes) => (bytes > 0 ? kept.set(holder, bytes) : kept.delete(holder));

class TooLarge extends Error {}

// ---- The scripting interface.

// What the tool knows of an image from its PNG file (an alpha channel or a transparent colour, the
// palette), carried from a decoded image to its results so that they are written as the tool writes them.
const pngFacts = new WeakMap();

// A key for each image rendered from, by which the workers tell whether they hold it. An image's
// pixels are taken as they are at its first render.
const sourceKeys = new WeakMap();
let lastSourceKey = 0;
function sourceKey(image) {
  if (!sourceKeys.has(image)) sourceKeys.set(image, ++lastSourceKey);
  return sourceKeys.get(image);
}

// What a render of `chain` on a width x height image makes and needs, or the tool's refusal.
async function planRender(width, height, chain, options = {}) {
  await pool.ready;
  const texts = requestTexts(chain, options);
  return { texts, ...pool.planner.plan(texts, width, height) };
}

// What a worker holds at most rendering one of `bands` bands of `plan` from a source of
// `sourceBytes`: the module's render of its rows (the module's own estimate), the rows, and the
// source as it arrives, before it is copied in. (The rows' copy out of the module is the band the
// page receives.)
const bandBytes = (plan, sourceBytes, bands) => plan.peakBytes + sourceBytes + 4 * plan.width * Math.ceil(plan.height / bands);

// The bands a render of `plan` is split into: one per worker, as many as the render budget holds.
function bandCount(plan, sourceBytes, workers = workerCount) {
  let bands = Math.max(1, Math.min(workers, plan.height));
  while (bands > 1 && bands * bandBytes(plan, sourceBytes, bands) > renderBudget) --bands;
  return bands;
}

// Renders like `mervalo scale -f CHAIN --edge EDGE [--tile WxH]` in bands on the workers; the result
// and the time the render took. `workers` limits the bands (for measuring); `holder` counts the
// render in the tab's memory, refused with TooLarge when it would pass the tab's budget.
async function render(imageData, chain, options = {}, { tag = null, workers = workerCount, holder = null } = {}) {
  const { width, height, data } = checkedImage(imageData);
  const plan = await planRender(width, height, chain, options);
  const resultBytes = plan.width * plan.height * 4, sourceBytes = width * height * 4;
  let bands = bandCount(plan, sourceBytes, workers);
  if (holder) {
    // The result and the bands that arrive before they are copied into it, and what the workers
    // take on for as many bands at once as the rest of the budget holds (beside what they hold).
    let room = tabBudget - keptBytes() - 2 * resultBytes;
    if (room < bandBytes(plan, sourceBytes, 1)) {
      pool.shed();
      room = tabBudget - keptBytes() - 2 * resultBytes;
    }
    while (bands > 1 && bands * bandBytes(plan, sourceBytes, bands) > room) --bands;
    const needed = bandBytes(plan, sourceBytes, bands);
    if (room < needed) throw new TooLarge(`${width}×${height} through ${plan.texts[0]} makes ${plan.width}×${plan.height} pixels; rendering it beside what the page shows would take about ${mib(tabBudget - room + needed)} MiB, more than the ${mib(tabBudget)} MiB the page keeps`);
    keep(holder, 2 * resultBytes + bands * needed);
  }
  try {
    const started = performance.now();
    const result = new Uint8ClampedArray(resultBytes);
    await Promise.all(Array.from({ length: bands }, async (_, k) => {
      const first = Math.floor(plan.height * k / bands), end = Math.floor(plan.height * (k + 1) / bands);
      const reply = await pool.submit('rows', { width, height, texts: plan.texts, first, end },
        { tag, bytes: bandBytes(plan, width * height * 4, bands), source: { key: sourceKey(imageData), rgba: data } });
      result.set(new Uint8Array(reply.rgba), first * plan.width * 4);
    }));
    const image = new ImageData(result, plan.width, plan.height);
    if (pngFacts.has(imageData)) pngFacts.set(image, pngFacts.get(imageData));
    return { image, milliseconds: performance.now() - started };
  } finally {
    if (holder) keep(holder, 0);
  }
}

// Renders every frame of `frames` (one for a still image) like render: the results and the time
// they took. The results rendered so far count in the tab's memory while the others render.
async function renderFrames(frames, chain, options, extras = {}) {
  const images = [], done = {};
  let milliseconds = 0;
  try {
    for (const frame of frames) {
      const result = await render(frame, chain, options, extras);
      images.push(result.image);
      milliseconds += result.milliseconds;
      if (extras.holder) keep(done, images.reduce((sum, image) => sum + image.data.length, 0));
    }
  } finally {
    keep(done, 0);
  }
  return { images, milliseconds };
}

// The frames of an animation as ImageData, each with the PNG facts of the file when it is an APNG.
function animationOf(frames, width, height, plays, facts) {
  const images = frames.map(({ rgba }) => new ImageData(new Uint8ClampedArray(rgba), width, height));
  if (facts) for (const image of images) pngFacts.set(image, facts);
  return { frames: images, delays: frames.map(({ delay }) => delay), plays };
}

const tooManyPixels = (frames, width, height, maxPixels) =>
  new Error(`${frames > 1 ? `${frames} frames of ` : ''}${width}x${height} ${frames > 1 ? 'are' : 'is'} more than ${maxPixels} pixels, the most the page takes`);

// A GIF or WebP file's frames as the browser composites them, with their delays and how many times
// they play (0: for ever); null when the browser has no ImageDecoder or the file is not animated.
async function decodedFrames(bytes, type, maxPixels) {
  if (typeof ImageDecoder !== 'function') return null;
  let decoder;
  try {
    decoder = new ImageDecoder({ data: bytes, type });
    await decoder.tracks.ready;
    const track = decoder.tracks.selectedTrack;
    await decoder.completed;
    if (!track || track.frameCount < 2) return null;
    const frames = [];
    let canvas = null;
    for (let index = 0; index < track.frameCount; ++index) {
      const { image } = await decoder.decode({ frameIndex: index });
      const { displayWidth: width, displayHeight: height } = image;
      if (!canvas) {
        if (width * height > maxPixels / track.frameCount) throw tooManyPixels(track.frameCount, width, height, maxPixels);
        canvas = new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true });
      }
      canvas.clearRect(0, 0, width, height);
      canvas.drawImage(image, 0, 0);
      frames.push({ rgba: canvas.getImageData(0, 0, width, height).data, delay: Math.round((image.duration ?? 100000) / 1000) });
      image.close();
    }
    const plays = track.repetitionCount === Infinity ? 0 : track.repetitionCount + 1;
    return animationOf(frames, canvas.canvas.width, canvas.canvas.height, plays, null);
  } catch (failure) {
    if (failure instanceof Error && failure.message.includes('the most the page takes')) throw failure;
    return null;
  } finally {
    decoder?.close();
  }
}

// The file's image ({image, animation}): a PNG exactly as the tool reads it, an APNG's frames
// composited by the page's reader, a GIF's or WebP's by the browser; any other image the browser
// reads (its colours as the browser gives them). `animation` is null for a still image.
async function decodeFile(file) {
  const blob = file instanceof Blob ? file : new Blob([file]);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const maxPixels = await pool.ready;
  if (isPng(bytes)) {
    const reply = await pool.submit('decode', { bytes: bytes.buffer, maxPixels }, { transfer: [bytes.buffer] });
    const facts = { hasAlpha: reply.hasAlpha, palette: reply.palette };
    if (reply.frames) {
      const animation = animationOf(reply.frames, reply.width, reply.height, reply.plays, facts);
      return { image: animation.frames[0], animation };
    }
    const image = new ImageData(new Uint8ClampedArray(reply.rgba), reply.width, reply.height);
    pngFacts.set(image, facts);
    return { image, animation: null };
  }
  const text = String.fromCharCode(...bytes.subarray(0, 12));
  const type = text.startsWith('GIF8') ? 'image/gif' : text.startsWith('RIFF') && text.endsWith('WEBP') ? 'image/webp' : null;
  const animation = type ? await decodedFrames(bytes, type, maxPixels) : null;
  if (animation) return { image: animation.frames[0], animation };
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  } catch {
    throw new Error('not an image the page can read (PNG, APNG, GIF, JPEG, WebP or BMP)');
  }
  if (bitmap.width * bitmap.height > maxPixels) throw tooManyPixels(1, bitmap.width, bitmap.height, maxPixels);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  return { image: context.getImageData(0, 0, bitmap.width, bitmap.height), animation: null };
}

// The PNG the tool writes for this image: with its source's palette where it fits, else RGB, or
// RGBA when the source has alpha (an image without a PNG source: when some pixel is not opaque).
// Written in bands of rows of 256 KiB or more, one per worker at most.
async function encode(imageData) {
  return new Blob(await encodedParts(imageData, pngFacts.get(imageData)), { type: 'image/png' });
}

// The parts of the PNG of `imageData` written as a result of an image with `facts` (from pngParts).
async function encodedParts(imageData, facts) {
  const { width, height, data } = checkedImage(imageData);
  const bands = Math.max(1, Math.min(workerCount, Math.floor(data.length / 2 ** 18), height));
  const encodeBands = (palette, hasAlpha) => Promise.all(Array.from({ length: bands }, async (_, k) => {
    const first = Math.floor(height * k / bands), end = Math.floor(height * (k + 1) / bands);
    const rgba = data.slice(first * width * 4, end * width * 4).buffer;
    const band = await pool.submit('encodeBand', { width, rows: end - first, rgba, hasAlpha, palette,
      first: k === 0, last: k === bands - 1 }, { transfer: [rgba], bytes: 3 * rgba.byteLength });
    return band.unfit ? null : band;
  }));
  return pngParts(width, height, data, facts, encodeBands);
}

// The APNG the tool writes for the frames of an animation, with its delays and plays: every frame
// in one colour type (the source's palette when every frame fits it, alpha when a frame is not opaque).
async function encodeAnimation(frames, delays, plays) {
  const seeThrough = frames.some(({ data }) => data.some((v, i) => (i & 3) === 3 && v !== 255));
  const facts = pngFacts.get(frames[0]) ?? { hasAlpha: seeThrough, palette: null };
  let parts = await Promise.all(frames.map((frame) => encodedParts(frame, facts)));
  if (facts.palette && parts.some((each) => partsColourType(each) !== 3))
    parts = await Promise.all(frames.map((frame) => encodedParts(frame, { ...facts, palette: null })));
  return new Blob(apngOfFrames(parts, delays, plays), { type: 'image/png' });
}

globalThis.mervalo = Object.freeze({
  version: mervaloBuild.version,
  filters: Object.freeze(mervaloBuild.filters.map((f) => f.name)),
  scale: (imageData, chain, options) => render(imageData, chain, options).then((r) => r.image),
  decode: (file) => decodeFile(file).then(({ image }) => image),
  encode,
  // What the page measures itself with: a render on at most `workers` workers, with its time.
  timedScale: (imageData, chain, options, workers) => render(imageData, chain, options, { workers }),
  workers: workerCount,
});

// ---- The page.

const filters = mervaloBuild.filters;
const gridUnit = 6;  // every result's scale divides it: all of them show at one size, crisply
const cardSide = 352;  // CSS pixels a card's view shows at most before it scrolls

const state = {
  name: 'sprite',
  source: null,
  animation: null,  // {frames, delays (ms), plays (0: for ever)} of an animated image; its first frame is `source`
  view: 'grid',
  zoom: { grid: 0, single: 0 },  // 0: fit the view
  single: null,  // the large view's result: {source, chain, options, name, scale}
  generation: 0,  // of the renders: only the latest shows its result
  opening: 0,  // of the files opened: only the latest is shown
  openMessage: '',  // why the last file opened was refused
  viewMessage: '',
  imageNumber: 0,
  shown: { grid: null, single: null },  // what each view shows: its request and the message it left
  described: null,  // the grid and region of the request the all-filters view shows ({grid, crop})
};

const settings = () => ({
  edge: $('edge').value === 'colour' ? $('edge-colour').value.toUpperCase() : $('edge').value,
  tile: $('tile').value.trim(),
  tileGap: $('tile-gap').value.trim(),
  crop: $('crop').value.trim(),
});
const chosenChain = () => $('chain').value.trim() || $('filter').value;
// What a view renders: the image and the settings (and the chain, for the large view).
const request = (view) => JSON.stringify([state.imageNumber, settings(), view === 'single' ? chosenChain() : '']);

// Shows the view's message, after the refusal of the last file opened when it was refused.
function showMessage(text) {
  state.viewMessage = text;
  const shown = [state.openMessage, text].filter(Boolean).join('\n');
  $('message').textContent = shown;
  $('message').hidden = !shown;
}

function setProgress(done, total, text) {
  const busy = total > 0 && done < total;
  $('progress').hidden = !busy;
  if (total > 1) { $('progress').max = total; $('progress').value = done; } else $('progress').removeAttribute('value');
  $('progress-text').textContent = text;
  document.body.dataset.state = busy ? 'rendering' : 'ready';
}

// What a canvas on screen holds of its pixels' bytes: Chromium drawing without a GPU keeps about
// three copies of them (measured: 192 MiB more in the tab for each 4096x4096 canvas shown).
const canvasCopies = 3;

// Shows `image` on `canvas`, counted in the tab's memory until the canvas is emptied.
function showCanvas(canvas, image) {
  if (canvas.width !== image.width || canvas.height !== image.height) {
    canvas.width = image.width;
    canvas.height = image.height;
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
  keep(canvas, canvasCopies * image.width * image.height * 4);
}

// Shows the frames `images` on `canvas` (the one the animation is at), counted in the tab's memory.
function showFrames(canvas, images) {
  if (canvas.frames) keep(canvas.frames, 0);
  canvas.frames = images.length > 1 ? images : null;
  showCanvas(canvas, images[player.frame % images.length]);
  if (canvas.frames) keep(canvas.frames, images.reduce((sum, image) => sum + image.data.length, 0));
}

function emptyCanvas(canvas) {
  canvas.width = canvas.height = 0;
  keep(canvas, 0);
  if (canvas.frames) keep(canvas.frames, 0);
  canvas.frames = null;
}

// ---- Animations play: every canvas with frames shows the same frame, for its delay, as many
// times as the animation plays.

const sourceFrames = () => state.animation?.frames ?? [state.source];
const player = { frame: 0, played: 0, timer: 0, paused: false };

function showFrame() {
  for (const canvas of document.querySelectorAll('canvas.pixels'))
    if (canvas.frames) canvas.getContext('2d').putImageData(canvas.frames[player.frame], 0, 0);
  const { animation } = state;
  $('play').hidden = !animation;
  $('frame-info').textContent = animation ? `frame ${player.frame + 1} of ${animation.frames.length}` : '';
  $('play').textContent = player.paused || player.timer === 0 ? 'Play' : 'Pause';
}

function nextFrame() {
  const { frames, plays } = state.animation;
  player.timer = 0;
  if (player.frame + 1 === frames.length) {
    ++player.played;
    if (plays !== 0 && player.played >= plays) return showFrame();
  }
  player.frame = (player.frame + 1) % frames.length;
  showFrame();
  scheduleFrame();
}

// Browsers show a frame of no delay for a tenth of a second; the page for at least 20 ms.
function scheduleFrame() {
  clearTimeout(player.timer);
  player.timer = state.animation && !player.paused ? setTimeout(nextFrame, Math.max(20, state.animation.delays[player.frame])) : 0;
  showFrame();
}

function playOrPause() {
  if (!state.animation) return;
  const ended = player.timer === 0 && !player.paused;
  player.paused = !ended && !player.paused;
  if (ended) player.played = 0;
  scheduleFrame();
}

// Screen pixels are device pixels: a whole number of them per image pixel at any pixel ratio.
function sizeCanvas(canvas, devicePixelsPerPixel) {
  canvas.style.width = `${canvas.width * devicePixelsPerPixel / devicePixelRatio}px`;
  canvas.style.height = `${canvas.height * devicePixelsPerPixel / devicePixelRatio}px`;
}

const baseName = (name) => name.replace(/\.[^.]*$/, '') || 'image';

// Renders `chain` on the frames `frames` again (the page keeps only what it shows) and saves it as
// `name`-CHAIN.png: an APNG with the animation's delays and plays when there are several.
async function download(frames, chain, options, name, animation) {
  let images;
  try {
    ({ images } = await renderFrames(frames, chain, options, { holder: 'download' }));
  } catch (failure) {
    return showMessage(`Download: ${failure.message}`);
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await (images.length > 1 ? encodeAnimation(images, animation.delays, animation.plays) : encode(images[0])));
  link.download = `${baseName(name)}-${chain.replaceAll(',', '-')}.png`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

const sizeText = (image) => `${image.width}×${image.height}`;
// Timers in a page are coarse (0.1 ms steps in Chromium).
const timeText = (ms) => ms < 0.1 ? '< 0.1 ms' : ms < 10 ? `${ms.toFixed(1)} ms` : ms < 1000 ? `${ms.toFixed(0)} ms`
  : `${(ms / 1000).toFixed(2)} s`;

// ---- The grid and the region of the request, as the module parses them.

// The request's options with --tile auto replaced by the grid found in `source` (on a worker that
// may hold it already), shown beside the field; throws "found no grid" as the tool says it.
async function withFoundGrid(source, options) {
  $('grid-found').textContent = '';
  if (options.tile.toLowerCase() !== 'auto' || options.tileGap !== '') return options;
  const { width, height, data } = source;
  const found = await pool.submit('findGrid', { width, height }, { source: { key: sourceKey(source), rgba: data } });
  $('grid-found').textContent = found.message;
  if (found.tile === null) throw new Error(found.message);
  return { ...options, tile: found.tile, tileGap: found.gap };
}

// The grid and region of `options` on `source` ({grid, crop}, each null when not asked for), or the
// tool's refusal thrown.
async function describeRequest(source, options) {
  const { grid, crop } = (await planRender(source.width, source.height, filters[0].flag, options));
  return { grid, crop };
}

// The pixels of `region` of `image` (the image itself when there is no region).
function regionImage(image, region) {
  if (!region) return image;
  const { left, top, width, height } = region, out = new ImageData(width, height);
  for (let y = 0; y < height; ++y)
    out.data.set(image.data.subarray(4 * ((top + y) * image.width + left), 4 * ((top + y) * image.width + left + width)), 4 * y * width);
  if (pngFacts.has(image)) pngFacts.set(out, pngFacts.get(image));
  return out;
}

// ---- All filters side by side: views of one size that show the same place of the source at the
// same zoom. `view` holds the source pixel (of the region shown) at the views' top left corner; a
// drag, the wheel or the keys in any view move it for all. Two images can be shown side by side or
// flipped in one view.

const viewGap = 16;  // CSS pixels between cards
const view = { x: 0, y: 0, box: { width: 0, height: 0 }, flipped: false, drag: null, dragged: false, selection: null };

// The size of what the views show: the source, or its region.
const shownSize = () => state.described?.crop ?? state.source;

function gridZoom() {
  if (state.zoom.grid) return state.zoom.grid;
  const { width, height } = shownSize();
  const fit = Math.floor(cardSide * devicePixelRatio / Math.max(width, height) / gridUnit);
  return gridUnit * Math.max(1, fit);
}

function makeCard(title, scaleText, flag) {
  const card = document.createElement('figure');
  card.className = 'card';
  card.dataset.filter = flag;
  card.innerHTML = '<figcaption><span class="name"></span><span class="scale"></span></figcaption>' +
    '<div class="view"><canvas class="pixels"></canvas></div>' +
    '<div class="meta"><span class="info">waiting…</span></div>';
  card.querySelector('.name').textContent = title;
  card.querySelector('.scale').textContent = scaleText;
  card.querySelector('canvas').setAttribute('role', 'img');
  card.querySelector('canvas').setAttribute('aria-label', title);
  return card;
}

function buildGrid() {
  const grid = $('grid');
  grid.replaceChildren();
  const original = makeCard('Original', '1×', '');
  original.querySelector('.info').textContent = `${sizeText(shownSize())} px`;
  const overlay = document.createElement('canvas');
  overlay.className = 'overlay';
  overlay.setAttribute('aria-hidden', 'true');
  original.querySelector('.view').append(overlay);
  grid.append(original);
  for (const filter of filters) {
    const card = makeCard(filter.name, `${filter.scale}×`, filter.flag);
    card.tabIndex = 0;
    card.setAttribute('role', 'button');
    card.setAttribute('aria-label', `${filter.name}: show it large`);
    const open = () => { $('filter').value = filter.flag; $('chain').value = filter.flag; setView('single'); };
    card.addEventListener('click', (event) => { if (!event.target.closest('button') && !view.dragged) open(); });
    card.addEventListener('keydown', (event) => { if (event.key === 'Enter' && event.target === card) open(); });
    grid.append(card);
  }
  layoutGrid();
}

// The cards the chosen comparison shows: every one, two side by side, or one of two at a time.
function shownCards() {
  const cards = [...$('grid').children], mode = $('show').value;
  if (mode === 'all') return cards;
  const first = cardFor($('first').value), second = cardFor($('second').value);
  if (mode === 'flip') return [view.flipped ? second : first];
  return first === second ? [first] : [first, second];
}

// Every card, rendered or still waiting, shows its picture at the original's size times the zoom,
// in a view of one size: at most `cardSide` square, or for two compared as large as the window holds.
function layoutGrid() {
  const zoom = gridZoom(), { width, height } = shownSize(), shown = shownCards();
  $('zoom').textContent = `${zoom}×`;
  const comparing = $('show').value !== 'all';
  $('pair').hidden = !comparing;
  $('flip').hidden = $('show').value !== 'flip';
  $('flip').setAttribute('aria-pressed', String(view.flipped));
  const room = {
    width: comparing ? Math.floor(($('grid').clientWidth - shown.length * 24 - (shown.length - 1) * viewGap) / shown.length) : cardSide,
    height: comparing ? Math.max(cardSide, innerHeight - $('grid').getBoundingClientRect().top - 110) : cardSide,
  };
  view.box = { width: Math.min(room.width, width * zoom / devicePixelRatio), height: Math.min(room.height, height * zoom / devicePixelRatio) };
  for (const card of $('grid').children) {
    card.hidden = !shown.includes(card);
    const { style } = card.querySelector('canvas.pixels');
    style.width = `${width * zoom / devicePixelRatio}px`;
    style.height = `${height * zoom / devicePixelRatio}px`;
    const frame = card.querySelector('.view');
    frame.style.width = `${view.box.width}px`;
    frame.style.height = `${view.box.height}px`;
  }
  placeViews();
}

const clamp = (value, low, high) => Math.max(low, Math.min(high, value));

// Moves every picture to show the place at `view`, kept within the source; whole device pixels.
function placeViews() {
  const zoom = gridZoom(), { width, height } = shownSize();
  view.x = clamp(view.x, 0, width - view.box.width * devicePixelRatio / zoom);
  view.y = clamp(view.y, 0, height - view.box.height * devicePixelRatio / zoom);
  const left = `${-Math.round(view.x * zoom) / devicePixelRatio}px`, top = `${-Math.round(view.y * zoom) / devicePixelRatio}px`;
  for (const canvas of document.querySelectorAll('#grid canvas.pixels')) {
    canvas.style.left = left;
    canvas.style.top = top;
  }
  drawOverlay();
}

// Pans every view by (dx, dy) CSS pixels; whether anything moved.
function panViews(dx, dy) {
  const zoom = gridZoom(), before = [view.x, view.y];
  view.x += dx * devicePixelRatio / zoom;
  view.y += dy * devicePixelRatio / zoom;
  placeViews();
  return view.x !== before[0] || view.y !== before[1];
}

// Zooms the views by `step` keeping the source pixel at `point` (CSS pixels in a view; its centre
// by default) where it is.
function zoomViews(step, point = { x: view.box.width / 2, y: view.box.height / 2 }) {
  const zoom = gridZoom(), fixed = { x: view.x + point.x * devicePixelRatio / zoom, y: view.y + point.y * devicePixelRatio / zoom };
  state.zoom.grid = Math.max(gridUnit, zoom + step * gridUnit);
  layoutGrid();
  view.x = fixed.x - point.x * devicePixelRatio / state.zoom.grid;
  view.y = fixed.y - point.y * devicePixelRatio / state.zoom.grid;
  placeViews();
}

// The source pixel (of the region shown) under a pointer in a view.
function pixelAt(frame, event) {
  const box = frame.getBoundingClientRect(), zoom = gridZoom();
  return { x: Math.floor(view.x + (event.clientX - box.left) * devicePixelRatio / zoom),
    y: Math.floor(view.y + (event.clientY - box.top) * devicePixelRatio / zoom) };
}

// The grid over the original: the cells' edges as lines, the pixels outside every cell shaded; and
// the region being chosen.
function drawOverlay() {
  const overlay = $('grid').querySelector('canvas.overlay');
  if (!overlay) return;
  overlay.width = Math.round(view.box.width * devicePixelRatio);
  overlay.height = Math.round(view.box.height * devicePixelRatio);
  overlay.style.width = `${view.box.width}px`;
  overlay.style.height = `${view.box.height}px`;
  const context = overlay.getContext('2d'), zoom = gridZoom();
  // Where a pixel of the source's region lies on the overlay, as the pictures are placed.
  const screenX = (x) => x * zoom - Math.round(view.x * zoom), screenY = (y) => y * zoom - Math.round(view.y * zoom);
  const grid = state.described?.grid, crop = state.described?.crop ?? { left: 0, top: 0 };
  if (grid && $('overlay').checked) {
    context.fillStyle = 'rgba(255, 64, 160, 0.4)';
    context.fillRect(0, 0, overlay.width, overlay.height);
    const { width, height } = shownSize();
    // Cell k starts at left + k * pitch of the source: those that reach into the region, from the first.
    const starts = (first, pitch, cell, offset, extent) => {
      const out = [];
      for (let k = Math.max(0, Math.floor((offset - first - cell) / pitch) + 1); first + k * pitch < offset + extent; ++k)
        out.push(first + k * pitch - offset);
      return out;
    };
    const columns = starts(grid.left, grid.width + grid.gapX, grid.width, crop.left, width);
    const rows = starts(grid.top, grid.height + grid.gapY, grid.height, crop.top, height);
    context.fillStyle = 'rgba(80, 230, 255, 0.9)';
    for (const x of columns) for (const y of rows) {
      const [x0, y0] = [screenX(Math.max(0, x)), screenY(Math.max(0, y))];
      const [x1, y1] = [screenX(Math.min(width, x + grid.width)), screenY(Math.min(height, y + grid.height))];
      context.clearRect(x0, y0, x1 - x0, y1 - y0);
      context.fillRect(x0, y0, x1 - x0, 1);
      context.fillRect(x0, y1 - 1, x1 - x0, 1);
      context.fillRect(x0, y0, 1, y1 - y0);
      context.fillRect(x1 - 1, y0, 1, y1 - y0);
    }
  } else context.clearRect(0, 0, overlay.width, overlay.height);
  if (view.selection) {
    const { x0, y0, x1, y1 } = view.selection;
    context.strokeStyle = '#ffe066';
    context.lineWidth = Math.max(1, devicePixelRatio);
    context.setLineDash([6, 4]);
    context.strokeRect(screenX(Math.min(x0, x1)), screenY(Math.min(y0, y1)), (Math.abs(x1 - x0) + 1) * zoom, (Math.abs(y1 - y0) + 1) * zoom);
  }
}

// The region chosen by a drag on the original (in the region shown, so a region of a region), set
// as the crop.
function chooseRegion({ x0, y0, x1, y1 }) {
  const { width, height } = shownSize(), crop = state.described?.crop ?? { left: 0, top: 0 };
  const left = clamp(Math.min(x0, x1), 0, width - 1), top = clamp(Math.min(y0, y1), 0, height - 1);
  const right = clamp(Math.max(x0, x1), 0, width - 1), bottom = clamp(Math.max(y0, y1), 0, height - 1);
  $('crop').value = `${right - left + 1}x${bottom - top + 1}+${crop.left + left}+${crop.top + top}`;
  setPicking(false);
  view.x = view.y = 0;
  refresh();
}

// Whether a drag over the original chooses a region rather than moving the views.
const picking = () => document.body.dataset.picking === 'true';
function setPicking(on) {
  document.body.dataset.picking = String(on);
  $('crop-pick').setAttribute('aria-pressed', String(on));
}

function listenToViews() {
  const grid = $('grid');
  grid.addEventListener('dragstart', (event) => event.preventDefault());
  grid.addEventListener('pointerdown', (event) => {
    const frame = event.target.closest('.view');
    if (!frame || event.button !== 0) return;
    event.preventDefault();
    view.dragged = false;
    if (picking() && frame.closest('.card').dataset.filter === '') {
      const at = pixelAt(frame, event);
      view.selection = { x0: at.x, y0: at.y, x1: at.x, y1: at.y, frame };
      drawOverlay();
      return;
    }
    view.drag = { x: event.clientX, y: event.clientY, frame };
    frame.classList.add('dragging');
  });
  addEventListener('pointermove', (event) => {
    if (view.selection) {
      Object.assign(view.selection, { x1: pixelAt(view.selection.frame, event).x, y1: pixelAt(view.selection.frame, event).y });
      drawOverlay();
    }
    if (!view.drag) return;
    const dx = view.drag.x - event.clientX, dy = view.drag.y - event.clientY;
    if (Math.abs(dx) + Math.abs(dy) > 0) view.dragged = true;
    panViews(dx, dy);
    view.drag.x = event.clientX;
    view.drag.y = event.clientY;
  });
  for (const end of ['pointerup', 'pointercancel']) addEventListener(end, () => {
    if (view.selection) {
      const selection = view.selection;
      view.selection = null;
      if (end === 'pointerup') chooseRegion(selection); else drawOverlay();
    }
    view.drag?.frame.classList.remove('dragging');
    view.drag = null;
    // A click that ends a drag does not open the card.
    setTimeout(() => { view.dragged = false; }, 0);
  });
  grid.addEventListener('wheel', (event) => {
    const frame = event.target.closest('.view');
    if (!frame) return;
    const box = frame.getBoundingClientRect();
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      zoomViews(event.deltaY < 0 ? 1 : -1, { x: event.clientX - box.left, y: event.clientY - box.top });
      return;
    }
    const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? view.box.height : 1;
    let dx = event.deltaX * unit, dy = event.deltaY * unit;
    if (event.shiftKey && dx === 0) [dx, dy] = [dy, 0];
    if (panViews(dx, dy)) event.preventDefault();
  }, { passive: false });
}

function flipViews() {
  if ($('show').value !== 'flip') return;
  view.flipped = !view.flipped;
  layoutGrid();
}

function cardFor(flag) {
  return $('grid').querySelector(`.card[data-filter="${flag}"]`);
}

// Empties the grid's canvases, so that their memory is free for another render.
function releaseGrid() {
  for (const canvas of document.querySelectorAll('#grid canvas')) emptyCanvas(canvas);
  $('grid').replaceChildren();
  state.shown.grid = null;
}

async function renderGrid() {
  const generation = ++state.generation, asked = request('grid');
  state.shown.grid = null;
  pool.cancel('page');
  releaseGrid();
  const { source, name, animation } = state, frames = sourceFrames();
  let options;
  try {
    options = await withFoundGrid(source, settings());
    if (generation !== state.generation) return;
    state.described = await describeRequest(source, options);
  } catch (failure) {
    if (failure instanceof Cancelled || generation !== state.generation) return;
    state.described = null;
    state.shown.grid = { request: asked, message: failure.message };
    return showMessage(failure.message);
  }
  buildGrid();
  const originalCard = cardFor('');
  originalCard.dataset.done = '1';
  showFrames(originalCard.querySelector('canvas'), frames.map((frame) => regionImage(frame, state.described.crop)));
  const total = filters.length;
  const problems = new Set();
  let left = 0;
  // One result after another, each on every worker; those that do not fit beside the others wait
  // for a click that shows them alone.
  for (const [done, filter] of filters.entries()) {
    setProgress(done, total, `Rendering ${done} of ${total}`);
    const card = cardFor(filter.flag);
    try {
      const result = await renderFrames(frames, filter.flag, options, { tag: 'page', holder: 'grid' });
      if (generation !== state.generation) return;
      card.dataset.done = '1';
      showFrames(card.querySelector('canvas'), result.images);
      card.querySelector('.info').textContent = `${sizeText(result.images[0])} px · ${timeText(result.milliseconds)}`;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'download';
      button.textContent = 'PNG';
      button.setAttribute('aria-label', `Download ${filter.name} as PNG`);
      button.addEventListener('click', () => download(frames, filter.flag, options, name, animation));
      card.querySelector('.meta').append(button);
    } catch (failure) {
      if (failure instanceof Cancelled || generation !== state.generation) return;
      if (failure instanceof TooLarge) {
        card.classList.add('left');
        card.querySelector('.info').textContent = 'not kept beside the others: click to see it alone';
        ++left;
      } else {
        card.classList.add('failed');
        card.querySelector('.info').textContent = failure.message;
        problems.add(failure.message);
      }
    }
  }
  setProgress(total, total, '');
  if (left > 0)
    problems.add(`${sizeText(source)} px: ${total - left} of ${total} results fit in the ${mib(tabBudget)} MiB the page keeps; click another to see it alone.`);
  state.shown.grid = { request: asked, message: [...problems].join('\n') };
  showMessage(state.shown.grid.message);
}

// ---- One filter large, against the original.

function singleZoom() {
  const { scale } = state.single;
  if (state.zoom.single) return state.zoom.single * scale;
  // The frame fits its picture: the room is the view's width and the window's height below the frame.
  const frame = $('compare-frame');
  const widthRoom = ($('single').clientWidth - 2) * devicePixelRatio;
  const heightRoom = Math.max(200, innerHeight - frame.getBoundingClientRect().top - 80) * devicePixelRatio;
  const { width, height } = state.single.original;
  const fit = Math.floor(Math.min(widthRoom / width, heightRoom / height) / scale);
  return scale * Math.max(1, fit);
}

function layoutSingle() {
  if (!state.single) return;
  const zoom = singleZoom();
  $('zoom').textContent = `${zoom}×`;
  sizeCanvas($('single-original'), zoom);
  sizeCanvas($('single-result'), zoom / state.single.scale);
  // The labels only where they fit beside the line.
  $('divider').classList.toggle('unlabelled', state.single.original.width * zoom / devicePixelRatio < 240);
  moveDivider();
}

function moveDivider() {
  const at = $('slider').value;
  $('single-original').style.clipPath = `inset(0 ${100 - at}% 0 0)`;
  $('divider').style.left = `${at}%`;
}

function releaseSingle() {
  emptyCanvas($('single-original'));
  emptyCanvas($('single-result'));
  state.single = null;
  state.shown.single = null;
  $('single-info').textContent = '';
  $('single-download').disabled = true;
}

// Renders for a view; when the result does not fit beside what the other view keeps, frees that
// view and tries once more.
async function renderBeside(releaseOther, ...request) {
  try {
    return await renderFrames(...request);
  } catch (failure) {
    if (!(failure instanceof TooLarge)) throw failure;
    releaseOther();
    return renderFrames(...request);
  }
}

async function renderSingle() {
  const generation = ++state.generation, asked = request('single');
  pool.cancel('page');
  releaseSingle();
  const chain = chosenChain(), { source, name, animation } = state, frames = sourceFrames();
  setProgress(0, 1, `Rendering ${chain}…`);
  const started = performance.now();
  const ticker = setInterval(() => setProgress(0, 1, `Rendering ${chain}… ${timeText(performance.now() - started)}`), 250);
  try {
    const options = await withFoundGrid(source, settings());
    if (generation !== state.generation) return;
    const { crop } = await describeRequest(source, options), original = regionImage(source, crop);
    const result = await renderBeside(releaseGrid, frames, chain, options, { tag: 'page', holder: 'single' });
    if (generation !== state.generation) return;
    state.single = { frames, animation, chain, options, name, original, scale: result.images[0].width / original.width };
    showFrames($('single-original'), frames.map((frame) => regionImage(frame, crop)));
    showFrames($('single-result'), result.images);
    $('single-info').textContent = `${chain}: ${sizeText(original)} → ${sizeText(result.images[0])} px in ${timeText(result.milliseconds)}`;
    $('single-download').disabled = false;
    layoutSingle();
    state.shown.single = { request: asked, message: '' };
  } catch (failure) {
    if (failure instanceof Cancelled || generation !== state.generation) return;
    state.shown.single = { request: asked, message: failure.message };
  } finally {
    if (generation === state.generation && state.shown.single) showMessage(state.shown.single.message);
    clearInterval(ticker);
    if (generation === state.generation) setProgress(1, 1, '');
  }
}

// ---- Controls.

function setView(view) {
  state.view = view;
  $('view-grid').setAttribute('aria-checked', String(view === 'grid'));
  $('view-single').setAttribute('aria-checked', String(view === 'single'));
  document.body.dataset.view = view;
  $('grid').hidden = view !== 'grid';
  $('single').hidden = view !== 'single';
  refresh();
}

// Renders what the view shows unless it already shows that.
function refresh() {
  if (!state.source) return;
  const frameCount = state.animation ? ` · ${state.animation.frames.length} frames` : '';
  $('image-info').textContent = `${state.name} · ${sizeText(state.source)} px${frameCount}`;
  const shown = state.shown[state.view];
  if (shown && shown.request === request(state.view)) {
    showMessage(shown.message);
    if (state.view === 'grid') layoutGrid(); else layoutSingle();
  } else if (state.view === 'grid') renderGrid();
  else renderSingle();
}

function zoomBy(step) {
  if (!state.source) return;
  if (state.view === 'grid') zoomViews(step);
  else if (state.single) {
    state.zoom.single = Math.max(1, singleZoom() / state.single.scale + step);
    layoutSingle();
  }
}

async function open(file) {
  const opening = ++state.opening;
  try {
    const { image, animation } = await decodeFile(file);
    if (opening !== state.opening) return;
    state.name = file.name || 'pasted image';
    state.source = image;
    state.animation = animation;
    keep('source', image.width * image.height * 4 * (animation ? animation.frames.length : 1));
    Object.assign(player, { frame: 0, played: 0, paused: false });
    scheduleFrame();
    state.openMessage = '';
    ++state.imageNumber;
    state.zoom = { grid: 0, single: 0 };
    view.x = view.y = 0;
    scrollTo(0, 0);
    showMessage('');
    refresh();
  } catch (failure) {
    if (opening !== state.opening) return;
    state.openMessage = `${file.name || 'That'}: ${failure.message}`;
    showMessage(state.viewMessage);
  }
}

function stepFilter(step) {
  const at = Math.max(0, filters.findIndex((f) => f.flag === $('filter').value));
  $('filter').value = filters[(at + step + filters.length) % filters.length].flag;
  $('chain').value = $('filter').value;
  if (state.view === 'single') refresh();
}

function setUp() {
  $('version').textContent = mervaloBuild.version;
  for (const filter of filters) $('filter').append(new Option(`${filter.name} (${filter.scale}×)`, filter.flag));
  const chainOption = new Option('a chain', '');
  chainOption.disabled = chainOption.hidden = true;
  $('filter').append(chainOption);
  $('filter').value = 'hq3x';
  $('chain').value = 'hq3x';
  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => { if ($('file').files[0]) open($('file').files[0]); $('file').value = ''; });
  $('view-grid').addEventListener('click', () => setView('grid'));
  $('view-single').addEventListener('click', () => setView('single'));
  $('filter').addEventListener('change', () => { $('chain').value = $('filter').value; refresh(); });
  $('chain').addEventListener('change', () => {
    const flag = $('chain').value.trim().toLowerCase();
    $('filter').value = filters.some((f) => f.flag === flag) ? flag : '';
    refresh();
  });
  $('edge').addEventListener('change', () => { $('edge-colour').hidden = $('edge').value !== 'colour'; refresh(); });
  $('edge-colour').addEventListener('change', refresh);
  for (const field of ['tile', 'tile-gap', 'crop']) $(field).addEventListener('change', refresh);
  $('overlay').addEventListener('change', drawOverlay);
  $('crop-pick').addEventListener('click', () => setPicking(!picking()));
  for (const select of [$('first'), $('second')])
    for (const [name, flag] of [['Original', ''], ...filters.map((f) => [f.name, f.flag])]) select.append(new Option(name, flag));
  $('second').value = 'hq3x';
  // A changed choice gives the keys back to the views.
  for (const choice of ['show', 'first', 'second'])
    $(choice).addEventListener('change', () => { layoutGrid(); $(choice).blur(); });
  $('flip').addEventListener('click', flipViews);
  $('play').addEventListener('click', playOrPause);
  listenToViews();
  $('zoom-in').addEventListener('click', () => zoomBy(1));
  $('zoom-out').addEventListener('click', () => zoomBy(-1));
  $('slider').addEventListener('input', moveDivider);
  $('single-download').addEventListener('click', () => {
    if (state.single) download(state.single.frames, state.single.chain, state.single.options, state.single.name, state.single.animation);
  });
  const compare = $('compare');
  const slideTo = (event) => {
    const box = compare.getBoundingClientRect();
    $('slider').value = String(Math.round(100 * Math.min(1, Math.max(0, (event.clientX - box.left) / box.width))));
    moveDivider();
  };
  compare.addEventListener('pointerdown', (event) => { compare.setPointerCapture(event.pointerId); slideTo(event); });
  compare.addEventListener('pointermove', (event) => { if (compare.hasPointerCapture(event.pointerId)) slideTo(event); });

  addEventListener('dragover', (event) => { event.preventDefault(); $('drop').hidden = false; });
  addEventListener('dragleave', (event) => { if (!event.relatedTarget) $('drop').hidden = true; });
  addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').hidden = true;
    const file = event.dataTransfer.files[0];
    if (file) open(file);
  });
  addEventListener('paste', (event) => {
    const file = [...event.clipboardData.files][0];
    if (file) open(file);
  });
  addEventListener('resize', () => { if (state.source) (state.view === 'grid' ? layoutGrid : layoutSingle)(); });
  addEventListener('keydown', keyPressed);

  open(new File([base64Bytes($('mervalo-sample').textContent)], 'sprite.png', { type: 'image/png' }));
  setView('grid');
}

const keys = {
  o: () => $('file').click(),
  g: () => setView('grid'),
  f: () => setView('single'),
  '+': () => zoomBy(1),
  '=': () => zoomBy(1),
  '-': () => zoomBy(-1),
  ',': () => stepFilter(-1),
  '.': () => stepFilter(1),
  '[': () => { $('slider').value = String(Number($('slider').value) - 10); moveDivider(); },
  ']': () => { $('slider').value = String(Number($('slider').value) + 10); moveDivider(); },
  d: () => state.view === 'single' && $('single-download').click(),
  Escape: () => {
    setView('grid');
    cardFor($('filter').value)?.focus();
  },
  '?': () => $('keys').showModal(),
  ' ': () => flipViews(),
  p: () => playOrPause(),
  c: () => $('crop-pick').click(),
  l: () => { $('overlay').checked = !$('overlay').checked; drawOverlay(); },
};

// Keys that move the views of every filter: a quarter of a view, a whole one, to either end.
const panKeys = {
  ArrowLeft: () => panViews(-view.box.width / 4, 0), ArrowRight: () => panViews(view.box.width / 4, 0),
  ArrowUp: () => panViews(0, -view.box.height / 4), ArrowDown: () => panViews(0, view.box.height / 4),
  PageUp: () => panViews(0, -view.box.height), PageDown: () => panViews(0, view.box.height),
  Home: () => { view.x = view.y = 0; placeViews(); },
  End: () => { view.x = view.y = Infinity; placeViews(); },
};

function keyPressed(event) {
  const typing = event.target.closest('input:not([type=range]), select, textarea, dialog');
  if (event.ctrlKey || event.metaKey || event.altKey || (typing && event.key !== 'Escape')) return;
  if (typing && event.target.closest('dialog')) return;
  const action = (state.view === 'grid' && panKeys[event.key]) || keys[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  if (!action) return;
  event.preventDefault();
  action();
}

pool.start().catch((failure) => showMessage(`The page could not start its renderer: ${failure.message}`));
setUp();
