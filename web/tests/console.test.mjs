// @ts-check
// The console's cases, in headless Chromium (or with ZINS_ENGINE=firefox,
// Firefox ESR), for node's test runner:
//   node --test web/tests/console.test.mjs
// console.mjs runs alone on a page of the site's own markup and style,
// handing what it sends to a host that records it. The page's timers are
// the test's: setTimeout is a clock that moves only when a case moves it,
// so that an announcement's life and the wait after loading are checked to
// the millisecond without waiting for them.
// Needs puppeteer-core and esbuild (npm) and Chromium at /usr/bin/chromium
// (or Firefox ESR at /usr/bin/firefox-esr).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';

import { withChromium, withFirefox } from './chromium.mjs';
import { installClock } from './fake_clock.mjs';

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

// Installed in the page too, as window.steps: what several cases do there.
function installSteps() {
  const steps = {
    // The frames after a write, in which the typing line is fitted.
    afterFrames: async () => {
      for (let frame = 0; frame < 3; frame++) await new Promise(requestAnimationFrame);
    },
    // The page has loaded, as the browser tells it.
    finishLoading() {
      Object.defineProperty(document, 'readyState', { value: 'complete', configurable: true });
      window.dispatchEvent(new Event('load'));
    },
    // Selects all of the screen's text, and returns it.
    selectScreen() {
      const range = document.createRange();
      range.selectNodeContents(/** @type {Node} */ (document.getElementById('output')));
      window.getSelection()?.removeAllRanges();
      window.getSelection()?.addRange(range);
      return range.toString();
    },
  };
  Object.assign(window, { steps });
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
  // The page's policy sends no form anywhere; here the test's own listener
  // keeps a submit that the console does not take (after remove()) home.
  byId('typing').addEventListener('submit', (/** @type {Event} */ event) => event.preventDefault());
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

/** @type {WeakMap<import('puppeteer-core').Page, unknown[]>} */
const pageErrors = new WeakMap();

/**
 * Closes a page of consolePage(), which must have thrown nothing.
 * @param {import('puppeteer-core').Page} page
 */
async function done(page) {
  assert.deepEqual(pageErrors.get(page)?.map(String), [], 'the page threw');
  await page.close();
}

/**
 * A page with the console on it, started, its clock at 0; `loading`: as
 * if the page were still loading; `standing`: the page came with that
 * first screen, on which the console starts.
 * @param {import('puppeteer-core').Browser} browser
 * @param {{loading?: boolean, standing?: string}} [options]
 */
async function consolePage(browser, { loading = false, standing } = {}) {
  const page = await browser.newPage();
  /** @type {unknown[]} */
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  pageErrors.set(page, errors);
  await page.setViewport({ width: 1000, height: 800 });
  await page.setContent(`<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"></head><body>${markup}</body></html>`);
  await page.addStyleTag({ content: style });
  await page.evaluate(installClock);
  await page.evaluate(installSteps);
  await page.addScriptTag({ content: consoleModule });
  if (standing !== undefined) {
    await page.evaluate((text) => {
      /** @type {HTMLElement} */ (document.getElementById('output')).textContent = text;
    }, standing);
  }
  await page.evaluate(createTerminal, loading);
  await page.evaluate((stands) => /** @type {any} */ (window).terminal[stands ? 'standing' : 'start'](), standing !== undefined);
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
      log: document.getElementById('announce')?.textContent ?? '',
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
    // Firefox leaves a made event's clipboardData empty, whatever it is
    // made with: the data goes on as the event's own.
    const event = new ClipboardEvent('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: data });
    document.getElementById('line')?.dispatchEvent(event);
  }, text);
}

/**
 * Where the typing line stands, after the frames that fit it: its edges,
 * the end of the text before it, and the screen's inner edges (inside its
 * border and padding), in pixels of the page.
 * @param {import('puppeteer-core').Page} page
 */
async function placeOfLine(page) {
  return page.evaluate(async () => {
    await /** @type {any} */ (window).steps.afterFrames();
    const line = /** @type {HTMLElement} */ (document.getElementById('line'));
    const screen = /** @type {HTMLElement} */ (document.getElementById('screen'));
    const output = /** @type {HTMLElement} */ (document.getElementById('output'));
    const style = getComputedStyle(screen);
    const box = screen.getBoundingClientRect();
    const text = /** @type {Text} */ (output.lastChild);
    const last = document.createRange();
    last.setStart(text, text.length - 1);
    last.setEnd(text, text.length);
    const inner = {
      left: box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft),
      right: box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight),
    };
    const { left, right, top } = line.getBoundingClientRect();
    const promptEnd = last.getBoundingClientRect();
    return { left, right, top, promptEnd: promptEnd.right, promptTop: promptEnd.top, inner, em: parseFloat(style.fontSize) };
  });
}

const launch = process.env.ZINS_ENGINE === 'firefox' ? withFirefox : withChromium;
await launch(async (browser) => {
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

    // A prompt may come in two writes (the program's buffer filled up in
    // the middle), or after a line end that starts a write; a read that
    // waits again with nothing new says nothing.
    await call(page, 'write', 'Zwischentext');
    await call(page, 'write', '\nFrage ');
    await writeAndAsk(page, 'zwei: ');
    await call(page, 'ask');
    now = await seen(page);
    assert.deepEqual(now.said, ['Z I N S\n\n', 'Zwischentext\nFrage zwei: ']);
    assert.equal(now.name, 'Frage zwei:');
    assert.equal(now.renamed, 2);

    // Enter alone: nothing but white space is not announced, and the
    // typing line, now on a line without a prompt, is named as such.
    await page.keyboard.press('Enter');
    await call(page, 'ask');
    await writeAndAsk(page, '\n \n');
    now = await seen(page);
    assert.equal(now.said.length, 2);
    assert.equal(now.name, 'Eingabe');

    // Each entry leaves the log 7 s after it came.
    await advance(page, 6999);
    assert.equal((await seen(page)).said.length, 2);
    await advance(page, 1);
    assert.deepEqual((await seen(page)).said, []);
    await done(page);
  });

  await test('the first screen the page came with is the first question; the program takes it over', async () => {
    // The same screen from the program: nothing moves, nothing is said
    // again. Another: the program's replaces it (the log of the old one
    // emptied), the line typed ahead after it, and is said at the next
    // question.
    /** @type {[string, string, string, string[]][]} */
    const cases = [
      ['the same', 'Z I N S\nFrage eins: ', 'Z I N S\nFrage eins: 1000\n', ['Z I N S\n', 'Frage zwei: ']],
      ['another', 'N E U\nFrage eins: ', 'N E U\nFrage eins: 1000\n', ['N E U\nFrage eins: Frage zwei: ']],
    ];
    for (const [name, written, screen, said] of cases) {
      const page = await consolePage(browser, { standing: 'Z I N S\nFrage eins: ' });
      const first = await seen(page);
      assert.deepEqual([first.said, first.name, first.focused], [['Z I N S\n'], 'Frage eins:', true], name);
      await page.evaluate(() => {
        /** @type {HTMLInputElement} */ (document.getElementById('line')).value = '1000';
      });
      await keyAt(page, 'line', { key: 'Enter' });
      await call(page, 'takeOver', written);
      const taken = await seen(page);
      assert.deepEqual([taken.screen, taken.sent], [screen, ['1000\n']], name);
      await writeAndAsk(page, 'Frage zwei: ');
      assert.deepEqual((await seen(page)).said, said, name);
      await done(page);
    }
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
    await done(page);
  });

  await test('what comes while the page loads is announced once it has loaded', async () => {
    // Where the focus is at the load: on nothing (the body), or on the
    // screen itself (clicked before the console was there), the typing
    // line takes it; on anything else, it stays there. The question asked
    // meanwhile is announced with the rest, and names the line only then:
    // a focus that comes with the page's own may be taken in silence.
    for (const [focusAtLoad, focusAfter] of [
      ['body', 'line'],
      ['screen', 'line'],
      ['ctrl-z', 'ctrl-z'],
    ]) {
      const page = await consolePage(browser, { loading: true });
      await writeAndAsk(page, 'Z I N S\nFrage eins: ');
      let now = await seen(page);
      assert.deepEqual(now.said, []);
      assert.ok(!now.focused, 'the typing line took the focus while the page loads');
      const focused = await page.evaluate((id) => {
        document.getElementById(id)?.focus();
        /** @type {any} */ (window).steps.finishLoading();
        return document.activeElement?.id || document.activeElement?.tagName.toLowerCase();
      }, focusAtLoad);
      assert.equal(focused, focusAfter, `the focus on ${focusAtLoad} at the load`);
      await advance(page, 1499);
      now = await seen(page);
      assert.deepEqual([now.said, now.name], [[], 'Eingabe']);
      await advance(page, 1);
      now = await seen(page);
      assert.deepEqual([now.said, now.name], [['Z I N S\nFrage eins: '], 'Frage eins:']);
      // From then on, each question at once.
      await writeAndAsk(page, 'Frage zwei: ');
      now = await seen(page);
      assert.deepEqual([now.said, now.name], [['Z I N S\nFrage eins: ', 'Frage zwei: '], 'Frage eins: Frage zwei:']);
      await done(page);
    }
    // A console removed before the load does nothing at the load.
    const page = await consolePage(browser, { loading: true });
    await writeAndAsk(page, 'Z I N S\nFrage eins: ');
    await call(page, 'remove');
    await page.evaluate(() => /** @type {any} */ (window).steps.finishLoading());
    await advance(page, 1500); // when it would announce (and not yet clear that)
    const now = await seen(page);
    assert.deepEqual([now.said, now.focused], [[], false]);
    await done(page);
  });

  await test('the typing line fills the rest of its line, at any width', async () => {
    const page = await consolePage(browser);
    /**
     * The line stands after the prompt, or at the start of a line of its
     * own, and reaches the screen's right inner edge.
     * @param {string} what
     * @param {boolean} ownLine
     */
    const check = async (what, ownLine) => {
      const place = await placeOfLine(page);
      const from = ownLine ? place.inner.left : place.promptEnd;
      assert.ok(Math.abs(place.left - from) <= 1, `${what}: starts at ${place.left}, not ${from}`);
      assert.equal(place.top > place.promptTop + 1, ownLine, `${what}: on a line of its own: ${!ownLine}`);
      assert.ok(
        place.right <= place.inner.right && place.right >= place.inner.right - 2,
        `${what}: ends at ${place.right}, the screen at ${place.inner.right}`,
      );
    };
    await writeAndAsk(page, 'Frage: ');
    await check('a short prompt', false);
    await page.keyboard.press('Enter');
    await writeAndAsk(page, 'Eine längere Frage als die erste: ');
    await check('a longer one', false);
    await page.setViewport({ width: 600, height: 800 });
    await check('a narrower window', false);
    // A prompt that leaves less than the line's least width (8em).
    const { inner, em } = await placeOfLine(page);
    const glyph = await page.evaluate(() => {
      const probe = document.createRange();
      probe.selectNodeContents(/** @type {Node} */ (document.getElementById('output')?.lastChild));
      return probe.getBoundingClientRect().width / (probe.toString().length || 1);
    });
    await page.keyboard.press('Enter');
    await writeAndAsk(page, 'y'.repeat(Math.floor((inner.right - inner.left - 4 * em) / glyph)) + ':');
    await check('a prompt that leaves too little room', true);
    await done(page);
  });

  await test('a write keeps the focused typing line in view, and moves nothing else', async () => {
    const page = await consolePage(browser);
    await page.setViewport({ width: 1000, height: 400 });
    await writeAndAsk(page, 'Zeile\n'.repeat(60) + 'Frage: ');
    /** What of the page is in view, and where the typing line is in it. */
    const view = () =>
      page.evaluate(async () => {
        await /** @type {any} */ (window).steps.afterFrames();
        const { top, bottom } = /** @type {HTMLElement} */ (document.getElementById('line')).getBoundingClientRect();
        return { scrolled: window.scrollY, top, bottom, height: window.innerHeight };
      });
    // In view, to the pixel: scrolled to, an edge may stand a fraction out.
    const inView = (/** @type {{top: number, bottom: number, height: number}} */ place) =>
      place.top >= -1 && place.bottom <= place.height + 1;
    let now = await view();
    assert.ok(inView(now), `the typing line is out of view: ${JSON.stringify(now)}`);
    // In view at the bottom of the window: a write moves nothing.
    await page.evaluate((by) => window.scrollBy(0, by), now.bottom - now.height + 2);
    const before = await view();
    await call(page, 'write', '1');
    now = await view();
    assert.equal(now.scrolled, before.scrolled, 'a write scrolled a typing line that was in view');
    // A touch keyboard opens over the page as the typing line takes the
    // focus, or later: the visual viewport shrinks. Either way the line
    // comes back into view, 300 ms after the focus or at the change.
    await page.evaluate(() => {
      document.getElementById('screen')?.focus({ preventScroll: true });
      document.getElementById('line')?.focus();
      window.scrollTo(0, 0);
    });
    await advance(page, 299);
    assert.ok(!inView(await view()), 'the line came into view before the keyboard opened');
    await advance(page, 1);
    assert.ok(inView(await view()), 'the line is not in view 300 ms after the focus');
    await page.evaluate(() => {
      window.scrollTo(0, 0);
      window.visualViewport?.dispatchEvent(new Event('resize'));
    });
    assert.ok(inView(await view()), 'the line is not in view after the visual viewport changed');
    // The focus elsewhere, the reader scrolled up: a write leaves the view.
    await page.evaluate(() => {
      document.getElementById('screen')?.focus({ preventScroll: true });
      window.scrollTo(0, 0);
    });
    await call(page, 'write', '2');
    assert.equal((await view()).scrolled, 0, 'a write scrolled to the typing line without the focus');
    await done(page);
  });

  await test('the end hands back the last words, takes the typing line, and keys do nothing', async () => {
    const page = await consolePage(browser);
    await writeAndAsk(page, 'Frage: ');
    await page.keyboard.type('5');
    await call(page, 'write', '\nEnde\n');
    // The last words are handed back as the live log would say them, and
    // not said: the page says them with the end, or has them announced.
    assert.deepEqual(await call(page, 'end'), { hadFocus: true, lastWords: '\nEnde\n' });
    let now = await seen(page);
    assert.deepEqual(now.said, []);
    await call(page, 'announce', '\nEnde\n');
    now = await seen(page);
    assert.deepEqual(now.said, ['\nEnde\n']);
    assert.ok(now.hidden, 'the typing line and its keys are still there');
    // What was typed and not sent stays unsent, whatever the keys.
    await keyAt(page, 'line', { key: 'Enter' });
    await keyAt(page, 'line', { key: 'd', ctrlKey: true });
    await keyAt(page, 'line', { key: 'c', code: 'KeyC', ctrlKey: true });
    await paste(page, '1\n2\n');
    await page.evaluate(() => /** @type {HTMLFormElement} */ (document.getElementById('typing')).requestSubmit());
    now = await seen(page);
    assert.deepEqual(now.sent, []);
    assert.equal(now.interrupts, 0);
    assert.equal(now.screen, 'Frage: \nEnde\n');

    // Where the focus was elsewhere, the end says so.
    await call(page, 'start');
    await writeAndAsk(page, 'Frage: ');
    await page.evaluate(() => document.getElementById('screen')?.focus());
    assert.deepEqual(await call(page, 'end'), { hadFocus: false, lastWords: '' });
    // Last words too long to read out, cut to their end as an announcement.
    await call(page, 'start');
    await writeAndAsk(page, 'Frage: ');
    await call(page, 'write', `${'Zeile\n'.repeat(1000)}Ende\n`);
    const { lastWords } = await call(page, 'end');
    assert.ok(lastWords.startsWith(TOO_MUCH) && lastWords.endsWith('Zeile\nEnde\n') && lastWords.length < 600, lastWords.slice(0, 80));
    // A fresh start: an empty screen and log, the typing line back, and
    // its first question takes the focus again, named by it.
    await call(page, 'start');
    now = await seen(page);
    assert.deepEqual([now.screen, now.log, now.value, now.hidden], ['', '', '', false]);
    await writeAndAsk(page, 'Neu\nFrage: ');
    now = await seen(page);
    assert.deepEqual([now.said, now.name, now.focused], [['Neu\n'], 'Frage:', true]);
    await done(page);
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
    // A paste without a line end is typed, and sends nothing.
    await paste(page, '3');
    now = await seen(page);
    assert.deepEqual([now.sent.length, now.value], [2, 'c3']);
    // Ctrl+D sends what is typed without a line end; on an empty line, an
    // empty line: the end of input.
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyD');
    await page.keyboard.press('KeyD');
    await page.keyboard.up('Control');
    now = await seen(page);
    assert.deepEqual([now.sent.slice(2), now.value], [['c3', ''], '']);
    assert.equal(now.screen, 'Frage: 1a2\nb\nc3');
    // Ctrl+Z and Tab take the place of what is selected; Esc is the
    // browser's.
    await page.keyboard.type('1234');
    await page.evaluate(() => /** @type {HTMLInputElement} */ (document.getElementById('line')).setSelectionRange(1, 3));
    await keyAt(page, 'line', { key: 'z', code: 'KeyZ', ctrlKey: true });
    await page.evaluate(() => /** @type {HTMLInputElement} */ (document.getElementById('line')).setSelectionRange(0, 1));
    await keyAt(page, 'line', { key: 'Tab' });
    assert.equal((await seen(page)).value, '\t\u1e904');
    assert.equal(await keyAt(page, 'line', { key: 'Escape' }), false);
    // Ctrl+Shift+C copies what is selected in the typing line.
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', {
        value: { writeText: (/** @type {string} */ text) => Promise.resolve(Object.assign(window, { copied: text })) },
        configurable: true,
      });
      const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
      line.value = 'kopiert';
      line.setSelectionRange(2, 5);
    });
    await keyAt(page, 'line', { key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true });
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).copied), 'pie');
    // Text selected on the screen, the typing line keeping the focus with
    // nothing selected in it: Ctrl+Shift+C copies the screen's text, and
    // Ctrl+C is the browser's copy, which stops nothing.
    const selected = await page.evaluate(() => {
      const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
      line.setSelectionRange(0, 0);
      const text = /** @type {any} */ (window).steps.selectScreen();
      return document.activeElement === line && window.getSelection()?.toString() === text && text;
    });
    assert.equal(selected, 'Frage: 1a2\nb\nc3');
    await keyAt(page, 'line', { key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true });
    assert.equal(await keyAt(page, 'line', { key: 'c', code: 'KeyC', ctrlKey: true }), false);
    assert.deepEqual([await page.evaluate(() => /** @type {any} */ (window).copied), (await seen(page)).interrupts], [selected, 0]);
    // The focus gone to the screen, the typing line keeps a selection of
    // its own: what Ctrl+Shift+C copies there is the screen's.
    await page.evaluate(() => {
      /** @type {any} */ (window).copied = '';
      const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
      line.value = 'kopiert';
      line.setSelectionRange(2, 5);
      document.getElementById('screen')?.focus();
      /** @type {any} */ (window).steps.selectScreen();
    });
    await keyAt(page, 'screen', { key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true });
    assert.equal(await page.evaluate(() => /** @type {any} */ (window).copied), selected);
    await page.evaluate(() => {
      window.getSelection()?.removeAllRanges();
      const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
      line.focus();
      line.value = '';
    });
    // Ctrl+C with nothing selected stops the program; Ctrl+Shift+C with a
    // selection and no clipboard interface says, to be heard, that it
    // could not copy.
    assert.equal(await keyAt(page, 'line', { key: 'c', code: 'KeyC', ctrlKey: true }), true);
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
      const line = /** @type {HTMLInputElement} */ (document.getElementById('line'));
      line.value = 'kopiert';
      line.setSelectionRange(0, 4);
    });
    await keyAt(page, 'line', { key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true });
    now = await seen(page);
    assert.equal(now.interrupts, 1);
    assert.equal(now.said[now.said.length - 1], 'Kopieren ging nicht; Strg+C kopiert Markiertes auch.');
    await done(page);
  });

  await test('the keys are the console\'s only on the screen and its own buttons', async () => {
    const page = await consolePage(browser);
    await writeAndAsk(page, 'Frage: ');
    const ctrlC = { key: 'c', code: 'KeyC', ctrlKey: true };
    /** @type {[string, boolean][]} where Ctrl+C is pressed, and whether it stops the program */
    const places = [
      ['keys-hint', false], // the help
      ['restart', false],
      ['status', false],
      ['line', true],
      ['screen', true],
      ['ctrl-z', true],
      ['end-input', true],
    ];
    let interrupts = 0;
    for (const [place, stops] of places) {
      assert.equal(await keyAt(page, place, ctrlC), stops, `Ctrl+C at #${place} was taken: ${!stops}`);
      if (stops) interrupts++;
      assert.equal((await seen(page)).interrupts, interrupts, `Ctrl+C at #${place}`);
    }
    await done(page);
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
      await /** @type {any} */ (window).steps.afterFrames();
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
      /** @type {HTMLFormElement} */ (document.getElementById('typing')).requestSubmit();
    });
    for (const key of [{ key: 'Enter' }, { key: 'Tab' }, { key: 'c', code: 'KeyC', ctrlKey: true }]) {
      assert.equal(await keyAt(page, 'line', key), false, `${JSON.stringify(key)} was taken`);
    }
    await paste(page, '5\n');
    const now = await seen(page);
    assert.deepEqual([now.sent, now.interrupts, now.value], [[], 0, '1000']);
    await done(page);
  });
});
