// @ts-check
// What the page's browser cases (browser_*.test.mjs) share: the
// environment they need, the browser they hold open for a file's cases, the
// pages they open (each in a browser context of its own, closed after the
// case), the steps a user takes and the waits for the program's reads, the
// native program's bytes to compare with, the sessions typed, and the lanes
// of serve_page.py on which a case fails the server's requests. No case
// sleeps: every wait is for a condition, an event or the next frames, under
// a cap that names what it waited for; a case that is about one of the
// page's timers runs the page on the fake clock of fake_clock.mjs and
// moves it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { withChromium, withFirefox } from './chromium.mjs';
import { installClock } from './fake_clock.mjs';
import { pageState } from './page_state.mjs';
import { withWebKit } from './webkit.mjs';

// What the cases need from their environment, which .ci/web_test.sh,
// .ci/engines_test.sh and web/tests/hosts_test.sh set; run by hand, each
// one missing is named. ZINS_SITE_DIR only the cases need that deploy the
// site, make copies of it, or run WebKit; every case the others.
const NEEDED = {
  ZINS_PAGE_URL: 'the served page (set by web/tools/serve_page.py, which runs this file)',
  ZINS_SITE_DIR: 'the built site (build/web)',
  ZINS_NATIVE: "the native program whose bytes the page's must equal (build/test/zinsrechner)",
  ZINS_SCREENSHOTS: 'a folder for the screenshots',
};
/**
 * Throws naming each variable of `names` that the environment lacks.
 * @param {(keyof typeof NEEDED)[]} names
 */
function requireEnvironment(names) {
  const missing = names.filter((name) => !process.env[name]);
  if (missing.length > 0) {
    throw new Error(
      'the browser cases need these environment variables (CONTRIBUTING.md shows a whole command):\n' +
        missing.map((name) => `  ${name}: ${NEEDED[name]}`).join('\n'),
    );
  }
}
/**
 * The value of environment variable `name`, which a case needs.
 * @param {keyof typeof NEEDED} name
 * @returns {string}
 */
export function environment(name) {
  requireEnvironment([name]);
  return /** @type {string} */ (process.env[name]);
}
requireEnvironment(['ZINS_PAGE_URL', 'ZINS_NATIVE', 'ZINS_SCREENSHOTS']);
export const url = process.env.ZINS_PAGE_URL;
// chromium (every check), firefox or webkit (the sessions, the widths, a
// click and a paste: what needs no Chromium-only protocol).
export const engine = process.env.ZINS_ENGINE ?? 'chromium';
const nativeProgram = /** @type {string} */ (process.env.ZINS_NATIVE);
export const screenshotDir = /** @type {string} */ (process.env.ZINS_SCREENSHOTS);
const here = path.dirname(fileURLToPath(import.meta.url));
/** @typedef {import('puppeteer-core').Viewport} Viewport */
/** @type {Viewport} */
export const DESKTOP = { width: 1000, height: 800 };
/** @type {Viewport} */
export const PHONE = { width: 360, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
/** @type {Viewport} */
export const PHONE_SIDEWAYS = { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

// Each session: its steps (text typed, a key pressed, a paste, or a tap on
// a button), the keys as a terminal in line mode receives them, and lines
// the screen must show.
export const sessions = [
  {
    name: 'sample',
    steps: ['1000', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'],
    keys: '1000\n5\n30\nB\n',
    shows: ['Geben Sie das Kapital ein (in DM): 1000', 'Das Ergebnis sind 4.16667 DM', 'B drücken zum Beenden'],
  },
  {
    name: 'backspace',
    steps: ['1001', 'Backspace', '0', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'],
    keys: '1001\x7f0\n5\n30\nB\n',
    shows: ['Geben Sie das Kapital ein (in DM): 1000', 'Das Ergebnis sind 4.16667 DM'],
  },
  {
    // An emoji is one character: one Backspace erases it whole.
    name: 'emoji_erased',
    steps: ['😀', 'Backspace', '1000', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'],
    keys: '1000\n5\n30\nB\n',
    shows: ['Geben Sie das Kapital ein (in DM): 1000\n', 'Das Ergebnis sind 4.16667 DM'],
  },
  {
    // Each code point the code page lacks reaches the program as one "?",
    // as the echo shows: a thumb with a skin tone is two.
    name: 'emoji_sent',
    steps: ['👍🏽', 'Enter'],
    keys: '??\n',
    shows: ['Geben Sie das Kapital ein (in DM): ??\n', 'Das Ergebnis sind 0 DM'],
  },
  {
    // One rule in every engine, whatever its Unicode version and whether
    // it segments text: composed first (a decomposed "é" is one byte), then
    // a byte per code point. The echo is what was sent.
    name: 'code_page',
    steps: ['e\u0301 किताब a\u200cb 🇩🇪', 'Enter'],
    keys: '\u00e9 ????? a?b ??\n',
    shows: ['Geben Sie das Kapital ein (in DM): \u00e9 ????? a?b ??\n', 'Das Ergebnis sind 0 DM'],
  },
  {
    // A tab is typed, and one Backspace erases it.
    name: 'tab_erased',
    steps: ['Tab', 'Backspace', '1000', 'Tab', '5', 'Enter', '30', 'Enter', 'B', 'Enter'],
    keys: '\t\x7f1000\t5\n30\nB\n',
    shows: ['Geben Sie das Kapital ein (in DM): 1000\t5', 'Das Ergebnis sind 4.16667 DM'],
  },
  {
    name: 'ctrl_d',
    steps: ['1000', 'Enter', 'Control+KeyD'],
    keys: '1000\n\x04',
    shows: ['Das Ergebnis sind 0 DM'],
  },
  {
    name: 'ctrl_z_enter',
    steps: ['Control+KeyZ', 'Enter'],
    keys: '\x1a\n',
    shows: ['Geben Sie das Kapital ein (in DM): ^Z', 'Das Ergebnis sind 0 DM'],
  },
  {
    name: 'ctrl_z_midline',
    steps: ['1000 ', 'Control+KeyZ', '99 99', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'],
    keys: '1000 \x1a99 99\n5\n30\nB\n',
    shows: ['Geben Sie das Kapital ein (in DM): 1000 ^Z99 99', 'Das Ergebnis sind 4.16667 DM'],
  },
  {
    // Ctrl+Z erased is gone from the line, all of it.
    name: 'ctrl_z_erased',
    steps: ['1000', 'Control+KeyZ', 'Backspace', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'],
    keys: '1000\n5\n30\nB\n',
    shows: ['Das Ergebnis sind 4.16667 DM'],
  },
  {
    name: 'paste',
    steps: [{ paste: ' '.repeat(3000) + '1 2 3 B' }, 'Enter'],
    keys: ' '.repeat(3000) + '1 2 3 B\n',
    shows: ['Das Ergebnis sind 0.000166667 DM'],
  },
  {
    // Every line end in a paste sends the line.
    name: 'paste_lines',
    steps: [{ paste: '1000\n5\r\n30\n' }, 'B', 'Enter'],
    keys: '1000\n5\n30\nB\n',
    shows: ['Das Ergebnis sind 4.16667 DM'],
  },
  {
    // The buttons for what a touch keyboard lacks.
    name: 'taps',
    viewport: PHONE,
    steps: ['1000 ', { tap: '#ctrl-z' }, '99', 'Enter', '5', 'Enter', { tap: '#end-input' }],
    keys: '1000 \x1a99\n5\n\x04',
    shows: ['Geben Sie das Kapital ein (in DM): 1000 ^Z99', 'Das Ergebnis sind 0 DM'],
  },
];

// Named keys; anything else is typed as text.
const KEYS = new Set(['Enter', 'Backspace', 'Tab', 'Escape']);

/**
 * Fails the case with every problem it found, one a line: a case that
 * looks at several sides of one result names all that are wrong.
 * @param {string[]} problems
 */
export function assertNone(problems) {
  if (problems.length > 0) assert.fail(`\n  ${problems.join('\n  ')}`);
}

// How long a case waits for a condition before it fails: far longer than
// any of them takes on a loaded machine with two cores.
export const PATIENCE_MS = 20000;

/**
 * Waits until `condition` holds in the page; failing that within the cap,
 * fails with the condition's own text and what the page was in.
 */
export async function waitFor(page, condition, ...args) {
  try {
    await page.waitForFunction(condition, { timeout: PATIENCE_MS, polling: 10 }, ...args);
  } catch (error) {
    const given = args.length > 0 ? ` with ${JSON.stringify(args)}` : '';
    throw new Error(
      `waited ${PATIENCE_MS / 1000} s in vain for ${condition.toString()}${given}: ${error.message.split('\n')[0]}; the page: ${await pageState(page)}`,
    );
  }
}

// The next three animation frames in the page: by then it has done what a
// key, a paste or a new size asked of it, and fitted the typing line.
export const afterFrames = (page) =>
  page.evaluate(async () => {
    for (let frame = 0; frame < 3; frame++) await new Promise(requestAnimationFrame);
  });

// Moves the page's fake clock (fake_clock.mjs) on by `ms`.
export const advance = (page, ms) => page.evaluate((by) => /** @type {any} */ (window).advance(by), ms);

// The browser contexts (and pages) the running case opened, closed after
// it whatever its outcome (see browserCase).
/** @type {{close: () => Promise<void>}[]} */
export const contexts = [];

/**
 * Registers the case `name` with node's test runner: `run(t)`, after which
 * every browser context it opened is closed, whatever its outcome. Its
 * subtests (t.test) share them, so that stages of one page can be
 * subtests of their own.
 * @param {string} name
 * @param {{skip?: string | boolean} | ((t: import('node:test').TestContext) => Promise<void>)} options
 * @param {(t: import('node:test').TestContext) => Promise<void>} [run]
 */
export function browserCase(name, options, run) {
  const [given, body] = typeof options === 'function' ? [{}, options] : [options, run];
  test(name, given, async (t) => {
    try {
      await /** @type {(t: import('node:test').TestContext) => Promise<void>} */ (body)(t);
    } finally {
      for (const context of contexts.splice(0)) await context.close().catch(() => {});
    }
  });
}

/**
 * A page in a browser context of its own, closed after the case: no
 * worker, cache or permission of an earlier case reaches it. (WebKit's
 * driver has one window: its page is that window, opened afresh.)
 */
export async function freshPage(browser) {
  if (!browser.createBrowserContext) return browser.newPage();
  const context = await browser.createBrowserContext();
  contexts.push(context);
  return context.newPage();
}

// The program waits for input, or has ended.
export const settled = () => window.zins && (window.zins.waiting || window.zins.status !== null);

/**
 * A fresh page at `address`, of `viewport`'s size, once the program waits
 * or has ended; with `clock`, on the fake clock from before its first
 * script.
 */
export async function open(browser, viewport = DESKTOP, address = url, { clock = false } = {}) {
  const page = await freshPage(browser);
  if (clock) await page.evaluateOnNewDocument(installClock);
  // Firefox takes the size alone: no touch, no phone's pixel ratio.
  await page.setViewport(engine === 'chromium' ? viewport : { width: viewport.width, height: viewport.height });
  await page.goto(address);
  await waitFor(page, settled);
  return page;
}

// A policy header of before the page's parts were inline (script-src and
// style-src 'self' alone), which refuses the page's inline style and
// module: the page then takes both from their files.
export const OLDER_POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; frame-ancestors 'self'";

let lanes = 0;
/**
 * A lane of the served site, the case's own (serve_page.py): the site under
 * an address of its own, whose requests fail as the case sets its fault,
 * and whose policy header the case may set, through a request to the
 * server. Cases that fail requests so run in any
 * order and at once, each on its own lane.
 * @param {string} name the case's, in the lane's address
 */
export function lane(name) {
  const id = `${name.replace(/[^A-Za-z0-9]+/g, '-')}-${process.pid}-${lanes++}`;
  /**
   * @param {'faults' | 'policy'} what
   * @param {RequestInit} init
   */
  const ask = async (what, init) => {
    const control = new URL(`~${what}/${id}`, url).href;
    const response = await fetch(control, init);
    if (!response.ok) throw new Error(`serve_page.py refused ${init.method} ${control}: ${response.status}`);
  };
  return {
    url: new URL(`~${id}/`, url).href,
    /**
     * Fails the lane's requests as `fault` says ("FAULT PATTERN").
     * @param {string} fault
     */
    fail: (fault) => ask('faults', { method: 'PUT', body: fault }),
    /** Takes the fault away: held requests go on. */
    mend: () => ask('faults', { method: 'DELETE' }),
    /**
     * Sends `policy` as the lane's Content-Security-Policy header, in
     * place of the page's own, from now on.
     * @param {string} policy
     */
    sendPolicy: (policy) => ask('policy', { method: 'PUT', body: policy }),
  };
}

export async function step(page, action) {
  if (typeof action === 'object' && action.paste !== undefined) {
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      const paste = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      document.getElementById('line').dispatchEvent(paste);
    }, action.paste);
  } else if (typeof action === 'object' && action.click !== undefined) {
    await page.click(action.click);
  } else if (typeof action === 'object') {
    if (engine === 'chromium') await page.tap(action.tap);
    else await page.click(action.tap);
  } else if (action.startsWith('Control+')) {
    await page.keyboard.down('Control');
    await page.keyboard.press(action.slice('Control+'.length));
    await page.keyboard.up('Control');
  } else if (KEYS.has(action)) {
    await page.keyboard.press(action);
  } else {
    await page.keyboard.type(action);
  }
}

// Does `action` and, where it sends a line, waits until the program has
// read it and waits again or has ended.
export async function act(page, action) {
  const sends =
    action === 'Enter' ||
    action === 'Control+KeyD' ||
    (typeof action === 'object' && (action.tap === '#end-input' || /[\r\n]/.test(action.paste ?? '')));
  const reads = await page.evaluate(() => window.zins.reads);
  await step(page, action);
  if (!sends) return;
  try {
    await waitFor(
      page,
      (before) => window.zins.status !== null || (window.zins.reads > before && window.zins.waiting),
      reads,
    );
  } catch (error) {
    throw new Error(`after the step ${JSON.stringify(action)}, the program neither read it nor ended: ${error.message}`);
  }
}

/**
 * Where the page's bytes differ from the native program's: one message,
 * with both byte strings and the step that gave them; null where equal.
 * @param {number[] | Buffer} page
 * @param {Buffer} native
 * @param {string} step
 */
export function bytesDiffer(page, native, step) {
  const bytes = Buffer.from(page);
  if (bytes.equals(native)) return null;
  return `${step}: the bytes differ from the native program's:\n page:   ${JSON.stringify(bytes.toString('latin1'))}\n native: ${JSON.stringify(native.toString('latin1'))}`;
}

export function native(keys) {
  try {
    return {
      bytes: execFileSync('python3', [path.join(here, 'native_terminal.py'), nativeProgram], {
        input: Buffer.from(keys, 'latin1'),
      }),
      status: 0,
    };
  } catch (error) {
    return { bytes: error.stdout, status: error.status };
  }
}

export const state = (page) =>
  page.evaluate(async () => ({
    stdout: window.zins.stdout,
    status: window.zins.status,
    screen: await window.zins.screen(),
    said: document.getElementById('status').textContent,
    focus: document.activeElement ? document.activeElement.id || document.activeElement.tagName : null,
  }));

/**
 * Types `session`'s steps into `page`, whose program waits, until the
 * program ends: the page's state then, the native program's output for the
 * same keys, and where the bytes differ from it (null where equal), named
 * by `label`.
 */
export async function typeSession(page, session, label) {
  for (const action of session.steps) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  const result = await state(page);
  const expected = native(session.keys);
  return { result, expected, differ: bytesDiffer(result.stdout, expected.bytes, label) };
}

/** The sample session: 1000 DM at 5 % for 30 days, then B. */
export const SAMPLE = sessions.find((session) => session.name === 'sample');

// Types one session into a fresh page: the same bytes as the native program.
export async function runSession(browser, session) {
  const page = await open(browser, session.viewport);
  const { result, expected, differ } = await typeSession(page, session, `the session ${session.name}`);
  await page.screenshot({ path: path.join(screenshotDir, `${engine}_${session.name}.png`) });
  await page.close();

  const problems = [];
  if (differ) problems.push(differ);
  if (result.status !== expected.status) problems.push(`status ${result.status}, native ${expected.status}`);
  for (const line of session.shows) {
    if (!result.screen.includes(line)) problems.push(`the screen does not show ${JSON.stringify(line)}:\n${result.screen}`);
  }
  if (!result.said.includes(`Status ${expected.status}`)) problems.push(`the page says "${result.said}"`);
  assertNone(problems);
}

// The status line once the page has said that it failed or crashed.
export async function toldFailure(page) {
  await waitFor(page, () => ['failed', 'crashed'].includes(document.documentElement.dataset.state));
  return page.evaluate(
    () => ({
      state: document.documentElement.dataset.state,
      said: document.getElementById('status').textContent,
      reload: !document.getElementById('reload').hidden,
      focus: document.activeElement?.id ?? null,
      restart: !document.getElementById('restart').hidden,
      loading: !document.getElementById('loading').hidden,
      typing: !document.getElementById('line').hidden,
    }),
  );
}

/**
 * The program `wat` (WebAssembly text) describes; where `waits`, made able
 * to wait for input in fd_read, as the build makes zinsrechner.wasm.
 * @param {string} wat
 * @param {{waits?: boolean}} [options]
 */
export function watProgram(wat, { waits = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-wat-'));
  const file = path.join(dir, 'program.wasm');
  fs.writeFileSync(path.join(dir, 'program.wat'), wat);
  execFileSync('wat2wasm', [path.join(dir, 'program.wat'), '-o', file]);
  if (waits) {
    execFileSync('wasm-opt', [file, '--asyncify', '--pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read', '-o', file]);
  }
  const bytes = fs.readFileSync(file);
  fs.rmSync(dir, { recursive: true, force: true });
  return bytes;
}

// The page's script, named by its content.
export const SCRIPT = /\/page-\w+\.js$/;

/** @type {Viewport} */
export const NARROW = { width: 320, height: 640 }; // a 1280 px window at 400 % zoom

// Where the page's texts stand: for each, whether all of it lies inside the
// screen's box from left to right, and the page's and the screen's widths.
// With `select`, the last place of the first text is also selected, as a
// reader selects it with the mouse. (The program's text is in many text
// nodes, one a write: this is the one walk over them.)
/**
 * @param {string[]} texts
 * @param {boolean} [select]
 */
export function layoutOf(texts, select = false) {
  const screen = document.getElementById('screen');
  const output = document.getElementById('output');
  const box = screen.getBoundingClientRect();
  const nodes = [];
  const walker = document.createTreeWalker(output, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
  const whole = nodes.map((node) => node.textContent).join('');
  /** @type {(offset: number) => [Node, number]} */
  const place = (offset) => {
    for (const node of nodes) {
      if (offset <= node.textContent.length) return [node, offset];
      offset -= node.textContent.length;
    }
    return [nodes[nodes.length - 1], nodes[nodes.length - 1].textContent.length];
  };
  if (select) {
    const at = whole.lastIndexOf(texts[0]);
    const range = document.createRange();
    range.setStart(...place(at));
    range.setEnd(...place(at + texts[0].length));
    screen.focus();
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
  }
  const hidden = [];
  for (const text of texts) {
    const at = whole.lastIndexOf(text);
    if (at < 0) {
      hidden.push(`${text} (not on the screen)`);
      continue;
    }
    // Each word: spaces where a line wraps hang past its edge, unseen.
    for (const word of text.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(...place(at + word.index));
      range.setEnd(...place(at + word.index + word[0].length));
      const outside = [...range.getClientRects()].find(
        (rect) => rect.width > 0 && (rect.left < box.left - 0.5 || rect.right > box.right + 0.5),
      );
      if (outside) {
        hidden.push(`${word[0]} of ${text} (at ${outside.left.toFixed(0)}..${outside.right.toFixed(0)} px of ${box.left.toFixed(0)}..${box.right.toFixed(0)})`);
        break;
      }
    }
  }
  const line = document.getElementById('line').getBoundingClientRect();
  return {
    hidden,
    pageWidth: document.documentElement.scrollWidth,
    viewportWidth: window.innerWidth,
    screenScrolls: screen.scrollWidth > screen.clientWidth,
    line: line.width > 0 ? [line.left, line.right] : null,
    fontSizes: ['screen', 'status', 'ctrl-z', 'keys-hint'].map((id) => parseFloat(getComputedStyle(document.getElementById(id)).fontSize)),
  };
}


/**
 * Holds the browser that `withBrowser` opens from the first case to the
 * last: `browser` resolves once it is open, `close()` lets it close.
 * @param {(use: (browser: any) => Promise<void>) => Promise<void>} withBrowser
 */
function holdOpen(withBrowser) {
  /** @type {() => void} */
  let release = () => {};
  const released = new Promise((resolve) => {
    release = () => resolve(undefined);
  });
  /** @type {(browser: any) => void} */
  let opened = () => {};
  const browser = new Promise((resolve) => {
    opened = resolve;
  });
  const ended = withBrowser(async (open) => {
    opened(open);
    await released;
  });
  return { browser: Promise.race([browser, ended.then(() => Promise.reject(new Error('the browser did not open')))]), close: () => (release(), ended) };
}

/**
 * Opens the engine's browser (ZINS_ENGINE) before a file's cases and
 * closes it after them; the cases find it as `.browser` of what this
 * returns. Called once, at the top of a file of cases.
 */
export function useBrowser() {
  /** @type {Record<string, (use: (browser: any) => Promise<void>) => Promise<void>>} */
  const launch = {
    chromium: (use) => withChromium(use),
    firefox: (use) => withFirefox(use),
    webkit: (use) => withWebKit(environment('ZINS_SITE_DIR'), use),
  };
  /** @type {{browser: any}} */
  const handle = { browser: undefined };
  /** @type {ReturnType<typeof holdOpen> | undefined} */
  let held;
  before(async () => {
    fs.mkdirSync(screenshotDir, { recursive: true });
    held = holdOpen(launch[engine]);
    handle.browser = await held.browser;
  });
  after(async () => {
    await held?.close();
  });
  return handle;
}
