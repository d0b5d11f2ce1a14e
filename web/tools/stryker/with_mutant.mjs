// @ts-check
// Switches on one of Stryker's mutants in a built site: the line that
// names it goes first in the page's module, inline in index.html (its hash
// in the page's policy replaced by the new text's, so that the browser
// still runs it) and in its file for hosts that refuse it inline
// (page-*.js). The compressed copies of what changed go, so that a server
// sends the changed files themselves.
// Usage: node with_mutant.mjs SITE_DIR MUTANT_ID
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [site, mutant] = process.argv.slice(2);
if (!site || !mutant) {
  console.error('usage: node with_mutant.mjs SITE_DIR MUTANT_ID');
  process.exit(2);
}
const line = `globalThis.__stryker__={activeMutant:${JSON.stringify(mutant)}};\n`;
const hash = (/** @type {string} */ text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
/** @param {string} file */
const dropCopies = (file) => {
  for (const copy of [`${file}.gz`, `${file}.br`]) fs.rmSync(copy, { force: true });
};

const pagePath = path.join(site, 'index.html');
const page = fs.readFileSync(pagePath, 'utf8');
const module = /(<script type="module" data-page="[^"]*"[^>]*>)([\s\S]*?)(<\/script>)/.exec(page);
if (!module) throw new Error(`${pagePath}: no inline module with data-page`);
const [whole, open, text, close] = module;
if (!page.includes(hash(text))) throw new Error(`${pagePath}: the policy does not hold the module's hash`);
const changed = page.replace(whole, () => `${open}${line}${text}${close}`).replace(hash(text), hash(line + text));
fs.writeFileSync(pagePath, changed);
dropCopies(pagePath);

for (const name of fs.readdirSync(site).filter((n) => /^page-.*\.js$/.test(n))) {
  const file = path.join(site, name);
  fs.writeFileSync(file, line + fs.readFileSync(file, 'utf8'));
  dropCopies(file);
}
