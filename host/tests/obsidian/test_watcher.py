"""The vault watcher from outside: edits made on disk while the harness
watches, compared with what inotifywait sees of the same edits."""

import os
import shutil
import subprocess
import time
import unittest

from vault_host import CHANGED, start_host, temp_dir, wait_until, write

QUIET = 1.5  # longer than the watcher's 500 ms of quiet, with room to spare


def set_proc(path, value):
    with open(path) as f:
        old = f.read().strip()
    with open(path, "w") as f:
        f.write(str(value))
    return old


class Inotifywait:
    """inotifywait on the same vault, for the notes it reports changed."""

    def __init__(self, test, folder):
        self.proc = subprocess.Popen(
            ["inotifywait", "-m", "-r", "-q", "--format", "%w%f", "-e", "modify,close_write,attrib,create,delete,move",
             folder], stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.proc.stdout.close)
        test.addCleanup(self.close)
        self.folder = folder
        time.sleep(0.3)  # its watches are set up once it has walked the tree

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()

    def notes(self):
        self.close()
        out = self.proc.stdout.read().splitlines()
        return sorted({os.path.relpath(p, self.folder) for p in out if p.lower().endswith(".md")})


class Watcher(unittest.TestCase):
    def setUp(self):
        self.host = start_host(self)
        self.vault = temp_dir(self)
        write(os.path.join(self.vault, "a.md"), "a")
        write(os.path.join(self.vault, "x.txt"), "x")

    def start(self):
        self.assertIsNone(self.host.call("obsidian_start_watcher", {"root": self.vault}))

    def events(self, wait=QUIET):
        time.sleep(wait)
        return [p for e, p in self.host.events if e == CHANGED]

    def events_after(self, before):
        """The change events after the first `before`, once one has come (under load it
        can take a while) and a quiet period has passed without another."""
        wait_until(lambda: len(self.events(0)) > before, timeout=10)
        return self.events()[before:]

    def test_edits_give_one_event_per_burst_with_the_notes_only(self):
        self.start()
        seen = Inotifywait(self, self.vault)
        for i in range(3):
            write(os.path.join(self.vault, "a.md"), f"save {i}")
            time.sleep(0.1)
        events = self.events_after(0)
        self.assertEqual(events, [{"root": self.vault, "paths": ["a.md"]}])
        self.assertEqual(seen.notes(), ["a.md"])

    def test_new_folders_moves_deletes_and_the_trash_are_reported(self):
        self.start()
        cases = [
            ("mkdir new && echo x > new/n.md", ["new/n.md"]),
            ("mv a.md b.md", ["a.md", "b.md"]),
            ("rm b.md", ["b.md"]),
            ("mkdir -p .trash && echo t > .trash/t.md", [".trash/t.md"]),
            ("mkdir -p moved/deeper && echo m > moved/deeper/m.md && mv moved new/moved", ["new/moved/deeper/m.md"]),
            ("echo again > new/moved/deeper/m.md", ["new/moved/deeper/m.md"]),
        ]
        for command, paths in cases:
            with self.subTest(command):
                before = len(self.events(0))
                seen = Inotifywait(self, self.vault)
                subprocess.run(command, shell=True, cwd=self.vault, check=True)
                events = self.events_after(before)
                self.assertEqual(len(events), 1, events)
                self.assertTrue(set(paths) <= set(events[0]["paths"]), events)
                # inotifywait itself misses a file written right after its
                # folder appears (it adds the folder's watch too late), so it
                # is a reference only where no folder is new.
                if command.startswith(("mv a", "rm")):
                    self.assertEqual(seen.notes(), events[0]["paths"])

    def test_reads_text_files_and_bare_folders_give_no_event(self):
        self.start()
        subprocess.run("cat a.md > /dev/null && echo y > x.txt && mkdir bare && ls -R > /dev/null", shell=True,
                       cwd=self.vault, check=True)
        self.assertEqual(self.events(), [])

    def test_a_burst_past_the_kernel_queue_still_ends_in_an_event(self):
        try:
            old = set_proc("/proc/sys/fs/inotify/max_queued_events", 16)
        except OSError:
            self.skipTest("cannot lower max_queued_events here")
        try:
            self.start()  # the queue size is taken when the watcher is made
        finally:
            set_proc("/proc/sys/fs/inotify/max_queued_events", old)
        for i in range(300):
            write(os.path.join(self.vault, f"burst/{i}.md"), "b")
        events = wait_until(lambda: [p for e, p in self.host.events if e == CHANGED], timeout=5)
        self.assertTrue(events)
        reported = set().union(*[set(e["paths"]) for e in self.events()])
        self.assertEqual(reported >= {f"burst/{i}.md" for i in range(300)}, True)

    def test_start_stop_and_restart_leave_one_watcher_and_leak_nothing(self):
        self.host.call("obsidian_stop_watcher", {"root": None})  # the worker pool is up
        threads, fds = self.host.thread_count(), self.host.fd_count()
        other = temp_dir(self)
        self.start()
        self.start()
        self.host.call("obsidian_start_watcher", {"root": other})
        write(os.path.join(self.vault, "a.md"), "changed")
        self.assertEqual(len(self.events_after(0)), 1)  # one watcher for the vault, not two
        self.assertIsNone(self.host.call("obsidian_stop_watcher", {"root": "/no/such/vault"}))
        self.assertIsNone(self.host.call("obsidian_stop_watcher", {"root": None}))
        self.assertTrue(wait_until(lambda: self.host.thread_count() <= threads and self.host.fd_count() <= fds),
                        (threads, fds, self.host.thread_count(), self.host.fd_count()))
        write(os.path.join(self.vault, "a.md"), "after stop")
        self.assertEqual(len(self.events()), 1)

    def test_start_failures(self):
        self.assertRegex(self.host.failure("obsidian_start_watcher", {"root": os.path.join(self.vault, "nope")}),
                         r"^vault root: No such file or directory")
        for i in range(5):
            os.makedirs(os.path.join(self.vault, f"f{i}"))
        try:
            old = set_proc("/proc/sys/fs/inotify/max_user_watches", 1)
        except OSError:
            self.skipTest("cannot lower max_user_watches here")
        try:
            text = self.host.failure("obsidian_start_watcher", {"root": self.vault})
        finally:
            set_proc("/proc/sys/fs/inotify/max_user_watches", old)
        self.assertRegex(text, r"^watch root: No space left on device \(os error 28\); "
                               r"the limit fs\.inotify\.max_user_watches \(1\) is reached$")


if __name__ == "__main__":
    unittest.main()
