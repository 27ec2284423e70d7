#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt: the licence texts of what the program
carries. The page's npm packages (those the shipped page uses, not the
development tools) from their own licence files; the SQLite amalgamation
built into the host; and the Debian packages of the libraries the host links,
from their copyright files.

usage: third_party_notices.py <ui folder> <output file>
"""

import json
import os
import sys

HOST_PACKAGES = [
    ("GTK 3", "libgtk-3-0"),
    ("WebKitGTK", "libwebkit2gtk-4.1-0"),
    ("GLib", "libglib2.0-0"),
    ("libcurl", "libcurl4"),
    ("libsodium", "libsodium23"),
    ("zlib", "zlib1g"),
    ("bzip2", "libbz2-1.0"),
    ("XZ Utils", "liblzma5"),
    ("Zstandard", "libzstd1"),
    ("oneTBB", "libtbb12"),
    ("libsecret", "libsecret-1-0"),
    ("simdjson", "libsimdjson14"),
    ("GStreamer", "libgstreamer1.0-0"),
    ("nlohmann/json", "nlohmann-json3-dev"),
]

LICENCE_NAMES = ("LICENSE", "LICENSE.md", "LICENSE.txt", "LICENCE", "LICENSE-MIT", "license", "COPYING")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().strip()


def npm_sections(ui):
    with open(os.path.join(ui, "package-lock.json"), encoding="utf-8") as f:
        packages = json.load(f)["packages"]
    for key in sorted(packages):
        info = packages[key]
        if not key or info.get("dev") or info.get("devOptional"):
            continue
        folder = os.path.join(ui, key)
        name = key.split("node_modules/")[-1]
        text = None
        for candidate in LICENCE_NAMES:
            path = os.path.join(folder, candidate)
            if os.path.isfile(path):
                text = read(path)
                break
        licence = info.get("license", "see the package")
        yield f"{name} {info.get('version', '')} ({licence})", text or f"Licensed under {licence}."


def host_sections():
    yield "SQLite (amalgamation built into the program)", "Public domain: https://sqlite.org/copyright.html"
    for title, package in HOST_PACKAGES:
        path = f"/usr/share/doc/{package}/copyright"
        if os.path.isfile(path):
            yield f"{title} (Debian package {package})", read(path)


def main():
    ui, out = sys.argv[1], sys.argv[2]
    parts = ["Quorvale is built with the following open-source software.\n"]
    for title, text in list(npm_sections(ui)) + list(host_sections()):
        parts.append("=" * 78 + f"\n{title}\n" + "=" * 78 + f"\n{text}\n")
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
