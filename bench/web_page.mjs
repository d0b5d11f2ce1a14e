// Loads the web page in headless Chromium as a first visitor on a slow line
// (400 kbit/s each way, 400 ms latency) and reports when the first question
// is on the screen (the page's first screen painted: the largest paint),
// when the console takes keys with its whole line discipline, when the
// program is ready to take what was typed (it first reads), what went over
// the line before each, and the least time the line allows for those
// bytes: the bytes at 400 kbit/s and the round trips they need (the first
// screen: the page's own response, one; the console's keys: the page's
// own response, whole, one; the program: the page, then its files, which
// it names at once, two); and which files the server was
// asked for more than once, the service worker's install included; the
// same again without WebAssembly, where the page runs the program as
// JavaScript. Then, unless "first-visit" is asked for alone, the
// median time to the first prompt over five warm loads on an unthrottled
// line, and how fast a paste of 1,000 and of 10,000 lines goes to the
// program and onto the screen (lines per second, until the screen has been
// drawn).
// With "files" alone, a file as the program's input instead, in both
// forms on an unthrottled line: 100 MB of blank lines and then "1000 5 30
// B", the time from giving the file (its chooser's change) to the run's end
// against the native program's on the same file (ZINS_NATIVE), and how much
// the JavaScript heap (the most seen during the run, as the DevTools
// protocol tells it) and the module's memory grow over an empty file's
// run; then the sample as a file, the time to its end, against a typed
// session's program-ready time on a warm load.
// Usage: ZINS_PAGE_URL=URL ZINS_REQUEST_LOG=FILE [ZINS_NATIVE=PROGRAM] node bench/web_page.mjs [first-visit|files]
// (puppeteer-core in web/node_modules, Chromium at /usr/bin/chromium, the server
// writing every request's path to FILE: web/tools/serve_page.py does)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { withChromium } from '../web/tests/chromium.mjs';

const url = process.env.ZINS_PAGE_URL;
const requestLog = process.env.ZINS_REQUEST_LOG;
const firstVisitOnly = process.argv[2] === 'first-visit';
const filesOnly = process.argv[2] === 'files';
const coding = process.env.ZINS_ENCODINGS ?? 'gzip';
const LATENCY_MS = 400;
const BYTES_PER_MS = (400 * 1000) / 8 / 1000;
const ROUND_TRIPS = { screen: 1, program: 2 };

const firstPrompt = (page) =>
  page.waitForFunction(() => window.zins && window.zins.firstWait !== null, { timeout: 60000, polling: 'raf' });

// When the first screen was painted: the largest paint, which is the
// screen's (Chromium's largest-contentful-paint names its element).
const screenPainted = () =>
  new Promise((resolve, reject) => {
    new PerformanceObserver((list, observer) => {
      observer.disconnect();
      const entry = list.getEntries().pop();
      if (entry?.element?.id === 'screen') resolve(entry.renderTime || entry.startTime);
      else reject(new Error(`the largest paint is not the screen but ${entry?.element?.id}`));
    }).observe({ type: 'largest-contentful-paint', buffered: true });
  });

/**
 * A first visit on the slow line, in a profile of its own with nothing
 * cached, and what it printed; `withoutWebAssembly`: as in a browser that
 * has none, which runs the program as JavaScript.
 * @param {import('puppeteer-core').Browser} browser
 * @param {boolean} withoutWebAssembly
 */
async function firstVisit(browser, withoutWebAssembly) {
  fs.writeFileSync(requestLog, '');
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (withoutWebAssembly) await page.evaluateOnNewDocument(() => delete window.WebAssembly);
  const client = await page.createCDPSession();
  await client.send('Network.enable');
  await client.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: LATENCY_MS,
    downloadThroughput: BYTES_PER_MS * 1000,
    uploadThroughput: BYTES_PER_MS * 1000,
  });
  // Each answer's bytes on the wire, and when it had come (the page's
  // clock: the navigation's start is 0).
  /** @type {{url: string, bytes: number, at: number}[]} */
  const answers = [];
  const urls = new Map();
  let start = null;
  let pageAddress = null; // the navigation's, the first request
  client.on('Network.requestWillBeSent', (event) => {
    urls.set(event.requestId, event.request.url);
    if (start === null) {
      start = event.timestamp;
      pageAddress = event.request.url;
    }
  });
  client.on('Network.loadingFinished', (event) => {
    answers.push({ url: urls.get(event.requestId) ?? '', bytes: event.encodedDataLength, at: (event.timestamp - start) * 1000 });
  });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await firstPrompt(page);
  const times = {
    screen: await page.evaluate(screenPainted),
    ...(await page.evaluate(() => ({ keys: window.zins.keys, ready: window.zins.firstRead, form: window.zins.form }))),
  };
  await page.evaluate(() => navigator.serviceWorker.ready);
  await new Promise((resolve) => setTimeout(resolve, 2000)); // the worker keeps its files
  const counts = new Map();
  for (const path of fs.readFileSync(requestLog, 'utf8').split('\n').filter(Boolean)) {
    counts.set(path, (counts.get(path) ?? 0) + 1);
  }
  await context.close();
  const twice = [...counts].filter(([, count]) => count > 1);
  const wire = answers.reduce((sum, answer) => sum + answer.bytes, 0);
  // The first screen needs the page's own response alone; the program,
  // what came before it was ready.
  const forScreen = answers.find((answer) => answer.url === pageAddress)?.bytes ?? 0;
  const forProgram = answers.filter((answer) => answer.at <= times.ready).reduce((sum, answer) => sum + answer.bytes, 0);
  const allows = (bytes, trips) => trips * LATENCY_MS + bytes / BYTES_PER_MS;
  const screenLimit = allows(forScreen, ROUND_TRIPS.screen);
  const programLimit = allows(forProgram, ROUND_TRIPS.program);
  console.log(
    `first visit at 400 kbit/s, 400 ms, ${coding}, the program as ${times.form}: ` +
      `first question on screen after ${times.screen.toFixed(0)} ms (${(forScreen / 1024).toFixed(1)} KB, the page alone; ` +
      `the line allows ${screenLimit.toFixed(0)} ms: ${(times.screen / screenLimit).toFixed(2)} times that); ` +
      `the console takes keys after ${times.keys.toFixed(0)} ms (the page's own bytes, whole: ` +
      `the line allows ${screenLimit.toFixed(0)} ms: ${(times.keys / screenLimit).toFixed(2)} times that); ` +
      `program ready after ${times.ready.toFixed(0)} ms (${(forProgram / 1024).toFixed(1)} KB by then, ${(wire / 1024).toFixed(1)} KB in all; ` +
      `the line allows ${programLimit.toFixed(0)} ms in ${ROUND_TRIPS.program} round trips: ${(times.ready / programLimit).toFixed(2)} times that)`,
  );
  console.log(
    `requests of the first visit: ${[...counts.values()].reduce((a, b) => a + b, 0)} ` +
      `for ${counts.size} addresses; asked more than once: ${twice.length ? twice.map(([p, c]) => `${p} (${c})`).join(', ') : 'none'}`,
  );
}

/**
 * A run of the file `file` through the page's own chooser, on `page`,
 * whose program waits: the ms from the chooser's change to the run's end,
 * the most the JavaScript heap held meanwhile and the most its array
 * buffers held outside it (where the browser tells) and what of those
 * stays once the run is over and garbage collected, and the module's
 * memory.
 * @param {import('puppeteer-core').Page} page
 * @param {import('puppeteer-core').CDPSession} client
 * @param {string} file
 */
async function fileRun(page, client, file) {
  await page.evaluate(() => {
    const times = { given: 0, ended: 0 };
    Object.assign(window, { benchTimes: times });
    document.getElementById('file-chooser')?.addEventListener('change', () => (times.given = performance.now()), { once: true });
    new MutationObserver((_, observer) => {
      if (['ended', 'crashed'].includes(document.documentElement.dataset.state ?? '') && times.given > 0) {
        times.ended = performance.now();
        observer.disconnect();
      }
    }).observe(document.documentElement, { attributes: true, attributeFilter: ['data-state'] });
  });
  let most = 0;
  let buffers = 0;
  let sampling = true;
  const sample = (async () => {
    while (sampling) {
      const usage = await client.send('Runtime.getHeapUsage');
      most = Math.max(most, usage.usedSize);
      buffers = Math.max(buffers, usage.backingStorageSize ?? 0);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#file-input')]);
  await chooser.accept([file]);
  await page.waitForFunction(() => /** @type {any} */ (window).benchTimes.ended > 0, { timeout: 600000, polling: 50 });
  sampling = false;
  await sample;
  const { given, ended } = await page.evaluate(() => /** @type {any} */ (window).benchTimes);
  const status = await page.evaluate(() => window.zins.status);
  if (status !== 0) throw new Error(`the file's run ended with status ${status}`);
  // What of it is only waiting to be collected.
  await client.send('HeapProfiler.collectGarbage');
  const kept = (await client.send('Runtime.getHeapUsage')).backingStorageSize ?? 0;
  return { ms: ended - given, heap: most, buffers, kept, memory: /** @type {number} */ (await page.evaluate(() => window.zins.memory)) };
}

/** How long the native program takes on `file` as its input, the best of three. */
function nativeTime(/** @type {string} */ file) {
  const program = process.env.ZINS_NATIVE ?? '';
  let best = Infinity;
  for (let run = 0; run < 3; run++) {
    const input = fs.openSync(file, 'r');
    const started = performance.now();
    execFileSync(program, [], { stdio: [input, 'ignore', 'ignore'] });
    best = Math.min(best, performance.now() - started);
    fs.closeSync(input);
  }
  return best;
}

/** @param {import('puppeteer-core').Browser} browser */
async function fileRuns(browser) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-bench-files-'));
  try {
    const blank = path.join(work, 'blank_lines.txt');
    const out = fs.openSync(blank, 'w');
    const lines = Buffer.alloc(1 << 20, 0x0a);
    for (let written = 0; written < 100000000; written += lines.length) fs.writeSync(out, lines, 0, Math.min(lines.length, 100000000 - written));
    fs.writeSync(out, '1000 5 30 B\n');
    fs.closeSync(out);
    const empty = path.join(work, 'empty.txt');
    fs.writeFileSync(empty, '');
    const sample = path.join(work, 'sample.txt');
    fs.writeFileSync(sample, '1000\n5\n30\nB\n');
    const native = nativeTime(blank);
    for (const withoutWebAssembly of [false, true]) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      if (withoutWebAssembly) await page.evaluateOnNewDocument(() => delete window.WebAssembly);
      const client = await page.createCDPSession();
      await page.goto(url);
      await firstPrompt(page);
      const form = await page.evaluate(() => window.zins.form);
      await client.send('HeapProfiler.collectGarbage');
      const base = await fileRun(page, client, empty);
      await client.send('HeapProfiler.collectGarbage');
      const big = await fileRun(page, client, blank);
      const mb = (/** @type {number} */ bytes) => (bytes / (1 << 20)).toFixed(1);
      console.log(
        `a file of 100 MB of blank lines, then "1000 5 30 B", as ${form}: to the end in ${big.ms.toFixed(0)} ms ` +
          `(the native program ${native.toFixed(0)} ms: ${(big.ms / native).toFixed(2)} times that); the JavaScript heap at most ` +
          `${mb(big.heap)} MB (an empty file's run: ${mb(base.heap)} MB, ${mb(big.heap - base.heap)} MB more), its array buffers ` +
          `${mb(big.buffers)} MB (${mb(base.buffers)} MB, ${mb(big.buffers - base.buffers)} MB more; ` +
          `after the run and a collection ${mb(big.kept)} MB); ` +
          `the module's memory ${mb(big.memory)} MB (${mb(base.memory)} MB, ${mb(big.memory - base.memory)} MB more)`,
      );
      const typed = await page.evaluate(() => window.zins.firstRead);
      const short = await fileRun(page, client, sample);
      console.log(
        `the sample as a file, as ${form}: to the end in ${short.ms.toFixed(0)} ms ` +
          `(a typed session's program ready after ${typed?.toFixed(0)} ms of a warm load)`,
      );
      await context.close();
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

await withChromium(async (browser) => {
  if (filesOnly) {
    await fileRuns(browser);
    return;
  }
  await firstVisit(browser, false);
  await firstVisit(browser, true);

  if (firstVisitOnly) return;

  // Warm loads: the browser's cache and the worker hold the files.
  const warm = await browser.newPage();
  const samples = [];
  for (let load = 0; load < 6; load++) {
    await warm.goto(url);
    await firstPrompt(warm);
    const firstWait = await warm.evaluate(() => window.zins.firstWait);
    if (load > 0) samples.push(firstWait);
  }
  samples.sort((a, b) => a - b);
  console.log(
    `first prompt after navigation, warm: median ${samples[2].toFixed(0)} ms ` +
      `(${samples.map((t) => t.toFixed(0)).join(', ')} ms)`,
  );

  // A paste of many lines, as a paste event carries it.
  for (const count of [1000, 10000]) {
    const paster = await browser.newPage();
    await paster.goto(url);
    await firstPrompt(paster);
    const ms = await paster.evaluate(async (lines) => {
      const text = Array.from({ length: lines }, (_, i) => `${i + 1}`).join('\n') + '\n';
      const data = new DataTransfer();
      data.setData('text/plain', text);
      const started = performance.now();
      document
        .getElementById('line')
        .dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return performance.now() - started;
    }, count);
    const shown = await paster.evaluate(() => window.zins.screen());
    if (!shown.includes(`\n${count}\n`)) throw new Error(`the paste of ${count} lines is not on the screen`);
    console.log(`paste of ${count} lines: ${ms.toFixed(0)} ms, ${Math.round((count / ms) * 1000)} lines per second`);
    await paster.close();
  }
});
