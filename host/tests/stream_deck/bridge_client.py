"""Test helpers for the Stream Deck bridge, used from outside as a plug-in
would: the real host through its harness (quorvale-stdio), the discovery
file it writes, and plain loopback sockets speaking the line protocol."""

import json
import os
import socket
import subprocess
import tempfile
import threading
import time

STDIO_BIN = os.environ.get("QV_STDIO_BIN", os.path.join(os.path.dirname(__file__), "../../../build/quorvale-stdio"))
STATUS_EVENT = "quorvale://stream-deck-status"
COMMAND_EVENT = "quorvale://stream-deck-command"
DISCOVERY = "stream-deck-bridge.json"


def wait_until(probe, timeout=5.0, step=0.02):
    """Polls until probe() is truthy; returns its last value."""
    end = time.monotonic() + timeout
    value = probe()
    while not value and time.monotonic() < end:
        time.sleep(step)
        value = probe()
    return value


class Host:
    """One quorvale-stdio process with its own data folder. `answer`, when
    given, is called with each relayed command's payload and returns the
    page's answer (a dict) or None to leave the request unanswered."""

    def __init__(self, answer=None, data_home=None, run_as=None, binary=STDIO_BIN, env=None):
        self._own_home = data_home is None
        self.data_home = data_home or tempfile.mkdtemp(prefix="qv-deck-")
        self.app_data = os.path.join(self.data_home, "com.quorvale.app")
        self.answer = answer
        env = dict(os.environ, XDG_DATA_HOME=self.data_home, **(env or {}))
        command = [binary]
        if run_as is not None:
            command = ["setpriv", f"--reuid={run_as}", f"--regid={run_as}", "--clear-groups", binary]
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self._write_lock = threading.Lock()
        self._cond = threading.Condition()
        self._replies = {}
        self._next_id = 1
        self.events = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    @property
    def pid(self):
        return self.proc.pid

    def _read(self):
        for raw in self.proc.stdout:
            msg = json.loads(raw)
            if "event" in msg:
                with self._cond:
                    self.events.append((msg["event"], msg["payload"]))
                    self._cond.notify_all()
                if msg["event"] == COMMAND_EVENT and self.answer is not None:
                    reply = self.answer(msg["payload"])
                    if reply is not None:
                        self.send("stream_deck_bridge_respond", {"response": reply})
                continue
            with self._cond:
                self._replies[msg["id"]] = msg
                self._cond.notify_all()

    def send(self, cmd, args=None):
        """Sends a request without waiting; returns its id."""
        with self._write_lock:
            rid = self._next_id
            self._next_id += 1
            line = json.dumps({"id": rid, "cmd": cmd, "args": args or {}}) + "\n"
            self.proc.stdin.write(line.encode())
            self.proc.stdin.flush()
        return rid

    def reply(self, rid, timeout=15.0):
        with self._cond:
            if not self._cond.wait_for(lambda: rid in self._replies, timeout):
                raise TimeoutError(f"no answer to request {rid}")
            return self._replies.pop(rid)

    def call(self, cmd, args=None, timeout=15.0):
        """The command's result; raises HostError with its failure text."""
        msg = self.reply(self.send(cmd, args), timeout)
        if "err" in msg:
            raise HostError(msg["err"])
        return msg["ok"]

    def failure(self, cmd, args=None):
        """The failure text of a call that must fail."""
        msg = self.reply(self.send(cmd, args))
        if "err" not in msg:
            raise AssertionError(f"{cmd} succeeded with {msg['ok']!r}")
        return msg["err"]

    def enable(self):
        return self.call("stream_deck_bridge_set_enabled", {"enabled": True})

    def discovery_text(self):
        with open(os.path.join(self.app_data, DISCOVERY), "rb") as f:
            return f.read()

    def discovery(self):
        return json.loads(self.discovery_text())

    def wait_event(self, name, predicate=lambda payload: True, timeout=5.0, after=0):
        """The first event `name` from index `after` whose payload matches."""
        def find():
            for event, payload in self.events[after:]:
                if event == name and predicate(payload):
                    return payload
            return None
        with self._cond:
            self._cond.wait_for(lambda: find() is not None, timeout)
            return find()

    def commands(self):
        with self._cond:
            return [p for e, p in self.events if e == COMMAND_EVENT]

    def thread_count(self):
        return len(os.listdir(f"/proc/{self.pid}/task"))

    def fd_count(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def memory_kib(self):
        """Resident and peak resident memory of the host, in KiB."""
        values = {}
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(rest.split()[0])
        return values

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        if self._own_home:
            subprocess.run(["rm", "-rf", self.data_home], check=False)


class HostError(Exception):
    pass


def accept_all(payload):
    """A page that accepts every command at once."""
    return {"version": 1, "requestId": payload["requestId"], "commandId": payload["commandId"],
            "status": "accepted", "state": "active"}


class Client:
    """One plug-in connection speaking JSON lines."""

    def __init__(self, port, timeout=5.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""

    def send(self, data):
        if isinstance(data, dict):
            data = json.dumps(data, separators=(",", ":")) + "\n"
        if isinstance(data, str):
            data = data.encode()
        self.sock.sendall(data)

    def raw_line(self, timeout=5.0):
        """The next line as bytes (with its line feed), or None at the end."""
        self.sock.settimeout(timeout)
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\n")
        return line + b"\n"

    def line(self, timeout=5.0):
        raw = self.raw_line(timeout)
        return None if raw is None else json.loads(raw)

    def lines_until_close(self, timeout=5.0):
        """Every line until the host closes; raises if it stays open."""
        out = []
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("connection stayed open")
            try:
                line = self.line(left)
            except ConnectionResetError:
                return out
            if line is None:
                return out
            out.append(line)

    def closed_without_bytes(self, timeout=2.0):
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def hello(self, token, request_id="h1", name="Deck Plugin", version="1.0", device="XL"):
        client = {"name": name, "version": version}
        if device is not None:
            client["deviceName"] = device
        self.send({"type": "hello", "version": 1, "requestId": request_id, "token": token, "client": client})
        return [self.line(), self.line()]

    def command(self, command_id, request_id):
        self.send({"type": "command", "version": 1, "requestId": request_id, "commandId": command_id})

    def close(self):
        self.sock.close()


def paired(host, **hello):
    """A client that completed the hello with the current token."""
    client = Client(host.discovery()["port"])
    lines = client.hello(host.discovery()["token"], **hello)
    assert lines[0]["status"] == "accepted", lines
    return client


def refusal(message, request_id="invalid"):
    return {"message": message, "requestId": request_id, "status": "error", "type": "response", "version": 1}
