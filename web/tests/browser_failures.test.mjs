// @ts-check
// The page failing to start, told in German within seconds by its cause:
// a file missing (loaded once more first), of the wrong type or cut off, no
// WebAssembly, a line that stands still, a trap in the program; "Neu
// starten" after an end, and the progress's name.
// Run with the site served (web/tools/serve_page.py sets ZINS_PAGE_URL):
//   ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM ZINS_SCREENSHOTS=DIR \
//     web/tools/serve_page.py DIR node --test web/tests/browser_failures.test.mjs
// (ZINS_ENGINE=firefox or webkit runs the cases that need no Chromium.)
import assert from 'node:assert/strict';
import path from 'node:path';

import { STALL_MS } from '../site/loader.mjs';
import { installClock } from './fake_clock.mjs';
import { pageState } from './page_state.mjs';
import {
  act,
  advance,
  afterFrames,
  assertNone,
  browserCase,
  engine,
  freshPage,
  lane,
  OLDER_POLICY,
  open,
  PATIENCE_MS,
  screenshotDir,
  SAMPLE,
  SCRIPT,
  settled,
  state,
  step,
  toldFailure,
  typeSession,
  url,
  useBrowser,
  waitFor,
  watProgram,
} from './browser_helpers.mjs';

// A program that traps at once, as an abort does.
function trappingProgram() {
  return watProgram('(module (memory (export "memory") 1) (func (export "_start") unreachable))');
}

// A program that traps, and one that asks for what the host lacks.
const trap = trappingProgram();
const foreign = watProgram(
  '(module (import "wasi_snapshot_preview1" "random_get" (func (param i32 i32) (result i32))) (memory (export "memory") 1) (func (export "_start")))',
);

// Each way the page can fail to start, and a trap: said in German, with
// what to do, and nothing left waiting. `answer` answers a request in the
// server's place, `hold` keeps one unanswered, `fault` is serve_page.py's,
// `before` runs before the page's scripts, and `older` sends the page with
// a policy header older than the page, which refuses its inline module,
// so that it comes from its file (start.mjs); `after` is the time the
// page must let pass on its clock before it tells: where it is not given,
// the page tells with its clock standing, that is at once.
/**
 * @typedef {{name: string, says: RegExp, state: string, loads?: number, after?: number, fault?: string,
 *   before?: () => void, hold?: (url: string) => boolean, older?: boolean,
 *   answer?: (url: string) => false | {status: number, contentType?: string, body: string | Buffer}}} Failure
 */
/** @type {Failure[]} */
const FAILURES = [
  // A file that is missing may be of an old page's: the page loads once
  // more, then says so. A wrong type is the server's setting: said at once.
  { name: 'the script missing', older: true, answer: (u) => SCRIPT.test(u) && { status: 404, body: 'fehlt' }, says: /Datei page-\w+\.js der Seite nicht geliefert \(Antwort 404\)/, state: 'failed', loads: 2 },
  { name: 'the script as nginx sends .mjs', older: true, answer: (u) => SCRIPT.test(u) && { status: 200, contentType: 'application/octet-stream', body: 'x' }, says: /schickt die Datei page-\w+\.js der Seite als „application\/octet-stream“.*JavaScript/, state: 'failed', loads: 1 },
  { name: 'the script from a filter', older: true, answer: (u) => SCRIPT.test(u) && { status: 200, contentType: 'text/html', body: '<p>Filter</p>' }, says: /schickt die Datei page-\w+\.js der Seite als „text\/html“/, state: 'failed', loads: 1 },
  { name: 'the program missing', answer: (u) => /\.wasm$/.test(u) && { status: 404, body: '' }, says: /zinsrechner-\w+\.wasm nicht geliefert \(Antwort 404\)/, state: 'failed', loads: 2 },
  { name: 'the program of the wrong type', answer: (u) => /\.wasm$/.test(u) && { status: 200, contentType: 'text/plain', body: 'x' }, says: /schickt die Programmdatei zinsrechner-\w+\.wasm als „text\/plain“.*application\/wasm/, state: 'failed', loads: 1 },
  { name: 'the program cut off', fault: 'drop \\.wasm$', says: /Verbindung brach ab, als die Programmdatei zinsrechner-\w+\.wasm kam/, state: 'failed', loads: 1 },
  { name: 'the script cut off', older: true, fault: 'drop /page-\\w+\\.js$', says: /Verbindung brach ab, als die Datei page-\w+\.js der Seite kam/, state: 'failed', loads: 1 },
  // A module that does not compile is run as JavaScript; where that is
  // damaged too, the module is told as damaged.
  { name: 'the program damaged in both forms', answer: (u) => /zinsrechner-\w+\.(wasm|js)$/.test(u) && { status: 200, contentType: /\.js$/.test(u) ? 'text/javascript' : 'application/wasm', body: 'kein Programm' }, says: /zinsrechner-\w+\.wasm kam beschädigt an/, state: 'failed', loads: 1 },
  { name: 'the program as JavaScript missing', before: () => { delete /** @type {any} */ (window).WebAssembly; }, answer: (u) => /zinsrechner-\w+\.js$/.test(u) && { status: 404, body: 'fehlt' }, says: /Programmdatei zinsrechner-\w+\.js nicht geliefert \(Antwort 404\)/, state: 'failed', loads: 2 },
  { name: 'the program as JavaScript of the wrong type', before: () => { delete /** @type {any} */ (window).WebAssembly; }, answer: (u) => /zinsrechner-\w+\.js$/.test(u) && { status: 200, contentType: 'text/plain', body: 'x' }, says: /schickt die Programmdatei zinsrechner-\w+\.js als „text\/plain“.*JavaScript/, state: 'failed', loads: 1 },
  { name: 'a program the page cannot run', answer: (u) => /\.wasm$/.test(u) && { status: 200, contentType: 'application/wasm', body: foreign }, says: /verlangt, was diese Seite nicht kann \(wasi_snapshot_preview1\.random_get\)/, state: 'failed', loads: 1 },
  // The line stands still: the page's module stops coming from its file,
  // or the program stops coming; each is watched by the loader. Told once
  // 15 s pass on the page's clock, not a moment before.
  { name: 'the script stands still', older: true, hold: (u) => SCRIPT.test(u), after: 15000, says: /Die Verbindung ist beim Laden stehen geblieben/, state: 'failed', loads: 1 },
  { name: 'the program stands still', hold: (u) => /\.wasm$/.test(u), after: 15000, says: /Die Verbindung ist beim Laden stehen geblieben/, state: 'failed', loads: 1 },
  // The page's script fails as it starts: told so.
  { name: 'the script fails as it starts', older: true, answer: (u) => SCRIPT.test(u) && { status: 200, contentType: 'text/javascript', body: 'throw new Error("kaputt")' }, says: /beim Start auf einen Fehler gestoßen/, state: 'failed', loads: 1 },
  { name: 'a trap', answer: (u) => /\.wasm$/.test(u) && { status: 200, contentType: 'application/wasm', body: trap }, says: /abgestürzt \(Laufzeitfehler\)/, state: 'crashed' },
];

/**
 * One way to fail: the page, on the fake clock, tells it as the row says.
 * @param {import('puppeteer-core').Browser} browser
 * @param {Failure} c
 */
async function failingToStart(browser, c) {
  const page = await freshPage(browser);
  let loads = 0;
  page.on('request', (request) => {
    if (request.isNavigationRequest()) loads++;
  });
  await page.evaluateOnNewDocument(installClock);
  if (c.before) await page.evaluateOnNewDocument(c.before);
  const site = lane(`failure ${c.name}`);
  if (c.fault) await site.fail(c.fault);
  if (c.older) await site.sendPolicy(OLDER_POLICY);
  /** @type {() => void} */
  let holding = () => {};
  const held = new Promise((resolve) => {
    holding = () => resolve(undefined);
  });
  if (c.answer || c.hold) {
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      const answer = c.answer?.(request.url());
      if (answer) void request.respond(answer);
      else if (c.hold?.(request.url())) holding(); // never answered
      else void request.continue();
    });
  }
  const failed = () => ['failed', 'crashed'].includes(document.documentElement.dataset.state);
  try {
    if (c.hold) {
      // A file held back holds the page's load too: the case goes on once
      // the request is held and the loader watches the line, its timer for
      // STALL_MS set (the one the case is about).
      void page.goto(site.url).catch(() => {});
      /** @type {ReturnType<typeof setTimeout> | undefined} */
      let cap;
      const never = new Promise((_, reject) => {
        cap = setTimeout(() => reject(new Error(`${c.name}: the page never asked for the file to hold back`)), PATIENCE_MS);
      });
      await Promise.race([held, never]).finally(() => clearTimeout(cap));
      await waitFor(page, (ms) => /** @type {any} */ (window).timersOf?.(ms) === 1, STALL_MS);
    } else {
      await page.goto(site.url);
    }
    if (c.after) {
      await advance(page, c.after - 1);
      await afterFrames(page);
      assert.equal(await page.evaluate(failed), false, `${c.name}: told before ${c.after} ms`);
      await advance(page, 1);
    }
    const told = await toldFailure(page);
    await page.screenshot({ path: path.join(screenshotDir, `failure_${c.name.replace(/\W+/g, '_')}.png`) });
    assert.deepEqual(
      { ...told, said: c.says.test(told.said) ? 'as expected' : told.said, loads },
      {
        state: c.state,
        said: 'as expected',
        reload: c.state === 'failed',
        focus: 'status',
        restart: c.state === 'crashed',
        loading: false,
        typing: false,
        loads: c.loads ?? 1,
      },
      `${c.name}: the page should say ${c.says}`,
    );
  } finally {
    await site.mend();
  }
}

// "Neu starten" after Ctrl+C (status 130) starts a new run whose bytes
// are the native program's; after a crash it starts the program again.
async function restartAfterAnEnd(browser, t) {
  await t.test('after Ctrl+C (status 130), a new run with the native bytes', async () => {
    const problems = [];
    const page = await open(browser);
    for (const action of ['1000', 'Enter']) await act(page, action);
    await step(page, 'Control+KeyC');
    await waitFor(page, () => window.zins.status !== null);
    const stopped = await state(page);
    if (stopped.status !== 130 || !stopped.said.includes('Strg+C')) problems.push(`Ctrl+C: status ${stopped.status}, "${stopped.said}"`);
    await page.click('#restart');
    await waitFor(page, () => window.zins.status === null && window.zins.waiting);
    const { result: again, differ } = await typeSession(page, SAMPLE, 'the sample after Ctrl+C and "Neu starten"');
    if (again.status !== 0) problems.push(`after Ctrl+C, "Neu starten" ran with status ${again.status}`);
    if (differ) problems.push(differ);
    await page.close();
    assertNone(problems);
  });

  // A program that traps: each run is counted as the page leaves
  // "running" (the records keep the state it left, however fast), from
  // before the root element exists.
  await t.test('after a crash, the program again', async () => {
    const problems = [];
    const crashing = await freshPage(browser);
    await crashing.evaluateOnNewDocument(() => {
      /** @type {any} */ (window).zinsRuns = 0;
      new MutationObserver((records) => {
        for (const record of records) if (record.oldValue === 'running') /** @type {any} */ (window).zinsRuns++;
      }).observe(document, { subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ['data-state'] });
  });
  const trap = trappingProgram();
  await crashing.setRequestInterception(true);
  crashing.on('request', (request) => {
    if (/\.wasm$/.test(request.url())) void request.respond({ status: 200, contentType: 'application/wasm', body: trap });
    else void request.continue();
  });
  await crashing.goto(url);
  await waitFor(crashing, () => window.zins && window.zins.state === 'crashed');
  await crashing.click('#restart');
  try {
    await waitFor(crashing, () => /** @type {any} */ (window).zinsRuns === 2 && window.zins.state === 'crashed');
  } catch (error) {
    const seen = await crashing.evaluate(() => [/** @type {any} */ (window).zinsRuns, window.zins.state]);
    problems.push(`after a crash, "Neu starten" did not run the program again (runs, state: ${seen}): ${error.message.split("\n")[0]}`);
  }
  assertNone(problems);
  });
}

// The progress bar shows the file that comes: where the module came whole
// (its length known, the bar full) and did not compile, the JavaScript
// form that comes in its place starts the bar anew, here without an end,
// as its length is not known (it comes compressed), while half of it has
// come and the rest stands still.
async function progressOfTheFallback(browser) {
  const page = await freshPage(browser);
  const site = lane('progress of the fallback');
  await site.fail('stall-body zinsrechner-\\w+\\.js$');
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const damaged = Buffer.alloc(64 * 1024, 0xff);
    if (/\.wasm$/.test(request.url())) void request.respond({ status: 200, contentType: 'application/wasm', body: damaged });
    else void request.continue();
  });
  try {
    void page.goto(site.url).catch(() => {});
    await waitFor(page, () => {
      const loaded = document.getElementById('loaded')?.textContent ?? '';
      return /^\d+ KB$/.test(loaded) && loaded !== '64 KB' && document.documentElement.dataset.state === 'loading';
    });
    const bar = await page.evaluate(() => {
      const shown = /** @type {HTMLProgressElement} */ (document.getElementById('progress'));
      return { value: shown.hasAttribute('value') ? shown.value : null, max: shown.max, loaded: document.getElementById('loaded')?.textContent };
    });
    assert.ok(bar.value === null || bar.value < bar.max, `the bar, half of the JavaScript form come: ${JSON.stringify(bar)}`);
  } finally {
    await site.mend();
  }
}

// A slow start is not a stall: on a line of 20 kbit/s from a host without
// compression, the page's own bytes take about 12 s, its script among
// them, and no watch tells the line to stand still while bytes come; once
// the console runs, the line is let go and the program comes. The states
// the page went through are all kept, from before its first script.
async function slowStart(browser) {
  const page = await freshPage(browser);
  await page.evaluateOnNewDocument(() => {
    const states = /** @type {string[]} */ ([]);
    Object.assign(window, { zinsStates: states });
    new MutationObserver(() => states.push(document.documentElement.dataset.state ?? '')).observe(document, {
      subtree: true,
      attributes: true,
      attributeFilter: ['data-state'],
    });
  });
  const site = lane('slow start');
  await site.fail('plain .');
  const client = await page.createCDPSession();
  const line = (/** @type {number} */ bytesPerSecond, /** @type {number} */ latency) =>
    client.send('Network.emulateNetworkConditions', { offline: false, latency, downloadThroughput: bytesPerSecond, uploadThroughput: bytesPerSecond });
  await line(20000 / 8, 400);
  try {
    void page.goto(site.url).catch(() => {});
    const slow = 60000; // the line's own time, and then some
    await page.waitForFunction(() => window.zins?.state === 'loading', { timeout: slow, polling: 100 }).catch(async (/** @type {Error} */ error) => {
      throw new Error(`on 20 kbit/s the console did not start: ${error.message.split('\n')[0]}; the page: ${await pageState(page)}`);
    });
    await line(-1, 0);
    await waitFor(page, settled);
    const states = await page.evaluate(() => /** @type {any} */ (window).zinsStates);
    assert.ok(!states.includes('failed') && (await page.evaluate(() => window.zins.waiting)), `the page went through ${JSON.stringify(states)}`);
  } finally {
    await site.mend();
  }
}

// A browser too old for the page's modules runs only the page's script for
// it (marked nomodule, which every browser with modules passes over): here
// a page whose own scripts do not run, and that one run by hand. It says
// why, in German, as the focus.
async function tooOld(browser) {
  const page = await freshPage(browser);
  await page.setJavaScriptEnabled(false);
  await page.goto(url);
  const told = await page.evaluate(() => {
    const script = [...document.scripts].find((element) => element.noModule);
    if (!script) return null;
    new Function(script.text)();
    return {
      state: document.documentElement.dataset.state,
      said: document.getElementById('status')?.textContent ?? '',
      focus: document.activeElement?.id ?? null,
    };
  });
  assert.ok(told, 'the page has no script for browsers without modules');
  assert.match(told.said, /zu alt für diese Seite: sie braucht JavaScript-Module/);
  assert.deepEqual([told.state, told.focus], ['failed', 'status']);
}

// The progress bar is named.
async function namedProgress(browser) {
  const page = await freshPage(browser);
  await page.goto(url);
  const name = await page.evaluate(
    () => /** @type {HTMLProgressElement} */ (document.getElementById('progress')).labels[0]?.textContent ?? '',
  );
  await page.close();
  assert.match(name, /Das Programm wird geladen/, 'the progress bar\'s name');
}

// The page's script missing on the first load only, as when the browser
// kept an old page whose script a new version replaced (where a host's
// older policy makes the page take it from its file): the page loads once
// more, runs, and its address loses the mark of that load.
async function missingOnce(browser) {
  const problems = [];
  const page = await freshPage(browser);
  const site = lane('missing once');
  await site.sendPolicy(OLDER_POLICY);
  let loads = 0;
  let refused = 0;
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.isNavigationRequest()) loads++;
    if (SCRIPT.test(request.url()) && refused++ === 0) void request.respond({ status: 404, body: 'fehlt' });
    else void request.continue();
  });
  try {
    await page.goto(site.url);
    await waitFor(page, settled);
    const address = await page.evaluate(() => location.href);
    if (loads !== 2) problems.push(`the page was loaded ${loads} times, not 2`);
    if (address !== site.url) problems.push(`the address is ${address}, not ${site.url}`);
  } catch (error) {
    problems.push(error.message.split('\n')[0]);
  }
  assertNone(problems);
}

// A server that still sends the page's policy of before its parts were
// inline (script-src and style-src 'self' alone), which refuses the inline
// style and module: the style sheet and the module come as files, the
// program as the page's module asks for it (as JavaScript, from its file),
// and the sample runs byte for byte.
async function olderPolicyHeader(browser, withoutWebAssembly) {
  const problems = [];
  const page = await freshPage(browser);
  if (withoutWebAssembly) {
    await page.evaluateOnNewDocument(() => {
      delete (/** @type {any} */ (window).WebAssembly);
    });
  }
  /** @type {string[]} */
  const refused = [];
  page.on('console', (message) => {
    if (/Content Security Policy/.test(message.text())) refused.push(message.text().slice(0, 60));
  });
  const site = lane(`older policy${withoutWebAssembly ? ' without WebAssembly' : ''}`);
  await site.sendPolicy(OLDER_POLICY);
  await page.goto(site.url);
  await waitFor(page, settled);
  const { differ } = await typeSession(page, SAMPLE, 'the sample under the older policy');
  if (differ) problems.push(differ);
  const styled = await page.evaluate(() => getComputedStyle(document.getElementById('announce')).position);
  if (styled !== 'absolute') problems.push(`the live log is not hidden by the style sheet (position ${styled})`);
  if (refused.length === 0) problems.push('the browser refused nothing inline: the case did not send the older policy');
  const form = await page.evaluate(() => window.zins.form);
  if (form !== (withoutWebAssembly ? 'JavaScript' : 'WebAssembly')) problems.push(`the program ran as ${form}`);
  await page.screenshot({ path: path.join(screenshotDir, 'older_policy.png') });
  assertNone(problems);
}

const held = useBrowser();

// Chromium's own protocol answers and holds the page's requests.
if (engine === 'chromium') {
  for (const failure of FAILURES) browserCase(`failures: ${failure.name}`, () => failingToStart(held.browser, failure));
  browserCase('restart', (t) => restartAfterAnEnd(held.browser, t));
  browserCase('progress', () => namedProgress(held.browser));
  browserCase('progress of the fallback', () => progressOfTheFallback(held.browser));
  browserCase('a slow start is not a stall', () => slowStart(held.browser));
  browserCase('a browser too old for modules', () => tooOld(held.browser));
  browserCase('missing once', () => missingOnce(held.browser));
  browserCase('an older policy header', () => olderPolicyHeader(held.browser, false));
  browserCase('an older policy header, without WebAssembly', () => olderPolicyHeader(held.browser, true));
}
