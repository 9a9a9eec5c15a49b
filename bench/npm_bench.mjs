// The npm package's render in Node against the bare WebAssembly module's, for the same busy
// 1920x1080 frame through each filter: runs interleaved, medians, and the ratios of the package's
// time over the module's render alone and over the render with its result copied out of the
// module's memory, as a host that keeps the result must (the package's result is such a copy: its
// fresh memory's page faults cost about as much as a fast filter's render), and of the package
// writing into a buffer the caller reuses (options.into), as a host rendering frames does.
//   node bench/npm_bench.mjs [RUNS] [FILTER...]   (after the web preset's build: web/dist)
import * as mervalo from '../web/mervalo.mjs';
import { moduleBase64 } from '../web/dist/build.mjs';

const [runs = 7, ...chosen] = process.argv.slice(2);
const width = 1920, height = 1080;

// Pixel art at its busiest: blocks of 1 to 4 pixels of a few dozen colours, with edges and partial
// alpha everywhere, so that every filter takes its slow paths.
const frame = { width, height, data: new Uint8ClampedArray(width * height * 4) };
for (let y = 0; y < height; ++y)
  for (let x = 0; x < width; ++x) {
    const block = ((x >> (1 + (y >> 7) % 2)) * 7 + (y >> (1 + (x >> 8) % 2)) * 13) % 37;
    frame.data.set([block * 41 & 255, block * 97 & 255, block * 23 & 255, block % 5 === 0 ? 128 : 255], 4 * (y * width + x));
  }

// The module as a host without the package calls it: the source in, the whole result rendered.
const { exports: bare } = await WebAssembly.instantiate(await WebAssembly.compile(Buffer.from(moduleBase64, 'base64')), {});
bare._initialize();
function bareText(value) {
  const address = bare.web_buffer(value.length + 1) >>> 0;
  new Uint8Array(bare.memory.buffer).set([...Buffer.from(value), 0], address);
  return address;
}
const clamp = bareText('clamp'), noTile = bareText('');
function bareRender(filter, copied) {
  const source = bare.web_source(width, height) >>> 0;
  new Uint8Array(bare.memory.buffer, source, frame.data.length).set(frame.data);
  bare.web_source_written();
  const chain = bareText(filter);
  const result = bare.web_scale_rows(chain, clamp, noTile, 0, 1 << 30) >>> 0;
  bare.web_release(chain);
  const [error, columns, rows, pixels] = new Uint32Array(bare.memory.buffer, result, 4);
  if (error !== 0 || rows === 0) throw new Error(`the bare module did not render ${filter}`);
  return copied ? new Uint8ClampedArray(bare.memory.buffer.slice(pixels, pixels + 4 * columns * rows)) : null;
}

const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
async function timed(render) {
  const started = performance.now();
  await render();
  return performance.now() - started;
}

const filters = chosen.length > 0 ? chosen : mervalo.filters.map((filter) => filter.id);
console.log(`${width}x${height} frame, median of ${runs} runs each, interleaved`);
console.log('filter        module ms  +copy ms  package ms  ratio  ratio to +copy  into ms  into ratio');
const worst = { alone: 0, copied: 0, into: 0 };
for (const filter of filters) {
  bareRender(filter);
  const into = (await mervalo.scale(frame, filter)).data;
  const times = { alone: [], copied: [], package: [], into: [] };
  for (let run = 0; run < runs; ++run) {
    times.alone.push(await timed(() => bareRender(filter, false)));
    times.copied.push(await timed(() => bareRender(filter, true)));
    times.package.push(await timed(() => mervalo.scale(frame, filter)));
    times.into.push(await timed(() => mervalo.scale(frame, filter, { into })));
  }
  const [alone, copied, inPackage, inInto] = [times.alone, times.copied, times.package, times.into].map(median);
  worst.alone = Math.max(worst.alone, inPackage / alone);
  worst.copied = Math.max(worst.copied, inPackage / copied);
  worst.into = Math.max(worst.into, inInto / alone);
  console.log(`${filter.padEnd(12)} ${alone.toFixed(1).padStart(10)} ${copied.toFixed(1).padStart(9)} ${inPackage.toFixed(1).padStart(11)}` +
    ` ${(inPackage / alone).toFixed(3).padStart(6)} ${(inPackage / copied).toFixed(3).padStart(15)}` +
    ` ${inInto.toFixed(1).padStart(8)} ${(inInto / alone).toFixed(3).padStart(11)}`);
}
console.log(`worst ratios: ${worst.alone.toFixed(3)} to the render alone, ${worst.copied.toFixed(3)} to the render and its copy,` +
  ` ${worst.into.toFixed(3)} into a reused buffer to the render alone`);
