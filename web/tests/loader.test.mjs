// @ts-check
// The loader's WebAssembly path (site/loader.mjs) under node, on answers
// made here and a clock the case moves: each way a load goes wrong is told
// by its cause, a missing file loads the page once more, and a good module
// comes with its progress counted.
//   node --test web/tests/loader.test.mjs
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { loadProgram, STALL_MS } from '../site/loader.mjs';

// The smallest program: a memory and an empty _start.
const MODULE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // header
  0x01, 0x04, 0x01, 0x60, 0x00, 0x00, // type: () -> ()
  0x03, 0x02, 0x01, 0x00, // function 0 of type 0
  0x05, 0x03, 0x01, 0x00, 0x01, // memory: 1 page
  0x07, 0x13, 0x02, 0x06, 0x6d, 0x65, 0x6d, 0x6f, 0x72, 0x79, 0x02, 0x00, // export "memory"
  0x06, 0x5f, 0x73, 0x74, 0x61, 0x72, 0x74, 0x00, 0x00, // export "_start"
  0x0a, 0x04, 0x01, 0x02, 0x00, 0x0b, // code: an empty body
]);

const realFetch = globalThis.fetch;
afterEach(() => {
  globalThis.fetch = realFetch;
});

/**
 * A clock of the case's: timers run only when `advance` passes them.
 */
function testClock() {
  /** @type {{at: number, then: () => void, live: boolean}[]} */
  const timers = [];
  let now = 0;
  return {
    /** @type {(ms: number, then: () => void) => () => void} */
    timer(ms, then) {
      const entry = { at: now + ms, then, live: true };
      timers.push(entry);
      return () => {
        entry.live = false;
      };
    },
    /** @param {number} ms */
    advance(ms) {
      now += ms;
      for (const entry of timers) {
        if (entry.live && entry.at <= now) {
          entry.live = false;
          entry.then();
        }
      }
    },
  };
}

/**
 * A body that gives `chunks` in turn, then ends, or fails where a chunk is
 * an Error, or stands still where it is 'stall'.
 * @param {(Uint8Array | Error | 'stall')[]} chunks
 */
function body(chunks) {
  return new ReadableStream({
    pull(controller) {
      const next = chunks.shift();
      if (next === undefined) controller.close();
      else if (next === 'stall') return new Promise(() => {});
      else if (next instanceof Error) controller.error(next);
      else controller.enqueue(next);
      return undefined;
    },
  });
}

/**
 * Loads with `fetch` answering as `answer` does, on the test's clock; the
 * clock moves by `wait` once the loader has asked.
 * @param {() => Promise<Response>} answer
 * @param {{wait?: number, reloads?: boolean}} [options]
 */
async function load(answer, { wait = 0, reloads = false } = {}) {
  const clock = testClock();
  /** @type {[number, number][]} */
  const progress = [];
  let reloadsAsked = 0;
  globalThis.fetch = () => answer();
  const loading = loadProgram(
    { wasm: 'http://example.test/zinsrechner-ABC.wasm', js: 'unused', jsGlobal: 'unused' },
    {
      progress: (received, total) => progress.push([received, total]),
      reloadOnce: () => {
        reloadsAsked++;
        return reloads;
      },
      timer: clock.timer,
    },
  );
  const settled = loading.then(
    (program) => ({ program, error: null }),
    (/** @type {Error} */ error) => ({ program: null, error }),
  );
  // Let the loader ask and read what has come, then move the clock.
  for (let turn = 0; turn < 20; turn++) await new Promise((resolve) => setImmediate(resolve));
  clock.advance(wait);
  const { program, error } = await settled;
  return { program, error, progress, reloadsAsked };
}

const wasm = (/** @type {BodyInit} */ content, headers = {}) =>
  Promise.resolve(new Response(content, { headers: { 'Content-Type': 'application/wasm', ...headers } }));

test('a good module comes, counted as it comes', async () => {
  const half = MODULE.length >> 1;
  const result = await load(() =>
    wasm(body([MODULE.subarray(0, half), MODULE.subarray(half)]), { 'Content-Length': String(MODULE.length) }),
  );
  assert.equal(result.error, null);
  assert.equal(result.program?.form, 'WebAssembly');
  assert.deepEqual(result.program?.imports, []);
  assert.deepEqual(result.progress, [
    [half, MODULE.length],
    [MODULE.length, MODULE.length],
  ]);
});

test('each way a load fails is told by its cause', async () => {
  /** @type {[string, () => Promise<Response>, number, RegExp][]} */
  const cases = [
    ['no answer at all', () => Promise.reject(new TypeError('Failed to fetch')), 0, /konnte nicht geladen werden/],
    ['a line that stands still before the answer', () => new Promise(() => {}), STALL_MS, /stehen geblieben/],
    ['a body that stands still', () => wasm(body([MODULE.subarray(0, 8), 'stall'])), STALL_MS, /stehen geblieben/],
    ['a body that breaks off', () => wasm(body([MODULE.subarray(0, 8), new TypeError('network error')])), 0, /Verbindung brach ab, als die Programmdatei zinsrechner-ABC\.wasm kam/],
    ['damaged bytes', () => wasm(new Uint8Array([1, 2, 3, 4])), 0, /zinsrechner-ABC\.wasm kam beschädigt an/],
    ['the wrong type', () => Promise.resolve(new Response(MODULE, { headers: { 'Content-Type': 'text/plain' } })), 0, /als „text\/plain“; ein Browser nimmt sie nur als application\/wasm an/],
    ['no type', () => Promise.resolve(new Response(MODULE, { headers: { 'Content-Type': '' } })), 0, /als „ohne Typ“/],
    ['a server error', () => Promise.resolve(new Response('x', { status: 503 })), 0, /nicht geliefert \(Antwort 503\)/],
  ];
  for (const [name, answer, wait, says] of cases) {
    const result = await load(answer, { wait });
    assert.equal(result.program, null, name);
    assert.match(result.error?.message ?? '(no error)', says, name);
  }
});

test('the line may stand still up to the stall, every time a piece comes', async () => {
  // Just short of the stall after the answer: the load goes on.
  const result = await load(() => wasm(body([MODULE])), { wait: STALL_MS - 1 });
  assert.equal(result.error, null);
});

test('a file the server lacks loads the page once more, then is told', async () => {
  const missing = () => Promise.resolve(new Response('fehlt', { status: 404 }));
  const first = await load(missing, { reloads: true });
  assert.deepEqual([first.program, first.error, first.reloadsAsked], [null, null, 1]);
  const again = await load(missing, { reloads: false });
  assert.equal(again.reloadsAsked, 1);
  assert.match(again.error?.message ?? '', /nicht geliefert \(Antwort 404\)/);
});
