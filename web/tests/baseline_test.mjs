// @ts-check
// The page in the browsers people still have, each a case of its own: the
// sample session typed at the keyboard gives the native program's bytes,
// and so do its answers given as a file on the page's button.
//  - Real Chromium builds from 2018 to 2023 (ZINS_OLD_CHROMIUMS: a list of
//    "NAME=BINARY", unpacked by .ci/old_browsers_test.sh). Those before
//    Chromium 97 refuse WebAssembly under the page's policy, which they
//    do not know how to allow: they run the program as JavaScript.
//  - Firefox ESR and WebKitGTK (ZINS_ENGINES: "firefox", "webkit") with
//    WebAssembly removed, as by a lockdown mode or a policy, and with the
//    script APIs removed that Firefox 60 and Safari 11, the baseline's
//    oldest, lacked (baseline_apis.mjs).
// Screenshots go to ZINS_SCREENSHOTS.
// Run (with the site served, as serve_page.py does):
//   ZINS_PAGE_URL=… ZINS_SITE_DIR=… ZINS_NATIVE=… node --test web/tests/baseline_test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { changedBehaviours, missingApis, removalScript, siteRunningFirst } from './baseline_apis.mjs';
import { withFirefox } from './chromium.mjs';
import { withOldChromium } from './old_chromium.mjs';
import { withWebKit } from './webkit.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const url = /** @type {string} */ (process.env.ZINS_PAGE_URL);
const site = /** @type {string} */ (process.env.ZINS_SITE_DIR);
const nativeProgram = /** @type {string} */ (process.env.ZINS_NATIVE);
const screenshots = process.env.ZINS_SCREENSHOTS ?? fs.mkdtempSync('/tmp/zins-baseline-');
fs.mkdirSync(screenshots, { recursive: true });

/** The sample session, as typed: each answer, then Enter. */
const SAMPLE = ['1000', '5', '30', 'B'];

/** The native program's bytes for `answers` typed on a terminal. */
function native(/** @type {string[]} */ answers) {
  return execFileSync('python3', [path.join(here, 'native_terminal.py'), nativeProgram], {
    input: answers.map((answer) => `${answer}\n`).join(''),
  });
}

/**
 * @typedef {object} CheckedPage The calls of a page the session needs.
 * @property {(address: string) => Promise<unknown>} goto
 * @property {(fn: () => unknown) => Promise<any>} evaluate
 * @property {(fn: () => unknown, options: {timeout?: number}) => Promise<unknown>} waitForFunction
 * @property {{type: (text: string) => Promise<unknown>, press: (key: 'Enter') => Promise<unknown>}} keyboard
 * @property {(options: {path: string}) => Promise<unknown>} screenshot
 */

/**
 * Types the sample session on the page at `address` and returns what the
 * page recorded: the bytes, the status, the program's form, and what the
 * page that runs first removed.
 * @param {CheckedPage} page
 * @param {string} address
 * @param {string} shot the screenshot's name
 */
async function typeSample(page, address, shot) {
  await page.goto(address);
  const waiting = () => window.zins && window.zins.waiting;
  await page.waitForFunction(waiting, { timeout: 60000 });
  for (const answer of SAMPLE) {
    const reads = await page.evaluate(() => window.zins.reads);
    await page.keyboard.type(answer);
    await page.keyboard.press('Enter');
    // The program has read the line, and waits again or has ended.
    await page.waitForFunction(
      /** @type {() => boolean} */ (
        new Function(`return window.zins.status !== null || (window.zins.reads > ${reads} && window.zins.waiting);`)
      ),
      { timeout: 30000 },
    );
  }
  await page.waitForFunction(() => window.zins.status !== null, { timeout: 30000 });
  await page.screenshot({ path: path.join(screenshots, `${shot}.png`) });
  return /** @type {{stdout: number[], status: number, form: string, state: string, removed: string[]}} */ (
    await page.evaluate(() => ({
      stdout: window.zins.stdout,
      status: window.zins.status,
      form: window.zins.form,
      state: window.zins.state,
      removed: /** @type {any} */ (window).zinsRemoved || [],
    }))
  );
}

/**
 * Asserts that `result` is the sample session's, run in `form`.
 * @param {Awaited<ReturnType<typeof typeSample>>} result
 * @param {string} form
 */
function assertSample(result, form) {
  const expected = native(SAMPLE);
  const bytes = Buffer.from(result.stdout);
  assert.equal(result.form, form, 'the program ran in this form');
  assert.equal(result.state, 'ended', 'the page ended the run');
  assert.equal(result.status, 0, 'the exit status');
  assert.ok(
    bytes.equals(expected),
    `bytes differ from the native program's:\n page:   ${JSON.stringify(bytes.toString('latin1'))}\n native: ${JSON.stringify(expected.toString('latin1'))}`,
  );
}

/**
 * The sample's answers with CR LF line ends as a file, and the native
 * program's output on it as a regular file.
 */
const ANSWERS = '1000\r\n5\r\n30\r\nB\r\n';
const answersFile = path.join(fs.mkdtempSync('/tmp/zins-baseline-files-'), 'antworten.txt');
fs.writeFileSync(answersFile, ANSWERS);
after(() => fs.rmSync(path.dirname(answersFile), { recursive: true, force: true }));

/** The native program's output with `file` as its standard input. */
function nativeOnFile(/** @type {string} */ file) {
  const input = fs.openSync(file, 'r');
  try {
    return execFileSync(nativeProgram, [], { stdio: [input, 'pipe', 'ignore'] });
  } finally {
    fs.closeSync(input);
  }
}

/**
 * Gives the page at `address` the answers as a file on its button once the
 * program waits, and asserts that the run gives the native program's bytes
 * and names the file, in `form`.
 * @param {CheckedPage & {uploadFile?: (selector: string, file: string) => Promise<unknown>, $?: (selector: string) => Promise<any>}} page
 * @param {string} address
 * @param {string} shot the screenshot's name
 * @param {string} form
 */
async function runAnswersFile(page, address, shot, form) {
  await page.goto(address);
  await page.waitForFunction(() => window.zins && window.zins.waiting, { timeout: 60000 });
  // The field the button opens, set as its chooser sets it.
  if (page.uploadFile) await page.uploadFile('#file-chooser', answersFile);
  else await (await /** @type {NonNullable<typeof page.$>} */ (page.$)('#file-chooser')).uploadFile(answersFile);
  await page.waitForFunction(
    () => window.zins.status !== null && (document.getElementById('status') || { textContent: '' }).textContent.indexOf('antworten.txt') >= 0,
    { timeout: 60000 },
  );
  await page.screenshot({ path: path.join(screenshots, `${shot}.png`) });
  const result = await page.evaluate(() => ({
    stdout: window.zins.stdout,
    status: window.zins.status,
    form: window.zins.form,
    said: (document.getElementById('status') || { textContent: '' }).textContent,
  }));
  assert.equal(result.form, form, 'the program ran in this form');
  assert.match(result.said, /Das Programm ist beendet \(Status 0\)\. Eingabe: die Datei „antworten\.txt“\./);
  const bytes = Buffer.from(result.stdout);
  const expected = nativeOnFile(answersFile);
  assert.ok(
    bytes.equals(expected),
    `bytes differ from the native program's on the file:\n page:   ${JSON.stringify(bytes.toString('latin1'))}\n native: ${JSON.stringify(expected.toString('latin1'))}`,
  );
}

// Real Chromium builds, each with the form it runs the program in.
const oldChromiums = (process.env.ZINS_OLD_CHROMIUMS ?? '')
  .split(/\s+/)
  .filter(Boolean)
  .map((entry) => {
    const [name, binary] = entry.split('=');
    return { name, binary, form: Number(name.replace(/\D/g, '')) < 97 ? 'JavaScript' : 'WebAssembly' };
  });

describe('real Chromium builds of 2018 to 2023', () => {
  for (const chromium of oldChromiums) {
    test(`the sample session in ${chromium.name}`, async () => {
      await withOldChromium(chromium.binary, async (page, product) => {
        const result = await typeSample(page, url, `baseline_${chromium.name}`);
        assert.deepEqual(page.exceptions, [], `${product}: errors the page threw`);
        assertSample(result, chromium.form);
      });
    });
    test(`the answers as a file in ${chromium.name}`, async () => {
      await withOldChromium(chromium.binary, async (page, product) => {
        await runAnswersFile(page, url, `baseline_${chromium.name}_file`, chromium.form);
        assert.deepEqual(page.exceptions, [], `${product}: errors the page threw`);
      });
    });
  }
});

/** The page's copies, each with what its first script removes. */
const COPIES = {
  'ohne-webassembly': removalScript([], true),
  'firefox-60': removalScript(missingApis('firefox', 60), false, changedBehaviours('firefox', 60)),
  'safari-11': removalScript(missingApis('safari', 11), false, changedBehaviours('safari', 11)),
};
before(() => {
  for (const [folder, script] of Object.entries(COPIES)) siteRunningFirst(site, folder, script);
});
after(() => {
  for (const folder of Object.keys(COPIES)) fs.rmSync(path.join(site, folder), { recursive: true, force: true });
});

const engines = (process.env.ZINS_ENGINES ?? '').split(/\s+/).filter(Boolean);

/**
 * The engine's checks: without WebAssembly, and with the oldest version's
 * APIs removed (`oldest`: a folder of COPIES).
 * @param {string} engine
 * @param {string} oldest
 * @param {(use: (browser: {newPage: () => Promise<any>}) => Promise<void>) => Promise<void>} withBrowser
 */
function engineCases(engine, oldest, withBrowser) {
  describe(engine, () => {
    const cases = [
      { name: 'without WebAssembly', folder: 'ohne-webassembly', form: 'JavaScript', removes: ['WebAssembly'] },
      { name: `with only the script APIs of ${oldest}`, folder: oldest, form: 'WebAssembly', removes: [] },
    ];
    for (const c of cases) {
      test(`the sample session ${c.name}`, async () => {
        await withBrowser(async (browser) => {
          const page = await browser.newPage();
          const result = await typeSample(page, `${url}${c.folder}/`, `baseline_${engine}_${c.folder}`);
          for (const api of c.removes) assert.ok(result.removed.includes(api), `${api} was removed: ${result.removed.join(', ')}`);
          assert.ok(result.removed.length > 0, 'the first script removed something');
          assertSample(result, c.form);
        });
      });
      test(`the answers as a file ${c.name}`, async () => {
        await withBrowser(async (browser) => {
          const page = await browser.newPage();
          await runAnswersFile(page, `${url}${c.folder}/`, `baseline_${engine}_${c.folder}_file`, c.form);
        });
      });
    }
  });
}

if (engines.includes('firefox')) engineCases('Firefox ESR', 'firefox-60', withFirefox);
if (engines.includes('webkit')) engineCases('WebKitGTK', 'safari-11', (use) => withWebKit(site, use));
