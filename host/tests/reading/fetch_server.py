#!/usr/bin/env python3
"""Loopback web server for the page-fetch tests and benchmark.

Binds 127.0.0.1 on a free port, prints the port on one line, then serves
fixed answers until it is killed. With --tls CERT KEY it speaks https.
"""

import http.server
import ssl
import sys
import threading
import time
import zlib

HUGE_BYTES = 200 * 1024 * 1024
CHUNK = 1 << 20

sent_lock = threading.Lock()
huge_bytes_sent = 0
cache = {}
cache_lock = threading.Lock()


def cached(key, make):
    with cache_lock:
        if key not in cache:
            cache[key] = make()
        return cache[key]


def gzip_of_zeros(size):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(CHUNK)
    parts = [packer.compress(zeros) for _ in range(size // CHUNK)]
    parts.append(packer.flush())
    return b"".join(parts)


def page_of(size):
    line = b"<p>The quick brown fox jumps over the lazy dog, again and again.</p>\n"
    body = line * (size // len(line) + 1)
    return b"<html><body>\n" + body[: max(0, size - 29)] + b"\n</body></html>\n"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.answer(302, b"moved", [("Location", location)])

    def do_GET(self):
        global huge_bytes_sent
        path, _, query = self.path.partition("?")
        if path == "/missing":
            self.answer(404, b"<h1>Not here</h1>", [("Content-Type", "text/html")])
        elif path == "/gone-http2-style":
            # A status line without a reason phrase, as HTTP/2 gives it.
            self.send_response_only(410, "")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/teapot-reason":
            self.send_response(500, "Out of Tea")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/cafe":
            self.answer(200, b"<p>caf\xe9</p>", [("Content-Type", "text/html; charset=windows-1252")])
        elif path == "/agent":
            self.answer(200, self.headers.get("User-Agent", "").encode(), [("Content-Type", "text/plain")])
        elif path == "/redirect":
            self.redirect("/cafe")
        elif path == "/to-file":
            self.redirect("file:///etc/passwd")
        elif path == "/to-ftp":
            self.redirect("ftp://127.0.0.1:9/")
        elif path == "/loop":
            self.redirect("/loop")
        elif path == "/page":
            body = cached(("page", query), lambda: page_of(int(query)))
            self.answer(200, body, [("Content-Type", "text/html; charset=utf-8")])
        elif path == "/stall-head":
            time.sleep(60)
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<")  # one byte, so the mean speed soon drops below 1 byte/s
            self.wfile.flush()
            time.sleep(60)
        elif path == "/huge":
            with sent_lock:
                huge_bytes_sent = 0
            self.send_response(200)
            self.send_header("Content-Length", str(HUGE_BYTES))
            self.end_headers()
            block = b"x" * CHUNK
            try:
                for _ in range(HUGE_BYTES // CHUNK):
                    self.wfile.write(block)
                    with sent_lock:
                        huge_bytes_sent += CHUNK
            except OSError:
                pass  # the client hung up
        elif path == "/huge-sent":
            with sent_lock:
                self.answer(200, str(huge_bytes_sent).encode())
        elif path == "/bomb":
            body = cached("bomb", lambda: gzip_of_zeros(HUGE_BYTES))
            headers = [("Content-Type", "text/plain"), ("Content-Encoding", "gzip")]
            try:
                self.answer(200, body, headers)
            except OSError:
                pass
        else:
            self.answer(404, b"no such fixture")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and hang-ups are what some tests provoke


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
