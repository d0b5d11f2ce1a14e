// @ts-check
// A file as the program's input (site/file_input.mjs), for node's test
// runner: read in pieces, each once, and handed out in the program's
// reads in order; the end of the file; a position moved back; a file that
// cannot be read, told by its cause; an interrupted wait.
//   node --test web/tests/file_input.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fileInput, readPiece, unreadableText } from '../site/file_input.mjs';

const IO_ERROR = 29;

/**
 * Reads `input` as the program does, `size` bytes a read, waiting where
 * the read says so, to the end of the file or an error; returns what it
 * read, and how it ended.
 * @param {ReturnType<typeof fileInput>} input
 * @param {number} size
 */
async function readAll(input, size = 512) {
  /** @type {number[]} */
  const bytes = [];
  for (;;) {
    const result = input.read(size);
    if ('wait' in result) {
      await input.waitForInput();
      continue;
    }
    if ('error' in result) return { bytes, end: `error ${result.error}` };
    if (result.bytes.length === 0) return { bytes, end: 'end of file' };
    assert.ok(result.bytes.length <= size, `a read of ${size} gave ${result.bytes.length}`);
    bytes.push(...result.bytes);
  }
}

/**
 * The file's own reading, noting each piece it is asked for in `pieces`
 * as [start, end].
 * @param {[number, number][]} pieces
 * @returns {typeof readPiece}
 */
const readingInto = (pieces) => (blob, start, end) => {
  pieces.push([start, end]);
  return readPiece(blob, start, end);
};

/** The bytes 0 to 255, over and over, `length` of them. */
const pattern = (/** @type {number} */ length) => Uint8Array.from({ length }, (_, i) => i % 251);

test('a file comes whole and in order, each piece read once, in reads of 512 bytes', async () => {
  for (const [length, pieceBytes] of [
    [0, 1024],
    [1, 1024],
    [1023, 1024],
    [1024, 1024],
    [1025, 1024],
    [5000, 1000],
    [3000, 512],
  ]) {
    const file = new Blob([pattern(length)]);
    /** @type {[number, number][]} */
    const pieces = [];
    const input = fileInput(file, {
      ioError: IO_ERROR,
      pieceBytes,
      read: readingInto(pieces),
    });
    const { bytes, end } = await readAll(input);
    const label = `${length} bytes in pieces of ${pieceBytes}`;
    assert.equal(end, 'end of file', label);
    assert.deepEqual(Uint8Array.from(bytes), pattern(length), label);
    // An empty file too is read once, to know it is there.
    const count = Math.max(1, Math.ceil(length / pieceBytes));
    const expected = Array.from({ length: count }, (_, i) => [i * pieceBytes, Math.min(length, (i + 1) * pieceBytes)]);
    assert.deepEqual(pieces, expected, `${label}: the pieces read`);
  }
});

test('a position moved back is read again from there, as a regular file', async () => {
  const input = fileInput(new Blob([pattern(3000)]), { ioError: IO_ERROR, pieceBytes: 1024 });
  const first = await readAll(input, 700);
  assert.equal(first.bytes.length, 3000);
  // As the program does at its end: back by what it read ahead.
  assert.deepEqual(input.seek(-2500, 'current'), { position: 500 });
  const again = await readAll(input, 512);
  assert.deepEqual(Uint8Array.from(again.bytes), pattern(3000).subarray(500));
  assert.deepEqual(input.seek(-1, 'set'), { error: 28 }, 'before the start');
  assert.deepEqual(input.seek(-10, 'end'), { position: 2990 });
});

test('a file that cannot be read is a read error of the program, told by its cause', async () => {
  /** @type {[string, typeof readPiece, RegExp][]} */
  const cases = [
    ['removed after it was chosen', () => Promise.reject(Object.assign(new Error('gone'), { name: 'NotFoundError' })), /nicht mehr da/],
    ['changed or refused', () => Promise.reject(Object.assign(new Error('no'), { name: 'NotReadableError' })), /kann sie nicht lesen/],
    ['less than it holds', (blob, start, end) => readPiece(blob, start, end - 1), /weniger von ihr, als sie hat/],
    ['another error', () => Promise.reject(new RangeError('zu groß')), /meldet: zu groß/],
  ];
  for (const [name, read, says] of cases) {
    const input = fileInput(new Blob([pattern(100)]), { ioError: IO_ERROR, read });
    const { bytes, end } = await readAll(input);
    assert.deepEqual([bytes.length, end], [0, `error ${IO_ERROR}`], name);
    assert.match(unreadableText(input.failure(), 'antworten.txt'), says, name);
    assert.match(unreadableText(input.failure(), 'antworten.txt'), /^Die Datei „antworten\.txt“ konnte nicht gelesen werden: /, name);
  }
  // A file gone since it was chosen may say it is empty: it is read all the
  // same, and its absence told, not taken for an empty file.
  const gone = fileInput(new Blob([]), { ioError: IO_ERROR, read: cases[0][1] });
  assert.deepEqual((await readAll(gone)).end, `error ${IO_ERROR}`);
});

test('an interrupt ends a read that waits for its piece, with its status', async () => {
  const input = fileInput(new Blob([pattern(100)]), { ioError: IO_ERROR, read: () => new Promise(() => {}) });
  assert.ok('wait' in input.read(512));
  const waiting = input.waitForInput();
  input.interrupt(130);
  assert.equal(await waiting, 130);
});

test('the next piece is read while the program works on one, and used only where the program reads on', async () => {
  /** @type {[number, number][]} */
  const pieces = [];
  const input = fileInput(new Blob([pattern(5000)]), {
    ioError: IO_ERROR,
    pieceBytes: 1000,
    read: readingInto(pieces),
  });
  assert.ok('wait' in input.read(512));
  await input.waitForInput();
  assert.deepEqual(pieces, [[0, 1000], [1000, 2000]], 'the second piece asked for as the first came');
  // Moved past the piece read ahead: that one is not taken for the bytes here.
  assert.deepEqual(input.seek(2500, 'set'), { position: 2500 });
  const rest = await readAll(input, 512);
  assert.deepEqual(Uint8Array.from(rest.bytes), pattern(5000).subarray(2500));
  assert.deepEqual(pieces.slice(2), [[2500, 3500], [3500, 4500], [4500, 5000]]);
  // A run's end lets go of the pieces and reads no more.
  pieces.length = 0;
  const stopped = fileInput(new Blob([pattern(5000)]), {
    ioError: IO_ERROR,
    pieceBytes: 1000,
    read: readingInto(pieces),
  });
  stopped.read(512);
  await stopped.waitForInput();
  stopped.stop();
  assert.deepEqual(stopped.read(512), { error: IO_ERROR });
  assert.deepEqual(pieces, [[0, 1000], [1000, 2000]]);
});

test('a piece read ahead that fails is a read error only where the program comes to it', async () => {
  const input = fileInput(new Blob([pattern(3000)]), {
    ioError: IO_ERROR,
    pieceBytes: 1000,
    read: (blob, start, end) => (start === 0 ? readPiece(blob, start, end) : Promise.reject(Object.assign(new Error('gone'), { name: 'NotFoundError' }))),
  });
  const { bytes, end } = await readAll(input, 512);
  assert.deepEqual([bytes.length, end], [1000, `error ${IO_ERROR}`]);
  assert.match(unreadableText(input.failure(), 'a.txt'), /nicht mehr da/);
});
