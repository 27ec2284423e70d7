"""The bridge's life cycle seen from outside: the discovery file a plug-in
reads, what listens where, pairing anew on reconnect, and the status."""

import base64
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import unittest

from bridge_client import (DISCOVERY, STATUS_EVENT, STDIO_BIN, Client, Host, HostError, paired, refusal,
                           wait_until)


def listening_addresses(port):
    out = subprocess.run(["ss", "-Hltn", f"sport = :{port}"], capture_output=True, text=True, check=True).stdout
    return sorted(line.split()[3] for line in out.splitlines() if line.strip())


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return False
    except ConnectionRefusedError:
        return True


class DiscoveryFile(unittest.TestCase):
    def setUp(self):
        self.host = Host()
        self.addCleanup(self.host.close)

    def test_is_compact_private_and_names_a_loopback_listener(self):
        status = self.host.enable()
        self.assertEqual(list(status), ["enabled", "connected", "protocolVersion", "clientName", "clientVersion",
                                        "deviceName", "lastError"])
        self.assertTrue(status["enabled"])
        text = self.host.discovery_text()
        info = self.host.discovery()
        self.assertEqual(list(info), ["app", "pid", "port", "token", "version"])
        self.assertEqual(text, ('{"app":"Quorvale","pid":%d,"port":%d,"token":"%s","version":1}'
                                % (self.host.pid, info["port"], info["token"])).encode())
        token = info["token"]
        self.assertRegex(token, r"^[A-Za-z0-9_-]{43}$")
        self.assertEqual(len(base64.urlsafe_b64decode(token + "=")), 32)

        path = os.path.join(self.host.app_data, DISCOVERY)
        self.assertEqual(oct(stat.S_IMODE(os.stat(path).st_mode)), "0o600")
        self.assertEqual(oct(stat.S_IMODE(os.stat(self.host.app_data).st_mode)), "0o700")
        self.assertFalse(os.path.exists(path + ".tmp"))
        self.assertEqual(listening_addresses(info["port"]), [f"127.0.0.1:{info['port']}"])

    def test_a_wider_app_data_folder_is_tightened_and_a_stale_file_replaced(self):
        os.makedirs(self.host.app_data, mode=0o755, exist_ok=True)
        os.chmod(self.host.app_data, 0o755)
        stale = os.path.join(self.host.app_data, DISCOVERY)
        with open(stale, "w") as f:
            f.write('{"app":"Quorvale","pid":1,"port":1,"token":"old","version":1}')
        os.chmod(stale, 0o644)
        with open(stale + ".tmp", "w") as f:
            f.write("left over from a failed start")
        self.host.enable()
        self.assertEqual(stat.S_IMODE(os.stat(self.host.app_data).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(stale).st_mode), 0o600)
        self.assertNotEqual(self.host.discovery()["token"], "old")
        self.assertFalse(os.path.exists(stale + ".tmp"))

    def test_enabling_twice_keeps_the_run_and_reconnect_pairs_anew(self):
        self.host.enable()
        first = self.host.discovery()
        self.host.enable()
        self.assertEqual(self.host.discovery(), first)
        client = paired(self.host)
        status = self.host.call("stream_deck_bridge_reconnect")
        self.assertEqual(status, {"enabled": True, "connected": False, "protocolVersion": 1, "clientName": None,
                                  "clientVersion": None, "deviceName": None, "lastError": None})
        second = self.host.discovery()
        self.assertNotEqual(second["port"], first["port"])
        self.assertNotEqual(second["token"], first["token"])
        self.assertTrue(wait_until(lambda: refused(first["port"])), "the old port still accepts")
        # The old connection is closed (a shutdown line may arrive first).
        lines = client.lines_until_close()
        self.assertTrue(all(line == {"type": "shutdown", "version": 1} for line in lines), lines)
        # The old token does not pair on the new port.
        stale = Client(second["port"])
        self.addCleanup(stale.close)
        stale.send({"type": "hello", "version": 1, "requestId": "h", "token": first["token"],
                    "client": {"name": "n", "version": "v"}})
        self.assertEqual(stale.lines_until_close(), [refusal("authentication failed", "h")])
        paired(self.host).close()

    def test_reconnect_starts_a_bridge_that_was_off(self):
        self.assertFalse(self.host.call("stream_deck_bridge_status")["enabled"])
        self.assertTrue(self.host.call("stream_deck_bridge_reconnect")["enabled"])
        paired(self.host).close()

    def test_stop_closes_connections_removes_the_file_and_reports_off(self):
        self.host.enable()
        port = self.host.discovery()["port"]
        client = paired(self.host)
        # The hello's own status event comes first.
        self.assertIsNotNone(self.host.wait_event(STATUS_EVENT, lambda p: p["connected"]))
        mark = len(self.host.events)
        status = self.host.call("stream_deck_bridge_set_enabled", {"enabled": False})
        self.assertFalse(status["enabled"])
        self.assertFalse(status["connected"])
        self.assertEqual(self.host.wait_event(STATUS_EVENT, after=mark)["enabled"], False)
        self.assertFalse(os.path.exists(os.path.join(self.host.app_data, DISCOVERY)))
        client.lines_until_close()
        self.assertTrue(wait_until(lambda: refused(port)))
        # A stop of a stopped bridge still reports.
        mark = len(self.host.events)
        self.host.call("stream_deck_bridge_set_enabled", {"enabled": False})
        self.assertIsNotNone(self.host.wait_event(STATUS_EVENT, after=mark))

    def test_status_follows_clients_coming_and_going(self):
        self.host.enable()
        first = paired(self.host, name="First", version="1", device=None)
        second = paired(self.host, name="Second", version="2", device="XL")
        status = self.host.call("stream_deck_bridge_status")
        self.assertEqual((status["connected"], status["clientName"], status["deviceName"]), (True, "Second", "XL"))
        self.assertIsNotNone(self.host.wait_event(STATUS_EVENT, lambda p: p["clientName"] == "Second"))
        mark = len(self.host.events)
        first.close()
        self.assertEqual(self.host.wait_event(STATUS_EVENT, after=mark)["clientName"], "Second")
        mark = len(self.host.events)
        second.close()
        gone = self.host.wait_event(STATUS_EVENT, after=mark)
        self.assertEqual((gone["connected"], gone["clientName"], gone["clientVersion"], gone["deviceName"]),
                         (False, None, None, None))


@unittest.skipUnless(hasattr(os, "geteuid"), "POSIX only")
class ReadOnlyAppData(unittest.TestCase):
    def test_write_discovery_fails_and_the_bridge_stays_off(self):
        # As root, permission bits do not stop writes: run the host as an
        # ordinary user on a folder that user may not write.
        home = tempfile.mkdtemp(prefix="qv-deck-ro-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        app = os.path.join(home, "com.quorvale.app")
        os.makedirs(app)
        os.chmod(home, 0o755)
        run_as = None
        binary = STDIO_BIN
        if os.geteuid() == 0:
            run_as = 65534
            os.chown(app, run_as, run_as)
            # The build folder may be closed to other users: run a copy.
            binary = os.path.join(home, "quorvale-stdio")
            shutil.copy(STDIO_BIN, binary)
            os.chmod(binary, 0o755)
        os.chmod(app, 0o500)
        host = Host(data_home=home, run_as=run_as, binary=binary)
        self.addCleanup(host.close)
        with self.assertRaises(HostError) as failure:
            host.enable()
        self.assertRegex(str(failure.exception), r"^write discovery: Permission denied \(os error 13\)$")
        self.assertFalse(host.call("stream_deck_bridge_status")["enabled"])
        self.assertEqual(host.events, [])
        self.assertEqual(os.listdir(app), [])


if __name__ == "__main__":
    unittest.main()
