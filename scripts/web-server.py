#!/usr/bin/env python3
# Serves the browser game's folder on 127.0.0.1: static files as Python's own server does,
# but the page, its scripts and the WebAssembly gzip-compressed for a browser that accepts
# it (the program comes to a third of its size), each with its proper type.
# Usage: scripts/web-server.py FOLDER PORT   (PORT 0: a free one; the line it prints names it)
import gzip
import http.server
import io
import os
import sys
from functools import partial

COMPRESSED = {".html", ".css", ".js", ".wasm", ".webmanifest", ".json", ".txt"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".js": "text/javascript",
        ".wasm": "application/wasm",
        ".webmanifest": "application/manifest+json",
    }
    kept = {}  # path: (modification time, size, compressed bytes)

    def accepts_gzip(self):
        codings = self.headers.get("Accept-Encoding", "")
        return any(part.split(";")[0].strip() == "gzip" for part in codings.split(","))

    def compressed(self, path, status):
        stamp = (status.st_mtime_ns, status.st_size)
        kept = self.kept.get(path)
        if kept is None or kept[0] != stamp:
            with open(path, "rb") as file:
                kept = (stamp, gzip.compress(file.read(), compresslevel=9, mtime=0))
            self.kept[path] = kept
        return kept[1]

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?", 1)[0].endswith("/"):
                return super().send_head()  # the redirect to the folder's address
            path = os.path.join(path, "index.html")
        if os.path.splitext(path)[1] not in COMPRESSED or not os.path.isfile(path) or not self.accepts_gzip():
            return super().send_head()
        status = os.stat(path)
        body = self.compressed(path, status)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Last-Modified", self.date_time_string(status.st_mtime))
        self.end_headers()
        return io.BytesIO(body)


def main():
    if len(sys.argv) != 3 or not os.path.isdir(sys.argv[1]) or not sys.argv[2].isdigit():
        sys.exit("usage: scripts/web-server.py FOLDER PORT")
    handler = partial(Handler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), handler) as server:
        print(f"Serving HTTP on 127.0.0.1 port {server.server_address[1]}", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
