"""Hostile HTTP clients on raw loopback sockets, for the service's tests and its attack
benchmark: bodies streamed until the server answers, header floods, slow senders."""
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
