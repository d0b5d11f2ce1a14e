// @ts-check
// The console's cases, in headless Chromium, for node's test runner:
//   node --test web/tests/console.test.mjs
// console.mjs runs alone on a page of the site's own markup and style,
// handing what it sends to a host that records it. The page's timers are
// the test's: setTimeout is a clock that moves only when a case moves it,
// so that an announcement's life and the wait after loading are checked to
// the millisecond without waiting for them.
// Needs puppeteer-core and esbuild (npm) and Chromium at /usr/bin/chromium.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';

import { withChromium } from './chromium.mjs';

const site = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'site');
const markup = /<main>[^]*<\/main>/.exec(fs.readFileSync(path.join(site, 'index.html'), 'utf8'))?.[0];
assert.ok(markup, 'index.html has no <main>');
const style = fs.readFileSync(path.join(site, 'page.css'), 'utf8');
// A mutation run (tools/mutate_page.sh) names the mutant to switch on.
const mutant = process.env.__STRYKER_ACTIVE_MUTANT__;
const { outputFiles } = await esbuild.build({
  entryPoints: [path.join(site, 'console.mjs')],
  bundle: true,
  format: 'iife',
  globalName: 'zinsConsole',
  write: false,
  banner: mutant ? { js: `globalThis.__stryker__ = {activeMutant: ${JSON.stringify(mutant)}};` } : {},
});
const consoleModule = outputFiles?.[0]?.text ?? '';

const TOO_MUCH = 'Mehr Ausgabe, als sich vorlesen lässt; hier ihr Ende: ';

// Installed in the page before the console: timers that run when the test
// moves the clock, each at its time, in order.
function installClock() {
  /** @type {Map<number, {at: number, work: () => void}>} */
  const timers = new Map();
  let now = 0;
  let next = 1;
  // @ts-expect-error: the page's setTimeout, replaced for the test
  window.setTimeout = (work, ms = 0) => {
    timers.set(next, { at: now + ms, work });
    return next++;
  };
  // @ts-expect-error: likewise
  window.clearTimeout = (id) => timers.delete(id);
  Object.assign(window, {
    timersSet: () => timers.size,
    /** @param {number} ms */
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, timer]) => timer.at <= end).sort(([, a], [, b]) => a.at - b.at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].work();
      }
      now = end;
    },
  });
}

// Made in the page: the console on the page's elements, its host's record
// of lines sent and interrupts, and a count of the typing line's renamings.
/** @param {boolean} loading */
function createTerminal(loading) {
  if (loading) Object.defineProperty(document, 'readyState', { value: 'loading', configurable: true });
  /** @param {string} id */
  const byId = (id) => /** @type {any} */ (document.getElementById(id));
  const record = { sent: /** @type {number[][]} */ ([]), interrupts: 0, renamed: 0 };
  new MutationObserver((changes) => {
    record.renamed += changes.length;
  }).observe(byId('line'), { attributes: true, attributeFilter: ['aria-label'] });
  document.getElementById('screen')?.removeAttribute('hidden');
  const terminal = /** @type {any} */ (window).zinsConsole.createConsole(
    {
      screen: byId('screen'),
      output: byId('output'),
      line: byId('line'),
      form: byId('typing'),
      keys: byId('keys'),
      ctrlZ: byId('ctrl-z'),
      endInput: byId('end-input'),
      announce: byId('announce'),
    },
    {
      /** @param {number[]} bytes */
      send: (bytes) => record.sent.push(bytes),
      interrupt: () => record.interrupts++,
    },
  );
  Object.assign(window, { terminal, record });
}

/**
 * A page with the console on it, started, its clock at 0; `loading`: as
 * if the page were still loading.
 * @param {import('puppeteer-core').Browser} browser
 * @param {{loading?: boolean}} [options]
 */
async function consolePage(browser, { loading = false } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.setContent(`<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"></head><body>${markup}</body></html>`);
  await page.addStyleTag({ content: style });
  await page.evaluate(installClock);
  await page.addScriptTag({ content: consoleModule });
  await page.evaluate(createTerminal, loading);
  await page.evaluate(() => /** @type {any} */ (window).terminal.start());
  return page;
}

/**
 * What the page shows of the console: the live log's entries, the screen,
 * the typing line (its name, value and whether it has the focus), and what
 * the host was handed.
 * @param {import('puppeteer-core').Page} page
 */
function seen(page) {
  return page.evaluate(() => {
    const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
    const { record } = /** @type {any} */ (window);
    return {
      said: Array.from(document.getElementById('announce')?.children ?? [], (entry) => entry.textContent ?? ''),
      screen: document.getElementById('output')?.textContent ?? '',
      name: line.getAttribute('aria-label'),
      value: line.value,
      focused: document.activeElement === line,
      hidden: line.hidden && Boolean(document.getElementById('keys')?.hidden),
      sent: record.sent.map((/** @type {number[]} */ bytes) => String.fromCharCode(...bytes)),
      interrupts: record.interrupts,
      renamed: record.renamed,
    };
  });
}

/**
 * Calls the console's `method` in the page with `args`.
 * @param {import('puppeteer-core').Page} page
 * @param {string} method
 * @param {unknown[]} args
 */
function call(page, method, ...args) {
  return page.evaluate((name, values) => /** @type {any} */ (window).terminal[name](...values), method, args);
}

/**
 * The program writes `text`, then waits for input.
 * @param {import('puppeteer-core').Page} page
 * @param {string} text
 */
async function writeAndAsk(page, text) {
  await call(page, 'write', text);
  await call(page, 'ask');
}

/**
 * Moves the page's clock on by `ms`.
 * @param {import('puppeteer-core').Page} page
 * @param {number} ms
 */
function advance(page, ms) {
  return page.evaluate((by) => /** @type {any} */ (window).advance(by), ms);
}

/**
 * A key event as the browser sends it, at the element `id` (the focus).
 * @param {import('puppeteer-core').Page} page
 * @param {string} id
 * @param {KeyboardEventInit} key
 */
function keyAt(page, id, key) {
  return page.evaluate(
    (target, init) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      document.getElementById(target)?.dispatchEvent(event);
      return event.defaultPrevented;
    },
    id,
    key,
  );
}

/**
 * A paste of `text` into the typing line.
 * @param {import('puppeteer-core').Page} page
 * @param {string} text
 */
function paste(page, text) {
  return page.evaluate((pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    document
      .getElementById('line')
      ?.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

await withChromium(async (browser) => {
  await test('each question is announced once, and names the typing line once', async () => {
    const page = await consolePage(browser);
    await writeAndAsk(page, 'Z I N S\n\nFrage eins: ');
    let now = await seen(page);
    // The first prompt is left out: the typing line, taking the focus, says it.
    assert.deepEqual(now.said, ['Z I N S\n\n']);
    assert.equal(now.name, 'Frage eins:');
    assert.ok(now.focused, 'the typing line has no focus at the first question');
    assert.equal(now.renamed, 1);

    await page.keyboard.type('1000');
    await page.keyboard.press('Enter');
    now = await seen(page);
    assert.deepEqual(now.sent, ['1000\n']);
    assert.equal(now.screen, 'Z I N S\n\nFrage eins: 1000\n');
    assert.equal(now.value, '');
    assert.equal(now.renamed, 1, 'the echo renamed the typing line');

    // A read that waits again with nothing new says nothing.
    await writeAndAsk(page, 'Frage zwei: ');
    await call(page, 'ask');
    now = await seen(page);
    assert.deepEqual(now.said, ['Z I N S\n\n', 'Frage zwei: ']);
    assert.equal(now.name, 'Frage zwei:');
    assert.equal(now.renamed, 2);

    // Enter alone: nothing but white space is not announced, and the
    // typing line, now on a line without a prompt, is named as such.
    await page.keyboard.press('Enter');
    await call(page, 'ask');
    now = await seen(page);
    assert.equal(now.said.length, 2);
    assert.equal(now.name, 'Eingabe');

    // Each entry leaves the log 7 s after it came.
    await advance(page, 6999);
    assert.equal((await seen(page)).said.length, 2);
    await advance(page, 1);
    assert.deepEqual((await seen(page)).said, []);
    await page.close();
  });

  await test('an announcement too long to read out is cut to its end, from a line start', async () => {
    const page = await consolePage(browser);
    await writeAndAsk(page, 'Frage: ');
    /** @type {[string, string][]} */
    const cases = [
      // [written, announced]
      ['x'.repeat(2000), 'x'.repeat(2000)], // the longest said whole
      ['x'.repeat(2001), TOO_MUCH + 'x'.repeat(400)], // no line start in the end
      ['x'.repeat(1700) + '\n' + 'y'.repeat(300) + '\n' + 'z'.repeat(99), TOO_MUCH + 'z'.repeat(99)],
      ['x'.repeat(1701) + '\n' + 'y'.repeat(399), TOO_MUCH + 'y'.repeat(399)],
      ['x'.repeat(1700) + '\n' + 'y'.repeat(400), TOO_MUCH + 'y'.repeat(400)], // the line end just before
    ];
    for (const [written, announced] of cases) {
      await writeAndAsk(page, written);
      const { said } = await seen(page);
      assert.equal(said[said.length - 1], announced, `${written.length} characters, ${JSON.stringify(written.slice(-40))}`);
    }
    await page.close();
  });

  await test('what comes while the page loads is announced once it has loaded', async () => {
    const page = await consolePage(browser, { loading: true });
    await writeAndAsk(page, 'Z I N S\nFrage eins: ');
    let now = await seen(page);
    assert.deepEqual(now.said, []);
    assert.ok(!now.focused, 'the typing line took the focus while the page loads');
    await page.evaluate(() => {
      Object.defineProperty(document, 'readyState', { value: 'complete', configurable: true });
      window.dispatchEvent(new Event('load'));
    });
    assert.ok((await seen(page)).focused, 'the typing line has no focus once the page has loaded');
    await advance(page, 1499);
    assert.deepEqual((await seen(page)).said, []);
    await advance(page, 1);
    now = await seen(page);
    assert.deepEqual(now.said, ['Z I N S\n']);
    // From then on, each question at once.
    await writeAndAsk(page, 'Frage zwei: ');
    assert.deepEqual((await seen(page)).said, ['Z I N S\n', 'Frage zwei: ']);
    await page.close();
  });

  await test('the end says the last words, takes the typing line, and keys do nothing', async () => {
    const page = await consolePage(browser);
    await writeAndAsk(page, 'Frage: ');
    await page.keyboard.type('5');
    await call(page, 'write', '\nEnde\n');
    assert.equal(await call(page, 'end'), true, 'the typing line had the focus');
    let now = await seen(page);
    assert.deepEqual(now.said, ['\nEnde\n']);
    assert.ok(now.hidden, 'the typing line and its keys are still there');
    // What was typed and not sent stays unsent, whatever the keys.
    await keyAt(page, 'line', { key: 'Enter' });
    await keyAt(page, 'line', { key: 'd', ctrlKey: true });
    await keyAt(page, 'line', { key: 'c', code: 'KeyC', ctrlKey: true });
    await paste(page, '1\n2\n');
    await page.evaluate(() => document.getElementById('typing')?.dispatchEvent(new Event('submit', { cancelable: true })));
    now = await seen(page);
    assert.deepEqual(now.sent, []);
    assert.equal(now.interrupts, 0);
    assert.equal(now.screen, 'Frage: \nEnde\n');

    // Where the focus was elsewhere, the end says so.
    await call(page, 'start');
    await writeAndAsk(page, 'Frage: ');
    await page.evaluate(() => document.getElementById('screen')?.focus());
    assert.equal(await call(page, 'end'), false);
    // A fresh start: an empty screen and log, the typing line back, and
    // its first question takes the focus again, named by it.
    await call(page, 'start');
    now = await seen(page);
    assert.deepEqual([now.screen, now.said, now.value, now.hidden], ['', [], '', false]);
    await writeAndAsk(page, 'Neu\nFrage: ');
    now = await seen(page);
    assert.deepEqual([now.said, now.name, now.focused], [['Neu\n'], 'Frage:', true]);
    await page.close();
  });

  await test('keys act on the typing line only, and Ctrl+C stops only a running program', async () => {
    const page = await consolePage(browser);
    await writeAndAsk(page, 'Frage: ');
    await page.keyboard.type('12');
    // Enter at a button presses the button; it sends no line.
    assert.equal(await keyAt(page, 'ctrl-z', { key: 'Enter' }), false);
    assert.deepEqual((await seen(page)).sent, []);
    // A paste inside the line: the line so far goes, what follows stays.
    await page.keyboard.press('ArrowLeft');
    await paste(page, 'a\nb\nc');
    let now = await seen(page);
    assert.deepEqual([now.sent, now.value], [['1a2\n', 'b\n'], 'c']);
    assert.equal(now.screen, 'Frage: 1a2\nb\n');
    // Ctrl+C with nothing selected stops the program; Ctrl+Shift+C with a
    // selection and no clipboard interface says, to be heard, that it
    // could not copy.
    assert.equal(await keyAt(page, 'line', { key: 'c', code: 'KeyC', ctrlKey: true }), true);
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { value: undefined });
      const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
      line.value = 'kopiert';
      line.setSelectionRange(0, 4);
    });
    await keyAt(page, 'line', { key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true });
    now = await seen(page);
    assert.equal(now.interrupts, 1);
    assert.equal(now.said[now.said.length - 1], 'Kopieren ging nicht; Strg+C kopiert Markiertes auch.');
    await page.close();
  });

  await test('remove() takes every listener, timer and frame the console added', async () => {
    const page = await consolePage(browser);
    await writeAndAsk(page, 'Z I N S\nFrage: ');
    // A write asks for a frame to fit the typing line in; removed, it
    // leaves the line's width alone.
    const width = await page.evaluate(async () => {
      const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
      line.style.width = '';
      const { terminal } = /** @type {any} */ (window);
      terminal.write('1');
      terminal.remove();
      for (let frame = 0; frame < 3; frame++) await new Promise(requestAnimationFrame);
      return line.style.width;
    });
    assert.equal(width, '', 'the line was fitted after remove()');
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).timersSet()), 0);
    await advance(page, 10000);
    assert.deepEqual((await seen(page)).said, ['Z I N S\n'], 'a timer ran after remove()');
    await page.evaluate(() => {
      const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
      line.value = '1000';
      document.getElementById('ctrl-z')?.click();
      document.getElementById('end-input')?.click();
      document.getElementById('typing')?.dispatchEvent(new Event('submit', { cancelable: true }));
    });
    for (const key of [{ key: 'Enter' }, { key: 'Tab' }, { key: 'c', code: 'KeyC', ctrlKey: true }]) {
      assert.equal(await keyAt(page, 'line', key), false, `${JSON.stringify(key)} was taken`);
    }
    await paste(page, '5\n');
    const now = await seen(page);
    assert.deepEqual([now.sent, now.interrupts, now.value], [[], 0, '1000']);
    await page.close();
  });
});
