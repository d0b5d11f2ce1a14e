// @ts-check
// The site's build (tools/build_site.mjs) from web/site and a small program:
// the site's version follows every file, the page's text included, so that
// a change to the page alone reaches the offline worker; the worker keeps
// every file when it installs but the program's two forms and the page's
// module and style sheet, which it keeps once fetched; the page comes with
// the program's first screen, the same from both forms, and with its
// style, its module and the script for old browsers inline, each allowed
// by its hash alone; and what ships parses at the baseline's language
// level. Needs wat2wasm and wasm2js.
//   node --test web/tests/build_site.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { scriptFindings } from '../tools/check_baseline.mjs';
import { programScript } from '../tools/program_js.mjs';

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-build-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

/**
 * A program, `name`.wasm, that writes `screen` (bytes, as a string of
 * Latin-1) to standard output, then reads standard input once, unless
 * `reads` is false.
 * @param {string} name
 * @param {string} screen
 * @param {{reads?: boolean}} [options]
 */
function smallProgram(name, screen, { reads = true } = {}) {
  const data = [...Buffer.from(screen, 'latin1')].map((byte) => `\\${byte.toString(16).padStart(2, '0')}`).join('');
  const wat = `(module
  (import "wasi_snapshot_preview1" "fd_write" (func $write (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_read" (func $read (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 1)
  (data (i32.const 16) "${data}")
  (func (export "_start")
    (i32.store (i32.const 0) (i32.const 16))
    (i32.store (i32.const 4) (i32.const ${screen.length}))
    (drop (call $write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8)))
    ${reads ? '(i32.store (i32.const 0) (i32.const 512)) (i32.store (i32.const 4) (i32.const 64)) (drop (call $read (i32.const 0) (i32.const 0) (i32.const 1) (i32.const 8)))' : ''}))`;
  const file = path.join(work, `${name}.wasm`);
  fs.writeFileSync(path.join(work, `${name}.wat`), wat);
  execFileSync('wat2wasm', [path.join(work, `${name}.wat`), '-o', file]);
  return file;
}

// A first screen with a line end, a byte of Windows-1252 and the
// characters HTML gives a meaning.
const SCREEN = 'Gr\xfc\xdfe <&>\r\nZahl: ';
const program = smallProgram('zinsrechner', SCREEN);

let builds = 0;
/**
 * The site built from web/site, with `change` made to its copy first; the
 * program `wasm`, and as JavaScript `script` (else translated from it).
 * @param {(sources: string) => void} [change]
 * @param {{wasm?: string, script?: string}} [programs]
 */
function buildSite(change, { wasm = program, script } = {}) {
  const sources = path.join(work, `sources${builds}`);
  const site = path.join(work, `site${builds++}`);
  fs.cpSync(path.join(web, 'site'), sources, { recursive: true });
  change?.(sources);
  execFileSync('node', [path.join(web, 'tools', 'build_site.mjs'), sources, wasm, site, ...(script ? [script] : [])], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const worker = fs.readFileSync(path.join(site, 'offline.js'), 'utf8');
  const page = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  return {
    site,
    worker,
    version: /name="zins-version" content="(\w+)"/.exec(page)?.[1],
    names: fs.readdirSync(site).filter((name) => !/\.(gz|br)$/.test(name)),
  };
}

const first = buildSite();

test('the same sources build the same site', () => {
  const again = buildSite();
  assert.equal(again.version, first.version);
  assert.equal(again.worker, first.worker);
});

test('a change to the page alone is a new version, for the worker too', () => {
  const changed = buildSite((sources) => {
    const page = path.join(sources, 'index.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('Hilfe zur Eingabe', 'Hilfe zum Eingeben'));
  });
  assert.notEqual(changed.version, first.version);
  assert.notEqual(changed.worker, first.worker, 'offline.js is byte for byte the same');
  assert.deepEqual(changed.names, first.names, 'only the page changed');
});

test('the worker installs every file but the program\'s two forms and the page\'s module and style sheet', () => {
  const named = (/** @type {RegExp} */ pattern) => first.names.find((name) => pattern.test(name));
  const lazy = [named(/^zinsrechner-\w+\.wasm$/), named(/^zinsrechner-\w+\.js$/), named(/^page-\w+\.js$/), named(/^page-\w+\.css$/)];
  const script = named(/^start-\w+\.js$/);
  assert.ok(lazy.every(Boolean) && script, `the site's files: ${first.names.join(', ')}`);
  const lists = [...first.worker.matchAll(/\[("[^\]]*")\]/g)].map((match) => JSON.parse(`[${match[1]}]`));
  const installed = lists.find((list) => list.includes(script));
  const kept = lists.find((list) => list.includes(lazy[0]));
  assert.deepEqual([...(kept ?? [])].sort(), [...lazy].sort());
  const expected = first.names.filter((name) => !['index.html', 'offline.js', ...lazy].includes(name)).sort();
  assert.deepEqual([...(installed ?? [])].sort(), expected);
});

test('the page comes with the program\'s first screen, as the screen shows it', () => {
  const page = fs.readFileSync(path.join(first.site, 'index.html'), 'utf8');
  assert.match(page, /<span id="output">Grüße &lt;&amp;&gt;\nZahl: <\/span><input id="line"/);
});

test('the build stops where the first screen cannot be known, saying why', () => {
  const differing = path.join(work, 'differing.js');
  fs.writeFileSync(differing, programScript('wasm2js', smallProgram('other', 'Gr\xfc\xdfe <&>\r\nZahl? ')));
  /** @type {[string, () => void, RegExp][]} */
  const cases = [
    ['the two forms write different screens', () => buildSite(undefined, { script: differing }), /two forms write different first screens: from byte 15 on, WebAssembly ": ", JavaScript "\? "/],
    ['the program ends before it reads', () => buildSite(undefined, { wasm: smallProgram('ends', 'x', { reads: false }) }), /ended \(status 0\) before it read/],
  ];
  for (const [name, build, says] of cases) {
    assert.throws(build, (/** @type {{stderr?: Buffer}} */ error) => {
      assert.match(String(error.stderr), says, name);
      return true;
    });
  }
});

test('the style, the module and the old browsers\' script are inline, each allowed by its hash alone, as is the program as JavaScript', () => {
  const page = fs.readFileSync(path.join(first.site, 'index.html'), 'utf8');
  const policy = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(page)?.[1] ?? '';
  const hash = (/** @type {string} */ text) => `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;
  const style = /<style>([^<]*)<\/style>/.exec(page)?.[1];
  const inline = (/** @type {RegExp} */ tag) => [...page.matchAll(new RegExp(`${tag.source}([\\s\\S]*?)</script>`, 'g'))].map((match) => match[1]);
  const [module] = inline(/<script type="module" data-page="page-[A-Z2-7]{8}\.js"[^>]*>/);
  const [tooOld] = inline(/<script nomodule>/);
  assert.ok(style && module && tooOld, 'an inline style, module and script for old browsers');
  const file = (/** @type {RegExp} */ pattern) => fs.readFileSync(path.join(first.site, first.names.find((name) => pattern.test(name)) ?? 'none'), 'utf8');
  assert.equal(module, file(/^page-\w+\.js$/).trim(), 'the inline module is not its file');
  const scripts = [module, tooOld, file(/^zinsrechner-\w+\.js$/)].map(hash).map(escape).join(' ');
  assert.match(policy, new RegExp(`script-src 'self' ${scripts} 'wasm-unsafe-eval';`));
  assert.match(policy, new RegExp(`style-src 'self' ${escape(hash(style))};`));
  assert.doesNotMatch(policy, /unsafe-inline/);
  // One script from a file: the start for hosts that refuse the module
  // inline.
  assert.deepEqual([...page.matchAll(/<script[^>]* src="([^"]*)"/g)].map((match) => match[1].replace(/-[A-Z2-7]{8}/, '')), ['start.js']);
  assert.doesNotMatch(page, /<link rel="stylesheet"/);
});

/** `text` as a regular expression that matches it alone. */
const escape = (/** @type {string} */ text) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

test('every shipped script keeps to the baseline', () => {
  assert.deepEqual(scriptFindings(first.site), []);
});

test('only the page\'s references to its files are renamed, by the tags that hold them', () => {
  const extra = '<p data-src="icon.svg"><a href="#keys-hint">Hilfe</a> icon.svg src="icon.svg"</p>';
  const changed = buildSite((sources) => {
    const page = path.join(sources, 'index.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('</main>', `${extra}\n</main>`));
  });
  const page = fs.readFileSync(path.join(changed.site, 'index.html'), 'utf8');
  assert.ok(page.includes(extra), 'text and other attributes are left as they were');
  const icon = changed.names.find((name) => /^icon-[A-Z2-7]{8}\.svg$/.test(name));
  assert.ok(icon && page.includes(`<link rel="icon" href="${icon}"`), `the icon's link names ${icon}`);
  assert.match(page, /data-page="page-[A-Z2-7]{8}\.js" data-wasm="zinsrechner-[A-Z2-7]{8}\.wasm" data-js="zinsrechner-[A-Z2-7]{8}\.js" data-style="page-[A-Z2-7]{8}\.css"/);
});
