// Puts the page and the npm package's built files together, run from this directory's sources:
//   node assemble.mjs OUT.html VERSION MODULE.wasm SAMPLE.png PACKAGE_DIR
// writes the page OUT.html and, in PACKAGE_DIR/dist, the scripts the page is made of as ES modules
// and the module with the filter list, which comes from the module itself.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [out, version, modulePath, samplePath, packageDir] = process.argv.slice(2);
const source = (name) => readFileSync(new URL(name, import.meta.url), 'utf8');
const moduleBytes = readFileSync(modulePath);

const packageVersion = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).version;
if (packageVersion !== version) throw new Error(`package.json has version ${packageVersion}, the project ${version}`);

const { exports } = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), {});
exports._initialize();
const memory = new Uint8Array(exports.memory.buffer);
const listAt = exports.web_filters() >>> 0;
const filters = new TextDecoder().decode(memory.subarray(listAt, memory.indexOf(0, listAt))).trim().split('\n')
  .map((line) => line.split('\t')).map(([name, flag, scale, id]) => ({ name, flag, scale: Number(scale), id: Number(id) }));
const build = `const mervaloBuild = ${JSON.stringify({ version, filters })};\n`;

const scripts = { worker: source('png.js') + source('instance.js') + source('worker.js'),
  page: build + source('png.js') + source('instance.js') + source('page.js') };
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

// The same scripts for the package, each with what it offers to the package's modules.
const modules = {
  'png.mjs': [source('png.js'), 'decodePng, pngParts, encodedBand'],
  'instance.mjs': [source('instance.js'), 'checkedImage, findsGrid, requestTexts, ModuleInstance'],
  'build.mjs': [`${build}const moduleBase64 = '${moduleBytes.toString('base64')}';\n`, 'mervaloBuild, moduleBase64'],
};
mkdirSync(join(packageDir, 'dist'), { recursive: true });
for (const [name, [text, names]] of Object.entries(modules))
  writeFileSync(join(packageDir, 'dist', name), `${text}\nexport { ${names} };\n`);
