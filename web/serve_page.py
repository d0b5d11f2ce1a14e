#!/usr/bin/env python3
"""Serves a folder on this machine's loopback address, on a free port, while a
command runs against it; the command finds the address in ZINS_PAGE_URL.
Exits with the command's status.

Usage: serve_page.py FOLDER COMMAND [ARGUMENT...]
"""
import functools
import http.server
import os
import subprocess
import sys
import threading


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    folder, command = sys.argv[1], sys.argv[2:]
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    status = subprocess.call(command, env=dict(os.environ, ZINS_PAGE_URL=url))
    server.shutdown()
    sys.exit(status)


if __name__ == "__main__":
    main()
