// @ts-check
// Which form of the program this browser runs, asked before either is
// fetched: zinsrechner.wasm where it compiles WebAssembly, else the same
// program as JavaScript (zinsrechner.js).
//
// A browser without WebAssembly (a lockdown mode, a policy), or one whose
// page policy refuses to compile it (browsers that do not know
// 'wasm-unsafe-eval', before 2022), cannot compile even the empty module;
// it runs the JavaScript, which the page policy allows as any script of
// the page's own.

/**
 * The smallest module there is: its header. A browser that cannot compile
 * it runs no WebAssembly at all.
 */
const EMPTY_MODULE = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00];

/**
 * Whether this browser compiles WebAssembly, under this page's policy.
 * @returns {boolean}
 */
export function webAssemblyRuns() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.Module !== 'function') return false;
  try {
    new WebAssembly.Module(new Uint8Array(EMPTY_MODULE));
    return true;
  } catch {
    return false;
  }
}

/**
 * @typedef {object} ProgramAddresses Where the program's two forms are.
 * @property {string} wasm zinsrechner.wasm
 * @property {string} js zinsrechner.js, which defines `jsGlobal`
 * @property {string} jsGlobal
 */

/**
 * The program's addresses, as the page names them on its module script
 * (data-wasm, data-js), or null where it names none.
 * @param {Document} page
 * @returns {ProgramAddresses | null}
 */
export function programAddresses(page) {
  const script = page.querySelector('script[type="module"][data-wasm][data-js]');
  if (!script) return null;
  const base = page.baseURI;
  return {
    wasm: new URL(script.getAttribute('data-wasm') || '', base).href,
    js: new URL(script.getAttribute('data-js') || '', base).href,
    jsGlobal: 'zinsrechnerJs',
  };
}
