// Runs zinsrechner.wasm under node on this process's standard input, output
// and error, through the same host as the web page: the end-to-end tests run
// the WebAssembly program this way, on files, pipes and terminals.
// Usage: node run_node.mjs zinsrechner.wasm|zinsrechner.js [--closed-input]
//   [--closed-output] [--closed-error]
// zinsrechner.js: the same program as JavaScript, as browsers without
// WebAssembly run it.
// --closed-input, --closed-output, --closed-error: that descriptor was
// closed when node started (node then opens /dev/null in its place); the
// program finds it closed.
// @ts-check
import fs from 'node:fs';
import tty from 'node:tty';

import { Errno, FileType, runProgram, webAssemblyProgram } from '../site/wasi_host.mjs';
import { scriptProgram } from './first_screen.mjs';

/** @typedef {import('../site/wasi_host.mjs').ProgramIo} ProgramIo */

const pause = new Int32Array(new SharedArrayBuffer(4));

// Waits 2 ms: a non-blocking descriptor said "try again", and no blocking
// twin of it could be had.
function nap() {
  Atomics.wait(pause, 0, 0, 2);
}

/**
 * The WASI error number of a failed system call's error.
 * @param {NodeJS.ErrnoException} error
 * @returns {number}
 */
function errnoOf(error) {
  const name = typeof error.code === 'string' ? error.code.replace(/^E/, '') : '';
  return /** @type {Record<string, number>} */ (Errno)[name] ?? Errno.IO;
}

/** The descriptors that were closed when node started. */
const closed = new Set(
  [
    ['--closed-input', 0],
    ['--closed-output', 1],
    ['--closed-error', 2],
  ]
    .filter(([flag]) => process.argv.includes(/** @type {string} */ (flag)))
    .map(([, fd]) => fd),
);

/** @type {ProgramIo['fileType']} */
function fileType(fd) {
  if (closed.has(fd)) return null;
  let info;
  try {
    info = fs.fstatSync(fd);
  } catch {
    return null;
  }
  if (info.isFile()) return FileType.REGULAR_FILE;
  if (tty.isatty(fd)) return FileType.CHARACTER_DEVICE;
  return FileType.UNKNOWN;
}

// Where descriptor 0 stands in its file, or null where that cannot be
// known. Node has no lseek: the host reads a file at positions of its own
// and, at the end, reads forward to where the program stopped.
function fileOffset() {
  try {
    const info = fs.readFileSync('/proc/self/fdinfo/0', 'latin1');
    const match = /^pos:\s*(\d+)/m.exec(info);
    return match ? Number(match[1]) : null;
  } catch {
    return null;
  }
}

const inputIsFile = fileType(0) === FileType.REGULAR_FILE;
const start = inputIsFile ? fileOffset() : null;
let position = start; // The program's position in the file, when known.

/** @type {Map<number, number | null>} */
const blockingTwins = new Map();

/**
 * A descriptor of this process's own on the same file as `fd` that
 * blocks, or null where none can be had. Node has no poll: where a
 * descriptor says "try again" (another process left it non-blocking), the
 * host sleeps in the kernel instead, in a read or write of this one, as the
 * program's own poll would. A pipe or terminal opened anew by its /proc
 * path is a new description of it, with flags of its own; a socket cannot
 * be opened so.
 * @param {number} fd
 * @returns {number | null}
 */
function blockingTwin(fd) {
  if (!blockingTwins.has(fd)) {
    let twin = null;
    try {
      twin = fs.openSync(`/proc/self/fd/${fd}`, fd === 0 ? fs.constants.O_RDONLY : fs.constants.O_WRONLY);
    } catch {
      twin = null;
    }
    blockingTwins.set(fd, twin);
  }
  return blockingTwins.get(fd) ?? null;
}

/**
 * Makes `call`, a read or write of `fd`, until it gives an answer: where
 * `fd` says "try again", on its blocking twin, or else once more after a
 * nap. Returns its result, or the error it ends with.
 * @template T
 * @param {number} fd
 * @param {(fd: number) => T} call
 * @returns {T | {error: number}}
 */
function whenReady(fd, call) {
  let target = fd;
  for (;;) {
    try {
      return call(target);
    } catch (caught) {
      const error = /** @type {NodeJS.ErrnoException} */ (caught);
      if (error.code !== 'EAGAIN') return { error: errnoOf(error) };
      const twin = blockingTwin(fd);
      if (twin === null || target === twin) nap();
      else target = twin;
    }
  }
}

/** @type {ProgramIo} */
const io = {
  fileType,

  read(size) {
    if (closed.has(0)) return { error: Errno.BADF };
    const buffer = new Uint8Array(size);
    return whenReady(0, (fd) => {
      const count = fs.readSync(fd, buffer, 0, size, position);
      if (position !== null) position += count;
      return { bytes: buffer.subarray(0, count) };
    });
  },

  write(fd, bytes) {
    if (closed.has(fd)) return { error: Errno.BADF };
    return whenReady(fd, (target) => ({ count: fs.writeSync(target, bytes, 0, bytes.length) }));
  },

  seek(fd, offset, whence) {
    if (fd !== 0 || position === null || start === null || whence !== 'current') return { error: Errno.SPIPE };
    const target = position + offset;
    if (target < start) return { error: Errno.INVAL };
    position = target;
    return { position };
  },
};

// Moves the real offset of descriptor 0 to where the program stands.
function settleFileOffset() {
  if (position === null || start === null) return;
  const buffer = new Uint8Array(65536);
  for (let left = position - start; left > 0; ) {
    const count = fs.readSync(0, buffer, 0, Math.min(left, buffer.length), null);
    if (count === 0) break;
    left -= count;
  }
}

/**
 * The program in `file`: a module, or its script as JavaScript.
 * @param {string} file
 * @returns {Promise<import('../site/wasi_host.mjs').Program>}
 */
async function loadProgram(file) {
  if (!file.endsWith('.js')) return webAssemblyProgram(await WebAssembly.compile(fs.readFileSync(file)));
  return scriptProgram(fs.readFileSync(file, 'utf8'), file);
}

const { status } = await runProgram(await loadProgram(process.argv[2]), io);
settleFileOffset();
// Set, not assigned: the type checker takes a top-level assignment to
// process.exitCode for a declaration, which two scripts then make twice.
Object.assign(process, { exitCode: status });
