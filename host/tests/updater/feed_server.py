#!/usr/bin/env python3
"""A release feed on a free loopback port for updater tests.

Serves the files of a folder; "/redirect/<address>" answers 302 to the
address. Prints the port on its first line, then one line per request
("<unix seconds with fractions> GET <path>") when --log names a file.
"""

import argparse
import http.server
import os
import sys
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--log")
    args = parser.parse_args()
    folder = os.path.abspath(args.folder)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=folder, **kw)

        def log_message(self, *_):
            pass

        def do_GET(self):
            if args.log:
                with open(args.log, "a") as log:
                    log.write(f"{time.time():.3f} GET {self.path}\n")
            if self.path.startswith("/redirect/"):
                self.send_response(302)
                self.send_header("Location", urllib.parse.unquote(self.path[len("/redirect/"):]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            super().do_GET()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
