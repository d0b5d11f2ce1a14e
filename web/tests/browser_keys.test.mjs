// @ts-check
// Keys and paste: a click types, a paste through the clipboard, the
// keyboard alone (Esc then Tab leaves the typing line, the restart can be
// reached), copying with Ctrl+C and Ctrl+Shift+C, Ctrl+C without a
// selection, and a touch keyboard's composition.
// Run with the site served (web/tools/serve_page.py sets ZINS_PAGE_URL):
//   ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM ZINS_SCREENSHOTS=DIR \
//     web/tools/serve_page.py DIR node --test web/tests/browser_keys.test.mjs
// (ZINS_ENGINE=firefox or webkit runs the cases that need no Chromium.)
import {
  act,
  afterFrames,
  assertNone,
  browserCase,
  bytesDiffer,
  engine,
  freshPage,
  layoutOf,
  NARROW,
  native,
  open,
  settled,
  state,
  step,
  url,
  useBrowser,
  waitFor,
} from './browser_helpers.mjs';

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

// Ctrl+C and Ctrl+Shift+C copy a selection; Ctrl+C without one stops the
// program, as on a terminal.
async function copying(browser, t) {
  await t.test('Ctrl+C and Ctrl+Shift+C copy a selection; Ctrl+C without one stops the program', async () => {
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
    assertNone(problems);
  });

  // Over plain http on another host, or where a browser withholds it,
  // there is no clipboard interface: Ctrl+Shift+C says so, to be heard.
  await t.test('without a clipboard interface, Ctrl+Shift+C says so', async () => {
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
    await bare.close();
    assertNone(heard.includes('Kopieren ging nicht') ? [] : [`without a clipboard, the log says ${JSON.stringify(heard)}`]);
  });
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

const held = useBrowser();

browserCase('click to type', () => clickToType(held.browser));
browserCase('clipboard paste', () => clipboardPaste(held.browser));
// The cases that need Chromium's own protocol.
if (engine === 'chromium') {
  browserCase('keyboard alone', () => keyboardAlone(held.browser));
  browserCase('copy', (t) => copying(held.browser, t));
  browserCase('touch and composition', () => touchAndComposition(held.browser));
}
