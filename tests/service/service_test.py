"""Drives `zok serve` and `zok search` on loopback: round trips in every served mode,
refusals of bad requests, concurrent clients, a stop signal while busy, and the refusal
of a key directory that holds a secret key.

usage: service_test.py ZOK WORKDIR GROUP
"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

import numpy as np

ZOK, WORK, GROUP = sys.argv[1], sys.argv[2], sys.argv[3]
DIM = 128
K = 10
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (GET|POST|\S+) \S+ \d{3} in \d+ B out \d+ B( [\d.]+ ms)?$")


def path(name):
    return os.path.join(WORK, name)


def run(*args, expect_ok=True):
    proc = subprocess.run([ZOK, *args], capture_output=True, text=True, timeout=300)
    if expect_ok and proc.returncode != 0:
        raise AssertionError(f"zok {' '.join(args)} failed ({proc.returncode}): {proc.stderr}")
    return proc


def unit_vectors(name, count, seed, dim=DIM):
    rng = np.random.default_rng(seed)
    v = rng.standard_normal((count, dim)).astype(np.float32)
    v /= np.linalg.norm(v, axis=1, keepdims=True)
    np.save(path(name), v)
    return v, path(name)


def keygen(name, mode, dims="128"):
    run("keygen", path(name), "--mode", mode, "--dims", dims)
    return path(name)


def server_copy(keys):
    """What the server gets: the key directory without its secret key."""
    copy = keys + "-server"
    shutil.copytree(keys, copy, ignore=shutil.ignore_patterns("SecKey*"))
    return copy


class Server:
    def __init__(self, *args):
        self.log_path = path(f"server-{time.monotonic_ns()}.log")
        self.proc = subprocess.Popen([ZOK, "serve", "--listen", "127.0.0.1:0", *args], stdout=subprocess.PIPE,
                                     stderr=open(self.log_path, "w"), text=True)
        watchdog = threading.Timer(300, self.proc.kill)
        watchdog.start()
        self.banner = [self.proc.stdout.readline(), self.proc.stdout.readline()]
        watchdog.cancel()
        found = re.search(r"at http://127\.0\.0\.1:(\d+) ", self.banner[0])
        assert found, f"no address in {self.banner!r}; log: {open(self.log_path).read()}"
        self.port = int(found.group(1))
        self.url = f"http://127.0.0.1:{self.port}"

    def request(self, method, target, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        try:
            conn.request(method, target, body=body)
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    def log(self):
        return open(self.log_path).read().splitlines()

    def request_lines(self, at_least=0):
        """The request lines logged so far; a line is written just after its answer is
        sent, so this waits (10 s at most) until there are at_least of them."""
        deadline = time.monotonic() + 10
        while True:
            lines = [line for line in self.log() if LOG_LINE.match(line)]
            if len(lines) >= at_least or time.monotonic() > deadline:
                return lines
            time.sleep(0.05)

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        status = self.proc.wait(timeout=120)
        assert status == 0, f"server exited {status}: {open(self.log_path).read()}"
        log = self.log()
        assert log[-1] == "stopped: every request in flight answered", log[-3:]
        # Nothing but request lines and the last line: no query content, no stray output.
        assert all(LOG_LINE.match(line) for line in log[:-1]), log


def search(server, keys, queries_file, *extra, out="hits.csv"):
    run("search", "--server", server.url, "--keys", keys, queries_file, "--top-k", str(K), "--out", path(out), *extra)
    if out.endswith(".npy"):
        hits = np.load(path(out))
        return hits["id"], hits["score"]
    return read_hits(path(out))


def read_hits(csv):
    """The lines query,rank,id,score (after their header) as ids and scores of shape (queries, K)."""
    rows = np.loadtxt(csv, delimiter=",", skiprows=1, ndmin=2)
    count = int(rows[:, 0].max()) + 1
    assert (rows[:, 1].reshape(count, K) == np.arange(1, K + 1)).all()
    return rows[:, 2].astype(np.int64).reshape(count, K), rows[:, 3].reshape(count, K)


def check_hits(ids, scores, queries, database):
    """The hits are the exact top K in order; items whose exact scores lie within 1e-4 of
    each other may trade places (a compact answer's switch may move a score by 1e-5)."""
    exact = queries.astype(np.float64) @ database.astype(np.float64).T
    expected = np.argsort(-exact, axis=1, kind="stable")[:, :K]
    best = np.take_along_axis(exact, expected, axis=1)
    assert ids.shape == expected.shape, (ids.shape, expected.shape)
    found = np.take_along_axis(exact, ids, axis=1)
    assert ((ids == expected) | (np.abs(found - best) < 1e-4)).all(), f"{ids}\n!=\n{expected}"
    assert all(len(set(row)) == K for row in ids.tolist()), ids
    np.testing.assert_allclose(scores, best, atol=1e-4)


def test_round_trip():
    """For FLAT, BLOCKED and MM: /v1/info and /healthz answer, and `zok search` gives the
    plaintext top-k through the server, as CSV and as .npy."""
    database, database_file = unit_vectors("db.npy", 300, 1)
    queries, queries_file = unit_vectors("queries.npy", 5, 2)
    for mode in ("flat", "blocked", "mm"):
        keys = keygen("keys-" + mode, mode)
        args = ["--db", database_file, "--mode", mode]
        server = Server(*args, "--keys", server_copy(keys)) if mode != "mm" else Server(*args)
        assert "loopback only" in server.banner[1], server.banner
        status, body = server.request("GET", "/v1/info")
        assert status == 200
        info = json.loads(body)
        assert {k: info[k] for k in ("mode", "preset", "dimension", "items", "item_scale_bits")} == \
            {"mode": mode.upper(), "preset": "IP0", "dimension": DIM, "items": 300, "item_scale_bits": 23}, info
        assert server.request("GET", "/healthz") == (200, b"ok\n")
        # FLAT and BLOCKED offer compact answers, which `zok search` takes unless told not to;
        # MM offers the full form only, and a new client still searches it.
        assert info["answers"] == (["full"] if mode == "mm" else ["full", "compact"]), info
        check_hits(*search(server, keys, queries_file, "--full-forms"), queries, database)
        check_hits(*search(server, keys, queries_file), queries, database)
        check_hits(*search(server, keys, queries_file, "--batch", "2", out="hits.npy"), queries, database)
        server.stop(signal.SIGINT)


def test_bad_requests():
    """Each bad request gets its status and a JSON error with the library's message, and a
    valid query is answered right after it."""
    keys = keygen("keys", "flat", "64,128")
    _, database_file = unit_vectors("db.npy", 300, 3)
    _, query_file = unit_vectors("query.npy", 1, 4)
    _, short_file = unit_vectors("short.npy", 1, 5, dim=64)
    run("encrypt", "--keys", keys, "--mode", "flat", query_file, path("query.bin"))
    run("encrypt", "--keys", keys, "--mode", "flat", short_file, path("short.bin"))
    valid = open(path("query.bin"), "rb").read()
    single = valid[4:]  # the one record of the list
    short = open(path("short.bin"), "rb").read()
    unreduced = single[:-8] + b"\xff" * 8  # the last coefficient at 2^64 - 1

    server = Server("--keys", server_copy(keys), "--db", database_file, "--mode", "flat", "--max-body", "1000000",
                    "--timeout", "2")
    status, reference = server.request("POST", "/v1/search", valid)
    assert status == 200 and len(reference) > 4
    assert server.request("POST", "/v1/search", single) == (200, reference[4:])
    status, compact = server.request("POST", "/v1/search?answer=compact&query_scale_bits=25", valid)
    assert status == 200 and compact[4] == 2 and 3 * len(compact) < len(reference), (status, len(compact))

    cases = [
        ("empty body", "POST", "/v1/search", b"", 400, "the body is empty"),
        ("garbage", "POST", "/v1/search", b"\x07" + b"x" * 100, 400, "malformed query at byte"),
        ("truncated record", "POST", "/v1/search", single[:len(single) // 2], 400, "malformed query at byte"),
        ("bytes after the record", "POST", "/v1/search", single + b"\0" * 8, 400, "8 bytes follow the query"),
        ("list count beyond its records", "POST", "/v1/search", struct.pack("<I", 3) + single, 400, "query 1 of 3"),
        ("body over the limit", "POST", "/v1/search", b"\0" * 1_000_001, 413, "limit of 1000000 bytes"),
        ("another dimension", "POST", "/v1/search", short, 422, "query 0 of 1: [InvalidInputError]"),
        ("unknown answer form", "POST", "/v1/search?answer=tiny", valid, 400, "answer must be full or compact"),
        ("compact without a scale", "POST", "/v1/search?answer=compact", valid, 400, "query_scale_bits from 1 to 62"),
        ("unreduced residue", "POST", "/v1/search", unreduced, 422, "[InvalidInputError]"),
        ("unknown endpoint", "GET", "/v2/search", None, 404, "no such endpoint"),
    ]
    for name, method, target, body, want_status, fragment in cases:
        status, answer = server.request(method, target, body)
        error = json.loads(answer)["error"]
        assert (status, fragment in error) == (want_status, True), f"{name}: {status} {error!r}"
        status, answer = server.request("POST", "/v1/search", valid)
        assert status == 200 and len(answer) == len(reference), f"after {name}: {status}"

    # A client that stops sending halfway through its body is dropped after --timeout.
    slow = socket.create_connection(("127.0.0.1", server.port), timeout=60)
    slow.sendall(b"POST /v1/search HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + valid[:10])
    start = time.monotonic()
    while slow.recv(4096):
        pass
    assert 1.5 < time.monotonic() - start < 30
    status, answer = server.request("POST", "/v1/search", valid)
    assert status == 200 and len(answer) == len(reference)
    server.stop()
    # One line per request: the three first, the table and its valid queries, the slow client's and the last.
    assert len(server.request_lines()) == 3 + 2 * len(cases) + 2


def test_concurrency():
    """8 clients x 20 queries at once against a 4-thread server: every answer right."""
    keys = keygen("keys", "flat")
    database, database_file = unit_vectors("db.npy", 300, 6)
    server = Server("--keys", server_copy(keys), "--db", database_file, "--mode", "flat", "--threads", "4")
    clients = []
    for c in range(8):
        queries, queries_file = unit_vectors(f"queries-{c}.npy", 20, 100 + c)
        out = path(f"hits-{c}.csv")
        proc = subprocess.Popen([ZOK, "search", "--server", server.url, "--keys", keys, queries_file, "--top-k",
                                 str(K), "--batch", "1", "--out", out], stderr=subprocess.PIPE, text=True)
        clients.append((proc, queries, out))
    for proc, queries, out in clients:
        _, err = proc.communicate(timeout=300)
        assert proc.returncode == 0, err
        check_hits(*read_hits(out), queries, database)
    server.stop()
    posts = [line for line in server.request_lines() if " POST /v1/search 200 " in line]
    assert len(posts) == 8 * 20, len(posts)


def test_stop_signal():
    """SIGTERM while a long request is scored: its answer arrives whole, the server exits 0
    and takes no new connections."""
    keys = keygen("keys", "flat")
    _, database_file = unit_vectors("db.npy", 4000, 7)
    _, queries_file = unit_vectors("queries.npy", 48, 8)
    run("encrypt", "--keys", keys, "--mode", "flat", queries_file, path("queries.bin"))
    body = open(path("queries.bin"), "rb").read()
    server = Server("--keys", server_copy(keys), "--db", database_file, "--mode", "flat", "--threads", "2")
    status, reference = server.request("POST", "/v1/search", body)
    assert status == 200
    took = float(server.request_lines(at_least=1)[-1].split()[-2])

    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    conn.request("POST", "/v1/search", body=body)
    time.sleep(took / 4000)  # well inside the scoring
    server.proc.send_signal(signal.SIGTERM)
    response = conn.getresponse()
    assert response.status == 200 and len(response.read()) == len(reference)
    server.stop()
    # The request was still being scored when the signal came.
    assert float(server.request_lines()[-1].split()[-2]) > took / 4
    try:
        http.client.HTTPConnection("127.0.0.1", server.port, timeout=5).request("GET", "/healthz")
        raise AssertionError("the stopped server still takes connections")
    except ConnectionRefusedError:
        pass


def test_secret_key_refusal():
    """A key directory holding a secret key, plain or sealed, is refused before anything is served."""
    _, database_file = unit_vectors("db.npy", 10, 9)
    for name in ("SecKey.bin", "SecKey_sealed.bin"):
        keys = path("keys-with-" + name)
        os.makedirs(keys)
        open(os.path.join(keys, name), "wb").write(b"secret")
        proc = run("serve", "--keys", keys, "--db", database_file, "--mode", "flat", "--listen", "127.0.0.1:0",
                   expect_ok=False)
        assert proc.returncode != 0 and "serving" not in proc.stdout
        assert f"holds the secret key {name}, which a server must never hold" in proc.stderr, proc.stderr
        assert "a copy of the directory without SecKey.bin and SecKey_sealed.bin" in proc.stderr


if __name__ == "__main__":
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    globals()["test_" + GROUP]()
    print(f"service {GROUP}: ok")
