// The page: globalThis.mervalo (the same rendering the tool does, in workers) and the controls
// over it. `mervaloBuild` ({version, filters: [{name, flag, scale}]}) comes from the module itself,
// written in when the page is put together.
'use strict';

const $ = (id) => document.getElementById(id);
const base64Bytes = (text) => Uint8Array.from(atob(text.trim()), (c) => c.charCodeAt(0));

// ---- Workers: a few at once, each with its own instance of the module; jobs wait in one queue.

const workerUrl = URL.createObjectURL(new Blob([$('mervalo-worker').textContent], { type: 'text/javascript' }));
const modulePromise = WebAssembly.compile(base64Bytes($('mervalo-module').textContent));
const workerCount = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
// A job on an image larger than this runs alone, so that workers do not each hold a large image at
// once; a worker whose memory grew past `recycleBytes` is replaced (a module's memory never shrinks).
const heavyPixels = 1 << 20;
const recycleBytes = 512 << 20;

class Cancelled extends Error {}

const pool = {
  idle: [],
  queue: [],
  running: 0,
  heavyRunning: false,
  nextId: 1,
  ready: null,

  start() {
    this.ready = modulePromise.then((module) =>
      Promise.all(Array.from({ length: workerCount }, () => this.spawn(module)))).then((limits) => limits[0]);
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
        this.release(worker);
        resolve(data.maxPixels);
      };
      worker.onerror = (event) => reject(new Error(event.message || 'the worker did not start'));
      worker.postMessage({ id: 0, op: 'init', module });
    });
  },

  // Runs `op` on the next free worker; `tag` lets cancel() drop it while it still waits.
  submit(op, data, transfer = [], tag = null) {
    const heavy = (data.width || 0) * (data.height || 0) > heavyPixels;
    return new Promise((resolve, reject) => {
      this.queue.push({ id: this.nextId++, op, data, transfer, tag, heavy, resolve, reject });
      this.dispatch();
    });
  },

  cancel(tag) {
    const dropped = this.queue.filter((job) => job.tag === tag);
    this.queue = this.queue.filter((job) => job.tag !== tag);
    for (const job of dropped) job.reject(new Cancelled());
  },

  dispatch() {
    while (this.idle.length > 0 && this.queue.length > 0 && !this.heavyRunning) {
      const job = this.queue[0];
      if (job.heavy && this.running > 0) return;
      this.queue.shift();
      const worker = this.idle.pop();
      worker.job = job;
      ++this.running;
      this.heavyRunning = job.heavy;
      worker.postMessage({ id: job.id, op: job.op, ...job.data }, job.transfer);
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
    this.heavyRunning = false;
    if (alive && worker.memory <= recycleBytes) return this.release(worker);
    worker.terminate();
    modulePromise.then((module) => this.spawn(module));
  },

  finished(worker, reply) {
    const { job } = worker;
    worker.memory = reply.memory;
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

// ---- The scripting interface.

function checkedImage(imageData) {
  const { width, height, data } = imageData || {};
  if (!(width > 0 && height > 0 && data && data.length === width * height * 4))
    throw new TypeError('expected an ImageData (or {width, height, data} with RGBA bytes)');
  return { width, height, data };
}

function tileText(tile) {
  if (tile === undefined || tile === null || tile === '') return '';
  return typeof tile === 'object' ? `${tile.width}x${tile.height}` : String(tile);
}

// Renders like `mervalo scale -f CHAIN --edge EDGE [--tile WxH]`; the result and the time the
// module took.
async function render(imageData, chain, options = {}, tag = null) {
  const { width, height, data } = checkedImage(imageData);
  await pool.ready;
  const rgba = new Uint8ClampedArray(data).buffer;
  const reply = await pool.submit('scale', {
    width, height, rgba, chain: Array.isArray(chain) ? chain.join(',') : String(chain),
    edge: String(options.edge ?? 'clamp'), tile: tileText(options.tile),
  }, [rgba], tag);
  return { image: new ImageData(new Uint8ClampedArray(reply.rgba), reply.width, reply.height), milliseconds: reply.milliseconds };
}

// A PNG exactly as the tool reads it; any other image the browser reads (its colours as the
// browser gives them).
async function decode(file) {
  const blob = file instanceof Blob ? file : new Blob([file]);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const maxPixels = await pool.ready;
  if (isPng(bytes)) {
    const reply = await pool.submit('decode', { bytes: bytes.buffer, maxPixels }, [bytes.buffer]);
    return new ImageData(new Uint8ClampedArray(reply.rgba), reply.width, reply.height);
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  } catch {
    throw new Error('not an image the page can read (PNG, GIF, JPEG, WebP or BMP)');
  }
  if (bitmap.width * bitmap.height > maxPixels)
    throw new Error(`${bitmap.width}x${bitmap.height} is more than ${maxPixels} pixels, the most the page takes`);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, bitmap.width, bitmap.height);
}

async function encode(imageData) {
  const { width, height, data } = checkedImage(imageData);
  const rgba = new Uint8ClampedArray(data).buffer;
  const reply = await pool.submit('encode', { width, height, rgba }, [rgba]);
  return new Blob([reply.png], { type: 'image/png' });
}

globalThis.mervalo = Object.freeze({
  version: mervaloBuild.version,
  filters: Object.freeze(mervaloBuild.filters.map((f) => f.name)),
  scale: (imageData, chain, options) => render(imageData, chain, options).then((r) => r.image),
  decode,
  encode,
});

// ---- The page.

const filters = mervaloBuild.filters;
const gridUnit = 6;  // every result's scale divides it: all of them show at one size, crisply
const cardSide = 352;  // CSS pixels a card's view shows at most before it scrolls

const state = {
  name: 'sprite',
  source: null,
  view: 'grid',
  zoom: { grid: 0, single: 0 },  // 0: fit the view
  single: null,  // the large view's result: {image, chain, scale}
  generation: 0,
  imageNumber: 0,
  shown: { grid: null, single: null },  // what each view shows: its request and the message it left
};

const settings = () => ({
  edge: $('edge').value === 'colour' ? $('edge-colour').value.toUpperCase() : $('edge').value,
  tile: $('tile').value.trim(),
});
const chosenChain = () => $('chain').value.trim() || $('filter').value;
// What a view renders: the image and the settings (and the chain, for the large view).
const request = (view) => JSON.stringify([state.imageNumber, settings(), view === 'single' ? chosenChain() : '']);

function showMessage(text) {
  $('message').textContent = text;
  $('message').hidden = !text;
}

function setProgress(done, total, text) {
  const busy = total > 0 && done < total;
  $('progress').hidden = !busy;
  if (total > 1) { $('progress').max = total; $('progress').value = done; } else $('progress').removeAttribute('value');
  $('progress-text').textContent = text;
  document.body.dataset.state = busy ? 'rendering' : 'ready';
}

function showCanvas(canvas, image) {
  if (canvas.width !== image.width || canvas.height !== image.height) {
    canvas.width = image.width;
    canvas.height = image.height;
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
}

// Screen pixels are device pixels: a whole number of them per image pixel at any pixel ratio.
function sizeCanvas(canvas, devicePixelsPerPixel) {
  canvas.style.width = `${canvas.width * devicePixelsPerPixel / devicePixelRatio}px`;
  canvas.style.height = `${canvas.height * devicePixelsPerPixel / devicePixelRatio}px`;
}

const baseName = () => state.name.replace(/\.[^.]*$/, '') || 'image';

async function download(image, chain) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await encode(image));
  link.download = `${baseName()}-${chain.replaceAll(',', '-')}.png`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

const sizeText = (image) => `${image.width}×${image.height}`;
// Timers in a page are coarse (0.1 ms steps in Chromium).
const timeText = (ms) => ms < 0.1 ? '< 0.1 ms' : ms < 10 ? `${ms.toFixed(1)} ms` : ms < 1000 ? `${ms.toFixed(0)} ms`
  : `${(ms / 1000).toFixed(2)} s`;

// ---- All filters side by side.

function gridZoom() {
  if (state.zoom.grid) return state.zoom.grid;
  const fit = Math.floor(cardSide * devicePixelRatio / Math.max(state.source.width, state.source.height) / gridUnit);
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
  const view = card.querySelector('.view');
  view.addEventListener('scroll', () => {
    for (const other of document.querySelectorAll('#grid .view'))
      if (other !== view) { other.scrollLeft = view.scrollLeft; other.scrollTop = view.scrollTop; }
  });
  return card;
}

function buildGrid() {
  const grid = $('grid');
  grid.replaceChildren();
  const original = makeCard('Original', '1×', '');
  original.querySelector('.info').textContent = `${sizeText(state.source)} px`;
  grid.append(original);
  for (const filter of filters) {
    const card = makeCard(filter.name, `${filter.scale}×`, filter.flag);
    card.tabIndex = 0;
    card.setAttribute('role', 'button');
    card.setAttribute('aria-label', `${filter.name}: show it large`);
    const open = () => { $('filter').value = filter.flag; $('chain').value = filter.flag; setView('single'); };
    card.addEventListener('click', (event) => { if (!event.target.closest('button')) open(); });
    card.addEventListener('keydown', (event) => { if (event.key === 'Enter' && event.target === card) open(); });
    grid.append(card);
  }
  layoutGrid();
}

// Every card, rendered or still waiting, shows its picture at the original's size times the zoom.
function layoutGrid() {
  const zoom = gridZoom();
  $('zoom').textContent = `${zoom}×`;
  for (const card of $('grid').children) {
    const { style } = card.querySelector('canvas');
    style.width = `${state.source.width * zoom / devicePixelRatio}px`;
    style.height = `${state.source.height * zoom / devicePixelRatio}px`;
    card.querySelector('.view').style.setProperty('--side', `${cardSide}px`);
  }
}

function cardFor(flag) {
  return $('grid').querySelector(`.card[data-filter="${flag}"]`);
}

async function renderGrid() {
  const generation = ++state.generation, asked = request('grid');
  state.shown.grid = null;
  pool.cancel('page');
  buildGrid();
  const originalCard = cardFor('');
  originalCard.dataset.done = '1';
  showCanvas(originalCard.querySelector('canvas'), state.source);
  const options = settings(), { source } = state;
  let done = 0;
  const total = filters.length;
  setProgress(0, total, `Rendering 0 of ${total}`);
  const problems = new Set();
  await Promise.all(filters.map(async (filter) => {
    const card = cardFor(filter.flag);
    try {
      const result = await render(source, filter.flag, options, 'page');
      if (generation !== state.generation) return;
      card.dataset.done = '1';
      showCanvas(card.querySelector('canvas'), result.image);
      card.querySelector('.info').textContent = `${sizeText(result.image)} px · ${timeText(result.milliseconds)}`;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'download';
      button.textContent = 'PNG';
      button.setAttribute('aria-label', `Download ${filter.name} as PNG`);
      // The grid keeps only what it shows: a download renders again (the same pixels).
      button.addEventListener('click', async () => download((await render(source, filter.flag, options)).image, filter.flag));
      card.querySelector('.meta').append(button);
    } catch (failure) {
      if (failure instanceof Cancelled || generation !== state.generation) return;
      card.classList.add('failed');
      card.querySelector('.info').textContent = failure.message;
      problems.add(failure.message);
    }
    ++done;
    setProgress(done, total, done < total ? `Rendering ${done} of ${total}` : '');
  }));
  if (generation !== state.generation) return;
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
  const fit = Math.floor(Math.min(widthRoom / state.source.width, heightRoom / state.source.height) / scale);
  return scale * Math.max(1, fit);
}

function layoutSingle() {
  if (!state.single) return;
  const zoom = singleZoom();
  $('zoom').textContent = `${zoom}×`;
  sizeCanvas($('single-original'), zoom);
  sizeCanvas($('single-result'), zoom / state.single.scale);
  // The labels only where they fit beside the line.
  $('divider').classList.toggle('unlabelled', state.source.width * zoom / devicePixelRatio < 240);
  moveDivider();
}

function moveDivider() {
  const at = $('slider').value;
  $('single-original').style.clipPath = `inset(0 ${100 - at}% 0 0)`;
  $('divider').style.left = `${at}%`;
}

async function renderSingle() {
  const generation = ++state.generation, asked = request('single');
  state.shown.single = null;
  pool.cancel('page');
  const chain = chosenChain();
  setProgress(0, 1, `Rendering ${chain}…`);
  const started = performance.now();
  const ticker = setInterval(() => setProgress(0, 1, `Rendering ${chain}… ${timeText(performance.now() - started)}`), 250);
  try {
    const result = await render(state.source, chain, settings(), 'page');
    if (generation !== state.generation) return;
    state.single = { image: result.image, chain, scale: result.image.width / state.source.width };
    showCanvas($('single-original'), state.source);
    showCanvas($('single-result'), result.image);
    $('single-info').textContent = `${chain}: ${sizeText(state.source)} → ${sizeText(result.image)} px in ${timeText(result.milliseconds)}`;
    $('single-download').disabled = false;
    layoutSingle();
    state.shown.single = { request: asked, message: '' };
  } catch (failure) {
    if (failure instanceof Cancelled || generation !== state.generation) return;
    state.single = null;
    $('single-info').textContent = '';
    $('single-download').disabled = true;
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
  $('image-info').textContent = `${state.name} · ${sizeText(state.source)} px`;
  const shown = state.shown[state.view];
  if (shown && shown.request === request(state.view)) {
    showMessage(shown.message);
    if (state.view === 'grid') layoutGrid(); else layoutSingle();
  } else if (state.view === 'grid') renderGrid();
  else renderSingle();
}

function zoomBy(step) {
  if (!state.source) return;
  if (state.view === 'grid') {
    state.zoom.grid = Math.max(gridUnit, gridZoom() + step * gridUnit);
    layoutGrid();
  } else if (state.single) {
    state.zoom.single = Math.max(1, singleZoom() / state.single.scale + step);
    layoutSingle();
  }
}

async function open(file) {
  try {
    const image = await decode(file);
    state.name = file.name || 'pasted image';
    state.source = image;
    ++state.imageNumber;
    state.zoom = { grid: 0, single: 0 };
    scrollTo(0, 0);
    showMessage('');
    refresh();
  } catch (failure) {
    showMessage(`${file.name || 'That'}: ${failure.message}`);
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
  $('tile').addEventListener('change', refresh);
  $('zoom-in').addEventListener('click', () => zoomBy(1));
  $('zoom-out').addEventListener('click', () => zoomBy(-1));
  $('slider').addEventListener('input', moveDivider);
  $('single-download').addEventListener('click', () => state.single && download(state.single.image, state.single.chain));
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
  addEventListener('resize', () => (state.view === 'grid' ? layoutGrid : layoutSingle)());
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
};

function keyPressed(event) {
  const typing = event.target.closest('input:not([type=range]), select, textarea, dialog');
  if (event.ctrlKey || event.metaKey || event.altKey || (typing && event.key !== 'Escape')) return;
  if (typing && event.target.closest('dialog')) return;
  const action = keys[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  if (!action) return;
  event.preventDefault();
  action();
}

pool.start().catch((failure) => showMessage(`The page could not start its renderer: ${failure.message}`));
setUp();
