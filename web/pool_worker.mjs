// A worker of mervalo's pool: renders bands of rows with its own instance of the module, one job at
// a time, under worker_threads in Node and as a module Worker in browsers.
import { ModuleInstance } from './dist/instance.mjs';

let compiled = null, instance = null;

// A module's memory never shrinks: an instance whose render grew it past this is replaced after it.
const recycleBytes = 256 << 20;

const jobs = {
  init({ module }) {
    compiled = module;
    instance = new ModuleInstance(compiled);
  },
  rows({ width, height, rgba, texts, first, end }) {
    try {
      instance.holdSource(null, width, height, rgba);
      const { rgba: out, rows } = instance.scaleRows(texts, first, end);
      return [{ rgba: out, rows }, [out.buffer]];
    } catch (failure) {
      // A trap (memory ran out inside the pipeline) leaves the instance's state unknown: start afresh.
      if (!(failure instanceof WebAssembly.RuntimeError)) throw failure;
      instance = new ModuleInstance(compiled);
      throw new Error('not enough memory to render this image here');
    } finally {
      if (instance.memoryBytes > recycleBytes) instance = new ModuleInstance(compiled);
    }
  },
};

function listen(port, onMessage) {
  onMessage((job) => {
    try {
      const [reply, transfer] = jobs[job.op](job) ?? [{}];
      if (job.op !== 'init') port.postMessage(reply, transfer);
    } catch (failure) {
      port.postMessage({ error: failure.message || String(failure) });
    }
  });
}

if (typeof WorkerGlobalScope === 'function') listen(self, (handle) => { self.onmessage = (event) => handle(event.data); });
else {
  const { parentPort } = await import('node:worker_threads');
  listen(parentPort, (handle) => parentPort.on('message', handle));
}
