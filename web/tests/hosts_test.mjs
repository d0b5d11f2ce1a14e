// @ts-check
// The site as a web server sends it: what web/tests/hosts_test.sh checks on each
// real server, beside the session it types in Chromium.
//
//   node hosts_test.mjs headers stock|tuned
//     Every file of the site (ZINS_SITE_DIR) comes, at ZINS_PAGE_URL, with
//     a type the browser takes it as. Tuned (with doc/web.md's lines for
//     the server), the page's script, style sheet and program also come
//     compressed, with Vary: Accept-Encoding, every file named by its
//     content with a lifetime of a
//     year, the page and the worker with "no-cache", and the page with its
//     Content-Security-Policy.
//   node hosts_test.mjs cache PROGRAM
//     ZINS_PAGE_URL is a caching proxy that keys on the path alone, in
//     front of a server of ZINS_SITE_DIR: after a deploy there, a new
//     visitor and a returning one (whose offline worker has the old
//     version) both run the new version. PROGRAM: a zinsrechner.wasm.
// Prints one line a check and exits 1 if any failed.
import fs from 'node:fs';
import http from 'node:http';

import { withChromium } from './chromium.mjs';
import { deploySite } from './deploy_site.mjs';

const url = /** @type {string} */ (process.env.ZINS_PAGE_URL);
const site = /** @type {string} */ (process.env.ZINS_SITE_DIR);

// The types each file is taken as: any JavaScript type for a script (nginx
// sends application/javascript), and one type for the others.
const TYPES = {
  '.html': /^text\/html$/,
  '.js': /^(text|application)\/javascript$/,
  '.css': /^text\/css$/,
  '.wasm': /^application\/wasm$/,
  '.json': /^application\/(manifest\+)?json$/,
  '.svg': /^image\/svg\+xml$/,
};
const CONTENT_NAMED = /-[A-Z2-7]{8}\.\w+$/;
const YEAR = 365 * 24 * 3600;

let failures = 0;
/**
 * @param {string} name
 * @param {string[]} problems
 */
function report(name, problems) {
  if (problems.length === 0) {
    console.log(`ok ${name}`);
  } else {
    failures++;
    console.log(`FAILED ${name}:\n  ${problems.join('\n  ')}`);
  }
}

/**
 * The server's answer to a GET of `address`, its body left undecoded.
 * @param {string} address
 * @param {string} encodings what the request accepts
 * @returns {Promise<{status: number, headers: http.IncomingHttpHeaders}>}
 */
function get(address, encodings) {
  return new Promise((resolve, reject) => {
    const request = http.get(address, { headers: { 'Accept-Encoding': encodings } }, (response) => {
      response.resume();
      response.on('end', () => resolve({ status: response.statusCode ?? 0, headers: response.headers }));
    });
    request.on('error', reject);
  });
}

/** The site's files, as the page names them: no compressed copies. */
function siteFiles() {
  return fs
    .readdirSync(site, { withFileTypes: true })
    .filter((entry) => entry.isFile() && !/\.(gz|br)$/.test(entry.name))
    .map((entry) => entry.name);
}

/**
 * @param {'stock' | 'tuned'} setup
 */
async function headers(setup) {
  const problems = [];
  for (const name of ['', ...siteFiles()]) {
    const ending = name === '' ? '.html' : name.slice(name.lastIndexOf('.'));
    if (!Object.hasOwn(TYPES, ending)) {
      problems.push(`/${name}: an ending that not every server knows`);
      continue;
    }
    const plain = await get(url + name, 'identity');
    const type = (plain.headers['content-type'] ?? '').split(';')[0].trim();
    if (plain.status !== 200) problems.push(`/${name}: answer ${plain.status}`);
    else if (!TYPES[/** @type {keyof typeof TYPES} */ (ending)].test(type)) {
      problems.push(`/${name}: sent as ${JSON.stringify(type)}`);
    }
    if (setup === 'stock') continue;

    const packed = await get(url + name, 'br, gzip');
    const coding = packed.headers['content-encoding'] ?? 'none';
    if (/\.(js|css|wasm)$/.test(name) && !['br', 'gzip'].includes(coding)) {
      problems.push(`/${name}: not compressed (${coding})`);
    }
    // A compressed answer, chosen by the request's Accept-Encoding, says
    // so, or a shared cache may hand it to a browser that did not ask for
    // it. (An answer not compressed does for any browser.)
    const vary = (packed.headers.vary ?? '').toLowerCase().split(/\s*,\s*/);
    if (coding !== 'none' && !vary.includes('accept-encoding') && !vary.includes('*')) {
      problems.push(`/${name}: compressed (${coding}) without Vary: Accept-Encoding (Vary: ${packed.headers.vary ?? 'none'})`);
    }
    const caching = plain.headers['cache-control'] ?? 'none';
    if (CONTENT_NAMED.test(name)) {
      const lifetime = Number(/max-age=(\d+)/.exec(caching)?.[1] ?? 0);
      if (lifetime < YEAR || !caching.includes('immutable')) problems.push(`/${name}: Cache-Control ${caching}`);
    } else if (!caching.includes('no-cache')) {
      problems.push(`/${name}: Cache-Control ${caching}, not no-cache`);
    }
    const policy = plain.headers['content-security-policy'] ?? '';
    if (ending === '.html' && !policy.includes("frame-ancestors 'self'")) {
      problems.push(`/${name}: Content-Security-Policy ${JSON.stringify(policy)}`);
    }
  }
  report(`the files as sent (${setup})`, problems);
}

/** @param {string} program */
async function cache(program) {
  const problems = [];
  const first = deploySite(site, 'first', program);
  const proof = `${url}${first.script}`;
  await get(proof, 'gzip');
  const keyed = await get(`${proof}?v=other`, 'gzip');
  if (keyed.headers['x-cache-status'] !== 'HIT') {
    problems.push(`the proxy does not key on the path alone: ${keyed.headers['x-cache-status']}`);
  }
  await withChromium(async (browser) => {
    const returning = await browser.createBrowserContext();
    const page = await returning.newPage();
    await page.goto(url);
    await page.waitForFunction(() => (/** @type {any} */ (window)).zins?.waiting, { timeout: 20000 });
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });

    const second = deploySite(site, 'second', program);
    const visitors = [
      { name: 'a returning visitor', page },
      { name: 'a new visitor', page: await (await browser.createBrowserContext()).newPage() },
    ];
    for (const visitor of visitors) {
      try {
        await visitor.page.goto(url);
        await visitor.page.waitForFunction(() => (/** @type {any} */ (window)).zins?.waiting, { timeout: 20000 });
        const seen = await visitor.page.evaluate(() => ({
          version: document.querySelector('meta[name="zins-version"]')?.getAttribute('content'),
          script: document.documentElement.dataset.page,
          mark: document.documentElement.dataset.mark,
        }));
        if (seen.version !== second.version || seen.script !== second.script || seen.mark !== 'second') {
          problems.push(`${visitor.name} runs ${JSON.stringify(seen)}, not ${JSON.stringify(second)}`);
        }
      } catch (error) {
        problems.push(`${visitor.name}: ${error instanceof Error ? error.message.split('\n')[0] : error}`);
      }
    }
  });
  report('a deploy behind a cache that keys on the path alone', problems);
}

async function main() {
  const [what, argument] = process.argv.slice(2);
  if (what === 'headers' && (argument === 'stock' || argument === 'tuned')) {
    await headers(argument);
  } else if (what === 'cache' && argument) {
    await cache(argument);
  } else {
    console.error('usage: node hosts_test.mjs headers stock|tuned | cache PROGRAM');
    process.exit(2);
  }
  if (failures > 0) process.exitCode = 1;
}

await main();
