// @ts-check
// The console's line discipline, apart from the page: how a typed line
// becomes the bytes the program reads, what each key does, and the lines
// the program has not read yet. It touches no page and imports only the
// code page, so node's test runner can check it (line_discipline.test.mjs).

import { decode, encode } from './code_page.mjs';

/** The byte Ctrl+Z puts into the line. */
export const CTRL_Z = 0x1a;

/**
 * How the typing line shows Ctrl+Z: "Ẑ" (U+1E90, Z with a circumflex, as
 * "^Z" in one character), a single code unit, so that no editing can split
 * it or stand inside it, and in the common fonts. No keyboard of ours types
 * it. Sent, it is the byte 0x1A; echoed, "^Z" as on a terminal.
 */
export const CTRL_Z_MARK = '\u1e90';

/**
 * The bytes of a typed line: Windows-1252, one byte per code point once
 * composed (code_page.mjs), and the byte 0x1A for each Ctrl+Z mark. The
 * pieces between the marks are composed apart, so that no typed accent
 * ever composes with a letter into the mark.
 * @param {string} text what the typing line holds
 * @returns {number[]}
 */
export function lineBytes(text) {
  /** @type {number[]} */
  const bytes = [];
  text.split(CTRL_Z_MARK).forEach((piece, i) => {
    if (i > 0) bytes.push(CTRL_Z);
    for (const byte of encode(piece)) bytes.push(byte);
  });
  return bytes;
}

/**
 * What the screen shows for a typed line once it is sent, as a terminal
 * echoes it: what the program gets, each character that Windows-1252 lacks
 * as "?", and Ctrl+Z as "^Z".
 * @param {string} text
 * @returns {string}
 */
export function echoOf(text) {
  return text
    .split(CTRL_Z_MARK)
    .map((piece) => decode(Uint8Array.from(encode(piece))))
    .join('^Z');
}

/**
 * A paste, as typed: the pieces between its line ends (CR LF, CR or LF,
 * each one line end). Every piece but the last ends a line, which is sent;
 * the last stays on the typing line. A paste without a line end is one
 * piece.
 * @param {string} text
 * @returns {string[]}
 */
export function pastePieces(text) {
  return text.split(/\r\n|\r|\n/);
}

/**
 * @typedef {object} Key A key press, as a KeyboardEvent has it.
 * @property {string} key
 * @property {string} [code] the key's place on the keyboard ("KeyC")
 * @property {boolean} [ctrlKey]
 * @property {boolean} [shiftKey]
 * @property {boolean} [altKey]
 * @property {boolean} [metaKey]
 * @property {boolean} [isComposing]
 * @property {number} [keyCode] 229 while an input method composes
 */

/**
 * @typedef {object} KeyContext What the key meets.
 * @property {boolean} lineEmpty nothing is typed on the line
 * @property {boolean} selection some text is selected, on the screen or in the line
 * @property {boolean} afterEscape the key before this one was Esc
 */

/**
 * @typedef {'send-line' | 'send-typed' | 'end-input' | 'ctrl-z' | 'tab' | 'copy' |
 *   'interrupt' | 'escape' | null} KeyAction
 */

/**
 * The Latin letter of a key with Ctrl: the letter typed where it is one,
 * else the letter of the key's place, so that Ctrl+C is Ctrl+C on a
 * Cyrillic or Greek layout too, and on Dvorak the key marked C.
 * @param {Key} key
 */
function controlLetter(key) {
  if (/^[a-z]$/i.test(key.key)) return key.key.toLowerCase();
  const place = /^Key([A-Z])$/.exec(key.code ?? '');
  return place ? place[1].toLowerCase() : '';
}

/**
 * What a key does in the typing line; null: what the browser does with it
 * (typing, editing, moving the focus, its own shortcuts).
 *  - A key that confirms or is part of a composition (an input method, a
 *    touch keyboard's suggestion) is the composition's: isComposing, or
 *    keyCode 229 as Safari reports the Enter that ends one.
 *  - Enter sends the line with a line feed.
 *  - Ctrl+D sends what is typed without a line feed, or on an empty line
 *    ends input.
 *  - Ctrl+Z puts 0x1A into the line.
 *  - Tab types a tab; Esc and then Tab, or Shift+Tab, moves the focus on,
 *    as in a code editor.
 *  - Ctrl+C with a selection is the browser's own copy; without one it
 *    interrupts the program, as on a terminal. Ctrl+Shift+C, the
 *    terminals' copy key, which browsers do not have, copies a selection
 *    ('copy': the page writes it to the clipboard).
 *  - Enter, Tab and Esc with Ctrl, Alt or Meta are the browser's.
 * @param {Key} key
 * @param {KeyContext} context
 * @returns {KeyAction}
 */
export function keyAction(key, context) {
  if (key.isComposing || key.keyCode === 229) return null;
  const ctrl = Boolean(key.ctrlKey) && !key.altKey && !key.metaKey;
  const letter = ctrl ? controlLetter(key) : '';
  if (letter === 'c') {
    if (key.shiftKey) return context.selection ? 'copy' : null;
    return context.selection ? null : 'interrupt';
  }
  if (letter === 'd' && !key.shiftKey) return context.lineEmpty ? 'end-input' : 'send-typed';
  if (letter === 'z' && !key.shiftKey) return 'ctrl-z';
  if (key.ctrlKey || key.altKey || key.metaKey) return null;
  if (key.key === 'Enter') return 'send-line';
  if (key.key === 'Escape') return 'escape';
  if (key.key === 'Tab' && !key.shiftKey && !context.afterEscape) return 'tab';
  return null;
}

/**
 * @typedef {{bytes: Uint8Array} | {wait: true}} ReadResult
 */

/**
 * The lines sent and not yet read by the program. A read takes at most one
 * line, as from a terminal in line mode; an empty line is the end of input.
 */
export class LineQueue {
  /** @type {Uint8Array[]} */
  #lines = [];
  /** @type {((interruption: number | undefined) => void) | null} */
  #wake = null;

  /**
   * Sends a line (an empty one: end of input) and wakes a waiting read.
   * @param {number[]} bytes
   */
  send(bytes) {
    this.#lines.push(Uint8Array.from(bytes));
    this.#resume(undefined);
  }

  /**
   * Ends a waiting read without input: the program is stopped with
   * `status`, as a signal stops it.
   * @param {number} status
   */
  interrupt(status) {
    this.#resume(status);
  }

  /** @param {number | undefined} interruption */
  #resume(interruption) {
    const wake = this.#wake;
    this.#wake = null;
    if (wake) wake(interruption);
  }

  /**
   * A read of at most `size` bytes: the next line or its first `size`
   * bytes, or {wait: true} when no line is there.
   * @param {number} size
   * @returns {ReadResult}
   */
  read(size) {
    const head = this.#lines[0];
    if (head === undefined) return { wait: true };
    if (head.length <= size) {
      this.#lines.shift();
      return { bytes: head };
    }
    this.#lines[0] = head.subarray(size);
    return { bytes: head.subarray(0, size) };
  }

  /**
   * Settles when a line is sent (undefined) or the program is interrupted
   * (its status). Only one read waits at a time: a second wait while the
   * first has not settled throws.
   * @returns {Promise<number | undefined>}
   */
  waitForInput() {
    if (this.#wake) throw new Error('a read is already waiting for input');
    return new Promise((resolve) => {
      this.#wake = resolve;
    });
  }
}
