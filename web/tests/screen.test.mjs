// @ts-check
// The screen's last line, for node's test runner:
//   node --test web/tests/screen.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { lastLineAfter } from '../site/screen.mjs';

test('the last line is the prompt, across writes that split it or end lines', () => {
  /** @type {[string, string, string][]} the last line, what is written, the last line then */
  const cases = [
    ['', 'Frage: ', 'Frage: '],
    ['Geben Sie ', 'das Kapital ein: ', 'Geben Sie das Kapital ein: '],
    ['Frage: ', '1000\n', ''],
    ['', '\n\nZweite Frage: ', 'Zweite Frage: '],
    ['alt', 'a\nb\nc', 'c'],
    ['alt', '', 'alt'],
  ];
  for (const [last, text, after] of cases) {
    assert.equal(lastLineAfter(last, text), after, `${JSON.stringify(last)} + ${JSON.stringify(text)}`);
  }
});
