// @ts-check
// The announcer's cases, for node's test runner, on a log and a clock of
// the test's own:
//   node --test web/tests/announcer.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AFTER_LOAD_MS, ANNOUNCEMENT_MS, TOO_MUCH, announcement, createAnnouncer } from '../site/announcer.mjs';

/**
 * An announcer on a log that keeps its entries in a list, and a clock that
 * moves only when the case moves it.
 * @param {boolean} loaded
 */
function announcerOnTestLog(loaded) {
  /** @type {{words: string}[]} */
  const entries = [];
  /** @type {{at: number, work: () => void}[]} */
  let timers = [];
  let now = 0;
  const clock = {
    after: (/** @type {() => void} */ work, /** @type {number} */ ms) => {
      const timer = { at: now + ms, work };
      timers.push(timer);
      return timer;
    },
    cancel: (/** @type {unknown} */ timer) => {
      timers = timers.filter((t) => t !== timer);
    },
  };
  const log = {
    add: (/** @type {string} */ words) => {
      const entry = { words };
      entries.push(entry);
      return entry;
    },
    remove: (/** @type {{words: string}} */ entry) => entries.splice(entries.indexOf(entry), 1),
    clear: () => entries.splice(0),
  };
  const announcer = createAnnouncer(log, { loaded, clock });
  return {
    announcer,
    said: () => entries.map((entry) => entry.words),
    timers: () => timers.length,
    /** @param {number} ms */
    advance(ms) {
      now += ms;
      for (const timer of timers.filter((t) => t.at <= now).sort((a, b) => a.at - b.at)) {
        timers = timers.filter((t) => t !== timer);
        timer.work();
      }
    },
  };
}

test('an announcement is cut to its end where too long to read out, and nothing where blank', () => {
  /** @type {[string, string][]} */
  const cases = [
    ['Frage: ', 'Frage: '],
    ['', ''],
    [' \n\t\n', ''],
    ['x'.repeat(2000), 'x'.repeat(2000)],
    // Too long: the last 400 characters, from the first line start in them.
    [`${'Zeile\n'.repeat(400)}Frage: `, TOO_MUCH + 'Zeile\n'.repeat(65) + 'Frage: '],
    ['y'.repeat(2001), TOO_MUCH + 'y'.repeat(400)],
  ];
  for (const [text, said] of cases) {
    assert.equal(announcement(text), said, `${JSON.stringify(text.slice(0, 40))}… (${text.length} characters)`);
  }
});

test('what the program wrote is said once when it waits, and leaves the log after its time', () => {
  const { announcer, said, advance } = announcerOnTestLog(true);
  announcer.wrote('Z I N S\n');
  announcer.wrote('Frage: ');
  assert.deepEqual(said(), [], 'said before the program waits');
  announcer.sayUnsaid();
  announcer.sayUnsaid();
  assert.deepEqual(said(), ['Z I N S\nFrage: '], 'said once');
  advance(ANNOUNCEMENT_MS - 1);
  assert.deepEqual(said(), ['Z I N S\nFrage: '], 'gone too early');
  advance(1);
  assert.deepEqual(said(), [], 'still in the log');
});

test('before the page has loaded, nothing is said; then the line is named first, and what came said once, in order', () => {
  const { announcer, said, advance } = announcerOnTestLog(false);
  /** @type {string[]} */
  const order = [];
  announcer.wrote('Frage: ');
  announcer.sayUnsaid();
  announcer.sayInOrder('Status 0');
  announcer.pageLoaded(() => order.push(`named, with ${said().length} said`));
  advance(AFTER_LOAD_MS - 1);
  assert.deepEqual([said(), announcer.heard()], [[], false], 'heard too early');
  advance(1);
  assert.deepEqual([said(), order, announcer.heard()], [['Frage: ', 'Status 0'], ['named, with 0 said'], true]);
});

test('an end before the page has loaded hands back its last words at once, and they are not said again', () => {
  const { announcer, said, advance } = announcerOnTestLog(false);
  announcer.wrote('Frage: ');
  announcer.sayUnsaid();
  announcer.wrote('Ergebnis\n');
  // The news of the end says them, before itself, as the screen has them.
  assert.equal(announcer.lastWords(), 'Frage: Ergebnis\n');
  announcer.pageLoaded(() => {});
  advance(AFTER_LOAD_MS);
  assert.deepEqual(said(), [], 'said again once the log is heard');
});

test('a first prompt that the typing line says as it takes the focus is left out', () => {
  const { announcer, said } = announcerOnTestLog(true);
  announcer.wrote('Z I N S\nFrage: ');
  announcer.namedByFocus('Frage: ');
  announcer.sayUnsaid();
  announcer.wrote('Nächste Frage: ');
  announcer.sayUnsaid(); // the next prompt: said whole
  assert.deepEqual(said(), ['Z I N S\n', 'Nächste Frage: ']);
  announcer.wrote('Ende\n');
  assert.equal(announcer.lastWords(), 'Ende\n');
  assert.equal(announcer.lastWords(), '', 'the last words are handed back once');
});

test('a new run empties the log and forgets what was unsaid; remove() cancels every timer', () => {
  const { announcer, said, timers } = announcerOnTestLog(true);
  announcer.say('Status 0');
  announcer.wrote('alt');
  announcer.reset();
  announcer.sayUnsaid();
  assert.deepEqual(said(), []);
  assert.equal(timers(), 1, "the entry's timer");
  announcer.remove();
  assert.equal(timers(), 0);
});
