// Uses the page with the Orca screen reader, as a blind user does, and
// checks what Orca says (its speech, from its debug record):
//  - the banner and the first prompt, once, when the program starts;
//  - after each Enter only what is new: the next prompt, or the result and
//    the closing prompt, never the screen from the top again, and never
//    the answer just typed a second time;
//  - where the program writes its last words without waiting (after
//    "1000,50" the comma fails every later read), those words and then
//    the end, each once, in the screen's order;
//  - the end, once.
// The browser runs in a window and the keys are typed as real X key
// presses (xdotool). What was said is matched to the steps by order, not
// by time: between steps the check makes Orca say a mark of its own (a
// polite live region of the check's, which Orca queues behind the page's
// own announcements), and waits until Orca's record, which it writes line
// by line to a terminal, holds that mark. What Orca said between two marks
// is what the step between them made it say, however slow it was.
//
// Usage (inside an X display and a D-Bus session with Orca running, its
// debug record going to ORCA_RECORD line by line, as
// .ci/screen_reader_test.sh sets them up):
//   ZINS_PAGE_URL=URL node screen_reader_test.mjs drive chromium|firefox SESSION ORCA_RECORD STEPS_FILE
//   node screen_reader_test.mjs judge chromium|firefox SESSION ORCA_RECORD STEPS_FILE SPEECH_FILE
// SESSION: sample, comma, ahead (the sample typed partly ahead of the
// program, which the server holds back; ZINS_PAGE_URL is serve_page.py's),
// or keyboard (the sample, the page entered by the
// keyboard alone: in Firefox F6 and Tab in place of a click).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

import { FIREFOX_PREFS, chromiumArgs } from './chromium.mjs';
import { pageState } from './page_state.mjs';

/**
 * Each session: the answers typed, each with the texts Orca should say
 * after its Enter, once each and in this order.
 * @type {Record<string, [string, string[]][]>}
 */
const SESSIONS = {
  sample: [
    ['1000', ['Geben Sie den Zinsatz ein']],
    ['5', ['Geben Sie die Tage ein']],
    ['30', ['Das Ergebnis sind 4.16667 DM', 'B drücken zum Beenden']],
    ['B', ['Das Programm ist beendet (Status 0).']],
  ],
  // The sample, by a user who enters the page with the keyboard alone: in
  // Firefox F6, from its address bar to the page, in place of a click.
  keyboard: [
    ['1000', ['Geben Sie den Zinsatz ein']],
    ['5', ['Geben Sie die Tage ein']],
    ['30', ['Das Ergebnis sind 4.16667 DM', 'B drücken zum Beenden']],
    ['B', ['Das Programm ist beendet (Status 0).']],
  ],
  // The sample typed partly ahead of the program, which the server holds
  // back (AHEAD): the rest once it has come.
  ahead: [
    ['30', ['Das Ergebnis sind 4.16667 DM', 'B drücken zum Beenden']],
    ['B', ['Das Programm ist beendet (Status 0).']],
  ],
  // The sample, the page entered by a click on the typing line itself.
  click: [
    ['1000', ['Geben Sie den Zinsatz ein']],
    ['5', ['Geben Sie die Tage ein']],
    ['30', ['Das Ergebnis sind 4.16667 DM', 'B drücken zum Beenden']],
    ['B', ['Das Programm ist beendet (Status 0).']],
  ],
  // The whole sample typed ahead of the program, fast, as soon as the
  // typing line is there (ALL_AHEAD): all of it is said once the program
  // has come and ended, in the screen's order, the end last.
  all_ahead: [],
  // The sample's answers as a file, given on the page's button once the
  // first question is heard (FILE_RUN).
  file: [],
  comma: [
    [
      '1000,50',
      [
        'Geben Sie den Zinsatz ein',
        'Geben Sie die Tage ein',
        'Das Ergebnis sind 0 DM',
        'B drücken zum Beenden',
        'Das Programm ist beendet (Status 0).',
      ],
    ],
  ],
};

/**
 * The session "ahead": the answers typed while the server holds the
 * program's file back, and what Orca says, once each and in this order,
 * once it has come (nothing before: the program is not there).
 */
const AHEAD = { typed: ['1000', '5'], then: ['Geben Sie den Zinsatz ein', 'Geben Sie die Tage ein'] };

/**
 * The session "all_ahead": typed at once while the program is held back,
 * before the page's log is heard; then all that the program writes, and
 * the end, each once and in this order.
 */
const ALL_AHEAD = {
  typed: '1000\n5\n30\nB\n',
  then: ['Geben Sie den Zinsatz ein', 'Geben Sie die Tage ein', 'Das Ergebnis sind 4.16667 DM', 'B drücken zum Beenden', 'Das Programm ist beendet (Status 0).'],
};

/**
 * The session "file": the file given, and what its run's screen says,
 * each once and in this order, the end last with the file named.
 */
const FILE_RUN = {
  name: 'antworten.txt',
  bytes: '1000\n5\n30\nB\n',
  then: [
    'Z I N S B E R E C H N U N G S P R O G R A M M',
    'Geben Sie das Kapital ein',
    'Geben Sie den Zinsatz ein',
    'Geben Sie die Tage ein',
    'Das Ergebnis sind 4.16667 DM',
    'B drücken zum Beenden',
    'Das Programm ist beendet (Status 0). Eingabe: die Datei „antworten.txt“.',
  ],
};

const served = process.env.ZINS_PAGE_URL ?? '';
const [mode, engine, session = '', record = '', stepsFile = '', speechFile = ''] = process.argv.slice(2);
// The session "ahead" runs on a lane of serve_page.py's whose program file
// is held back until the drive lets it go.
const laneName = `orca-${engine}-${process.pid}`;
const held = session === 'ahead' || session === 'all_ahead';
const url = held && served !== '' ? new URL(`~${laneName}/`, served).href : served;

/**
 * Sets the lane's fault (serve_page.py), or with null takes it away.
 * @param {string | null} fault
 */
async function holdProgram(fault) {
  const control = new URL(`~faults/${laneName}`, served).href;
  const response = await fetch(control, fault ? { method: 'PUT', body: fault } : { method: 'DELETE' });
  if (!response.ok) throw new Error(`serve_page.py refused the fault ${fault}: ${response.status}`);
}
const usable =
  (engine === 'chromium' || engine === 'firefox') &&
  Object.hasOwn(SESSIONS, session) &&
  record !== '' &&
  stepsFile !== '' &&
  ((mode === 'drive' && url !== '') || (mode === 'judge' && speechFile !== ''));
if (!usable) {
  console.error(
    'usage: ZINS_PAGE_URL=URL node screen_reader_test.mjs drive chromium|firefox SESSION ORCA_RECORD STEPS_FILE\n' +
      '       node screen_reader_test.mjs judge chromium|firefox SESSION ORCA_RECORD STEPS_FILE SPEECH_FILE\n' +
      `SESSION: ${Object.keys(SESSIONS).join(', ')}`,
  );
  process.exit(2);
}

// How long the check waits for Orca to say a mark, or for the page, before
// it fails: far longer than either takes on a loaded machine.
const PATIENCE_MS = 60000;

/**
 * Everything Orca said, in its order, from its record.
 * @returns {string[]}
 */
function spoken() {
  const text = fs.readFileSync(record, 'latin1');
  return [...text.matchAll(/ - SPEECH OUTPUT: '([\s\S]*?)' ?[[{]/g)].map((match) =>
    Buffer.from(match[1], 'latin1').toString('utf8').replace(/\s+/g, ' ').trim(),
  );
}

// Every session's marks begin so; this session's with its own name.
const MARK = 'Schrittmarke ';
const ownMark = `${MARK}${session} `;

/**
 * The mark said before step `index` of this session: words of its own,
 * which neither the page nor Orca says otherwise.
 * @param {number} index
 */
const markText = (index) => `${ownMark}${index}`;

/** @param {...string} args */
function xdotool(...args) {
  return execFileSync('xdotool', args).toString();
}

async function launch() {
  if (engine === 'firefox') {
    const browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: '/usr/bin/firefox-esr',
      headless: false,
      defaultViewport: null,
      args: ['--kiosk', '--width=1000', '--height=800'],
      extraPrefsFirefox: { ...FIREFOX_PREFS, 'accessibility.force_disabled': -1 },
    });
    const page = (await browser.pages())[0];
    await page.goto(url);
    return { browser, page, windowClass: 'firefox', profile: '' };
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-chromium-'));
  // A German user's browser: German is its language, so it never offers
  // to translate the page. That offer is a dialog of its own, and when it
  // comes up as the page loads, Orca stays in browse mode and takes the
  // typed digits as its own commands (1 goes to the first heading).
  fs.mkdirSync(path.join(profile, 'Default'));
  fs.writeFileSync(
    path.join(profile, 'Default', 'Preferences'),
    JSON.stringify({ translate: { enabled: false }, intl: { accept_languages: 'de-DE,de' } }),
  );
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: false,
    defaultViewport: null,
    args: [
      ...chromiumArgs(profile),
      '--force-renderer-accessibility',
      '--lang=de-DE',
      '--disable-features=Translate',
      '--window-size=1000,800',
      `--app=${url}`,
    ],
  });
  try {
    const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().startsWith(url), {
      timeout: PATIENCE_MS,
    });
    const page = await target.page();
    if (!page) throw new Error(`Chromium opened ${url}, but not as a page`);
    return { browser, page, windowClass: 'chromium', profile };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

/**
 * Waits until `condition` holds in the page, failing with `what`.
 * @param {import('puppeteer-core').Page} page
 * @param {(arg?: any) => boolean} condition
 * @param {string} what
 * @param {number} [timeout]
 * @param {...unknown} args
 */
async function waitInPage(page, condition, what, timeout = PATIENCE_MS, ...args) {
  try {
    await page.waitForFunction(condition, { timeout, polling: 20 }, ...args);
  } catch (error) {
    throw new Error(`waited ${timeout / 1000} s in vain for ${what}: ${/** @type {Error} */ (error).message.split('\n')[0]}; the page: ${await pageState(page)}`);
  }
}

// How many of Orca's utterances came before what the drive now waits for:
// those before it started, then those up to the last mark.
let heard = 0;

/**
 * Waits until Orca has said `text` since `heard`; returns where.
 * @param {string} text
 */
async function waitForSpeech(text) {
  const place = () => spoken().findIndex((utterance, i) => i >= heard && utterance.includes(text));
  // Looked at again each time Orca's record grows, for at most PATIENCE_MS.
  return new Promise((resolve, reject) => {
    const watcher = fs.watch(record);
    const finish = (/** @type {() => void} */ settle) => {
      watcher.close();
      clearTimeout(cap);
      settle();
    };
    const cap = setTimeout(
      () => finish(() => reject(new Error(`Orca did not say «${text}» within ${PATIENCE_MS / 1000} s`))),
      PATIENCE_MS,
    );
    const look = () => {
      const at = place();
      if (at >= 0) finish(() => resolve(at));
    };
    watcher.on('change', look);
    look();
  });
}

/**
 * Adds the check's own polite live region, for its marks: Orca queues its
 * news behind the page's own.
 * @param {import('puppeteer-core').Page} page
 */
async function addMarkRegion(page) {
  await page.evaluate(() => {
    const region = document.createElement('div');
    region.id = 'check-mark';
    region.className = 'visually-hidden';
    region.setAttribute('aria-live', 'polite');
    document.body.append(region);
  });
}

/**
 * Makes Orca say the mark before step `index`, and waits until it has: by
 * then it has said all that the page asked of it before. The mark is set
 * a few frames after the page's last change, so that the browser hands
 * the two to Orca one after the other, not in one batch of its own order.
 * @param {import('puppeteer-core').Page} page
 * @param {number} index
 */
async function mark(page, index) {
  await page.evaluate(async (text) => {
    for (let frame = 0; frame < 3; frame++) await new Promise(requestAnimationFrame);
    /** @type {HTMLElement} */ (document.getElementById('check-mark')).textContent = text;
  }, markText(index));
  heard = (await waitForSpeech(markText(index))) + 1;
}

/**
 * Does the X input `act` until the page shows `condition`, waiting `ms`
 * for it each time, five times at most: an input that came before the
 * window took the keys is lost, and then the next one goes.
 * @param {import('puppeteer-core').Page} page
 * @param {() => void} act
 * @param {() => boolean} condition
 * @param {string} what
 * @param {number} ms
 */
async function untilTaken(page, act, condition, what, ms) {
  for (let i = 0; ; i++) {
    act();
    try {
      await waitInPage(page, condition, what, ms);
      return;
    } catch (error) {
      if (i === 4) throw error;
    }
  }
}

const typing = () => document.hasFocus() && document.activeElement?.id === 'line';

/**
 * Clicks the console in the X window `windowId`, as X clicks, until the
 * typing line has the keys. (Each click that lands makes Orca say where it
 * is: a second one only when the first is surely lost.)
 * @param {import('puppeteer-core').Page} page
 * @param {string} windowId
 */
async function clickConsole(page, windowId) {
  const box = await page.evaluate(() => {
    const rect = /** @type {HTMLElement} */ (document.getElementById('screen')).getBoundingClientRect();
    return { x: Math.round(rect.left + 40), y: Math.round(rect.top + 20) };
  });
  const click = () => xdotool('mousemove', '--window', windowId, String(box.x), String(box.y), 'click', '1');
  await untilTaken(page, click, typing, 'the typing line to take the keys', 15000);
}

/**
 * Clicks the typing line itself in the X window `windowId`, until it has
 * the keys.
 * @param {import('puppeteer-core').Page} page
 * @param {string} windowId
 */
async function clickLine(page, windowId) {
  const box = await page.evaluate(() => {
    const rect = /** @type {HTMLElement} */ (document.getElementById('line')).getBoundingClientRect();
    return { x: Math.round(rect.left + 8), y: Math.round(rect.top + rect.height / 2) };
  });
  const click = () => xdotool('mousemove', '--window', windowId, String(box.x), String(box.y), 'click', '1');
  await untilTaken(page, click, typing, 'the typing line to take the keys', 15000);
}

/**
 * The whole sample typed ahead of the program, as soon as the typing line
 * is there and fast, before the page's log is heard; then the program
 * comes, reads it all and ends. Marks come only after the end: before the
 * log is heard, Orca may not say a live region at all.
 * @param {import('puppeteer-core').Page} page
 * @param {string} windowId
 * @param {string[]} steps
 */
async function typeAllAhead(page, windowId, steps) {
  // In Firefox a click before Orca knows the page is lost on it: Orca
  // stays in its browse mode and takes the digits for its own commands.
  // It says when it knows the page. (In Chromium it says nothing fixed
  // then, and a click as the page comes has always reached it.)
  if (engine === 'firefox') await waitForSpeech('Finished loading zinsrechner');
  await clickLine(page, windowId);
  // Each answer once the typing line holds the one before: a reader that
  // has not yet switched to its focus mode takes keys for its own, and
  // the user clicks the typing line again.
  for (const answer of ALL_AHEAD.typed.trimEnd().split('\n')) {
    for (let i = 0; ; i++) {
      await page.evaluate(() => {
        /** @type {HTMLInputElement} */ (document.getElementById('line')).value = '';
      });
      if (i > 0) await clickLine(page, windowId);
      xdotool('type', '--delay', '20', answer);
      try {
        await waitInPage(page, (typed) => /** @type {HTMLInputElement} */ (document.getElementById('line')).value === typed, `the typing line to hold ${answer}`, 2000, answer);
        break;
      } catch (error) {
        if (i === 4) throw error;
      }
    }
    xdotool('key', 'Return');
  }
  await waitInPage(page, (lines) => (document.getElementById('output')?.textContent ?? '').endsWith(lines), 'the answers echoed', PATIENCE_MS, ALL_AHEAD.typed);
  await holdProgram(null);
  await waitInPage(page, () => document.documentElement.dataset.state === 'ended', 'the program to end');
  const before = await page.evaluate(() => (document.getElementById('announce')?.childElementCount ?? 0) === 0);
  console.log(before ? 'the program ended before the page\'s log was heard' : 'the program ended once the page\'s log was heard');
  for (const text of ALL_AHEAD.then) await waitForSpeech(text);
  await addMarkRegion(page);
  await mark(page, steps.length);
  steps.push('closed');
}

/**
 * Gives the page the file FILE_RUN on its button "Datei als Eingabe …":
 * in Chromium by a click and the chooser it opens; in Firefox, whose
 * driver cannot answer the chooser, the button is focused and the file
 * set in the field it opens. Then the run's screen is heard.
 * @param {import('puppeteer-core').Page} page
 * @param {string[]} steps
 */
async function giveFile(page, steps) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-orca-'));
  const file = path.join(folder, FILE_RUN.name);
  fs.writeFileSync(file, FILE_RUN.bytes);
  try {
    await mark(page, steps.length);
    steps.push('file given');
    if (engine === 'chromium') {
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#file-input')]);
      await chooser.accept([file]);
    } else {
      await page.focus('#file-input');
      await /** @type {import('puppeteer-core').ElementHandle<HTMLInputElement>} */ (await page.$('#file-chooser')).uploadFile(file);
    }
    await waitInPage(page, () => document.documentElement.dataset.state === 'ended', 'the file\'s run to end');
    for (const text of FILE_RUN.then) await waitForSpeech(text);
    await mark(page, steps.length);
    steps.push('closed');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

/**
 * Enters the page as a keyboard user does: F6 from Firefox's address bar
 * to the page, whose document then has the keys, and Tab to its first
 * field, the typing line.
 * @param {import('puppeteer-core').Page} page
 */
async function keyIntoPage(page) {
  await untilTaken(page, () => xdotool('key', 'F6'), () => document.hasFocus(), 'the page to take the keys', 5000);
  xdotool('key', 'Tab');
  await waitInPage(page, typing, 'the typing line to take the keys', 15000);
}

// The page's own record of the program, as page.mjs shows it to checks.
/** @typedef {{zins?: {waiting: boolean, reads: number, status: number | null}}} Shown */

/**
 * Types `answer` and Enter as X key presses, each after a mark; waits until
 * the typing line held it, and then until `sent` holds in the page.
 * @param {import('puppeteer-core').Page} page
 * @param {string[]} steps
 * @param {string} answer
 * @param {(before: number) => boolean} sent
 */
async function typeAnswer(page, steps, answer, sent) {
  await mark(page, steps.length);
  steps.push(`typed ${answer}`);
  xdotool('type', '--delay', '120', answer);
  await waitInPage(
    page,
    (typed) => /** @type {HTMLInputElement} */ (document.getElementById('line')).value === typed,
    `the typing line to hold ${answer}`,
    PATIENCE_MS,
    answer,
  );
  await mark(page, steps.length);
  steps.push(`Enter after ${answer}`);
  const reads = await page.evaluate(() => /** @type {Shown} */ (/** @type {unknown} */ (window)).zins?.reads ?? 0);
  xdotool('key', 'Return');
  await waitInPage(page, sent, `the page to take ${answer}`, PATIENCE_MS, reads);
}

// The program has read the line and waits again, or has ended and the
// page has said so.
const readOrEnded = (/** @type {number} */ before) => {
  const zins = /** @type {Shown} */ (/** @type {unknown} */ (window)).zins;
  const ended = document.documentElement.dataset.state === 'ended';
  return ended || (zins !== undefined && zins.reads > before && zins.waiting);
};

// The line was sent: echoed, and the typing line empty again.
const echoed = () => /** @type {HTMLInputElement} */ (document.getElementById('line')).value === '';

async function drive() {
  /** @type {string[]} */
  const steps = ['start'];
  heard = spoken().length;
  if (held) await holdProgram('stall zinsrechner-\\w+\\.(wasm|js)$');
  const { browser, page, windowClass, profile } = await launch();
  // What the page loaded, and what failed: a page that loads twice makes
  // Orca say it twice, and this says why.
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame()) console.log(`page: ${frame.url()}`);
  });
  page.on('requestfailed', (request) => console.log(`failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) console.log(`answered ${response.status()}: ${response.url()}`);
  });
  // Steps are named in the order they come; between two, the check's mark.
  try {
    // The program waits for its first answer, and the page has announced
    // the banner and the first prompt. (Waits survive the browser's first
    // navigation, from its empty page to this one; a call into the page
    // before it would meet a document about to go.)
    // Held back, the page's own first screen stands for it.
    if (session === 'all_ahead') {
      await waitInPage(page, () => /** @type {any} */ (window).zins?.state === 'loading', 'the first screen');
      const windowId = xdotool('search', '--sync', '--onlyvisible', '--class', windowClass).trim().split('\n').pop() ?? '';
      xdotool('windowfocus', '--sync', windowId);
      await typeAllAhead(page, windowId, steps);
      return;
    }
    if (session === 'ahead') {
      await waitInPage(page, () => /** @type {any} */ (window).zins?.state === 'loading', 'the first screen');
    } else {
      await waitInPage(page, () => /** @type {Shown} */ (/** @type {unknown} */ (window)).zins?.waiting === true, 'the first question');
    }
    await waitInPage(page, () => (document.getElementById('announce')?.childElementCount ?? 0) > 0, 'the first announcement');
    await addMarkRegion(page);
    // The user listens to the banner and the first prompt before the first
    // step: a click or a key makes Orca drop the news it has not said yet.
    await mark(page, steps.length);
    steps.push('ready');
    const windowId = xdotool('search', '--sync', '--onlyvisible', '--class', windowClass).trim().split('\n').pop() ?? '';
    xdotool('windowfocus', '--sync', windowId);
    // Firefox leaves the keys with its own bar: a click on the console, as
    // a user's first step, gives them to the page, and the caret is in the
    // typing line.
    if (engine === 'firefox' && session === 'keyboard') await keyIntoPage(page);
    else if (session === 'click') await clickLine(page, windowId);
    else if (engine === 'firefox') await clickConsole(page, windowId);
    else await waitInPage(page, typing, 'the typing line to take the keys');
    if (session === 'ahead') {
      // Typed while the program is held back; then it comes.
      if ((await page.evaluate(() => /** @type {any} */ (window).zins?.form)) !== null) {
        throw new Error('the program came before the answers were typed ahead');
      }
      for (const answer of AHEAD.typed) await typeAnswer(page, steps, answer, echoed);
      await mark(page, steps.length);
      steps.push('the program came');
      await holdProgram(null);
      await waitInPage(page, readOrEnded, 'the program to read what was typed ahead', PATIENCE_MS, AHEAD.typed.length - 1);
      for (const text of AHEAD.then) await waitForSpeech(text);
    }
    if (session === 'file') {
      await giveFile(page, steps);
      return;
    }
    for (const [answer, expected] of SESSIONS[session]) {
      await typeAnswer(page, steps, answer, readOrEnded);
      // The user listens to what the step said before the next one: a key
      // makes Orca drop the news it has not said yet.
      for (const text of expected) await waitForSpeech(text);
    }
    await mark(page, steps.length);
    steps.push('closed');
  } finally {
    fs.writeFileSync(stepsFile, JSON.stringify(steps));
    await browser.close();
    // Chromium's helpers may still be writing to the profile for a moment
    // after the browser has gone: the removal retries rather than fail.
    if (profile) fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

/**
 * How often `text` occurs in `utterances`: an utterance that says it twice
 * counts twice.
 * @param {string[]} utterances
 * @param {string} text
 */
function occurrences(utterances, text) {
  return utterances.reduce((count, u) => count + u.split(text).length - 1, 0);
}

/**
 * What Orca said at each step of this session: the step's name and what
 * came between its mark and the next. The start is what came before the
 * first mark, since the last mark of an earlier session in the record.
 * @param {string[]} steps
 * @param {string[]} utterances
 * @returns {{said: Map<string, string[]>, problems: string[]}}
 */
function byStep(steps, utterances) {
  const problems = [];
  /** @type {Map<string, string[]>} */
  const said = new Map();
  const place = (/** @type {number} */ index) => utterances.findIndex((u) => u.includes(markText(index)));
  // The session starts after the last mark of an earlier one (before its
  // own first, or anywhere when it never came to one).
  const firstOwn = place(1) < 0 ? utterances.length : place(1);
  let from = 0;
  for (let i = 0; i < firstOwn; i++) {
    if (utterances[i].startsWith(MARK) && !utterances[i].startsWith(ownMark)) from = i + 1;
  }
  for (let index = 0; index < steps.length - 1; index++) {
    const to = place(index + 1);
    if (to < 0) {
      problems.push(`Orca never said the mark after "${steps[index]}"`);
      break;
    }
    said.set(steps[index], utterances.slice(from, to));
    from = to + 1;
  }
  // A drive that stopped short: what came since its last mark is the
  // step it stopped in.
  const last = steps[steps.length - 1];
  if (last !== 'closed' && problems.length === 0) {
    said.set(last, utterances.slice(from));
    problems.push(`the drive stopped in the step "${last}"`);
  }
  return { said, problems };
}

function judge() {
  /** @type {string[]} */
  const steps = JSON.parse(fs.readFileSync(stepsFile, 'utf8'));
  const { said, problems } = byStep(steps, spoken());
  if (session === 'all_ahead') {
    judgeAllAhead(said.get('start') ?? [], problems);
    report(said, problems);
    return;
  }
  const atStart = [...(said.get('start') ?? []), ...(said.get('ready') ?? [])];
  // The screen's text at the start: the banner once; the first prompt once
  // or twice (a reader may also read the screen's line that holds it),
  // never more, before the check's own first step ("ready": in Firefox a
  // click, whose answer is Orca's telling where the click went).
  const banners = atStart.filter((u) => u.includes('Z I N S B E R E C H N U N G S P R O G R A M M'));
  if (banners.length !== 1) problems.push(`at the start, the banner was said ${banners.length} times`);
  const prompts = occurrences(said.get('start') ?? [], 'Geben Sie das Kapital ein');
  if (prompts < 1 || prompts > 2) problems.push(`at the start, the first prompt was said ${prompts} times`);
  // A keyboard user hears the first question twice, no more: in the
  // announcement of the screen, and as the typing line's name when it
  // takes the keys. (A click on the screen may make Firefox's reader also
  // read the screen's line that holds it.)
  const heardAtStart = occurrences(atStart, 'Geben Sie das Kapital ein');
  // Typed ahead: nothing of the program's until it has come; then the
  // questions for what was typed, once each and in order, and nothing of
  // the first screen again.
  if (session === 'ahead') {
    for (const answer of AHEAD.typed) {
      const early = (said.get(`Enter after ${answer}`) ?? []).filter((u) => /Geben Sie|Ergebnis/.test(u));
      if (early.length > 0) problems.push(`after ${answer}, typed ahead: ${JSON.stringify(early)} was said before the program came`);
    }
    const came = said.get('the program came') ?? [];
    const places = AHEAD.then.map((text) => came.join(' ').indexOf(text));
    for (const text of AHEAD.then) {
      if (occurrences(came, text) !== 1) problems.push(`as the program came: ${JSON.stringify(text)} was said ${occurrences(came, text)} times`);
    }
    if (places.some((at, i) => i > 0 && at < places[i - 1])) problems.push(`as the program came: not said in the screen's order`);
    if (came.some((u) => u.includes('Z I N S') || u.includes('Kapital'))) problems.push('as the program came: the first screen was said again');
  }
  if (session === 'keyboard' && heardAtStart !== 2) {
    problems.push(`by the keyboard, the first question was said ${heardAtStart} times before the first answer`);
  }
  // A click on the typing line: the first question twice at most, in the
  // announcement and as the line that has the keys; in Chromium, where the
  // line has them already, once.
  const mostByClick = engine === 'chromium' ? 1 : 2;
  if (session === 'click') console.log(`the first question was said ${heardAtStart} times before the first answer`);
  if (session === 'click' && heardAtStart > mostByClick) {
    problems.push(`with a click on the typing line, the first question was said ${heardAtStart} times before the first answer`);
  }
  if (session === 'file') judgeFileRun(said.get('file given') ?? [], problems);
  for (const [answer, expected] of SESSIONS[session]) {
    const after = said.get(`Enter after ${answer}`) ?? [];
    const heard = after.join(' ');
    for (const text of expected) {
      const count = occurrences(after, text);
      if (count !== 1) problems.push(`after ${answer}: ${JSON.stringify(text)} was said ${count} times`);
    }
    const places = expected.map((text) => heard.indexOf(text));
    if (places.some((at, i) => i > 0 && at < places[i - 1])) {
      problems.push(`after ${answer}: not said in the screen's order ${JSON.stringify(expected)}`);
    }
    if (after.some((u) => u.includes('Z I N S'))) problems.push(`after ${answer}: the screen was read from the top`);
    if (after.some((u) => new RegExp(`(^|\\s)${answer}(\\s|$)`).test(u))) problems.push(`after ${answer}: the answer was said again`);
  }
  const ends = occurrences([...said.values()].flat(), 'Das Programm ist beendet');
  if (ends !== 1) problems.push(`the end was said ${ends} times`);
  report(said, problems);
}

/**
 * The session "all_ahead": what the program wrote once it came, each once
 * and in the screen's order, the end last; nothing of it before the
 * answers were typed (the program was not there).
 * @param {string[]} utterances all that was said, up to the check's mark
 * @param {string[]} problems
 */
function judgeAllAhead(utterances, problems) {
  const text = utterances.join(' ');
  for (const expected of ALL_AHEAD.then) {
    const count = occurrences(utterances, expected);
    if (count !== 1) problems.push(`typed all ahead: ${JSON.stringify(expected)} was said ${count} times`);
  }
  const places = ALL_AHEAD.then.map((expected) => text.lastIndexOf(expected));
  if (places.some((at, i) => i > 0 && at < places[i - 1])) {
    problems.push(`typed all ahead: not said in the screen's order ${JSON.stringify(ALL_AHEAD.then)}`);
  }
}

/**
 * The session "file": the run's screen, each part once and in the
 * screen's order, the end last; none of the first run's screen again.
 * @param {string[]} utterances all that was said once the file was given
 * @param {string[]} problems
 */
function judgeFileRun(utterances, problems) {
  const text = utterances.join(' ');
  for (const expected of FILE_RUN.then) {
    const count = occurrences(utterances, expected);
    if (count !== 1) problems.push(`the file's run: ${JSON.stringify(expected)} was said ${count} times`);
  }
  const places = FILE_RUN.then.map((expected) => text.indexOf(expected));
  if (places.some((at, i) => i > 0 && at < places[i - 1])) {
    problems.push(`the file's run: not said in the screen's order ${JSON.stringify(FILE_RUN.then)}`);
  }
}

/**
 * Writes and prints what Orca said at each step, and each problem.
 * @param {Map<string, string[]>} said
 * @param {string[]} problems
 */
function report(said, problems) {
  const lines = [...said].map(([when, texts]) => `${when}:\n${texts.map((u) => `  «${u}»`).join('\n')}`);
  fs.writeFileSync(speechFile, `${lines.join('\n')}\n`);
  console.log(`what Orca said in ${engine}, session ${session}:\n${lines.join('\n')}`);
  for (const problem of problems) console.log(`FAILED ${engine}, session ${session}: ${problem}`);
  process.exitCode = problems.length === 0 ? 0 : 1;
}

if (mode === 'drive') {
  // Said beside what Orca said: the judge's record comes next in the log.
  await drive().catch((/** @type {Error} */ error) => {
    console.log(`the drive in ${engine}, session ${session}, stopped: ${error.message}`);
    process.exitCode = 1;
  });
} else judge();
