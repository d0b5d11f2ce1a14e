// @ts-check
// Holds what the site ships to the oldest browsers it serves (baseline.mjs):
//  - every script parses at the baseline's ECMAScript edition (acorn): its
//    files, and the page's inline module; and the page's script for
//    browsers too old for modules (too_old.js), which tells them so, as
//    ES5;
//  - the style sheet uses no feature that a baseline browser lacks
//    (doiuse, on caniuse's data), but those listed in FALLBACKS below, each
//    with what such a browser does instead.
// Prints each finding with its file and place, and exits 1 where there is
// any.
// Usage: node check_baseline.mjs SITE_DIR STYLE_SHEET
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import * as acorn from 'acorn';
import doiuse from 'doiuse';
import postcss from 'postcss';

import { BROWSERS, ecmaVersion } from './baseline.mjs';

/**
 * The style sheet's features that the baseline lacks in part or whole, and
 * what a browser that lacks them does: each is written so that it falls
 * back (page.css says how where it is not plain).
 * @type {Record<string, string>}
 */
const FALLBACKS = {
  'css-math-functions': 'clamp() in font-size: the fixed size of the font declared before it',
  'css-focus-visible': 'the rule with :not(:focus-visible) is dropped: the focus ring shows on every focus',
  'css3-tabsize': 'Safari before 14 takes tab-size as a number only, as it is written',
  'css-caret-color': 'the caret in the colour of the text',
  'css-overflow': 'partial support concerns overflow: clip, which the sheet does not use',
  'css-clip-path': 'clip: rect(0 0 0 0) before it hides the screen reader log just as well',
  'css-masks': 'the same clip-path, counted again as masks',
};

/**
 * The syntax errors of the scripts in `site`, each as "FILE: MESSAGE".
 * @param {string} site
 * @returns {string[]}
 */
export function scriptFindings(site) {
  const edition = ecmaVersion();
  const page = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  const modules = [...page.matchAll(/<script type="module" (?:src|data-page)="([^"]+)"/g)].map((match) => match[1]);
  /** @type {string[]} */
  const findings = [];
  /**
   * @param {string} name
   * @param {string} text
   * @param {acorn.Options} options
   */
  const parse = (name, text, options) => {
    try {
      acorn.parse(text, options);
    } catch (error) {
      findings.push(`${name}: not ES${options.ecmaVersion === 5 ? 5 : edition} (${/** @type {Error} */ (error).message})`);
    }
  };
  for (const name of fs.readdirSync(site).filter((n) => n.endsWith('.js'))) {
    parse(name, fs.readFileSync(path.join(site, name), 'utf8'), {
      ecmaVersion: /** @type {acorn.ecmaVersion} */ (edition),
      sourceType: modules.includes(name) ? 'module' : 'script',
    });
  }
  for (const [, text] of page.matchAll(/<script type="module"[^>]*>([\s\S]+?)<\/script>/g)) {
    parse('index.html (its inline module)', text, { ecmaVersion: /** @type {acorn.ecmaVersion} */ (edition), sourceType: 'module' });
  }
  for (const [, text] of page.matchAll(/<script nomodule>([\s\S]*?)<\/script>/g)) {
    parse('index.html (its script for old browsers)', text, { ecmaVersion: 5, sourceType: 'script' });
  }
  if (modules.length === 0) findings.push('index.html: no module named');
  return findings;
}

/**
 * The features of the style sheet `file` that the baseline lacks and that
 * FALLBACKS does not list, each as "FILE:LINE:COLUMN: MESSAGE".
 * @param {string} file
 * @returns {Promise<string[]>}
 */
export async function styleFindings(file) {
  /** @type {string[]} */
  const findings = [];
  const checker = doiuse({
    browsers: BROWSERS,
    onFeatureUsage: (usage) => {
      if (!(usage.feature in FALLBACKS)) findings.push(usage.message);
    },
  });
  await postcss([checker]).process(fs.readFileSync(file, 'utf8'), { from: file });
  return findings;
}

async function main() {
  const [site, styleSheet] = process.argv.slice(2);
  if (!styleSheet) {
    console.error('usage: node check_baseline.mjs SITE_DIR STYLE_SHEET');
    process.exit(2);
  }
  const findings = [...scriptFindings(site), ...(await styleFindings(styleSheet))];
  for (const finding of findings) console.log(finding);
  console.log(`baseline (${BROWSERS.join(', ')}; ES${ecmaVersion()}): ${findings.length} findings`);
  process.exitCode = findings.length === 0 ? 0 : 1;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
