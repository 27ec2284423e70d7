"""Page queries keep answering while long jobs fill the worker pool: sixteen
fetches that a loopback server never answers, plus a portable export, and a
select through the real host harness still comes back at once."""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stream_deck"))

from bridge_client import Host  # noqa: E402

STALLED_FETCHES = 16
DB = "sqlite:collection.db"


class HostUnderLoad(unittest.TestCase):
    def setUp(self):
        self.host = Host()
        self.addCleanup(self.host.close)
        # A server that takes connections into its backlog and never answers:
        # each fetch holds a worker until the socket is closed.
        self.silent = socket.socket()
        self.silent.bind(("127.0.0.1", 0))
        self.silent.listen(64)
        self.addCleanup(self.silent.close)

    def test_select_answers_while_fetches_stall_and_an_export_runs(self):
        host = self.host
        host.call("sql_load", {"db": DB})
        host.call("sql_execute", {"db": DB, "query": "CREATE TABLE marker(v TEXT)", "values": []})
        host.call("sql_execute", {"db": DB, "query": "INSERT INTO marker VALUES ($1)", "values": ["still here"]})
        scratch = host.call("get_backup_path")
        host.call("sql_execute", {"db": DB, "query": "VACUUM INTO $1", "values": [scratch]})

        port = self.silent.getsockname()[1]
        fetches = [host.send("fetch_url", {"url": f"http://127.0.0.1:{port}/stall/{i}"}) for i in range(STALLED_FETCHES)]
        export_dest = os.path.join(host.data_home, "out.zip")
        export = host.send("export_collection_zip", {"destPath": export_dest, "snapshotPath": scratch})
        time.sleep(0.5)  # let the fetches reach the server and occupy the pool

        started = time.monotonic()
        rows = host.call("sql_select", {"db": DB, "query": "SELECT v FROM marker", "values": []}, timeout=5.0)
        self.assertEqual(rows, [{"v": "still here"}])
        host.call("exec_atomic_batch", {"dbName": "collection.db", "statements": [
            {"sql": "INSERT INTO marker VALUES ($1)", "params": ["batched"]}]}, timeout=5.0)
        count = host.call("sql_select", {"db": DB, "query": "SELECT count(*) AS n FROM marker", "values": []}, timeout=5.0)
        self.assertEqual(count, [{"n": 2}])
        print(f"select and batch under load answered in {(time.monotonic() - started) * 1000:.0f} ms")

        # The fetches were really stalled the whole time.
        with self.assertRaises(TimeoutError):
            host.reply(fetches[0], timeout=0.1)

        # Releasing the server lets every long job finish; the export completes.
        self.silent.close()
        for rid in fetches:
            self.assertIn("err", host.reply(rid, timeout=30))
        self.assertIn("ok", host.reply(export, timeout=60))
        self.assertTrue(os.path.getsize(export_dest) > 0)


if __name__ == "__main__":
    unittest.main()
