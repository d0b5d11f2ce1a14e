// Uses the page with the Orca screen reader, as a blind user does, and
// checks what Orca says (its speech, from its debug record):
//  - the banner and the first prompt, once, when the program starts;
//  - after each Enter only what is new: the next prompt, or the result and
//    the closing prompt, never the screen from the top again, and never
//    the answer just typed a second time;
//  - the end, once.
// The browser runs in a window and the keys are typed as real X key
// presses (xdotool). Orca writes its record in its own time, so the run
// is in two parts: `drive` uses the page and notes when each step began
// in STEPS_FILE; once Orca has ended, `judge` reads what it said at each
// step from its record, writes that to SPEECH_FILE and checks it.
//
// Usage (inside an X display and a D-Bus session with Orca running, as
// .ci/screen_reader_test.sh sets them up):
//   ZINS_PAGE_URL=URL node screen_reader_test.mjs drive chromium|firefox STEPS_FILE
//   node screen_reader_test.mjs judge chromium|firefox STEPS_FILE ORCA_DEBUG_FILE SPEECH_FILE
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

import { FIREFOX_PREFS, chromiumArgs } from './chromium.mjs';

const url = process.env.ZINS_PAGE_URL ?? '';
const [mode, engine, stepsFile = '', orcaDebug = '', speechFile = ''] = process.argv.slice(2);
const usable =
  (engine === 'chromium' || engine === 'firefox') &&
  ((mode === 'drive' && url !== '' && stepsFile !== '') || (mode === 'judge' && speechFile !== ''));
if (!usable) {
  console.error('usage: ZINS_PAGE_URL=URL node screen_reader_test.mjs drive chromium|firefox STEPS_FILE\n' +
    '       node screen_reader_test.mjs judge chromium|firefox STEPS_FILE ORCA_DEBUG_FILE SPEECH_FILE');
  process.exit(2);
}

/** @param {number} ms */
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Everything Orca said, with when it said it (ms since midnight, as its
// record gives the time of day).
function spoken() {
  const text = fs.readFileSync(orcaDebug, 'latin1');
  const utterances = [];
  for (const match of text.matchAll(/(\d\d):(\d\d):(\d\d)\.(\d+) - SPEECH OUTPUT: '([\s\S]*?)' ?[[{]/g)) {
    const [, h, m, sec, fraction, said] = match;
    const at = ((Number(h) * 60 + Number(m)) * 60 + Number(sec)) * 1000 + Number(`0.${fraction}`) * 1000;
    utterances.push({ at, text: Buffer.from(said, 'latin1').toString('utf8').replace(/\s+/g, ' ').trim() });
  }
  return utterances;
}

// The time of day in ms since midnight, as Orca's record has it.
function timeOfDay() {
  const now = new Date();
  return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1000 + now.getMilliseconds();
}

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
  let page = (await browser.pages()).find((p) => p.url().startsWith(url));
  for (let i = 0; !page && i < 100; i++) {
    await sleep(100);
    page = (await browser.pages()).find((p) => p.url().startsWith(url));
  }
  if (!page) {
    await browser.close();
    throw new Error(`Chromium did not open ${url}`);
  }
  return { browser, page, windowClass: 'chromium', profile };
}

// The answers typed, each with what Orca should say after its Enter.
const STEPS = [
  ['1000', 'Geben Sie den Zinsatz ein'],
  ['5', 'Geben Sie die Tage ein'],
  ['30', 'Das Ergebnis sind 4.16667 DM'],
  ['B', 'Das Programm ist beendet (Status 0).'],
];
// How long Orca is given to speak after a step.
const SPEAKING_MS = 5000;

/**
 * Clicks the console in the X window `windowId`, as X clicks.
 * @param {import('puppeteer-core').Page} page
 * @param {string} windowId
 */
async function clickConsole(page, windowId) {
  const box = await page.evaluate(() => {
    const rect = /** @type {HTMLElement} */ (document.getElementById('screen')).getBoundingClientRect();
    return { x: Math.round(rect.left + 40), y: Math.round(rect.top + 20) };
  });
  for (let i = 0; i < 5; i++) {
    xdotool('mousemove', '--window', windowId, String(box.x), String(box.y), 'click', '1');
    await sleep(500);
    const typing = await page.evaluate(() => document.hasFocus() && document.activeElement?.id === 'line');
    if (typing) return;
  }
  throw new Error('a click on the console did not give the typing line the keys');
}

async function drive() {
  const steps = [{ name: 'start', at: timeOfDay() }];
  const { browser, page, windowClass, profile } = await launch();
  try {
    // The program waits for its first answer (the page's read-only record).
    await page.waitForFunction(
      () => /** @type {{zins?: {waiting: boolean}}} */ (/** @type {unknown} */ (window)).zins?.waiting === true,
      { timeout: 30000 },
    );
    // The user listens to the banner and the first prompt before typing.
    await page.waitForFunction(() => (document.getElementById('announce')?.childElementCount ?? 0) > 0, {
      timeout: 30000,
    });
    await sleep(SPEAKING_MS);
    const windowId = xdotool('search', '--sync', '--onlyvisible', '--class', windowClass).trim().split('\n').pop() ?? '';
    xdotool('windowfocus', '--sync', windowId);
    // Firefox leaves the keys with its own bar: a click on the console, as
    // a user's first step, gives them to the page, and the caret is in the
    // typing line.
    if (engine === 'firefox') await clickConsole(page, windowId);
    await sleep(SPEAKING_MS);
    for (const [answer] of STEPS) {
      steps.push({ name: `typed ${answer}`, at: timeOfDay() });
      xdotool('type', '--delay', '120', answer);
      await sleep(1000);
      steps.push({ name: `Enter after ${answer}`, at: timeOfDay() });
      xdotool('key', 'Return');
      await sleep(SPEAKING_MS);
    }
  } finally {
    steps.push({ name: 'closed', at: timeOfDay() });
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

function judge() {
  /** @type {{name: string, at: number}[]} */
  const steps = JSON.parse(fs.readFileSync(stepsFile, 'utf8'));
  const utterances = spoken();
  /** @type {Map<string, string[]>} */
  const said = new Map();
  steps.forEach((step, i) => {
    const end = i + 1 < steps.length ? steps[i + 1].at : Infinity;
    said.set(step.name, utterances.filter((u) => u.at >= step.at && u.at < end).map((u) => u.text));
  });
  const problems = [];
  const atStart = said.get('start') ?? [];
  // The screen's text at the start: the banner once; the first prompt,
  // which names the typing line as it takes the focus, once or twice (a
  // reader may also read the screen's line that holds it), never more.
  const banners = atStart.filter((u) => u.includes('Z I N S B E R E C H N U N G S P R O G R A M M'));
  if (banners.length !== 1) problems.push(`at the start, the banner was said ${banners.length} times`);
  const prompts = occurrences(atStart, 'Geben Sie das Kapital ein');
  if (prompts < 1 || prompts > 2) problems.push(`at the start, the first prompt was said ${prompts} times`);
  for (const [answer, expected] of STEPS) {
    const after = said.get(`Enter after ${answer}`) ?? [];
    const count = occurrences(after, expected);
    if (count !== 1) problems.push(`after ${answer}: ${JSON.stringify(expected)} was said ${count} times`);
    if (after.some((u) => u.includes('Z I N S'))) problems.push(`after ${answer}: the screen was read from the top`);
    if (after.some((u) => new RegExp(`(^|\\s)${answer}(\\s|$)`).test(u))) problems.push(`after ${answer}: the answer was said again`);
  }
  const ends = occurrences(utterances.map((u) => u.text), 'Das Programm ist beendet');
  if (ends !== 1) problems.push(`the end was said ${ends} times`);

  const lines = [...said].map(([when, texts]) => `${when}:\n${texts.map((u) => `  «${u}»`).join('\n')}`);
  fs.writeFileSync(speechFile, `${lines.join('\n')}\n`);
  console.log(`what Orca said in ${engine}:\n${lines.join('\n')}`);
  for (const problem of problems) console.log(`FAILED ${engine}: ${problem}`);
  console.log(`screen reader checks: ${problems.length === 0 ? 1 : 0} passed, ${problems.length === 0 ? 0 : 1} failed`);
  process.exitCode = problems.length === 0 ? 0 : 1;
}

if (mode === 'drive') await drive();
else judge();
