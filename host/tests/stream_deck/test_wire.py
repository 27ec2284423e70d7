"""The line protocol, one table: what a plug-in sends, the lines it gets
back and whether the bridge then closes the connection. Plus the limits
that concern whole connections: the ninth connection, the fifth paired
client, the 5 s hello limit, the 10 s answer wait and a stop mid-wait."""

import json
import os
import socket
import time
import unittest

from bridge_client import (COMMAND_EVENT, Client, Host, accept_all, paired, refusal, wait_until)

TOKEN = "<token>"  # replaced by the run's token
HELLO = {"type": "hello", "version": 1, "requestId": "h1", "token": TOKEN, "client": {"name": "Deck", "version": "1"}}


def line(obj, end="\n"):
    return json.dumps(obj, separators=(",", ":")) + end


def padded(obj, total):
    """The object followed by spaces so that the line, with its line feed,
    has exactly `total` bytes."""
    text = json.dumps(obj, separators=(",", ":"))
    return text + " " * (total - len(text) - 1) + "\n"


def hello_with(**changes):
    msg = json.loads(json.dumps(HELLO))
    for key, value in changes.items():
        if value is None:
            msg.pop(key, None)
        else:
            msg[key] = value
    return line(msg)


ACCEPTED = {"requestId": "h1", "status": "accepted", "type": "hello", "version": 1}
EMPTY_STATUS = {"commands": {}, "type": "status", "version": 1}
UNKNOWN_TYPE = {"requestId": "x", "version": 1, "type": "nope"}


def response(command_id, request_id):
    return {"commandId": command_id, "message": None, "requestId": request_id, "state": "active",
            "status": "accepted", "type": "response", "version": 1}


# name, paired first, text sent, lines expected, whether the bridge closes.
CASES = [
    ("line of exactly 8192 bytes is read", False, padded(UNKNOWN_TYPE, 8192),
     [refusal("unknown message type", "x")], False),
    ("line of 8193 bytes ends the connection", False, padded(UNKNOWN_TYPE, 8193),
     [refusal("message exceeds 8192 bytes")], True),
    ("a megabyte without a line feed", False, "x" * (1 << 20), [refusal("message exceeds 8192 bytes")], True),
    ("CR LF alone is an empty line", False, "\r\n", [refusal("message size is invalid")], False),
    ("LF alone is an empty line", False, "\n", [refusal("message size is invalid")], False),
    ("an object ended by CR LF reads normally", False, line(UNKNOWN_TYPE, "\r\n"),
     [refusal("unknown message type", "x")], False),
    ("not JSON", False, "hello there\n", [refusal("malformed request")], False),
    ("a JSON value that is not an object", False, '["requestId"]\n', [refusal("malformed request")], False),
    ("numeric requestId", False, '{"type":"hello","version":1,"requestId":7}\n', [refusal("malformed request")], False),
    ("requestId with a space is echoed", False, '{"type":"hello","version":1,"requestId":"a b"}\n',
     [refusal("invalid request id", "a b")], False),
    ("empty requestId", False, '{"type":"hello","version":1,"requestId":""}\n',
     [refusal("invalid request id", "")], False),
    ("81-byte requestId", False, line({"type": "hello", "version": 1, "requestId": "r" * 81}),
     [refusal("invalid request id", "r" * 81)], False),
    ("version 2", False, '{"type":"hello","version":2,"requestId":"v"}\n',
     [refusal("incompatible protocol version", "v")], False),
    ("version 1.0", False, '{"type":"hello","version":1.0,"requestId":"v"}\n', [refusal("malformed request", "v")], False),
    ("version 4294967296", False, '{"type":"hello","version":4294967296,"requestId":"v"}\n',
     [refusal("malformed request", "v")], False),
    ("version 4294967295", False, '{"type":"hello","version":4294967295,"requestId":"v"}\n',
     [refusal("incompatible protocol version", "v")], False),
    ("version -1", False, '{"type":"hello","version":-1,"requestId":"v"}\n', [refusal("malformed request", "v")], False),
    ("version as text", False, '{"type":"hello","version":"1","requestId":"v"}\n',
     [refusal("malformed request", "v")], False),
    ("a member given twice", False, '{"type":"hello","type":"hello","version":1,"requestId":"d"}\n',
     [refusal("malformed request", "d")], False),
    ("a member given twice inside client", False,
     '{"type":"hello","version":1,"requestId":"d","client":{"name":"a","name":"b","version":"1"}}\n',
     [refusal("malformed request", "d")], False),
    ("text after the object", False, '{"type":"hello","version":1,"requestId":"t"} x\n',
     [refusal("malformed request")], False),
    ("blanks after the object", False, '{"type":"nope","version":1,"requestId":"t"} \t \r\n',
     [refusal("unknown message type", "t")], False),
    ("type compared case-sensitively", False, '{"type":"Hello","version":1,"requestId":"t"}\n',
     [refusal("unknown message type", "t")], False),
    ("invalid UTF-8", False, b'{"type":"hello","version":1,"requestId":"u","x":"\xff\xfe"}\n',
     [refusal("malformed request")], False),
    ("a NUL byte after the object", False, b'{"type":"hello","version":1,"requestId":"u"}\x00\n',
     [refusal("malformed request")], False),
    ("a NUL byte inside a text", False, b'{"type":"hello","version":1,"requestId":"u","x":"a\x00"}\n',
     [refusal("malformed request")], False),
    ("client without a version", False, hello_with(client={"name": "Deck"}), [refusal("malformed request", "h1")], False),
    ("hello without token", False, hello_with(token=None), [refusal("authentication required", "h1")], False),
    ("hello with a null token", False, line(dict(HELLO, token=None)), [refusal("authentication required", "h1")], False),
    ("hello with a wrong token", False, hello_with(token="A" * 43), [refusal("authentication failed", "h1")], True),
    ("hello with a shorter token", False, hello_with(token="A"), [refusal("authentication failed", "h1")], True),
    ("hello without client", False, hello_with(client=None), [refusal("client information required", "h1")], False),
    ("41-byte client version, then a good hello", False,
     hello_with(client={"name": "Deck", "version": "v" * 41}) + line(HELLO),
     [refusal("invalid client information", "h1"), ACCEPTED, EMPTY_STATUS], False),
    ("81-byte client name", False, hello_with(client={"name": "n" * 81, "version": "1"}),
     [refusal("invalid client information", "h1")], False),
    ("hello answers exactly two lines", False, line(HELLO), [ACCEPTED, EMPTY_STATUS], False),
    ("command before hello", False, '{"type":"command","version":1,"requestId":"c","commandId":"global.openAdd"}\n',
     [refusal("hello required", "c")], True),
    ("command without commandId", True, '{"type":"command","version":1,"requestId":"c"}\n',
     [refusal("command id required", "c")], False),
    ("command outside the catalogue", True, '{"type":"command","version":1,"requestId":"c","commandId":"global.rm"}\n',
     [refusal("unknown semantic command", "c")], False),
    ("command relayed and answered", True, '{"type":"command","version":1,"requestId":"c","commandId":"review.undo"}\n',
     [response("review.undo", "c")], False),
    ("lines answered in order", True,
     '{"type":"command","version":1,"requestId":"a","commandId":"reader.back"}\n\n'
     '{"type":"command","version":1,"requestId":"b","commandId":"reader.forward"}\n',
     [response("reader.back", "a"), refusal("message size is invalid"), response("reader.forward", "b")], False),
    ("closed in the middle of a line", False, '{"type":"hello"', [refusal("message must end with newline")], True),
]


class WireProtocol(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = Host(answer=accept_all)
        cls.host.enable()
        cls.port = cls.host.discovery()["port"]
        cls.token = cls.host.discovery()["token"]
        cls.quiet_fds = cls.host.fd_count()

    def setUp(self):
        # Connections of an earlier test are gone before the next starts.
        self.assertTrue(wait_until(lambda: self.host.fd_count() == self.quiet_fds))

    @classmethod
    def tearDownClass(cls):
        cls.host.close()

    def connect(self):
        client = Client(self.port)
        self.addCleanup(client.close)
        return client

    def test_table(self):
        for name, pair, sent, expected, closes in CASES:
            with self.subTest(name):
                client = Client(self.port)
                self.addCleanup(client.close)
                if pair:
                    client.hello(self.token)
                data = sent if isinstance(sent, bytes) else sent.replace(TOKEN, self.token).encode()
                try:
                    client.send(data)
                except (BrokenPipeError, ConnectionResetError):
                    self.assertTrue(closes, "closed early")
                if name == "closed in the middle of a line":
                    client.sock.shutdown(socket.SHUT_WR)
                if closes:
                    self.assertEqual(client.lines_until_close(), expected)
                else:
                    self.assertEqual([client.line() for _ in expected], expected)
                    # Still open: it answers the next line.
                    client.send("\n")
                    self.assertEqual(client.line(), refusal("message size is invalid"))
                client.close()

    def test_a_line_dripped_byte_by_byte(self):
        client = self.connect()
        for byte in line(dict(HELLO, token=self.token)).encode():
            client.send(bytes([byte]))
        self.assertEqual([client.line(), client.line()], [ACCEPTED, EMPTY_STATUS])

    def test_the_ninth_connection_is_closed_without_a_byte(self):
        eight = [self.connect() for _ in range(8)]
        for client in eight:  # each is admitted and answers
            client.send("\n")
            self.assertEqual(client.line(), refusal("message size is invalid"))
        ninth = self.connect()
        self.assertTrue(ninth.closed_without_bytes())
        eight[0].close()
        tenth = wait_until(lambda: self._admitted())
        self.assertTrue(tenth)
        for client in eight[1:]:
            client.send("\n")
            self.assertEqual(client.line(), refusal("message size is invalid"))
            client.close()

    def _admitted(self):
        client = self.connect()
        try:
            client.send("\n")
            return client.line(1) == refusal("message size is invalid")
        except (ConnectionError, OSError):
            return False

    def test_a_fifth_paired_client_is_refused(self):
        for _ in range(4):
            client = self.connect()
            self.assertEqual(client.hello(self.token)[0], ACCEPTED)
        fifth = self.connect()
        fifth.send(line(dict(HELLO, token=self.token)))
        self.assertEqual(fifth.lines_until_close(), [refusal("too many clients", "h1")])

    def test_silence_times_out_near_five_seconds(self):
        client = self.connect()
        client.send("\n")  # a refused line does not reset the limit
        start = time.monotonic()
        lines = client.lines_until_close(timeout=10)
        elapsed = time.monotonic() - start
        self.assertEqual(lines, [refusal("message size is invalid"), refusal("authentication timed out")])
        self.assertGreater(elapsed, 4.5)
        self.assertLess(elapsed, 6.5)


class Relay(unittest.TestCase):
    """Commands whose answer the test gives by hand."""

    def setUp(self):
        self.host = Host(answer=None)
        self.addCleanup(self.host.close)
        self.host.enable()

    def pair(self):
        client = paired(self.host)
        self.addCleanup(client.close)
        return client

    def request(self, request_id):
        return wait_until(lambda: next((c for c in self.host.commands() if c["requestId"] == request_id), None))

    def test_answer_after_ten_seconds_is_no_longer_pending(self):
        client = self.pair()
        client.command("global.openStudy", "late")
        self.assertEqual(self.request("late"), {"commandId": "global.openStudy", "requestId": "late", "version": 1})
        start = time.monotonic()
        self.assertEqual(client.line(timeout=15), refusal("Quorvale command timed out", "late"))
        self.assertGreater(time.monotonic() - start, 9.5)
        answer = {"version": 1, "requestId": "late", "commandId": "global.openStudy", "status": "accepted"}
        self.assertEqual(self.host.failure("stream_deck_bridge_respond", {"response": answer}),
                         "request is no longer pending")

    def test_same_request_id_from_two_connections_is_busy_and_a_second_answer_refused(self):
        first, second = self.pair(), self.pair()
        first.command("reader.playPause", "same")
        self.request("same")
        second.command("reader.playPause", "same")
        self.assertEqual(second.line(), refusal("command queue is busy", "same"))
        answer = {"version": 1, "requestId": "same", "commandId": "reader.playPause", "status": "busy",
                  "message": "a review grade is already being committed"}
        self.assertIsNone(self.host.call("stream_deck_bridge_respond", {"response": answer}))
        self.assertEqual(first.line(), {"commandId": "reader.playPause",
                                        "message": "a review grade is already being committed",
                                        "requestId": "same", "state": None, "status": "busy",
                                        "type": "response", "version": 1})
        reason = self.host.failure("stream_deck_bridge_respond", {"response": answer})
        self.assertIn(reason, ("response already supplied", "request is no longer pending"))

    def test_respond_checks_the_answer(self):
        bad = [({"version": 2, "requestId": "r", "commandId": "x", "status": "accepted"}, "invalid bridge response"),
               ({"version": 1, "requestId": "a b", "commandId": "x", "status": "accepted"},
                "invalid bridge response"),
               ({"version": 1, "requestId": "nobody", "commandId": "x", "status": "accepted"},
                "request is no longer pending")]
        for answer, text in bad:
            with self.subTest(text):
                self.assertEqual(self.host.failure("stream_deck_bridge_respond", {"response": answer}), text)
        missing = self.host.failure("stream_deck_bridge_respond", {"response": {"version": 1}})
        self.assertRegex(missing, r"^invalid args `response` for command `stream_deck_bridge_respond`: ")

    def test_a_stop_during_the_wait_ends_it_at_once(self):
        client = self.pair()
        client.command("review.gradeGood", "w")
        self.request("w")
        start = time.monotonic()
        self.host.call("stream_deck_bridge_set_enabled", {"enabled": False})
        lines = client.lines_until_close(timeout=5)
        self.assertLess(time.monotonic() - start, 2)
        allowed = [refusal("Quorvale command timed out", "w"), {"type": "shutdown", "version": 1}]
        self.assertTrue(all(line in allowed for line in lines), lines)

    def test_published_statuses_reach_paired_clients_and_later_hellos(self):
        client = self.pair()
        statuses = {"global.openStudy": {"available": True, "state": "active"},
                    "review.reveal": {"available": False, "state": None}}
        self.assertIsNone(self.host.call("stream_deck_bridge_publish_status", {"statuses": statuses}))
        self.assertEqual(client.line(), {"commands": statuses, "type": "status", "version": 1})
        later = Client(self.host.discovery()["port"])
        self.addCleanup(later.close)
        self.assertEqual(later.hello(self.host.discovery()["token"])[1],
                         {"commands": statuses, "type": "status", "version": 1})

    def test_publish_refuses_too_many_and_unknown_ids_and_keeps_the_old_map(self):
        with open(os.path.join(os.path.dirname(__file__), "../../../ui/src/stream_deck/semantic-command-ids.json")) as f:
            ids = json.load(f)
        full = {i: {"available": False, "state": None} for i in ids}
        self.assertIsNone(self.host.call("stream_deck_bridge_publish_status", {"statuses": full}))
        self.assertEqual(self.host.failure("stream_deck_bridge_publish_status",
                                           {"statuses": dict(full, **{"x.y": 1})}), "too many command statuses")
        self.assertEqual(self.host.failure("stream_deck_bridge_publish_status",
                                           {"statuses": {"global.openStudy": 1, "global.nope": 1}}),
                         "unknown command status")
        later = Client(self.host.discovery()["port"])
        self.addCleanup(later.close)
        self.assertEqual(later.hello(self.host.discovery()["token"])[1]["commands"], full)


if __name__ == "__main__":
    unittest.main()
