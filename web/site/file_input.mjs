// @ts-check
// A file the user gives as the program's standard input, read as a
// regular file: in pieces as the program asks for them, each piece read
// once from the file and then handed out in the reads the program makes
// (512 bytes each), the next piece read while the program works on one,
// so that a file of any size takes the memory of two pieces, and a read
// waits only where a piece has not come yet. Its bytes go to
// the program as they are. The position moves as a regular file's does,
// forward by what was read and where the program moves it (at its end, it
// moves back by what it read ahead, as on a file redirected to it). It
// touches no page, so node's test runner can check it
// (file_input.test.mjs).

/** How much of the file one piece holds. */
export const PIECE_BYTES = 4 << 20;

/**
 * Why a file could not be read, in German, from the error the browser
 * gave; `name` is the file's.
 * @param {unknown} error
 * @param {string} name
 */
export function unreadableText(error, name) {
  const kind = error instanceof Error || (typeof DOMException === 'function' && error instanceof DOMException) ? error.name : '';
  const why =
    kind === 'NotFoundError'
      ? 'sie ist nicht mehr da (entfernt oder verschoben, nachdem sie gewählt wurde)'
      : kind === 'NotReadableError'
        ? 'der Browser kann sie nicht lesen (sie wurde geändert, nachdem sie gewählt wurde, oder das Lesen ist verwehrt)'
        : kind === 'ShortRead'
          ? 'der Browser gab weniger von ihr, als sie hat'
          : `der Browser meldet: ${error instanceof Error ? error.message : String(error)}`;
  return `Die Datei „${name}“ konnte nicht gelesen werden: ${why}.`;
}

/**
 * The bytes of `blob` from `start` to `end`: by the Blob's own reading
 * where it has one (from 2019 on), else by a FileReader. A piece that is
 * the whole file is read as the file itself: a file gone since it was
 * chosen says its size is 0, and only a read of it tells it is gone.
 * @param {Blob} blob
 * @param {number} start
 * @param {number} end
 * @returns {Promise<Uint8Array<ArrayBuffer>>}
 */
export function readPiece(blob, start, end) {
  const piece = start === 0 && end >= blob.size ? blob : blob.slice(start, end);
  if (typeof piece.arrayBuffer === 'function') return piece.arrayBuffer().then((bytes) => new Uint8Array(bytes));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(/** @type {ArrayBuffer} */ (reader.result)));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(piece);
  });
}

/**
 * @typedef {{bytes: Uint8Array} | {wait: true} | {error: number}} InputRead
 * @typedef {{bytes: Uint8Array} | {failed: unknown}} PieceRead
 */

/**
 * `file` as the program's standard input. A read that finds its piece
 * used up asks for the next one ({wait: true}); waitForInput() reads it
 * and settles, or settles with a status where the run is interrupted.
 * Where the file cannot be read, the read says so with `ioError` (the
 * program's read error), and failure() tells why.
 * @param {Blob} file
 * @param {{ioError: number, read?: typeof readPiece, pieceBytes?: number}} options
 */
export function fileInput(file, { ioError, read = readPiece, pieceBytes = PIECE_BYTES }) {
  /** @type {Uint8Array} */
  let piece = new Uint8Array(0);
  let pieceStart = 0; // where the piece starts in the file
  // No piece read yet: even an empty file is read once, so that one gone
  // since it was chosen (whose size then reads 0) is told, not taken for
  // empty.
  let unread = true;
  /** @type {unknown} */
  let failed = null;
  /** @type {((status: number | undefined) => void) | null} */
  let wake = null;
  let position = 0; // the program's position in the file
  // The piece after the one the program reads, asked for as soon as that
  // one came: the browser reads it while the program works on this one.
  // At most these two pieces are held.
  /** @type {{start: number, coming: Promise<PieceRead>} | null} */
  let ahead = null;
  let stopped = false;
  const end = () => pieceStart + piece.length;

  /**
   * The piece of the file from `at`, or why it could not be had.
   * @param {number} at
   * @returns {Promise<PieceRead>}
   */
  const fetchPiece = (at) => {
    const till = Math.min(file.size, at + pieceBytes);
    return read(file, at, till).then(
      (bytes) => {
        if (bytes.length === till - at) return { bytes };
        const short = new Error(`${bytes.length} of ${till - at} bytes`);
        short.name = 'ShortRead';
        return { failed: short };
      },
      (error) => ({ failed: error }),
    );
  };

  return {
    /**
     * A read of at most `size` bytes.
     * @param {number} size
     * @returns {InputRead}
     */
    read(size) {
      if (failed !== null || stopped) return { error: ioError };
      // A position moved back (by a seek) is read from the file again.
      if (unread || position < pieceStart || position > end()) return { wait: true };
      const used = position - pieceStart;
      if (used < piece.length) {
        const bytes = piece.subarray(used, used + size);
        position += bytes.length;
        return { bytes };
      }
      return end() >= file.size ? { bytes: new Uint8Array(0) } : { wait: true };
    },

    /**
     * Has the piece at the position (the one read ahead, where it starts
     * there); settles once it has come (or could not be read), or with
     * `status` where interrupt(status) came first.
     * @returns {Promise<number | undefined>}
     */
    waitForInput() {
      return new Promise((resolve) => {
        wake = resolve;
        const at = position;
        const coming = ahead !== null && ahead.start === at ? ahead.coming : fetchPiece(at);
        ahead = null;
        void coming.then((got) => {
          if (stopped) {
            // Came after the run's end: not kept.
          } else if ('failed' in got) {
            failed = got.failed;
          } else {
            piece = got.bytes;
            pieceStart = at;
            unread = false;
            if (end() < file.size) ahead = { start: end(), coming: fetchPiece(end()) };
          }
          const waiting = wake;
          wake = null;
          waiting?.(undefined);
        });
      });
    },

    /**
     * Moves the position by `offset` from where it stands ('current'),
     * the file's start ('set') or its end ('end').
     * @param {number} offset
     * @param {'set' | 'current' | 'end'} whence
     * @returns {{position: number} | {error: number}}
     */
    seek(offset, whence) {
      const base = whence === 'set' ? 0 : whence === 'end' ? file.size : position;
      if (base + offset < 0) return { error: 28 }; // EINVAL
      position = base + offset;
      return { position };
    },

    /**
     * Ends a waiting read without input: the program is stopped with
     * `status`, as a signal stops it.
     * @param {number} status
     */
    interrupt(status) {
      this.stop();
      const waiting = wake;
      wake = null;
      waiting?.(status);
    },

    /**
     * Lets go of the pieces it holds and reads nothing more: the run has
     * ended. A read from now on is a read error.
     */
    stop() {
      stopped = true;
      ahead = null;
      piece = new Uint8Array(0);
    },

    /** Why the file could not be read (the browser's error), or null. */
    failure: () => failed,
  };
}
