// @ts-check
// Keeps the page working without a connection, and on a line that stands
// still or a host that answers badly, once it has been loaded: one version
// of the page at a time, for each copy of the page on its own.
//
// Every file of the page but the page itself and this worker is named by
// its content (page-HASH.js), and the build gives this worker their names
// and the site's version. The worker keeps the files of its version in a
// cache of its scope and version, filled in one step when it installs, and
// once it takes over deletes the other caches of its scope only: another
// copy of the page on the same origin (under another folder) keeps its own.
//  - The page (a navigation): from the server, revalidated, so a new
//    version arrives on the next load; if the server does not answer within
//    PAGE_TIMEOUT_MS (the body included), answers with a server error
//    (5xx), or cannot be reached, the kept page answers.
//  - A file of this version: the kept copy, else the server. The program's
//    two forms, of which a browser needs one, and the page's module and
//    style sheet, which the page has inline, are not fetched when the
//    worker installs but kept once fetched through the worker, or once the
//    page names them as files it took (a message {keep: [ADDRESS, ...]}):
//    on a first visit they came before the worker, and the worker then
//    takes them from the browser's cache. A new version's worker also
//    takes, as it installs, each of them that the caches of an earlier
//    version of its scope hold under the same name: a name is the file's
//    content, so they are the same bytes.
//  - Anything else: the server only.
// Where the browser has no service worker, or it fails, the page runs from
// the server alone.
const worker = /** @type {ServiceWorkerGlobalScope} */ (/** @type {unknown} */ (self));
// Every browser that runs this worker has the Cache API with it (Safari
// from 11.1, as its service workers).
const cacheStorage = worker.caches;

const VERSION = ZINS_VERSION;
const SCOPE = worker.registration.scope;
// Caches of this scope are named "zinsrechner SCOPE VERSION": the space
// after the scope keeps /a/'s caches apart from /a/b/'s.
const CACHE_PREFIX = `zinsrechner ${SCOPE} `;
const CACHE = CACHE_PREFIX + VERSION;
// Before caches were named by scope, each was "zinsrechner-VERSION".
const OLD_CACHE = /^zinsrechner-[0-9a-f]{16}$/;
const PAGE = './';
const FILES = ZINS_FILES;
const LAZY_FILES = ZINS_LAZY_FILES;
const pathOf = (/** @type {string} */ file) => new URL(file, SCOPE).pathname;
const OWN_PATHS = new Set([...FILES, ...LAZY_FILES].map(pathOf));
const LAZY_PATHS = new Set(LAZY_FILES.map(pathOf));
const PAGE_TIMEOUT_MS = 4000;

/**
 * The cache's key for `url`: the address without query or fragment, and
 * the page for every address of the page.
 * @param {string} url
 */
function keyOf(url) {
  const address = new URL(url);
  if (address.pathname === `${new URL(SCOPE).pathname}index.html`) return SCOPE;
  return address.origin + address.pathname;
}

worker.addEventListener('install', (event) => {
  // The page's files were just loaded under their content names: from the
  // browser's cache they cost nothing and cannot be of another version.
  // The page is revalidated, since its address has no version.
  const requests = [
    new Request(PAGE, { cache: 'no-cache' }),
    ...FILES.map((file) => new Request(file, { cache: 'force-cache' })),
  ];
  event.waitUntil(
    (async () => {
      const responses = await Promise.all(requests.map((request) => fetch(request)));
      const wrong = responses.find((response) => !response.ok);
      if (wrong) throw new Error(`${wrong.url}: ${wrong.status}`);
      const page = await responses[0].clone().text();
      if (!page.includes(`content="${VERSION}"`)) throw new Error('the server has another version of the page');
      const cache = await cacheStorage.open(CACHE);
      await Promise.all(responses.map((response, i) => cache.put(keyOf(requests[i].url), response)));
      await keepFromEarlierVersions(cache);
      await worker.skipWaiting();
    })(),
  );
});

/**
 * Whether the cache `name` is one this copy of the page made for another
 * version: one of its scope, or one of before caches were named by scope
 * that holds this scope's page.
 * @param {string} name
 */
async function isOwnOldCache(name) {
  if (name.startsWith(CACHE_PREFIX)) return true;
  return OLD_CACHE.test(name) && (await (await cacheStorage.open(name)).match(SCOPE)) !== undefined;
}

/**
 * Puts into `cache` each lazily kept file that a cache of an earlier
 * version of this copy of the page holds.
 * @param {Cache} cache
 */
async function keepFromEarlierVersions(cache) {
  for (const name of await cacheStorage.keys()) {
    if (name === CACHE || !(await isOwnOldCache(name))) continue;
    const earlier = await cacheStorage.open(name);
    for (const path of LAZY_PATHS) {
      const key = new URL(path, SCOPE).href;
      const kept = await earlier.match(key);
      if (kept && !(await cache.match(key))) await cache.put(key, kept);
    }
  }
}

worker.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await cacheStorage.keys()) {
        if (name !== CACHE && (await isOwnOldCache(name))) await cacheStorage.delete(name);
      }
      await worker.clients.claim();
    })(),
  );
});

/**
 * The server's answer to `request`, read whole within `ms`, or a rejection.
 * @param {Request} request
 * @param {number} ms
 * @returns {Promise<Response>}
 */
async function fetchWithin(request, ms) {
  // Where there is no AbortController (before 2019), the late answer is
  // left to come and ignored.
  // eslint-disable-next-line compat/compat -- asked for first
  const abort = typeof AbortController === 'function' ? new AbortController() : null;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => {
      abort?.abort();
      reject(new Error(`no answer within ${ms} ms`));
    }, ms);
  });
  const read = async () => {
    const response = await fetch(request, abort ? { cache: 'no-cache', signal: abort.signal } : { cache: 'no-cache' });
    if (response.type === 'opaqueredirect') return response; // the browser follows it
    // The page is small: read whole, so that a body that stops is noticed
    // here. It is then decoded, so its length and coding no longer apply.
    const body = await response.arrayBuffer();
    const headers = new Headers(response.headers);
    headers.delete('Content-Encoding');
    headers.delete('Content-Length');
    const { status, statusText } = response;
    return new Response(status === 204 ? null : body, { status, statusText, headers });
  };
  try {
    return await Promise.race([read(), late]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The page: the server's, revalidated, else the kept one where the server
 * could not be reached, stood still or failed (5xx). Any other answer (a
 * 404 where the page was taken down) is the server's word.
 * @param {Request} request
 */
async function page(request) {
  const kept = () => cacheStorage.match(keyOf(request.url), { cacheName: CACHE });
  try {
    const response = await fetchWithin(request, PAGE_TIMEOUT_MS);
    if (response.status < 500) return response;
    return (await kept()) ?? response;
  } catch {
    return (await kept()) ?? Response.error();
  }
}

/**
 * Keeps `response`, the server's whole answer for `key`, where it is a
 * file kept only once fetched.
 * @param {string} key
 * @param {Response} response
 */
async function keepLazy(key, response) {
  if (!response.ok || response.type !== 'basic' || !LAZY_PATHS.has(new URL(key).pathname)) return;
  await (await cacheStorage.open(CACHE)).put(key, response);
}

/**
 * A file of this version: the kept copy, else the server; a file kept only
 * once fetched is kept then.
 * @param {Request} request
 */
async function ownFile(request) {
  const key = keyOf(request.url);
  const kept = await cacheStorage.match(key, { cacheName: CACHE });
  if (kept) return kept;
  const response = await fetch(request);
  void keepLazy(key, response.clone()).catch(() => {});
  return response;
}

/**
 * Keeps the file at `address` (a string the page sent), from the browser's
 * cache where the page just fetched it, where it is a file of this
 * version kept only once fetched.
 * @param {unknown} address
 */
async function keepNamed(address) {
  if (typeof address !== 'string') return;
  const url = new URL(address, SCOPE);
  if (url.origin !== worker.location.origin || !LAZY_PATHS.has(url.pathname)) return;
  const key = keyOf(url.href);
  if (await cacheStorage.match(key, { cacheName: CACHE })) return;
  await keepLazy(key, await fetch(new Request(url.href, { cache: 'force-cache' })));
}

// The page names the files it took as files: the program's that runs
// there, and where a host's policy refused its inline parts, its module
// and its style sheet.
worker.addEventListener('message', (event) => {
  const named = event.data && Array.isArray(event.data.keep) ? event.data.keep : [];
  event.waitUntil(Promise.all(named.map((/** @type {unknown} */ address) => keepNamed(address).catch(() => {}))));
});

worker.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== worker.location.origin) return;
  const scope = new URL(SCOPE);
  const isPage =
    request.mode === 'navigate' &&
    (url.pathname === scope.pathname || url.pathname === `${scope.pathname}index.html`);
  if (isPage) event.respondWith(page(request));
  else if (OWN_PATHS.has(url.pathname)) event.respondWith(ownFile(request));
});
