"""The OpenRouter key commands against the real harness: without a keyring
they fail at once with the clear line and write nothing; with a private
unlocked gnome-keyring the key lands in the keyring, not on disk."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from keyring_session import KeyringSession, keyring_free_env

STDIO_BIN = os.environ.get("QV_STDIO_BIN", os.path.join(os.path.dirname(__file__), "../../../build/quorvale-stdio"))
KEY = "sk-or-v1-test-4f1c9a7e2b"


def run_commands(env, requests):
    """Runs the requests one after another through one harness process (async
    commands may otherwise overlap); returns the replies in order."""
    proc = subprocess.Popen([STDIO_BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    replies = []
    try:
        for i, (cmd, args) in enumerate(requests):
            proc.stdin.write(json.dumps({"id": i + 1, "cmd": cmd, "args": args}) + "\n")
            proc.stdin.flush()
            while True:
                msg = json.loads(proc.stdout.readline())
                if msg.get("id") == i + 1:
                    replies.append(msg)
                    break
    finally:
        proc.stdin.close()
        proc.wait(timeout=30)
    return replies


def files_holding(folder, needle):
    hits = []
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(dirpath, name)
            try:
                with open(path, "rb") as f:
                    if needle.encode() in f.read():
                        hits.append(path)
            except OSError:
                pass
    return hits


class CredentialStoreTest(unittest.TestCase):
    def setUp(self):
        self.data_home = tempfile.mkdtemp(prefix="qv-cred-")
        self.addCleanup(shutil.rmtree, self.data_home, True)

    def test_without_a_keyring_every_command_fails_with_the_clear_line(self):
        env = keyring_free_env()
        env["XDG_DATA_HOME"] = self.data_home
        replies = run_commands(env, [
            ("openrouter_key_save", {"key": KEY}),
            ("openrouter_key_read", {}),
            ("openrouter_key_delete", {}),
        ])
        for reply in replies:
            self.assertTrue(reply["err"].startswith("credential store: no system keyring is running: "), reply)
            self.assertNotIn(KEY, reply["err"])
        self.assertEqual(files_holding(self.data_home, KEY), [])

    def test_a_bus_without_secret_service_is_refused_without_activating_one(self):
        session = KeyringSession()
        try:
            session.keyring.terminate()
            session.keyring.wait()
            env = dict(session.env, XDG_DATA_HOME=self.data_home)
            reply, = run_commands(env, [("openrouter_key_save", {"key": KEY})])
            self.assertEqual(
                reply["err"],
                "credential store: no system keyring is running: org.freedesktop.secrets is not on the session bus")
        finally:
            session.stop()

    def test_key_lives_in_the_keyring_only_and_delete_removes_it(self):
        session = KeyringSession()
        self.addCleanup(shutil.rmtree, session.root, True)
        try:
            env = dict(session.env, XDG_DATA_HOME=self.data_home)
            first = run_commands(env, [
                ("openrouter_key_read", {}),
                ("openrouter_key_save", {"key": "  "}),
                ("openrouter_key_save", {"key": KEY}),
                ("openrouter_key_read", {}),
            ])
            self.assertEqual(first[0], {"id": 1, "ok": None})
            self.assertIn("err", first[1])
            self.assertEqual(first[2], {"id": 3, "ok": None})
            self.assertEqual(first[3], {"id": 4, "ok": KEY})
            lookup = session.secret_tool("lookup", "service", "com.quorvale.app", "account", "openrouter")
            self.assertEqual(lookup.stdout, KEY)
            self.assertEqual(files_holding(self.data_home, KEY), [])

            second = run_commands(env, [("openrouter_key_delete", {}), ("openrouter_key_read", {}),
                                        ("openrouter_key_delete", {})])
            self.assertEqual([r.get("ok", "failed") for r in second], [None, None, None])
            lookup = session.secret_tool("lookup", "service", "com.quorvale.app", "account", "openrouter")
            self.assertEqual(lookup.stdout, "")
        finally:
            session.stop()


if __name__ == "__main__":
    unittest.main()
