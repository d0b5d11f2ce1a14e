// @ts-check
// How the page's scripts find the tools installed outside the source tree
// (tools/use_tools.mjs, tools/tools_resolve.mjs, tools/install_tools.sh):
// a bare import that node's own lookup misses comes from the tools folder;
// what node finds itself, relative paths and built-ins are left alone; a
// package missing from the folder is named with the folder and the command
// that fills it; and --check tells a complete folder from a stale one.
//   node --test web/tests/use_tools.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-tools-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

/** Writes `text` to `file` under the work folder, making its folders. */
function put(/** @type {string} */ file, /** @type {string} */ text) {
  const full = path.join(work, file);
  fs.mkdirSync(path.dirname(full), { recursive: true });
  fs.writeFileSync(full, text);
  return full;
}

// A tools folder with one package, and a script folder with a package of
// its own by the same name, as a node_modules beside the script would be.
put('tools/node_modules/tool/package.json', '{"name": "tool", "type": "module", "exports": "./index.mjs"}');
put('tools/node_modules/tool/index.mjs', "export const from = 'the tools folder';");
put('tools/node_modules/near/package.json', '{"name": "near", "type": "module", "exports": "./index.mjs"}');
put('tools/node_modules/near/index.mjs', "export const from = 'the tools folder';");
put('scripts/node_modules/near/package.json', '{"name": "near", "type": "module", "exports": "./index.mjs"}');
put('scripts/node_modules/near/index.mjs', "export const from = 'beside the script';");
put('scripts/neighbour.mjs', "export const from = 'a relative path';");

/**
 * Runs `source` as a module file in the script folder, with the hook loaded
 * and the tools folder `tools`: its status and what it printed.
 */
function runWithTools(/** @type {string} */ source, tools = path.join(work, 'tools')) {
  const script = put(`scripts/case${Math.random().toString(36).slice(2)}.mjs`, source);
  const result = spawnSync('node', [`--import=${path.join(web, 'tools', 'use_tools.mjs')}`, script], {
    env: { ...process.env, ZINS_WEB_TOOLS: tools, NODE_OPTIONS: '' },
    encoding: 'utf8',
  });
  return { status: result.status, out: result.stdout.trim(), err: result.stderr };
}

test('imports are found where node finds them, else in the tools folder', () => {
  const cases = [
    { name: 'a bare import node misses', source: "import { from } from 'tool'; console.log(from);", from: 'the tools folder' },
    { name: 'a bare import node finds', source: "import { from } from 'near'; console.log(from);", from: 'beside the script' },
    { name: 'a relative import', source: "import { from } from './neighbour.mjs'; console.log(from);", from: 'a relative path' },
    { name: 'a built-in', source: "import os from 'node:os'; console.log(typeof os.cpus);", from: 'function' },
    {
      name: 'import.meta.resolve',
      source: "console.log(new URL(import.meta.resolve('tool')).pathname.includes('/tools/node_modules/tool/'));",
      from: 'true',
    },
  ];
  for (const { name, source, from } of cases) {
    const result = runWithTools(source);
    assert.deepEqual({ status: result.status, out: result.out }, { status: 0, out: from }, `${name}: ${result.err}`);
  }
});

test('a package missing from the tools folder is named with the folder and the step that fills it', () => {
  const empty = path.join(work, 'empty');
  const result = runWithTools("import 'esbuild';", empty);
  assert.notEqual(result.status, 0);
  assert.match(result.err, /'esbuild' is not installed in the web tools folder .*empty: /);
  assert.match(result.err, new RegExp(`web/tools/install_tools\\.sh ${empty.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')} \\(it needs the npm registry\\)`));
});

test('a missing relative file keeps node\'s own error', () => {
  const result = runWithTools("import './no_such_file.mjs';");
  assert.notEqual(result.status, 0);
  assert.match(result.err, /ERR_MODULE_NOT_FOUND/);
  assert.doesNotMatch(result.err, /web tools folder/);
});

test('--check passes a folder installed from this lock file, and names one that is not', () => {
  const folder = path.join(work, 'checked');
  fs.mkdirSync(folder);
  const check = () => spawnSync(path.join(web, 'tools', 'install_tools.sh'), ['--check', folder], { encoding: 'utf8' });
  const lock = fs.readFileSync(path.join(web, 'package-lock.json'), 'utf8');
  const cases = [
    { name: 'empty', files: {}, status: 1 },
    { name: 'interrupted install', files: { 'package.json': null }, status: 1 },
    { name: 'older lock file', files: { 'package.json': null, 'installed-lock.json': lock.replace('"lockfileVersion"', '"lockfileVersion" ') }, status: 1 },
    { name: 'complete', files: { 'package.json': null, 'installed-lock.json': lock }, status: 0 },
  ];
  for (const { name, files, status } of cases) {
    fs.rmSync(folder, { recursive: true, force: true });
    fs.mkdirSync(folder);
    for (const [file, text] of Object.entries(files)) {
      fs.writeFileSync(path.join(folder, file), text ?? fs.readFileSync(path.join(web, file), 'utf8'));
    }
    const result = check();
    assert.equal(result.status, status, `${name}: ${result.stderr}`);
    if (status !== 0) assert.match(result.stderr, new RegExp(`install_tools\\.sh ${folder}`), name);
  }
});
