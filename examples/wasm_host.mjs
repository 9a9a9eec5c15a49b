// A JavaScript host of the WebAssembly plug-in: places a source and a
// destination above __heap_base, grows the memory to hold them and renders
// a 2 x 2 image with Scale2x. Run with node: node wasm_host.mjs mervalo.wasm
import { readFile } from 'node:fs/promises';

const w = 2, h = 2, pixels = [0x102030, 0x405060, 0x708090, 0xA0B0C0];
const { instance } = await WebAssembly.instantiate(await readFile(process.argv[2]));  // imports nothing
const { memory, __heap_base, mervalo_render } = instance.exports;
const src = __heap_base.value, dst = src + 4 * w * h;  // above the library's own data
memory.grow(Math.max(0, Math.ceil((dst + 16 * w * h - memory.buffer.byteLength) / 65536)));
new Uint32Array(memory.buffer, src, w * h).set(pixels);
mervalo_render(3, dst, 8 * w, src, 4 * w, w, h);  // id 3: Scale2x, 4 x 4 out

// Four colours, no two alike: every block is its pixel's colour.
const out = Array.from(new Uint32Array(memory.buffer, dst, 4 * w * h));
const expected = [0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3].map((i) => pixels[i]);
if (out.join() !== expected.join()) {
    console.log(`rendered ${out.map((p) => p.toString(16))}`);
    process.exitCode = 1;
} else {
    console.log('Scale2x of a 2 x 2 image rendered in WebAssembly memory');
}
