// Runs zinsrechner.wasm, the program built for WebAssembly (wasm32-wasi),
// on standard descriptors that the caller provides: the web page's terminal,
// or under node the process's own descriptors. The program makes only these
// system calls: read, write, file type, file status and seek of descriptors
// 0 to 2, poll, close and exit.
//
// A read that has to wait for typed input (the page) suspends the program
// through asyncify, whose instrumentation the build adds around fd_read: the
// program's stack is saved, the host awaits the input, and the program
// resumes inside the same read.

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

// Rights a descriptor has: everything, and everything but seeking (a
// character device without seek and tell is a terminal to the C library).
const ALL_RIGHTS = (1n << 30n) - 1n;
const SEEK_RIGHTS = (1n << 2n) | (1n << 5n); // fd_seek, fd_tell
const WHENCE = ['set', 'current', 'end'];

// Ends the program from inside proc_exit.
class Exit {
  constructor(status) {
    this.status = status;
  }
}

// Bytes the asyncify pass may use to save the stack while a read waits.
const ASYNCIFY_STACK = 65536;

// Runs `module` (a compiled WebAssembly.Module) to its end and returns its
// exit status. `io` is the program's world:
//   io.fileType(fd)         a FileType value, or null for a closed descriptor
//   io.read(size)           {bytes: Uint8Array} (empty: end of input),
//                           {wait: true} when input has to be waited for,
//                           or {error: Errno value}
//   io.waitForInput()       a promise that settles when io.read has more
//                           (only needed where io.read can say wait)
//   io.write(fd, bytes)     {count} or {error}
//   io.seek(fd, offset, whence)   {position} or {error}; whence is 'set',
//                           'current' or 'end', offset a BigInt
export async function runProgram(module, io) {
  let instance = null;
  let rewinding = false;
  let unwinding = false;
  let asyncifyData = 0;
  const memory = () => new DataView(instance.exports.memory.buffer);
  const bytesAt = (address, length) =>
    new Uint8Array(instance.exports.memory.buffer, address, length);

  // The buffers of an iovec array: [{address, length}].
  const iovecs = (address, count) => {
    const view = memory();
    const list = [];
    for (let i = 0; i < count; i++) {
      list.push({
        address: view.getUint32(address + 8 * i, true),
        length: view.getUint32(address + 8 * i + 4, true),
      });
    }
    return list;
  };

  const imports = {
    fd_read(fd, iovsAddress, iovsCount, readAddress) {
      if (rewinding) {
        // Back inside the read that waited: input has come.
        instance.exports.asyncify_stop_rewind();
        rewinding = false;
      }
      if (fd !== 0) return Errno.BADF;
      const buffers = iovecs(iovsAddress, iovsCount);
      const wanted = buffers.reduce((sum, b) => sum + b.length, 0);
      const result = io.read(wanted);
      if (result.wait) {
        unwinding = true;
        instance.exports.asyncify_start_unwind(asyncifyData);
        return Errno.SUCCESS;
      }
      if (result.error !== undefined) return result.error;
      let done = 0;
      for (const b of buffers) {
        const piece = result.bytes.subarray(done, done + b.length);
        bytesAt(b.address, piece.length).set(piece);
        done += piece.length;
        if (done === result.bytes.length) break;
      }
      memory().setUint32(readAddress, result.bytes.length, true);
      return Errno.SUCCESS;
    },

    fd_write(fd, iovsAddress, iovsCount, writtenAddress) {
      if (fd !== 1 && fd !== 2) return Errno.BADF;
      const buffers = iovecs(iovsAddress, iovsCount);
      const total = buffers.reduce((sum, b) => sum + b.length, 0);
      const bytes = new Uint8Array(total);
      let at = 0;
      for (const b of buffers) {
        bytes.set(bytesAt(b.address, b.length), at);
        at += b.length;
      }
      const result = io.write(fd, bytes);
      if (result.error !== undefined) return result.error;
      memory().setUint32(writtenAddress, result.count, true);
      return Errno.SUCCESS;
    },

    fd_fdstat_get(fd, address) {
      const type = fd <= 2 ? io.fileType(fd) : null;
      if (type === null) return Errno.BADF;
      const view = memory();
      view.setUint8(address, type);
      view.setUint16(address + 2, 0, true);
      const rights = type === FileType.REGULAR_FILE ? ALL_RIGHTS : ALL_RIGHTS & ~SEEK_RIGHTS;
      view.setBigUint64(address + 8, rights, true);
      view.setBigUint64(address + 16, rights, true);
      return Errno.SUCCESS;
    },

    fd_filestat_get(fd, address) {
      const type = fd <= 2 ? io.fileType(fd) : null;
      if (type === null) return Errno.BADF;
      bytesAt(address, 64).fill(0);
      memory().setUint8(address + 16, type);
      return Errno.SUCCESS;
    },

    fd_seek(fd, offset, whence, positionAddress) {
      if (fd > 2 || WHENCE[whence] === undefined) return Errno.INVAL;
      const result = io.seek(fd, offset, WHENCE[whence]);
      if (result.error !== undefined) return result.error;
      memory().setBigUint64(positionAddress, BigInt(result.position), true);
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

    proc_exit(status) {
      throw new Exit(status);
    },
  };

  instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: imports });
  if (instance.exports.asyncify_start_unwind) {
    // A page of its own at the end of memory: [current, end] and the stack.
    asyncifyData = instance.exports.memory.grow(1) * 65536;
    memory().setUint32(asyncifyData, asyncifyData + 8, true);
    memory().setUint32(asyncifyData + 4, asyncifyData + ASYNCIFY_STACK, true);
  }
  for (;;) {
    try {
      instance.exports._start();
    } catch (e) {
      if (e instanceof Exit) return e.status;
      throw e;
    }
    if (!unwinding) return 0; // main returned 0
    // A read waits: the stack is saved; resume once input has come.
    instance.exports.asyncify_stop_unwind();
    unwinding = false;
    await io.waitForInput();
    // Replay the saved stack back into the read.
    instance.exports.asyncify_start_rewind(asyncifyData);
    rewinding = true;
  }
}
