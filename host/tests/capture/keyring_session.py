"""A private session bus with an unlocked gnome-keyring on it, for tests of
the credential store. Both daemons are started here and stopped by their own
process ids; nothing else on the machine is touched."""

import os
import subprocess
import tempfile
import time


def keyring_free_env(base=None):
    """The environment without any session bus, so no keyring is reachable."""
    env = dict(base or os.environ)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY"):
        env.pop(name, None)
    return env


class KeyringSession:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qv-keyring-")
        runtime = os.path.join(self.root, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = keyring_free_env()
        self.env.update(HOME=os.path.join(self.root, "home"), XDG_RUNTIME_DIR=runtime)
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             f"--address=unix:path={runtime}/bus"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().decode().strip()
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        self.keyring.stdin.write(b"keyring-test-password")
        self.keyring.stdin.close()
        self._wait_for_secrets()

    def _wait_for_secrets(self):
        end = time.monotonic() + 10
        while time.monotonic() < end:
            probe = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.secrets"],
                env=self.env, capture_output=True, text=True)
            if "boolean true" in probe.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("gnome-keyring did not come up on the private bus")

    def secret_tool(self, *args):
        return subprocess.run(["secret-tool", *args], env=self.env, capture_output=True, text=True, timeout=20)

    def stop(self):
        for proc in (self.keyring, self.bus):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
