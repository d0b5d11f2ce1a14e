// @ts-check
// The program as JavaScript, for browsers without WebAssembly or that
// refuse to compile it: binaryen's wasm2js translates the same module that
// the page runs as zinsrechner.wasm (asyncified, its interface legalized),
// and this wraps it as a classic script that defines one global, a Program
// of wasi_host.mjs: {form, imports, instantiate(calls)}.
//
// wasm2js is run with --emscripten, whose output is one function,
// instantiate(imports), that makes a fresh instance (memory and data) on
// each call and returns the module's exports; the imports are the calls by
// their names alone, plus "abort", which the translated code calls where
// WebAssembly would trap. The wrapper checks that shape and stops the build
// where a binaryen release writes another.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';

/** The global the script defines; the page takes it and deletes it. */
export const PROGRAM_GLOBAL = 'zinsrechnerJs';

/**
 * The script text of `wasm` (the bytes of a legalized module) as JavaScript.
 * @param {string} wasm2js the wasm2js command
 * @param {string} wasmFile the module's file
 * @returns {string}
 */
export function programScript(wasm2js, wasmFile) {
  const bytes = fs.readFileSync(wasmFile);
  const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes)).map(
    (wanted) => `${wanted.module}.${wanted.name}`,
  );
  const translated = execFileSync(wasm2js, [wasmFile, '--emscripten', '-O2'], {
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  if (!/^function instantiate\(\w+\) \{/.test(translated) || !/\}\s*$/.test(translated)) {
    throw new Error(`${wasm2js} wrote ${wasmFile} in a form this build does not know (no function instantiate(...) {...})`);
  }
  // A trap of the translated code, as WebAssembly's RuntimeError is named.
  // A property of the global object, not a var, so that the page can
  // delete it once taken.
  return `this.${PROGRAM_GLOBAL} = (function () {
'use strict';
${translated}
function trap() {
  var error = new Error('unreachable');
  error.name = 'RuntimeError';
  throw error;
}
return {
  form: 'JavaScript',
  imports: ${JSON.stringify(imports)},
  instantiate: function (calls) {
    var named = { abort: trap };
    for (var name in calls) named[name] = calls[name];
    return Promise.resolve(instantiate(named));
  }
};
})();
`;
}

// Usage: node program_js.mjs WASM2JS MODULE.wasm OUT.js
if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [wasm2js, wasmFile, out] = process.argv.slice(2);
  if (!out) {
    console.error('usage: node program_js.mjs WASM2JS MODULE.wasm OUT.js');
    process.exit(2);
  }
  fs.writeFileSync(out, programScript(wasm2js, wasmFile));
}
