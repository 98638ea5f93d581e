// The page's service worker: it keeps every file of the site, so that the game loads and
// plays without a network. Online, each file comes from the server as usual (a new build
// shows at once) and the kept copy is brought up to date; offline, the kept copy answers.
"use strict";

const cacheName = "kessomar2";
const siteFiles = [
    "./", "index.html", "page.css", "page.js", "keys.js", "net.js", "relay.js", "kessomar2.js",
    "kessomar2.wasm",
    "manifest.webmanifest", "icons/kessomar2-32.png", "icons/kessomar2-180.png",
    "icons/kessomar2-192.png", "icons/kessomar2-512.png",
];

self.addEventListener("install", event => {
    event.waitUntil(caches.open(cacheName)
        .then(cache => cache.addAll(siteFiles.map(file => new Request(file, { cache: "reload" }))))
        .then(() => self.skipWaiting()));
});

self.addEventListener("activate", event => {
    event.waitUntil(self.clients.claim());
});

// Files of the site only (the page asks for nothing else); the address's query (?keys=,
// ?time=) does not make another file. The relay is no use offline: its client
// (vendor/nats.js) is kept only once the page used it, and relay.json (which may hold the
// relay's keys) never.
self.addEventListener("fetch", event => {
    const request = event.request;
    const url = new URL(request.url);
    if (request.method !== "GET" || url.origin !== self.location.origin || url.pathname.endsWith("/relay.json"))
        return;
    event.respondWith((async () => {
        const cache = await caches.open(cacheName);
        try {
            const response = await fetch(request);
            if (response.ok && response.type === "basic")
                event.waitUntil(cache.put(request, response.clone()));
            return response;
        } catch (error) {
            const kept = await cache.match(request, { ignoreSearch: true });
            if (kept)
                return kept;
            throw error;
        }
    })());
});
