#!/usr/bin/env python3
"""Copies the page's files into the site folder with one version stamped
into all of them, so that a browser never mixes two versions of the page.

The version is a digest of every file of the site, zinsrechner.wasm
included. It replaces @ZINS_VERSION@ in every text file, and every
reference from one file of the page to another (in quotes: "page.mjs",
'./wasi_host.mjs') gets the query "?v=VERSION": a new version is a new
address, which no cache holds yet, and an old page asks only for its own
files. The page itself ("./", index.html) keeps its address.

Usage: stamp_site.py SOURCE_DIR SITE_DIR FILE... (zinsrechner.wasm must
already be in SITE_DIR)
"""
import hashlib
import os
import re
import sys

PROGRAM = "zinsrechner.wasm"
TEXT_ENDINGS = (".html", ".css", ".js", ".mjs", ".webmanifest", ".svg")


def main():
    source, site, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    contents = {}
    for name in names:
        with open(os.path.join(source, name), "rb") as f:
            contents[name] = f.read()
    digest = hashlib.sha256()
    for name in sorted(contents) + [PROGRAM]:
        data = contents.get(name)
        if data is None:
            with open(os.path.join(site, name), "rb") as f:
                data = f.read()
        digest.update(name.encode() + b"\0" + len(data).to_bytes(8, "little") + data)
    version = digest.hexdigest()[:16]

    stamped = [re.escape(n) for n in sorted(set(names) | {PROGRAM}) if n != "index.html"]
    reference = re.compile(r"""(?<=["'/])(%s)(?=["'])""" % "|".join(stamped))
    for name, data in contents.items():
        if name.endswith(TEXT_ENDINGS):
            text = data.decode("utf-8").replace("@ZINS_VERSION@", version)
            text = reference.sub(lambda m: m.group(1) + "?v=" + version, text)
            data = text.encode("utf-8")
        with open(os.path.join(site, name), "wb") as f:
            f.write(data)
    with open(os.path.join(site, "version"), "w") as f:
        f.write(version + "\n")


if __name__ == "__main__":
    main()
