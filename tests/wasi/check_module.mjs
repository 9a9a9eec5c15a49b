// The WebAssembly plug-in imports nothing and exports its memory,
// __heap_base and the four functions, and nothing else.
// Usage: node check_module.mjs mervalo.wasm
import { readFile } from 'node:fs/promises';

const module = await WebAssembly.compile(await readFile(process.argv[2]));
const imports = WebAssembly.Module.imports(module).map((i) => `${i.module}.${i.name}`);
const exports = WebAssembly.Module.exports(module).map((e) => e.name).sort();
const expected = ['__heap_base', 'memory', 'mervalo_name', 'mervalo_render', 'mervalo_size', 'mervalo_supported'];
if (imports.length > 0) {
    console.log(`imports: ${imports.join(' ')} (expected none)`);
    process.exitCode = 1;
} else if (exports.join(' ') !== expected.join(' ')) {
    console.log(`exports: ${exports.join(' ')}\nexpected: ${expected.join(' ')}`);
    process.exitCode = 1;
} else {
    console.log(`no imports; exports: ${exports.join(' ')}`);
}
