// @ts-check
// The host (wasi_host.mjs) against small programs written here in
// WebAssembly text: the calls zinsrechner makes, reads and writes over
// several buffers, a read that waits (the programs are made able to wait
// by the same asyncify pass as zinsrechner.wasm, and legalized alike), a
// trap, and where the saved stack lies. Each program runs in both forms the
// page runs: as WebAssembly, and translated to JavaScript as for browsers
// without it (program_js.mjs). Needs wat2wasm (Debian's wabt), wasm-opt and
// wasm2js (binaryen).
// Run: node --test web/tests/wasi_host.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import vm from 'node:vm';

import { Errno, FileType, HostError, runProgram, webAssemblyProgram } from '../site/wasi_host.mjs';
import { PROGRAM_GLOBAL, programScript } from '../tools/program_js.mjs';

/** The forms a program runs in. @typedef {'WebAssembly' | 'JavaScript'} Form */
/** @type {Form[]} */
const FORMS = ['WebAssembly', 'JavaScript'];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-host-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

let made = 0;
/**
 * A program whose _start is `body`, with one page of memory that holds
 * `data` from address 0 on; made able to wait in fd_read where `waits`,
 * in `form`. `imports` adds imports beyond the host's own calls.
 * @param {string} body
 * @param {{data?: string, waits?: boolean, imports?: string, form?: Form}} [options]
 * @returns {Promise<import('../site/wasi_host.mjs').Program>}
 */
async function program(body, { data = '', waits = true, imports = '', form = 'WebAssembly' } = {}) {
  const name = path.join(work, `program${made++}`);
  fs.writeFileSync(
    `${name}.wat`,
    `(module
  (import "wasi_snapshot_preview1" "fd_read" (func $fd_read (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_fdstat_get" (func $fd_fdstat_get (param i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_filestat_get" (func $fd_filestat_get (param i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_seek" (func $fd_seek (param i32 i64 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "proc_exit" (func $proc_exit (param i32)))
${imports}
  (memory (export "memory") 1)
  (data (i32.const 0) "${data}")
  (func (export "_start") (local $error i32) (local $count i32)
${body}))
`,
  );
  execFileSync('wat2wasm', [`${name}.wat`, '-o', `${name}.wasm`]);
  const asyncify = waits ? ['--asyncify', '--pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read'] : [];
  execFileSync('wasm-opt', [`${name}.wasm`, ...asyncify, '--legalize-js-interface', '-o', `${name}.wasm`]);
  if (form === 'WebAssembly') return webAssemblyProgram(await WebAssembly.compile(fs.readFileSync(`${name}.wasm`)));
  const context = vm.createContext({});
  vm.runInContext(programScript('wasm2js', `${name}.wasm`), context);
  return context[PROGRAM_GLOBAL];
}

/**
 * The first `size` bytes of a program's memory as WebAssembly text's
 * escaped bytes: at each address, a text or little-endian 32-bit numbers.
 * @param {Record<number, string | number[]>} contents
 * @param {number} [size]
 */
function memoryImage(contents, size = 1024) {
  const image = Buffer.alloc(size);
  for (const [address, value] of Object.entries(contents)) {
    if (typeof value === 'string') image.write(value, Number(address), 'latin1');
    else value.forEach((number, i) => image.writeUInt32LE(number, Number(address) + 4 * i));
  }
  return [...image].map((byte) => `\\${byte.toString(16).padStart(2, '0')}`).join('');
}

// The first 64 bytes, where a saved stack at address 0 would go.
const CANARY = 'the first bytes of memory are the program\'s own'.padEnd(64, '.');

// Reads into two buffers (3 bytes at 600, 5 at 700: the iovecs at 512),
// writes what came (both buffers, through the iovecs at 544) to descriptor
// 1 and the canary to descriptor 2, and exits with the read's error number
// * 100 + the count read.
const ECHO_DATA = memoryImage({ 0: CANARY, 512: [600, 3, 700, 5], 544: [600, 3, 700, 0], 576: [0, 64] });
const ECHO = `
    (local.set $error (call $fd_read (i32.const 0) (i32.const 512) (i32.const 2) (i32.const 528)))
    (local.set $count (i32.load (i32.const 528)))
    (if (i32.gt_u (local.get $count) (i32.const 3))
      (then (i32.store (i32.const 556) (i32.sub (local.get $count) (i32.const 3))))
      (else (i32.store (i32.const 548) (local.get $count))))
    (drop (call $fd_write (i32.const 1) (i32.const 544) (i32.const 2) (i32.const 560)))
    (drop (call $fd_write (i32.const 2) (i32.const 576) (i32.const 1) (i32.const 560)))
    (call $proc_exit (i32.add (i32.mul (local.get $error) (i32.const 100)) (local.get $count)))`;

/**
 * A host on scripted input: `reads` are the answers to the reads in turn
 * ('wait' says to wait), and every write is kept.
 * @param {(Uint8Array | 'wait' | {error: number})[]} reads
 */
function scripted(reads) {
  /** @type {{fd: number, bytes: number[]}[]} */
  const writes = [];
  const asked = /** @type {number[]} */ ([]);
  return {
    writes,
    asked,
    io: {
      /** @type {import('../site/wasi_host.mjs').ProgramIo['fileType']} */
      fileType: (fd) => (fd <= 2 ? FileType.CHARACTER_DEVICE : null),
      read(/** @type {number} */ size) {
        asked.push(size);
        const next = reads.shift() ?? new Uint8Array(0);
        if (next === 'wait') return { wait: /** @type {const} */ (true) };
        if ('error' in next) return next;
        return { bytes: next };
      },
      /** @type {(() => Promise<number | undefined>) | undefined} */
      waitForInput: () => Promise.resolve(undefined),
      /** @type {import('../site/wasi_host.mjs').ProgramIo['write']} */
      write(fd, bytes) {
        writes.push({ fd, bytes: [...bytes] });
        return { count: bytes.length };
      },
      /** @type {import('../site/wasi_host.mjs').ProgramIo['seek']} */
      seek: () => ({ error: Errno.SPIPE }),
    },
  };
}

const text = (/** @type {number[]} */ bytes) => Buffer.from(bytes).toString('latin1');

/**
 * The status `program` ends with on `io`, where it ends by itself.
 * @param {import('../site/wasi_host.mjs').Program} program
 * @param {import('../site/wasi_host.mjs').ProgramIo} io
 */
async function statusOf(program, io) {
  const outcome = await runProgram(program, io);
  assert.equal(outcome.interrupted, false, `status ${outcome.status}: the program ended by itself`);
  return outcome.status;
}

for (const form of FORMS) {
  test(`a read fills several buffers, and a write gathers them (${form})`, async () => {
    const echo = await program(ECHO, { data: ECHO_DATA, form });
    const cases = [
      ['abcdef', 'abcdef'], // over both buffers
      ['ab', 'ab'], // the first alone
      ['abcdefghij', 'abcdefgh'], // a host that gives more: no more than both hold
      ['', ''], // end of input
    ];
    for (const [input, written] of cases) {
      const host = scripted([Buffer.from(input, 'latin1')]);
      const status = await statusOf(echo, host.io);
      assert.equal(status, Math.min(input.length, 8), `input ${JSON.stringify(input)}`);
      assert.deepEqual(host.asked, [8], `input ${JSON.stringify(input)}: the size asked for`);
      assert.deepEqual(
        host.writes.map((w) => [w.fd, text(w.bytes)]),
        [
          [1, written],
          [2, CANARY],
        ],
        `input ${JSON.stringify(input)}`,
      );
    }
  });
}

for (const form of FORMS) {
  test(`a read error reaches the program as its number (${form})`, async () => {
    const host = scripted([{ error: Errno.IO }]);
    assert.equal(await statusOf(await program(ECHO, { data: ECHO_DATA, form }), host.io), Errno.IO * 100);
  });
}

for (const form of FORMS) {
  test(`a read that waits resumes inside the same read, its memory untouched (${form})`, async () => {
    const echo = await program(ECHO, { data: ECHO_DATA, form });
    let waits = 0;
    const host = scripted(['wait', 'wait', Buffer.from('1000\n')]);
    host.io.waitForInput = () => {
      waits++;
      return Promise.resolve(undefined);
    };
    assert.equal(await statusOf(echo, host.io), 5);
    assert.equal(waits, 2);
    assert.deepEqual(host.asked, [8, 8, 8]);
    assert.deepEqual(
      host.writes.map((w) => [w.fd, text(w.bytes)]),
      [
        [1, '1000\n'],
        [2, CANARY],
      ],
    );
  });
}

for (const form of FORMS) {
  test(`a wait that ends with a status stops the program with it (${form})`, async () => {
    const host = scripted(['wait']);
    host.io.waitForInput = () => Promise.resolve(130);
    // Its memory: its own page and the host's for the saved stack.
    assert.deepEqual(await runProgram(await program(ECHO, { data: ECHO_DATA, form }), host.io), {
      status: 130,
      interrupted: true,
      memoryBytes: 2 * 65536,
    });
    assert.deepEqual(host.writes, []);
    // The same status from the program itself is its own end.
    assert.equal(await statusOf(await program('    (call $proc_exit (i32.const 130))', { form }), scripted([]).io), 130);
  });
}

for (const form of FORMS) {
  test(`reads and writes reach memory the program grew between them (${form})`, async () => {
    // Reads 3 bytes at 600, grows its memory by a page, reads 3 bytes into
    // that page (at 131172: past its own page and the host's) and writes
    // them out; exits with the second read's count.
    const grows = await program(
      `
    (drop (call $fd_read (i32.const 0) (i32.const 512) (i32.const 1) (i32.const 528)))
    (drop (memory.grow (i32.const 1)))
    (drop (call $fd_read (i32.const 0) (i32.const 800) (i32.const 1) (i32.const 528)))
    (drop (call $fd_write (i32.const 1) (i32.const 544) (i32.const 1) (i32.const 560)))
    (call $proc_exit (i32.load (i32.const 528)))`,
      { data: memoryImage({ 512: [600, 3], 544: [131172, 3], 800: [131172, 3] }), form },
    );
    const host = scripted([Buffer.from('abc'), Buffer.from('xyz')]);
    const outcome = await runProgram(grows, host.io);
    assert.deepEqual(outcome, { status: 3, interrupted: false, memoryBytes: 3 * 65536 });
    assert.deepEqual(host.writes.map((w) => [w.fd, text(w.bytes)]), [[1, 'xyz']]);
  });
}

for (const form of FORMS) {
  test(`a read cannot wait where the program or the caller cannot (${form})`, async () => {
    const cannotWait = await program(ECHO, { data: ECHO_DATA, waits: false, form });
    await assert.rejects(runProgram(cannotWait, scripted(['wait']).io), HostError);
    const callerCannot = scripted(['wait']);
    callerCannot.io.waitForInput = undefined;
    await assert.rejects(runProgram(await program(ECHO, { data: ECHO_DATA, form }), callerCannot.io), HostError);
  });
}

for (const form of FORMS) {
  test(`a program that imports a call the host lacks does not start, and names it (${form})`, async () => {
    const cases = [
      ['(import "wasi_snapshot_preview1" "random_get" (func (param i32 i32) (result i32)))', ['wasi_snapshot_preview1.random_get']],
      ['(import "env" "fd_write" (func (param i32) (result i32)))', ['env.fd_write']],
      [
        '(import "wasi_snapshot_preview1" "sock_accept" (func (param i32 i32 i32) (result i32)))\n' +
          '  (import "wasi_snapshot_preview1" "path_open" (func (param i32) (result i32)))',
        ['wasi_snapshot_preview1.sock_accept', 'wasi_snapshot_preview1.path_open'],
      ],
    ];
    for (const [imports, missing] of cases) {
      // A program that ran would trap instead.
      await assert.rejects(
        runProgram(await program('    (unreachable)', { imports: /** @type {string} */ (imports), form }), scripted([]).io),
        (error) => error instanceof HostError && JSON.stringify(error.missing) === JSON.stringify(missing),
        /** @type {string} */ (imports),
      );
    }
  });
}

for (const form of FORMS) {
  test(`a trap rejects the run with its error (${form})`, async () => {
    const trapping = await program('    (unreachable)', { form });
    await assert.rejects(runProgram(trapping, scripted([]).io), (error) => /** @type {Error} */ (error).name === 'RuntimeError');
    if (form === 'JavaScript') return; // typed arrays read past their end without a trap
    const outOfBounds = await program('    (drop (i32.load (i32.const 1000000)))', { form });
    await assert.rejects(runProgram(outOfBounds, scripted([]).io), WebAssembly.RuntimeError);
  });
}

for (const form of FORMS) {
  test(`a program that returns from _start ends with status 0 (${form})`, async () => {
    assert.equal(await statusOf(await program('    (nop)', { form }), scripted([]).io), 0);
  });
}

// What the C library asks of descriptors: the file type and rights (a
// terminal has no seek), the file status, and seeking, which the host
// hands to the caller.
for (const form of FORMS) {
  test(`descriptors: type, rights, status and seeking (${form})`, async () => {
    // fdstat of descriptor 0 at 64 (24 bytes), filestat of 0 at 128 (64
    // bytes), a seek of 0 by -3 from the current place (the offset an i64
    // as two i32, low and high), fdstat of descriptor 3 and a seek from an
    // unknown place; the calls' error numbers from 256 on. The two records,
    // the error numbers and the position the seek gave (at 192) are written
    // out, through the iovecs at 0.
    const body = `
      (i32.store (i32.const 0) (i32.const 64))
      (i32.store (i32.const 4) (i32.const 24))
      (i32.store (i32.const 8) (i32.const 128))
      (i32.store (i32.const 12) (i32.const 64))
      (i32.store (i32.const 16) (i32.const 256))
      (i32.store (i32.const 20) (i32.const 20))
      (i32.store (i32.const 24) (i32.const 192))
      (i32.store (i32.const 28) (i32.const 8))
      (i32.store (i32.const 256) (call $fd_fdstat_get (i32.const 0) (i32.const 64)))
      (i32.store (i32.const 260) (call $fd_filestat_get (i32.const 0) (i32.const 128)))
      (i32.store (i32.const 264) (call $fd_seek (i32.const 0) (i64.const -3) (i32.const 1) (i32.const 192)))
      (i32.store (i32.const 268) (call $fd_fdstat_get (i32.const 3) (i32.const 300)))
      (i32.store (i32.const 272) (call $fd_seek (i32.const 0) (i64.const 0) (i32.const 7) (i32.const 192)))
      (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 4) (i32.const 40)))`;
    const calls = await program(body, { data: '\\ff'.repeat(400), form });
    /** @type {[number, boolean][]} */
    const kinds = [
      [FileType.CHARACTER_DEVICE, false],
      [FileType.REGULAR_FILE, true],
    ];
    for (const [type, seekable] of kinds) {
      const host = scripted([]);
      host.io.fileType = (fd) => (fd <= 2 ? type : null);
      /** @type {[number, number, string][]} */
      const seeks = [];
      // Past 2^32, so that both halves of the position are written.
      const position = 2 ** 40 + 1234;
      /** @type {import('../site/wasi_host.mjs').ProgramIo['seek']} */
      const seek = (fd, offset, whence) => {
        seeks.push([fd, offset, whence]);
        return seekable ? { position } : { error: Errno.SPIPE };
      };
      host.io.seek = seek;
      assert.equal(await statusOf(calls, host.io), 0);
      const out = Buffer.from(host.writes[0].bytes);
      const fdstat = out.subarray(0, 24);
      const filestat = out.subarray(24, 88);
      const errors = out.subarray(88, 108);
      const positionWritten = out.readBigUInt64LE(108);
      assert.equal(fdstat[0], type, `type ${type}: the file type`);
      const rights = fdstat.readBigUInt64LE(8);
      assert.equal((rights & 0b100100n) !== 0n, seekable, `type ${type}: seek and tell rights ${rights}`);
      assert.equal(rights & 0b10n, 0b10n, `type ${type}: the read right`);
      assert.equal(fdstat.readBigUInt64LE(16), rights, `type ${type}: inherited rights`);
      assert.equal(filestat[16], type, `type ${type}: the status's file type`);
      assert.deepEqual([...filestat.subarray(0, 16), ...filestat.subarray(17)], new Array(63).fill(0));
      assert.deepEqual([...errors.subarray(0, 4)], [0, 0, 0, 0]);
      assert.deepEqual([...errors.subarray(4, 8)], [0, 0, 0, 0]);
      assert.equal(errors.readUInt32LE(8), seekable ? Errno.SUCCESS : Errno.SPIPE, `type ${type}: seek`);
      assert.equal(errors.readUInt32LE(12), Errno.BADF, `type ${type}: descriptor 3`);
      assert.equal(errors.readUInt32LE(16), Errno.INVAL, `type ${type}: seek from nowhere`);
      assert.deepEqual(seeks, [[0, -3, 'current']]);
      assert.equal(positionWritten, seekable ? BigInt(position) : 2n ** 64n - 1n, `type ${type}: the position`);
    }
  });
}

// A descriptor outside 0 to 2 is a bad one for every call, however the
// host would answer for it: 3, and those that come negative (-1, 2^31).
for (const form of FORMS) {
  test(`descriptors outside 0 to 2 are bad ones, the negative too (${form})`, async () => {
    /** @type {[string, string, number][]} the call, its descriptor, its error number */
    const cases = [
      ['fdstat', '-1', Errno.BADF],
      ['fdstat', '-2147483648', Errno.BADF],
      ['filestat', '-1', Errno.BADF],
      ['filestat', '3', Errno.BADF],
      ['seek', '-1', Errno.BADF],
      ['seek', '3', Errno.BADF],
      ['seek', '-2147483648', Errno.BADF],
      ['seek from nowhere', '0', Errno.INVAL],
    ];
    const call = (/** @type {string} */ name, /** @type {string} */ fd) =>
      ({
        fdstat: `(call $fd_fdstat_get (i32.const ${fd}) (i32.const 300))`,
        filestat: `(call $fd_filestat_get (i32.const ${fd}) (i32.const 300))`,
        seek: `(call $fd_seek (i32.const ${fd}) (i64.const 0) (i32.const 0) (i32.const 400))`,
        'seek from nowhere': `(call $fd_seek (i32.const ${fd}) (i64.const 0) (i32.const 7) (i32.const 400))`,
      })[name];
    const body = `
      (i32.store (i32.const 0) (i32.const 256))
      (i32.store (i32.const 4) (i32.const ${4 * cases.length}))
      ${cases.map(([name, fd], i) => `(i32.store (i32.const ${256 + 4 * i}) ${call(name, fd)})`).join('\n      ')}
      (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 40)))`;
    const calls = await program(body, { data: '', form });
    const host = scripted([]);
    host.io.fileType = () => FileType.CHARACTER_DEVICE; // a host that would answer for any
    host.io.seek = () => ({ position: 0 });
    assert.equal(await statusOf(calls, host.io), 0);
    const errors = Buffer.from(host.writes[0].bytes);
    cases.forEach(([name, fd, errno], i) => {
      assert.equal(errors.readUInt32LE(4 * i), errno, `${name} of descriptor ${fd}`);
    });
  });
}

// Writes go to descriptors 1 and 2 alone; a host's error or short count
// reaches the program.
for (const form of FORMS) {
  test(`writes: descriptors, errors and counts (${form})`, async () => {
    // A write of "abc" to descriptor 3, 1 and 2 in turn; each call's error
    // number and the count written are kept from 256 on and written out last.
    const body = `
      (i32.store (i32.const 256) (call $fd_write (i32.const 3) (i32.const 600) (i32.const 1) (i32.const 260)))
      (i32.store (i32.const 264) (call $fd_write (i32.const 1) (i32.const 600) (i32.const 1) (i32.const 268)))
      (i32.store (i32.const 272) (call $fd_write (i32.const 2) (i32.const 600) (i32.const 1) (i32.const 276)))
      (i32.store (i32.const 280) (call $fd_read (i32.const 1) (i32.const 600) (i32.const 1) (i32.const 284)))
      (drop (call $fd_write (i32.const 1) (i32.const 608) (i32.const 1) (i32.const 620)))`;
    const writes = await program(body, { form, data: memoryImage({ 512: 'abc', 600: [512, 3, 256, 32], 260: [77], 268: [77], 276: [77], 284: [77] }) });
    /** @type {[string, import('../site/wasi_host.mjs').ProgramIo['write'], number[]][]} */
    const hosts = [
      ['takes all', (fd, bytes) => ({ count: bytes.length }), [Errno.SUCCESS, 3, Errno.SUCCESS, 3]],
      ['takes two', () => ({ count: 2 }), [Errno.SUCCESS, 2, Errno.SUCCESS, 2]],
      ['refuses', () => ({ error: Errno.PIPE }), [Errno.PIPE, 77, Errno.PIPE, 77]],
    ];
    for (const [name, write, expected] of hosts) {
      const host = scripted([]);
      /** @type {number[][]} */
      const seen = [];
      let last = /** @type {number[]} */ ([]);
      host.io.write = (fd, bytes) => {
        seen.push([fd, ...bytes]);
        last = [...bytes];
        return fd === 1 && bytes.length === 32 ? { count: 32 } : write(fd, bytes);
      };
      assert.equal(await statusOf(writes, host.io), 0, name);
      assert.deepEqual(seen.slice(0, 2), [
        [1, 0x61, 0x62, 0x63],
        [2, 0x61, 0x62, 0x63],
      ], `${name}: descriptor 3 is not written to`);
      const record = Buffer.from(last);
      assert.equal(record.readUInt32LE(0), Errno.BADF, `${name}: descriptor 3`);
      assert.equal(record.readUInt32LE(4), 77, `${name}: descriptor 3's count is left alone`);
      assert.deepEqual([record.readUInt32LE(8), record.readUInt32LE(12), record.readUInt32LE(16), record.readUInt32LE(20)], expected, name);
      assert.equal(record.readUInt32LE(24), Errno.BADF, `${name}: a read of descriptor 1`);
    }
  });
}
