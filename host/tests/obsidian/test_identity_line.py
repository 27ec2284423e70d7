"""obsidian_insert_eid from outside: the bytes it writes, what it keeps of
the file (mode, and the inode and time when nothing changes), a YAML reader's
view of the result, saves racing the write, and failing drives."""

import os
import stat
import subprocess
import sys
import time
import unittest

import yaml

from vault_host import HostError, start_host, temp_dir, write, read

BOM = b"\xef\xbb\xbf"


class InsertEid(unittest.TestCase):
    def setUp(self):
        self.host = start_host(self)
        self.vault = temp_dir(self)

    def insert(self, rel, eid="qv-1"):
        return self.host.call("obsidian_insert_eid", {"root": self.vault, "relativePath": rel, "eid": eid})

    def test_bytes_in_and_out(self):
        table = [
            ("no front matter, LF", b"# T\nbody\n", b"---\neid: qv-1\n---\n# T\nbody\n"),
            ("no front matter, CRLF keeps LF block", b"a\r\nb\r\n", b"---\neid: qv-1\n---\na\r\nb\r\n"),
            ("front matter LF", b"---\ntitle: x\n---\nbody", b"---\neid: qv-1\ntitle: x\n---\nbody"),
            ("front matter CRLF", b"---\r\ntitle: x\r\n---\r\nbody", b"---\r\neid: qv-1\r\ntitle: x\r\n---\r\nbody"),
            ("unclosed", b"---\ntitle: x\nbody", b"---\neid: qv-1\n---\n---\ntitle: x\nbody"),
            ("empty front matter, closed further down", b"---\n---\nx\n---\ny",
             b"---\neid: qv-1\n---\nx\n---\ny"),
            ("empty note", b"", b"---\neid: qv-1\n---\n"),
            ("indented eid counts", b"---\nmeta:\n  eid: old\n---\nb", b"---\nmeta:\n  eid: old\n---\nb"),
            ("eid present", b"---\neid: keep\n---\nb", b"---\neid: keep\n---\nb"),
            ("BOM stays first", BOM + b"---\ntitle: x\n---\nb", BOM + b"---\neid: qv-1\ntitle: x\n---\nb"),
            ("BOM, no front matter", BOM + b"b", BOM + b"---\neid: qv-1\n---\nb"),
        ]
        for i, (name, before, after) in enumerate(table):
            with self.subTest(name):
                rel = f"n{i}.md"
                path = os.path.join(self.vault, rel)
                write(path, before)
                os.chmod(path, 0o600)
                old = os.stat(path)
                text = self.insert(rel)
                self.assertEqual(text.encode(), after)
                self.assertEqual(read(path), after)
                new = os.stat(path)
                self.assertEqual(stat.S_IMODE(new.st_mode), 0o600)
                if before == after:
                    self.assertEqual((new.st_ino, new.st_mtime_ns), (old.st_ino, old.st_mtime_ns))
                else:
                    self.assertNotEqual(new.st_ino, old.st_ino)  # replaced, never rewritten in place
                    body = after[len(BOM):] if after.startswith(BOM) else after
                    front = body.split(b"---", 2)[1]
                    self.assertEqual(yaml.safe_load(front)["eid"], "qv-1")
        self.assertEqual(sorted(n for n in os.listdir(self.vault) if n.endswith(".tmp")), [])

    def test_identity_rules(self):
        write(os.path.join(self.vault, "n.md"), "x")
        for eid in ["", "   ", "a" * 121, "qv-1\nx", "qv\r1", "qv\x01"]:
            with self.subTest(eid=eid):
                self.assertEqual(self.host.failure("obsidian_insert_eid",
                                                   {"root": self.vault, "relativePath": "n.md", "eid": eid}),
                                 "invalid eid")
        self.assertEqual(read(os.path.join(self.vault, "n.md")), b"x")
        self.assertEqual(self.insert("n.md", "  " + "b" * 116 + "  "), "---\neid: " + "b" * 116 + "\n---\nx")
        write(os.path.join(self.vault, "m.md"), "y")
        self.insert("m.md", "c" * 120)
        self.assertEqual(self.host.failure("obsidian_insert_eid",
                                           {"root": self.vault, "relativePath": "../m.md", "eid": "qv"}),
                         "relative path escapes the vault")

    def test_an_editor_saving_by_rename_in_a_tight_loop(self):
        # Another process plays an editor that watches the note: it reloads
        # what it sees and saves its next version by rename, as fast as it
        # can. Seeing anything but its own last save (or that save with the
        # identity line) means older text showed at the note's path.
        path = os.path.join(self.vault, "race.md")
        write(path, "body\nsave 0\n")
        editor = subprocess.Popen([sys.executable, "-c", RACING_EDITOR, path],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(editor.kill)
        self.assertEqual(editor.stdout.readline().strip(), "ready")
        written, refused = 0, 0
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline:
            try:
                text = self.insert("race.md", "qv-race")
                self.assertTrue(text.startswith("---\neid: qv-race\n---\nbody\nsave "), text)
                written += 1
            except HostError as e:
                self.assertEqual(str(e), "write eid: note changed during the write")
                refused += 1
        editor.stdin.close()
        saves, stale = editor.stdout.readline().split()
        editor.wait(10)
        self.assertGreater(int(saves), 100)  # it did race
        # A save landing between the last comparison and the rename (two
        # system calls apart) is the one window left: rare, and rarer the
        # less loaded the machine (a busy one preempts between the two, and
        # showed it at up to 1 write in 6). A swap or an unchecked write
        # shows older text at nearly every write that meets a save.
        self.assertLessEqual(int(stale), 1 + written // 4,
                             f"older text seen {stale} times ({written} written, {refused} refused)")
        # Once the editor rests the line goes in on top of its last save.
        text = self.insert("race.md", "qv-race")
        self.assertEqual(text, f"---\neid: qv-race\n---\nbody\nsave {saves}\n")
        self.assertEqual(os.listdir(self.vault), ["race.md"])


# argv[1] is the note. Saves "body" and a counter until stdin closes, then
# prints the number of saves and how often the note showed something older.
RACING_EDITOR = r"""
import os, sys, threading
path = sys.argv[1]
done = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
print("ready", flush=True)
last, stale = 0, 0
while not done.is_set():
    with open(path, "rb") as f:
        text = f.read()
    if not text.endswith(b"\nsave %d\n" % last):
        stale += 1
    last += 1
    with open(path + ".saving", "wb") as f:
        f.write(b"body\nsave %d\n" % last)
    os.replace(path + ".saving", path)
print(last, stale, flush=True)
"""


class FailingDrive(unittest.TestCase):
    def mount(self, options):
        folder = temp_dir(self)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder]).returncode != 0:
            self.skipTest("mounting a tmpfs is not allowed here")
        self.addCleanup(subprocess.run, ["umount", "-l", folder])
        return folder

    def test_full_or_read_only_drive_leaves_the_note_whole(self):
        host = start_host(self)
        full = self.mount("size=64k")
        note = b"---\ntitle: t\n---\n" + b"x" * 20000
        write(os.path.join(full, "n.md"), note)
        with open(os.path.join(full, "filler"), "wb") as f:
            try:
                f.write(b"\0" * 200000)
            except OSError:
                pass
        self.assertEqual(host.failure("obsidian_insert_eid", {"root": full, "relativePath": "n.md", "eid": "qv"}),
                         "write eid: No space left on device (os error 28)")
        self.assertEqual(read(os.path.join(full, "n.md")), note)
        self.assertEqual(sorted(os.listdir(full)), ["filler", "n.md"])

        ro = self.mount("size=64k")
        write(os.path.join(ro, "n.md"), note)
        subprocess.run(["mount", "-o", "remount,ro", ro], check=True)
        self.assertEqual(host.failure("obsidian_insert_eid", {"root": ro, "relativePath": "n.md", "eid": "qv"}),
                         "write eid: Read-only file system (os error 30)")
        self.assertEqual(read(os.path.join(ro, "n.md")), note)


if __name__ == "__main__":
    unittest.main()
