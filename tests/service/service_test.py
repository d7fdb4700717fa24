"""Drives `zok serve` and `zok search` on loopback: round trips in every served mode,
refusals of bad requests, hostile clients (bodies in every encoding, slow and idle
connections, oversized headers), the client's own limits against hostile servers, TLS
with a private authority, concurrent clients, a stop signal while busy, the refusals
to start with a secret key or plain HTTP beyond loopback, key sets that must match,
unnormalised vectors, and the matrix mode's bound on one answer.

usage: service_test.py ZOK WORKDIR GROUP
"""
import gzip
import hashlib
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

from hostile_peers import (FakeServer, SlowSender, chunked, chunked_endless_answer, endless_answer, exchange,
                           gzip_answer, header_lines, junk_chunks, post_head, resident)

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
    def __init__(self, *args, scheme="http"):
        self.log_path = path(f"server-{time.monotonic_ns()}.log")
        self.proc = subprocess.Popen([ZOK, "serve", "--listen", "127.0.0.1:0", *args], stdout=subprocess.PIPE,
                                     stderr=open(self.log_path, "w"), text=True)
        watchdog = threading.Timer(300, self.proc.kill)
        watchdog.start()
        self.banner = [self.proc.stdout.readline(), self.proc.stdout.readline()]
        watchdog.cancel()
        found = re.search(scheme + r"://127\.0\.0\.1:(\d+) ", self.banner[0])
        assert found, f"no address in {self.banner!r}; log: {open(self.log_path).read()}"
        self.port = int(found.group(1))
        self.url = f"{scheme}://127.0.0.1:{self.port}"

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


def key_set_id(keys):
    """The first 16 bytes of the SHA-256 of the key set's EvalKey.bin, in hex."""
    return hashlib.sha256(open(os.path.join(keys, "EvalKey.bin"), "rb").read()).hexdigest()[:32]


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


def check_hits(ids, scores, queries, database, atol=1e-4):
    """The hits are the exact top K in order; items whose exact scores lie within 1e-4 of
    each other may trade places (a compact answer's switch may move a score by 1e-5)."""
    exact = queries.astype(np.float64) @ database.astype(np.float64).T
    expected = np.argsort(-exact, axis=1, kind="stable")[:, :K]
    best = np.take_along_axis(exact, expected, axis=1)
    assert ids.shape == expected.shape, (ids.shape, expected.shape)
    found = np.take_along_axis(exact, ids, axis=1)
    assert ((ids == expected) | (np.abs(found - best) < 1e-4)).all(), f"{ids}\n!=\n{expected}"
    assert all(len(set(row)) == K for row in ids.tolist()), ids
    np.testing.assert_allclose(scores, best, atol=atol)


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
        # The matrix mode's server holds no keys; the others report the id of their EvalKey.bin.
        assert info.get("key_set_id") == (None if mode == "mm" else key_set_id(keys)), info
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
        assert f"holds the secret key {os.path.join(keys, name)}, which a server must never hold" in proc.stderr, \
            proc.stderr
        assert "a directory with EvalKey.bin and no secret key" in proc.stderr


def test_key_sets():
    """`zok search` refuses a server that holds another key set (a second keygen, another
    dimension, another mode), naming both ids; a directory without EvalKey.bin gets a notice.
    /v1/info reports the server's key set, its largest item norm and the kernels of `zok --version`."""
    database, database_file = unit_vectors("db.npy", 300, 10)
    database[7] *= 3  # the largest norm
    np.save(database_file, database)
    queries, queries_file = unit_vectors("queries.npy", 3, 11)
    keys = keygen("keys", "flat")
    server = Server("--keys", server_copy(keys), "--db", database_file, "--mode", "flat")
    info = json.loads(server.request("GET", "/v1/info")[1])
    assert info["key_set_id"] == key_set_id(keys) and len(info["key_set_id"]) == 32, info
    assert abs(info["item_max_norm"] - 3) < 1e-6, info
    assert run("--version").stdout.strip().endswith(f"(kernels: {info['kernel_level']})")

    others = {"a second keygen": keygen("keys-again", "flat"), "another dimension": keygen("keys-64", "flat", "64"),
              "another mode": keygen("keys-blocked", "blocked")}
    for name, other in others.items():
        proc = run("search", "--server", server.url, "--keys", other, queries_file, "--out", path("x.csv"),
                   expect_ok=False)
        assert proc.returncode != 0 and not os.path.exists(path("x.csv")), name
        assert f"scores with the key set {key_set_id(keys)}, but {other} holds the key set {key_set_id(other)}" \
            in proc.stderr, f"{name}: {proc.stderr}"
    # Matrix-mode keys hold no EvalKey.bin to compare: their scores fall outside the bound and are refused.
    proc = run("search", "--server", server.url, "--keys", keygen("keys-mm", "mm"), queries_file, expect_ok=False)
    assert proc.returncode != 0 and "decrypted with another key set's secret key" in proc.stderr, proc.stderr

    # Without EvalKey.bin nothing is compared: a notice, and the search runs.
    shutil.copytree(keys, path("keys-without-eval"), ignore=shutil.ignore_patterns("EvalKey.bin"))
    proc = run("search", "--server", server.url, "--keys", path("keys-without-eval"), queries_file, "--top-k",
               str(K), "--out", path("hits.csv"))
    assert f"note: {path('keys-without-eval')} holds no EvalKey.bin" in proc.stderr, proc.stderr
    check_hits(*read_hits(path("hits.csv")), queries, database)
    server.stop()


def test_unnormalised():
    """Vectors that are not unit length come back with the exact top-k: queries whose best
    scores pass 2 (the wrap-around point at the default scales) against unit items, and word
    vectors of norm 5 to 6 on both sides."""
    rng = np.random.default_rng(12)
    unit, unit_file = unit_vectors("unit-db.npy", 300, 13)

    def with_norms(vectors, low, high):
        return (vectors * rng.uniform(low, high, (len(vectors), 1)) / np.linalg.norm(vectors, axis=1, keepdims=True)
                ).astype(np.float32)

    sentences = with_norms(unit[:4] + 0.02 * rng.standard_normal((4, DIM)), 2.6, 2.6)
    words = with_norms(rng.standard_normal((300, DIM)), 5, 6)
    np.save(path("words.npy"), words)
    word_queries = with_norms(words[:4] + 0.3 * rng.standard_normal((4, DIM)), 5, 6)
    keys = keygen("keys", "flat")
    server_keys = server_copy(keys)
    for database, database_file, queries in ((unit, unit_file, sentences), (words, path("words.npy"), word_queries)):
        np.save(path("queries.npy"), queries)
        exact_best = (queries.astype(np.float64) @ database.astype(np.float64).T).max(axis=1)
        assert (exact_best > 2.4).all(), exact_best
        server = Server("--keys", server_keys, "--db", database_file, "--mode", "flat")
        check_hits(*search(server, keys, path("queries.npy")), queries, database, atol=1e-3)
        server.stop()


def test_matrix_answer_bound():
    """The matrix mode refuses at start a database whose one answer (items x 64 KiB) would
    pass --max-answer, with the size, before it serves."""
    _, database_file = unit_vectors("db.npy", 300, 14)
    proc = run("serve", "--db", database_file, "--mode", "mm", "--listen", "127.0.0.1:0", "--max-answer", "10000000",
               expect_ok=False)
    assert proc.returncode != 0 and "serving" not in proc.stdout
    assert "one matrix-mode answer for 300 items takes 18.8 MiB (300 x 64 KiB), beyond --max-answer 10000000 " \
        "bytes: serve at most 152 items in mm" in proc.stderr, proc.stderr


# --- hostile clients -------------------------------------------------------------------

def hostile_fixture(items=2000):
    keys = keygen("keys", "flat")
    _, database_file = unit_vectors("db.npy", items, 21)
    _, queries_file = unit_vectors("queries.npy", 4, 22)
    _, query_file = unit_vectors("query.npy", 1, 23)
    run("encrypt", "--keys", keys, "--mode", "flat", queries_file, path("queries.bin"))
    run("encrypt", "--keys", keys, "--mode", "flat", query_file, path("query.bin"))
    return keys, database_file, open(path("queries.bin"), "rb").read(), open(path("query.bin"), "rb").read()


def test_hostile_requests():
    """Each hostile request of the table gets its status at once (408s at their deadline)
    without the server growing, and a valid search is answered promptly right after it."""
    keys, database_file, queries, query = hostile_fixture()
    assert len(queries) > 100_000
    server = Server("--keys", server_copy(keys), "--db", database_file, "--mode", "flat", "--threads", "2",
                    "--max-body", "100000", "--header-timeout", "2", "--timeout", "2")
    status, reference = server.request("POST", "/v1/search", query)
    assert status == 200
    baseline = resident(server.proc.pid)
    gzipped = gzip.compress(b"\0" * (64 << 20), 9)
    assert len(gzipped) < 100_000
    cases = [
        # name, request head, body, streamed chunks, status, fragment of the error, most seconds
        ("chunked query list over the limit", post_head(None, "Transfer-Encoding: chunked"), chunked(queries),
         None, 413, "limit of 100000 bytes", 5),
        ("400 MiB of chunked junk", post_head(None, "Transfer-Encoding: chunked"), b"", junk_chunks(400 << 20),
         413, "limit of 100000 bytes", 5),
        ("gzip bomb", post_head(len(gzipped), "Content-Encoding: gzip"), gzipped, None, 415,
         "Content-Encoding gzip is not accepted", 5),
        ("gzip transfer coding", post_head(None, "Transfer-Encoding: gzip, chunked"), chunked(gzipped), None, 415,
         "Transfer-Encoding gzip, chunked is not accepted", 5),
        ("a million header lines", b"POST /v1/search HTTP/1.1\r\nHost: x\r\n", b"", header_lines(1_000_000), 431,
         "header is larger than the server's limit", 5),
        ("declared length over the limit, no body", post_head(10**9), b"", None, 413, "limit of 100000 bytes", 1),
        ("two lengths", post_head(5, "Content-Length: 7"), b"\0" * 7, None, 400, "given more than once", 5),
        ("a length and chunked", post_head(5, "Transfer-Encoding: chunked"), chunked(b"\0" * 5), None, 400,
         "in conflict", 5),
        ("wrong method", b"GET /v1/search HTTP/1.1\r\nHost: x\r\n\r\n", b"", None, 405, "takes POST only", 5),
        ("header sent too slowly", b"POST /v1/search HTTP/1.1\r\nHost: x\r\n", b"",
         (time.sleep(0.5) or b"X: y\r\n" for _ in range(20)), 408, "header did not arrive within 2 s", 5),
        ("body sent too slowly", post_head(len(query)), query[:10],
         (time.sleep(0.5) or query[i:i + 1] for i in range(10, 30)), 408, "body did not arrive within", 5),
    ]
    for name, head, body, stream, want_status, fragment, most in cases:
        status, headers, answer, took = exchange(server.port, head, body, stream)
        error = json.loads(answer)["error"] if status else ""
        assert (status, fragment in error) == (want_status, True), f"{name}: {status} {error!r}"
        assert took < most, f"{name}: answered after {took:.1f} s"
        assert headers["content-type"] == "application/json", name
        if want_status == 405:
            assert headers["allow"] == "POST", headers
        start = time.monotonic()
        status, answer = server.request("POST", "/v1/search", query)
        assert (status, answer) == (200, reference), f"after {name}: {status}"
        assert time.monotonic() - start < 2, f"after {name}: the valid search took {time.monotonic() - start:.1f} s"
    assert resident(server.proc.pid) < baseline + (64 << 20), (baseline, resident(server.proc.pid))

    # Any Content-Type is read as bytes, and a valid body may come chunked.
    status, _, answer, _ = exchange(server.port, post_head(len(query), "Content-Type: application/x-www-form-urlencoded"),
                                    query)
    assert (status, answer) == (200, reference)
    status, _, answer, _ = exchange(server.port, post_head(None, "Transfer-Encoding: chunked"), chunked(query))
    assert (status, answer) == (200, reference)
    # As curl sends it by default (a form's content type, and Expect: 100-continue past 1 MiB).
    if shutil.which("curl"):
        proc = subprocess.run(["curl", "-sS", "--max-time", "30", "--data-binary", "@" + path("query.bin"),
                               "-o", path("curl.bin"), "-w", "%{http_code}", server.url + "/v1/search"],
                              capture_output=True, text=True, timeout=60)
        assert proc.stdout == "200" and open(path("curl.bin"), "rb").read() == reference, proc.stderr
    server.stop()


def test_hostile_load():
    """With 200 idle connections and 4 slow senders held open, `zok search` of one query
    takes at most twice its time on a quiet server; 16 hostile bodies at once keep the
    server within its memory bound; a peer over its connection cap is turned away."""
    keys, database_file, queries, query = hostile_fixture(4096)
    server_keys = server_copy(keys)
    server = Server("--keys", server_keys, "--db", database_file, "--mode", "flat", "--threads", "2",
                    "--header-timeout", "60", "--timeout", "60", "--max-body", "1000000",
                    "--max-buffered", "32000000")

    def timed_search():
        start = time.monotonic()
        run("search", "--server", server.url, "--keys", keys, path("query.npy"), "--out", path("one.csv"))
        return time.monotonic() - start

    quiet = min(timed_search() for _ in range(3))
    idle = [socket.create_connection(("127.0.0.1", server.port), timeout=60) for _ in range(200)]
    slow = [SlowSender(server.port, b"POST /v1/search HTTP/1.1\r\nHost: x\r\n" * 4) for _ in range(2)] + \
           [SlowSender(server.port, post_head(len(query)) + query) for _ in range(2)]
    time.sleep(1)
    attacked = min(timed_search() for _ in range(3))
    assert attacked <= 2 * quiet, f"{attacked:.2f} s under attack against {quiet:.2f} s quiet"
    assert all(s.answer == "pending" for s in slow)
    for sock in idle:
        sock.close()
    for s in slow:
        s.sock.shutdown(socket.SHUT_RDWR)
        s.join(30)

    # 16 hostile bodies at once: chunked junk, bodies over the limit, header floods.
    baseline = resident(server.proc.pid, "VmHWM")
    def attacks():
        yield post_head(None, "Transfer-Encoding: chunked"), junk_chunks(64 << 20)
        yield post_head(900_000), iter([b"\0" * 900_000])
        yield b"POST /v1/search HTTP/1.1\r\nHost: x\r\n", header_lines(200_000)
        yield post_head(None, "Transfer-Encoding: chunked"), iter([chunked(b"\0" * 999_000)])

    answers = []
    attackers = [threading.Thread(target=lambda h=h, c=c: answers.append(exchange(server.port, h, b"", c)[0]))
                 for _ in range(4) for h, c in attacks()]
    for t in attackers:
        t.start()
    status, _ = server.request("POST", "/v1/search", query)
    for t in attackers:
        t.join(120)
    assert status == 200
    assert sorted(answers) == [400] * 8 + [413] * 4 + [431] * 4, answers
    growth = resident(server.proc.pid, "VmHWM") - baseline
    # The bound: --max-buffered of bodies, a read buffer per connection, the searches' memory.
    assert growth <= 32_000_000 + 16 * (1 << 20) + 2 * (55 << 20), growth
    print(f"peak resident growth under 16 hostile bodies: {growth / 1e6:.1f} MB")
    server.stop()

    capped = Server("--keys", server_keys, "--db", database_file, "--mode", "flat",
                    "--max-connections-per-peer", "4", "--header-timeout", "60", "--max-buffered", "150000")
    held = [socket.create_connection(("127.0.0.1", capped.port), timeout=10) for _ in range(4)]
    time.sleep(0.5)
    turned_away = socket.create_connection(("127.0.0.1", capped.port), timeout=10)
    assert turned_away.recv(100) == b""
    held.pop().close()
    time.sleep(0.5)
    assert capped.request("GET", "/healthz") == (200, b"ok\n")
    # Bodies held at once beyond --max-buffered: the one that would pass it gets 503.
    held[0].sendall(post_head(100_000) + b"\0" * 90_000)
    time.sleep(0.5)
    status, _, answer, _ = exchange(capped.port, post_head(100_000), b"\0" * 90_000)
    assert status == 503 and "too many request bodies" in json.loads(answer)["error"], (status, answer)
    for sock in held + [turned_away]:
        sock.close()
    capped.stop()


# --- the client against hostile servers ------------------------------------------------

def self_signed(name):
    """A certificate for 127.0.0.1 and its key, as a private authority would issue."""
    cert, key = path(name + ".pem"), path(name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True, timeout=60)
    return cert, key


def test_client_limits():
    """`zok search` refuses compressed and oversized answers, /v1/info values out of range
    and an untrusted certificate, each with a clear message; --cacert trusts a private
    authority; an unreachable server is named in words."""
    keys = keygen("keys", "flat")
    _, queries_file = unit_vectors("queries.npy", 2, 31)
    good = {"mode": "FLAT", "preset": "IP0", "dimension": DIM, "items": 300, "item_scale_bits": 23,
            "item_max_norm": 1.0, "kernel_level": "portable", "key_set_id": key_set_id(keys), "version": "x"}
    cases = [
        ("gzip answer", good, gzip_answer, "answered with a compressed body (gzip"),
        ("endless answer", good, endless_answer, "bytes this request can produce"),
        ("endless chunked answer", good, chunked_endless_answer, "bytes this request can produce"),
        ("scale bits out of range", dict(good, item_scale_bits=-1000), None, "item_scale_bits -1000, outside 0 .. 62"),
        ("2^52 items", dict(good, mode="MM", items=1 << 52), None, f"item count of {1 << 52}, outside 1 .. 4294967296"),
        ("dimension 0", dict(good, dimension=0), None, "the dimension 0, outside"),
        ("negative item norm", dict(good, item_max_norm=-1.0), None, "item_max_norm -1.000000, not a norm"),
    ]
    for name, info, answer, fragment in cases:
        fake = FakeServer(info, answer)
        start = time.monotonic()
        proc = run("search", "--server", fake.url, "--keys", keys, queries_file, "--timeout", "30", expect_ok=False)
        fake.shutdown()
        assert proc.returncode == 1 and fragment in proc.stderr, f"{name}: {proc.stderr}"
        assert "unexpected failure" not in proc.stderr and time.monotonic() - start < 30, name

    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    port = closed.getsockname()[1]
    closed.close()
    proc = run("search", "--server", f"http://127.0.0.1:{port}", "--keys", keys, queries_file, expect_ok=False)
    assert f"cannot reach http://127.0.0.1:{port}: connection refused" in proc.stderr, proc.stderr
    proc = run("search", "--server", "ftp://x", "--keys", keys, queries_file, expect_ok=False)
    assert "not a server URL" in proc.stderr and "unexpected failure" not in proc.stderr, proc.stderr

    cert, key = self_signed("server")
    database, database_file = unit_vectors("db.npy", 300, 32)
    queries = np.load(queries_file)
    server = Server("--keys", server_copy(keys), "--db", database_file, "--mode", "flat", "--tls-cert", cert,
                    "--tls-key", key, scheme="https")
    proc = run("search", "--server", server.url, "--keys", keys, queries_file, expect_ok=False)
    assert "TLS: certificate not trusted for 127.0.0.1" in proc.stderr, proc.stderr
    check_hits(*search(server, keys, queries_file, "--cacert", cert), queries, database)
    server.stop()


def test_plaintext_refusal():
    """Plain HTTP beyond loopback is refused before anything is served, unless asked for."""
    keys = keygen("keys", "flat")
    _, database_file = unit_vectors("db.npy", 10, 41)
    proc = run("serve", "--keys", server_copy(keys), "--db", database_file, "--mode", "flat", "--listen",
               "0.0.0.0:0", expect_ok=False)
    assert proc.returncode == 1 and "serving" not in proc.stdout, proc.stdout
    assert "beyond loopback without TLS" in proc.stderr and "--insecure-listen" in proc.stderr, proc.stderr


if __name__ == "__main__":
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    globals()["test_" + GROUP]()
    print(f"service {GROUP}: ok")
