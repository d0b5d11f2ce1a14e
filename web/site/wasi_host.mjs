// @ts-check
// Runs zinsrechner.wasm, the program built for WebAssembly (wasm32-wasi),
// on standard descriptors that the caller provides: the web page's terminal,
// or under node the process's own descriptors. The program makes only these
// system calls: read, write, file type, file status and seek of descriptors
// 0 to 2, poll, close and exit.
//
// A read that has to wait for typed input (the page) suspends the program
// through asyncify, whose instrumentation the build adds around fd_read: the
// program's stack is saved, the host awaits the input, and the program
// resumes inside the same read. A read that has to wait in a program built
// without asyncify, or with a caller that cannot wait, is an error: the run
// rejects with a HostError rather than hand the program bytes it never got.
//
// The program comes as WebAssembly or, for browsers that have none or
// refuse to compile it, as the same module translated to JavaScript
// (wasm2js): both are a Program, whose imports and exports are alike. Its
// build legalizes the interface for JavaScript, so every import takes and
// returns 32-bit numbers, and an i64 comes as two of them (low, high): no
// call needs BigInt, which older browsers lack.
//
// A trap inside the program (an abort, an unreachable) rejects the run with
// the error it threw: a WebAssembly.RuntimeError, or an Error named
// "RuntimeError" from the JavaScript form. An access out of bounds traps
// in the WebAssembly form only: the JavaScript form, translated without
// bounds checks, reads undefined there and writes nowhere.

/** The host cannot do what the program asks of it. */
export class HostError extends Error {
  /**
   * @param {string} message
   * @param {string[]} [missing] the calls the program imports and the host
   *   lacks ("module.name"), where that is why it cannot start
   */
  constructor(message, missing = []) {
    super(message);
    this.name = 'HostError';
    this.missing = missing;
  }
}

// WASI error numbers (wasi_snapshot_preview1), by the names of errno.
export const Errno = {
  SUCCESS: 0,
  AGAIN: 6,
  BADF: 8,
  INVAL: 28,
  IO: 29,
  ISDIR: 31,
  NOSPC: 51,
  NOSYS: 52,
  PERM: 63,
  PIPE: 64,
  SPIPE: 70,
};

// WASI file types.
export const FileType = {
  UNKNOWN: 0,
  CHARACTER_DEVICE: 2,
  REGULAR_FILE: 4,
  SOCKET_STREAM: 6,
};

// Rights a descriptor has, a 64-bit mask whose high half is 0: every right
// (bits 0 to 29), and every one but seeking (a character device without
// seek and tell is a terminal to the C library).
const ALL_RIGHTS = 0x3fffffff;
const SEEK_RIGHTS = (1 << 2) | (1 << 5); // fd_seek, fd_tell
const TWO_TO_32 = 0x100000000;
/** @type {('set' | 'current' | 'end' | undefined)[]} */
const WHENCE = ['set', 'current', 'end'];

// Ends the program from inside proc_exit.
class Exit {
  /** @param {number} status */
  constructor(status) {
    this.status = status;
  }
}

/**
 * @typedef {object} ProgramExports What zinsrechner.wasm exports; the
 *   asyncify functions only where the build added them.
 * @property {WebAssembly.Memory} memory
 * @property {() => void} _start
 * @property {(data: number) => void} [asyncify_start_unwind]
 * @property {() => void} [asyncify_stop_unwind]
 * @property {(data: number) => void} [asyncify_start_rewind]
 * @property {() => void} [asyncify_stop_rewind]
 */

// Bytes the asyncify pass may use to save the stack while a read waits.
const ASYNCIFY_STACK = 65536;

/**
 * @typedef {object} Program A program to run, as WebAssembly or JavaScript.
 * @property {'WebAssembly' | 'JavaScript'} form which of the two it is
 * @property {string[]} imports the calls it imports, as "module.name"
 * @property {(calls: Record<string, Function>) => Promise<ProgramExports>} instantiate
 *   a new instance on the calls of wasi_snapshot_preview1: its own memory,
 *   as the program starts
 */

/**
 * Whether `fd` is a standard descriptor, 0 to 2. The program's i32 comes
 * signed: a descriptor of 2^31 and above arrives negative.
 * @param {number} fd
 */
const isStandard = (fd) => fd === 0 || fd === 1 || fd === 2;

/**
 * `module` as a Program.
 * @param {WebAssembly.Module} module
 * @returns {Program}
 */
export function webAssemblyProgram(module) {
  return {
    form: 'WebAssembly',
    imports: WebAssembly.Module.imports(module).map((wanted) => `${wanted.module}.${wanted.name}`),
    instantiate: async (calls) => {
      const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: calls });
      return /** @type {ProgramExports} */ (/** @type {unknown} */ (instance.exports));
    },
  };
}

/**
 * @typedef {object} ProgramIo The program's world.
 * @property {(fd: number) => number | null} fileType a FileType value, or
 *   null for a closed descriptor
 * @property {(size: number) => {bytes: Uint8Array} | {wait: true} | {error: number}} read
 *   at most `size` bytes of standard input (empty: end of input), or wait
 *   when input has to be waited for, or an Errno value
 * @property {() => Promise<number | undefined | void>} [waitForInput] settles
 *   when read has more (only needed where read can say wait); with a number,
 *   the program is stopped instead, as by a signal, and that is its status
 * @property {(fd: number, bytes: Uint8Array) => {count: number} | {error: number}} write
 * @property {(fd: number, offset: number, whence: 'set' | 'current' | 'end') => {position: number} | {error: number}} seek
 *   whence is 'set', 'current' or 'end'; offsets and positions are exact
 *   below 2^53
 */

/**
 * How a run ended: the exit status, whether io.waitForInput stopped the
 * program (as a signal would) rather than the program ending itself, and
 * the bytes of its memory then.
 * @typedef {{status: number, interrupted: boolean, memoryBytes: number}} RunOutcome
 */

/**
 * A run of the program: its exports once it is instantiated, and where
 * asyncify stands (a read unwinding the stack to wait, or the stack being
 * rewound into it), with the page of memory that holds the saved stack.
 * @typedef {{exports: ProgramExports | null, rewinding: boolean, unwinding: boolean, asyncifyData: number}} Run
 */

/**
 * The program's memory as the system calls see it: a DataView and the bytes
 * of its buffer, made again only when it has grown (a grown memory has a
 * new buffer), since a read comes for every 512 bytes of a file and views
 * made for each would cost more than the read.
 * @param {() => ProgramExports} exports
 */
function programMemory(exports) {
  /** @type {ArrayBufferLike | null} */
  let viewed = null;
  let view = new DataView(new ArrayBuffer(0));
  let bytes = new Uint8Array(0);
  const refresh = () => {
    const buffer = exports().memory.buffer;
    if (buffer !== viewed) {
      viewed = buffer;
      view = new DataView(buffer);
      bytes = new Uint8Array(buffer);
    }
  };
  return {
    /** The memory as a DataView, as it is now. */
    view() {
      refresh();
      return view;
    },
    /** The memory's bytes, as they are now. */
    bytes() {
      refresh();
      return bytes;
    },
    /**
     * `length` bytes from `address`.
     * @param {number} address
     * @param {number} length
     */
    bytesAt(address, length) {
      refresh();
      return bytes.subarray(address, address + length);
    },
    /**
     * The buffers of an iovec array.
     * @param {number} address
     * @param {number} count
     * @returns {{address: number, length: number}[]}
     */
    iovecs(address, count) {
      refresh();
      const list = [];
      for (let i = 0; i < count; i++) {
        list.push({ address: view.getUint32(address + 8 * i, true), length: view.getUint32(address + 8 * i + 4, true) });
      }
      return list;
    },
  };
}

/**
 * The system calls the program imports, on `io`, for `run`. Every import
 * takes and returns 32-bit numbers; an i64 is two (low, high).
 * @param {ProgramIo} io
 * @param {Run} run
 */
function systemCalls(io, run) {
  const exports = () => /** @type {ProgramExports} */ (run.exports);
  const memory = programMemory(exports);

  return {
    /** @type {(fd: number, iovsAddress: number, iovsCount: number, readAddress: number) => number} */
    fd_read(fd, iovsAddress, iovsCount, readAddress) {
      if (run.rewinding) {
        // Back inside the read that waited: input has come.
        exports().asyncify_stop_rewind?.();
        run.rewinding = false;
      }
      if (fd !== 0) return Errno.BADF;
      const at = memory.view();
      const bytes = memory.bytes();
      let wanted = 0;
      for (let i = 0; i < iovsCount; i++) wanted += at.getUint32(iovsAddress + 8 * i + 4, true);
      const result = io.read(wanted);
      if ('wait' in result) {
        const startUnwind = exports().asyncify_start_unwind;
        if (!startUnwind || !io.waitForInput) {
          throw new HostError(
            startUnwind ? 'a read has to wait, and the caller cannot wait' : 'a read has to wait, and the program cannot',
          );
        }
        // The program's stack unwinds to _start, and this result is ignored.
        run.unwinding = true;
        startUnwind(run.asyncifyData);
        return Errno.SUCCESS;
      }
      if ('error' in result) return result.error;
      // The count is what the buffers took, even from a host that gave more.
      const given = result.bytes;
      let done = 0;
      for (let i = 0; i < iovsCount && done < given.length; i++) {
        const address = at.getUint32(iovsAddress + 8 * i, true);
        const length = Math.min(at.getUint32(iovsAddress + 8 * i + 4, true), given.length - done);
        bytes.set(length === given.length ? given : given.subarray(done, done + length), address);
        done += length;
      }
      at.setUint32(readAddress, done, true);
      return Errno.SUCCESS;
    },

    /** @type {(fd: number, iovsAddress: number, iovsCount: number, writtenAddress: number) => number} */
    fd_write(fd, iovsAddress, iovsCount, writtenAddress) {
      if (fd !== 1 && fd !== 2) return Errno.BADF;
      const buffers = memory.iovecs(iovsAddress, iovsCount);
      const total = buffers.reduce((sum, b) => sum + b.length, 0);
      const bytes = new Uint8Array(total);
      let at = 0;
      for (const b of buffers) {
        bytes.set(memory.bytesAt(b.address, b.length), at);
        at += b.length;
      }
      const result = io.write(fd, bytes);
      if ('error' in result) return result.error;
      memory.view().setUint32(writtenAddress, result.count, true);
      return Errno.SUCCESS;
    },

    /** @type {(fd: number, address: number) => number} */
    fd_fdstat_get(fd, address) {
      const type = isStandard(fd) ? io.fileType(fd) : null;
      if (type === null) return Errno.BADF;
      const view = memory.view();
      view.setUint8(address, type);
      view.setUint16(address + 2, 0, true);
      const rights = type === FileType.REGULAR_FILE ? ALL_RIGHTS : ALL_RIGHTS & ~SEEK_RIGHTS;
      for (const at of [address + 8, address + 16]) {
        view.setUint32(at, rights, true);
        view.setUint32(at + 4, 0, true);
      }
      return Errno.SUCCESS;
    },

    /** @type {(fd: number, address: number) => number} */
    fd_filestat_get(fd, address) {
      const type = isStandard(fd) ? io.fileType(fd) : null;
      if (type === null) return Errno.BADF;
      memory.bytesAt(address, 64).fill(0);
      memory.view().setUint8(address + 16, type);
      return Errno.SUCCESS;
    },

    // The offset is an i64 as two i32: the low half read unsigned, the
    // high half signed, so high * 2^32 + low is the offset, exact below
    // 2^53. The position goes back the same way, as an unsigned 64-bit.
    /** @type {(fd: number, offsetLow: number, offsetHigh: number, whence: number, positionAddress: number) => number} */
    fd_seek(fd, offsetLow, offsetHigh, whence, positionAddress) {
      const direction = WHENCE[whence];
      if (!isStandard(fd)) return Errno.BADF;
      if (direction === undefined) return Errno.INVAL;
      const result = io.seek(fd, offsetHigh * TWO_TO_32 + (offsetLow >>> 0), direction);
      if ('error' in result) return result.error;
      const view = memory.view();
      view.setUint32(positionAddress, result.position % TWO_TO_32, true);
      view.setUint32(positionAddress + 4, Math.floor(result.position / TWO_TO_32), true);
      return Errno.SUCCESS;
    },

    // The program polls only after a read or write said "try again", which
    // no host here ever says.
    poll_oneoff() {
      return Errno.NOSYS;
    },

    fd_close() {
      return Errno.SUCCESS;
    },

    /** @type {(status: number) => never} */
    proc_exit(status) {
      throw new Exit(status);
    },
  };
}

/**
 * Runs `program` to its end, or until io.waitForInput stops it.
 * @param {Program} program
 * @param {ProgramIo} io
 * @returns {Promise<RunOutcome>}
 */
export async function runProgram(program, io) {
  /** @type {Run} */
  const run = { exports: null, rewinding: false, unwinding: false, asyncifyData: 0 };
  const imports = systemCalls(io, run);
  // Every call the program imports must be one of these; the program does
  // not start otherwise, and the error names what is missing.
  const wasi = 'wasi_snapshot_preview1.';
  const missing = program.imports.filter(
    (wanted) => !wanted.startsWith(wasi) || !Object.prototype.hasOwnProperty.call(imports, wanted.slice(wasi.length)),
  );
  if (missing.length > 0) throw new HostError(`the program imports what this host lacks: ${missing.join(', ')}`, missing);
  const running = await program.instantiate(imports);
  run.exports = running;
  const { asyncify_start_rewind: startRewind, asyncify_stop_unwind: stopUnwind } = running;
  if (startRewind && stopUnwind) {
    // A page of its own past the end of the program's memory, which the
    // program never touches: [current, end] and the saved stack.
    run.asyncifyData = running.memory.grow(1) * 65536;
    const memory = new DataView(running.memory.buffer);
    memory.setUint32(run.asyncifyData, run.asyncifyData + 8, true);
    memory.setUint32(run.asyncifyData + 4, run.asyncifyData + ASYNCIFY_STACK, true);
  }
  for (;;) {
    try {
      running._start();
    } catch (e) {
      if (e instanceof Exit) return { status: e.status, interrupted: false, memoryBytes: running.memory.buffer.byteLength };
      throw e;
    }
    if (!run.unwinding) return { status: 0, interrupted: false, memoryBytes: running.memory.buffer.byteLength }; // _start returned: main returned 0
    // A read waits: the stack is saved; resume once input has come. (A read
    // unwinds only where these exist; see fd_read.)
    /** @type {() => void} */ (stopUnwind)();
    run.unwinding = false;
    const stopped = await /** @type {() => Promise<number | undefined | void>} */ (io.waitForInput)();
    if (typeof stopped === 'number') return { status: stopped, interrupted: true, memoryBytes: running.memory.buffer.byteLength }; // never resumed, as after a signal
    // Replay the saved stack back into the read.
    /** @type {(data: number) => void} */ (startRewind)(run.asyncifyData);
    run.rewinding = true;
  }
}
