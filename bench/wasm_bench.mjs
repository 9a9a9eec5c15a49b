// The speed of every filter in the WebAssembly module, one thread, on the
// native benchmark's art and busy 1920x1080 frames (files written by
// mervalo_bench_source_frame): the median milliseconds per frame.
//   node wasm_bench.mjs FRAMES_DIR MODULE [MODULE ...] [--runs N]
// With several modules (builds to compare), each filter's renders take the
// modules in turn, so that they share the machine's state alike.
import { readFile } from 'node:fs/promises';
import { basename, join } from 'node:path';

const args = process.argv.slice(2);
let runs = 15;
const at = args.indexOf('--runs');
if (at >= 0) [runs] = args.splice(at, 2).slice(1).map(Number);
if (args.length < 2 || !(runs > 0)) {
    console.error('usage: node wasm_bench.mjs FRAMES_DIR MODULE [MODULE ...] [--runs N]');
    process.exit(2);
}
const [framesDir, ...modulePaths] = args;
const frameNames = ['art_1920x1080', 'busy_1920x1080'];

// A frame file: width, height, margin and stride in pixels, then the rows from the first margin row.
async function readFrame(name) {
    const bytes = await readFile(join(framesDir, `${name}.frame`));
    const [width, height, margin, stride] = new Uint32Array(bytes.buffer, bytes.byteOffset, 4);
    return { name, width, height, margin, stride, pixels: new Uint32Array(bytes.buffer, bytes.byteOffset + 16) };
}

// A module with room above its own data for the largest source and destination.
async function load(path, frames) {
    const { instance } = await WebAssembly.instantiate(await readFile(path));
    const { memory, __heap_base, mervalo_name, mervalo_size, mervalo_render } = instance.exports;
    const align = (n) => Math.ceil(n / 64) * 64;
    const sizes = align(__heap_base.value), src = sizes + 64;
    const largest = Math.max(...frames.map((f) => 4 * f.pixels.length));
    const dst = align(src + largest);
    const frameEnd = dst + 4 * 16 * Math.max(...frames.map((f) => f.width * f.height));
    memory.grow(Math.max(0, Math.ceil((frameEnd - memory.buffer.byteLength) / 65536)));
    const text = (pointer) => {
        const bytes = new Uint8Array(memory.buffer, pointer);
        return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
    };
    const scaleOf = (id, f) => {
        mervalo_size(id, sizes, sizes + 4, f.width, f.height);
        return new Uint32Array(memory.buffer, sizes, 1)[0] / f.width;
    };
    const place = (f) => new Uint32Array(memory.buffer, src, f.pixels.length).set(f.pixels);
    const render = (id, f) => {
        const origin = src + 4 * (f.margin * f.stride + f.margin), scale = scaleOf(id, f);
        mervalo_render(id, dst, 4 * scale * f.width, origin, 4 * f.stride, f.width, f.height);
    };
    return { label: basename(path), name: (id) => text(mervalo_name(id)), place, render };
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b), middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const frames = await Promise.all(frameNames.map(readFrame));
const modules = await Promise.all(modulePaths.map((path) => load(path, frames)));
const filterCount = 13;
const milliseconds = {};  // [frame][module][id]
for (const f of frames) {
    for (const m of modules) m.place(f);
    milliseconds[f.name] = modules.map(() => []);
    for (let id = 1; id <= filterCount; ++id) {
        const times = modules.map(() => []);
        for (const m of modules) m.render(id, f);  // warm up
        for (let run = 0; run < runs; ++run)
            modules.forEach((m, k) => {
                const started = performance.now();
                m.render(id, f);
                times[k].push(performance.now() - started);
            });
        times.forEach((t, k) => (milliseconds[f.name][k][id] = median(t)));
    }
}

const columns = frames.flatMap((f) => modules.map((m) => `${f.name}${modules.length > 1 ? ` ${m.label}` : ''}`));
console.log(`Milliseconds per frame, wasm32 in Node ${process.version}, one thread, median of ${runs}:\n`);
console.log(`| filter | ${columns.join(' | ')} |`);
console.log(`|---|${columns.map(() => '---:').join('|')}|`);
for (let id = 1; id <= filterCount; ++id) {
    const cells = frames.flatMap((f) => modules.map((m, k) => milliseconds[f.name][k][id].toFixed(2)));
    console.log(`| ${modules[0].name(id)} | ${cells.join(' | ')} |`);
}
