"""Hostile and broken clients: resets at any point, clients that stop
reading, and a seeded fuzz of random, truncated and huge frames from many
clients. The bridge answers with the protocol's refusals or closes; it never
crashes, hangs, or keeps a thread or descriptor of a finished connection."""

import json
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from bridge_client import (Client, Host, accept_all, paired, refusal, wait_until)

FUZZ_SECONDS = float(os.environ.get("QV_FUZZ_SECONDS", "8"))
FUZZ_CLIENTS = int(os.environ.get("QV_FUZZ_CLIENTS", "24"))
KINDS = {"response", "hello", "status", "shutdown"}


def reset(sock):
    """Closes with a TCP reset instead of an orderly end."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class BridgeUnderAbuse(unittest.TestCase):
    def setUp(self):
        self.host = Host(answer=self.answer)
        self.addCleanup(self.host.close)
        self.host.enable()
        self.token = self.host.discovery()["token"]
        self.port = self.host.discovery()["port"]
        self.quiet = (self.host.thread_count(), self.host.fd_count())
        self.unanswered = 0.0
        self.rng = random.Random(0)

    def answer(self, payload):
        if self.rng.random() < self.unanswered:
            return None
        return accept_all(payload)

    def assert_back_to_quiet(self, timeout=20):
        settled = wait_until(lambda: (self.host.thread_count(), self.host.fd_count()) == self.quiet, timeout)
        self.assertTrue(settled, f"threads and descriptors {(self.host.thread_count(), self.host.fd_count())}, "
                                 f"quiet {self.quiet}")
        self.assertIsNone(self.host.call("stream_deck_bridge_status")["lastError"])
        # Resets still in the listen backlog are accepted after the count is
        # quiet, and while eight of them are open a newcomer is turned away
        # (the connection limit): pairing is tried until the backlog drained.
        client = None
        end = time.monotonic() + timeout
        while client is None:
            try:
                client = paired(self.host)
            except (AssertionError, TypeError, OSError):
                if time.monotonic() > end:
                    raise
                time.sleep(0.1)
        client.command("global.openQuorvale", "after")
        self.assertEqual(client.line()["status"], "accepted")
        client.close()

    def test_resets_at_every_point_of_a_session(self):
        hello = (json.dumps({"type": "hello", "version": 1, "requestId": "h", "token": self.token,
                             "client": {"name": "n", "version": "v"}}) + "\n").encode()
        command = b'{"type":"command","version":1,"requestId":"c","commandId":"global.openAdd"}\n'
        session = hello + command
        for cut in range(0, len(session) + 1, 7):
            sock = socket.create_connection(("127.0.0.1", self.port))
            sock.sendall(session[:cut])
            reset(sock)
        # Connections reset before they are accepted do not end accepting.
        for _ in range(200):
            reset(socket.create_connection(("127.0.0.1", self.port)))
        self.assert_back_to_quiet()

    def test_close_in_the_middle_of_a_line_and_half_closed_peers(self):
        client = Client(self.port)
        client.send('{"type":"hel')
        client.sock.shutdown(socket.SHUT_WR)
        self.assertEqual(client.lines_until_close(), [refusal("message must end with newline")])
        client.close()
        self.assert_back_to_quiet()

    def test_a_stopped_client_cannot_grow_the_host(self):
        child = subprocess.Popen([sys.executable, "-c", STOPPED_CLIENT, str(self.port), self.token],
                                 stdout=subprocess.PIPE)
        self.addCleanup(lambda: (child.kill(), child.wait()))
        self.assertEqual(child.stdout.readline().strip(), b"paired")
        os.kill(child.pid, signal.SIGSTOP)
        watcher = paired(self.host, name="Watcher")
        statuses = {"global.openStudy": {"available": True, "state": "x" * 60000}}
        # Each publication queues a 60 kB line for the stopped client; the
        # calls return although it reads nothing, and its queue overflows
        # rather than grows.
        peak = 0
        for i in range(400):
            self.host.call("stream_deck_bridge_publish_status", {"statuses": statuses})
            if i % 50 == 0:
                peak = max(peak, self.host.memory_kib()["VmRSS"])
            watcher.line(timeout=15)
        watcher.close()
        # The overflow ended the stopped client's connection although it
        # still sleeps.
        self.assert_back_to_quiet()
        print(f"\n[stopped client] host resident memory peak {peak} KiB while 24 MB were published", flush=True)

    def test_seeded_fuzz_from_many_clients(self):
        seed = int(os.environ.get("QV_FUZZ_SEED", str(random.SystemRandom().randrange(1 << 32))))
        print(f"\n[fuzz] seed {seed}, {FUZZ_CLIENTS} clients for {FUZZ_SECONDS} s", flush=True)
        self.unanswered = 0.05
        self.rng = random.Random(seed)
        problems = []
        counts = {"connections": 0, "lines": 0}
        lock = threading.Lock()
        end = time.monotonic() + FUZZ_SECONDS

        def worker(n):
            rng = random.Random(seed * 1000 + n)
            while time.monotonic() < end:
                try:
                    lines = fuzz_connection(rng, self.port, self.token)
                except (OSError, ValueError) as e:
                    if not isinstance(e, (ConnectionError, socket.timeout, BrokenPipeError)):
                        with lock:
                            problems.append(repr(e))
                    continue
                with lock:
                    counts["connections"] += 1
                    counts["lines"] += len(lines)
                    for raw in lines:
                        try:
                            msg = json.loads(raw)
                        except ValueError:
                            problems.append(f"not JSON: {raw[:80]!r}")
                            continue
                        if not isinstance(msg, dict) or msg.get("type") not in KINDS:
                            problems.append(f"unexpected line {raw[:80]!r}")

        workers = [threading.Thread(target=worker, args=(n,)) for n in range(FUZZ_CLIENTS)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        print(f"[fuzz] {counts['connections']} connections, {counts['lines']} lines back", flush=True)
        self.assertEqual(problems, [])
        self.assertIsNone(self.host.proc.poll(), "the host ended")
        self.assert_back_to_quiet(timeout=30)


STOPPED_CLIENT = r"""
import json, socket, sys, time
sock = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
hello = {"type": "hello", "version": 1, "requestId": "s", "token": sys.argv[2],
         "client": {"name": "Stopped", "version": "1"}}
sock.sendall((json.dumps(hello) + "\n").encode())
buf = b""
while buf.count(b"\n") < 2:
    buf += sock.recv(4096)
print("paired", flush=True)
time.sleep(3600)
"""


def frame(rng, token):
    """One line a plug-in might send, valid or nearly so."""
    choice = rng.random()
    rid = "".join(rng.choice("abcXYZ019-._ ") for _ in range(rng.randint(0, 90)))
    if choice < 0.25:
        msg = {"type": "hello", "version": rng.choice([1, 1, 1, 2, 1.0, -1, 4294967296]), "requestId": rid,
               "token": rng.choice([token, token, token[:-1], None, "x" * 43]),
               "client": rng.choice([{"name": "f", "version": "1"}, {"name": ""}, None, 5])}
    elif choice < 0.6:
        msg = {"type": "command", "version": 1, "requestId": rid,
               "commandId": rng.choice(["global.openQuorvale", "review.undo", "reader.back", "nope", None])}
    elif choice < 0.7:
        msg = rng.choice([[], "x", 1, None, {"requestId": 5}])
    else:
        return bytes(rng.randrange(256) for _ in range(rng.randint(0, 300))) + b"\n"
    text = json.dumps(msg).encode()
    if rng.random() < 0.2:
        text = text[: rng.randint(0, len(text))]
    return text + rng.choice([b"\n", b"\r\n", b"\n\n"])


def fuzz_connection(rng, port, token):
    """One client's session: some frames, maybe a huge or dripped one, then an
    orderly close or a reset. Returns the complete lines it received."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=3)
    sock.settimeout(0.3)
    received = b""
    try:
        for _ in range(rng.randint(0, 6)):
            roll = rng.random()
            if roll < 0.05:
                sock.sendall(b"y" * rng.randint(8000, 20000))
            elif roll < 0.1:
                for byte in frame(rng, token):
                    sock.sendall(bytes([byte]))
            else:
                sock.sendall(frame(rng, token))
            try:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                received += chunk
            except socket.timeout:
                pass
        if rng.random() < 0.3:
            reset(sock)
            sock = None
    finally:
        if sock is not None:
            sock.close()
    return [line for line in received.split(b"\n")[:-1]]


if __name__ == "__main__":
    unittest.main()
