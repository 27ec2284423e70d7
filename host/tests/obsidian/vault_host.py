"""Shared pieces of the vault tests: the real host through its harness (the
Stream Deck tests' client), temporary vaults and small file helpers."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stream_deck"))

from bridge_client import Host, HostError, wait_until  # noqa: E402,F401

CHANGED = "quorvale:obsidian-changed"


def temp_dir(test, prefix="qv-vault-"):
    path = os.path.realpath(tempfile.mkdtemp(prefix=prefix))
    test.addCleanup(shutil.rmtree, path, True)
    return path


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def start_host(test, **env):
    host = Host(env=env or None)
    test.addCleanup(host.close)
    return host
