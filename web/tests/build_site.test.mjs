// @ts-check
// The site's build (tools/build_site.mjs) from web/site and a small program:
// the site's version follows every file, the page's text included, so that
// a change to the page alone reaches the offline worker; the worker keeps
// every file when it installs but the program as JavaScript, which it keeps
// once fetched; and what ships parses at the baseline's language level.
// Needs wat2wasm and wasm2js.
//   node --test web/tests/build_site.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { scriptFindings } from '../tools/check_baseline.mjs';

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-build-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

const program = path.join(work, 'zinsrechner.wasm');
fs.writeFileSync(path.join(work, 'zinsrechner.wat'), '(module (memory (export "memory") 1) (func (export "_start")))');
execFileSync('wat2wasm', [path.join(work, 'zinsrechner.wat'), '-o', program]);

let builds = 0;
/**
 * The site built from web/site, with `change` made to its copy first.
 * @param {(sources: string) => void} [change]
 */
function buildSite(change) {
  const sources = path.join(work, `sources${builds}`);
  const site = path.join(work, `site${builds++}`);
  fs.cpSync(path.join(web, 'site'), sources, { recursive: true });
  change?.(sources);
  execFileSync('node', [path.join(web, 'tools', 'build_site.mjs'), sources, program, site]);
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

test('the worker installs every file but the program as JavaScript', () => {
  const script = first.names.find((name) => /^zinsrechner-\w+\.js$/.test(name));
  const wasm = first.names.find((name) => /^zinsrechner-\w+\.wasm$/.test(name));
  assert.ok(script && wasm, `the site's files: ${first.names.join(', ')}`);
  const lists = [...first.worker.matchAll(/\[("[^\]]*")\]/g)].map((match) => JSON.parse(`[${match[1]}]`));
  const installed = lists.find((list) => list.includes(wasm));
  const lazy = lists.find((list) => list.includes(script));
  assert.ok(installed && !installed.includes(script), `installed: ${JSON.stringify(installed)}`);
  assert.deepEqual(lazy, [script]);
  const expected = first.names.filter((name) => name !== 'index.html' && name !== 'offline.js' && name !== script).sort();
  assert.deepEqual([...installed].sort(), expected);
});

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
  assert.match(page, /data-script-src="zinsrechner-[A-Z2-7]{8}\.js"/);
});
