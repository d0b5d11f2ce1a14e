#!/usr/bin/env python3
"""Serves a folder on this machine's loopback address, on a free port, while a
command runs against it; the command finds the address in ZINS_PAGE_URL.
Files go out compressed to a browser that accepts it, as static hosts send
them, with the page's Content-Security-Policy and no Cache-Control, as many
hosts send them: gzipped by default; with ZINS_ENCODINGS set (for example
"br,gzip"), in the first of those codings that the browser accepts, from
the copy beside the file (FILE.br, FILE.gz) where there is one.

For tests, every request can be logged, and a test's own requests made to
fail:
 - ZINS_REQUEST_LOG: the path of every request is appended to that file,
   one a line;
 - a lane: the site is also served under /~LANE/ (LANE: letters, digits
   and "-"), each lane with faults of its own, so that tests that fail
   requests can run in any order and at once. "PUT /~faults/LANE" with the
   body "FAULT PATTERN" makes every later request under /~LANE/ whose path
   after the lane (without the query) PATTERN matches (a Python regular
   expression, searched) fail so, until "DELETE /~faults/LANE":
   "503", "404" or "410" answers with that status (a server error, or a
   page taken down); "stall" accepts the request and answers it only once
   the fault is deleted, as on a line that stands still; "stall-body" sends
   the headers and half the body, then nothing until the fault is deleted;
   "drop" sends the headers and half the body, then closes the connection;
   "plain" sends the file uncompressed, as a host without compression.
   A request held waits for at most a minute.
 - a lane's policy: "PUT /~policy/LANE" with a Content-Security-Policy as
   the body makes every answer under /~LANE/ carry that header in place of
   the page's own (as a host whose header is older than the page), until
   "DELETE /~policy/LANE".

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

# What the page's own policy (in index.html, which names what it may load
# and run) cannot say: it may be framed only by pages of its own address;
# and no plugins, base address or form target, here as there.
CONTENT_SECURITY_POLICY = "frame-ancestors 'self'; object-src 'none'; base-uri 'none'; form-action 'none'"


# A request of a lane: /~LANE/ and the path within the site.
LANE = re.compile(r"^/~([A-Za-z0-9-]+)(/.*)$")
# The longest a held request waits for its fault to go.
HOLD_SECONDS = 60


class Faults:
    """The faults of the lanes, as "PUT /~faults/LANE" set them, and their
    policies, as "PUT /~policy/LANE" set them."""

    def __init__(self):
        self.faults = {}  # lane -> (kind, pattern)
        self.policies = {}  # lane -> Content-Security-Policy
        self.changed = threading.Condition()

    def set(self, lane, kind, pattern):
        with self.changed:
            self.faults[lane] = (kind, re.compile(pattern))
            self.changed.notify_all()

    def delete(self, lane):
        with self.changed:
            self.faults.pop(lane, None)
            self.changed.notify_all()

    def of(self, lane, path):
        """The fault kind for a request of `lane` for `path`, or None."""
        with self.changed:
            kind, pattern = self.faults.get(lane, (None, None))
        return kind if kind and pattern.search(path) else None

    def hold(self, lane, kind):
        """Waits until `lane` has no fault `kind` any more (at most
        HOLD_SECONDS)."""
        with self.changed:
            self.changed.wait_for(lambda: self.faults.get(lane, (None,))[0] != kind, HOLD_SECONDS)


FAULTS = Faults()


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
        match = LANE.match(self.path_asked or "")
        policy = FAULTS.policies.get(match.group(1)) if match else None
        self.send_header("Content-Security-Policy", policy or CONTENT_SECURITY_POLICY)
        super().end_headers()

    def parse_request(self):
        ready = super().parse_request()
        self.path_asked = self.path if ready else None
        return ready

    def do_PUT(self):
        """Sets a lane's fault (PUT /~faults/LANE, the body "FAULT PATTERN")
        or policy (PUT /~policy/LANE, the body the header)."""
        control = self.control_lane()
        if control is None:
            return
        what, lane = control
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        if what == "policy":
            FAULTS.policies[lane] = body.strip()
        else:
            try:
                kind, pattern = body.split(maxsplit=1)
                FAULTS.set(lane, kind, pattern.strip())
            except (ValueError, re.error) as error:
                self.send_error(400, "not FAULT PATTERN: %s" % error)
                return
        self.send_response(204)
        self.end_headers()

    def do_DELETE(self):
        """Takes a lane's fault (DELETE /~faults/LANE) or policy (DELETE
        /~policy/LANE) away."""
        control = self.control_lane()
        if control is None:
            return
        what, lane = control
        if what == "policy":
            FAULTS.policies.pop(lane, None)
        else:
            FAULTS.delete(lane)
        self.send_response(204)
        self.end_headers()

    def control_lane(self):
        """What a control address sets ("faults" or "policy") and its lane
        (/~faults/LANE, /~policy/LANE), or None, answered 404, for any other
        address."""
        match = re.match(r"^/~(faults|policy)/([A-Za-z0-9-]+)$", self.path)
        if not match:
            self.send_error(404)
            return None
        return match.group(1), match.group(2)

    def send_head(self):
        log = os.environ.get("ZINS_REQUEST_LOG")
        if log:
            with open(log, "a") as requests:
                requests.write(self.path + "\n")
        lane, fault = None, None
        match = LANE.match(self.path)
        if match:
            # Served as the path within the site, the lane's fault applied.
            lane, self.path = match.group(1), match.group(2)
            fault = FAULTS.of(lane, self.path.split("?")[0])
        if fault in ("503", "404", "410"):
            self.send_error(int(fault))
            return None
        if fault == "stall":
            FAULTS.hold(lane, fault)
        path = self.translate_path(self.path)  # without the query string
        if os.path.isdir(path):
            if not self.path.split("?")[0].endswith("/"):
                return super().send_head()  # redirected to the folder's address
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path):
            return super().send_head()
        body, coding = self.encoded(path, plain=fault == "plain")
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
            FAULTS.hold(lane, fault)
            return None
        return _Body(body)

    def encoded(self, path, plain=False):
        """The file's bytes in the first coding of ZINS_ENCODINGS that the
        browser accepts, and that coding's name (None: as it is, which is
        how a plain answer always comes)."""
        accepted = [] if plain else [c.split(";")[0].strip() for c in self.headers.get("Accept-Encoding", "").split(",")]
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
