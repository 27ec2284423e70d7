"""Vault discovery, the note scan and note reads, from outside through the
harness, cross-checked with find and stat."""

import os
from decimal import Decimal
import subprocess
import unittest

from vault_host import Host, HostError, start_host, temp_dir, write


class Scan(unittest.TestCase):
    def setUp(self):
        self.host = start_host(self)
        self.vault = temp_dir(self)
        self.outside = temp_dir(self)

    def scan(self):
        return self.host.call("obsidian_scan_vault", {"root": self.vault})

    def test_lists_notes_in_byte_order_and_matches_find_and_stat(self):
        for rel in ["b.md", "A.md", "a/z.MD", "Note.markdown", "x.MarkDown", "x.txt", "x.md.bak", "deep/er/n.md"]:
            write(os.path.join(self.vault, rel), "text of " + rel)
        for skipped in [".obsidian/s.md", ".trash/t.md", ".git/g.md", "node_modules/m.md", "Node_Modules/m.md",
                        ".hidden/h.md"]:
            write(os.path.join(self.vault, skipped), "skipped")
        entries = self.scan()
        self.assertEqual([e["relativePath"] for e in entries],
                         ["A.md", "Note.markdown", "a/z.MD", "b.md", "deep/er/n.md", "x.MarkDown"])
        found = subprocess.run(
            ["find", self.vault, "(", "-name", ".*", "-o", "-iname", "node_modules", ")", "-type", "d", "-prune",
             "-o", "-type", "f", "(", "-iname", "*.md", "-o", "-iname", "*.markdown", ")",
             "-printf", "%P %s %T@\n"], capture_output=True, text=True, check=True).stdout.split("\n")
        expected = {}
        for line in filter(None, found):
            rel, size, mtime = line.rsplit(" ", 2)
            expected[rel] = (int(size), int(Decimal(mtime) * 1000))
        self.assertEqual({e["relativePath"]: (e["size"], e["modified"]) for e in entries}, expected)
        for e in entries:
            self.assertEqual(list(e), ["absolutePath", "relativePath", "modified", "size"])
            self.assertEqual(e["absolutePath"], os.path.join(self.vault, e["relativePath"]))

    def test_links_to_notes_inside_are_listed_under_the_target_and_others_not(self):
        write(os.path.join(self.vault, "real/target.md"), "t")
        write(os.path.join(self.outside, "secret.md"), "s")
        os.makedirs(os.path.join(self.outside, "folder"))
        write(os.path.join(self.outside, "folder/inner.md"), "i")
        os.symlink(os.path.join(self.vault, "real/target.md"), os.path.join(self.vault, "link.md"))
        os.symlink(os.path.join(self.outside, "secret.md"), os.path.join(self.vault, "out.md"))
        os.symlink(os.path.join(self.outside, "folder"), os.path.join(self.vault, "dirlink"))
        os.symlink(os.path.join(self.vault, "gone.md"), os.path.join(self.vault, "dangling.md"))
        self.assertEqual([e["relativePath"] for e in self.scan()], ["real/target.md", "real/target.md"])

    def test_a_root_that_is_missing_a_file_or_unreadable(self):
        missing = os.path.join(self.vault, "nope")
        self.assertRegex(self.host.failure("obsidian_scan_vault", {"root": missing}),
                         r"^vault root: No such file or directory \(os error 2\)$")
        write(os.path.join(self.vault, "f.md"), "x")
        self.assertEqual(self.host.failure("obsidian_scan_vault", {"root": os.path.join(self.vault, "f.md")}),
                         "not a directory: " + os.path.join(self.vault, "f.md"))
        # A symlinked vault scans under its canonical root.
        link = os.path.join(self.outside, "vault-link")
        os.symlink(self.vault, link)
        self.assertEqual(self.host.call("obsidian_scan_vault", {"root": link})[0]["absolutePath"],
                         os.path.join(self.vault, "f.md"))

    def test_an_unreadable_folder_fails_the_scan_for_a_user_without_rights(self):
        locked = os.path.join(self.vault, "locked")
        write(os.path.join(locked, "n.md"), "x")
        os.chmod(locked, 0)
        self.addCleanup(os.chmod, locked, 0o755)
        os.chmod(self.vault, 0o755)
        # Root reads every folder: the harness runs as nobody for this case.
        data = temp_dir(self, "qv-nobody-data-")
        os.chown(data, 65534, 65534)
        nobody = Host(run_as=65534, data_home=data)
        self.addCleanup(nobody.close)
        self.assertEqual(nobody.failure("obsidian_scan_vault", {"root": self.vault}),
                         "read dir " + locked + ": Permission denied (os error 13)")


class Read(unittest.TestCase):
    def setUp(self):
        self.host = start_host(self)
        self.vault = temp_dir(self)
        self.outside = temp_dir(self)
        write(os.path.join(self.vault, "a.md"), "# A\nbody")
        write(os.path.join(self.vault, "notes.txt"), "text")
        write(os.path.join(self.vault, "bad.md"), b"\xff\xfe not utf-8")
        write(os.path.join(self.outside, "secret.md"), "secret")
        os.symlink(os.path.join(self.outside, "secret.md"), os.path.join(self.vault, "escape.md"))

    def test_reads_and_refusals(self):
        cases = [
            ("a.md", "# A\nbody"),
            ("./a.md", "# A\nbody"),
            ("sub/../a.md", HostError("relative path escapes the vault")),
            ("../secret.md", HostError("relative path escapes the vault")),
            (os.path.join(self.vault, "a.md"), HostError("relative path escapes the vault")),
            ("escape.md", HostError("note path escapes the vault")),
            ("notes.txt", HostError("not a markdown note")),
            ("missing.md", HostError("note path: No such file or directory (os error 2)")),
        ]
        for rel, expected in cases:
            with self.subTest(rel=rel):
                if isinstance(expected, HostError):
                    self.assertEqual(self.host.failure("obsidian_read_note", {"root": self.vault, "relativePath": rel}),
                                     str(expected))
                else:
                    self.assertEqual(self.host.call("obsidian_read_note", {"root": self.vault, "relativePath": rel}),
                                     expected)
        self.assertRegex(self.host.failure("obsidian_read_note", {"root": self.vault, "relativePath": "bad.md"}),
                         r"^read note: .*UTF-8")


class Discover(unittest.TestCase):
    def test_finds_vaults_four_levels_down_in_the_search_roots(self):
        home = temp_dir(self, "qv-home-")
        for vault in ["a/b/c/v", "a/b/c/d/deep", "Documents/a/b/c/docs", "one", "one/inner", ".hidden/h",
                      "node_modules/n"]:
            os.makedirs(os.path.join(home, vault, ".obsidian"))
        host = start_host(self, HOME=home)
        found = host.call("obsidian_discover_vaults")
        self.assertEqual(found, [
            {"name": "docs", "path": os.path.join(home, "Documents/a/b/c/docs")},
            {"name": "inner", "path": os.path.join(home, "one/inner")},
            {"name": "one", "path": os.path.join(home, "one")},
            {"name": "v", "path": os.path.join(home, "a/b/c/v")},
        ])


if __name__ == "__main__":
    unittest.main()
