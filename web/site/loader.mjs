// @ts-check
// Loads the program for the page in the form this browser runs
// (program_form.mjs): zinsrechner.wasm, or the same program as JavaScript
// (zinsrechner.js), and says why, in words a user can act on, where it
// does not come. Only that form's file is fetched. Where a host's policy
// refuses the page's inline module, the page's own script is loaded here
// too, from its file (start.mjs), in the same way.
//
// Each file is fetched and read here, counted as it comes and watched for
// a line that stands still. The JavaScript is then run as an inline
// script of the page, which the page's policy allows by the hash of the
// file as built, and no other text; where a server's policy refuses it,
// as the file, which the browser then takes from its cache or asks for
// again. A module that comes whole and does not compile is run as
// JavaScript instead, and told as damaged only where that fails too.
//
// Failures are sorted by the error's type:
//  - a TypeError from fetch, or from reading the body: the connection;
//  - the loader's own Stalled: a line that stood still for STALL_MS;
//  - a CompileError on a complete file: a damaged file;
//  - an answer of the wrong status or type: the server, named;
//  - anything else: the page's own fault, told as such, with the error's
//    own words in the browser's console.
import { START_FAULT } from './page_mark.mjs';
import { webAssemblyRuns } from './program_form.mjs';
import { webAssemblyProgram } from './wasi_host.mjs';

/** How long the line may stand still while the program comes. */
export const STALL_MS = 15000;

/** Loading failed; the message says, in German, what to do. */
export class LoadError extends Error {}

/** The line stood still for STALL_MS. */
class Stalled extends Error {}

/** The connection failed while the file was asked for or while it came. */
class ConnectionFailed extends Error {
  /**
   * @param {'asking' | 'reading'} phase
   * @param {unknown} cause the TypeError, for the console
   */
  constructor(phase, cause) {
    super(`the connection failed while ${phase}`);
    this.phase = phase;
    this.reason = cause;
  }
}

/**
 * @typedef {import('./wasi_host.mjs').Program} Program
 * @typedef {import('./program_form.mjs').ProgramAddresses} ProgramAddresses
 */

/**
 * @typedef {object} LoadView What loading shows and may do.
 * @property {(received: number, total: number, form: Program['form']) => void} progress
 *   bytes of the file of `form` come, of `total` (0: not known)
 * @property {() => boolean} reloadOnce loads the page once more, unless it
 *   is that load: false
 * @property {(ms: number, then: () => void) => () => void} [timer] starts a
 *   timer, returns what stops it (setTimeout by default)
 * @property {(address: string, globalName: string, bytes: Uint8Array) => Promise<{ran: boolean, program: unknown}>} [runScript]
 *   runs `bytes`, the script at `address`, as the page's own and hands
 *   back the global it defines; ran: false where it did not come (see
 *   runScriptInPage, the default)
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
 * `promise`, its TypeError (the connection's, as fetch and a body's
 * reader reject) turned into ConnectionFailed in `phase`.
 * @template T
 * @param {Promise<T>} promise
 * @param {'asking' | 'reading'} phase
 * @returns {Promise<T>}
 */
function overTheLine(promise, phase) {
  return promise.catch((error) => {
    throw error instanceof TypeError ? new ConnectionFailed(phase, error) : error;
  });
}

/**
 * The program's bytes from `response`, counted as they come, the line
 * moving with each piece.
 * @param {Response} response
 * @param {Program['form']} form the form of the program it brings
 * @param {LoadView} view
 * @param {() => void} moved the line moved
 * @returns {Promise<Uint8Array<ArrayBuffer>>}
 */
async function readCounted(response, form, view, moved) {
  // Compressed, the length on the wire says nothing about the bytes read.
  const length = response.headers.get('Content-Encoding') ? 0 : Number(response.headers.get('Content-Length')) || 0;
  // Firefox before 65 has no body stream: the bytes come whole.
  if (!response.body) return new Uint8Array(await overTheLine(response.arrayBuffer(), 'reading'));
  const reader = response.body.getReader();
  /** @type {Uint8Array[]} */
  const chunks = [];
  let received = 0;
  for (;;) {
    const chunk = await overTheLine(reader.read(), 'reading');
    if (chunk.done) break;
    moved();
    chunks.push(chunk.value);
    received += chunk.value.length;
    view.progress(received, length, form);
  }
  const bytes = new Uint8Array(new ArrayBuffer(received));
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
 * @typedef {object} FileKind What a file's answer must be.
 * @property {RegExp} type the types taken
 * @property {string} as the type named to the user
 */

/** @type {Record<Program['form'], FileKind>} */
const KINDS = {
  // WebAssembly.compile takes the bytes of any type; a server whose list of
  // types predates .wasm (many before 2017) sends it as bytes.
  WebAssembly: { type: /^application\/(wasm|octet-stream)$/, as: 'application/wasm' },
  JavaScript: { type: /^(text|application)\/(x-)?(javascript|ecmascript)$/, as: 'JavaScript (text/javascript)' },
};

/**
 * Why the answer `response` to the file `name` does not serve, or null
 * where it does: a status, or a type that `kind` does not take. `file` is
 * the file as the user reads of it ("die Programmdatei NAME").
 * @param {Response} response
 * @param {string} name
 * @param {string} file
 * @param {FileKind} kind
 */
function answerProblem(response, name, file, kind) {
  if (!response.ok) {
    return `Der Server hat ${file} nicht geliefert (Antwort ${response.status}). Laden Sie die Seite später neu; hilft das nicht, fehlt die Datei auf dem Server.`;
  }
  const type = typeOf(response);
  if (!kind.type.test(type)) {
    return `Der Server schickt ${file} als „${type || 'ohne Typ'}“; ein Browser nimmt sie nur als ${kind.as} an. Der Server muss ${name.slice(name.lastIndexOf('.'))}-Dateien so senden; das richtet ein, wer ihn betreibt.`;
  }
  return null;
}

/** `text` with its first letter a capital, as a sentence starts. */
const sentence = (/** @type {string} */ text) => `${text[0].toUpperCase()}${text.slice(1)}`;

/** The words for a file (`file`, as the user reads of it) that came, but not whole or not as built. */
const damagedText = (/** @type {string} */ file) =>
  `${sentence(file)} kam beschädigt an. Laden Sie die Seite neu; hilft das nicht, ist sie auf dem Server beschädigt.`;

/** The program's file `name`, as the user reads of it. */
const programFile = (/** @type {string} */ name) => `die Programmdatei ${name}`;

/** Whether `error` is WebAssembly's CompileError. */
const isCompileError = (/** @type {unknown} */ error) =>
  typeof WebAssembly === 'object' && error instanceof WebAssembly.CompileError;

/**
 * What a user reads for `error`, met while loading `file` ("die
 * Programmdatei NAME").
 * @param {unknown} error
 * @param {string} file
 */
function failureText(error, file) {
  if (error instanceof LoadError) return error.message;
  console.error(error instanceof ConnectionFailed ? error.reason : error); // the error's own words
  if (error instanceof Stalled) {
    return 'Die Verbindung ist beim Laden stehen geblieben. Prüfen Sie die Verbindung und laden Sie die Seite neu.';
  }
  if (error instanceof ConnectionFailed) {
    return error.phase === 'reading'
      ? `Die Verbindung brach ab, als ${file} kam. Prüfen Sie die Verbindung und laden Sie die Seite neu.`
      : `${sentence(file)} konnte nicht geladen werden. Prüfen Sie die Verbindung und laden Sie die Seite neu.`;
  }
  if (isCompileError(error)) return damagedText(file);
  return `Die Seite ist beim Laden ${file.replace(/^die /, 'der ')} auf einen Fehler gestoßen. Laden Sie die Seite neu; hilft das nicht, ist es ein Fehler der Seite.`;
}

/**
 * The bytes of the file at `address`, of the kind of `form` and read of as
 * `file`, counted and watched as they come; null where the page loads once
 * more.
 * @param {string} address
 * @param {Program['form']} form
 * @param {string} file
 * @param {LoadView} view
 * @param {ReturnType<typeof watchLine>} line
 * @returns {Promise<Uint8Array<ArrayBuffer> | null>}
 */
async function download(address, form, file, view, line) {
  // Where there is no AbortController (before 2019), a stalled answer is
  // left to come, and ignored.
  // eslint-disable-next-line compat/compat -- asked for first
  const abort = typeof AbortController === 'function' ? new AbortController() : null;
  line.stalled.catch(() => abort?.abort());
  const asked = fetch(address, abort ? { signal: abort.signal } : {});
  const response = await Promise.race([overTheLine(asked, 'asking'), line.stalled]);
  line.moved();
  if (!response.ok && view.reloadOnce()) return null;
  const problem = answerProblem(response, fileName(address), file, KINDS[form]);
  if (problem) throw new LoadError(problem);
  return Promise.race([readCounted(response, form, view, line.moved), line.stalled]);
}

/**
 * Runs `bytes`, the script at `address`, as a script of the page, which
 * defines the program as the global `globalName`, and takes that global
 * away again: inline, where the page's policy allows it by its hash, else
 * from `address`.
 * @type {NonNullable<LoadView['runScript']>}
 */
function runScriptInPage(address, globalName, bytes) {
  const scope = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (window));
  const inline = document.createElement('script');
  inline.text = new TextDecoder().decode(bytes);
  document.head.appendChild(inline); // run at once, or refused
  inline.remove();
  const ran = scope[globalName] !== undefined ? Promise.resolve(true) : runScriptFile(address, 'text/javascript');
  return ran.then((loaded) => {
    const program = scope[globalName];
    delete scope[globalName];
    return { ran: loaded, program };
  });
}

/**
 * Runs the script file at `address`, of `type` (text/javascript or
 * module), as the page's; resolves whether it loaded.
 * @param {string} address
 * @param {string} type
 * @returns {Promise<boolean>}
 */
function runScriptFile(address, type) {
  const script = document.createElement('script');
  script.type = type;
  return new Promise((resolve) => {
    const done = (/** @type {boolean} */ loaded) => {
      if (type !== 'module') script.remove();
      resolve(loaded);
    };
    script.addEventListener('load', () => done(true));
    script.addEventListener('error', () => done(false));
    script.src = address;
    document.head.appendChild(script);
  });
}

/**
 * Loads the program as JavaScript from `addresses.js`.
 * @param {ProgramAddresses} addresses
 * @param {LoadView} view
 * @returns {Promise<Program | null>} null: the page loads once more
 */
async function loadJavaScript(addresses, view) {
  const file = programFile(fileName(addresses.js));
  const line = watchLine(STALL_MS, view.timer ?? setTimer);
  try {
    const bytes = await download(addresses.js, 'JavaScript', file, view, line);
    if (bytes === null) return null;
    const run = await Promise.race([(view.runScript ?? runScriptInPage)(addresses.js, addresses.jsGlobal, bytes), line.stalled]);
    if (!run.ran) throw new ConnectionFailed('asking', new TypeError(`the script ${addresses.js} did not load`));
    const program = /** @type {Program | undefined} */ (run.program);
    if (!program || typeof program.instantiate !== 'function') throw new LoadError(damagedText(file));
    return program;
  } catch (error) {
    throw new LoadError(failureText(error, file));
  } finally {
    line.end();
  }
}

/**
 * Loads zinsrechner.wasm from `addresses.wasm` and compiles it; a module
 * that came whole and does not compile is run as JavaScript, if that
 * comes.
 * @param {ProgramAddresses} addresses
 * @param {LoadView} view
 * @returns {Promise<Program | null>} null: the page loads once more
 */
async function loadWebAssembly(addresses, view) {
  const file = programFile(fileName(addresses.wasm));
  const line = watchLine(STALL_MS, view.timer ?? setTimer);
  /** @type {Uint8Array<ArrayBuffer> | null} */
  let bytes;
  try {
    bytes = await download(addresses.wasm, 'WebAssembly', file, view, line);
    if (bytes === null) return null;
  } catch (error) {
    throw new LoadError(failureText(error, file));
  } finally {
    line.end();
  }
  try {
    return webAssemblyProgram(await WebAssembly.compile(bytes));
  } catch (error) {
    if (!isCompileError(error)) throw new LoadError(failureText(error, file));
    console.error(error);
  }
  try {
    return await loadJavaScript(addresses, view);
  } catch (fallback) {
    console.error(fallback);
    throw new LoadError(damagedText(file));
  }
}

/**
 * The program, in the form this browser runs.
 * @param {ProgramAddresses} addresses
 * @param {LoadView} view
 * @returns {Promise<Program | null>} null: the page loads once more
 */
export function loadProgram(addresses, view) {
  return webAssemblyRuns() ? loadWebAssembly(addresses, view) : loadJavaScript(addresses, view);
}

/**
 * Runs the page's own module from its file at `address`, where a host's
 * policy refused it inline: fetched, counted and watched as the program
 * is, then run as a module script of the page, which the browser takes
 * from its cache. Resolves true once it has run (`started()` holds), false
 * where the page loads once more.
 * @param {string} address
 * @param {() => boolean} started the module has started
 * @param {Omit<LoadView, 'progress'>} view
 * @returns {Promise<boolean>}
 */
export async function runPageModule(address, started, view) {
  const file = `die Datei ${fileName(address)} der Seite`;
  const line = watchLine(STALL_MS, view.timer ?? setTimer);
  try {
    const bytes = await download(address, 'JavaScript', file, { reloadOnce: view.reloadOnce, timer: view.timer, progress: () => {} }, line);
    if (bytes === null) return false;
    const ran = await Promise.race([runScriptFile(address, 'module'), line.stalled]);
    if (!ran) throw new ConnectionFailed('asking', new TypeError(`the module ${address} did not load`));
    if (!started()) {
      throw new LoadError(START_FAULT);
    }
    return true;
  } catch (error) {
    throw new LoadError(failureText(error, file));
  } finally {
    line.end();
  }
}

