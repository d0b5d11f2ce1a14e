// @ts-check
// Builds the site: the folder of static files that any web server or static
// host serves as it is, one version at a time through any cache.
//
// Every file but the page itself (index.html) and the offline worker
// (offline.js), whose addresses users and browsers keep, is named by its
// content (page-HASH.js): a new version is a set of new names, so a cache
// that keys on the path alone, or keeps a file for a year, cannot hand out
// a file of another version. Every name ends in .js, .css, .wasm, .json,
// .svg or .html, types that every stock web server knows and sends as ones
// a browser accepts.
//
// esbuild bundles the page's modules into one minified script, and the
// start for hosts that refuse it inline into another, and minifies the
// script for browsers too old for modules and the style sheet, naming each
// by its content; it copies the program, the icon and the manifest under
// names of the same kind. The page and the worker then get the names: the
// page in its references, the worker as its list of files and the site's
// version (a digest of those names). The page also gets the program's
// first screen, what the program writes before it first reads
// (first_screen.mjs), and has the style sheet, its module and the script
// for old browsers inline, each allowed by its hash in the page's policy,
// so that it paints and runs from its own response. The module and the
// style sheet ship as files too, for a host whose policy refuses them
// inline.
// Beside each file goes a gzip and a brotli copy where they are smaller,
// for servers that send pre-compressed files.
//
// The scripts keep to the oldest browsers the page serves (baseline.mjs):
// esbuild lowers the modules' syntax to them, and the program also comes
// as JavaScript (program_js.mjs) for browsers without WebAssembly. A
// browser fetches one of the two forms, the one it runs: the page names
// both, and the worker keeps either once it was fetched, not when it
// installs.
//
// Usage: node build_site.mjs SOURCE_DIR PROGRAM SITE_DIR [PROGRAM_JS]
//   SOURCE_DIR: web/site, where every file is the site's (a file there
//   that the site does not take stops the build); PROGRAM:
//   zinsrechner.wasm, made able to wait for input, its interface
//   legalized (the build stops, saying why, where it ends or fails before
//   it reads, or writes another first screen as JavaScript); SITE_DIR: its files replaced by the site's; PROGRAM_JS: the
//   program as JavaScript (program_js.mjs), else translated here with the
//   wasm2js on the PATH.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import * as esbuild from 'esbuild';

import { ESBUILD_SUPPORTED, esbuildTargets } from './baseline.mjs';
import { firstScreenOfBoth, screenText } from './first_screen.mjs';
import { programScript } from './program_js.mjs';

const CONTENT_NAME = '[name]-[hash]';

/**
 * Runs esbuild on `entries` (paths in `source`) and returns each entry's
 * output: its name in the site and its bytes.
 * @param {string} source
 * @param {string[]} entries
 * @param {esbuild.BuildOptions} options
 * @returns {Promise<Map<string, {name: string, content: Uint8Array}>>}
 */
async function build(source, entries, options) {
  const result = await esbuild.build({
    absWorkingDir: source,
    entryPoints: entries,
    outdir: 'out',
    write: false,
    minify: true,
    metafile: true,
    logLevel: 'warning',
    charset: 'utf8',
    supported: ESBUILD_SUPPORTED,
    ...options,
  });
  /** @type {Map<string, {name: string, content: Uint8Array}>} */
  const outputs = new Map();
  const { outputFiles = [], metafile } = result;
  for (const file of outputFiles) {
    const relative = path.relative(path.join(source, 'out'), file.path);
    const entry = metafile?.outputs[path.join('out', relative)]?.entryPoint;
    if (entry) outputs.set(path.basename(entry), { name: relative, content: file.contents });
  }
  return outputs;
}

/**
 * Names `files` (a name -> its content) by their content, as esbuild names
 * what it bundles: each is copied through esbuild's copy loader from a
 * folder of its own, so that the hash in every name of the site is
 * esbuild's, and depends on the file alone, not on where it was built.
 * @param {Map<string, Uint8Array>} files
 * @returns {Promise<Map<string, {name: string, content: Uint8Array}>>}
 */
async function contentNamed(files) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-site-'));
  try {
    for (const [name, content] of files) fs.writeFileSync(path.join(folder, name), content);
    return await build(folder, [...files.keys()], {
      entryNames: CONTENT_NAME,
      loader: { '.wasm': 'copy', '.js': 'copy', '.svg': 'copy', '.json': 'copy' },
    });
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

/**
 * Runs esbuild as build() does, and also returns the source files it read.
 * @param {string} source
 * @param {string[]} entries
 * @param {esbuild.BuildOptions} options
 */
async function buildWithInputs(source, entries, options) {
  /** @type {string[]} */
  const inputs = [];
  const outputs = await build(source, entries, {
    ...options,
    plugins: [
      {
        name: 'inputs',
        setup(plugin) {
          plugin.onLoad({ filter: /.*/ }, (args) => {
            inputs.push(path.relative(source, args.path));
            return undefined;
          });
        },
      },
    ],
  });
  return { outputs, inputs };
}

/**
 * Stops the build where `source` holds a file that the site did not take:
 * every file there is the site's, and one the page no longer names would
 * otherwise be left behind unnoticed.
 * @param {string} source
 * @param {string[]} taken
 */
function checkEveryFileTaken(source, taken) {
  const left = fs
    .readdirSync(source, { withFileTypes: true })
    .filter((entry) => entry.isFile() && !taken.includes(entry.name))
    .map((entry) => entry.name);
  if (left.length > 0) throw new Error(`${source} holds files the site does not take: ${left.join(', ')}`);
}

// The page's references to its own files: the attributes of its <link>
// and <script> tags that name one (its module script names its own file,
// for a host that refuses it inline, the program's two forms, of which the
// page asks for the one that runs, and the style sheet, for a page whose
// inline style its server's policy refuses).
const REFERENCES = { link: ['href'], script: ['src', 'data-page', 'data-wasm', 'data-js', 'data-style'] };

/**
 * `html` with each reference of REFERENCES replaced by the name `names`
 * gives it; no other attribute or text is touched. A reference to a file
 * the site lacks, or a file the page never names, stops the build.
 * @param {string} html
 * @param {Map<string, string>} names
 */
function linkPage(html, names) {
  const unused = new Set(names.keys());
  const linked = html.replace(/<(link|script)(\s[^>]*)>/g, (_, element, attributes) => {
    const named = REFERENCES[/** @type {keyof typeof REFERENCES} */ (element)];
    /** @type {(whole: string, space: string, attribute: string, reference: string) => string} */
    const relink = (whole, space, attribute, reference) => {
      if (!named.includes(attribute)) return whole;
      const name = names.get(reference);
      if (!name) throw new Error(`index.html names ${reference}, which the site does not have`);
      unused.delete(reference);
      return `${space}${attribute}="${name}"`;
    };
    return `<${element}${attributes.replace(/(\s)([\w-]+)="([^"]*)"/g, relink)}>`;
  });
  if (unused.size > 0) throw new Error(`index.html does not name ${[...unused].join(', ')}`);
  return linked;
}

/**
 * `html` with `tag`, which it must hold once, replaced by `replacement`.
 * @param {string} html
 * @param {string} tag
 * @param {string} replacement
 */
function replaceOnce(html, tag, replacement) {
  const at = html.indexOf(tag);
  if (at < 0 || html.indexOf(tag, at + tag.length) >= 0) throw new Error(`index.html must hold ${tag} once`);
  return html.slice(0, at) + replacement + html.slice(at + tag.length);
}

/** The policy's source for an inline element whose text is `text`. */
const hashSource = (/** @type {string} */ text) =>
  `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

/** The module script's tag in index.html, empty: the build fills it. */
const MODULE_TAG = '<script type="module" data-page="page.mjs" data-wasm="zinsrechner.wasm" data-js="zinsrechner.js" data-style="page.css"></script>';

/**
 * `html` with the style sheet, the page's module and the script for
 * browsers too old for modules in it, each by the tag that names it, and
 * each allowed by its hash in the page's policy (script-src and style-src
 * 'self'), which allows nothing else inline: the page paints and runs from
 * its own response, with nothing else to wait for. The policy also
 * allows `program`, the program as JavaScript, which the loader runs
 * inline once it has fetched it.
 * @param {string} html
 * @param {{style: string, module: string, tooOld: string, program: string}} inline
 */
function inlinePage(html, { style, module, tooOld, program }) {
  if (/<\/style/i.test(style) || [module, tooOld].some((script) => /<\/script|<!--/i.test(script))) {
    throw new Error('an inline text would end its element early');
  }
  let page = replaceOnce(html, '<link rel="stylesheet" href="page.css">', `<style>${style}</style>`);
  page = replaceOnce(page, '<script nomodule src="too_old.js"></script>', `<script nomodule>${tooOld}</script>`);
  page = replaceOnce(page, MODULE_TAG, MODULE_TAG.replace('></script>', `>${module}</script>`));
  const scripts = [module, tooOld, program].map(hashSource).join(' ');
  page = replaceOnce(page, "script-src 'self'", `script-src 'self' ${scripts}`);
  return replaceOnce(page, "style-src 'self'", `style-src 'self' ${hashSource(style)}`);
}

/** `text` with the characters that HTML gives a meaning escaped. */
const escapeHtml = (/** @type {string} */ text) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/**
 * `html` with the program's first screen, `text` as the screen shows it,
 * on its screen (the empty #output).
 * @param {string} html
 * @param {string} text
 */
function withFirstScreen(html, text) {
  return replaceOnce(html, '<span id="output"></span>', `<span id="output">${escapeHtml(text)}</span>`);
}

/**
 * Writes `content` as `name` into `site`, with a gzip and a brotli copy
 * beside it where each is smaller.
 * @param {string} site
 * @param {string} name
 * @param {Uint8Array} content
 */
function writeFile(site, name, content) {
  const file = path.join(site, name);
  fs.writeFileSync(file, content);
  // GNU gzip packs tighter than zlib at its best (about 3 % on the
  // program); -n leaves out the name and time, so that a build gives the
  // same bytes again.
  const gzip = execFileSync('gzip', ['-9', '-n', '-c'], { input: content, maxBuffer: 64 << 20 });
  if (gzip.length < content.length) fs.writeFileSync(`${file}.gz`, gzip);
  const brotli = zlib.brotliCompressSync(content, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: content.length,
    },
  });
  if (brotli.length < Math.min(gzip.length, content.length)) fs.writeFileSync(`${file}.br`, brotli);
}

async function main() {
  const [source, program, site, programJs] = process.argv.slice(2).map((arg) => path.resolve(arg));
  if (!site) {
    console.error('usage: node build_site.mjs SOURCE_DIR PROGRAM SITE_DIR [PROGRAM_JS]');
    process.exit(2);
  }
  const target = esbuildTargets();
  // The page's modules and the style sheet run in the baseline's browsers
  // (too_old.js tells older ones so, in ES5, which any browser runs).
  const { outputs: modules, inputs: bundled } = await buildWithInputs(source, ['page.mjs', 'start.mjs'], {
    bundle: true,
    format: 'esm',
    target,
    entryNames: CONTENT_NAME,
    outExtension: { '.js': '.js' },
  });
  const style = await build(source, ['page.css'], { target, entryNames: CONTENT_NAME });
  const tooOld = await esbuild.transform(fs.readFileSync(path.join(source, 'too_old.js'), 'utf8'), { minify: true, target: 'es5' });
  const script = programJs ? fs.readFileSync(programJs, 'utf8') : programScript('wasm2js', program);
  const translated = await esbuild.transform(script, { minify: true, target, supported: ESBUILD_SUPPORTED, charset: 'utf8' });

  /** @type {Map<string, Uint8Array>} */
  const files = new Map(); // name in the site -> content
  /** @type {Map<string, string>} */
  const names = new Map(); // name in web/site -> name in the site
  for (const [entry, output] of [...modules, ...style]) {
    files.set(output.name, output.content);
    names.set(entry, output.name);
  }
  // The program in both forms and the icon, then the manifest, which names
  // the icon.
  const copied = await contentNamed(
    new Map([
      ['zinsrechner.wasm', fs.readFileSync(program)],
      ['zinsrechner.js', Buffer.from(translated.code)],
      ['icon.svg', fs.readFileSync(path.join(source, 'icon.svg'))],
    ]),
  );
  const manifest = JSON.parse(fs.readFileSync(path.join(source, 'manifest.json'), 'utf8'));
  for (const icon of manifest.icons) icon.src = copied.get(icon.src)?.name;
  const manifestNamed = await contentNamed(new Map([['manifest.json', Buffer.from(`${JSON.stringify(manifest)}\n`)]]));
  for (const [entry, output] of [...copied, ...manifestNamed]) {
    files.set(output.name, output.content);
    names.set(entry, output.name);
  }

  // The site's version: a digest of its files' names, and so of their
  // contents, and of the page's own text, which names no version of its
  // own: a change to the page alone is a new version too.
  const listed = [...files.keys()].sort();
  const pageSource = fs.readFileSync(path.join(source, 'index.html'), 'utf8');
  const version = crypto.createHash('sha256').update(`${listed.join('\n')}\n\n${pageSource}`).digest('hex').slice(0, 16);
  // The worker keeps every file when it installs but these, each fetched
  // only where it is needed and kept once it was: the program in the form
  // the browser runs, and the page's module and style sheet, which the
  // page has inline.
  const lazy = ['zinsrechner.wasm', 'zinsrechner.js', 'page.mjs', 'page.css'].map((entry) => /** @type {string} */ (names.get(entry)));
  const worker = await build(source, ['offline.js'], {
    target,
    entryNames: '[name]',
    define: {
      ZINS_VERSION: JSON.stringify(version),
      ZINS_FILES: JSON.stringify(listed.filter((name) => !lazy.includes(name))),
      ZINS_LAZY_FILES: JSON.stringify(lazy),
    },
  });
  // The program's first screen comes with the page, the same from both
  // forms, so the page shows it before either has come.
  const firstScreen = await firstScreenOfBoth(new Uint8Array(fs.readFileSync(program)), translated.code);
  const text = (/** @type {{content: Uint8Array}} */ entry) => Buffer.from(entry.content).toString('utf8').trim();
  const inlined = inlinePage(pageSource.replaceAll('@ZINS_VERSION@', version), {
    style: text(/** @type {{content: Uint8Array}} */ (style.get('page.css'))),
    module: text(/** @type {{content: Uint8Array}} */ (modules.get('page.mjs'))),
    tooOld: tooOld.code.trim(),
    program: Buffer.from(/** @type {{content: Uint8Array}} */ (copied.get('zinsrechner.js')).content).toString('utf8'),
  });
  files.set('index.html', Buffer.from(linkPage(withFirstScreen(inlined, screenText(firstScreen)), names)));
  files.set('offline.js', /** @type {{content: Uint8Array}} */ (worker.get('offline.js')).content);
  checkEveryFileTaken(source, [...names.keys(), ...bundled, 'too_old.js', 'index.html', 'offline.js']);

  // The files of the last build go; folders in the site (a test's second
  // copy) stay.
  fs.mkdirSync(site, { recursive: true });
  for (const entry of fs.readdirSync(site, { withFileTypes: true })) {
    if (entry.isFile()) fs.rmSync(path.join(site, entry.name));
  }
  for (const [name, content] of files) writeFile(site, name, content);
}

await main();
