// @ts-check
// The page at every width and on phones: the dialogue whole from 320 px and
// at every text size, nothing wider than the screen; a phone held upright
// and sideways, the typing line in view when the on-screen keyboard opens;
// and where scrollIntoView takes no options (Safari before 14), the line
// still in view without jumping.
// Run with the site served (web/tools/serve_page.py sets ZINS_PAGE_URL):
//   ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM ZINS_SCREENSHOTS=DIR \
//     web/tools/serve_page.py DIR node --test web/tests/browser_widths.test.mjs
// (ZINS_ENGINE=firefox or webkit runs the cases that need no Chromium.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { changedBehaviours, removalScript, siteRunningFirst } from './baseline_apis.mjs';
import {
  act,
  afterFrames,
  assertNone,
  browserCase,
  DESKTOP,
  engine,
  environment,
  layoutOf,
  NARROW,
  open,
  PHONE,
  PHONE_SIDEWAYS,
  screenshotDir,
  url,
  useBrowser,
} from './browser_helpers.mjs';

/** @typedef {import('puppeteer-core').Viewport} Viewport */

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

const held = useBrowser();

for (const width of WIDTHS) browserCase(`every width: ${width[0]}`, () => oneWidth(held.browser, width));
// The cases that need Chromium's own protocol.
if (engine === 'chromium') {
  for (const phoneHeld of PHONES) browserCase(`phone ${phoneHeld[0]}`, () => phone(held.browser, phoneHeld));
  browserCase('scrolling as Safari 13 does', () => scrollingAsSafari13(held.browser));
}
