// @ts-check
// The page kept for use without a connection, and its hosts: installable,
// every address offline, a page taken down, old caches, a host that stands
// still, fails or stops in the middle of the page (the kept page within
// seconds), a new version from a host without Cache-Control, two copies
// under two folders, and site data blocked.
// Run with the site served (web/tools/serve_page.py sets ZINS_PAGE_URL):
//   ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM ZINS_SCREENSHOTS=DIR \
//     web/tools/serve_page.py DIR node --test web/tests/browser_offline.test.mjs
// (ZINS_ENGINE=firefox or webkit runs the cases that need no Chromium.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { withChromium } from './chromium.mjs';
import { deploySite } from './deploy_site.mjs';
import { installClock } from './fake_clock.mjs';
import {
  assertNone,
  browserCase,
  contexts,
  DESKTOP,
  engine,
  environment,
  freshPage,
  lane,
  OLDER_POLICY,
  open,
  PATIENCE_MS,
  runSession,
  screenshotDir,
  sessions,
  settled,
  toldFailure,
  url,
  useBrowser,
  waitFor,
} from './browser_helpers.mjs';

// Waits until the offline worker has installed and controls `page`.
async function workerInControl(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await waitFor(page, () => navigator.serviceWorker.controller !== null);
}

// Once loaded, every address of the page works without a connection.
async function offline(browser) {
  const problems = [];
  const site = lane('offline');
  const page = await open(browser, DESKTOP, site.url);
  await workerInControl(page);
  // The page's offline mode leaves the worker's requests alone: the server
  // fails them, so that only the kept files can answer.
  await page.setOfflineMode(true);
  await site.fail('503 .');
  const home = site.url;
  for (const address of [home, `${home}?ref=mail`, `${home}#ende`, `${home}index.html`, `${home}index.html?x=1`]) {
    try {
      await page.goto(address);
      await waitFor(page, () => window.zins && window.zins.waiting);
      const screen = await page.evaluate(() => window.zins.screen());
      if (!screen.includes('Geben Sie das Kapital ein (in DM):')) problems.push(`${address}: the screen:\n${screen}`);
    } catch (error) {
      problems.push(`${address}: ${error.message.split('\n')[0]}`);
    }
  }
  await site.mend();
  await page.screenshot({ path: path.join(screenshotDir, 'offline.png') });
  await page.close();
  assertNone(problems);
}

// A page taken down (404, 410) is the server's word: the kept copy does not
// answer for it, as it does for a server error or no connection.
async function withdrawnPage(browser) {
  const problems = [];
  const site = lane('withdrawn');
  const page = await freshPage(browser);
  await page.goto(site.url);
  await waitFor(page, settled);
  await workerInControl(page);
  for (const status of [404, 410]) {
    await site.fail(`${status} ^/$`);
    try {
      const response = await page.goto(`${site.url}?zurueckgezogen-${status}`);
      const shown = await page.evaluate(() => ({ program: Boolean(window.zins), text: document.body.innerText }));
      if (response?.status() !== status) problems.push(`${status}: the page came with status ${response?.status()}`);
      if (shown.program) problems.push(`${status}: the kept page answered: ${JSON.stringify(shown.text.slice(0, 80))}`);
    } catch (error) {
      problems.push(`${status}: ${error.message.split('\n')[0]}`);
    } finally {
      await site.mend();
    }
  }
  assertNone(problems);
}

// Caches of the earlier naming ("zinsrechner-VERSION") that hold this
// copy's page go once the worker takes over; one of another copy stays.
async function oldCaches(browser) {
  const problems = [];
  const page = await freshPage(browser);
  const scope = new URL(url).href;
  // Made as the page starts, long before the worker installs.
  await page.evaluateOnNewDocument((own) => {
    void (async () => {
      await (await caches.open('zinsrechner-0123456789abcdef')).put(own, new Response('alte Seite'));
      await (await caches.open('zinsrechner-fedcba9876543210')).put(`${own}andere-kopie/`, new Response('andere Kopie'));
    })();
  }, scope);
  await page.goto(url);
  await waitFor(page, settled);
  await workerInControl(page);
  const names = await page.evaluate(() => caches.keys());
  if (names.includes('zinsrechner-0123456789abcdef')) problems.push(`the old cache of this copy stayed: ${names.join(', ')}`);
  if (!names.includes('zinsrechner-fedcba9876543210')) problems.push(`the old cache of another copy went: ${names.join(', ')}`);
  if (!names.some((name) => name.startsWith(`zinsrechner ${scope} `))) problems.push(`no cache of this version: ${names.join(', ')}`);
  assertNone(problems);
}

// An icon, a manifest Chromium accepts, and no address that fails.
async function installable(browser) {
  const problems = [];
  // The browser's own context: one of the case's own is private, where
  // nothing is installable.
  const page = await browser.newPage();
  contexts.push(page);
  const failed = [];
  page.on('response', (response) => {
    if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
  });
  await page.goto(url);
  await waitFor(page, settled);
  const client = await page.createCDPSession();
  const { installabilityErrors } = await client.send('Page.getInstallabilityErrors');
  for (const error of installabilityErrors) problems.push(`not installable: ${error.errorId}`);
  const manifest = await client.send('Page.getAppManifest');
  if (manifest.errors.length > 0) problems.push(`manifest: ${JSON.stringify(manifest.errors)}`);
  await client.detach();
  problems.push(...failed.map((f) => `failed: ${f}`));
  await page.close();
  assertNone(problems);
}

// Once the page is kept, a host that does not answer, answers with a
// server error or stops in the middle of the page falls back to it: the
// offline worker waits 4 s for the server's whole answer, on the fake
// clock installed in it, and not for a server error.
/** @type {{name: string, fault: string, waits: number}[]} */
const BAD_HOSTS = [
  { name: 'a line that stands still', fault: 'stall .', waits: 4000 },
  { name: 'a server error', fault: '503 ^/$', waits: 0 },
  { name: 'a page that stops halfway', fault: 'stall-body ^/$', waits: 4000 },
];

/**
 * @param {import('puppeteer-core').Browser} browser
 * @param {typeof BAD_HOSTS[number]} c
 */
async function badHost(browser, c) {
  const site = lane(`bad host ${c.name}`);
  const page = await freshPage(browser);
  await page.goto(site.url);
  await waitFor(page, settled);
  await workerInControl(page);
  const worker = await offlineWorker(page);
  await worker.evaluate(installClock);
  const workerTimers = () => worker.evaluate(() => /** @type {any} */ (globalThis).timersSet());
  await site.fail(c.fault);
  try {
    const address = `${site.url}?${c.name.replace(/\W+/g, '-')}`;
    let arrived = false;
    // Settled with the navigation's error, if any, so that a case that
    // fails before it settles leaves nothing unhandled.
    const going = page.goto(address, { timeout: PATIENCE_MS }).then(
      () => {
        arrived = true;
      },
      (/** @type {Error} */ error) => error,
    );
    if (c.waits > 0) {
      // The worker has asked the server, and waits.
      await waitForNode(async () => (await workerTimers()) > 0, 'the worker to ask the server');
      await worker.evaluate((ms) => /** @type {any} */ (globalThis).advance(ms), c.waits - 1);
      assert.ok((await workerTimers()) > 0 && !arrived, `${c.name}: the worker gave up before ${c.waits} ms`);
      await worker.evaluate((ms) => /** @type {any} */ (globalThis).advance(ms), 1);
    }
    const failed = await going;
    if (failed) throw new Error(`${c.name}: no page came: ${failed.message.split('\n')[0]}`);
    await waitFor(page, () => window.zins && window.zins.waiting);
  } finally {
    await site.mend();
  }
  const keys = await page.evaluate(() => caches.keys().then(async (names) => {
    const all = [];
    for (const name of names) all.push(...(await (await caches.open(name)).keys()).map((r) => r.url));
    return all;
  }));
  assert.ok(new Set(keys).size === keys.length && !keys.some((k) => k.includes('?')), `the cache holds: ${keys.join(', ')}`);
}

/** The offline worker that controls `page`, to evaluate in. */
async function offlineWorker(page) {
  const scriptURL = await page.evaluate(() => navigator.serviceWorker.controller?.scriptURL);
  const target = await page
    .browserContext()
    .waitForTarget((t) => t.type() === 'service_worker' && t.url() === scriptURL, { timeout: PATIENCE_MS });
  const worker = await target.worker();
  assert.ok(worker, `no worker for ${scriptURL}`);
  return worker;
}

/**
 * Waits until `condition` (run here, not in the page) holds, checking it
 * once a frame's time; failing that within the cap, names `what`.
 * @param {() => Promise<boolean>} condition
 * @param {string} what
 */
async function waitForNode(condition, what) {
  const end = performance.now() + PATIENCE_MS;
  while (!(await condition())) {
    if (performance.now() > end) throw new Error(`waited ${PATIENCE_MS / 1000} s in vain for ${what}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

/**
 * Builds the site into `target` as deploySite does, from the program that
 * the site served here has.
 * @param {string} target
 * @param {string | null} mark
 * @param {{style?: string, fresh?: boolean}} [changes]
 */
function deploy(target, mark, changes) {
  const site = environment('ZINS_SITE_DIR');
  const program = fs.readdirSync(site).find((name) => /^zinsrechner-\w+\.wasm$/.test(name)) ?? 'none';
  return deploySite(target, mark, path.join(site, program), changes);
}

// A deploy from a host that sends no Cache-Control, with files dated 60
// days back: the next load runs every file of the new version.
async function newVersion(browser) {
  const problems = [];
  const target = path.join(environment('ZINS_SITE_DIR'), 'deploy-test');
  fs.rmSync(target, { recursive: true, force: true });
  const site = lane('new version');
  const page = await freshPage(browser);
  const versions = () =>
    page.evaluate(() => ({
      version: /** @type {HTMLMetaElement} */ (document.querySelector('meta[name="zins-version"]')).content,
      script: document.documentElement.dataset.page,
      mark: document.documentElement.dataset.mark,
    }));
  try {
    const first = deploy(target, 'first');
    await page.goto(`${site.url}deploy-test/`);
    await waitFor(page, settled);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await waitFor(page, settled);
    const second = deploy(target, 'second');
    if (second.script === first.script) problems.push(`both versions have the script ${first.script}`);
    /** @type {[string, () => Promise<unknown>][]} */
    const loads = [
      ['reload', () => page.reload()],
      ['a new visit', () => page.goto(`${site.url}deploy-test/`)],
    ];
    for (const [load, go] of loads) {
      await go();
      await waitFor(page, settled);
      const seen = await versions();
      if (seen.version !== second.version || seen.script !== second.script || seen.mark !== 'second') {
        problems.push(`${load}: ${JSON.stringify(seen)}; first ${JSON.stringify(first)}, second ${JSON.stringify(second)}`);
      }
    }
    // The new worker takes over: the first version's cache goes, and the
    // second version starts with the server failing every request.
    await waitFor(
      page,
      async (version) => {
        const names = await caches.keys();
        return names.length === 1 && names[0].endsWith(` ${version}`);
      },
      second.version,
    );
    await page.setOfflineMode(true);
    await site.fail('503 .');
    await page.goto(`${site.url}deploy-test/`);
    await waitFor(page, settled);
    const offline = await versions();
    if (offline.mark !== 'second') problems.push(`offline after the update: ${JSON.stringify(offline)}`);
  } catch (error) {
    problems.push(error.message.split('\n')[0]);
  } finally {
    await site.mend();
    fs.rmSync(target, { recursive: true, force: true });
  }
  assertNone(problems);
}

/**
 * The names of the files that the offline worker of `page` keeps in the
 * caches of the page's origin.
 * @param {any} page
 * @returns {Promise<string[]>}
 */
const keptNames = (page) =>
  page.evaluate(async () => {
    const names = [];
    for (const name of await caches.keys()) {
      for (const request of await (await caches.open(name)).keys()) names.push(request.url.split('/').pop());
    }
    return names;
  });

// One visit of a new version whose only change is its style sheet (its
// program's files keep their names), from a host without Cache-Control
// whose files were just put there (so that the browser's cache keeps them
// for no time by itself); then without a connection, a reload runs the
// program: what the earlier version kept under the same name is kept on.
async function offlineThroughAnUpdate(browser) {
  const problems = [];
  const target = path.join(environment('ZINS_SITE_DIR'), `style-update-${process.pid}`);
  fs.rmSync(target, { recursive: true, force: true });
  const site = lane('style update');
  const page = await freshPage(browser);
  const version = () => page.evaluate(() => /** @type {HTMLMetaElement} */ (document.querySelector('meta[name="zins-version"]')).content);
  try {
    deploy(target, null, { fresh: true });
    const address = `${site.url}${path.basename(target)}/`;
    await page.goto(address);
    await waitFor(page, settled);
    await workerInControl(page);
    await waitFor(page, async () => (await caches.keys()).length === 1 && (await (await caches.open((await caches.keys())[0])).keys()).some((r) => /\.wasm$/.test(r.url)));
    const second = deploy(target, null, { style: 'h1 { letter-spacing: 0.01em; }', fresh: true });
    await page.goto(address);
    await waitFor(page, settled);
    if ((await version()) !== second.version) problems.push(`the visit after the update runs version ${await version()}, not ${second.version}`);
    await waitFor(page, async (v) => {
      const names = await caches.keys();
      return names.length === 1 && names[0].endsWith(` ${v}`);
    }, second.version);
    await page.setOfflineMode(true);
    await site.fail('503 .');
    await page.reload();
    await waitFor(page, settled);
    const seen = await page.evaluate(() => ({ waiting: window.zins.waiting, said: document.getElementById('status')?.textContent ?? '' }));
    if (!seen.waiting) problems.push(`offline after the update: ${JSON.stringify(seen)}; kept: ${(await keptNames(page)).join(', ')}`);
  } catch (error) {
    problems.push(error.message.split('\n')[0]);
  } finally {
    await page.setOfflineMode(false).catch(() => {});
    await site.mend();
    fs.rmSync(target, { recursive: true, force: true });
  }
  assertNone(problems);
}

// One visit from a host whose policy header is older than the page (it
// refuses the page's inline module and style, which come as files), then
// without a connection: the page runs with its style, and the sample.
async function offlineUnderAnOlderPolicy(browser) {
  const problems = [];
  const site = lane('older policy offline');
  await site.sendPolicy(OLDER_POLICY);
  const page = await open(browser, DESKTOP, site.url);
  try {
    await workerInControl(page);
    await waitFor(page, async () => {
      const names = [];
      for (const name of await caches.keys()) {
        for (const request of await (await caches.open(name)).keys()) names.push(request.url);
      }
      return ['\\.wasm$', '/page-\\w+\\.js$', '/page-\\w+\\.css$'].every((kept) => names.some((name) => new RegExp(kept).test(name)));
    });
    await page.setOfflineMode(true);
    await site.fail('503 .');
    await page.reload();
    await waitFor(page, settled);
    const shown = await page.evaluate(() => ({
      styled: getComputedStyle(/** @type {HTMLElement} */ (document.getElementById('announce'))).position,
      waiting: window.zins.waiting,
    }));
    if (shown.styled !== 'absolute' || !shown.waiting) problems.push(`offline under the older policy: ${JSON.stringify(shown)}; kept: ${(await keptNames(page)).join(', ')}`);
  } catch (error) {
    problems.push(error.message.split('\n')[0]);
  } finally {
    await page.setOfflineMode(false).catch(() => {});
    await site.mend();
  }
  assertNone(problems);
}

// Two copies of the page on one origin, one in a folder of the other's, as
// a site keeps a test copy: each keeps its own offline files and starts
// without a connection.
async function twoCopies(browser) {
  const problems = [];
  const outer = path.join(environment('ZINS_SITE_DIR'), 'copies');
  fs.rmSync(outer, { recursive: true, force: true });
  const site = lane('two copies');
  const copies = [
    { address: `${site.url}copies/`, mark: 'outer', folder: outer },
    { address: `${site.url}copies/test/`, mark: 'inner', folder: path.join(outer, 'test') },
  ];
  const page = await freshPage(browser);
  try {
    for (const copy of copies) {
      deploy(copy.folder, copy.mark);
      await page.goto(copy.address);
      await waitFor(page, settled);
      // Controlled by its own worker, not the outer copy's.
      await waitFor(
        page,
        () => navigator.serviceWorker.controller?.scriptURL === new URL('offline.js', location.href).href,
      );
    }
    // Offline: the page's own requests fail, and the server fails every
    // request, so that the workers' (which the page's offline mode leaves
    // alone) can only be answered from their caches.
    await page.setOfflineMode(true);
    await site.fail('503 .');
    for (const copy of copies) {
      try {
        await page.goto(copy.address);
        await waitFor(page, () => window.zins && window.zins.waiting);
        const mark = await page.evaluate(() => document.documentElement.dataset.mark);
        if (mark !== copy.mark) problems.push(`${copy.address} offline runs the ${mark} copy`);
      } catch (error) {
        problems.push(`${copy.address} offline: ${error.message.split('\n')[0]}`);
      }
    }
  } finally {
    await site.mend();
    fs.rmSync(outer, { recursive: true, force: true });
  }
  assertNone(problems);
}

// With cookies and site data blocked, as a user may set the browser, the
// page runs the same session, and a file that is missing loads the page
// once more, not again and again.
async function blockedSiteData(browser) {
  const problems = [];
  const page = await open({ newPage: () => browser.newPage() });
  const blocked = await page.evaluate(() => {
    try {
      return sessionStorage.length < 0;
    } catch {
      return true;
    }
  });
  await page.close();
  if (!blocked) problems.push('site data is not blocked in this browser: the check shows nothing');
  // This profile's own context: a context of the case's own would not
  // take the profile's setting.
  const profile = { newPage: () => browser.newPage() };
  await runSession(profile, { ...sessions[0], name: `${sessions[0].name}_site_data_blocked` });
  const missing = await browser.newPage(); // this profile's own context, whose site data is blocked
  let loads = 0;
  missing.on('request', (request) => {
    if (request.isNavigationRequest()) loads++;
    if (/\.wasm$/.test(request.url())) void request.respond({ status: 404, body: '' });
    else void request.continue();
  });
  await missing.setRequestInterception(true);
  await missing.goto(url);
  try {
    const told = await toldFailure(missing);
    if (!/Antwort 404/.test(told.said)) problems.push(`the program missing: the page says ${JSON.stringify(told.said)}`);
    if (loads !== 2) problems.push(`the program missing: the page was loaded ${loads} times, not 2`);
  } catch (error) {
    problems.push(`the program missing: nothing was said (${error.message.split('\n')[0]})`);
  }
  await missing.close();
  assertNone(problems);
}

// A profile whose user blocks cookies and site data for every site.
const SITE_DATA_BLOCKED = { profile: { default_content_setting_values: { cookies: 2 } } };

const held = useBrowser();

// Chromium's own protocol reaches the offline worker.
if (engine === 'chromium') {
  browserCase('installable', () => installable(held.browser));
  browserCase('offline', () => offline(held.browser));
  for (const host of BAD_HOSTS) browserCase(`bad host: ${host.name}`, () => badHost(held.browser, host));
  browserCase('withdrawn', () => withdrawnPage(held.browser));
  browserCase('old caches', () => oldCaches(held.browser));
  browserCase('new version', () => newVersion(held.browser));
  browserCase('offline through an update of the style alone', () => offlineThroughAnUpdate(held.browser));
  browserCase('offline after a visit under an older policy header', () => offlineUnderAnOlderPolicy(held.browser));
  browserCase('two copies', () => twoCopies(held.browser));
  browserCase('blocked site data', () => withChromium(blockedSiteData, SITE_DATA_BLOCKED));
}
