// Keeps the page working without a connection once it has been loaded: the
// files are kept when the page is first opened, every later request goes to
// the server first (so a new version arrives) and the kept copy answers when
// the server cannot be reached.
const CACHE = 'zinsrechner';
const FILES = ['./', 'index.html', 'page.mjs', 'wasi_host.mjs', 'xterm.mjs', 'xterm.css',
               'zinsrechner.wasm'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(
    fetch(event.request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(CACHE).then((cache) => cache.put(event.request, copy));
        }
        return response;
      })
      .catch(() => caches.match(event.request).then((kept) => kept || Response.error())),
  );
});
