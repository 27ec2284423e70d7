"""obsidian_open_uri from outside: the link reaches the desktop's handler
for obsidian: links (a fake one, registered as a new user's desktop would)
as one argument, and nothing but obsidian:// links is handed on."""

import os
import stat
import unittest

from vault_host import Host, temp_dir, wait_until

LINK = "obsidian://open?vault=My%20Vault&file=Folder%2FNote#Part%202; rm -rf ~ $(id) `x` 'q\""


class OpenUri(unittest.TestCase):
    def setUp(self):
        data = temp_dir(self, "qv-data-")
        config = temp_dir(self, "qv-config-")
        self.record = os.path.join(config, "argv")
        script = os.path.join(config, "fake-obsidian")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\0" "$a"; done > "$0.tmp" && mv "$0.tmp" "'
                    + self.record + '"\n')
        os.chmod(script, stat.S_IRWXU)
        os.makedirs(os.path.join(data, "applications"))
        with open(os.path.join(data, "applications", "fake-obsidian.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Obsidian\nExec=" + script + " %u\n"
                    "MimeType=x-scheme-handler/obsidian;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/obsidian=fake-obsidian.desktop\n")
        self.host = Host(data_home=data, env={"XDG_CONFIG_HOME": config, "XDG_DATA_DIRS": data})
        self.addCleanup(self.host.close)

    def test_the_link_reaches_the_handler_as_one_argument(self):
        self.assertIsNone(self.host.call("obsidian_open_uri", {"uri": LINK}))
        self.assertTrue(wait_until(lambda: os.path.exists(self.record)))
        with open(self.record, "rb") as f:
            self.assertEqual(f.read().split(b"\0")[:-1], [LINK.encode()])

    def test_other_links_are_refused(self):
        for uri in ["https://example.org", "Obsidian://open?file=x", "obsidian:/", "obsidian:", "",
                    "file:///etc/passwd", " obsidian://open"]:
            with self.subTest(uri=uri):
                self.assertEqual(self.host.failure("obsidian_open_uri", {"uri": uri}),
                                 "refusing to open non-Obsidian URI")
        self.assertFalse(os.path.exists(self.record))


if __name__ == "__main__":
    unittest.main()
