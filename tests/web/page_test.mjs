// mervalo.html opened from disk in headless Chromium: every filter, edge mode and a chain through
// globalThis.mervalo.scale gives the pixels `mervalo scale --truecolour` writes, for PNGs of every
// kind; the controls load a file, switch the filter and download the result; nothing is fetched.
//   node page_test.mjs PAGE.html MERVALO_TOOL SPRITE.png
// Chromium: $MERVALO_CHROMIUM, else chromium or chromium-browser on PATH.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';
import { hostilePngs } from './hostile_pngs.mjs';
import { apngFile, gifFile, headerBody, pngFile, pngOfChunks, readApng, readToolPng } from './png_files.mjs';
import { constants, createDeflate, deflateRawSync, deflateSync } from 'node:zlib';

const [pagePath, tool, spritePath] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'mervalo-page-'));
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };

// ---- Fixtures: the sample sprite and small images of every PNG kind, with partial alpha.

const wave = (x, y, k) => (x * 37 + y * 91 + k * 53 + ((x * y) % 7) * 29) & 255;
const fixtures = {
  sprite: readFileSync(spritePath),
  palette: pngFile({  // 4-bit indices, some entries partly transparent
    width: 7, height: 5, colourType: 3, depth: 4, samples: (x, y) => [(x * 3 + y * 5) % 6],
    palette: [[200, 30, 40], [20, 20, 30], [250, 240, 200], [90, 160, 60], [30, 90, 200], [255, 255, 255]],
    transparency: [255, 0, 128, 255, 40],
  }),
  alpha: pngFile({  // RGBA: alpha from 0 up, and colours under full transparency
    width: 9, height: 7, colourType: 6, depth: 8,
    samples: (x, y) => [wave(x, y, 0), wave(x, y, 1), x < 3 ? 255 : wave(x, y, 2), [0, 255, 1, 254, 128, 77][(x + 2 * y) % 6]],
  }),
  single: pngFile({ width: 1, height: 1, colourType: 2, depth: 8, samples: () => [10, 200, 90] }),
  row3x1: pngFile({ width: 3, height: 1, colourType: 0, depth: 2, samples: (x) => [x + 1] }),
  grey16: pngFile({  // odd size, 16-bit grey and alpha, interlaced
    width: 13, height: 11, colourType: 4, depth: 16, interlaced: true,
    samples: (x, y) => [wave(x, y, 3) * 257 + x * 13, (x * 5000 + y * 3000) % 65536],
  }),
  keyed: pngFile({  // odd size, RGB with a transparent colour
    width: 5, height: 3, colourType: 2, depth: 8, transparency: [0, 255, 0, 0, 0, 255],
    samples: (x, y) => (x + y) % 3 === 0 ? [255, 0, 255] : [x * 50, y * 80, 120],
  }),
};

// Big enough for several bands on every filter, with partial alpha and colours under full transparency.
const busy = pngFile({ width: 61, height: 97, colourType: 6, depth: 8,
  samples: (x, y) => [wave(x >> 1, y, 0), wave(x, y >> 2, 1), (x * y) & 255, (x + y) % 5 === 0 ? 0 : (x * 13 + y) % 3 === 0 ? 120 : 255] });

// 2-bit indices, the last entry fully transparent: filters that only copy pixels keep the palette.
const opaquePalette = pngFile({ width: 9, height: 6, colourType: 3, depth: 2, samples: (x, y) => [(x * x + y * 3) % 4],
  palette: [[10, 200, 30], [240, 240, 10], [60, 20, 120], [0, 0, 0]], transparency: [255, 255, 255, 0] });

const edges = ['clamp', 'wrap', '#3A7F22'];
// A sheet of 5x4 cells of 7x6 from (2, 1), parted by transparent gutters 1 wide and 2 high, its
// last column cut by the right edge: what --tile auto finds.
const sheet = pngFile({ width: 41, height: 33, colourType: 6, depth: 8,
  samples: (x, y) => ((x - 2) % 8 === 7 || x < 2 || (y - 1) % 8 >= 6 || y < 1 ? [0, 0, 0, 0]
    : [wave(x, y, 0), wave(x >> 1, y, 2), (x * 7 + y) & 255, 255]) });
// An APNG of four frames on a 6x5 canvas: the whole, a patch drawn over it then put back (dispose
// previous), a patch replacing pixels then cleared (dispose background), and a pixel over that.
const base = (x, y) => [wave(x, y, 0), wave(x, y, 1), 90, 255];
const apngFrames = [
  { x: 0, y: 0, width: 6, height: 5, delay: [1, 10], dispose: 0, blend: 0, samples: base },
  { x: 1, y: 1, width: 3, height: 2, delay: [30, 0], dispose: 2, blend: 1, samples: (x, y) => (x + y === 0 ? [9, 9, 9, 0] : [250, 20, 20 * x, 255]) },
  { x: 4, y: 3, width: 2, height: 2, delay: [250, 1000], dispose: 1, blend: 0, samples: (x, y) => (x === y ? [0, 0, 0, 0] : [20, 240, 60, 255]) },
  { x: 0, y: 0, width: 1, height: 1, delay: [7, 100], dispose: 0, blend: 1, samples: () => [255, 255, 255, 255] },
];
const apng = apngFile({ width: 6, height: 5, plays: 0, frames: apngFrames });
// The frames an APNG reader gives: each drawn on the canvas before it, after the last one's disposal.
const apngExpected = (() => {
  const canvas = Array.from({ length: 30 }, () => [0, 0, 0, 0]), out = [];
  let disposal = null;
  for (const frame of apngFrames) {
    const before = canvas.map((pixel) => [...pixel]);
    for (let y = 0; y < frame.height; ++y)
      for (let x = 0; x < frame.width; ++x) {
        const pixel = frame.samples(x, y);
        if (frame.blend === 0 || pixel[3] === 255) canvas[(frame.y + y) * 6 + frame.x + x] = pixel;
      }
    out.push(canvas.map((pixel) => [...pixel]));
    disposal = { ...frame, before };
    if (disposal.dispose === 2) disposal.before.forEach((pixel, i) => { canvas[i] = [...pixel]; });
    if (disposal.dispose === 1)
      for (let y = 0; y < frame.height; ++y) for (let x = 0; x < frame.width; ++x) canvas[(frame.y + y) * 6 + frame.x + x] = [0, 0, 0, 0];
  }
  return out.map((pixels) => pngFile({ width: 6, height: 5, colourType: 6, depth: 8, samples: (x, y) => pixels[y * 6 + x] }));
})();
const gifPalette = [[12, 34, 56], [200, 180, 20], [250, 250, 250], [90, 10, 120]];
const gifFrames = [
  { delay: 10, indices: (x, y) => (x * y + x) % 4 },
  { delay: 30, indices: (x, y) => (x + 2 * y) % 4 },
  { delay: 20, indices: (x) => x % 2 + 2 },
];
const gif = gifFile({ width: 7, height: 5, palette: gifPalette, repeats: 2, frames: gifFrames });
const gifExpected = gifFrames.map(({ indices }) => pngFile({ width: 7, height: 5, colourType: 2, depth: 8,
  samples: (x, y) => gifPalette[indices(x, y)] }));
const extraCases = [
  { fixture: 'sprite', chain: 'hq2x,hq2x', edge: 'clamp' },
  { fixture: 'alpha', chain: 'scale2x,super-eagle', edge: 'wrap' },
  { fixture: 'palette', chain: 'hq3x', edge: '#000000', tile: '7x5' },
  { fixture: 'sprite', chain: 'epx', edge: 'wrap', tile: '14x9' },
];

const run = promisify(execFile);

// Runs `tasks` (functions returning promises) a few at a time.
async function inParallel(tasks, width = 6) {
  const results = [];
  let next = 0;
  await Promise.all(Array.from({ length: width }, async () => {
    while (next < tasks.length) { const i = next++; results[i] = await tasks[i](); }
  }));
  return results;
}

async function toolResult({ fixture, chain, edge, tile }, index) {
  const output = join(work, `tool-${index}.png`);
  await run(tool, ['scale', join(work, `${fixture}.png`), '-f', chain, '--edge', edge, '--truecolour', '-q', '-o', output,
    ...(tile ? ['--tile', tile] : [])]);
  return readToolPng(readFileSync(output));
}

// The tool's own decoding of a file: `mervalo compare` writes it back as original.png. Null when the
// tool refuses the file.
async function toolDecoded(name, bytes) {
  const input = join(work, `hostile-${name.replace(/\W+/g, '-')}.png`), directory = `${input}.out`;
  writeFileSync(input, bytes);
  try {
    await run(tool, ['compare', input, '-o', directory]);
  } catch {
    return null;
  }
  return readToolPng(readFileSync(join(directory, 'original.png')));
}

const base64 = (bytes) => Buffer.from(bytes).toString('base64');

// What the page makes of a PNG: decoded and written back by its own encoder, or its refusal.
const pageDecoded = (page, bytes) => page.evaluate(async (data) => {
  try {
    const image = await mervalo.decode(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    const png = new Uint8Array(await (await mervalo.encode(image)).arrayBuffer());
    let text = '';
    for (const byte of png) text += String.fromCharCode(byte);
    return { png: btoa(text) };
  } catch (failure) {
    return { refused: failure.message };
  }
}, base64(bytes));

function samePng(page, tool) {
  if (page.colourType !== tool.colourType || page.depth !== tool.depth) return `colour type ${page.colourType} at ${page.depth} bits, the tool ${tool.colourType} at ${tool.depth}`;
  if (String(page.palette?.toString('hex')) !== String(tool.palette?.toString('hex')) ||
      page.transparency.toString('hex') !== tool.transparency.toString('hex')) return 'another palette than the tool';
  return firstDifference(page, tool);
}

function findChromium() {
  if (process.env.MERVALO_CHROMIUM) return process.env.MERVALO_CHROMIUM;
  for (const directory of (process.env.PATH || '').split(delimiter))
    for (const name of ['chromium', 'chromium-browser'])
      if (existsSync(join(directory, name))) return join(directory, name);
  throw new Error('no Chromium: set MERVALO_CHROMIUM or put chromium on PATH');
}

function firstDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height}, the tool ${b.width}x${b.height}`;
  for (let i = 0; i < a.rgba.length; ++i)
    if (a.rgba[i] !== b.rgba[i]) {
      const p = i >> 2, at = (q) => Array.from(q.rgba.subarray(p * 4, p * 4 + 4)).join(',');
      return `pixel (${p % a.width}, ${Math.floor(p / a.width)}): ${at(a)}, the tool ${at(b)}`;
    }
  return '';
}

async function waitForDownload(directory, name) {
  for (let tries = 0; tries < 100; ++tries) {
    if (readdirSync(directory).includes(name)) return join(directory, name);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no download ${name} arrived`);
}

const browser = await puppeteer.launch({
  executablePath: findChromium(),
  headless: true,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${join(work, 'profile')}`,
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
try {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => document.body.dataset.state === 'ready' && document.querySelectorAll('.card[data-done]').length > 1);

  // ---- The scripting interface against the tool.
  const filters = await page.evaluate(() => globalThis.mervalo.filters);
  const listed = (await run(tool, ['list'])).stdout.split('\n').slice(1).filter(Boolean)
    .map((line) => /^ *\d+  (.+?) +\d+x  /.exec(line)[1]);
  check(filters.join(';') === listed.join(';'), `mervalo.filters lists ${filters.join(', ')}; mervalo list ${listed.join(', ')}`);
  const cardCount = filters.length + 1;  // the original and every filter
  check(await page.evaluate(() => /^\d+\.\d+\.\d+$/.test(globalThis.mervalo.version)), 'mervalo.version is a version');
  for (const [name, bytes] of Object.entries(fixtures)) writeFileSync(join(work, `${name}.png`), bytes);
  const cases = [...Object.keys(fixtures).flatMap((fixture) =>
    filters.flatMap((chain) => edges.map((edge) => ({ fixture, chain, edge })))), ...extraCases];
  const expected = await inParallel(cases.map((c, i) => () => toolResult(c, i)));
  const rendered = await page.evaluate(async (fixtureBytes, cases) => {
    const sources = {};
    for (const [name, base64] of Object.entries(fixtureBytes))
      sources[name] = await mervalo.decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
    return Promise.all(cases.map(async ({ fixture, chain, edge, tile }) => {
      const image = await mervalo.scale(sources[fixture], chain, { edge, tile });
      let text = '';
      for (const byte of image.data) text += String.fromCharCode(byte);
      return { width: image.width, height: image.height, rgba: btoa(text) };
    }));
  }, Object.fromEntries(Object.entries(fixtures).map(([name, bytes]) => [name, bytes.toString('base64')])), cases);
  cases.forEach((c, i) => {
    const difference = firstDifference({ ...rendered[i], rgba: Buffer.from(rendered[i].rgba, 'base64') }, expected[i]);
    check(!difference, `${c.fixture} -f ${c.chain} --edge ${c.edge}${c.tile ? ` --tile ${c.tile}` : ''}: ${difference}`);
  });
  console.log(`${cases.length} renders compared with mervalo scale`);

  const refusals = await page.evaluate(async () => {
    const image = new ImageData(4, 4);
    const reason = (chain, options) => mervalo.scale(image, chain, options).then(() => '', (e) => e.message);
    return [await reason('hq4x'), await reason('hq2x', { edge: 'mirror' }), await reason('epx', { tile: '3x0' })];
  });
  check(refusals[0].includes('hq2x,hq2x'), `an unknown filter is refused as the tool does: '${refusals[0]}'`);
  check(refusals[1].includes('clamp, wrap'), `a wrong edge is refused: '${refusals[1]}'`);
  check(refusals[2].includes('3x0'), `a tile without pixels is refused: '${refusals[2]}'`);

  // ---- The controls: open a file, see every result at one size, one filter large, download it.
  const input = await page.$('#file');
  const openFile = async (name, bytes) => {
    writeFileSync(join(work, name), bytes);
    await input.uploadFile(join(work, name));
  };
  await openFile('alpha.png', fixtures.alpha);
  await page.waitForFunction((count) => document.querySelector('#image-info').textContent.startsWith('alpha.png') &&
    document.body.dataset.state === 'ready' && document.querySelectorAll('.card[data-done]').length === count, {}, cardCount);
  const cards = await page.$$eval('.card', (all) => all.map((card) => {
    const canvas = card.querySelector('canvas');
    return { name: card.querySelector('.name').textContent, width: canvas.width, height: canvas.height,
      shown: canvas.getBoundingClientRect().width, rendering: getComputedStyle(canvas).imageRendering,
      info: card.querySelector('.info').textContent };
  }));
  check(cards.length === cardCount && cards[0].name === 'Original', 'the grid shows the original and every filter');
  for (const card of cards) {
    const scale = card.width / 9;
    check(card.height === 7 * scale && [1, 2, 3].includes(scale), `${card.name}: canvas ${card.width}x${card.height}`);
    check(Math.abs(card.shown - cards[0].shown) < 0.01, `${card.name} shows at the original's size`);
    check(Number.isInteger(card.shown / card.width), `${card.name}: a whole number of pixels per pixel`);
    check(card.rendering === 'pixelated', `${card.name}: crisp pixels`);
    const sizeAndTime = new RegExp(`^${card.width}×${card.height} px( · (< )?[\\d.]+ m?s)?$`);
    check(sizeAndTime.test(card.info) && (card.name === 'Original') !== card.info.includes('·'),
      `${card.name}: size and time '${card.info}'`);
  }

  // One zoom step in: every result grows by the same whole number of pixels per pixel.
  const shownWidths = () => page.$$eval('.card canvas.pixels', (all) => all.map((c) => c.getBoundingClientRect().width));
  const before = await shownWidths();
  await page.keyboard.press('+');
  const after = await shownWidths();
  check(after.every((w) => w === after[0]) && after[0] === before[0] + 9 * 6,
    `zooming in: ${before[0]} to ${after[0]} CSS pixels`);

  // Downloads from a card of the grid and from the large view, each the tool's pixels.
  const downloads = join(work, 'downloads');
  mkdirSync(downloads);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const checkDownload = async (chain, edge = 'clamp') => {
    const name = `alpha-${chain.replaceAll(',', '-')}.png`;
    const downloaded = readToolPng(readFileSync(await waitForDownload(downloads, name)));
    const difference = firstDifference(downloaded, await toolResult({ fixture: 'alpha', chain, edge }, name));
    check(!difference, `the downloaded ${name}: ${difference}`);
  };
  await page.click('.card[data-filter="hq2x"] .download');
  await checkDownload('hq2x');
  await page.click('#view-single');
  await page.select('#filter', 'super-eagle');
  await page.waitForFunction(() => document.querySelector('#single-info').textContent.startsWith('super-eagle'));
  const single = await page.$eval('#single-result', (canvas) => [canvas.width, canvas.height]);
  check(single.join() === '18,14', `the large Super Eagle result is ${single.join('x')}`);
  await page.keyboard.press('d');
  await checkDownload('super-eagle');
  // A chain and an edge mode chosen on the page.
  await page.select('#edge', 'wrap');
  await page.$eval('#chain', (field) => { field.value = 'scale2x,hq2x'; field.dispatchEvent(new Event('change')); });
  await page.waitForFunction(() => document.querySelector('#single-info').textContent.startsWith('scale2x,hq2x: 9×7 → 36×28'));
  await page.click('#single-download');
  await checkDownload('scale2x,hq2x', 'wrap');
  await page.select('#edge', 'clamp');

  await page.keyboard.press('Escape');
  check(await page.$eval('#grid', (grid, count) => !grid.hidden && grid.querySelectorAll('.card[data-done]').length === count, cardCount),
    'Escape goes back to every result, still shown');

  // Dropping and pasting open an image as the file button does.
  for (const how of ['drop', 'paste']) {
    await page.evaluate((how, base64) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], `${how}.png`));
      dispatchEvent(how === 'drop' ? new DragEvent('drop', { dataTransfer: transfer, cancelable: true })
        : new ClipboardEvent('paste', { clipboardData: transfer }));
    }, how, fixtures.keyed.toString('base64'));
    await page.waitForFunction((name) => document.querySelector('#image-info').textContent === `${name} · 5×3 px`,
      {}, `${how}.png`);
  }

  // ---- A sheet: its grid found and drawn over the original, its results the tool's, a region of it.
  const setField = (id, value) => page.$eval(`#${id}`, (field, value) => {
    field.value = value;
    field.dispatchEvent(new Event('change'));
  }, value);
  const renderedAll = () => page.waitForFunction((count) => document.body.dataset.state === 'ready' &&
    document.querySelectorAll('.card[data-done]').length === count, {}, cardCount);
  writeFileSync(join(work, 'sheet.png'), sheet);
  await openFile('sheet.png', sheet);
  await setField('tile', 'auto');
  await page.waitForFunction(() => document.querySelector('#grid-found').textContent.startsWith('found'));
  await renderedAll();
  const toolFound = (await run(tool, ['scale', join(work, 'sheet.png'), '-f', 'epx', '--tile', 'auto', '-o', join(work, 'sheet-auto.png')])).stderr;
  const pageFound = await page.$eval('#grid-found', (found) => found.textContent);
  check(pageFound === 'found the grid --tile 7x6+2+1 --tile-gap 1x2' && toolFound.includes(pageFound), `auto: '${pageFound}', the tool '${toolFound}'`);
  // The overlay at the original's zoom: clear inside a cell, a line on its edge, shaded outside every cell.
  const overlayAt = () => page.evaluate(() => {
    const overlay = document.querySelector('.card[data-filter=""] canvas.overlay'), zoom = gridZoom();
    const pixel = (x, y) => Array.from(overlay.getContext('2d').getImageData(x * zoom + (zoom >> 1), y * zoom + (zoom >> 1), 1, 1).data);
    return { inside: pixel(5, 3), edge: Array.from(overlay.getContext('2d').getImageData(2 * zoom, 3 * zoom, 1, 1).data),
      gutter: pixel(9, 3), above: pixel(5, 0), between: pixel(5, 7) };
  });
  const drawn = await overlayAt();
  check(drawn.inside[3] === 0 && drawn.edge.join() === '80,230,255,230' &&
    [drawn.gutter, drawn.above, drawn.between].every((p) => p[3] > 0 && p[0] === 255),
    `the grid over the original: ${JSON.stringify(drawn)}`);
  await page.keyboard.press('l');
  check((await overlayAt()).gutter[3] === 0, 'L hides the grid');
  await page.keyboard.press('l');
  const checkSheetDownload = async (chain, expectedPath, what) => {
    await page.click(`.card[data-filter="${chain}"] .download`);
    const downloaded = readToolPng(readFileSync(await waitForDownload(downloads, `sheet-${chain}.png`)));
    const difference = firstDifference(downloaded, readToolPng(readFileSync(expectedPath)));
    check(!difference, `${what}: ${difference}`);
    rmSync(join(downloads, `sheet-${chain}.png`));
  };
  await checkSheetDownload('epx', join(work, 'sheet-auto.png'), 'the sheet with --tile auto');
  // A region chosen by a drag over the original, rendered as compare --crop renders it.
  await page.keyboard.press('c');
  const zoomNow = await page.evaluate(() => gridZoom());
  const originalBox = await page.$eval('.card[data-filter=""] .view', (frame) => frame.getBoundingClientRect().toJSON());
  await page.mouse.move(originalBox.x + 4.5 * zoomNow, originalBox.y + 3.5 * zoomNow);
  await page.mouse.down();
  await page.mouse.move(originalBox.x + 10 * zoomNow, originalBox.y + 8 * zoomNow, { steps: 3 });
  await page.mouse.move(originalBox.x + 16.5 * zoomNow, originalBox.y + 11.5 * zoomNow, { steps: 3 });
  await page.mouse.up();
  check(await page.$eval('#crop', (field) => field.value) === '13x9+4+3', `the region dragged: '${await page.$eval('#crop', (f) => f.value)}'`);
  await renderedAll();
  await run(tool, ['compare', join(work, 'sheet.png'), '-o', join(work, 'sheet-gallery'), '--tile', '7x6+2+1', '--tile-gap', '1x2',
    '--crop', '13x9+4+3', '-j', '2']);
  await checkSheetDownload('hq3x', join(work, 'sheet-gallery', 'hq3x.png'), 'a region of the sheet as compare --crop');
  await checkSheetDownload('epx', join(work, 'sheet-gallery', 'epx.png'), 'a region of the sheet as compare --crop');
  await setField('crop', '');
  await renderedAll();

  // Every view shows the same place at the same zoom after a zoom, the wheel, a drag and keys in any one.
  const shownRegions = () => page.$$eval('.card:not([hidden])', (cards) => cards.map((card) => {
    const frame = card.querySelector('.view').getBoundingClientRect(), picture = card.querySelector('canvas.pixels').getBoundingClientRect();
    const perPixel = picture.width / 41;
    return [(frame.left - picture.left) / perPixel, (frame.top - picture.top) / perPixel, frame.width / perPixel, frame.height / perPixel]
      .map((v) => Math.round(v * 100) / 100).join();
  }));
  const viewOf = async (flag) => page.$eval(`.card[data-filter="${flag}"] .view`, (frame) => {
    frame.scrollIntoView({ block: 'center' });
    return frame.getBoundingClientRect().toJSON();
  });
  const moves = [
    ['+ zooms in', async () => { await page.keyboard.press('+'); await page.keyboard.press('+'); }],
    ['the wheel over Scale3x', async () => {
      const box = await viewOf('scale3x');
      await page.mouse.move(box.x + 50, box.y + 50);
      await page.mouse.wheel({ deltaX: 40, deltaY: 60 });
    }],
    ['a drag over HQ2x', async () => {
      const box = await viewOf('hq2x');
      await page.mouse.move(box.x + 100, box.y + 100);
      await page.mouse.down();
      await page.mouse.move(box.x + 60, box.y + 90, { steps: 4 });
      await page.mouse.up();
    }],
    ['the arrow keys', async () => { await page.keyboard.press('ArrowRight'); await page.keyboard.press('ArrowDown'); }],
    ['Ctrl and the wheel zoom', async () => {
      const box = await viewOf('epx');
      await page.mouse.move(box.x + 30, box.y + 30);
      await page.keyboard.down('Control');
      await page.mouse.wheel({ deltaY: -100 });
      await page.keyboard.up('Control');
    }],
  ];
  let previous = (await shownRegions())[0];
  for (const [what, move] of moves) {
    await move();
    const regions = await shownRegions();
    check(regions.every((region) => region === regions[0]) && regions[0] !== previous, `${what}: every view shows ${regions.join(' / ')}`);
    previous = regions[0];
  }
  check(await page.$eval('#single', (single) => single.hidden), 'a drag over a result does not open it');
  // Two results side by side, then flipped in one view, still at the same place.
  await page.select('#show', 'side');
  await page.select('#second', 'epx');
  const shownCards = () => page.$$eval('.card:not([hidden])', (cards) => cards.map((card) => card.dataset.filter).join());
  check(await shownCards() === ',epx', `side by side: '${await shownCards()}'`);
  const sideRegions = await shownRegions();
  check(sideRegions[0] === sideRegions[1], `side by side, the same place: ${sideRegions.join(' / ')}`);
  await page.select('#show', 'flip');
  const flips = [await shownCards()];
  await page.keyboard.press(' ');
  flips.push(await shownCards());
  await page.click('#flip');
  flips.push(await shownCards());
  check(flips.join(' ') === ' epx ', `flipping: '${flips.join("' '")}'`);
  await page.select('#show', 'all');
  await setField('tile', '');

  // ---- Animations: an APNG and a GIF play their frames with their delays; a result downloads as an
  // APNG of the tool's pixels for every frame, with the same delays and plays.
  const animations = [
    { name: 'walk.png', bytes: apng, expected: apngExpected, delays: [100, 300, 250, 70], plays: 0 },
    { name: 'blink.gif', bytes: gif, expected: gifExpected, delays: [100, 300, 200], plays: 3 },
  ];
  for (const { name, bytes, expected, delays, plays } of animations) {
    await openFile(name, bytes);
    await page.waitForFunction((name) => document.querySelector('#image-info').textContent.startsWith(name), {}, name);
    await renderedAll();
    const decodedFrames = await page.evaluate(() => ({ frames: state.animation?.frames.map((f) => Array.from(f.data)), delays: state.animation?.delays,
      plays: state.animation?.plays }));
    check(decodedFrames.frames?.length === expected.length && JSON.stringify(decodedFrames.delays) === JSON.stringify(delays) &&
      decodedFrames.plays === plays, `${name}: ${decodedFrames.frames?.length} frames, delays ${decodedFrames.delays}, plays ${decodedFrames.plays}`);
    expected.forEach((png, k) => {
      const difference = decodedFrames.frames?.[k] ? firstDifference({ width: 6, height: 5, ...readToolPng(png), rgba: Buffer.from(decodedFrames.frames[k]) }, readToolPng(png)) : 'missing';
      check(!difference, `${name}, frame ${k + 1} as decoded: ${difference}`);
    });
    // Playing: the original and a result show the frame the player is at, and it moves on.
    const seen = new Set();
    for (let tries = 0; tries < 30 && seen.size < expected.length; ++tries) {
      const shown = await page.evaluate(() => {
        const pixels = (flag) => Array.from(document.querySelector(`.card[data-filter="${flag}"] canvas.pixels`).getContext('2d').getImageData(0, 0, 1, 1).data);
        return { frame: player.frame, info: $('frame-info').textContent, original: pixels(''), result: pixels('epx'),
          expected: Array.from(state.animation.frames[player.frame].data.subarray(0, 4)), epx: Array.from(cardFor('epx').querySelector('canvas.pixels').frames[player.frame].data.subarray(0, 4)) };
      });
      seen.add(shown.frame);
      check(shown.info === `frame ${shown.frame + 1} of ${expected.length}` && shown.original.join() === shown.expected.join() &&
        shown.result.join() === shown.epx.join(), `${name} playing: ${JSON.stringify(shown)}`);
      await new Promise((resolve) => setTimeout(resolve, 60));
    }
    check(seen.size === expected.length, `${name} plays every frame: saw ${[...seen]}`);
    const stem = name.replace(/\.[^.]*$/, '');
    await page.click('.card[data-filter="epx"] .download');
    const downloaded = readApng(readFileSync(await waitForDownload(downloads, `${stem}-epx.png`)));
    check(downloaded.stated === expected.length && downloaded.plays === plays &&
      downloaded.frames.map(({ delay: [n, d] }) => Math.round(n * 1000 / d)).join() === delays.join(),
      `${stem}-epx.png: ${downloaded.stated} frames, plays ${downloaded.plays}, delays ${downloaded.frames.map(({ delay }) => delay.join('/'))}`);
    for (const [k, png] of expected.entries()) {
      writeFileSync(join(work, `${stem}-${k}.png`), png);
      const output = join(work, `${stem}-${k}-epx.png`);
      await run(tool, ['scale', join(work, `${stem}-${k}.png`), '-f', 'epx', '-q', '--truecolour', '-o', output]);
      const difference = downloaded.frames[k] ? firstDifference(readToolPng(downloaded.frames[k].png), readToolPng(readFileSync(output))) : 'missing';
      check(!difference, `${stem}-epx.png, frame ${k + 1}: ${difference}`);
    }
  }

  // ---- Clear messages for what the page cannot take.
  const message = () => page.$eval('#message', (box) => (box.hidden ? '' : box.textContent));
  await openFile('notes.png', 'not a picture');
  await page.waitForFunction(() => !document.querySelector('#message').hidden);
  check((await message()).includes('not an image'), `a text file: '${await message()}'`);
  const huge = pngOfChunks([['IHDR', headerBody({ width: 20000, height: 20000, depth: 8, colourType: 0 })],
    ['IDAT', deflateSync(Buffer.alloc(100))], ['IEND', Buffer.alloc(0)]]);
  await openFile('huge.png', huge);
  await page.waitForFunction(() => document.querySelector('#message').textContent.includes('huge.png'));
  check((await message()).includes('more than'), `a too large image: '${await message()}'`);
  // Three frames of 5000x5000 are more pixels than one image may have: refused before any is inflated.
  const frameControl = (sequence) => {
    const body = Buffer.alloc(26);
    [sequence, 5000, 5000].forEach((value, i) => body.writeUInt32BE(value, 4 * i));
    body.writeUInt16BE(1, 20);
    return ['fcTL', body];
  };
  const longAnimation = pngOfChunks([['IHDR', headerBody({ width: 5000, height: 5000, depth: 8, colourType: 0 })],
    ['acTL', Buffer.from([0, 0, 0, 3, 0, 0, 0, 0])], frameControl(0), ['IDAT', deflateSync(Buffer.alloc(10))],
    frameControl(1), ['fdAT', Buffer.concat([Buffer.from([0, 0, 0, 2]), deflateSync(Buffer.alloc(10))])],
    frameControl(3), ['fdAT', Buffer.concat([Buffer.from([0, 0, 0, 4]), deflateSync(Buffer.alloc(10))])], ['IEND', Buffer.alloc(0)]]);
  await openFile('long.png', longAnimation);
  await page.waitForFunction(() => document.querySelector('#message').textContent.includes('long.png'));
  check((await message()).includes('3 frames of 5000x5000 are more than'), `a too long animation: '${await message()}'`);

  // ---- Renders split in bands over 1 to 7 workers, each exactly the tool's result.
  writeFileSync(join(work, 'busy.png'), busy);
  const bandCases = [
    { fixture: 'busy', chain: 'hq3x', edge: 'clamp' }, { fixture: 'busy', chain: 'epx-plus', edge: 'wrap' },
    { fixture: 'busy', chain: 'super-2xsai', edge: '#102030' }, { fixture: 'busy', chain: 'hq2x,scale3x', edge: 'wrap' },
    { fixture: 'busy', chain: 'lq2x', edge: 'clamp', tile: '61x97' }, { fixture: 'sprite', chain: 'hq2xs,hq2x', edge: 'clamp' },
    { fixture: 'busy', chain: 'phosphor3x', edge: 'clamp' }, { fixture: 'single', chain: 'hq3x', edge: 'wrap' },
  ];
  const bandExpected = await inParallel(bandCases.map((c, i) => () => toolResult(c, `band-${i}`)));
  const bandRendered = await page.evaluate(async (sources, cases) => {
    const images = {};
    for (const [name, data] of Object.entries(sources)) images[name] = await mervalo.decode(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    const out = [];
    for (const { fixture, chain, edge, tile } of cases)
      for (const workers of [1, 2, 3, 7]) {
        const { image } = await mervalo.timedScale(images[fixture], chain, { edge, tile }, workers);
        let text = '';
        for (const byte of image.data) text += String.fromCharCode(byte);
        out.push({ width: image.width, height: image.height, rgba: btoa(text), workers });
      }
    return out;
  }, { busy: base64(busy), sprite: base64(fixtures.sprite), single: base64(fixtures.single) }, bandCases);
  bandRendered.forEach((result, i) => {
    const c = bandCases[i >> 2];
    const difference = firstDifference({ ...result, rgba: Buffer.from(result.rgba, 'base64') }, bandExpected[i >> 2]);
    check(!difference, `${c.fixture} -f ${c.chain} --edge ${c.edge} on ${result.workers} workers: ${difference}`);
  });

  // ---- Hostile files: the page accepts or refuses each as the tool does, with the same pixels,
  // the same alpha and the same palette.
  const hostile = Object.entries(hostilePngs);
  const toolDecodes = await inParallel(hostile.map(([name, bytes]) => () => toolDecoded(name, bytes)));
  for (const [i, [name, bytes]] of hostile.entries()) {
    const decoded = await pageDecoded(page, bytes), expected = toolDecodes[i];
    if (!expected || decoded.refused) {
      check(!expected === Boolean(decoded.refused), `${name}: ${expected ? `refused by the page (${decoded.refused})` : 'refused by the tool, accepted by the page'}`);
      continue;
    }
    const difference = samePng(readToolPng(Buffer.from(decoded.png, 'base64')), expected);
    check(!difference, `${name}: ${difference}`);
  }

  // An inflate bomb: 1 GiB of zeros in the image data of a 4096x4096 grey image (16 MiB) is refused
  // at the first byte past the last row.
  const bombStream = createDeflate({ level: 9 }), bombParts = [];
  bombStream.on('data', (part) => bombParts.push(part));
  const zeros = Buffer.alloc(1 << 24);
  for (let i = 0; i < 64; ++i) if (!bombStream.write(zeros)) await new Promise((resolve) => bombStream.once('drain', resolve));
  await new Promise((resolve) => { bombStream.on('end', resolve); bombStream.end(); });
  const bomb = pngOfChunks([['IHDR', headerBody({ width: 4096, height: 4096, depth: 8, colourType: 0 })],
    ['IDAT', Buffer.concat(bombParts)], ['IEND', Buffer.alloc(0)]]);
  const bombVerdict = await pageDecoded(page, bomb);
  check(/inflates to more/.test(bombVerdict.refused), `an inflate bomb of ${bomb.length} bytes: ${bombVerdict.refused ?? 'accepted'}`);

  // ---- Deflate streams of every block type left open at their end: each one, then a final one,
  // inflate as one stream to what went in.
  const noise = Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 2654435761) >>> 23 & 255));
  const text = Buffer.from('mervalo '.repeat(5000) + 'abc'.repeat(3));
  const rawStreams = {
    stored: deflateRawSync(noise, { level: 0 }),
    'stored, incompressible': deflateRawSync(noise),
    fixed: deflateRawSync(text, { strategy: constants.Z_FIXED }),
    dynamic: deflateRawSync(text),
    'Huffman only': deflateRawSync(noise.subarray(0, 30000).map((v) => v & 7), { strategy: constants.Z_HUFFMAN_ONLY }),
    'runs of one byte': deflateRawSync(text, { strategy: constants.Z_RLE }),
    'many blocks': deflateRawSync(Buffer.concat([text, noise, text, noise.subarray(0, 999)]), { memLevel: 1 }),
    empty: deflateRawSync(Buffer.alloc(0)),
    'one byte, fixed': deflateRawSync(Buffer.from([7]), { strategy: constants.Z_FIXED }),
  };
  const inputs = { stored: noise, 'stored, incompressible': noise, fixed: text, dynamic: text,
    'Huffman only': noise.subarray(0, 30000).map((v) => v & 7), 'runs of one byte': text,
    'many blocks': Buffer.concat([text, noise, text, noise.subarray(0, 999)]), empty: Buffer.alloc(0), 'one byte, fixed': Buffer.from([7]) };
  const joined = await page.evaluate(async (streams) => {
    const bytes = (data) => Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const verdicts = {};
    for (const [name, data] of Object.entries(streams)) {
      try {
        const tail = await deflatedRaw(new TextEncoder().encode('the end'));
        const out = new Blob([openEnded(bytes(data)), openEnded(tail), tail]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
        const inflated = new Uint8Array(await new Response(out).arrayBuffer());
        let text = '';
        for (const byte of inflated) text += String.fromCharCode(byte);
        verdicts[name] = { inflated: btoa(text) };
      } catch (failure) {
        verdicts[name] = { error: failure.message };
      }
    }
    return verdicts;
  }, Object.fromEntries(Object.entries(rawStreams).map(([name, stream]) => [name, base64(stream)])));
  for (const [name, verdict] of Object.entries(joined)) {
    const expected = Buffer.concat([inputs[name], Buffer.from('the endthe end')]);
    check(verdict.inflated !== undefined && Buffer.from(verdict.inflated, 'base64').equals(expected),
      `deflate stream (${name}) left open and joined: ${verdict.error ?? 'other bytes'}`);
  }

  // ---- PNGs encoded in several bands: one zlib stream that the browser inflates whole (its
  // checksum included) and libpng reads as the page's pixels, in RGBA, RGB and palettes.
  const bandedPalette = pngFile({ width: 512, height: 520, colourType: 3, depth: 4, samples: (x, y) => [((x >> 4) + (y >> 3)) % 5],
    palette: [[200, 30, 40], [20, 20, 30], [250, 240, 200], [90, 160, 60], [30, 90, 200]], transparency: [255, 0, 128] });
  const banded = await page.evaluate(async (paletteData) => {
    const noisy = new ImageData(512, 400), flat = new ImageData(600, 300);
    noisy.data.forEach((_, i, data) => { data[i] = i < 512 * 150 * 4 ? (i * 2654435761) >>> 24 : (i >> 13) * 7 + ((i & 3) === 3 ? 200 : 0); });
    flat.data.forEach((_, i, data) => { data[i] = (i & 3) === 3 ? 255 : (Math.floor(i / 2400) * 3 + (i & 3) * 50) & 255; });
    const palette = await mervalo.decode(Uint8Array.from(atob(paletteData), (c) => c.charCodeAt(0)));
    const unfit = new ImageData(new Uint8ClampedArray(palette.data), 512, 520);
    const offPalette = new ImageData(new Uint8ClampedArray(palette.data), 512, 520);
    offPalette.data.set([1, 2, 3, 255], 4 * (512 * 500 + 7));
    pngFacts.set(offPalette, pngFacts.get(palette));
    const out = [];
    for (const [name, image] of Object.entries({ noisy, flat, palette, offPalette, unfit })) {
      const png = new Uint8Array(await (await mervalo.encode(image)).arrayBuffer());
      const view = new DataView(png.buffer), idat = [];
      let chunks = 0;
      for (let at = 8; at < png.length; at += 12 + view.getUint32(at)) {
        const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
        if (type === 'IDAT') { idat.push(png.subarray(at + 8, at + 8 + view.getUint32(at))); ++chunks; }
      }
      let inflated;
      try {
        inflated = (await new Response(new Blob(idat).stream().pipeThrough(new DecompressionStream('deflate'))).arrayBuffer()).byteLength;
      } catch (failure) {
        inflated = failure.message;
      }
      let png64 = '', rgba = '';
      for (const byte of png) png64 += String.fromCharCode(byte);
      for (const byte of image.data) rgba += String.fromCharCode(byte);
      out.push({ name, chunks, inflated, png: btoa(png64), rgba: btoa(rgba), width: image.width, height: image.height });
    }
    return out;
  }, base64(bandedPalette));
  const bandedTool = await inParallel(banded.map(({ name, png }) => () => toolDecoded(`banded ${name}`, Buffer.from(png, 'base64'))), 3);
  const expectedTypes = { noisy: 6, flat: 2, palette: 3, offPalette: 6, unfit: 6 };
  banded.forEach(({ name, chunks, inflated, png, rgba, width, height }, i) => {
    let written;
    try {
      written = readToolPng(Buffer.from(png, 'base64'));
    } catch (failure) {
      return check(false, `${name} in bands: ${failure.message}`);
    }
    const stride = width * { 2: 3, 3: 0.5, 6: 4 }[written.colourType];
    check(chunks > 2 && inflated === (stride + 1) * height, `${name} in ${chunks - 1} bands: the browser inflates ${inflated}`);
    check(written.colourType === expectedTypes[name], `${name}: written as colour type ${written.colourType}`);
    const difference = bandedTool[i] ? firstDifference(bandedTool[i], { width, height, rgba: Buffer.from(rgba, 'base64') }) : 'refused by the tool';
    check(!difference, `${name} in bands, as the tool reads it: ${difference}`);
  });

  // ---- Palette images download as palette images, with the source's palette, depth and alphas.
  await page.click('#view-grid');
  await openFile('opaque-palette.png', opaquePalette);
  await page.waitForFunction((count) => document.querySelector('#image-info').textContent.startsWith('opaque-palette.png') &&
    document.body.dataset.state === 'ready' && document.querySelectorAll('.card[data-done]').length === count, {}, cardCount);
  writeFileSync(join(work, 'opaque-palette.png'), opaquePalette);
  for (const chain of ['scale2x', 'hq3x']) {
    await page.click(`.card[data-filter="${chain}"] .download`);
    const downloaded = readToolPng(readFileSync(await waitForDownload(downloads, `opaque-palette-${chain}.png`)));
    const output = join(work, `palette-tool-${chain}.png`);
    await run(tool, ['scale', join(work, 'opaque-palette.png'), '-f', chain, '-q', '-o', output]);
    const expected = readToolPng(readFileSync(output));
    check(!samePng(downloaded, expected), `the downloaded opaque-palette-${chain}.png: ${samePng(downloaded, expected)}`);
    check((downloaded.colourType === 3) === (chain !== 'hq3x'), `${chain} of a palette image: colour type ${downloaded.colourType}`);
  }

  // ---- While a new image renders, its download is off and the old result's details are gone; the
  // file opened last is the one shown, however long the one before it takes.
  const slow = pngOfChunks([['IHDR', headerBody({ width: 1200, height: 900, depth: 8, colourType: 2 })],
    ['IDAT', deflateSync(Buffer.from(Array.from({ length: 900 * 3601 }, (_, i) => (i % 3601 === 0 ? 0 : (i * 7919) % 251))))],
    ['IEND', Buffer.alloc(0)]]);
  await page.click('#view-single');
  await page.select('#filter', 'hq3x');
  await page.waitForFunction(() => document.querySelector('#single-info').textContent.startsWith('hq3x: 9×6'));
  await openFile('slow.png', slow);
  await page.waitForFunction(() => document.querySelector('#image-info').textContent.startsWith('slow.png'), { polling: 'mutation' });
  const duringRender = await page.evaluate(() => ({ disabled: $('single-download').disabled, info: $('single-info').textContent,
    state: document.body.dataset.state }));
  check(duringRender.state === 'rendering' && duringRender.disabled && duringRender.info === '',
    `while slow.png renders: ${JSON.stringify(duringRender)}`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 120000 });
  await page.click('#view-grid');
  for (const [first, second, gap] of [[slow, fixtures.keyed, 30], [fixtures.keyed, slow, 0]]) {
    await page.evaluate(async (a, b, gap) => {
      const file = (data, name) => new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name);
      open(file(a, 'first.png'));
      await new Promise((resolve) => setTimeout(resolve, gap));
      open(file(b, 'second.png'));
    }, base64(first), base64(second), gap);
    await page.waitForFunction(() => document.querySelector('#image-info').textContent.startsWith('second.png') &&
      document.body.dataset.state === 'ready', { timeout: 120000 });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const shown = await page.$eval('#image-info', (info) => info.textContent);
    check(shown.startsWith('second.png'), `two quick opens end on '${shown}'`);
  }

  // ---- A 4096x4096 image: the results that fit in the page's memory are shown, the others wait
  // for a click, with a message that says so.
  const bigRows = Buffer.alloc(4096 * (4096 * 3 + 1));
  for (let y = 0; y < 4096; ++y)
    for (let x = 0; x < 4096; ++x) bigRows.fill((x >> 3) * 37 + (y >> 3) * 11, y * 12289 + 1 + 3 * x, y * 12289 + 4 + 3 * x);
  await openFile('big.png', pngOfChunks([['IHDR', headerBody({ width: 4096, height: 4096, depth: 8, colourType: 2 })],
    ['IDAT', deflateSync(bigRows, { level: 1 })], ['IEND', Buffer.alloc(0)]]));
  await page.waitForFunction(() => document.querySelector('#image-info').textContent.startsWith('big.png') &&
    document.body.dataset.state === 'ready', { timeout: 240000, polling: 1000 });
  const bigGrid = await page.evaluate(() => ({ message: $('message').textContent,
    shown: document.querySelectorAll('.card[data-done]').length, left: document.querySelectorAll('.card.left').length }));
  check(/results fit in the \d+ MiB the page keeps/.test(bigGrid.message) && bigGrid.left > 0 && bigGrid.shown + bigGrid.left === cardCount,
    `a 4096x4096 image: ${JSON.stringify(bigGrid)}`);

  const outside = requests.filter((url) => !/^(file|blob|data):/.test(url));
  check(outside.length === 0, `network requests: ${outside.join(' ')}`);
} finally {
  // Told before the browser closes, in case it hangs.
  for (const failure of failures) console.error(`FAIL ${failure}`);
  process.exitCode = failures.length > 0 ? 1 : 0;
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
