"""Hostile HTTP peers on loopback, for the service's and the Python client's tests and the
attack benchmark: clients on raw sockets (bodies streamed until the server answers, header
floods, slow senders) and a server with hostile answers for the clients."""
import gzip
import http.server
import json
import select
import socket
import threading
import time


def read_response(sock):
    """(status, headers, body) of one response on a raw socket; status None when the
    server closed without answering."""
    data = b""
    while b"\r\n\r\n" not in data:
        try:
            more = sock.recv(65536)
        except (ConnectionResetError, socket.timeout):
            more = b""
        if not more:
            return None, {}, data
        data += more
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, v in (line.split(":", 1) for line in lines[1:])}
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        more = sock.recv(65536)
        if not more:
            break
        body += more
    return int(lines[0].split()[1]), headers, body


def exchange(port, head, body=b"", stream=None, timeout=30):
    """Sends head and body on a new connection, then the chunks of `stream` until the server
    answers; returns (status, headers, body, seconds from the first byte to the answer)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    start = time.monotonic()
    try:
        try:
            sock.sendall(head + body)
            for chunk in stream or ():
                if select.select([sock], [], [], 0)[0]:
                    break
                sock.sendall(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass
        status, headers, answer = read_response(sock)
        return status, headers, answer, time.monotonic() - start
    finally:
        sock.close()


def chunked(data, size=4096):
    return b"".join(b"%x\r\n%s\r\n" % (len(data[i:i + size]), data[i:i + size])
                    for i in range(0, len(data), size)) + b"0\r\n\r\n"


def junk_chunks(total):
    block = b"%x\r\n%s\r\n" % (65536, b"j" * 65536)
    for _ in range(total // 65536):
        yield block


def header_lines(count):
    for start in range(0, count, 1000):
        yield b"".join(b"X-Junk-%d: %s\r\n" % (i, b"v" * 20) for i in range(start, start + 1000))


def resident(pid, field="VmRSS"):
    """A memory figure of /proc/PID/status in bytes."""
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024
    raise AssertionError(f"no {field} for {pid}")


class SlowSender(threading.Thread):
    """Sends `data` one byte per second on its own connection until the server closes it;
    `answer` is then the status it got (None for a close without one)."""

    def __init__(self, port, data):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.data, self.answer, self.seconds = data, "pending", None
        self.start()

    def run(self):
        start = time.monotonic()
        try:
            for i in range(len(self.data)):
                if select.select([self.sock], [], [], 1.0)[0]:
                    break
                self.sock.sendall(self.data[i:i + 1])
            self.answer = read_response(self.sock)[0]
        except OSError:
            self.answer = None
        self.seconds = time.monotonic() - start
        self.sock.close()


def post_head(length=None, *fields):
    lines = [b"POST /v1/search HTTP/1.1", b"Host: 127.0.0.1"] + [f.encode() for f in fields]
    if length is not None:
        lines.append(b"Content-Length: %d" % length)
    return b"\r\n".join(lines) + b"\r\n\r\n"


class FakeServer(http.server.ThreadingHTTPServer):
    """A loopback server answering /v1/info with `info` and /v1/search with `answer(handler)`."""

    def __init__(self, info, answer):
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = json.dumps(outer.info).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                self.rfile.read(int(self.headers["Content-Length"]))
                outer.answer(self)

        super().__init__(("127.0.0.1", 0), Handler)
        self.info, self.answer = info, answer
        threading.Thread(target=self.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server_address[1]}"


def gzip_answer(handler):
    body = gzip.compress(b"\0" * (64 << 20))
    handler.send_response(200)
    handler.send_header("Content-Encoding", "gzip")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def endless_answer(handler):
    handler.send_response(200)
    handler.send_header("Content-Length", str(1 << 40))
    handler.end_headers()
    try:
        for _ in range(1 << 14):
            handler.wfile.write(b"\0" * 65536)
    except OSError:
        pass


def chunked_endless_answer(handler):
    handler.send_response(200)
    handler.send_header("Transfer-Encoding", "chunked")
    handler.end_headers()
    try:
        for _ in range(1 << 14):
            handler.wfile.write(b"10000\r\n" + b"\0" * 65536 + b"\r\n")
    except OSError:
        pass
