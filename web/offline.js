// @ts-check
// Keeps the page working without a connection, and on a line that stands
// still, once it has been loaded: one version of the page at a time.
//
// The build stamps one version into every file, and every file of the page
// is asked for under its version (page.mjs?v=VERSION). This worker keeps
// the files of its own version in a cache of that version, filled in one
// step when it installs, and deletes the caches of other versions once it
// takes over. The cache holds each file once, under its address without
// the query.
//  - The page (a navigation): from the server, revalidated, so a new
//    version arrives on the next load; if the server does not answer within
//    PAGE_TIMEOUT_MS, or cannot be reached, the kept page answers.
//  - A file of this version: the kept copy, else the server.
//  - Anything else, a file of another version included: the server only,
//    never a copy of another version.
const worker = /** @type {ServiceWorkerGlobalScope} */ (/** @type {unknown} */ (self));

const VERSION = '@ZINS_VERSION@';
const CACHE = `zinsrechner-${VERSION}`;
const PAGE = './';
// The build gives each its version's query.
const FILES = [
  'page.css',
  'boot.js',
  'page.mjs',
  'line_discipline.mjs',
  'wasi_host.mjs',
  'zinsrechner.wasm',
  'manifest.webmanifest',
  'icon.svg',
];
const PAGE_TIMEOUT_MS = 4000;

/**
 * The cache's key for `url`: the address without query or fragment, and
 * the page for every address of the page.
 * @param {string} url
 */
function keyOf(url) {
  const address = new URL(url);
  const scope = new URL(worker.registration.scope);
  if (address.pathname === `${scope.pathname}index.html`) return scope.href;
  return address.origin + address.pathname;
}

worker.addEventListener('install', (event) => {
  // The page's files were just loaded under this version's addresses: from
  // the browser's cache they cost nothing and cannot be of another version.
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
      const cache = await caches.open(CACHE);
      await Promise.all(responses.map((response, i) => cache.put(keyOf(requests[i].url), response)));
      await worker.skipWaiting();
    })(),
  );
});

worker.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name.startsWith('zinsrechner') && name !== CACHE) await caches.delete(name);
      }
      await worker.clients.claim();
    })(),
  );
});

/**
 * The server's answer to `request`, or a rejection after `ms`.
 * @param {Request} request
 * @param {number} ms
 * @returns {Promise<Response>}
 */
async function fetchWithin(request, ms) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), ms);
  try {
    return await fetch(request, { cache: 'no-cache', signal: abort.signal });
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The page: the server's, revalidated, else the kept one.
 * @param {Request} request
 */
async function page(request) {
  try {
    return await fetchWithin(request, PAGE_TIMEOUT_MS);
  } catch {
    return (await caches.match(keyOf(request.url), { cacheName: CACHE })) ?? Response.error();
  }
}

/**
 * A file of this version: the kept copy, else the server.
 * @param {Request} request
 */
async function ownFile(request) {
  return (await caches.match(keyOf(request.url), { cacheName: CACHE })) ?? fetch(request);
}

worker.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== worker.location.origin) return;
  const scope = new URL(worker.registration.scope);
  const isPage =
    request.mode === 'navigate' &&
    (url.pathname === scope.pathname || url.pathname === `${scope.pathname}index.html`);
  if (isPage) event.respondWith(page(request));
  else if (url.searchParams.get('v') === VERSION) event.respondWith(ownFile(request));
});
