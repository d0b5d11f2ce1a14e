// @ts-check
// The line discipline's cases, for node's test runner:
//   node --test web/tests/line_discipline.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  CTRL_Z_MARK,
  LineQueue,
  echoOf,
  keyAction,
  lineBytes,
  pastePieces,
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

// The code page's own cases are in code_page.test.mjs; these are the
// line's: its Ctrl+Z marks, and the echo of what is sent.
/** @type {[string, number[], string][]} text typed, bytes sent, the echo */
const TYPED = [
  ['1000', [0x31, 0x30, 0x30, 0x30], '1000'],
  ['', [], ''],
  ['B drücken', [0x42, 0x20, 0x64, 0x72, 0xfc, 0x63, 0x6b, 0x65, 0x6e], 'B drücken'],
  ['u\u0308ber', [0xfc, 0x62, 0x65, 0x72], 'über'], // composed, as sent
  ['😀1000', [0x3f, 0x31, 0x30, 0x30, 0x30], '?1000'], // a character the code page lacks shows as sent
  ['👍🏽', [0x3f, 0x3f], '??'],
  [`1000 ${CTRL_Z_MARK}99`, [0x31, 0x30, 0x30, 0x30, 0x20, 0x1a, 0x39, 0x39], '1000 ^Z99'],
  [`${CTRL_Z_MARK}${CTRL_Z_MARK}`, [0x1a, 0x1a], '^Z^Z'],
  // An accent typed after a Z composes to U+1E90, the mark's character,
  // but is never taken for Ctrl+Z: the pieces between marks are composed
  // apart.
  ['Z\u0302', [0x3f], '?'],
  [`${CTRL_Z_MARK}\u0302`, [0x1a, 0x3f], '^Z?'],
  ['\u2303', [0x3f], '?'], // the control key's sign alone is a character like any
  ['Z', [0x5a], 'Z'],
];

test('a typed line is sent in the code page, each Ctrl+Z mark as 0x1A, and echoed as sent', () => {
  for (const [text, bytes, echo] of TYPED) {
    assert.deepEqual(lineBytes(text), bytes, `typed ${JSON.stringify(text)}`);
    assert.equal(echoOf(text), echo, `the echo of ${JSON.stringify(text)}`);
  }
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
