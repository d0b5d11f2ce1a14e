// @ts-check
// The loader (site/loader.mjs) under node, for both of the program's
// forms, on answers made here and a clock the case moves: each way a load
// goes wrong is told by its cause, a missing file loads the page once
// more, a download that keeps moving is never cut off, a module that does
// not compile runs as JavaScript, with its own progress, and a good file
// comes with its progress counted.
//   node --test web/tests/loader.test.mjs
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import vm from 'node:vm';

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

// The smallest program as JavaScript, as program_js.mjs wraps one.
const SCRIPT = new TextEncoder().encode(
  "this.zinsrechnerJs = { form: 'JavaScript', imports: [], instantiate: function () { return Promise.resolve({}); } };",
);

const ADDRESSES = {
  wasm: 'http://example.test/zinsrechner-ABC.wasm',
  js: 'http://example.test/zinsrechner-DEF.js',
  jsGlobal: 'zinsrechnerJs',
};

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
 * an Error, stands still where it is 'stall', or waits for the promise
 * where it is one.
 * @param {(Uint8Array | Error | 'stall' | Promise<Uint8Array>)[]} chunks
 */
function body(chunks) {
  return new ReadableStream({
    async pull(controller) {
      const next = chunks.shift();
      if (next === undefined) controller.close();
      else if (next === 'stall') await new Promise(() => {});
      else if (next instanceof Error) controller.error(next);
      else controller.enqueue(await next);
    },
  });
}

/** Lets the loader go on with what has come: a few turns of the loop. */
async function turns() {
  for (let turn = 0; turn < 20; turn++) await new Promise((resolve) => setImmediate(resolve));
}

/**
 * A script run as the page runs one: `text` in a context of its own,
 * handing back the global it defines; a script that throws defines none,
 * as a script element's does.
 * @param {Uint8Array} text
 */
function runScript(text) {
  const context = vm.createContext({});
  try {
    vm.runInContext(new TextDecoder().decode(text), context);
  } catch {
    // as the page's window.onerror would see it
  }
  return { ran: true, program: context.zinsrechnerJs };
}

/**
 * Loads, with `fetch` answering each address as `answers` does, on the
 * test's clock: in the form `form`, the one a browser with WebAssembly
 * runs or, where it is 'JavaScript', one without it. Once the loader has
 * asked, the clock moves by `wait`, or `drive` moves it.
 * @param {Record<string, () => Promise<Response>>} answers by the file's ending
 * @param {{form?: 'WebAssembly' | 'JavaScript', wait?: number, reloads?: boolean,
 *   drive?: (advance: (ms: number) => void) => Promise<void>, progress?: () => void}} [options]
 */
async function load(answers, { form = 'WebAssembly', wait = 0, reloads = false, drive, progress: onProgress } = {}) {
  const clock = testClock();
  /** @type {[number, number, string][]} */
  const progress = [];
  let reloadsAsked = 0;
  /** @type {string[]} */
  const asked = [];
  globalThis.fetch = (/** @type {any} */ address) => {
    asked.push(String(address));
    const made = answers[String(address).slice(String(address).lastIndexOf('.'))];
    return made ? made() : Promise.reject(new TypeError(`no answer for ${address}`));
  };
  // The loader asks which form runs as it is called.
  const webAssembly = globalThis.WebAssembly;
  if (form === 'JavaScript') Object.assign(globalThis, { WebAssembly: undefined });
  const loading = loadProgram(ADDRESSES, {
    progress: (received, total, of) => {
      onProgress?.();
      progress.push([received, total, of]);
    },
    reloadOnce: () => {
      reloadsAsked++;
      return reloads;
    },
    timer: clock.timer,
    runScript: (_address, _global, bytes) => Promise.resolve(runScript(bytes)),
  });
  Object.assign(globalThis, { WebAssembly: webAssembly });
  const settled = loading.then(
    (program) => ({ program, error: null }),
    (/** @type {Error} */ error) => ({ program: null, error }),
  );
  await turns();
  if (drive) await drive(clock.advance);
  else clock.advance(wait);
  const { program, error } = await settled;
  return { program, error, progress, reloadsAsked, asked };
}

const wasm = (/** @type {BodyInit} */ content, headers = {}) =>
  Promise.resolve(new Response(content, { headers: { 'Content-Type': 'application/wasm', ...headers } }));

const js = (/** @type {BodyInit} */ content, headers = {}) =>
  Promise.resolve(new Response(content, { headers: { 'Content-Type': 'text/javascript', ...headers } }));

// Each form, with its file, how its answers are made, and the file's name.
const FORMS = /** @type {const} */ ([
  { form: 'WebAssembly', ending: '.wasm', file: MODULE, answer: wasm, name: 'zinsrechner-ABC.wasm' },
  { form: 'JavaScript', ending: '.js', file: SCRIPT, answer: js, name: 'zinsrechner-DEF.js' },
]);

// The types servers send each form as: Debian's nginx and Apache send the
// script as application/javascript, others text/javascript; a server
// whose list predates .wasm sends the module as bytes.
const SENT_AS = {
  WebAssembly: ['application/wasm', 'application/octet-stream'],
  JavaScript: ['text/javascript', 'application/javascript'],
};

test('a good file comes in either form, as servers send it, counted as it comes', async () => {
  // Compressed, the length on the wire is the compressed one, and says
  // nothing of the bytes read: the progress has no total then.
  const encodings = [
    { encoding: null, total: (/** @type {number} */ length) => length },
    { encoding: 'gzip', total: () => 0 },
    { encoding: 'br', total: () => 0 },
  ];
  for (const { form, ending, file, answer } of FORMS) {
    for (const type of SENT_AS[form]) {
      for (const { encoding, total } of encodings) {
        const label = `${form} as ${type}${encoding ? `, ${encoding}` : ''}`;
        const half = file.length >> 1;
        /** @type {Record<string, string>} */
        const headers = { 'Content-Type': type, 'Content-Length': String(encoding ? half - 1 : file.length) };
        if (encoding) headers['Content-Encoding'] = encoding;
        const pieces = () => answer(body([file.subarray(0, half), file.subarray(half)]), headers);
        const result = await load({ [ending]: pieces }, { form });
        assert.equal(result.error, null, `${label}: ${result.error?.message}`);
        assert.equal(result.program?.form, form, label);
        assert.deepEqual([...(result.program?.imports ?? ['none'])], [], label);
        assert.deepEqual(result.progress, [[half, total(file.length), form], [file.length, total(file.length), form]], label);
      }
    }
  }
});

test('only the form that runs is asked for: WebAssembly where it runs, else JavaScript', async () => {
  const answers = { '.wasm': () => wasm(MODULE), '.js': () => js(SCRIPT) };
  const chosen = await load(answers);
  assert.deepEqual([chosen.program?.form, chosen.asked], ['WebAssembly', [ADDRESSES.wasm]]);
  const without = await load(answers, { form: 'JavaScript' });
  assert.deepEqual([without.program?.form, without.asked], ['JavaScript', [ADDRESSES.js]]);
});

test('each way a load fails is told by its cause, in either form', async () => {
  /** @typedef {(typeof FORMS)[number]} Form */
  /** @type {[string, (f: Form) => () => Promise<Response>, number, (f: Form) => RegExp][]} */
  const cases = [
    ['no answer at all', () => () => Promise.reject(new TypeError('Failed to fetch')), 0, (f) => new RegExp(`${f.name} konnte nicht geladen werden`)],
    ['a line that stands still before the answer', () => () => new Promise(() => {}), STALL_MS, () => /stehen geblieben/],
    ['a body that stands still', (f) => () => f.answer(body([f.file.subarray(0, 8), 'stall'])), STALL_MS, () => /stehen geblieben/],
    ['a body that breaks off', (f) => () => f.answer(body([f.file.subarray(0, 8), new TypeError('network error')])), 0, (f) => new RegExp(`Verbindung brach ab, als die Programmdatei ${f.name.replace('.', '\\.')} kam`)],
    ['the wrong type', (f) => () => Promise.resolve(new Response(f.file, { headers: { 'Content-Type': 'text/plain' } })), 0, (f) => new RegExp(`als „text/plain“; ein Browser nimmt sie nur als ${f.form === 'WebAssembly' ? 'application/wasm' : 'JavaScript'}`)],
    ['no type', (f) => () => Promise.resolve(new Response(f.file, { headers: { 'Content-Type': '' } })), 0, () => /als „ohne Typ“/],
    ['a server error', () => () => Promise.resolve(new Response('x', { status: 503 })), 0, () => /nicht geliefert \(Antwort 503\)/],
    ['a body that breaks off with an error of another kind', (f) => () => f.answer(body([f.file.subarray(0, 8), new RangeError('kaputt')])), 0, (f) => new RegExp(`beim Laden der Programmdatei ${f.name.replace('.', '\\.')} auf einen Fehler gestoßen.*Fehler der Seite`)],
  ];
  for (const f of FORMS) {
    for (const [name, answer, wait, says] of cases) {
      const result = await load({ [f.ending]: answer(f) }, { form: f.form, wait });
      assert.equal(result.program, null, `${f.form}: ${name}`);
      assert.match(result.error?.message ?? '(no error)', says(f), `${f.form}: ${name}`);
    }
  }
});

test('a fault of the page itself is told as the page\'s, in either form', async () => {
  for (const f of FORMS) {
    const result = await load({ [f.ending]: () => f.answer(f.file) }, {
      form: f.form,
      progress: () => {
        throw new Error('a fault of the page');
      },
    });
    assert.match(result.error?.message ?? '(no error)', /auf einen Fehler gestoßen.*Fehler der Seite/, f.form);
  }
});

test('a download that keeps moving is never cut off, however long it takes', async () => {
  for (const f of FORMS) {
    // Four pieces, each just short of the stall after the one before: the
    // whole takes more than three times the stall.
    /** @type {((piece: Uint8Array) => void)[]} */
    const gates = [];
    const piece = () => new Promise((resolve) => gates.push(resolve));
    const quarter = Math.ceil(f.file.length / 4);
    const result = await load({ [f.ending]: () => f.answer(body([piece(), piece(), piece(), piece()])) }, {
      form: f.form,
      drive: async (advance) => {
        for (let at = 0; at < 4; at++) {
          advance(STALL_MS - 1);
          await turns();
          gates[at]?.(f.file.subarray(at * quarter, (at + 1) * quarter));
          await turns();
        }
      },
    });
    assert.equal(result.error, null, `${f.form}: ${result.error?.message}`);
    assert.equal(result.program?.form, f.form);
    assert.equal(result.progress.length, 4, f.form);
  }
});

test('a module that comes whole and does not compile runs as JavaScript, else is told damaged', async () => {
  const damaged = () => wasm(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 0xff]));
  /** @type {[string, () => Promise<Response>, RegExp | null][]} */
  const cases = [
    ['the JavaScript comes', () => js(SCRIPT), null],
    ['the JavaScript is damaged too', () => js('this.zinsrechnerJs = (('), /zinsrechner-ABC\.wasm kam beschädigt an/],
    ['the JavaScript does not come', () => Promise.resolve(new Response('fehlt', { status: 404 })), /zinsrechner-ABC\.wasm kam beschädigt an/],
  ];
  for (const [name, script, says] of cases) {
    const result = await load({ '.wasm': damaged, '.js': script }, { form: 'WebAssembly' });
    if (says) assert.match(result.error?.message ?? '(no error)', says, name);
    else assert.equal(result.program?.form, 'JavaScript', `${name}: ${result.error?.message}`);
    // The progress tells the form whose file comes: the module's, then the
    // script's.
    const forms = [...new Set(result.progress.map(([, , form]) => form))];
    if (!says) assert.deepEqual(forms, ['WebAssembly', 'JavaScript'], `${name}: the progress of ${JSON.stringify(result.progress)}`);
  }
});

test('a script that defines no program is told damaged', async () => {
  const result = await load({ '.js': () => js('var nothing = 1;') }, { form: 'JavaScript' });
  assert.match(result.error?.message ?? '(no error)', /zinsrechner-DEF\.js kam beschädigt an/);
});

test('a file the server lacks loads the page once more, then is told', async () => {
  for (const f of FORMS) {
    const missing = { [f.ending]: () => Promise.resolve(new Response('fehlt', { status: 404 })) };
    const first = await load(missing, { form: f.form, reloads: true });
    assert.deepEqual([first.program, first.error, first.reloadsAsked], [null, null, 1], f.form);
    const again = await load(missing, { form: f.form, reloads: false });
    assert.equal(again.reloadsAsked, 1, f.form);
    assert.match(again.error?.message ?? '', /nicht geliefert \(Antwort 404\)/, f.form);
  }
});
