// @ts-check
// Keeps the page working without a connection once it has been loaded. The
// files are kept when the page registers this worker, taken from the
// browser's cache where the page has just loaded them, so the first visit
// sends nothing over the line twice. Every later request goes to the server
// first (so a new version arrives), and the kept copy answers when the
// server cannot be reached: for the page itself under any of its addresses
// (with a query string, a fragment, or as index.html).
const worker = /** @type {ServiceWorkerGlobalScope} */ (/** @type {unknown} */ (self));

const CACHE = 'zinsrechner';
const PAGE = './';
const FILES = [
  PAGE,
  'page.mjs',
  'line_discipline.mjs',
  'wasi_host.mjs',
  'zinsrechner.wasm',
  'manifest.webmanifest',
  'icon.svg',
];

worker.addEventListener('install', (event) => {
  const fromBrowserCache = FILES.map((file) => new Request(file, { cache: 'force-cache' }));
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(fromBrowserCache))
      .then(() => worker.skipWaiting()),
  );
});

worker.addEventListener('activate', (event) => {
  event.waitUntil(worker.clients.claim());
});

/**
 * The kept answer to `request`: the page for every address of the page,
 * otherwise the file under its address without the query string.
 * @param {Request} request
 * @returns {Promise<Response>}
 */
async function kept(request) {
  const url = new URL(request.url);
  const scope = new URL(worker.registration.scope);
  const isPage =
    request.mode === 'navigate' &&
    (url.pathname === scope.pathname || url.pathname === `${scope.pathname}index.html`);
  const answer = isPage
    ? await caches.match(PAGE)
    : await caches.match(request, { ignoreSearch: true });
  return answer ?? Response.error();
}

worker.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== worker.location.origin) return;
  event.respondWith(
    fetch(request)
      .then((response) => {
        // The page's own files, whole, replace their kept copies.
        if (response.ok && response.status === 200) {
          const copy = response.clone();
          event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
        }
        return response;
      })
      .catch(() => kept(request)),
  );
});
