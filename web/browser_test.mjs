// Types into the web page in a real browser (headless Chromium) as a person
// would, and checks each session: the bytes the program wrote are those the
// native program writes for the same keys on a terminal, and the screen
// shows what it should. Then restarts the program from the keyboard, and
// reloads the page without a connection, which must still start it. Saves a
// screenshot of each session's end.
//
// Usage: ZINS_PAGE_URL=URL node browser_test.mjs NATIVE_PROGRAM SCREENSHOT_DIR
// Needs puppeteer-core (npm) and Chromium at /usr/bin/chromium.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { withChromium } from './chromium.mjs';

const url = process.env.ZINS_PAGE_URL;
const [nativeProgram, screenshotDir] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));

// Each session: its steps (text typed, a key pressed, or a paste), the keys
// as a terminal in line mode receives them, and a line the screen must show.
const sessions = [
  {
    name: 'sample',
    steps: ['1000', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'],
    keys: '1000\n5\n30\nB\n',
    shows: ['Das Ergebnis sind 4.16667 DM', 'B drücken zum Beenden'],
  },
  {
    name: 'backspace',
    steps: ['1001', 'Backspace', '0', 'Enter', '5', 'Enter', '30', 'Enter', 'B', 'Enter'],
    keys: '1001\x7f0\n5\n30\nB\n',
    shows: ['Geben Sie das Kapital ein (in DM): 1000', 'Das Ergebnis sind 4.16667 DM'],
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
    name: 'paste',
    steps: [{ paste: ' '.repeat(3000) + '1 2 3 B' }, 'Enter'],
    keys: ' '.repeat(3000) + '1 2 3 B\n',
    shows: ['Das Ergebnis sind 0.000166667 DM'],
  },
];

const KEYS = new Set(['Enter', 'Backspace']);

async function waitFor(page, condition) {
  await page.waitForFunction(condition, { timeout: 20000, polling: 10 });
}

// The program waits for input, or has ended.
const settled = () => window.zins && (window.zins.waiting || window.zins.status !== null);

async function step(page, action) {
  if (typeof action === 'object') {
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      const paste = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      document.querySelector('.xterm-helper-textarea').dispatchEvent(paste);
    }, action.paste);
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

// Does `action` and, where it sends a line, waits until the program has read
// it and waits again or has ended.
async function act(page, action) {
  const sends = action === 'Enter' || action === 'Control+KeyD';
  const reads = await page.evaluate(() => window.zins.reads);
  await step(page, action);
  if (!sends) return;
  await page.waitForFunction(
    (before) => window.zins.status !== null || (window.zins.reads > before && window.zins.waiting),
    { timeout: 20000, polling: 5 },
    reads,
  );
}

function native(keys) {
  try {
    return { bytes: execFileSync('python3', [path.join(here, 'native_terminal.py'), nativeProgram], { input: Buffer.from(keys, 'latin1') }), status: 0 };
  } catch (error) {
    return { bytes: error.stdout, status: error.status };
  }
}

// Types one session into a fresh page; true if it shows what it should.
async function runSession(browser, session) {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 760 });
  await page.goto(url);
  await waitFor(page, settled);
  for (const action of session.steps) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  const result = await page.evaluate(async () => ({
    stdout: window.zins.stdout,
    status: window.zins.status,
    screen: await window.zins.screen(),
    ended: document.getElementById('status').textContent,
  }));
  await page.screenshot({ path: path.join(screenshotDir, `${session.name}.png`) });
  await page.close();

  const expected = native(session.keys);
  const problems = [];
  if (!Buffer.from(result.stdout).equals(expected.bytes)) {
    problems.push(`bytes differ from the native program's:\n page:   ${JSON.stringify(Buffer.from(result.stdout).toString('latin1'))}\n native: ${JSON.stringify(expected.bytes.toString('latin1'))}`);
  }
  if (result.status !== expected.status) problems.push(`status ${result.status}, native ${expected.status}`);
  for (const line of session.shows) {
    if (!result.screen.includes(line)) problems.push(`the screen does not show "${line}":\n${result.screen}`);
  }
  if (!result.ended.includes(`Status ${expected.status}`)) problems.push(`the page says "${result.ended}"`);
  console.log(problems.length === 0 ? `ok ${session.name}` : `FAILED ${session.name}: ${problems.join('\n')}`);
  return problems.length === 0;
}

// After the end, Enter on the offered button starts a fresh run.
async function restartsFromTheKeyboard(browser) {
  const page = await browser.newPage();
  await page.goto(url);
  await waitFor(page, settled);
  for (const action of ['1000 5 30 B', 'Enter']) await act(page, action);
  await waitFor(page, () => window.zins.status !== null);
  await page.keyboard.press('Enter');
  let problem = null;
  try {
    await waitFor(page, () => window.zins.status === null && window.zins.waiting);
    const screen = await page.evaluate(() => window.zins.screen());
    if (screen.includes('Das Ergebnis') || !screen.includes('Geben Sie das Kapital ein (in DM):')) {
      problem = `the screen after the restart:\n${screen}`;
    }
  } catch (error) {
    problem = error.message;
  }
  await page.close();
  console.log(problem === null ? 'ok restart' : `FAILED restart: ${problem}`);
  return problem === null;
}

// Once loaded, the page starts again without a connection.
async function startsOffline(browser) {
  const page = await browser.newPage();
  await page.goto(url);
  await waitFor(page, settled);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.setOfflineMode(true);
  let problem = null;
  try {
    await page.reload();
    await waitFor(page, () => window.zins && window.zins.waiting);
    const screen = await page.evaluate(() => window.zins.screen());
    if (!screen.includes('Geben Sie das Kapital ein (in DM):')) problem = `the screen:\n${screen}`;
  } catch (error) {
    problem = error.message;
  }
  await page.screenshot({ path: path.join(screenshotDir, 'offline.png') });
  await page.close();
  console.log(problem === null ? 'ok offline' : `FAILED offline: ${problem}`);
  return problem === null;
}

let failures = 0;
await withChromium(async (browser) => {
  fs.mkdirSync(screenshotDir, { recursive: true });
  for (const session of sessions) {
    if (!(await runSession(browser, session))) failures++;
  }
  if (!(await restartsFromTheKeyboard(browser))) failures++;
  if (!(await startsOffline(browser))) failures++;
});
console.log(`browser checks: ${sessions.length + 2 - failures} passed, ${failures} failed`);
process.exitCode = failures === 0 ? 0 : 1;
