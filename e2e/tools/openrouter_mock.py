"""A stand-in for the OpenRouter API on 127.0.0.1, for tests of the page's
AI client: answers CORS preflights, records every request (method, path,
headers, JSON body) and answers from a queue of scripted replies, else with
a default per path. Prints "port <n>" once listening.

Control (no key needed): GET /__log -> the recorded requests;
POST /__reply {status?, body?, raw?, delay?, size?, location?} queues one reply;
POST /__reset clears the log and the queue."""

import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = []
QUEUE = []
LOCK = threading.Lock()

DEFAULT_OCR = {"title": "Mock page", "text": "Recognised text", "language": "en", "warnings": []}
MODELS = {"data": [
    {"id": "google/gemini-2.5-flash", "name": "Google: Gemini 2.5 Flash", "canonical_slug": "google/gemini-2.5-flash-001",
     "context_length": 1048576, "architecture": {"input_modalities": ["text", "image"], "output_modalities": ["text"]},
     "pricing": {"prompt": "0.0000003", "completion": "0.0000025", "image": "0.001238", "request": "0"}},
    {"id": "vendor/text-only", "name": "Text only", "architecture": {"input_modalities": ["text"], "output_modalities": ["text"]}},
    {"id": "anthropic/claude-opus-4", "name": "Claude Opus 4",
     "architecture": {"input_modalities": ["image", "text"], "output_modalities": ["text"]},
     "pricing": {"prompt": "0.000015", "completion": "0.000075", "image": "0.024"}},
]}
ZDR = {"data": [{"model_id": "google/gemini-2.5-flash-001", "provider_name": "Google Vertex"},
                {"model_id": "google/gemini-2.5-flash", "provider_name": "Google AI Studio"}]}


def default_reply(path):
    if path.startswith("/api/v1/chat/completions"):
        content = "```json\n" + json.dumps(DEFAULT_OCR) + "\n```"
        return {"status": 200, "body": {"choices": [{"message": {"role": "assistant", "content": content}}]}}
    if path.startswith("/api/v1/models"):
        return {"status": 200, "body": MODELS}
    if path.startswith("/api/v1/endpoints/zdr"):
        return {"status": 200, "body": ZDR}
    return {"status": 404, "body": {"error": {"message": "No such path"}}}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def cors(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "authorization, content-type, x-title")

    def answer(self, status, data, content_type="application/json", extra=None):
        self.send_response(status)
        self.cors()
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_OPTIONS(self):
        with LOCK:
            LOG.append({"method": "OPTIONS", "path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}})
        self.send_response(204)
        self.cors()
        self.send_header("Content-Length", "0")
        self.end_headers()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        self.handle_api("GET", b"")

    def do_POST(self):
        self.handle_api("POST", self.read_body())

    def handle_api(self, method, raw):
        if self.path == "/__log":
            with LOCK:
                return self.answer(200, json.dumps(LOG).encode())
        if self.path == "/__reset":
            with LOCK:
                LOG.clear()
                QUEUE.clear()
            return self.answer(200, b"{}")
        if self.path == "/__reply":
            with LOCK:
                QUEUE.append(json.loads(raw))
            return self.answer(200, b"{}")
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = raw.decode("utf-8", "replace")
        with LOCK:
            LOG.append({"method": method, "path": self.path, "body": body,
                        "headers": {k.lower(): v for k, v in self.headers.items()}})
            reply = QUEUE.pop(0) if QUEUE else default_reply(self.path)
        if reply.get("delay"):
            time.sleep(reply["delay"])
        if reply.get("location"):
            return self.answer(reply.get("status", 302), b"", "text/plain", {"Location": reply["location"]})
        if reply.get("size"):
            return self.stream_large(reply["size"])
        if "raw" in reply:
            return self.answer(reply.get("status", 200), reply["raw"].encode(), "text/plain")
        self.answer(reply.get("status", 200), json.dumps(reply.get("body", {})).encode())

    def stream_large(self, size):
        # No length announced: the client has to stop reading by itself.
        self.send_response(200)
        self.cors()
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b" " * 65536
        sent = 0
        try:
            while sent < size:
                self.wfile.write(chunk)
                sent += len(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0), Handler)
    server.daemon_threads = True
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
