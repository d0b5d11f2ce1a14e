// @ts-check
// The program's first screen, as the build writes it into the page: what
// the program writes before it first reads, run through the page's own
// host (site/wasi_host.mjs) with a terminal for its input and output, as
// the page runs it. That screen depends on nothing the program is given:
// no input, argument, environment or clock, so that the page can show it
// before the program has come.
import vm from 'node:vm';

import { decode } from '../site/code_page.mjs';
import { Errno, FileType, runProgram, webAssemblyProgram } from '../site/wasi_host.mjs';
import { PROGRAM_GLOBAL } from './program_js.mjs';

/** The program has asked to read: its first screen is complete. */
class FirstRead extends Error {}

/**
 * The program that the script `text` defines (program_js.mjs), run as a
 * classic script in a context of its own.
 * @param {string} text
 * @param {string} filename for its errors
 * @returns {import('../site/wasi_host.mjs').Program}
 */
export function scriptProgram(text, filename) {
  const context = vm.createContext({});
  vm.runInContext(text, context, { filename });
  const program = context[PROGRAM_GLOBAL];
  if (!program || typeof program.instantiate !== 'function') throw new Error(`${filename} defines no program`);
  return program;
}

/**
 * The bytes `program` writes, to standard output and error in the order
 * written, before its first read of standard input; it is stopped there.
 * Rejects, saying why, where it ends or fails before it reads.
 * @param {import('../site/wasi_host.mjs').Program} program
 * @returns {Promise<Uint8Array>}
 */
export async function firstScreenBytes(program) {
  /** @type {number[]} */
  const written = [];
  try {
    const { status } = await runProgram(program, {
      fileType: () => FileType.CHARACTER_DEVICE,
      read() {
        throw new FirstRead();
      },
      write(_fd, bytes) {
        for (const byte of bytes) written.push(byte);
        return { count: bytes.length };
      },
      seek: () => ({ error: Errno.SPIPE }), // a terminal cannot be repositioned
    });
    throw new Error(`the program ended (status ${status}) before it read its input`);
  } catch (error) {
    if (error instanceof FirstRead) return Uint8Array.from(written);
    throw error;
  }
}

/**
 * The first screen of the module `wasm` and of its JavaScript translation
 * `script`, which must write the same bytes; rejects, saying where they
 * part, where they do not.
 * @param {Uint8Array<ArrayBuffer>} wasm
 * @param {string} script
 * @returns {Promise<Uint8Array>}
 */
export async function firstScreenOfBoth(wasm, script) {
  const fromWasm = await firstScreenBytes(webAssemblyProgram(await WebAssembly.compile(wasm)));
  const fromScript = await firstScreenBytes(scriptProgram(script, 'zinsrechner.js'));
  const length = Math.min(fromWasm.length, fromScript.length);
  let at = 0;
  while (at < length && fromWasm[at] === fromScript[at]) at++;
  if (at < length || fromWasm.length !== fromScript.length) {
    throw new Error(
      `the program's two forms write different first screens: from byte ${at} on, WebAssembly ` +
        `${JSON.stringify(decode(fromWasm.subarray(at, at + 40)))}, JavaScript ` +
        `${JSON.stringify(decode(fromScript.subarray(at, at + 40)))}`,
    );
  }
  return fromWasm;
}

/**
 * `bytes` as the screen shows them: decoded as the page decodes them, a
 * line end (CR LF) as LF alone.
 * @param {Uint8Array} bytes
 */
export function screenText(bytes) {
  return decode(bytes).replace(/\r\n/g, '\n');
}
