// @ts-check
// The baseline check (tools/check_baseline.mjs) on small sites and sheets:
// it names newer syntax in each kind of script, and a style feature without
// a fallback, and passes what keeps to the baseline.
//   node --test web/tests/check_baseline.test.mjs
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { ecmaVersion, esbuildTargets } from '../tools/baseline.mjs';
import { scriptFindings, styleFindings } from '../tools/check_baseline.mjs';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-baseline-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

/**
 * A site of `files` (name: text) whose page names page-A.js as its module,
 * which it also has inline as `files.module`, and start-A.js as a module
 * from its file, and has `files.inline` as its script for old browsers.
 * @param {string} name
 * @param {Record<string, string>} files
 */
function site(name, { inline, module, ...files }) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder);
  fs.writeFileSync(
    path.join(folder, 'index.html'),
    `<script nomodule>${inline}</script><script type="module" data-page="page-A.js">${module}</script><script type="module" src="start-A.js"></script>`,
  );
  for (const [file, text] of Object.entries(files)) fs.writeFileSync(path.join(folder, file), text);
  return folder;
}

const CLEAN = {
  'page-A.js': 'import x from "./x.js"; export async function f() { await x; return 2 ** 3; }',
  'start-A.js': 'import x from "./x.js"; export const y = x;',
  module: 'import x from "./x.js"; for (const a of x) console.log(a);',
  inline: 'var a = function () { return 1; };',
  'offline.js': 'self.addEventListener("fetch", async (e) => { const { a } = e; });',
};

test('the scripts: newer syntax is named, by file', () => {
  /** @type {[string, Record<string, string>, RegExp[]][]} */
  const cases = [
    ['clean', {}, []],
    ['optional chaining in the module', { 'page-A.js': 'export const a = b?.c;' }, [/^page-A\.js: not ES2017/]],
    ['object spread in the worker', { 'offline.js': 'const a = { ...b };' }, [/^offline\.js: not ES2017/]],
    ['let in the script for old browsers', { inline: 'let a = 1;' }, [/^index\.html \(its script for old browsers\): not ES5/]],
    ['optional chaining in the inline module', { module: 'export const a = b?.c;' }, [/^index\.html \(its inline module\): not ES2017/]],
    ['a module statement in a classic script', { 'offline.js': 'import a from "a";' }, [/^offline\.js/]],
  ];
  for (const [name, changed, expected] of cases) {
    const findings = scriptFindings(site(name.replace(/\W+/g, '-'), { ...CLEAN, ...changed }));
    assert.equal(findings.length, expected.length, `${name}: ${findings.join('; ')}`);
    expected.forEach((pattern, i) => assert.match(findings[i], pattern, name));
  }
});

test('the style sheet: a feature without a fallback is named', async () => {
  /** @type {[string, string, RegExp | null][]} */
  const cases = [
    ['plain', '.a { color: red; margin: 0 0.5rem; }', null],
    ['flex gap', '.a { display: flex; gap: 1rem; }', /gap property for Flexbox/],
    ['clamp, which has its fallback', '.a { font: 1rem serif; font-size: clamp(1rem, 2vw, 2rem); }', null],
  ];
  for (const [name, css, expected] of cases) {
    const file = path.join(work, `${name.replace(/\W+/g, '-')}.css`);
    fs.writeFileSync(file, css);
    const findings = await styleFindings(file);
    if (expected) assert.ok(findings.length === 1 && expected.test(findings[0]), `${name}: ${findings.join('; ')}`);
    else assert.deepEqual(findings, [], name);
  }
});

test('the baseline: esbuild targets and edition from the list', () => {
  /** @type {[string[], string[], number][]} */
  const cases = [
    [['chrome >= 61', 'firefox >= 60', 'safari >= 11', 'samsung >= 8'], ['chrome61', 'firefox60', 'safari11', 'chrome63'], 2017],
    [['chrome >= 64', 'firefox >= 78', 'safari >= 16.4'], ['chrome64', 'firefox78', 'safari16.4'], 2018],
    [['chrome >= 51', 'safari >= 10'], ['chrome51', 'safari10'], 2015],
  ];
  for (const [browsers, targets, edition] of cases) {
    assert.deepEqual(esbuildTargets(browsers), targets, browsers.join(', '));
    assert.equal(ecmaVersion(browsers), edition, browsers.join(', '));
  }
  for (const wrong of [['defaults'], ['chrome > 61'], ['opera >= 50']]) {
    assert.throws(() => esbuildTargets(wrong), /"NAME >= VERSION"/, wrong.join(', '));
  }
  assert.throws(() => ecmaVersion(['chrome >= 40']), /lacks ES2015/);
});
