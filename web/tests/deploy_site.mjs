// @ts-check
// A deploy for the tests: the site built from web/site into a folder, with a
// mark that tells its version apart, dated as a host's files of a while ago.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

/**
 * Builds the site from web/site and `program` into `target`, with `mark` in
 * the page's script (the page then shows it as the root element's
 * data-mark; null: the script as it is) and `style` added to its style
 * sheet, and dates its files 60 days back, or, `fresh`, leaves them as
 * just made (a browser then keeps no file of it for long by itself);
 * returns the site's version and its script's name.
 * @param {string} target
 * @param {string | null} mark
 * @param {string} program a zinsrechner.wasm
 * @param {{style?: string, fresh?: boolean}} [changes]
 */
export function deploySite(target, mark, program, { style, fresh = false } = {}) {
  const sources = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-deploy-'));
  try {
    fs.cpSync(path.join(web, 'site'), sources, { recursive: true });
    if (mark !== null) fs.appendFileSync(path.join(sources, 'page.mjs'), `document.documentElement.dataset.mark = '${mark}';\n`);
    if (style) fs.appendFileSync(path.join(sources, 'page.css'), `${style}\n`);
    execFileSync('node', [path.join(web, 'tools', 'build_site.mjs'), sources, program, target]);
  } finally {
    fs.rmSync(sources, { recursive: true, force: true });
  }
  const old = new Date(Date.now() - 60 * 24 * 3600 * 1000);
  for (const entry of fresh ? [] : fs.readdirSync(target, { withFileTypes: true })) {
    if (entry.isFile()) fs.utimesSync(path.join(target, entry.name), old, old);
  }
  const page = fs.readFileSync(path.join(target, 'index.html'), 'utf8');
  return {
    version: /name="zins-version" content="(\w+)"/.exec(page)?.[1],
    script: /data-page="(page-\w+\.js)"/.exec(page)?.[1],
  };
}
