// @ts-check
// The line discipline's cases, for node's test runner:
//   node --test web/tests/line_discipline.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  CTRL_Z_MARK,
  LineQueue,
  charactersByCodePoint,
  echoOf,
  keyAction,
  lineBytes,
  pastePieces,
  windows1252Byte,
} from '../site/line_discipline.mjs';

test('a paste splits at each line end, of any convention', () => {
  /** @type {[string, string[]][]} */
  const cases = [
    ['1000', ['1000']],
    ['', ['']],
    ['1000\n', ['1000', '']],
    ['1000\n5\n30\n', ['1000', '5', '30', '']],
    ['1000\r\n5', ['1000', '5']], // CR LF is one line end
    ['1000\r5', ['1000', '5']], // a lone CR too
    ['1000\n\r5', ['1000', '', '5']], // LF then CR: two
    ['\n\n', ['', '', '']], // empty lines: each sent as a line end alone
    ['a\r\n\r\nb', ['a', '', 'b']],
  ];
  for (const [text, pieces] of cases) {
    assert.deepEqual(pastePieces(text), pieces, JSON.stringify(text));
  }
});

/**
 * Typed lines and their bytes: one Windows-1252 byte per character.
 * @type {[string, number[]][]}
 */
const TYPED = [
  ['1000', [0x31, 0x30, 0x30, 0x30]],
  ['', []],
  ['1 2\t3', [0x31, 0x20, 0x32, 0x09, 0x33]],
  ['B drücken', [0x42, 0x20, 0x64, 0x72, 0xfc, 0x63, 0x6b, 0x65, 0x6e]],
  ['€‚ƒ„…†‡ˆ‰Š‹ŒŽ', [0x80, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8e]],
  ['‘’“”•–—˜™š›œžŸ', [0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9e, 0x9f]],
  ['\u00a0ÿ', [0xa0, 0xff]],
  // Characters the code page lacks: one "?" each, however many code
  // units or code points they take.
  ['😀1000', [0x3f, 0x31, 0x30, 0x30, 0x30]],
  ['👍🏽', [0x3f]], // with a skin tone: two code points
  ['👨‍👩‍👧', [0x3f]], // a family: five code points joined
  ['🇩🇪', [0x3f]], // a flag: two regional indicators
  ['Ωπ', [0x3f, 0x3f]],
  ['\u0080', [0x3f]], // the control U+0080 is not the byte 0x80 ("€")
  // A decomposed "ü" is the same character as the composed one.
  ['u\u0308', [0xfc]],
  ['q\u0308', [0x3f]], // no precomposed form: one "?"
  // Ctrl+Z as the line shows it is the byte 0x1A; its sign alone is a "?".
  [`1000 ${CTRL_Z_MARK}99`, [0x31, 0x30, 0x30, 0x30, 0x20, 0x1a, 0x39, 0x39]],
  [`${CTRL_Z_MARK}${CTRL_Z_MARK}`, [0x1a, 0x1a]],
  ['\u2303', [0x3f]], // the control key's sign alone is a character like any
  ['Z', [0x5a]],
];

test('a typed line becomes one Windows-1252 byte per character', () => {
  for (const [text, bytes] of TYPED) {
    assert.deepEqual(lineBytes(text), bytes, `typed ${JSON.stringify(text)}`);
  }
});

// Browsers before Intl.Segmenter (2020 to 2024) take characters by code
// point, keeping joined ones together: the same bytes for every line above,
// and the same characters as the segmenter's for those that matter.
test('without Intl.Segmenter, the same bytes and characters', async () => {
  const intl = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (Intl));
  const segmenter = intl.Segmenter;
  intl.Segmenter = undefined;
  /** @type {typeof import('../site/line_discipline.mjs')} */
  let without;
  try {
    // A second copy of the module, which looks for the segmenter afresh.
    const copy = new URL('../site/line_discipline.mjs?without-segmenter', import.meta.url).href;
    without = await import(copy);
  } finally {
    intl.Segmenter = segmenter;
  }
  for (const [text, bytes] of TYPED) {
    assert.deepEqual(without.lineBytes(text), bytes, `typed ${JSON.stringify(text)}`);
  }
  const graphemes = new Intl.Segmenter('de', { granularity: 'grapheme' });
  const lines = ['Zinsen 5 %', 'u\u0308ber', 'q\u0308', '👍🏽👍', '👨‍👩‍👧x', '🇩🇪🇫🇷🇮', '1\ufe0f\u20e3', '🏴\u{e0067}\u{e0062}\u{e007f}', 'e\u0301\u0302'];
  for (const line of lines) {
    const expected = Array.from(graphemes.segment(line), ({ segment }) => segment);
    assert.deepEqual(charactersByCodePoint(line), expected, `characters of ${JSON.stringify(line)}`);
  }
});

test('the Latin-1 part of the code page is its own byte', () => {
  // 0x80 to 0x9F, where Windows-1252 differs, are in the table above.
  for (let byte = 0x20; byte <= 0xff; byte++) {
    if (byte >= 0x7f && byte < 0xa0) continue;
    const character = String.fromCharCode(byte);
    assert.equal(windows1252Byte(character), byte, `byte 0x${byte.toString(16)} as "${character}"`);
  }
});

test('the echo shows Ctrl+Z as ^Z', () => {
  assert.equal(echoOf(`1000 ${CTRL_Z_MARK}99 99`), '1000 ^Z99 99');
  assert.equal(echoOf('plain'), 'plain');
});

test('the Ctrl+Z mark is one unit of the line', () => {
  // One UTF-16 code unit: no caret position, selection or deletion of the
  // input line can fall inside it.
  assert.equal(CTRL_Z_MARK.length, 1);
  assert.equal(CTRL_Z_MARK.normalize('NFC'), CTRL_Z_MARK);
  assert.equal(CTRL_Z_MARK.normalize('NFD').length, 2, 'a composed character, so that fonts have it');
  assert.equal(echoOf(`1${CTRL_Z_MARK}2`), '1^Z2');
});

test('keys do what they do on a terminal in line mode', () => {
  const line = { lineEmpty: false, selection: false, afterEscape: false };
  const empty = { ...line, lineEmpty: true };
  const selected = { ...line, selection: true };
  const escaped = { ...line, afterEscape: true };
  /** @type {[import('../site/line_discipline.mjs').Key, import('../site/line_discipline.mjs').KeyContext, import('../site/line_discipline.mjs').KeyAction][]} */
  const cases = [
    [{ key: 'Enter' }, line, 'send-line'],
    [{ key: 'Enter' }, empty, 'send-line'],
    [{ key: 'd', ctrlKey: true }, empty, 'end-input'],
    [{ key: 'd', ctrlKey: true }, line, 'send-typed'],
    [{ key: 'D', ctrlKey: true }, empty, 'end-input'], // Caps Lock on
    [{ key: 'z', ctrlKey: true }, line, 'ctrl-z'],
    [{ key: 'z', ctrlKey: true, shiftKey: true }, line, null], // redo stays the browser's
    [{ key: 'Tab' }, line, 'tab'],
    [{ key: 'Tab' }, escaped, null], // Esc, then Tab leaves
    [{ key: 'Tab', shiftKey: true }, line, null], // Shift+Tab always leaves
    [{ key: 'Escape' }, line, 'escape'],
    [{ key: 'c', ctrlKey: true }, line, 'interrupt'],
    [{ key: 'c', ctrlKey: true }, selected, null], // the browser copies
    [{ key: 'C', ctrlKey: true, shiftKey: true }, selected, 'copy'],
    [{ key: 'C', ctrlKey: true, shiftKey: true }, line, null],
    [{ key: 'v', ctrlKey: true }, line, null], // paste stays the browser's
    [{ key: 'a' }, line, null],
    [{ key: 'Backspace' }, line, null],
    [{ key: 'd', altKey: true }, line, null],
    [{ key: 'c', ctrlKey: true, altKey: true }, line, null], // AltGr on some keyboards
    // Other layouts: the letter of the key's place where it types no Latin
    // letter, the letter typed where it does.
    [{ key: 'с', code: 'KeyC', ctrlKey: true }, line, 'interrupt'], // Cyrillic
    [{ key: 'в', code: 'KeyD', ctrlKey: true }, empty, 'end-input'],
    [{ key: 'я', code: 'KeyZ', ctrlKey: true }, line, 'ctrl-z'],
    [{ key: 'ψ', code: 'KeyC', ctrlKey: true }, line, 'interrupt'], // Greek
    [{ key: 'Ψ', code: 'KeyC', ctrlKey: true, shiftKey: true }, selected, 'copy'],
    [{ key: 'ζ', code: 'KeyZ', ctrlKey: true }, line, 'ctrl-z'],
    [{ key: 'c', code: 'KeyI', ctrlKey: true }, line, 'interrupt'], // Dvorak's C
    [{ key: 'j', code: 'KeyC', ctrlKey: true }, line, null], // Dvorak's J where QWERTY has C
    [{ key: 'ц', code: 'KeyW', ctrlKey: true }, line, null],
    [{ key: 'с', code: 'KeyC' }, line, null], // typed, not a control key
    // Ctrl with a key whose name is a word, not a letter: no control letter.
    [{ key: 'Control', code: 'ControlLeft', ctrlKey: true }, line, null], // Ctrl alone
    [{ key: 'Dead', code: 'BracketRight', ctrlKey: true }, empty, null], // a dead key (ends in d)
    // Enter, Tab and Esc with Ctrl, Alt or Meta are the browser's.
    [{ key: 'Enter', ctrlKey: true }, line, null],
    [{ key: 'Enter', altKey: true }, line, null],
    [{ key: 'Enter', metaKey: true }, line, null],
    [{ key: 'Tab', ctrlKey: true }, line, null],
    [{ key: 'Tab', altKey: true }, line, null],
    [{ key: 'Tab', metaKey: true }, line, null],
    [{ key: 'Escape', ctrlKey: true }, line, null],
    [{ key: 'Escape', altKey: true }, line, null],
    [{ key: 'Escape', metaKey: true }, line, null],
    // A composition's keys are its own, however the engine reports them.
    [{ key: 'Enter', isComposing: true }, line, null],
    [{ key: 'Enter', keyCode: 229 }, line, null], // Safari's confirming Enter
    [{ key: 'Process', keyCode: 229 }, line, null],
    [{ key: 'Tab', isComposing: true }, line, null],
    [{ key: 'c', ctrlKey: true, keyCode: 229 }, line, null],
    [{ key: 'Enter', keyCode: 13 }, line, 'send-line'],
  ];
  for (const [key, context, action] of cases) {
    assert.equal(keyAction(key, context), action, `${JSON.stringify(key)} on ${JSON.stringify(context)}`);
  }
});

test('a read takes at most one line, and waits when there is none', async () => {
  const queue = new LineQueue();
  assert.deepEqual(queue.read(512), { wait: true });
  const woken = queue.waitForInput();
  queue.send([0x31, 0x0a]);
  assert.equal(await woken, undefined);
  queue.send([0x32, 0x33, 0x34, 0x0a]);
  assert.deepEqual([...(/** @type {any} */ (queue.read(512)).bytes)], [0x31, 0x0a]);
  assert.deepEqual([...(/** @type {any} */ (queue.read(2)).bytes)], [0x32, 0x33]);
  assert.deepEqual([...(/** @type {any} */ (queue.read(512)).bytes)], [0x34, 0x0a]);
  queue.send([]); // end of input
  assert.deepEqual([...(/** @type {any} */ (queue.read(512)).bytes)], []);
  assert.deepEqual(queue.read(512), { wait: true });
  // A read just the line's size takes it whole: no empty rest is left to
  // read as the end of input.
  queue.send([0x35, 0x0a]);
  assert.deepEqual([...(/** @type {any} */ (queue.read(2)).bytes)], [0x35, 0x0a]);
  assert.deepEqual(queue.read(512), { wait: true });
});

test('an interruption ends the wait with its status', async () => {
  const queue = new LineQueue();
  const woken = queue.waitForInput();
  queue.interrupt(130);
  assert.equal(await woken, 130);
  // With nobody waiting, an interruption is not kept for the next wait.
  queue.interrupt(130);
  const next = queue.waitForInput();
  queue.send([0x0a]);
  assert.equal(await next, undefined, 'the next wait ends with the input, not the old interruption');
});

test('only one read waits at a time', async () => {
  const queue = new LineQueue();
  const first = queue.waitForInput();
  assert.throws(() => queue.waitForInput(), /already waiting/);
  queue.send([0x0a]);
  assert.equal(await first, undefined);
  const second = queue.waitForInput(); // the first has settled: a new wait is fine
  queue.interrupt(130);
  assert.equal(await second, 130);
});
