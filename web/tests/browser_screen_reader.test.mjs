// @ts-check
// The page as a screen reader has it, through the accessibility tree: one
// announcement per question, cut when too long and gone from the hidden
// log after a while; the last words before the end, in the screen's
// order; the end of a run, after which keys neither restart nor erase;
// and axe-core's WCAG 2.1 A and AA rules on the desktop and the phone.
// Run with the site served (web/tools/serve_page.py sets ZINS_PAGE_URL):
//   ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM ZINS_SCREENSHOTS=DIR \
//     web/tools/serve_page.py DIR node --test web/tests/browser_screen_reader.test.mjs
// (ZINS_ENGINE=firefox or webkit runs the cases that need no Chromium.)
import fs from 'node:fs';
import path from 'node:path';

import { installClock } from './fake_clock.mjs';
import {
  act,
  advance,
  afterFrames,
  assertNone,
  browserCase,
  DESKTOP,
  engine,
  freshPage,
  open,
  PHONE,
  screenshotDir,
  settled,
  state,
  step,
  url,
  useBrowser,
  waitFor,
  watProgram,
} from './browser_helpers.mjs';

/** @typedef {import('puppeteer-core').Viewport} Viewport */

const axeSource = fs.readFileSync(new URL(import.meta.resolve('axe-core/axe.min.js')), 'utf8');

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
async function screenReader(browser, t) {
  const page = await open(browser, DESKTOP, url, { clock: true });
  /**
   * One stage of the session on the same page, a subtest of its own:
   * `look` lists what is wrong.
   * @param {string} name
   * @param {(problems: string[]) => Promise<void>} look
   */
  const stage = (name, look) =>
    t.test(name, async () => {
      /** @type {string[]} */
      const problems = [];
      await look(problems);
      assertNone(problems);
    });
  // The banner and the first prompt are announced 1.5 s after the page has
  // loaded, not before, and only then does the prompt name the typing line
  // (a focus that comes with the page's own may be taken in silence); the
  // answers come after that.
  await stage('while the page loads: nothing said, the typing line unnamed', async (problems) => {
    const loading = await accessibilityText(page);
    if (!/^textbox \| Eingabe$/m.test(loading)) problems.push(`the typing line is named before the page has loaded:\n${loading}`);
    await advance(page, 1499);
    const early = await page.evaluate(() => document.getElementById('announce').childElementCount);
    if (early !== 0) problems.push(`${early} announcements before 1.5 s after the load`);
  });
  await stage('1.5 s after the load: the region, the log, the line named by the prompt', async (problems) => {
    await advance(page, 1);
    const during = await accessibilityText(page);
    if (!/textbox \| Geben Sie das Kapital ein \(in DM\):/.test(during)) {
      problems.push(`no textbox named by the prompt:\n${during}`);
    }
    if (!/^region \| Bildschirm des Programms/m.test(during)) problems.push('no region named "Bildschirm des Programms"');
    if (!/^log$/m.test(during)) problems.push(`no live log for what is new:\n${during}`);
    const first = await page.$eval('#announce', (log) => log.textContent);
    if (!/Willkommen[^]*Geben Sie das Kapital ein \(in DM\): $/.test(first)) problems.push(`the first announcement: ${JSON.stringify(first)}`);
  });
  await stage('after the answers: the tree holds the dialogue, the log only what is new', async (problems) => {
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
  });
  await stage("a copy of the screen holds the program's text and the answers alone", async (problems) => {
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
  });
  await stage('the end: where a screen reader reads it, with the focus', async (problems) => {
    await act(page, 'B');
    await act(page, 'Enter');
    const ended = await accessibilityText(page);
    const focused = await page.evaluate(() => document.activeElement?.id);
    if (focused !== 'status' || !ended.includes('Das Programm ist beendet (Status 0).')) {
      problems.push(`the end is not where a screen reader reads it (the focus is on ${focused}):\n${ended}`);
    }
  });
  await page.close();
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
async function lastWords(browser, t) {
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
  await t.test('with the focus on the typing line: said by the status line, which takes it', async () => {
    const problems = [];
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
    assertNone(problems);
  });

  // The same line sent while the focus is on the hint, as a touch
  // keyboard's send button leaves it.
  await t.test('with the focus elsewhere: said by the live log, the focus left where it is', async () => {
    const problems = [];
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
  });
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

const held = useBrowser();

// Chromium's own protocol gives the accessibility tree.
if (engine === 'chromium') {
  browserCase('screen reader', (t) => screenReader(held.browser, t));
  browserCase('the end of a run', () => endKeepsTheScreen(held.browser));
  browserCase('last words before the end', (t) => lastWords(held.browser, t));
  browserCase('once per question', () => oncePerQuestion(held.browser));
  for (const screen of AXE_SCREENS) browserCase(`axe-core: ${screen[0]}`, () => axeRules(held.browser, screen));
}
