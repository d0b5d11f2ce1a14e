// @ts-check
// The page's first screen, before the program has come: the banner and the
// first question there to read, lines typed ahead that the program then
// reads as a terminal's typeahead, a line that stands still past the
// loader's limit, Ctrl+C before the program, a page whose first screen is
// not its program's, only the form that runs fetched, and the JavaScript
// form kept for use without a connection. The server holds the program's
// file back (serve_page.py's "stall" on the case's own lane) until the case
// lets it go.
// Run with the site served (web/tools/serve_page.py sets ZINS_PAGE_URL):
//   ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM ZINS_SCREENSHOTS=DIR \
//     web/tools/serve_page.py DIR node --test web/tests/browser_first_screen.test.mjs
// (ZINS_ENGINE=firefox or webkit runs the cases that need no Chromium.)
import fs from 'node:fs';
import path from 'node:path';

import { installClock } from './fake_clock.mjs';
import {
  act,
  advance,
  assertNone,
  browserCase,
  bytesDiffer,
  DESKTOP,
  engine,
  environment,
  freshPage,
  lane,
  native,
  OLDER_POLICY,
  SAMPLE,
  screenshotDir,
  settled,
  state,
  step,
  toldFailure,
  typeSession,
  url,
  useBrowser,
  waitFor,
} from './browser_helpers.mjs';

const held = useBrowser();

// The program's file in either form.
const PROGRAM_FILE = 'zinsrechner-\\w+\\.(wasm|js)$';
const BANNER = 'Z I N S B E R E C H N U N G S P R O G R A M M';
const PROMPTS = ['Geben Sie das Kapital ein (in DM):', 'Geben Sie den Zinsatz ein', 'Geben Sie die Tage ein'];
const onlyChromium = engine !== 'chromium' && 'needs Chromium (a script before the page, its clock or offline mode)';
const notWebKit = engine === 'webkit' && 'needs a script before the page, which the WebKit driver cannot run';

// The page before the program: its state, the screen's text, whether the
// typing line shows and has the keys, and where the screen stands on the
// page.
const standing = () => ({
  state: document.documentElement.dataset.state,
  top: (document.getElementById('screen')?.getBoundingClientRect().top ?? 0) + window.scrollY,
  screen: document.getElementById('output')?.textContent ?? '',
  typing: !(/** @type {HTMLInputElement} */ (document.getElementById('line')).hidden),
  focused: document.activeElement?.id ?? null,
  program: window.zins?.form ?? null,
});

/**
 * A fresh page on a lane of its own whose program file is held back, and
 * with `script`, the page's script too, where the page asks for one (with
 * the older policy header it takes its module from its file; else it has
 * it inline): once its typing line shows, which is the console's. `before`
 * runs before the page's scripts.
 * @param {any} browser
 * @param {string} name
 * @param {{before?: () => void, clock?: boolean, address?: (lane: string) => string, script?: boolean, older?: boolean}} [options]
 */
async function heldBack(browser, name, { before, clock = false, address = (at) => at, script = false, older = false } = {}) {
  const page = await freshPage(browser);
  if (clock) await page.evaluateOnNewDocument(installClock);
  if (before) await page.evaluateOnNewDocument(before);
  if (engine === 'chromium') await page.setViewport(DESKTOP);
  const site = lane(`first screen ${name}`);
  if (older) await site.sendPolicy(OLDER_POLICY);
  await site.fail(script ? `stall (${PROGRAM_FILE}|page-\\w+\\.js$)` : `stall ${PROGRAM_FILE}`);
  await page.goto(address(site.url));
  await waitFor(page, () => document.documentElement.dataset.state === 'loading' && !(/** @type {HTMLInputElement} */ (document.getElementById('line')).hidden));
  return { page, site };
}

/**
 * How often `text` stands in `screen`.
 * @param {string} screen
 * @param {string} text
 */
const count = (screen, text) => screen.split(text).length - 1;

/**
 * @typedef {object} Ahead A session typed partly ahead of the program.
 * @property {string} name
 * @property {(string | {paste?: string, tap?: string, click?: string})[]} ahead the steps before the program has come
 * @property {string} shows how the screen ends once they are echoed
 * @property {number} lines the lines they send
 * @property {(string | {paste?: string, tap?: string})[]} after the steps once it waits (typed into
 *   whatever has the focus then)
 * @property {string} keys the same keys, for the native program on a terminal
 * @property {() => void} [before] runs before the page's scripts
 * @property {boolean} [script] the page's script is held back too, where the page asks for one
 * @property {boolean} [older] the page comes with the older policy header
 */

/** @type {Ahead[]} */
const AHEAD = [
  { name: 'typed ahead', ahead: ['1000', 'Enter', '5', 'Enter'], shows: '1000\n5\n', lines: 2, after: ['30', 'Enter', 'B', 'Enter'], keys: '1000\n5\n30\nB\n' },
  {
    name: 'typed ahead, JavaScript',
    ahead: ['1000', 'Enter', '5', 'Enter'],
    shows: '1000\n5\n',
    lines: 2,
    after: ['30', 'Enter', 'B', 'Enter'],
    keys: '1000\n5\n30\nB\n',
    before: () => {
      delete (/** @type {any} */ (window).WebAssembly);
    },
  },
  { name: 'pasted ahead', ahead: [{ paste: '1000\n5\n30' }], shows: '1000\n5\n', lines: 2, after: ['Enter', 'B', 'Enter'], keys: '1000\n5\n30\nB\n' },
  { name: 'Strg+Z and Strg+D ahead', ahead: [{ tap: '#ctrl-z' }, 'Enter', '7', { tap: '#end-input' }], shows: '^Z\n7', lines: 2, after: ['Enter', 'B', 'Enter'], keys: '\x1a\n7\x04\nB\n' },
  { name: 'Ctrl+D ahead: the end of input', ahead: ['Control+KeyD'], shows: `${PROMPTS[0]} `, lines: 1, after: [], keys: '\x04' },
  // From the first paint the typing line is the console's, with one line
  // discipline, echo and set of keys, whatever has come: here with the
  // page's script held back too, where the page asks for one.
  { name: 'from the first paint: a paste of lines', script: true, ahead: [{ paste: '1000\n5\n30\n' }], shows: '1000\n5\n30\n', lines: 3, after: ['B', 'Enter'], keys: '1000\n5\n30\nB\n' },
  { name: 'from the first paint: a click on the screen', script: true, ahead: [{ click: '#output' }], shows: `${PROMPTS[0]} `, lines: 0, after: ['1000', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'], keys: '1000\n5\n30\nB\n' },
  { name: 'from the first paint: characters Windows-1252 lacks', script: true, ahead: ['€uro 😀 é', 'Enter'], shows: '€uro ? é\n', lines: 1, after: [], keys: '\x80uro ? \xe9\n' },
  { name: 'from the first paint: Ctrl+D', script: true, ahead: ['1000', 'Control+KeyD'], shows: `${PROMPTS[0]} 1000`, lines: 1, after: ['Control+KeyD'], keys: '1000\x04\x04' },
  { name: 'from the first paint: Tab types a tab', script: true, ahead: ['1000', 'Tab', '5', 'Enter'], shows: '1000\t5\n', lines: 1, after: ['30', 'Enter', 'B', 'Enter'], keys: '1000\t5\n30\nB\n' },
  // The page's module from its file, where an older policy header refuses
  // it inline.
  { name: 'typed ahead, the older policy header', older: true, ahead: ['1000', 'Enter', '5', 'Enter'], shows: '1000\n5\n', lines: 2, after: ['30', 'Enter', 'B', 'Enter'], keys: '1000\n5\n30\nB\n' },
  { name: 'pasted ahead, the older policy header', older: true, ahead: [{ paste: '1000\n5\n30' }], shows: '1000\n5\n', lines: 2, after: ['Enter', 'B', 'Enter'], keys: '1000\n5\n30\nB\n' },
];

/**
 * A session typed partly ahead of the program: its bytes and status are
 * the native program's for the same keys on a terminal, and the screen
 * holds each question once.
 * @param {any} browser
 * @param {Ahead} session
 */
async function typedAhead(browser, session) {
  const problems = [];
  const { page, site } = await heldBack(browser, session.name, { before: session.before, script: session.script, older: session.older });
  /** @type {ReturnType<typeof standing>} */
  let ahead;
  try {
    const first = await page.evaluate(standing);
    if (count(first.screen, BANNER) !== 1 || !first.screen.endsWith(PROMPTS[0] + ' ')) {
      problems.push(`before the program, the screen is:\n${first.screen}`);
    }
    if (!first.typing || first.program !== null) problems.push(`before the program: ${JSON.stringify({ ...first, screen: undefined })}`);
    const shot = `${engine}_first_screen_${session.name.replace(/\W+/g, '_')}`;
    await page.screenshot({ path: path.join(screenshotDir, `${shot}.png`) });
    for (const action of session.ahead) await step(page, action);
    ahead = await page.evaluate(standing);
    await page.screenshot({ path: path.join(screenshotDir, `${shot}_typed_ahead.png`) });
    if (!ahead.screen.endsWith(session.shows) || ahead.state !== 'loading') {
      problems.push(`typed ahead, the page is ${ahead.state} and the screen ends:\n${ahead.screen.slice(-80)}`);
    }
  } finally {
    await site.mend();
  }
  // The program comes and reads what was sent, then waits or ends; the
  // screen has not moved.
  await waitFor(page, (lines) => window.zins.status !== null || (window.zins.waiting && window.zins.reads === lines), session.lines);
  const arrived = await page.evaluate(standing);
  if (arrived.top !== ahead.top) problems.push(`the screen moved from ${ahead.top} to ${arrived.top} px as the program came`);
  // Typed where the focus is: the typing line, where the console put it.
  for (const action of session.after) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  const result = await state(page);
  const expected = native(session.keys);
  const differ = bytesDiffer(result.stdout, expected.bytes, `${session.name}: typed ahead, then the program`);
  if (differ) problems.push(differ);
  if (result.status !== expected.status) problems.push(`status ${result.status}, native ${expected.status}`);
  for (const text of [BANNER, PROMPTS[0]]) {
    if (count(result.screen, text) !== 1) problems.push(`${JSON.stringify(text)} stands ${count(result.screen, text)} times on the screen:\n${result.screen}`);
  }
  if (session.keys === AHEAD[0].keys) {
    for (const text of PROMPTS) if (count(result.screen, text) !== 1) problems.push(`${JSON.stringify(text)} does not stand once on the screen`);
  }
  assertNone(problems);
}

for (const session of AHEAD) {
  // A paste event made by a script: Chromium alone fills it.
  const pastes = session.ahead.some((action) => typeof action === 'object' && action.paste !== undefined);
  const skip = pastes ? onlyChromium : session.before ? notWebKit : false;
  browserCase(`first screen: ${session.name}, then the program`, { skip }, () => typedAhead(held.browser, session));
}

// The program held back past the loader's limit, on the page's clock: told
// as a line that stands still, and what was typed stays on the screen.
browserCase('first screen: the program held back past the stall', { skip: notWebKit }, async () => {
  const { page, site } = await heldBack(held.browser, 'stalled', { clock: true });
  try {
    for (const key of ['1000', 'Enter']) await step(page, key);
    await advance(page, 15000);
    const told = await toldFailure(page);
    const screen = await page.evaluate(() => document.getElementById('output')?.textContent ?? '');
    const problems = [];
    if (!/stehen geblieben/.test(told.said) || told.typing) problems.push(`told: ${JSON.stringify(told)}`);
    if (!screen.endsWith(`${PROMPTS[0]} 1000\n`) || count(screen, BANNER) !== 1) problems.push(`the screen:\n${screen}`);
    assertNone(problems);
  } finally {
    await site.mend();
  }
});

// Ctrl+C before the program ends the run as an interrupt (status 130);
// "Neu starten" then runs the program afresh, with the native bytes.
browserCase('first screen: Ctrl+C before the program, then "Neu starten"', async () => {
  const { page, site } = await heldBack(held.browser, 'interrupted');
  const problems = [];
  await step(page, 'Control+KeyC');
  const stopped = await state(page);
  const shown = await page.evaluate(standing);
  if (stopped.status !== 130 || !stopped.said.includes('Strg+C') || shown.state !== 'interrupted' || shown.typing) {
    problems.push(`after Ctrl+C: status ${stopped.status}, "${stopped.said}", ${JSON.stringify({ ...shown, screen: undefined })}`);
  }
  await site.mend();
  await page.click('#restart');
  await waitFor(page, () => window.zins.state === 'running' && window.zins.waiting);
  const { result: again, differ } = await typeSession(page, SAMPLE, 'after Ctrl+C and "Neu starten"');
  if (differ) problems.push(differ);
  if (count(again.screen, BANNER) !== 1) problems.push(`the screen after "Neu starten":\n${again.screen}`);
  assertNone(problems);
});

// Text selected on the first screen, as soon as it shows, stays selected
// as the program comes: nothing of the screen is replaced where the
// program's own first screen is the same.
browserCase('first screen: a selection stays as the program comes', { skip: notWebKit }, async () => {
  const { page, site } = await heldBack(held.browser, 'selection', { script: true });
  await waitFor(page, () => document.readyState === 'complete');
  const select = () => {
    const output = /** @type {Node} */ (document.getElementById('output'));
    const range = document.createRange();
    range.setStart(output.firstChild ?? output, 12);
    range.setEnd(output.firstChild ?? output, 200);
    window.getSelection()?.removeAllRanges();
    window.getSelection()?.addRange(range);
    return window.getSelection()?.toString() ?? '';
  };
  const selected = await page.evaluate(select);
  await site.mend();
  await waitFor(page, () => window.zins.waiting);
  const after = await page.evaluate(() => window.getSelection()?.toString() ?? '');
  assertNone(selected.length < 100 || after !== selected ? [`selected ${JSON.stringify(selected)}, after the program came ${JSON.stringify(after)}`] : []);
});

// A page whose first screen is not its program's (a page and a program of
// two builds, made here from the built site): the program's own output
// takes its place, the line typed ahead after it, nothing doubled.
browserCase('first screen: a page whose first screen differs from its program\'s', async () => {
  const site = environment('ZINS_SITE_DIR');
  const folder = `anderer-bildschirm-${process.pid}`;
  const copy = path.join(site, folder);
  fs.mkdirSync(copy, { recursive: true });
  try {
    for (const name of fs.readdirSync(site)) {
      if (fs.statSync(path.join(site, name)).isFile()) fs.copyFileSync(path.join(site, name), path.join(copy, name));
    }
    const page = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
    const changed = page.replace('Willkommen beim Zinsberechnungsprogramm!', 'Willkommen in einer anderen Fassung!');
    if (changed === page) throw new Error('the built page holds no welcome to change');
    fs.writeFileSync(path.join(copy, 'index.html'), changed);
    for (const coded of ['index.html.gz', 'index.html.br']) fs.rmSync(path.join(copy, coded), { force: true });
    const { page: tab, site: held_ } = await heldBack(held.browser, 'differs', { address: (at) => `${at}${folder}/` });
    const problems = [];
    try {
      const before = await tab.evaluate(standing);
      if (!before.screen.includes('einer anderen Fassung')) problems.push(`the changed page shows:\n${before.screen}`);
      for (const key of ['1000', 'Enter']) await step(tab, key);
    } finally {
      await held_.mend();
    }
    await waitFor(tab, () => window.zins.waiting && window.zins.reads === 1);
    const after = await state(tab);
    const expected = native('1000\n\x04').bytes.toString('latin1'); // Ctrl+D: the end of input
    const programFirst = expected.slice(0, expected.indexOf(PROMPTS[0]) + PROMPTS[0].length + 1).replace(/\r\n/g, '\n');
    if (!after.screen.startsWith(`${programFirst}1000\n`)) problems.push(`the screen does not start with the program's own:\n${after.screen}`);
    if (after.screen.includes('anderen Fassung') || count(after.screen, BANNER) !== 1 || count(after.screen, '1000') !== 1) {
      problems.push(`the standing screen stayed, or something is doubled:\n${after.screen}`);
    }
    assertNone(problems);
  } finally {
    fs.rmSync(copy, { recursive: true, force: true });
  }
});

// A program file's address, in either form.
const PROGRAM = /zinsrechner-\w+\.(wasm|js)$/;

/**
 * The program's files that the offline worker keeps, once it keeps one:
 * the page names the one that runs as it has started.
 * @param {any} page
 * @returns {Promise<string[]>}
 */
async function keptProgramFiles(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  // Run in the page: the kept names that `program` matches, or null.
  const keptIn = async (/** @type {string} */ program) => {
    const names = [];
    for (const name of await caches.keys()) {
      for (const request of await (await caches.open(name)).keys()) names.push(request.url.split('/').pop());
    }
    const matching = names.filter((name) => new RegExp(program).test(name));
    return matching.length > 0 ? matching : null;
  };
  await waitFor(page, keptIn, PROGRAM.source);
  return page.evaluate(keptIn, PROGRAM.source);
}

// Only the form that runs is fetched, by the page and by its worker, and
// the worker keeps it: with WebAssembly no JavaScript form, without it no
// module.
browserCase('first screen: only the form that runs is fetched', { skip: notWebKit }, async (t) => {
  for (const [form, ending, before] of /** @type {const} */ ([
    ['WebAssembly', '.wasm', () => {}],
    ['JavaScript', '.js', () => {
      delete (/** @type {any} */ (window).WebAssembly);
    }],
  ])) {
    await t.test(form, async () => {
      const page = await freshPage(held.browser);
      await page.evaluateOnNewDocument(before);
      // Every request of the page's, from the browser's cache or not: the
      // JavaScript form is fetched once, then run inline, not asked for
      // again as a script.
      /** @type {string[]} */
      const requested = [];
      page.on('request', (/** @type {any} */ request) => requested.push(request.url()));
      await page.goto(lane(`form ${form}`).url);
      await waitFor(page, settled);
      const kept = await keptProgramFiles(page);
      const asked = requested.filter((address) => PROGRAM.test(address)).map((address) => address.split('/').pop());
      const problems = [];
      if (asked.length !== 1 || !asked[0]?.endsWith(ending)) problems.push(`the page asked for ${JSON.stringify(asked)}`);
      if (kept.length !== 1 || !kept[0].endsWith(ending)) problems.push(`the worker keeps ${JSON.stringify(kept)}`);
      if ((await page.evaluate(() => window.zins.form)) !== form) problems.push(`the program runs as ${await page.evaluate(() => window.zins.form)}`);
      assertNone(problems);
    });
  }
});

// Without WebAssembly, after one visit, with the worker in control and the
// server down, a reload runs the sample as JavaScript, byte for byte.
browserCase('first screen: the JavaScript form offline after one visit', { skip: onlyChromium }, async () => {
  const page = await freshPage(held.browser);
  await page.evaluateOnNewDocument(() => {
    delete (/** @type {any} */ (window).WebAssembly);
  });
  const site = lane('offline JavaScript');
  await page.goto(site.url);
  await waitFor(page, settled);
  await keptProgramFiles(page);
  await waitFor(page, () => navigator.serviceWorker.controller !== null);
  await site.fail('503 .');
  await page.setOfflineMode(true);
  try {
    await page.reload();
    await waitFor(page, settled);
    const { differ } = await typeSession(page, SAMPLE, 'the sample offline as JavaScript');
    const problems = [];
    if (differ) problems.push(differ);
    const form = await page.evaluate(() => window.zins.form);
    if (form !== 'JavaScript') problems.push(`the program ran as ${form}`);
    assertNone(problems);
  } finally {
    await page.setOfflineMode(false);
    await site.mend();
  }
});

// Without JavaScript the page shows the program's first screen, and says
// that typing needs JavaScript; no loading line, no typing line.
browserCase('first screen: a browser without JavaScript', { skip: onlyChromium }, async () => {
  const page = await freshPage(held.browser);
  await page.setJavaScriptEnabled(false);
  await page.setViewport(DESKTOP);
  await page.goto(url);
  const shown = await page.evaluate(() => {
    const seen = (/** @type {string} */ id) => (document.getElementById(id)?.getClientRects().length ?? 0) > 0;
    return { screen: seen('screen') ? document.getElementById('output')?.textContent : '', loading: seen('loading'), typing: seen('line') };
  });
  const text = await page.evaluate(() => document.body.innerText);
  await page.screenshot({ path: path.join(screenshotDir, 'without_javascript.png') });
  const problems = [];
  if (!shown.screen?.includes(BANNER) || !shown.screen.endsWith(`${PROMPTS[0]} `)) problems.push(`the screen shows:\n${shown.screen}`);
  if (shown.loading || shown.typing) problems.push(`the loading line or the typing line shows: ${JSON.stringify(shown)}`);
  if (!/Zum Eingeben braucht das Programm JavaScript/.test(text)) problems.push(`no word that typing needs JavaScript:\n${text}`);
  assertNone(problems);
});
