// Runs a test program built for WebAssembly (wasm32-wasi) under node's own
// WASI, with its arguments and the whole file system readable: how the unit
// tests run on WebAssembly, as qemu runs them for other processors.
// Usage: node --no-warnings run_wasi_test.mjs PROGRAM [ARGUMENT...]
// @ts-check
import fs from 'node:fs';
import { WASI } from 'node:wasi';

const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...args],
  env: process.env,
  preopens: { '/': '/' },
  returnOnExit: true,
});
const module = await WebAssembly.compile(fs.readFileSync(program));
const instance = await WebAssembly.instantiate(
  module,
  /** @type {WebAssembly.Imports} */ (wasi.getImportObject()),
);
// Set, not assigned: see run_node.mjs.
Object.assign(process, { exitCode: wasi.start(instance) });
