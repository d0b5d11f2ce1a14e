// @ts-check
// Loads the program for the page: zinsrechner.wasm where the browser runs
// WebAssembly, else the same program as JavaScript (zinsrechner.js), and
// says why, in words a user can act on, where neither comes.
//
// Which form: a browser without WebAssembly (a lockdown mode, a policy),
// or one whose page policy refuses to compile it (browsers that do not
// know 'wasm-unsafe-eval', before 2022), cannot compile even the empty
// module; it runs the JavaScript, which the page policy allows as any
// script of the page's own.
//
// Failures are told by the error itself: a line that stood still (the
// loader's own Stalled), a CompileError (a damaged file), a TypeError from
// fetch (the file could not be asked for) or from reading its body (the
// connection broke off), and an answer of the wrong status or type.
import { webAssemblyProgram } from './wasi_host.mjs';

/** How long the line may stand still while the program comes. */
export const STALL_MS = 15000;

/** Loading failed; the message says, in German, what to do. */
export class LoadError extends Error {}

/** The line stood still for STALL_MS. */
class Stalled extends Error {}

/**
 * The smallest module there is: its header. A browser that cannot compile
 * it runs no WebAssembly at all.
 */
const EMPTY_MODULE = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00];

/** Whether this browser compiles WebAssembly, under this page's policy. */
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
 * @typedef {object} LoadView What loading shows and may do.
 * @property {(received: number, total: number) => void} progress bytes come
 *   of `total` (0: not known)
 * @property {() => boolean} reloadOnce loads the page once more, unless it
 *   is that load: false
 * @property {(ms: number, then: () => void) => () => void} [timer] starts a
 *   timer, returns what stops it (setTimeout by default)
 */

/**
 * A watch on the line: `stalled` rejects with Stalled once `ms` pass
 * without a call of `moved()`.
 * @param {number} ms
 * @param {NonNullable<LoadView['timer']>} timer
 */
function watchLine(ms, timer) {
  /** @type {() => void} */
  let stop = () => {};
  /** @type {(error: Error) => void} */
  let fail = () => {};
  /** @type {Promise<never>} */
  const stalled = new Promise((_, reject) => {
    fail = reject;
  });
  stalled.catch(() => {}); // raced, never awaited alone
  const moved = () => {
    stop();
    stop = timer(ms, () => fail(new Stalled()));
  };
  moved();
  return { stalled, moved, end: () => stop() };
}

/** @type {NonNullable<LoadView['timer']>} */
function setTimer(ms, then) {
  const id = setTimeout(then, ms);
  return () => clearTimeout(id);
}

/**
 * The program's bytes from `response`, counted as they come; a body read
 * that fails is a connection that broke off.
 * @param {Response} response
 * @param {LoadView} view
 * @param {() => void} moved the line moved
 */
async function readCounted(response, view, moved) {
  // Compressed, the length on the wire says nothing about the bytes read.
  const length = response.headers.get('Content-Encoding') ? 0 : Number(response.headers.get('Content-Length')) || 0;
  // Firefox before 65 has no body stream: the bytes come whole.
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  /** @type {Uint8Array[]} */
  const chunks = [];
  let received = 0;
  for (;;) {
    const chunk = await reader.read();
    if (chunk.done) break;
    moved();
    chunks.push(chunk.value);
    received += chunk.value.length;
    view.progress(received, length);
  }
  const bytes = new Uint8Array(received);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

/**
 * The file's name in an address, for messages.
 * @param {string} address
 */
function fileName(address) {
  return address.split('?')[0].split('/').pop() || address;
}

/** The type of an answer, without parameters. */
const typeOf = (/** @type {Response} */ response) =>
  (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();

/**
 * Why the answer `response` to the program file `name` does not serve, or
 * null where it does: a status, or a type, `wanted`, the browser needs.
 * @param {Response} response
 * @param {string} name
 * @param {RegExp} wanted
 * @param {string} as the type named to the user
 */
function answerProblem(response, name, wanted, as) {
  if (!response.ok) {
    return `Der Server hat die Programmdatei ${name} nicht geliefert (Antwort ${response.status}). Laden Sie die Seite später neu; hilft das nicht, fehlt die Datei auf dem Server.`;
  }
  const type = typeOf(response);
  if (!wanted.test(type)) {
    return `Der Server schickt die Programmdatei ${name} als „${type || 'ohne Typ'}“; ein Browser nimmt sie nur als ${as} an. Der Server muss ${name.slice(name.lastIndexOf('.'))}-Dateien so senden; das richtet ein, wer ihn betreibt.`;
  }
  return null;
}

/** The words for a program file `name` that came, but not whole or not as built. */
const damagedText = (/** @type {string} */ name) =>
  `Die Programmdatei ${name} kam beschädigt an. Laden Sie die Seite neu; hilft das nicht, ist sie auf dem Server beschädigt.`;

/**
 * What a user reads for `error`, met while loading the file `name`.
 * @param {unknown} error
 * @param {string} name
 * @param {boolean} bodyStarted the answer had come, its body was read
 */
function failureText(error, name, bodyStarted) {
  if (error instanceof LoadError) return error.message;
  console.error(error); // the error's own words, for whoever looks
  if (error instanceof Stalled) {
    return 'Die Verbindung ist beim Laden stehen geblieben. Prüfen Sie die Verbindung und laden Sie die Seite neu.';
  }
  if (typeof WebAssembly === 'object' && error instanceof WebAssembly.CompileError) return damagedText(name);
  if (bodyStarted) {
    return `Die Verbindung brach ab, als die Programmdatei ${name} kam. Prüfen Sie die Verbindung und laden Sie die Seite neu.`;
  }
  return `Die Programmdatei ${name} konnte nicht geladen werden. Prüfen Sie die Verbindung und laden Sie die Seite neu.`;
}

/**
 * Loads zinsrechner.wasm from `address` and compiles it.
 * @param {string} address
 * @param {LoadView} view
 * @returns {Promise<import('./wasi_host.mjs').Program | null>} null: the page loads once more
 */
async function loadWebAssembly(address, view) {
  const name = fileName(address);
  const line = watchLine(STALL_MS, view.timer ?? setTimer);
  // Where there is no AbortController (before 2019), a stalled answer is
  // left to come, and ignored.
  // eslint-disable-next-line compat/compat -- asked for first
  const abort = typeof AbortController === 'function' ? new AbortController() : null;
  line.stalled.catch(() => abort?.abort());
  let bodyStarted = false;
  try {
    const response = await Promise.race([fetch(address, abort ? { signal: abort.signal } : {}), line.stalled]);
    line.moved();
    if (!response.ok && view.reloadOnce()) return null;
    const problem = answerProblem(response, name, /^application\/wasm$/, 'application/wasm');
    if (problem) throw new LoadError(problem);
    bodyStarted = true;
    const bytes = await Promise.race([readCounted(response, view, line.moved), line.stalled]);
    line.end();
    return webAssemblyProgram(await WebAssembly.compile(bytes));
  } catch (error) {
    throw new LoadError(failureText(error, name, bodyStarted));
  } finally {
    line.end();
  }
}

/**
 * Loads zinsrechner.js from `address` as a script of the page, which
 * defines the program as the global `globalName`. A script that did not
 * come or run is asked for again, so that the server's answer says why.
 * @param {string} address
 * @param {string} globalName
 * @param {LoadView} view
 * @returns {Promise<import('./wasi_host.mjs').Program | null>} null: the page loads once more
 */
async function loadJavaScript(address, globalName, view) {
  const name = fileName(address);
  const line = watchLine(STALL_MS, view.timer ?? setTimer);
  const script = document.createElement('script');
  const scope = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (window));
  try {
    const ran = new Promise((resolve) => {
      script.addEventListener('load', () => resolve(true));
      script.addEventListener('error', () => resolve(false));
    });
    script.src = address;
    document.head.appendChild(script);
    await Promise.race([ran, line.stalled]);
    const program = /** @type {import('./wasi_host.mjs').Program | undefined} */ (scope[globalName]);
    if (program && typeof program.instantiate === 'function') return program;
    const response = await Promise.race([fetch(address, { cache: 'no-store' }), line.stalled]);
    if (!response.ok && view.reloadOnce()) return null;
    const problem = answerProblem(response, name, /^(text|application)\/(x-)?(javascript|ecmascript)$/, 'JavaScript (text/javascript)');
    throw new LoadError(problem ?? damagedText(name));
  } catch (error) {
    throw new LoadError(failureText(error, name, false));
  } finally {
    delete scope[globalName];
    line.end();
    script.remove();
  }
}

/**
 * The program, in the form this browser runs.
 * @param {{wasm: string, js: string, jsGlobal: string}} addresses
 * @param {LoadView} view
 * @returns {Promise<import('./wasi_host.mjs').Program | null>} null: the page loads once more
 */
export function loadProgram(addresses, view) {
  return webAssemblyRuns() ? loadWebAssembly(addresses.wasm, view) : loadJavaScript(addresses.js, addresses.jsGlobal, view);
}
