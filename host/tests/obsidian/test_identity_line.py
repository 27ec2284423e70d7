"""obsidian_insert_eid from outside: the bytes it writes, what it keeps of
the file (mode, and the inode and time when nothing changes), a YAML reader's
view of the result, saves racing the write, and failing drives."""

import os
import stat
import subprocess
import threading
import unittest

import yaml

from vault_host import start_host, temp_dir, write, read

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

    def test_a_process_saving_in_a_loop_never_loses_a_save(self):
        path = os.path.join(self.vault, "busy.md")
        write(path, "save 0\n")
        stop = threading.Event()
        last = [0]

        def saver():
            n = 0
            while not stop.is_set():
                n += 1
                # An editor's safe save: read, change, write a temporary
                # and rename it over the note.
                with open(path, "rb") as f:
                    text = f.read()
                lines = [ln for ln in text.split(b"\n") if ln and not ln.startswith(b"save ")]
                with open(path + ".saving", "wb") as f:
                    f.write(b"".join(ln + b"\n" for ln in lines) + b"save %d\n" % n)
                os.replace(path + ".saving", path)
                last[0] = n

        worker = threading.Thread(target=saver)
        worker.start()
        outcomes = []
        try:
            for _ in range(20):
                try:
                    outcomes.append(self.insert("busy.md", "qv-busy"))
                except Exception as e:  # noqa: BLE001 - a refused write is an allowed outcome
                    outcomes.append(e)
        finally:
            stop.set()
            worker.join()
        final = read(path)
        self.assertTrue(final.endswith(b"save %d\n" % last[0]), final)
        self.assertTrue(any(isinstance(o, str) and "eid: qv-busy" in o for o in outcomes))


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
