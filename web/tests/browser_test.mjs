// Uses the web page in a real browser (headless Chromium) as its users do,
// and checks each way in:
//  - sessions typed at the keyboard: the bytes the program wrote are those
//    the native program writes for the same keys on a terminal, and the
//    screen shows what it should;
//  - a phone held upright and sideways: nothing wider than the screen, the
//    typing line in view when the on-screen keyboard opens, taps for the
//    keys a touch keyboard lacks;
//  - a screen reader, through the accessibility tree; one announcement per
//    question, cut when too long, gone from the hidden log after a while;
//  - the keyboard alone: Esc then Tab leaves the typing line, the restart
//    can be reached;
//  - the end of a run: later keys neither restart nor erase;
//  - copying with Ctrl+C and Ctrl+Shift+C, and Ctrl+C without a selection;
//    without a clipboard interface, Ctrl+Shift+C says so;
//  - without a connection, under every address of the page;
//  - installable: an icon, a manifest Chromium accepts;
//  - axe-core's WCAG 2.1 A and AA rules on the desktop and the phone;
//  - failing to start, told in German within seconds by its cause: a file
//    missing (loaded once more first), of the wrong type or cut off, no
//    WebAssembly, a trap in the program;
//  - a host that stands still, fails (5xx) or stops in the middle of the
//    page: the kept page within seconds;
//  - a new version, from a host without Cache-Control: every file of it
//    on the next load;
//  - two copies of the page under two folders, one inside the other: each
//    works offline;
//  - site data blocked: the page runs, and loads once more at most.
// Each case is a test of node's test runner, on a browser context of its
// own (WebKit's driver has one window, which each case opens afresh), so
// that one that fails leaves the others standing. A case that is about one
// of the page's timers (an announcement's life, the start-up's patience)
// runs the page on the fake clock of fake_clock.mjs and moves it; no case
// sleeps, and every wait is for a condition, an event or the next frames,
// under a cap that names what it waited for.
// Screenshots of the phone and the desktop go to ZINS_SCREENSHOTS.
//
// A case that makes the server fail requests does so on a lane of its own
// (serve_page.py's, see lane()), so that the cases run in any order.
//
// Usage: ZINS_PAGE_URL=URL ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM \
//   ZINS_SCREENSHOTS=DIR node --test browser_test.mjs
// (ZINS_SITE_DIR: the folder served; ZINS_NATIVE: the native program the
// sessions are compared with. --test-name-pattern=REGEX runs the cases it
// names.)
// Needs puppeteer-core and axe-core (npm) and Chromium at /usr/bin/chromium.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { changedBehaviours, removalScript, siteRunningFirst } from './baseline_apis.mjs';
import { withChromium, withFirefox } from './chromium.mjs';
import { deploySite } from './deploy_site.mjs';
import { installClock } from './fake_clock.mjs';
import { withWebKit } from './webkit.mjs';

// What the cases need from their environment, which .ci/web_test.sh,
// .ci/engines_test.sh and web/tests/hosts_test.sh set; run by hand, each
// one missing is named. The first three every case needs; the others only
// the cases that deploy the site or turn on a fault of the server.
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
      'browser_test.mjs needs these environment variables (CONTRIBUTING.md shows a whole command):\n' +
        missing.map((name) => `  ${name}: ${NEEDED[name]}`).join('\n'),
    );
  }
}
/**
 * The value of environment variable `name`, which a case needs.
 * @param {keyof typeof NEEDED} name
 * @returns {string}
 */
function environment(name) {
  requireEnvironment([name]);
  return /** @type {string} */ (process.env[name]);
}
requireEnvironment(['ZINS_PAGE_URL', 'ZINS_NATIVE', 'ZINS_SCREENSHOTS']);
const url = process.env.ZINS_PAGE_URL;
// chromium (every check), firefox or webkit (the sessions, the widths, a
// click and a paste: what needs no Chromium-only protocol).
const engine = process.env.ZINS_ENGINE ?? 'chromium';
const nativeProgram = /** @type {string} */ (process.env.ZINS_NATIVE);
const screenshotDir = /** @type {string} */ (process.env.ZINS_SCREENSHOTS);
const here = path.dirname(fileURLToPath(import.meta.url));
const axeSource = fs.readFileSync(new URL(import.meta.resolve('axe-core/axe.min.js')), 'utf8');

/** @typedef {import('puppeteer-core').Viewport} Viewport */
/** @type {Viewport} */
const DESKTOP = { width: 1000, height: 800 };
/** @type {Viewport} */
const PHONE = { width: 360, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
/** @type {Viewport} */
const PHONE_SIDEWAYS = { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

// Each session: its steps (text typed, a key pressed, a paste, or a tap on
// a button), the keys as a terminal in line mode receives them, and lines
// the screen must show.
const sessions = [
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
function assertNone(problems) {
  if (problems.length > 0) assert.fail(`\n  ${problems.join('\n  ')}`);
}

// How long a case waits for a condition before it fails: far longer than
// any of them takes on a loaded machine with two cores.
const PATIENCE_MS = 20000;

/**
 * Waits until `condition` holds in the page; failing that within the cap,
 * fails with the condition's own text.
 */
async function waitFor(page, condition, ...args) {
  try {
    await page.waitForFunction(condition, { timeout: PATIENCE_MS, polling: 10 }, ...args);
  } catch (error) {
    const given = args.length > 0 ? ` with ${JSON.stringify(args)}` : '';
    throw new Error(`waited ${PATIENCE_MS / 1000} s in vain for ${condition.toString()}${given}: ${error.message.split('\n')[0]}`);
  }
}

// The next three animation frames in the page: by then it has done what a
// key, a paste or a new size asked of it, and fitted the typing line.
const afterFrames = (page) =>
  page.evaluate(async () => {
    for (let frame = 0; frame < 3; frame++) await new Promise(requestAnimationFrame);
  });

// Moves the page's fake clock (fake_clock.mjs) on by `ms`.
const advance = (page, ms) => page.evaluate((by) => /** @type {any} */ (window).advance(by), ms);

// The browser contexts (and pages) the running case opened, closed after
// it whatever its outcome.
/** @type {{close: () => Promise<void>}[]} */
const contexts = [];
afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close().catch(() => {});
});

/**
 * A page in a browser context of its own, closed after the case: no
 * worker, cache or permission of an earlier case reaches it. (WebKit's
 * driver has one window: its page is that window, opened afresh.)
 */
async function freshPage(browser) {
  if (!browser.createBrowserContext) return browser.newPage();
  const context = await browser.createBrowserContext();
  contexts.push(context);
  return context.newPage();
}

// The program waits for input, or has ended.
const settled = () => window.zins && (window.zins.waiting || window.zins.status !== null);

/**
 * A fresh page at `address`, of `viewport`'s size, once the program waits
 * or has ended; with `clock`, on the fake clock from before its first
 * script.
 */
/**
 * `address` asking the page to keep the program's bytes for the check
 * (#aufzeichnen), unless it has a fragment of its own.
 * @param {string} address
 */
const recorded = (address) => (address.includes('#') ? address : `${address}#aufzeichnen`);

async function open(browser, viewport = DESKTOP, address = url, { clock = false } = {}) {
  const page = await freshPage(browser);
  if (clock) await page.evaluateOnNewDocument(installClock);
  // Firefox takes the size alone: no touch, no phone's pixel ratio.
  await page.setViewport(engine === 'chromium' ? viewport : { width: viewport.width, height: viewport.height });
  await page.goto(recorded(address));
  await waitFor(page, settled);
  return page;
}

let lanes = 0;
/**
 * A lane of the served site, the case's own (serve_page.py): the site under
 * an address of its own, whose requests fail as the case sets its fault,
 * through a request to the server. Cases that fail requests so run in any
 * order and at once, each on its own lane.
 * @param {string} name the case's, in the lane's address
 */
function lane(name) {
  const id = `${name.replace(/[^A-Za-z0-9]+/g, '-')}-${process.pid}-${lanes++}`;
  const control = new URL(`~faults/${id}`, url).href;
  /** @param {RequestInit} init */
  const ask = async (init) => {
    const response = await fetch(control, init);
    if (!response.ok) throw new Error(`serve_page.py refused ${init.method} ${control}: ${response.status}`);
  };
  return {
    url: new URL(`~${id}/`, url).href,
    /**
     * Fails the lane's requests as `fault` says ("FAULT PATTERN").
     * @param {string} fault
     */
    fail: (fault) => ask({ method: 'PUT', body: fault }),
    /** Takes the fault away: held requests go on. */
    mend: () => ask({ method: 'DELETE' }),
  };
}

async function step(page, action) {
  if (typeof action === 'object' && action.paste !== undefined) {
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      const paste = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      document.getElementById('line').dispatchEvent(paste);
    }, action.paste);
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
async function act(page, action) {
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
function bytesDiffer(page, native, step) {
  const bytes = Buffer.from(page);
  if (bytes.equals(native)) return null;
  return `${step}: the bytes differ from the native program's:\n page:   ${JSON.stringify(bytes.toString('latin1'))}\n native: ${JSON.stringify(native.toString('latin1'))}`;
}

function native(keys) {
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

const state = (page) =>
  page.evaluate(async () => ({
    stdout: window.zins.stdout,
    status: window.zins.status,
    screen: await window.zins.screen(),
    said: document.getElementById('status').textContent,
    focus: document.activeElement ? document.activeElement.id || document.activeElement.tagName : null,
  }));

// Types one session into a fresh page: the same bytes as the native program.
async function runSession(browser, session) {
  const page = await open(browser, session.viewport);
  for (const action of session.steps) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  const result = await state(page);
  await page.screenshot({ path: path.join(screenshotDir, `${engine}_${session.name}.png`) });
  await page.close();

  const expected = native(session.keys);
  const problems = [];
  const differ = bytesDiffer(result.stdout, expected.bytes, `the session ${session.name}`);
  if (differ) problems.push(differ);
  if (result.status !== expected.status) problems.push(`status ${result.status}, native ${expected.status}`);
  for (const line of session.shows) {
    if (!result.screen.includes(line)) problems.push(`the screen does not show ${JSON.stringify(line)}:\n${result.screen}`);
  }
  if (!result.said.includes(`Status ${expected.status}`)) problems.push(`the page says "${result.said}"`);
  assertNone(problems);
}

// The accessibility tree as text: every node's role, name and value, one
// a line; then the text a screen reader reads, all text nodes in order.
async function accessibilityText(page) {
  const client = await page.createCDPSession();
  const { nodes } = await client.send('Accessibility.getFullAXTree');
  await client.detach();
  const shown = nodes.filter((node) => !node.ignored);
  const roles = shown.map((node) => [node.role?.value, node.name?.value, node.value?.value].filter(Boolean).join(' | '));
  const text = shown.filter((node) => node.role?.value === 'StaticText').map((node) => node.name?.value ?? '');
  return `${roles.join('\n')}\n${text.join('')}`;
}

// A screen reader gets the program's text as text, and a German name for
// the typing place.
async function screenReader(browser) {
  const page = await open(browser, DESKTOP, url, { clock: true });
  const problems = [];
  // The banner and the first prompt are announced 1.5 s after the page has
  // loaded, not before, and only then does the prompt name the typing line
  // (a focus that comes with the page's own may be taken in silence); the
  // answers come after that.
  const loading = await accessibilityText(page);
  if (!/^textbox \| Eingabe$/m.test(loading)) problems.push(`the typing line is named before the page has loaded:\n${loading}`);
  await advance(page, 1499);
  const early = await page.evaluate(() => document.getElementById('announce').childElementCount);
  if (early !== 0) problems.push(`${early} announcements before 1.5 s after the load`);
  await advance(page, 1);
  const during = await accessibilityText(page);
  if (!/textbox \| Geben Sie das Kapital ein \(in DM\):/.test(during)) {
    problems.push(`no textbox named by the prompt:\n${during}`);
  }
  if (!/^region \| Bildschirm des Programms/m.test(during)) problems.push('no region named "Bildschirm des Programms"');
  if (!/^log$/m.test(during)) problems.push(`no live log for what is new:\n${during}`);
  const first = await page.$eval('#announce', (log) => log.textContent);
  if (!/Willkommen[^]*Geben Sie das Kapital ein \(in DM\): $/.test(first)) problems.push(`the first announcement: ${JSON.stringify(first)}`);
  await waitFor(page, () => document.getElementById('announce').childElementCount > 0);
  for (const action of ['1000', 'Enter', '5', 'Enter', '30', 'Enter']) await act(page, action);
  const after = await accessibilityText(page);
  for (const text of [
    'Z I N S B E R E C H N U N G S P R O G R A M M',
    'Willkommen beim Zinsberechnungsprogramm!',
    'Geben Sie das Kapital ein (in DM): 1000',
    'Geben Sie den Zinsatz ein (in  %): 5',
    'Geben Sie die Tage ein:            30',
    'Das Ergebnis sind 4.16667 DM',
    'B drücken zum Beenden',
  ]) {
    if (!after.includes(text)) problems.push(`the accessibility tree lacks ${JSON.stringify(text)}`);
  }
  // The live log holds what the program wrote last, not the screen from
  // the top, and never what was typed.
  const announced = await page.$eval('#announce', (log) => [...log.children].map((entry) => entry.textContent));
  const latest = announced[announced.length - 1] ?? '';
  if (!latest.includes('Das Ergebnis sind 4.16667 DM') || latest.includes('Z I N S') || latest.includes('30')) {
    problems.push(`the live log's last entry: ${JSON.stringify(latest)}`);
  }
  if (announced.some((entry) => /^(1000|5|30)\n?$/.test(entry))) problems.push('an answer typed is in the live log');
  // A copy of the screen holds the program's text and the answers alone.
  const copied = await page.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('screen'));
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
    const text = window.getSelection().toString();
    window.getSelection().removeAllRanges();
    document.getElementById('line').focus();
    return text;
  });
  if (copied !== (await page.evaluate(() => window.zins.screen()))) problems.push(`a copy of the screen holds more: ${JSON.stringify(copied.slice(-80))}`);
  await act(page, 'B');
  await act(page, 'Enter');
  const ended = await accessibilityText(page);
  const focused = await page.evaluate(() => document.activeElement?.id);
  if (focused !== 'status' || !ended.includes('Das Programm ist beendet (Status 0).')) {
    problems.push(`the end is not where a screen reader reads it (the focus is on ${focused}):\n${ended}`);
  }
  await page.close();
  assertNone(problems);
}

// The keyboard alone: Tab types, Esc then Tab leaves, Shift+Tab comes back,
// and after the end Tab reaches "Neu starten", which starts afresh.
async function keyboardAlone(browser) {
  const page = await open(browser);
  const problems = [];
  const focus = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
  if ((await focus()) !== 'line') problems.push(`the typing line has no focus at the start: ${await focus()}`);
  await page.keyboard.press('Tab');
  if ((await focus()) !== 'line') problems.push('Tab left the typing line instead of typing');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  if ((await focus()) !== 'ctrl-z') problems.push(`Esc, Tab went to ${await focus()}, not the next button`);
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  if ((await focus()) !== 'line') problems.push(`Shift+Tab from the buttons went to ${await focus()}`);
  for (const action of ['1000 5 30 B', 'Enter']) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  for (let i = 0; i < 4 && (await focus()) !== 'restart'; i++) await page.keyboard.press('Tab');
  if ((await focus()) !== 'restart') problems.push('Tab never reached "Neu starten"');
  await page.keyboard.press('Enter');
  try {
    await waitFor(page, () => window.zins.status === null && window.zins.waiting);
    const screen = await page.evaluate(() => window.zins.screen());
    if (screen.includes('Das Ergebnis')) problems.push(`the screen after the restart:\n${screen}`);
    if ((await focus()) !== 'line') problems.push(`after the restart the focus is on ${await focus()}`);
  } catch (error) {
    problems.push(`"Neu starten" did not start the program: ${error.message}`);
  }
  await page.close();
  assertNone(problems);
}

// Keys typed after an early end neither restart nor erase.
async function endKeepsTheScreen(browser) {
  const page = await open(browser);
  const problems = [];
  for (const action of ['1000,50', 'Enter']) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  const before = await state(page);
  for (const key of ['B', 'Enter', '5', 'Enter', ' ']) await step(page, key);
  await afterFrames(page);
  const after = await state(page);
  if (after.screen !== before.screen) problems.push(`the screen changed after the end:\n${after.screen}`);
  if (!after.screen.includes('Das Ergebnis sind 0 DM')) problems.push('the result is gone');
  if (after.status !== 0 || after.stdout.length !== before.stdout.length) problems.push('the program ran again');
  if (after.focus === 'restart') problems.push('the focus went to "Neu starten"');
  await page.close();
  assertNone(problems);
}

// Last words written without a wait (after "1000,50" the comma fails
// every later read): where the status line takes the focus, they lead it,
// unseen, before the news of the end, and stay out of the live log, so
// that a screen reader says them once, in the screen's order; where the
// focus is elsewhere and stays, the live log says them.
async function lastWords(browser) {
  const problems = [];
  const words = ['Geben Sie den Zinsatz ein', 'Das Ergebnis sind 0 DM', 'B drücken zum Beenden'];
  const heard = (page) =>
    page.evaluate(() => ({
      status: document.getElementById('status').textContent,
      // What of it takes room on the screen: its text nodes and elements
      // larger than a pixel.
      seen: [...document.getElementById('status').childNodes]
        .filter((node) => !(node instanceof HTMLElement) || node.getBoundingClientRect().width * node.getBoundingClientRect().height > 1)
        .map((node) => node.textContent)
        .join(''),
      focus: document.activeElement?.id ?? null,
      log: [...document.getElementById('announce').children].map((entry) => entry.textContent).join(' | '),
    }));
  // On the fake clock, moved past the wait after the load, from which on
  // the page announces.
  const typed = await open(browser, DESKTOP, url, { clock: true });
  await advance(typed, 1500);
  for (const action of ['1000,50', 'Enter']) await act(typed, action);
  await waitFor(typed, () => window.zins.status !== null);
  const onFocus = await heard(typed);
  await typed.screenshot({ path: path.join(screenshotDir, 'last_words.png') });
  const places = [...words, 'Das Programm ist beendet (Status 0).'].map((text) => onFocus.status.indexOf(text));
  if (onFocus.focus !== 'status') problems.push(`the focus went to ${onFocus.focus}`);
  if (places.some((at, i) => at < 0 || (i > 0 && at < places[i - 1]))) {
    problems.push(`the status line says, out of the screen's order: ${JSON.stringify(onFocus.status)}`);
  }
  if (onFocus.seen.trim() !== 'Das Programm ist beendet (Status 0).') problems.push(`the status line shows ${JSON.stringify(onFocus.seen)}`);
  if (words.some((text) => onFocus.log.includes(text))) problems.push(`the live log says them too: ${JSON.stringify(onFocus.log)}`);

  // The same line sent while the focus is on the hint, as a touch
  // keyboard's send button leaves it.
  const elsewhere = await open(browser, DESKTOP, url, { clock: true });
  await advance(elsewhere, 1500);
  await elsewhere.type('#line', '1000,50');
  await elsewhere.evaluate(() => {
    /** @type {HTMLElement} */ (document.querySelector('#keys-hint summary')).focus();
    /** @type {HTMLFormElement} */ (document.getElementById('typing')).requestSubmit();
  });
  await waitFor(elsewhere, () => window.zins.status !== null);
  const inLog = await heard(elsewhere);
  if (inLog.focus === 'status') problems.push('with the focus elsewhere, the status line took it');
  if (!words.every((text) => inLog.log.includes(text))) problems.push(`with the focus elsewhere, the live log says ${JSON.stringify(inLog.log)}`);
  if (inLog.status !== 'Das Programm ist beendet (Status 0).') problems.push(`with the focus elsewhere, the status line says ${JSON.stringify(inLog.status)}`);
  assertNone(problems);
}

// Ctrl+C and Ctrl+Shift+C copy a selection; Ctrl+C without one stops the
// program, as on a terminal.
async function copying(browser) {
  const page = await open(browser);
  await page
    .browserContext()
    .overridePermissions(new URL(url).origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const problems = [];
  for (const action of ['1000 5 30', 'Enter']) await act(page, action);
  const selectResult = () => page.evaluate(layoutOf, ['4.16667'], true);
  for (const shift of [false, true]) {
    await page.evaluate(() => navigator.clipboard.writeText('nothing yet'));
    await selectResult();
    await page.keyboard.down('Control');
    if (shift) await page.keyboard.down('Shift');
    await page.keyboard.press('KeyC');
    if (shift) await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    if (copied !== '4.16667') problems.push(`${shift ? 'Ctrl+Shift+C' : 'Ctrl+C'} copied ${JSON.stringify(copied)}`);
  }
  if ((await state(page)).status !== null) problems.push('copying stopped the program');
  await page.evaluate(() => {
    window.getSelection().removeAllRanges();
    document.getElementById('line').focus();
  });
  await step(page, 'Control+KeyC');
  try {
    await waitFor(page, () => window.zins.status !== null);
    const after = await state(page);
    if (after.status !== 130) problems.push(`Ctrl+C ended with status ${after.status}`);
    if (!after.said.includes('Strg+C')) problems.push(`the page says "${after.said}"`);
  } catch {
    problems.push('Ctrl+C without a selection did not stop the program');
  }
  await page.close();

  // Over plain http on another host, or where a browser withholds it,
  // there is no clipboard interface: Ctrl+Shift+C says so, to be heard.
  const bare = await freshPage(browser);
  await bare.evaluateOnNewDocument(() => {
    Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
  });
  await bare.goto(url);
  await waitFor(bare, settled);
  await bare.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('output'));
    document.getElementById('screen').focus();
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
  });
  await bare.keyboard.down('Control');
  await bare.keyboard.down('Shift');
  await bare.keyboard.press('KeyC');
  await bare.keyboard.up('Shift');
  await bare.keyboard.up('Control');
  const heard = await bare.evaluate(() => document.getElementById('announce').textContent);
  if (!heard.includes('Kopieren ging nicht')) problems.push(`without a clipboard, the log says ${JSON.stringify(heard)}`);
  await bare.close();
  assertNone(problems);
}

/**
 * A program that writes `lines` lines, each in a write of its own, then
 * waits for a line, and ends: an answer far too long to read out.
 * @param {number} lines
 */
function talkativeProgram(lines) {
  return watProgram(
    `(module
  (import "wasi_snapshot_preview1" "fd_write" (func $write (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_read" (func $read (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 1)
  (data (i32.const 0) "\\08\\00\\00\\00\\0c\\00\\00\\00Eine Zeile\\0d\\0a")
  (data (i32.const 32) "\\40\\00\\00\\00\\10\\00\\00\\00")
  (func (export "_start") (local $i i32)
    (loop $more
      (drop (call $write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 28)))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br_if $more (i32.lt_u (local.get $i) (i32.const ${lines}))))
    (drop (call $read (i32.const 0) (i32.const 32) (i32.const 1) (i32.const 28)))))
`,
    { waits: true },
  );
}

// A screen reader hears each question once: a program that writes 10,000
// lines before it waits makes one announcement, cut to its end with a
// note, and an announcement leaves the hidden log 7 s after it came. On
// the fake clock: the 1.5 s after the load and the 7 s are moved, not
// waited for.
async function oncePerQuestion(browser) {
  const problems = [];
  const talk = talkativeProgram(10000);
  const page = await freshPage(browser); // no worker answers for the program
  await page.evaluateOnNewDocument(installClock);
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (/\.wasm$/.test(request.url())) void request.respond({ status: 200, contentType: 'application/wasm', body: talk });
    else void request.continue();
  });
  await page.goto(url);
  await waitFor(page, settled);
  await advance(page, 1500);
  await waitFor(page, () => document.getElementById('announce').childElementCount > 0);
  const said = await page.evaluate(() => [...document.getElementById('announce').children].map((p) => p.textContent));
  const lines = (await page.evaluate(() => window.zins.screen())).split('Eine Zeile').length - 1;
  if (lines !== 10000) problems.push(`the screen shows ${lines} lines, not 10000`);
  if (said.length !== 1) problems.push(`${said.length} announcements, not one`);
  if (!said[0]?.startsWith('Mehr Ausgabe, als sich vorlesen lässt') || said[0].length > 600) {
    problems.push(`the announcement: ${JSON.stringify(said[0]?.slice(0, 200))} (${said[0]?.length} characters)`);
  }
  const left = () => page.evaluate(() => document.getElementById('announce').childElementCount);
  await advance(page, 6999);
  if ((await left()) !== 1) problems.push('the announcement left the hidden log before 7 s');
  await advance(page, 1);
  if ((await left()) !== 0) problems.push('the announcement stays in the hidden log after 7 s');
  assertNone(problems);
}

// A phone held upright and sideways, its on-screen keyboard open: the
// typing line stays in view. (How the dialogue fits a phone is in the
// width table.)
/** @type {[string, Viewport][]} */
const PHONES = [
  ['upright', PHONE],
  ['sideways', PHONE_SIDEWAYS],
];

/**
 * @param {import('puppeteer-core').Browser} browser
 * @param {[string, Viewport]} phone
 */
async function phone(browser, [name, viewport]) {
  const page = await open(browser, viewport);
  for (const action of ['1000', 'Enter', '5', 'Enter']) await act(page, action);
  // The on-screen keyboard takes the lower half of the screen: the resize
  // is handled, and the line fitted, in the frames that follow it.
  await page.setViewport({ ...viewport, height: Math.round(viewport.height / 2) });
  await afterFrames(page);
  const line = await page.evaluate(() => {
    const box = document.getElementById('line').getBoundingClientRect();
    return { top: box.top, bottom: box.bottom, height: window.innerHeight };
  });
  assert.ok(
    line.top >= 0 && line.bottom <= line.height,
    `${name}: with the keyboard open the typing line is at ${line.top}..${line.bottom} of ${line.height} px`,
  );
  await page.setViewport(viewport);
  await act(page, '30');
  await act(page, 'Enter');
  await page.screenshot({ path: path.join(screenshotDir, `phone_${name}.png`) });
}

// Where scrollIntoView reads its options as true (Safari and iOS before
// 14), the typing line still stays in view without jumping: on a screen
// shorter than the dialogue, each write scrolls the page only as far as the
// line needs, so that it stays at the bottom of the view, never at the top.
async function scrollingAsSafari13(browser) {
  const behaviours = changedBehaviours('safari', 13);
  assert.equal(behaviours.length, 1, 'the compatibility data no longer says Safari 13 took no options');
  const folder = 'wie-safari-13';
  siteRunningFirst(environment('ZINS_SITE_DIR'), folder, removalScript([], false, behaviours));
  const problems = [];
  const page = await open(browser, { width: 360, height: 320 }, `${url}${folder}/`);
  try {
    for (const action of ['1000', 'Enter', '5', 'Enter', '30', 'Enter']) {
      await act(page, action);
      await afterFrames(page);
      const place = await page.evaluate(() => {
        const box = document.getElementById('line').getBoundingClientRect();
        return { top: box.top, bottom: box.bottom, height: window.innerHeight, scrolled: window.scrollY };
      });
      if (place.top < 0 || place.bottom > place.height) {
        problems.push(`after ${action}: the typing line is at ${place.top}..${place.bottom} of ${place.height} px`);
      } else if (place.scrolled > 0 && place.bottom < place.height / 2) {
        problems.push(`after ${action}: the page scrolled the typing line up to ${place.top} px, not just into view`);
      }
    }
    const removed = await page.evaluate(() => window.zinsRemoved);
    if (!removed.includes('Element.scrollIntoView without options_parameter')) problems.push(`emulated: ${removed}`);
  } finally {
    await page.close();
    fs.rmSync(path.join(environment('ZINS_SITE_DIR'), folder), { recursive: true, force: true });
  }
  assertNone(problems);
}

// axe-core's WCAG 2.1 A and AA rules, while the program waits and after its end.
/** @type {[string, Viewport][]} */
const AXE_SCREENS = [
  ['desktop', DESKTOP],
  ['phone', PHONE],
];

/**
 * @param {import('puppeteer-core').Browser} browser
 * @param {[string, Viewport]} screen
 */
async function axeRules(browser, [name, viewport]) {
  const problems = [];
  const page = await open(browser, viewport);
  await page.evaluate(axeSource);
  const run = () =>
    page.evaluate(async () => {
      const result = await window.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      });
      return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
    });
  for (const violation of await run()) problems.push(`${name}, waiting: ${violation}`);
  for (const action of ['1000 5 30 B', 'Enter']) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  for (const violation of await run()) problems.push(`${name}, ended: ${violation}`);
  if (name === 'desktop') await page.screenshot({ path: path.join(screenshotDir, 'desktop.png') });
  assertNone(problems);
}

// Waits until the offline worker has installed and controls `page`.
async function workerInControl(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await waitFor(page, () => navigator.serviceWorker.controller !== null);
}

// Once loaded, every address of the page works without a connection.
async function offline(browser) {
  const problems = [];
  const site = lane('offline');
  const page = await open(browser, DESKTOP, site.url);
  await workerInControl(page);
  // The page's offline mode leaves the worker's requests alone: the server
  // fails them, so that only the kept files can answer.
  await page.setOfflineMode(true);
  await site.fail('503 .');
  const home = site.url;
  for (const address of [home, `${home}?ref=mail`, `${home}#ende`, `${home}index.html`, `${home}index.html?x=1`]) {
    try {
      await page.goto(address);
      await waitFor(page, () => window.zins && window.zins.waiting);
      const screen = await page.evaluate(() => window.zins.screen());
      if (!screen.includes('Geben Sie das Kapital ein (in DM):')) problems.push(`${address}: the screen:\n${screen}`);
    } catch (error) {
      problems.push(`${address}: ${error.message.split('\n')[0]}`);
    }
  }
  await site.mend();
  await page.screenshot({ path: path.join(screenshotDir, 'offline.png') });
  await page.close();
  assertNone(problems);
}

// A page taken down (404, 410) is the server's word: the kept copy does not
// answer for it, as it does for a server error or no connection.
async function withdrawnPage(browser) {
  const problems = [];
  const site = lane('withdrawn');
  const page = await freshPage(browser);
  await page.goto(site.url);
  await waitFor(page, settled);
  await workerInControl(page);
  for (const status of [404, 410]) {
    await site.fail(`${status} ^/$`);
    try {
      const response = await page.goto(`${site.url}?zurueckgezogen-${status}`);
      const shown = await page.evaluate(() => ({ program: Boolean(window.zins), text: document.body.innerText }));
      if (response?.status() !== status) problems.push(`${status}: the page came with status ${response?.status()}`);
      if (shown.program) problems.push(`${status}: the kept page answered: ${JSON.stringify(shown.text.slice(0, 80))}`);
    } catch (error) {
      problems.push(`${status}: ${error.message.split('\n')[0]}`);
    } finally {
      await site.mend();
    }
  }
  assertNone(problems);
}

// Caches of the earlier naming ("zinsrechner-VERSION") that hold this
// copy's page go once the worker takes over; one of another copy stays.
async function oldCaches(browser) {
  const problems = [];
  const page = await freshPage(browser);
  const scope = new URL(url).href;
  // Made as the page starts, long before the worker installs.
  await page.evaluateOnNewDocument((own) => {
    void (async () => {
      await (await caches.open('zinsrechner-0123456789abcdef')).put(own, new Response('alte Seite'));
      await (await caches.open('zinsrechner-fedcba9876543210')).put(`${own}andere-kopie/`, new Response('andere Kopie'));
    })();
  }, scope);
  await page.goto(url);
  await waitFor(page, settled);
  await workerInControl(page);
  const names = await page.evaluate(() => caches.keys());
  if (names.includes('zinsrechner-0123456789abcdef')) problems.push(`the old cache of this copy stayed: ${names.join(', ')}`);
  if (!names.includes('zinsrechner-fedcba9876543210')) problems.push(`the old cache of another copy went: ${names.join(', ')}`);
  if (!names.some((name) => name.startsWith(`zinsrechner ${scope} `))) problems.push(`no cache of this version: ${names.join(', ')}`);
  assertNone(problems);
}

// An icon, a manifest Chromium accepts, and no address that fails.
async function installable(browser) {
  const problems = [];
  // The browser's own context: one of the case's own is private, where
  // nothing is installable.
  const page = await browser.newPage();
  contexts.push(page);
  const failed = [];
  page.on('response', (response) => {
    if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
  });
  await page.goto(url);
  await waitFor(page, settled);
  const client = await page.createCDPSession();
  const { installabilityErrors } = await client.send('Page.getInstallabilityErrors');
  for (const error of installabilityErrors) problems.push(`not installable: ${error.errorId}`);
  const manifest = await client.send('Page.getAppManifest');
  if (manifest.errors.length > 0) problems.push(`manifest: ${JSON.stringify(manifest.errors)}`);
  await client.detach();
  problems.push(...failed.map((f) => `failed: ${f}`));
  await page.close();
  assertNone(problems);
}

// The status line once the page has said that it failed or crashed.
async function toldFailure(page) {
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
function watProgram(wat, { waits = false } = {}) {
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

// A program that traps at once, as an abort does.
function trappingProgram() {
  return watProgram('(module (memory (export "memory") 1) (func (export "_start") unreachable))');
}

// The page's script, named by its content.
const SCRIPT = /\/page-\w+\.js$/;

// A program that traps, and one that asks for what the host lacks.
const trap = trappingProgram();
const foreign = watProgram(
  '(module (import "wasi_snapshot_preview1" "random_get" (func (param i32 i32) (result i32))) (memory (export "memory") 1) (func (export "_start")))',
);

// Each way the page can fail to start, and a trap: said in German, with
// what to do, and nothing left waiting. `answer` answers a request in the
// server's place, `hold` keeps one unanswered, `fault` is serve_page.py's,
// `before` runs before the page's scripts; `after` is the time the page
// must let pass on its clock before it tells: where it is not given, the
// page tells with its clock standing, that is at once.
/**
 * @typedef {{name: string, says: RegExp, state: string, loads?: number, after?: number, fault?: string,
 *   before?: () => void, hold?: (url: string) => boolean,
 *   answer?: (url: string) => false | {status: number, contentType?: string, body: string | Buffer}}} Failure
 */
/** @type {Failure[]} */
const FAILURES = [
  // A file that is missing may be of an old page's: the page loads once
  // more, then says so. A wrong type is the server's setting: said at once.
  { name: 'the script missing', answer: (u) => SCRIPT.test(u) && { status: 404, body: 'fehlt' }, says: /page-\w+\.js nicht geliefert \(Antwort 404\)/, state: 'failed', loads: 2 },
  { name: 'the script as nginx sends .mjs', answer: (u) => SCRIPT.test(u) && { status: 200, contentType: 'application/octet-stream', body: 'x' }, says: /schickt page-\w+\.js als „application\/octet-stream“.*JavaScript/, state: 'failed', loads: 1 },
  { name: 'the script from a filter', answer: (u) => SCRIPT.test(u) && { status: 200, contentType: 'text/html', body: '<p>Filter</p>' }, says: /schickt page-\w+\.js als „text\/html“/, state: 'failed', loads: 1 },
  { name: 'the style sheet missing', answer: (u) => /\.css$/.test(u) && { status: 404, body: 'fehlt' }, says: /page-\w+\.css nicht geliefert \(Antwort 404\)/, state: 'failed', loads: 2 },
  { name: 'the style sheet of the wrong type', answer: (u) => /\.css$/.test(u) && { status: 200, contentType: 'text/plain', body: 'x' }, says: /schickt page-\w+\.css als „text\/plain“.*text\/css/, state: 'failed', loads: 1 },
  { name: 'the program missing', answer: (u) => /\.wasm$/.test(u) && { status: 404, body: '' }, says: /zinsrechner-\w+\.wasm nicht geliefert \(Antwort 404\)/, state: 'failed', loads: 2 },
  { name: 'the program of the wrong type', answer: (u) => /\.wasm$/.test(u) && { status: 200, contentType: 'text/plain', body: 'x' }, says: /schickt die Programmdatei zinsrechner-\w+\.wasm als „text\/plain“.*application\/wasm/, state: 'failed', loads: 1 },
  { name: 'the program cut off', fault: 'drop \\.wasm$', says: /Verbindung brach ab, als die Programmdatei zinsrechner-\w+\.wasm kam/, state: 'failed', loads: 1 },
  { name: 'the script cut off', fault: 'drop /page-\\w+\\.js$', says: /Verbindung brach ab, als page-\w+\.js kam/, state: 'failed', loads: 1 },
  { name: 'the program damaged', answer: (u) => /\.wasm$/.test(u) && { status: 200, contentType: 'application/wasm', body: 'kein Programm' }, says: /beschädigt/, state: 'failed', loads: 1 },
  { name: 'no modules', before: () => { delete /** @type {any} */ (HTMLScriptElement.prototype).noModule; }, says: /zu alt für diese Seite: sie braucht JavaScript-Module/, state: 'failed' },
  { name: 'the program as JavaScript missing', before: () => { delete /** @type {any} */ (window).WebAssembly; }, answer: (u) => /zinsrechner-\w+\.js$/.test(u) && { status: 404, body: 'fehlt' }, says: /Programmdatei zinsrechner-\w+\.js nicht geliefert \(Antwort 404\)/, state: 'failed', loads: 2 },
  { name: 'the program as JavaScript of the wrong type', before: () => { delete /** @type {any} */ (window).WebAssembly; }, answer: (u) => /zinsrechner-\w+\.js$/.test(u) && { status: 200, contentType: 'text/plain', body: 'x' }, says: /schickt die Programmdatei zinsrechner-\w+\.js als „text\/plain“.*JavaScript/, state: 'failed', loads: 1 },
  { name: 'a program the page cannot run', answer: (u) => /\.wasm$/.test(u) && { status: 200, contentType: 'application/wasm', body: foreign }, says: /verlangt, was diese Seite nicht kann \(wasi_snapshot_preview1\.random_get\)/, state: 'failed', loads: 1 },
  // The line stands still: the module script never comes (the start-up
  // check's watch), or the program stops coming (the loader's). Told once
  // 15 s pass on the page's clock, not a moment before.
  { name: 'the script stands still', hold: (u) => SCRIPT.test(u), after: 15000, says: /Die Seite lädt ungewöhnlich lange/, state: 'failed', loads: 1 },
  { name: 'the program stands still', hold: (u) => /\.wasm$/.test(u), after: 15000, says: /Die Verbindung ist beim Laden stehen geblieben/, state: 'failed', loads: 1 },
  // The page's script fails as it starts: the start-up check says so.
  { name: 'the script fails as it starts', answer: (u) => SCRIPT.test(u) && { status: 200, contentType: 'text/javascript', body: 'throw new Error("kaputt")' }, says: /beim Start auf einen Fehler gestoßen/, state: 'failed', loads: 1 },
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
      // A script held back holds the page's load too: the case goes on
      // once the request is held and the page's watch is set.
      void page.goto(site.url).catch(() => {});
      await held;
      await waitFor(page, () => /** @type {any} */ (window).timersSet?.() > 0);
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
async function restartAfterAnEnd(browser) {
  const problems = [];
  const page = await open(browser);
  for (const action of ['1000', 'Enter']) await act(page, action);
  await step(page, 'Control+KeyC');
  await waitFor(page, () => window.zins.status !== null);
  const stopped = await state(page);
  if (stopped.status !== 130 || !stopped.said.includes('Strg+C')) problems.push(`Ctrl+C: status ${stopped.status}, "${stopped.said}"`);
  await page.click('#restart');
  await waitFor(page, () => window.zins.status === null && window.zins.waiting);
  const sample = ['1000', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'];
  for (const action of sample) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  const again = await state(page);
  const expected = native('1000\n5\n30\nB\n');
  if (again.status !== 0) problems.push(`after Ctrl+C, "Neu starten" ran with status ${again.status}`);
  const differ = bytesDiffer(again.stdout, expected.bytes, 'the sample after Ctrl+C and "Neu starten"');
  if (differ) problems.push(differ);
  await page.close();

  // A program that traps: each run is counted as the page leaves
  // "running" (the records keep the state it left, however fast), from
  // before the root element exists.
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

// Once the page is kept, a host that does not answer, answers with a
// server error or stops in the middle of the page falls back to it: the
// offline worker waits 4 s for the server's whole answer, on the fake
// clock installed in it, and not for a server error.
/** @type {{name: string, fault: string, waits: number}[]} */
const BAD_HOSTS = [
  { name: 'a line that stands still', fault: 'stall .', waits: 4000 },
  { name: 'a server error', fault: '503 ^/$', waits: 0 },
  { name: 'a page that stops halfway', fault: 'stall-body ^/$', waits: 4000 },
];

/**
 * @param {import('puppeteer-core').Browser} browser
 * @param {typeof BAD_HOSTS[number]} c
 */
async function badHost(browser, c) {
  const site = lane(`bad host ${c.name}`);
  const page = await freshPage(browser);
  await page.goto(site.url);
  await waitFor(page, settled);
  await workerInControl(page);
  const worker = await offlineWorker(page);
  await worker.evaluate(installClock);
  const workerTimers = () => worker.evaluate(() => /** @type {any} */ (globalThis).timersSet());
  await site.fail(c.fault);
  try {
    const address = `${site.url}?${c.name.replace(/\W+/g, '-')}`;
    let arrived = false;
    // Settled with the navigation's error, if any, so that a case that
    // fails before it settles leaves nothing unhandled.
    const going = page.goto(address, { timeout: PATIENCE_MS }).then(
      () => {
        arrived = true;
      },
      (/** @type {Error} */ error) => error,
    );
    if (c.waits > 0) {
      // The worker has asked the server, and waits.
      await waitForNode(async () => (await workerTimers()) > 0, 'the worker to ask the server');
      await worker.evaluate((ms) => /** @type {any} */ (globalThis).advance(ms), c.waits - 1);
      assert.ok((await workerTimers()) > 0 && !arrived, `${c.name}: the worker gave up before ${c.waits} ms`);
      await worker.evaluate((ms) => /** @type {any} */ (globalThis).advance(ms), 1);
    }
    const failed = await going;
    if (failed) throw new Error(`${c.name}: no page came: ${failed.message.split('\n')[0]}`);
    await waitFor(page, () => window.zins && window.zins.waiting);
  } finally {
    await site.mend();
  }
  const keys = await page.evaluate(() => caches.keys().then(async (names) => {
    const all = [];
    for (const name of names) all.push(...(await (await caches.open(name)).keys()).map((r) => r.url));
    return all;
  }));
  assert.ok(new Set(keys).size === keys.length && !keys.some((k) => k.includes('?')), `the cache holds: ${keys.join(', ')}`);
}

/** The offline worker that controls `page`, to evaluate in. */
async function offlineWorker(page) {
  const scriptURL = await page.evaluate(() => navigator.serviceWorker.controller?.scriptURL);
  const target = await page
    .browserContext()
    .waitForTarget((t) => t.type() === 'service_worker' && t.url() === scriptURL, { timeout: PATIENCE_MS });
  const worker = await target.worker();
  assert.ok(worker, `no worker for ${scriptURL}`);
  return worker;
}

/**
 * Waits until `condition` (run here, not in the page) holds, checking it
 * once a frame's time; failing that within the cap, names `what`.
 * @param {() => Promise<boolean>} condition
 * @param {string} what
 */
async function waitForNode(condition, what) {
  const end = performance.now() + PATIENCE_MS;
  while (!(await condition())) {
    if (performance.now() > end) throw new Error(`waited ${PATIENCE_MS / 1000} s in vain for ${what}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

/**
 * Builds the site into `target` as deploySite does, from the program that
 * the site served here has.
 * @param {string} target
 * @param {string} mark
 */
function deploy(target, mark) {
  const site = environment('ZINS_SITE_DIR');
  const program = fs.readdirSync(site).find((name) => /^zinsrechner-\w+\.wasm$/.test(name)) ?? 'none';
  return deploySite(target, mark, path.join(site, program));
}

// A deploy from a host that sends no Cache-Control, with files dated 60
// days back: the next load runs every file of the new version.
async function newVersion(browser) {
  const problems = [];
  const target = path.join(environment('ZINS_SITE_DIR'), 'deploy-test');
  fs.rmSync(target, { recursive: true, force: true });
  const site = lane('new version');
  const page = await freshPage(browser);
  const versions = () =>
    page.evaluate(() => ({
      version: /** @type {HTMLMetaElement} */ (document.querySelector('meta[name="zins-version"]')).content,
      script: document.documentElement.dataset.page,
      mark: document.documentElement.dataset.mark,
    }));
  try {
    const first = deploy(target, 'first');
    await page.goto(`${site.url}deploy-test/`);
    await waitFor(page, settled);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await waitFor(page, settled);
    const second = deploy(target, 'second');
    if (second.script === first.script) problems.push(`both versions have the script ${first.script}`);
    /** @type {[string, () => Promise<unknown>][]} */
    const loads = [
      ['reload', () => page.reload()],
      ['a new visit', () => page.goto(`${site.url}deploy-test/`)],
    ];
    for (const [load, go] of loads) {
      await go();
      await waitFor(page, settled);
      const seen = await versions();
      if (seen.version !== second.version || seen.script !== second.script || seen.mark !== 'second') {
        problems.push(`${load}: ${JSON.stringify(seen)}; first ${JSON.stringify(first)}, second ${JSON.stringify(second)}`);
      }
    }
    // The new worker takes over: the first version's cache goes, and the
    // second version starts with the server failing every request.
    await waitFor(
      page,
      async (version) => {
        const names = await caches.keys();
        return names.length === 1 && names[0].endsWith(` ${version}`);
      },
      second.version,
    );
    await page.setOfflineMode(true);
    await site.fail('503 .');
    await page.goto(`${site.url}deploy-test/`);
    await waitFor(page, settled);
    const offline = await versions();
    if (offline.mark !== 'second') problems.push(`offline after the update: ${JSON.stringify(offline)}`);
  } catch (error) {
    problems.push(error.message.split('\n')[0]);
  } finally {
    await site.mend();
    fs.rmSync(target, { recursive: true, force: true });
  }
  assertNone(problems);
}

// The page's script missing on the first load only, as when the browser
// kept an old page whose script a new version replaced: the page loads once
// more, runs, and its address loses the mark of that load.
async function missingOnce(browser) {
  const problems = [];
  const page = await freshPage(browser);
  let loads = 0;
  let refused = 0;
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.isNavigationRequest()) loads++;
    if (SCRIPT.test(request.url()) && refused++ === 0) void request.respond({ status: 404, body: 'fehlt' });
    else void request.continue();
  });
  try {
    await page.goto(url);
    await waitFor(page, settled);
    const address = await page.evaluate(() => location.href);
    if (loads !== 2) problems.push(`the page was loaded ${loads} times, not 2`);
    if (address !== url) problems.push(`the address is ${address}, not ${url}`);
  } catch (error) {
    problems.push(error.message.split('\n')[0]);
  }
  assertNone(problems);
}

// A touch keyboard whose Enter sends no key event submits the line's form;
// an input method's composition is typed only once it is committed. (An
// Enter while it composes is the composition's: the key table's cases.)
// The bytes are the native program's for the same keys.
async function touchAndComposition(browser) {
  const problems = [];
  const page = await open(browser);
  const client = await page.createCDPSession();
  const submit = async (text) => {
    const reads = await page.evaluate(() => window.zins.reads);
    await page.type('#line', text);
    await page.evaluate(() => /** @type {HTMLFormElement} */ (document.getElementById('typing')).requestSubmit());
    await waitFor(page, (before) => window.zins.status !== null || (window.zins.reads > before && window.zins.waiting), reads);
  };
  await submit('1000');
  const before = await page.evaluate(() => window.zins.reads);
  // A composition of "5,5" (as a phone's keyboard suggests it), changed to
  // "5" before it is committed: only what is committed is typed.
  await client.send('Input.imeSetComposition', { text: '5,5', selectionStart: 3, selectionEnd: 3 });
  await client.send('Input.imeSetComposition', { text: '5', selectionStart: 1, selectionEnd: 1 });
  await afterFrames(page);
  const during = await page.evaluate(() => window.zins.reads);
  if (during !== before) problems.push('the composition sent a line');
  await client.send('Input.insertText', { text: '5' });
  await act(page, 'Enter');
  const after = await page.evaluate(() => window.zins.reads);
  if (after !== before + 1) problems.push(`the composition and Enter sent ${after - before} lines, not 1`);
  await submit('30');
  await submit('B');
  await waitFor(page, () => window.zins.status !== null);
  const result = await state(page);
  await client.detach();
  await page.close();
  const expected = native('1000\n5\n30\nB\n');
  const differ = bytesDiffer(result.stdout, expected.bytes, 'a composition, then Enter');
  if (differ) problems.push(differ);
  assertNone(problems);
}

// Two copies of the page on one origin, one in a folder of the other's, as
// a site keeps a test copy: each keeps its own offline files and starts
// without a connection.
async function twoCopies(browser) {
  const problems = [];
  const outer = path.join(environment('ZINS_SITE_DIR'), 'copies');
  fs.rmSync(outer, { recursive: true, force: true });
  const site = lane('two copies');
  const copies = [
    { address: `${site.url}copies/`, mark: 'outer', folder: outer },
    { address: `${site.url}copies/test/`, mark: 'inner', folder: path.join(outer, 'test') },
  ];
  const page = await freshPage(browser);
  try {
    for (const copy of copies) {
      deploy(copy.folder, copy.mark);
      await page.goto(copy.address);
      await waitFor(page, settled);
      // Controlled by its own worker, not the outer copy's.
      await waitFor(
        page,
        () => navigator.serviceWorker.controller?.scriptURL === new URL('offline.js', location.href).href,
      );
    }
    // Offline: the page's own requests fail, and the server fails every
    // request, so that the workers' (which the page's offline mode leaves
    // alone) can only be answered from their caches.
    await page.setOfflineMode(true);
    await site.fail('503 .');
    for (const copy of copies) {
      try {
        await page.goto(copy.address);
        await waitFor(page, () => window.zins && window.zins.waiting);
        const mark = await page.evaluate(() => document.documentElement.dataset.mark);
        if (mark !== copy.mark) problems.push(`${copy.address} offline runs the ${mark} copy`);
      } catch (error) {
        problems.push(`${copy.address} offline: ${error.message.split('\n')[0]}`);
      }
    }
  } finally {
    await site.mend();
    fs.rmSync(outer, { recursive: true, force: true });
  }
  assertNone(problems);
}

// With cookies and site data blocked, as a user may set the browser, the
// page runs the same session, and a file that is missing loads the page
// once more, not again and again.
async function blockedSiteData(browser) {
  const problems = [];
  const page = await open({ newPage: () => browser.newPage() });
  const blocked = await page.evaluate(() => {
    try {
      return sessionStorage.length < 0;
    } catch {
      return true;
    }
  });
  await page.close();
  if (!blocked) problems.push('site data is not blocked in this browser: the check shows nothing');
  // This profile's own context: a context of the case's own would not
  // take the profile's setting.
  const profile = { newPage: () => browser.newPage() };
  await runSession(profile, { ...sessions[0], name: `${sessions[0].name}_site_data_blocked` });
  const missing = await browser.newPage(); // this profile's own context, whose site data is blocked
  let loads = 0;
  missing.on('request', (request) => {
    if (request.isNavigationRequest()) loads++;
    if (/\.wasm$/.test(request.url())) void request.respond({ status: 404, body: '' });
    else void request.continue();
  });
  await missing.setRequestInterception(true);
  await missing.goto(url);
  try {
    const told = await toldFailure(missing);
    if (!/Antwort 404/.test(told.said)) problems.push(`the program missing: the page says ${JSON.stringify(told.said)}`);
    if (loads !== 2) problems.push(`the program missing: the page was loaded ${loads} times, not 2`);
  } catch (error) {
    problems.push(`the program missing: nothing was said (${error.message.split('\n')[0]})`);
  }
  await missing.close();
  assertNone(problems);
}

// A profile whose user blocks cookies and site data for every site.
const SITE_DATA_BLOCKED = { profile: { default_content_setting_values: { cookies: 2 } } };

/** @type {Viewport} */
const NARROW = { width: 320, height: 640 }; // a 1280 px window at 400 % zoom

// WCAG 1.4.12's text spacing, as a reader's style sheet would set it. Added
// through the style sheet object model, which the page's policy allows.
function textSpacing() {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(
    '* { line-height: 1.5 !important; letter-spacing: 0.12em !important; word-spacing: 0.16em !important; }' +
      ' p { margin-bottom: 2em !important; }',
  );
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
}

// A reader's font size of 32 px: the root's size, which rem follows.
function largeFont() {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('html { font-size: 200% !important; }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
}

// Where the page's texts stand: for each, whether all of it lies inside the
// screen's box from left to right, and the page's and the screen's widths.
// With `select`, the last place of the first text is also selected, as a
// reader selects it with the mouse. (The program's text is in many text
// nodes, one a write: this is the one walk over them.)
/**
 * @param {string[]} texts
 * @param {boolean} [select]
 */
function layoutOf(texts, select = false) {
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

const DIALOGUE = [
  'Geben Sie das Kapital ein (in DM):',
  'Geben Sie den Zinsatz ein (in  %):',
  'Geben Sie die Tage ein:',
  'Das Ergebnis sind 4.16667 DM',
  'B drücken zum Beenden',
];

const oneByOne = ['1000', 'Enter', '5', 'Enter', '30', 'Enter'];
const oneLine = ['1000 5 30', 'Enter'];
// Each width and size: its name, the window, the steps, a reader's style
// (or none) and the answers the screen must show whole.
/** @type {[string, Viewport, string[], (() => void) | null, string[]][]} */
const WIDTHS = [
  ['320 px, one by one', NARROW, oneByOne, null, ['1000', '5', '30']],
  ['320 px, on one line', NARROW, oneLine, null, ['1000 5 30']],
  ['phone, one by one', PHONE, oneByOne, null, ['1000', '5', '30']],
  ['phone, on one line', PHONE, oneLine, null, ['1000 5 30']],
  ['phone sideways, one by one', PHONE_SIDEWAYS, oneByOne, null, ['1000', '5', '30']],
  ['desktop, on one line', DESKTOP, oneLine, null, ['1000 5 30']],
  ['desktop, text spacing', DESKTOP, oneLine, textSpacing, ['1000 5 30']],
  ['320 px, text spacing', NARROW, oneByOne, textSpacing, ['1000', '5', '30']],
  ['desktop, 32 px font', { width: 1280, height: 800 }, oneLine, largeFont, ['1000 5 30']],
];

// The dialogue at one width and size: every prompt, answer, the result
// and the closing prompt within the screen, nothing scrolled sideways, the
// page no wider than the window.
async function oneWidth(browser, [name, viewport, steps, style, answers]) {
  const problems = [];
  const page = await open(browser, viewport);
  if (style) await page.evaluate(style);
  for (const action of steps) await act(page, action);
  await afterFrames(page);
  const layout = await page.evaluate(layoutOf, [...DIALOGUE, ...answers]);
  for (const text of layout.hidden) problems.push(`${name}: cut: ${text}`);
  if (layout.pageWidth > layout.viewportWidth) problems.push(`${name}: the page is ${layout.pageWidth} px wide in ${layout.viewportWidth}`);
  if (layout.screenScrolls) problems.push(`${name}: the screen scrolls sideways`);
  if (layout.line && (layout.line[0] < 0 || layout.line[1] > layout.viewportWidth)) {
    problems.push(`${name}: the typing line lies at ${layout.line.join('..')} px`);
  }
  if (style === largeFont && layout.fontSizes.some((size) => size < 24)) {
    problems.push(`${name}: text stays small: ${layout.fontSizes.join(', ')} px`);
  }
  if (viewport.isMobile && layout.fontSizes[0] < 13) problems.push(`${name}: the screen's text is ${layout.fontSizes[0]} px`);
  await page.screenshot({ path: path.join(screenshotDir, `${engine}_${name.replace(/\W+/g, '_')}.png`) });
  await page.close();
  assertNone(problems);
}

// A click on the console puts the caret into the typing line; selecting
// text there does not.
async function clickToType(browser) {
  const problems = [];
  const page = await open(browser, NARROW);
  await page.evaluate(() => document.getElementById('line').blur());
  await page.click('#screen', { offset: { x: 40, y: 20 } });
  const focus = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
  if ((await focus()) !== 'line') problems.push(`a click on the console focused ${await focus()}`);
  for (const action of ['1000', 'Enter']) await act(page, action);
  const screen = await page.evaluate(() => window.zins.screen());
  if (!screen.includes('Geben Sie das Kapital ein (in DM): 1000\n')) problems.push('what was typed after the click went elsewhere');
  await page.evaluate(() => {
    document.getElementById('line').blur();
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('output'));
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
  });
  await page.evaluate(() => document.getElementById('screen').click());
  if ((await focus()) === 'line') problems.push('a click that ends a selection took the focus');
  await page.close();
  assertNone(problems);
}

// A paste through the real clipboard, as a user makes it: the text is
// selected in a field of its own and copied with Ctrl+C, then pasted into
// the typing line with Ctrl+V.
async function clipboardPaste(browser) {
  const problems = [];
  const text = '1000\n5\n30\nB\n';
  const page = await open(browser);
  await page.evaluate((value) => {
    const source = document.createElement('textarea');
    source.id = 'clipboard-source';
    source.value = value;
    document.body.append(source);
    source.focus();
    source.select();
  }, text);
  await step(page, 'Control+KeyC');
  await page.evaluate(() => {
    document.getElementById('clipboard-source').remove();
    document.getElementById('line').focus();
  });
  await step(page, 'Control+KeyV');
  try {
    await waitFor(page, () => window.zins.status !== null);
    const result = await state(page);
    const expected = native(text);
    const differ = bytesDiffer(result.stdout, expected.bytes, `a paste of ${JSON.stringify(text)} through the clipboard`);
    if (differ) problems.push(differ);
    if (!result.screen.includes('Das Ergebnis sind 4.16667 DM')) problems.push(`the screen:\n${result.screen}`);
  } catch (error) {
    const screen = await page.evaluate(() => window.zins.screen());
    problems.push(`the pasted lines did not end the program: ${error.message.split('\n')[0]}\n${screen}`);
  }
  await page.close();
  assertNone(problems);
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

/** @type {Record<string, (use: (browser: any) => Promise<void>) => Promise<void>>} */
const LAUNCH = {
  chromium: (use) => withChromium(use),
  firefox: (use) => withFirefox(use),
  webkit: (use) => withWebKit(environment('ZINS_SITE_DIR'), use),
};
/** @type {any} */
let browser;
/** @type {ReturnType<typeof holdOpen> | undefined} */
let held;
before(async () => {
  fs.mkdirSync(screenshotDir, { recursive: true });
  held = holdOpen(LAUNCH[engine]);
  browser = await held.browser;
});
after(async () => {
  await held?.close();
});

// The cases every engine runs: the sessions (but for a paste event made by
// a script, which only Chromium fills), the widths, a click and a paste
// through the clipboard.
for (const session of sessions) {
  const scriptedPaste = session.steps.some((action) => typeof action === 'object' && action.paste !== undefined);
  const skip = engine !== 'chromium' && scriptedPaste && 'a paste event made by a script: Chromium alone fills it';
  test(`session ${session.name}`, { skip }, () => runSession(browser, session));
}
for (const width of WIDTHS) test(`every width: ${width[0]}`, () => oneWidth(browser, width));
test('click to type', () => clickToType(browser));
test('clipboard paste', () => clipboardPaste(browser));

// The cases that need Chromium's own protocol.
if (engine === 'chromium') {
  test('screen reader', () => screenReader(browser));
  test('keyboard alone', () => keyboardAlone(browser));
  test('the end of a run', () => endKeepsTheScreen(browser));
  test('last words before the end', () => lastWords(browser));
  test('copy', () => copying(browser));
  test('once per question', () => oncePerQuestion(browser));
  for (const held of PHONES) test(`phone ${held[0]}`, () => phone(browser, held));
  test('scrolling as Safari 13 does', () => scrollingAsSafari13(browser));
  for (const screen of AXE_SCREENS) test(`axe-core: ${screen[0]}`, () => axeRules(browser, screen));
  test('installable', () => installable(browser));
  test('offline', () => offline(browser));
  for (const failure of FAILURES) test(`failures: ${failure.name}`, () => failingToStart(browser, failure));
  test('restart', () => restartAfterAnEnd(browser));
  test('progress', () => namedProgress(browser));
  for (const host of BAD_HOSTS) test(`bad host: ${host.name}`, () => badHost(browser, host));
  test('withdrawn', () => withdrawnPage(browser));
  test('old caches', () => oldCaches(browser));
  test('new version', () => newVersion(browser));
  test('two copies', () => twoCopies(browser));
  test('missing once', () => missingOnce(browser));
  test('touch and composition', () => touchAndComposition(browser));
  test('blocked site data', () => withChromium(blockedSiteData, SITE_DATA_BLOCKED));
}
