// @ts-check
// What a run leaves to take away: the bytes the program wrote to standard
// output, and those it read from the typing line, each kept as they come
// (in pieces, never as numbers one by one) and saved, byte for byte, as a
// file of the user's.

/** Bytes kept in the order they came. */
export class KeptBytes {
  /** @type {Uint8Array[]} */
  #pieces = [];
  #length = 0;

  /**
   * Keeps a copy of `bytes`.
   * @param {Uint8Array} bytes
   */
  add(bytes) {
    if (bytes.length === 0) return;
    this.#pieces.push(bytes.slice());
    this.#length += bytes.length;
  }

  /** Forgets every byte kept. */
  clear() {
    this.#pieces = [];
    this.#length = 0;
  }

  /**
   * The bytes kept, in one piece.
   * @returns {Uint8Array<ArrayBuffer>}
   */
  bytes() {
    const whole = new Uint8Array(this.#length);
    let at = 0;
    for (const piece of this.#pieces) {
      whole.set(piece, at);
      at += piece.length;
    }
    return whole;
  }
}

/**
 * Offers `bytes` to the user as the file `name`, as the browser keeps a
 * download (a link to them, followed), with nothing over the line.
 * @param {Uint8Array<ArrayBuffer>} bytes
 * @param {string} name
 */
export function saveFile(bytes, name) {
  const address = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // Taken back once the browser has surely taken the bytes.
  setTimeout(() => URL.revokeObjectURL(address), 60000);
}
