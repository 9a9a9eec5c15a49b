// Puts the page together: node assemble.mjs OUT.html VERSION MODULE.wasm SAMPLE.png, run from this
// directory's sources. The filter list comes from the module itself.
import { readFileSync, writeFileSync } from 'node:fs';

const [out, version, modulePath, samplePath] = process.argv.slice(2);
const source = (name) => readFileSync(new URL(name, import.meta.url), 'utf8');
const moduleBytes = readFileSync(modulePath);

const { exports } = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), {});
exports._initialize();
const memory = new Uint8Array(exports.memory.buffer);
const listAt = exports.web_filters() >>> 0;
const filters = new TextDecoder().decode(memory.subarray(listAt, memory.indexOf(0, listAt))).trim().split('\n')
  .map((line) => line.split('\t')).map(([name, flag, scale]) => ({ name, flag, scale: Number(scale) }));

const scripts = { worker: source('png.js') + source('worker.js'),
  page: `const mervaloBuild = ${JSON.stringify({ version, filters })};\n` + source('png.js') + source('page.js') };
for (const [name, text] of Object.entries(scripts))
  if (/<\/script|<!--/i.test(text)) throw new Error(`the ${name} script holds text that would end its element`);

const pieces = {
  '/*@style@*/': source('page.css'),
  '/*@worker@*/': scripts.worker,
  '/*@page@*/': scripts.page,
  '@module@': moduleBytes.toString('base64'),
  '@sample@': readFileSync(samplePath).toString('base64'),
};
let html = source('page.html');
for (const [placeholder, text] of Object.entries(pieces)) html = html.replace(placeholder, () => text);
writeFileSync(out, html);
