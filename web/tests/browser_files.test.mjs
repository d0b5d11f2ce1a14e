// @ts-check
// Files in and out of the page, as `zinsrechner < FILE > screen.txt` on a
// machine with the program: a file given as the program's input, by the
// page's own button (the browser's file chooser) and by a drop on the
// screen, in both of the program's forms, its saved output byte for byte
// the native program's for the same file as a regular file; a typed
// session's saved answers, which replay to the same output natively; a
// file removed after it was chosen, a folder dropped, and a file given
// while a run is typed half-way.
// Run with the site served (web/tools/serve_page.py sets ZINS_PAGE_URL):
//   ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM ZINS_SCREENSHOTS=DIR \
//     web/tools/serve_page.py DIR node --test web/tests/browser_files.test.mjs
// (ZINS_ENGINE=firefox or webkit runs the drops and the chooser there.)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';

import {
  act,
  assertNone,
  browserCase,
  engine,
  environment,
  freshPage,
  lane,
  open,
  PATIENCE_MS,
  SAMPLE,
  settled,
  state,
  step,
  useBrowser,
  waitFor,
} from './browser_helpers.mjs';

const held = useBrowser();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-files-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

/**
 * The native program's screen for `bytes` as its standard input, a
 * regular file (as `zinsrechner < FILE > screen.txt`).
 * @param {Buffer} bytes
 */
function nativeOnFile(bytes) {
  const file = path.join(work, `native-${process.hrtime.bigint()}.txt`);
  fs.writeFileSync(file, bytes);
  const input = fs.openSync(file, 'r');
  try {
    return execFileSync(environment('ZINS_NATIVE'), [], { stdio: [input, 'pipe', 'pipe'] });
  } finally {
    fs.closeSync(input);
  }
}

/**
 * Where `page` and `native` part: the first byte that differs, with what
 * stands around it on each side; null where they are the same.
 * @param {Buffer} page
 * @param {Buffer} native
 */
function firstDifference(page, native) {
  if (page.equals(native)) return null;
  let at = 0;
  while (at < page.length && at < native.length && page[at] === native[at]) at++;
  const around = (/** @type {Buffer} */ bytes) => JSON.stringify(bytes.subarray(Math.max(0, at - 20), at + 20).toString('latin1'));
  return `from byte ${at} on (of ${page.length} on the page, ${native.length} natively): page ${around(page)}, native ${around(native)}`;
}

// The files: each a way the program's reading of a file differs from a
// terminal's, or its numbers' edges (a refill is 512 bytes).
const CTRL_Z = '\x1a';
const FILES = [
  ['the sample', '1000\n5\n30\nB\n'],
  ['CR LF answers', '1000\r\n5\r\n30\r\nB\r\n'],
  ['no last line end', '1000\n5\n30\nB'],
  ['an empty file', ''],
  ['Ctrl+Z inside a line', `1000 5${CTRL_Z}0 30 B\n`],
  ['Ctrl+Z at a block\'s start', `${' '.repeat(510)}1\n${CTRL_Z}5 30 B\n`],
  ['Ctrl+Z at the file\'s end', `1000\n5\n30\nB\n${CTRL_Z}`],
  ['a line of 512 bytes', `${' '.repeat(507)}1000\n5\n30\nB\n`],
  ['a line of 513 bytes', `${' '.repeat(508)}1000\n5\n30\nB\n`],
  ['blank lines across a block\'s end', `${'\n'.repeat(600)}1000\n${'\r\n'.repeat(300)}5 30 B\n`],
  ['a number of 20 characters', '12345678901234567890 5 30 B\n'],
  ['a number of 21 characters', '123456789012345678901 5 30 B\n'],
  ['an exponent given back', `${' '.repeat(509)}1e-.5 30 B\n`],
  ['bytes 0x80 to 0xFF in an answer', `1000\n${String.fromCharCode(...Array.from({ length: 128 }, (_, i) => 0x80 + i))}\n30\nB\n`],
].map(([name, text]) => ({ name, bytes: Buffer.from(text, 'latin1') }));

/**
 * Makes the downloads that `page` offers readable here: in Chromium, as
 * the browser saves them, into a folder of the case's, as its own protocol
 * tells; elsewhere, from the blob each link names, as the page made it
 * (kept in the page as it makes them).
 * @param {any} page
 */
async function keepDownloads(page) {
  if (engine === 'chromium') {
    const folder = fs.mkdtempSync(path.join(work, 'downloads-'));
    const client = await page.createCDPSession();
    await client.send('Browser.setDownloadBehavior', {
      behavior: 'allowAndName', // each under its own name (its guid), never over another
      downloadPath: folder,
      eventsEnabled: true,
      browserContextId: page.browserContext().id,
    });
    /** @type {((file: string, name: string) => void)[]} */
    const waiting = [];
    const names = new Map(); // guid -> the name the page offered
    client.on('Browser.downloadWillBegin', (/** @type {any} */ event) => names.set(event.guid, event.suggestedFilename));
    client.on('Browser.downloadProgress', (/** @type {any} */ event) => {
      if (event.state === 'completed') waiting.shift()?.(path.join(folder, event.guid), names.get(event.guid));
      if (event.state === 'canceled') waiting.shift()?.('', '');
    });
    page.zinsNextDownload = () =>
      new Promise((resolve, reject) => {
        const cap = setTimeout(() => reject(new Error('no download came within the patience')), PATIENCE_MS);
        waiting.push((/** @type {string} */ file, /** @type {string} */ name) => {
          clearTimeout(cap);
          if (file) resolve({ file, name });
          else reject(new Error('the browser canceled the download'));
        });
      });
    return;
  }
  await page.evaluate(() => {
    const blobs = new Map();
    const saved = /** @type {{name: string, bytes: number[]}[]} */ ([]);
    Object.assign(window, { zinsSaved: saved });
    const make = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      const address = make(blob);
      blobs.set(address, blob);
      return address;
    };
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function keep() {
      if (!this.download) return click.call(this);
      const name = this.download;
      void new Response(blobs.get(this.href)).arrayBuffer().then((bytes) => saved.push({ name, bytes: [...new Uint8Array(bytes)] }));
    };
  });
}

/**
 * What the page offers to save with the button `id`: its name and bytes.
 * @param {any} page
 * @param {string} id
 * @returns {Promise<{name: string, bytes: Buffer}>}
 */
async function saved(page, id) {
  if (engine === 'chromium') {
    const [{ file, name }] = await Promise.all([page.zinsNextDownload(), page.click(`#${id}`)]);
    return { name, bytes: fs.readFileSync(file) };
  }
  const before = await page.evaluate(() => /** @type {any} */ (window).zinsSaved.length);
  await page.click(`#${id}`);
  await waitFor(page, (count) => /** @type {any} */ (window).zinsSaved.length > count, before);
  const last = await page.evaluate(() => /** @type {any} */ (window).zinsSaved.at(-1));
  return { name: last.name, bytes: Buffer.from(last.bytes) };
}

/**
 * Gives `bytes` as the file `name` to the page: by its button, through the
 * browser's file chooser, or dropped on the screen.
 * @param {any} page
 * @param {'button' | 'drop'} way
 * @param {string} name
 * @param {Buffer} bytes
 */
async function give(page, way, name, bytes) {
  if (way === 'drop') {
    await page.evaluate(
      (/** @type {string} */ fileName, /** @type {number[]} */ content) => {
        const data = new DataTransfer();
        data.items.add(new File([Uint8Array.from(content)], fileName));
        const screen = /** @type {HTMLElement} */ (document.getElementById('screen'));
        screen.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
        screen.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      },
      name,
      [...bytes],
    );
    return;
  }
  const file = path.join(fs.mkdtempSync(path.join(work, 'chosen-')), name);
  fs.writeFileSync(file, bytes);
  await chooseFile(page, file);
}

/**
 * Chooses `file` in the file chooser that the page's button opens: by the
 * chooser itself in Chromium, else by the file field it fills.
 * @param {any} page
 * @param {string} file
 */
async function chooseFile(page, file) {
  if (engine === 'chromium') {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#file-input')]);
    await chooser.accept([file]);
  } else if (engine === 'webkit') {
    await page.uploadFile('#file-chooser', file);
  } else {
    await (await page.$('#file-chooser')).uploadFile(file);
  }
}

/**
 * Runs each file of FILES through the page, given `way`, in `form`, and
 * compares the saved output with the native program's on the same file.
 * @param {'button' | 'drop'} way
 * @param {'WebAssembly' | 'JavaScript'} form
 */
async function filesRun(way, form) {
  const page = await freshPage(held.browser);
  if (form === 'JavaScript') {
    await page.evaluateOnNewDocument(() => {
      delete (/** @type {any} */ (window).WebAssembly);
    });
  }
  const address = lane(`files ${way} ${form}`).url;
  await keepDownloads(page);
  const problems = [];
  for (const { name, bytes } of FILES) {
    // Each file on the page anew: Chromium holds back a page's downloads
    // after ten without a new page.
    await page.goto(address);
    await waitFor(page, settled);
    if (engine !== 'chromium') await keepDownloads(page);
    const fileName = `${name.replace(/\W+/g, '_')}.txt`;
    await give(page, way, fileName, bytes);
    // The run of this file has ended: the status line names it.
    await waitFor(
      page,
      (given) => window.zins.status !== null && (document.getElementById('status')?.textContent ?? '').includes(`„${given}“`),
      fileName,
    );
    const shown = await state(page);
    const output = await saved(page, 'save-output');
    const native = nativeOnFile(bytes);
    const differ = firstDifference(output.bytes, native);
    if (differ) problems.push(`${name}: the saved output differs ${differ}`);
    if (output.name !== 'zinsrechner-ausgabe.txt') problems.push(`${name}: saved as ${output.name}`);
    if (shown.status !== 0 || !/Das Programm ist beendet \(Status 0\)\. Eingabe: die Datei/.test(shown.said)) {
      problems.push(`${name}: status ${shown.status}, "${shown.said}"`);
    }
    if (form !== (await page.evaluate(() => window.zins.form))) problems.push(`${name}: run as ${await page.evaluate(() => window.zins.form)}`);
  }
  assertNone(problems);
}

const notWebKit = engine === 'webkit' && 'needs a script before the page, which the WebKit driver cannot run';
for (const way of /** @type {const} */ (['button', 'drop'])) {
  for (const form of /** @type {const} */ (['WebAssembly', 'JavaScript'])) {
    browserCase(`files: each file ${way === 'button' ? 'chosen by the button' : 'dropped on the screen'}, as ${form}, saved byte for byte`, { skip: form === 'JavaScript' && notWebKit }, () => filesRun(way, form));
  }
}

// A typed session's saved answers replay to the same output natively, and
// what it wrote is saved as it wrote it.
browserCase('files: a typed session\'s answers and output, saved', async () => {
  const page = await open(held.browser);
  await keepDownloads(page);
  for (const action of ['1001', 'Backspace', '0', 'Enter', '5', 'Tab', '30', 'Enter', 'B', 'Enter']) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  const answers = await saved(page, 'save-input');
  const output = await saved(page, 'save-output');
  const problems = [];
  if (answers.name !== 'zinsrechner-eingaben.txt') problems.push(`the answers saved as ${answers.name}`);
  if (!answers.bytes.equals(Buffer.from('1000\n5\t30\nB\n', 'latin1'))) problems.push(`the answers saved: ${JSON.stringify(answers.bytes.toString('latin1'))}`);
  const differ = firstDifference(output.bytes, nativeOnFile(answers.bytes));
  if (differ) problems.push(`the saved answers replayed natively differ ${differ}`);
  assertNone(problems);
});

// A file given while a run is typed half-way: that run ends for it, and
// the status line says so; the file's output is the native program's.
browserCase('files: a file given while a run is typed half-way', async () => {
  const page = await open(held.browser);
  await keepDownloads(page);
  for (const action of ['1000', 'Enter']) await act(page, action);
  await give(page, 'drop', 'antworten.txt', FILES[0].bytes);
  await waitFor(page, () => window.zins.status !== null && window.zins.state === 'ended');
  const shown = await state(page);
  const output = await saved(page, 'save-output');
  const problems = [];
  const differ = firstDifference(output.bytes, nativeOnFile(FILES[0].bytes));
  if (differ) problems.push(`the file's output differs ${differ}`);
  if (!/Die Sitzung davor wurde dafür abgebrochen/.test(shown.said)) problems.push(`the status line: "${shown.said}"`);
  if (shown.screen.split('Z I N S B E R E C H N U N G S').length !== 2) problems.push(`the screen:\n${shown.screen}`);
  assertNone(problems);
});

// A file removed after it was chosen (the program still coming, so that
// the page reads the file only once it has gone): told by its cause, a
// read error of the program; and the page stays usable.
browserCase('files: a file removed after it was chosen', { skip: engine !== 'chromium' && 'the chooser of Chromium alone names a file to read later' }, async () => {
  const page = await freshPage(held.browser);
  const site = lane('file removed');
  await site.fail('stall zinsrechner-\\w+\\.(wasm|js)$');
  await page.goto(site.url);
  await waitFor(page, () => window.zins?.state === 'loading');
  const file = path.join(fs.mkdtempSync(path.join(work, 'removed-')), 'antworten.txt');
  fs.writeFileSync(file, FILES[0].bytes);
  await chooseFile(page, file);
  fs.rmSync(file);
  await site.mend();
  await waitFor(page, () => window.zins.status !== null);
  const shown = await state(page);
  const problems = [];
  if (shown.status !== 1 || !/„antworten\.txt“ konnte nicht gelesen werden: (sie ist nicht mehr da|der Browser kann sie nicht lesen)/.test(shown.said)) {
    problems.push(`status ${shown.status}, "${shown.said}"`);
  }
  if (!shown.screen.includes('zinsrechner: read error')) problems.push(`the screen:\n${shown.screen}`);
  // Usable: the sample, typed after "Neu starten".
  await page.click('#restart');
  await waitFor(page, () => window.zins.waiting && window.zins.state === 'running');
  for (const action of SAMPLE.steps) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  if ((await state(page)).status !== 0) problems.push('after "Neu starten", the sample did not end with status 0');
  assertNone(problems);
});

// A folder dropped on the screen is told, and not taken: the run in
// progress goes on. A browser that cannot tell a folder from a file (no
// webkitGetAsEntry) reads it as a file, and that read fails, told.
browserCase('files: a folder dropped', { skip: engine !== 'chromium' && 'a real drop of a folder needs Chromium\'s own protocol' }, async () => {
  const problems = [];
  for (const knowsFolders of [true, false]) {
    const page = await freshPage(held.browser);
    if (!knowsFolders) {
      await page.evaluateOnNewDocument(() => {
        delete (/** @type {any} */ (DataTransferItem.prototype).webkitGetAsEntry);
      });
    }
    await page.goto(lane('folder dropped').url);
    await waitFor(page, () => window.zins?.waiting === true);
    const folder = fs.mkdtempSync(path.join(work, 'Ordner-'));
    const box = await page.evaluate(() => {
      const rect = /** @type {HTMLElement} */ (document.getElementById('screen')).getBoundingClientRect();
      return { x: rect.left + 40, y: rect.top + 40 };
    });
    const client = await page.createCDPSession();
    const data = { items: [], files: [folder], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await client.send('Input.dispatchDragEvent', { type, x: box.x, y: box.y, data });
    }
    const label = knowsFolders ? 'a folder' : 'a folder, in a browser without webkitGetAsEntry';
    if (knowsFolders) {
      await waitFor(page, () => /ist ein Ordner/.test(document.getElementById('status')?.textContent ?? ''));
      const shown = await state(page);
      if (shown.status !== null || !(await page.evaluate(() => window.zins.waiting))) problems.push(`${label}: the run did not go on: ${JSON.stringify(shown)}`);
      await step(page, '1000');
    } else {
      await waitFor(page, () => window.zins.status !== null);
      const shown = await state(page);
      if (shown.status !== 1 || !/konnte nicht gelesen werden/.test(shown.said)) problems.push(`${label}: status ${shown.status}, "${shown.said}"`);
    }
    await page.close();
  }
  assertNone(problems);
});
