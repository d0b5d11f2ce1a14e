#!/usr/bin/env python3
"""Serves a folder on this machine's loopback address, on a free port, while a
command runs against it; the command finds the address in ZINS_PAGE_URL.
Files go out compressed to a browser that accepts it, as static hosts send
them, with the page's Content-Security-Policy and no Cache-Control, as many
hosts send them: gzipped by default; with ZINS_ENCODINGS set (for example
"br,gzip"), in the first of those codings that the browser accepts, from
the copy beside the file (FILE.br, FILE.gz) where there is one.

For tests, every request can be logged or made to fail:
 - ZINS_REQUEST_LOG: the path of every request is appended to that file,
   one a line;
 - ZINS_STALL_FLAG: every request that comes while that file exists is
   accepted and never answered (for at most a minute), as on a line that
   stands still;
 - ZINS_FAULT_FLAG: while that file exists, and holds "FAULT PATTERN", a
   request whose path (without the query) PATTERN matches (a Python
   regular expression, searched) fails so: "503", "404" or "410" answers
   with that status (a server error, or a page taken down); "stall-body"
   sends the headers and half the body, then nothing (for at most a
   minute); "drop" sends the headers and half the body, then closes the
   connection.

Exits with the command's status.

Usage: serve_page.py FOLDER COMMAND [ARGUMENT...]
"""
import functools
import gzip
import http.server
import os
import re
import subprocess
import sys
import threading
import time

# What the page may load: its own scripts, styles and images, and its own
# WebAssembly program; nothing inline, no plugins, and it may be framed only
# by pages of its own address.
CONTENT_SECURITY_POLICY = (
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
    "img-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'self'"
)


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".js": "text/javascript",
        ".wasm": "application/wasm",
        ".json": "application/json",
        ".svg": "image/svg+xml",
    }

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Content-Security-Policy", CONTENT_SECURITY_POLICY)
        super().end_headers()

    def send_head(self):
        fault = self.fault()
        if fault in ("503", "404", "410"):
            self.send_error(int(fault))
            return None
        log = os.environ.get("ZINS_REQUEST_LOG")
        if log:
            with open(log, "a") as requests:
                requests.write(self.path + "\n")
        stall = os.environ.get("ZINS_STALL_FLAG")
        if stall and os.path.exists(stall):
            for _ in range(600):
                if not os.path.exists(stall):
                    break
                time.sleep(0.1)
        path = self.translate_path(self.path)  # without the query string
        if os.path.isdir(path):
            if not self.path.split("?")[0].endswith("/"):
                return super().send_head()  # redirected to the folder's address
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path):
            return super().send_head()
        body, coding = self.encoded(path)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        if coding:
            self.send_header("Content-Encoding", coding)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Last-Modified", self.date_time_string(int(os.path.getmtime(path))))
        self.send_header("Vary", "Accept-Encoding")
        self.end_headers()
        if fault in ("stall-body", "drop"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if fault == "drop":
                self.close_connection = True
                return None
            flag = os.environ["ZINS_FAULT_FLAG"]
            for _ in range(600):
                if not os.path.exists(flag):
                    break
                time.sleep(0.1)
            return None
        return _Body(body)

    def encoded(self, path):
        """The file's bytes in the first coding of ZINS_ENCODINGS that the
        browser accepts, and that coding's name (None: as it is)."""
        accepted = [c.split(";")[0].strip() for c in self.headers.get("Accept-Encoding", "").split(",")]
        for coding in os.environ.get("ZINS_ENCODINGS", "gzip").split(","):
            if coding not in accepted:
                continue
            copy = path + {"br": ".br", "gzip": ".gz"}.get(coding, "")
            if copy != path and os.path.isfile(copy):
                with open(copy, "rb") as source:
                    return source.read(), coding
            if coding == "gzip":
                with open(path, "rb") as source:
                    return gzip.compress(source.read(), 9, mtime=0), coding
        with open(path, "rb") as source:
            return source.read(), None

    def fault(self):
        """The fault this request is to fail with, or None."""
        flag = os.environ.get("ZINS_FAULT_FLAG")
        try:
            with open(flag) as flag_file:
                kind, pattern = flag_file.read().split(maxsplit=1)
        except (TypeError, OSError, ValueError):
            return None
        return kind if re.search(pattern.strip(), self.path.split("?")[0]) else None


class _Body:
    """A file-like object over bytes, for copyfile."""

    def __init__(self, data):
        self.data = data

    def read(self, size=-1):
        data, self.data = (self.data, b"") if size < 0 else (self.data[:size], self.data[size:])
        return data

    def close(self):
        pass


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that gave up on a request (a test's line that stood
        # still) is no error of the server's.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    folder, command = sys.argv[1], sys.argv[2:]
    handler = functools.partial(Handler, directory=folder)
    server = Server(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    status = subprocess.call(command, env=dict(os.environ, ZINS_PAGE_URL=url))
    server.shutdown()
    sys.exit(status)


if __name__ == "__main__":
    main()
