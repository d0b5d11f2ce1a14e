// Loads the web page in headless Chromium as a first visitor on a slow line
// (400 kbit/s each way, 400 ms latency) and reports when the loading line
// shows (first contentful paint), when the first prompt shows (the program
// first waits for input), what went over the line by then, and the least
// time the line allows for that: the bytes at 400 kbit/s and two round
// trips (the page, then its files, which it names at once); and which
// files the server was asked for more than once, the service worker's
// install included; the same again without WebAssembly, where the page
// runs the program as JavaScript. Then, unless "first-visit" is asked for alone, the
// median time to the first prompt over five warm loads on an unthrottled
// line, and how fast a paste of 1,000 and of 10,000 lines goes to the
// program and onto the screen (lines per second, until the screen has been
// drawn).
// Usage: ZINS_PAGE_URL=URL ZINS_REQUEST_LOG=FILE node bench/web_page.mjs [first-visit]
// (puppeteer-core in web/node_modules, Chromium at /usr/bin/chromium, the server
// writing every request's path to FILE: web/tools/serve_page.py does)
import fs from 'node:fs';

import { withChromium } from '../web/tests/chromium.mjs';

const url = process.env.ZINS_PAGE_URL;
const requestLog = process.env.ZINS_REQUEST_LOG;
const firstVisitOnly = process.argv[2] === 'first-visit';
const coding = process.env.ZINS_ENCODINGS ?? 'gzip';
const LATENCY_MS = 400;
const BYTES_PER_MS = (400 * 1000) / 8 / 1000;
const ROUND_TRIPS = 2;

const firstPrompt = (page) =>
  page.waitForFunction(() => window.zins && window.zins.firstWait !== null, { timeout: 60000, polling: 'raf' });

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
  let wire = 0;
  let prompted = false;
  let wireBeforePrompt = 0;
  client.on('Network.loadingFinished', (event) => {
    wire += event.encodedDataLength;
    if (!prompted) wireBeforePrompt += event.encodedDataLength;
  });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await firstPrompt(page);
  prompted = true;
  const times = await page.evaluate(() => ({
    paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null,
    prompt: window.zins.firstWait,
    form: window.zins.form,
  }));
  await page.evaluate(() => navigator.serviceWorker.ready);
  await new Promise((resolve) => setTimeout(resolve, 2000)); // the worker keeps its files
  const counts = new Map();
  for (const path of fs.readFileSync(requestLog, 'utf8').split('\n').filter(Boolean)) {
    counts.set(path, (counts.get(path) ?? 0) + 1);
  }
  await context.close();
  const twice = [...counts].filter(([, count]) => count > 1);
  const limit = ROUND_TRIPS * LATENCY_MS + wireBeforePrompt / BYTES_PER_MS;
  console.log(
    `first visit at 400 kbit/s, 400 ms, ${coding}, the program as ${times.form}: loading line after ${times.paint?.toFixed(0)} ms, ` +
      `first prompt after ${times.prompt.toFixed(0)} ms, ${(wireBeforePrompt / 1024).toFixed(1)} KB over the line by then ` +
      `(${(wire / 1024).toFixed(1)} KB in all); the line allows ${limit.toFixed(0)} ms for those bytes in ` +
      `${ROUND_TRIPS} round trips: ${(times.prompt / limit).toFixed(2)} times that`,
  );
  console.log(
    `requests of the first visit: ${[...counts.values()].reduce((a, b) => a + b, 0)} ` +
      `for ${counts.size} addresses; asked more than once: ${twice.length ? twice.map(([p, c]) => `${p} (${c})`).join(', ') : 'none'}`,
  );
}

await withChromium(async (browser) => {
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
