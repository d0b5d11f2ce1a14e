// @ts-check
// Windows-1252, the program's code page, both ways: the bytes that a typed
// text becomes, and the text that the program's bytes show as. One rule on
// every engine, with no table of characters that may change with a
// browser's Unicode version: the text is composed (NFC), then each code
// point is one byte, its own in the code page or "?" where the code page
// has none. It touches no page and imports nothing, so node's test runner
// can check it (code_page.test.mjs).

// The characters Windows-1252 has for the bytes 0x80 to 0x9F, in order;
// the five bytes without a character stand for the C1 control of their
// number, as browsers decode them. From 0xA0 up the code page is Latin-1.
const HIGH_CHARACTERS =
  '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f' +
  '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178';

/** The byte a code point that Windows-1252 lacks becomes: "?". */
export const UNKNOWN_BYTE = 0x3f;

/**
 * The Windows-1252 byte of one code point, or UNKNOWN_BYTE where the code
 * page has none.
 * @param {string} point one code point (one or two UTF-16 code units)
 * @returns {number}
 */
export function byteOf(point) {
  const code = /** @type {number} */ (point.codePointAt(0));
  if (code < 0x80 || (code >= 0xa0 && code <= 0xff)) return code;
  const high = HIGH_CHARACTERS.indexOf(point); // no surrogate in it: -1 for any pair
  return high >= 0 ? 0x80 + high : UNKNOWN_BYTE;
}

/**
 * The Windows-1252 bytes of `text`: composed to NFC, then one byte per
 * code point. A decomposed "é" is one byte (0xE9); a character of several
 * code points that composes to none, such as an emoji with a skin tone or
 * "x" with a combining diaeresis, is one byte per code point.
 * @param {string} text
 * @returns {number[]}
 */
export function encode(text) {
  /** @type {number[]} */
  const bytes = [];
  for (const point of text.normalize('NFC')) bytes.push(byteOf(point));
  return bytes;
}

// The code units that the bytes 0x80 to 0x9F show as.
const HIGH_CODES = Array.from(HIGH_CHARACTERS, (character) => character.charCodeAt(0));

// How many characters String.fromCharCode takes at once: far below any
// engine's limit on a call's arguments.
const CHUNK = 8192;

/**
 * The text of Windows-1252 bytes, as browsers decode the code page: the
 * five bytes without a character give the C1 controls of their number. By
 * the table above rather than TextDecoder, which gives Latin-1 for
 * "windows-1252" in some engines (node among them). A single-byte code:
 * every chunk of output decodes on its own.
 * @param {Uint8Array} bytes
 * @returns {string}
 */
export function decode(bytes) {
  let text = '';
  for (let start = 0; start < bytes.length; start += CHUNK) {
    const codes = Array.from(bytes.subarray(start, start + CHUNK), (byte) =>
      byte >= 0x80 && byte < 0xa0 ? HIGH_CODES[byte - 0x80] : byte,
    );
    text += String.fromCharCode(...codes);
  }
  return text;
}
