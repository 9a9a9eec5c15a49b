// The npm package, packed by `npm pack` and installed from its tarball in a scratch folder: its
// renders give the pixels `mervalo scale` writes for every filter, on one thread and on a pool; its
// PNGs are the tool's; its refusals are worded as the tool's; the same package works in headless
// Chromium and type-checks with its declarations.
//   MERVALO_TOOL=path/to/mervalo node --test npm_test.mjs
// The package's folder: $MERVALO_PACKAGE (default ../../web), built by the web preset.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { pngFile, readToolPng } from './png_files.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const tool = process.env.MERVALO_TOOL;
const packageDir = resolve(process.env.MERVALO_PACKAGE ?? join(here, '../../web'));
const work = mkdtempSync(join(tmpdir(), 'mervalo-npm-'));
const app = join(work, 'app');
let mervalo;

before(async () => {
  assert.ok(tool, 'set MERVALO_TOOL to the mervalo tool the package is compared with');
  const { stdout } = await run('npm', ['pack', '--json', '--pack-destination', work], { cwd: packageDir });
  const [{ filename, files }] = JSON.parse(stdout);
  const packed = files.map((file) => file.path);
  for (const path of ['mervalo.mjs', 'mervalo.d.ts', 'pool_worker.mjs', 'dist/build.mjs', 'package.json'])
    assert.ok(packed.includes(path), `the tarball holds ${path}: ${packed.join(' ')}`);
  mkdirSync(app);
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  await run('npm', ['install', '--offline', '--no-audit', '--no-fund', join(work, filename)], { cwd: app });
  // Imported by its name, from where an application that installed it stands.
  writeFileSync(join(app, 'entry.mjs'), "export * from 'mervalo';\n");
  mervalo = await import(pathToFileURL(join(app, 'entry.mjs')).href);
});

after(() => rmSync(work, { recursive: true, force: true }));

const wave = (x, y, k) => (x * 37 + y * 91 + k * 53 + ((x * y) % 7) * 29) & 255;
// Partial alpha and colours under full transparency, odd sizes, a palette with alphas.
const fixtures = {
  busy: pngFile({ width: 23, height: 17, colourType: 6, depth: 8,
    samples: (x, y) => [wave(x >> 1, y, 0), wave(x, y >> 2, 1), (x * y) & 255, (x + y) % 5 === 0 ? 0 : (x * 13 + y) % 3 === 0 ? 120 : 255] }),
  palette: pngFile({ width: 9, height: 6, colourType: 3, depth: 2, samples: (x, y) => [(x * x + y * 3) % 4],
    palette: [[10, 200, 30], [240, 240, 10], [60, 20, 120], [0, 0, 0]], transparency: [255, 255, 255, 0] }),
  sprite: readFileSync(join(here, '../../assets/sprite.png')),
  // 3x2 cells of 7x6 from (2, 1), parted by transparent gutters 1 wide and 2 high.
  sheet: pngFile({ width: 25, height: 17, colourType: 6, depth: 8,
    samples: (x, y) => ((x - 2) % 8 === 7 || x < 2 || (y - 1) % 8 >= 6 || y < 1 ? [0, 0, 0, 0]
      : [wave(x, y, 0), wave(x, y, 2), (x * 7) & 255, 255]) }),
};
for (const [name, bytes] of Object.entries(fixtures)) writeFileSync(join(work, `${name}.png`), bytes);

const toolArguments = ({ fixture, chain, edge = 'clamp', tile, tileGap }) =>
  ['scale', join(work, `${fixture}.png`), '-f', chain, '--edge', edge, '-q', ...(tile ? ['--tile', tile] : []),
    ...(tileGap !== undefined ? ['--tile-gap', String(tileGap)] : [])];

async function toolPng(request, ...extra) {
  const output = join(work, `tool-${Math.random().toString(36).slice(2)}.png`);
  await run(tool, [...toolArguments(request), ...extra, '-o', output]);
  return readToolPng(readFileSync(output));
}

// The first pixel where two images differ, '' when they are the same.
function difference(image, expected) {
  if (image.width !== expected.width || image.height !== expected.height)
    return `${image.width}x${image.height}, the tool ${expected.width}x${expected.height}`;
  const a = Buffer.from(image.data.buffer, image.data.byteOffset, image.data.length), b = expected.rgba;
  const at = a.findIndex((byte, i) => byte !== b[i]);
  return at < 0 ? '' : `pixel ${at >> 2}: ${a.subarray(at & ~3, (at & ~3) + 4).join()}, the tool ${b.subarray(at & ~3, (at & ~3) + 4).join()}`;
}

const decoded = async (fixture) => mervalo.decode(new Uint8Array(fixtures[fixture]));

describe('renders', () => {
  test('every filter and edge, a chain and tiles give the tool\'s pixels, on one thread and on a pool', async () => {
    const cases = [
      ...mervalo.filters.flatMap(({ id }) => ['clamp', 'wrap', '#3A7F22'].map((edge) => ({ fixture: 'busy', chain: id, edge }))),
      { fixture: 'sprite', chain: 'hq2x,hq2x' },
      { fixture: 'busy', chain: 'scale2x,super-eagle', edge: 'wrap' },
      { fixture: 'sprite', chain: 'epx', edge: 'wrap', tile: '14x9' },
      { fixture: 'sprite', chain: 'hq2x', tile: '6x5+1+2', tileGap: '1x2' },
      { fixture: 'sheet', chain: 'hq2x', tile: 'auto' },
      { fixture: 'sheet', chain: 'epx', tile: '7x6+2+1', tileGap: 1 },
    ];
    const expected = await Promise.all(cases.map((request) => toolPng(request, '--truecolour')));
    const workers = mervalo.pool(3);
    try {
      for (const [i, { fixture, chain, edge, tile, tileGap }] of cases.entries()) {
        const source = await decoded(fixture), what = `${fixture} -f ${chain} --edge ${edge} ${tile ?? ''} ${tileGap ?? ''}`;
        const options = { edge, tile, tileGap };
        assert.equal(difference(await mervalo.scale(source, chain, options), expected[i]), '', what);
        assert.equal(difference(await workers.scale(source, chain, options), expected[i]), '', `${what} on 3 workers`);
      }
    } finally {
      workers.close();
    }
  });

  test('an ImageData-like image of any typed bytes, and chains as arrays', async () => {
    const source = await decoded('busy');
    const bytes = { width: source.width, height: source.height, data: new Uint8Array(source.data) };
    const expected = await toolPng({ fixture: 'busy', chain: 'hq3x,epx' }, '--truecolour');
    assert.equal(difference(await mervalo.scale(bytes, ['hq3x', 'epx']), expected), '');
  });

  test('into a buffer reused for every render, on one thread and on a pool', async () => {
    const source = await decoded('busy'), expected = await toolPng({ fixture: 'busy', chain: 'hq2x' }, '--truecolour');
    const into = new Uint8ClampedArray(expected.width * expected.height * 4), workers = mervalo.pool(2);
    try {
      for (const render of [mervalo.scale, workers.scale.bind(workers)]) {
        into.fill(7);
        const result = await render(source, 'hq2x', { into: { data: into } });
        assert.equal(result.data, into);
        assert.equal(difference(result, expected), '');
      }
    } finally {
      workers.close();
    }
  });

  test('PNGs as the tool writes them: the palette kept where the result fits it', async () => {
    for (const chain of ['scale2x', 'hq3x']) {
      const png = await mervalo.encode(await mervalo.scale(await decoded('palette'), chain));
      const written = readToolPng(Buffer.from(png)), expected = await toolPng({ fixture: 'palette', chain });
      assert.equal(written.colourType, expected.colourType, chain);
      assert.deepEqual([written.palette, written.transparency], [expected.palette, expected.transparency], chain);
      assert.equal(difference({ ...written, data: written.rgba }, expected), '', chain);
    }
  });
});

describe('refusals', () => {
  // Each refused by the package in the words of the tool's own message for the same request.
  const requests = [
    { chain: 'hq4x' },
    { chain: 'supr-eagle' },
    { chain: 'hq2x,,epx' },
    { chain: 'hq2x', edge: 'mirror' },
    { chain: 'epx', tile: '3x0' },
    { chain: 'epx', tile: 'sixteen' },
    { chain: 'epx', tile: '4x4+1', tileGap: 1 },
    { chain: 'epx', tile: '4x4', tileGap: '1y2' },
    { chain: 'epx', tile: 'auto', tileGap: 1 },
    { chain: 'epx', tile: 'auto' },
    { chain: 'epx', tile: '4x4+900+0' },
    { chain: Array(14).fill('hq2x').join(',') },
  ];
  for (const request of requests)
    test(`-f ${request.chain.slice(0, 20)} ${request.edge ?? ''} ${request.tile ?? ''} ${request.tileGap ?? ''}`, async () => {
      const failure = await mervalo.scale(await decoded('sprite'), request.chain, request).then(() => null, (e) => e);
      assert.ok(failure instanceof Error, 'refused');
      const toolMessage = await run(tool, [...toolArguments({ fixture: 'sprite', ...request }), '-o', join(work, 'refused.png')])
        .then(() => '', (e) => e.stderr);
      assert.ok(failure.message && toolMessage.includes(failure.message), `'${failure.message}' in '${toolMessage}'`);
      const pooled = mervalo.pool(2);
      await assert.rejects(pooled.scale(await decoded('sprite'), request.chain, request), { message: failure.message });
      pooled.close();
    });

  test('what is not an image, a PNG or a pool size', async () => {
    await assert.rejects(mervalo.scale({ width: 2, height: 2, data: new Uint8Array(15) }, 'epx'), TypeError);
    await assert.rejects(mervalo.scale({ width: 1, height: 1, data: [1, 2, 3, 4] }, 'epx'), TypeError);
    await assert.rejects(mervalo.decode(new TextEncoder().encode('not a picture')), /not a PNG/);
    await assert.rejects(mervalo.decode(fixtures.busy.subarray(0, 60)), /corrupt PNG/);
    assert.throws(() => mervalo.pool(0), RangeError);
    const sprite = await decoded('sprite'), twice = 4 * sprite.width * sprite.height * 4;
    await assert.rejects(mervalo.scale(sprite, 'epx', { into: new Uint8ClampedArray(twice - 4) }), RangeError);
    await assert.rejects(mervalo.scale(sprite, 'epx', { into: new Uint8Array(twice) }), TypeError);
  });
});

test('version and filters', () => {
  assert.equal(mervalo.version, JSON.parse(readFileSync(join(packageDir, 'package.json'))).version);
  for (const { id, name, scale, aliases } of mervalo.filters)
    assert.ok(id && name && [2, 3].includes(scale) && !aliases.includes(id), `${id}: ${name}, ${scale}x, ${aliases}`);
});

test('in headless Chromium: an ImageData from a canvas, scaled as in Node', async () => {
  const { default: puppeteer } = await import('puppeteer-core');
  writeFileSync(join(app, 'index.html'), `<!doctype html><canvas id="c" width="19" height="13"></canvas>
<script type="module">
import * as mervalo from './node_modules/mervalo/mervalo.mjs';
const context = document.getElementById('c').getContext('2d');
context.fillStyle = '#236'; context.fillRect(0, 0, 19, 13);
context.fillStyle = 'rgba(250, 200, 40, 0.5)'; context.fillRect(3, 2, 9, 7);
context.fillStyle = '#e33'; context.fillRect(8, 5, 6, 6);
const source = context.getImageData(0, 0, 19, 13);
const pooled = mervalo.pool(2);
const [alone, banded] = await Promise.all([mervalo.scale(source, 'hq3x'), pooled.scale(source, 'hq3x')]);
const shown = new OffscreenCanvas(alone.width, alone.height).getContext('2d');
shown.putImageData(new ImageData(alone.data, alone.width, alone.height), 0, 0);
window.result = { source: Array.from(source.data), alone: Array.from(alone.data), banded: Array.from(banded.data),
  width: alone.width, shown: Array.from(shown.getImageData(0, 0, alone.width, alone.height).data) };
</script>`);
  const types = { '.html': 'text/html', '.mjs': 'text/javascript' };
  const server = createServer((request, response) => {
    const path = join(app, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    let body;
    try {
      body = readFileSync(path);
    } catch {
      return response.writeHead(404).end();
    }
    response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const origin = `http://127.0.0.1:${server.address().port}`;
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: process.env.MERVALO_CHROMIUM ?? '/usr/bin/chromium', headless: true,
      args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', `--user-data-dir=${join(work, 'profile')}`, ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    });
    const page = await browser.newPage(), requests = [], errors = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => window.result, { timeout: 60000 });
    const result = await page.evaluate(() => window.result);
    assert.deepEqual(errors, []);
    const inNode = await mervalo.scale({ width: 19, height: 13, data: Uint8ClampedArray.from(result.source) }, 'hq3x');
    assert.equal(result.width, 57);
    assert.deepEqual(result.alone, Array.from(inNode.data), 'the same pixels as in Node');
    assert.deepEqual(result.banded, result.alone, 'the same pixels on a pool');
    assert.deepEqual(result.shown, result.alone, 'shown on a canvas');
    assert.deepEqual(requests.filter((url) => !url.startsWith(origin)), [], 'nothing fetched from elsewhere');
  } finally {
    await browser?.close();
    server.close();
  }
});

test('its declarations type-check a typed example', async () => {
  writeFileSync(join(app, 'example.ts'), readFileSync(join(here, 'npm_typed_example.ts')));
  const compiler = join(here, 'node_modules/typescript/bin/tsc');
  await run(process.execPath, [compiler, '--noEmit', '--strict', '--module', 'nodenext', '--moduleResolution', 'nodenext',
    '--target', 'es2022', '--lib', 'es2022,dom', 'example.ts'], { cwd: app })
    .catch((failure) => assert.fail(failure.stdout + failure.stderr));
});
