// @ts-check
// The code page's cases, for node's test runner:
//   node --test web/tests/code_page.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { UNKNOWN_BYTE, decode, encode } from '../site/code_page.mjs';

const unknown = (/** @type {number} */ count) => Array(count).fill(UNKNOWN_BYTE);
const hex = (/** @type {Iterable<number>} */ bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(' ');

/**
 * Texts and their bytes: composed, then one byte per code point.
 * @type {[string, number[]][]}
 */
const ENCODED = [
  ['1000', [0x31, 0x30, 0x30, 0x30]],
  ['', []],
  ['1 2\t3', [0x31, 0x20, 0x32, 0x09, 0x33]],
  ['B drücken', [0x42, 0x20, 0x64, 0x72, 0xfc, 0x63, 0x6b, 0x65, 0x6e]],
  ['€‚ƒ„…†‡ˆ‰Š‹ŒŽ', [0x80, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8e]],
  ['‘’“”•–—˜™š›œžŸ', [0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9e, 0x9f]],
  ['\u0081\u008d\u008f\u0090\u009d', [0x81, 0x8d, 0x8f, 0x90, 0x9d]], // the bytes without a character
  ['\u00a0ÿ', [0xa0, 0xff]],
  ['\u0080', [UNKNOWN_BYTE]], // the control U+0080 is not the byte 0x80 ("€")
  // Composing first: a decomposed letter that has a composed form is its byte.
  ['u\u0308', [0xfc]],
  ['e\u0301', [0xe9]],
  ['A\u030a', [0xc5]],
  ['\u212b', [0xc5]], // the Ångström sign composes to "Å"
  ['x\u0308', [UNKNOWN_BYTE]], // composes to "ẍ" (U+1E8D), which the code page lacks
  // What composes to nothing: one byte per code point, however the
  // browser would draw it.
  ['q\u0308', [0x71, UNKNOWN_BYTE]],
  ['e\u0301\u0302', [0xe9, UNKNOWN_BYTE]],
  ['Ωπ', unknown(2)],
  ['😀1000', [UNKNOWN_BYTE, 0x31, 0x30, 0x30, 0x30]], // two code units, one code point
  ['👍🏽', unknown(2)], // a skin tone
  ['👨‍👩‍👧', unknown(5)], // a family: three people and two joiners
  ['🇩🇪', unknown(2)], // a flag: two regional indicators
  ['a\u200cb', [0x61, UNKNOWN_BYTE, 0x62]], // a zero width non-joiner keeps its neighbours
  ['a\u200db', [0x61, UNKNOWN_BYTE, 0x62]], // and so does a joiner
  ['किताब', unknown(5)], // Devanagari, whose clusters changed in Unicode 15.1
  ['שָׁלוֹם', unknown(7)], // Hebrew with points: four letters, three points
  ['\u1e90', [UNKNOWN_BYTE]],
  ['Z\u0302', [UNKNOWN_BYTE]], // composes to U+1E90, still a character the code page lacks
];

test('a text becomes one Windows-1252 byte per composed code point', () => {
  for (const [text, bytes] of ENCODED) {
    assert.deepEqual(encode(text), bytes, `encode(${JSON.stringify(text)}): ${hex(encode(text))}, not ${hex(bytes)}`);
  }
});

// The rule asks nothing of the engine but NFC: without Intl.Segmenter
// (browsers before 2020 to 2024) a fresh copy of the module gives the same
// bytes.
test('without Intl.Segmenter, the same bytes', async () => {
  const intl = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (Intl));
  const segmenter = intl.Segmenter;
  intl.Segmenter = undefined;
  /** @type {typeof import('../site/code_page.mjs')} */
  let without;
  try {
    without = await import(new URL('../site/code_page.mjs?without-segmenter', import.meta.url).href);
    for (const [text, bytes] of ENCODED) {
      assert.deepEqual(without.encode(text), bytes, `without Intl.Segmenter, ${JSON.stringify(text)}`);
    }
  } finally {
    intl.Segmenter = segmenter;
  }
});

test('every byte decodes to the character that encodes to it', () => {
  for (let byte = 0; byte < 256; byte++) {
    const text = decode(Uint8Array.of(byte));
    assert.equal(text.length, 1, `byte ${hex([byte])}`);
    assert.deepEqual(encode(text), [byte], `byte ${hex([byte])} decodes to U+${text.charCodeAt(0).toString(16)}`);
  }
  assert.equal(decode(Uint8Array.of(0x80, 0x9f, 0xfc)), '€Ÿü');
});

test('a long output decodes whole, across the chunks it is decoded in', () => {
  const bytes = Uint8Array.from({ length: 20000 }, (_, i) => (i % 3 === 0 ? 0x80 : 0x41 + (i % 26)));
  const text = decode(bytes);
  assert.equal(text.length, bytes.length);
  for (const i of [0, 1, 8191, 8192, 8193, 16384, 19999]) {
    assert.deepEqual(encode(text[i]), [bytes[i]], `character ${i}`);
  }
});
