"""zok.Client against a `zok serve` started on loopback (the tool's path in ZOK_CLI)."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading

import numpy as np
import pytest

import zok

# The hostile server the service's tests use against `zok search`.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "service"))
from hostile_peers import FakeServer, chunked_endless_answer, endless_answer, gzip_answer  # noqa: E402

ZOK = os.environ.get("ZOK_CLI")
DIMENSION = 128

pytestmark = pytest.mark.skipif(not ZOK, reason="needs the zok tool's path in ZOK_CLI")


def unit_vectors(count, seed):
    v = np.random.default_rng(seed).standard_normal((count, DIMENSION)).astype(np.float32)
    return v / np.linalg.norm(v, axis=1, keepdims=True)


@pytest.fixture(scope="module", params=["flat", "blocked", "mm"])
def served(request, tmp_path_factory):
    """A server for the mode on an ephemeral port: (url, key directory, database)."""
    mode = request.param
    work = tmp_path_factory.mktemp(mode)
    keys = work / "keys"
    subprocess.run([ZOK, "keygen", str(keys), "--mode", mode, "--dims", str(DIMENSION)], check=True,
                   capture_output=True, timeout=300)
    database = unit_vectors(200, 11)
    np.save(work / "db.npy", database)
    shutil.copytree(keys, work / "server-keys", ignore=shutil.ignore_patterns("SecKey*"))
    server = subprocess.Popen([ZOK, "serve", "--db", str(work / "db.npy"), "--mode", mode, "--keys",
                               str(work / "server-keys"), "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    watchdog = threading.Timer(300, server.kill)
    watchdog.start()
    banner = server.stdout.readline()
    watchdog.cancel()
    url = re.search(r"http://127\.0\.0\.1:\d+", banner).group(0)
    yield url, keys, database, mode
    server.send_signal(signal.SIGTERM)
    assert server.wait(timeout=120) == 0


def test_search_gives_the_plaintext_top_k(served):
    url, keys, database, mode = served
    client = zok.Client(url, keys)
    info = client.info()
    assert (info["mode"], info["dimension"], info["items"], info["item_scale_bits"]) == \
        (mode.upper(), DIMENSION, 200, 23)
    queries = unit_vectors(6, 12)
    ids, scores = client.search(queries, 10)
    exact = queries.astype(np.float64) @ database.astype(np.float64).T
    expected = np.argsort(-exact, axis=1, kind="stable")[:, :10]
    assert ids.dtype == np.int64 and scores.dtype == np.float32 and ids.shape == (6, 10)
    np.testing.assert_array_equal(ids, expected)
    np.testing.assert_allclose(scores, np.take_along_axis(exact, expected, axis=1), atol=1e-4)
    one_ids, _ = client.search(queries[2], 10)
    np.testing.assert_array_equal(one_ids, expected[2:3])
    # The compact forms where offered (FLAT, BLOCKED), the full ones on request: the same top 10.
    assert info["answers"] == (["full"] if mode == "mm" else ["full", "compact"])
    full_ids, _ = zok.Client(url, keys, full_forms=True).search(queries, 10)
    np.testing.assert_array_equal(full_ids, expected)


def test_unnormalised_queries_give_the_plaintext_top_k(served):
    # Best scores near 2.5 against unit items: beyond the 2 that the default scales keep below Q/2.
    url, keys, database, _ = served
    rng = np.random.default_rng(13)
    near = database[:5] + 0.02 * rng.standard_normal((5, DIMENSION))
    queries = (2.6 * near / np.linalg.norm(near, axis=1, keepdims=True)).astype(np.float32)
    exact = queries.astype(np.float64) @ database.astype(np.float64).T
    assert (exact.max(axis=1) > 2.4).all()
    ids, scores = zok.Client(url, keys).search(queries, 10)
    expected = np.argsort(-exact, axis=1, kind="stable")[:, :10]
    np.testing.assert_array_equal(ids, expected)
    np.testing.assert_allclose(scores, np.take_along_axis(exact, expected, axis=1), atol=1e-3)


def test_another_key_set_is_refused(served, tmp_path):
    url, keys, _, mode = served
    info = zok.Client(url, keys).info()
    assert info["kernel_level"] == zok.kernel_level() in ("portable", "avx2", "avx512", "avx512-ifma")
    # Keys of another generation in the same mode; against the matrix mode, keys of the flat one.
    other = tmp_path / "other"
    subprocess.run([ZOK, "keygen", str(other), "--mode", "flat" if mode == "mm" else mode, "--dims", str(DIMENSION)],
                   check=True, capture_output=True, timeout=300)
    if mode == "mm":
        assert "key_set_id" not in info
        expected = "serves the matrix mode (MM), but " + str(other) + " holds flat or blocked keys"
    else:
        assert info["key_set_id"] == zok.key_set_id_of_file(keys / "EvalKey.bin")
        expected = (f"scores with the key set {info['key_set_id']}, but {other} holds the key set "
                    f"{zok.key_set_id_of_file(other / 'EvalKey.bin')}")
    with pytest.raises(zok.InvalidInputError) as refused:
        zok.Client(url, other)
    assert expected in str(refused.value)


def test_keys_without_eval_key_are_noted_then_checked_by_their_scores(served, tmp_path):
    url, keys, database, mode = served
    if mode == "mm":
        pytest.skip("matrix-mode keys never hold EvalKey.bin")
    copy = tmp_path / "copy"
    shutil.copytree(keys, copy, ignore=shutil.ignore_patterns("EvalKey.bin"))
    with pytest.warns(UserWarning, match="holds no EvalKey.bin"):
        ids, _ = zok.Client(url, copy).search(database[3], 1)
    assert ids[0, 0] == 3
    # Matrix-mode keys have nothing to compare either; their scores spread past the bound.
    subprocess.run([ZOK, "keygen", str(tmp_path / "mm"), "--mode", "mm", "--dims", str(DIMENSION)], check=True,
                   capture_output=True, timeout=300)
    with pytest.warns(UserWarning, match="holds no EvalKey.bin"):
        client = zok.Client(url, tmp_path / "mm")
    with pytest.raises(zok.DecryptionError, match="decrypted with another key set's secret key"):
        client.search(database[:2], 1)


def test_refusals(served):
    url, keys, _, _ = served
    client = zok.Client(url, keys)
    with pytest.raises(zok.InvalidInputError, match="dimension 128"):
        client.search(np.zeros((1, 64), dtype=np.float32), 5)
    with pytest.raises(zok.ServerError, match="cannot reach"):
        zok.Client("http://127.0.0.1:9", keys, timeout=5)


def test_sealed_keys_without_their_kek_are_explained(served, tmp_path):
    url, keys, _, _ = served
    sealed = tmp_path / "sealed"
    zok.KeyDirectory([zok.Context(32)], sealed, kek=bytes(range(32))).generate_keys()
    client_keys = tmp_path / "keys"
    shutil.copytree(keys, client_keys, ignore=shutil.ignore_patterns("SecKey*"))
    shutil.copy(sealed / "SecKey_sealed.bin", client_keys)
    with pytest.raises(zok.KeyNotLoadedError, match="holds a sealed secret key: give its key-encryption key .* kek="):
        zok.Client(url, client_keys)


@pytest.fixture(scope="module")
def flat_keys(tmp_path_factory):
    keys = tmp_path_factory.mktemp("client-limits") / "keys"
    subprocess.run([ZOK, "keygen", str(keys), "--mode", "flat", "--dims", str(DIMENSION)], check=True,
                   capture_output=True, timeout=300)
    return keys


GOOD_INFO = {"mode": "FLAT", "preset": "IP0", "dimension": DIMENSION, "items": 200, "item_scale_bits": 23,
             "item_max_norm": 1.0, "kernel_level": "portable", "version": "x"}


def served_info(keys, info):
    """`info` as a server holding the key set of `keys` reports it."""
    return dict(info, key_set_id=zok.key_set_id_of_file(os.path.join(keys, "EvalKey.bin")))


@pytest.mark.parametrize("info, fragment", [
    (dict(GOOD_INFO, item_scale_bits=-1000), "item_scale_bits -1000, outside 0 .. 62"),
    (dict(GOOD_INFO, items=1 << 52), f"items {1 << 52}, outside 1 .. 4294967296"),
    (dict(GOOD_INFO, dimension=0), "dimension 0, outside"),
    (dict(GOOD_INFO, mode="XX"), "unknown mode 'XX'"),
    (dict(GOOD_INFO, item_max_norm=-1.0), "item_max_norm -1.0, not a norm"),
    ([1, 2], "not a JSON object"),
])
def test_info_out_of_range_is_refused(flat_keys, info, fragment):
    fake = FakeServer(served_info(flat_keys, info) if isinstance(info, dict) else info, None)
    with pytest.raises(zok.ServerError, match=re.escape(fragment)):
        zok.Client(fake.url, flat_keys, timeout=30)
    fake.shutdown()


@pytest.mark.parametrize("answer, fragment", [
    (gzip_answer, "answered with Content-Encoding gzip"),
    (endless_answer, "bytes this request can produce"),
    (chunked_endless_answer, "bytes this request can produce"),
])
def test_answers_beyond_the_limits_are_refused(flat_keys, answer, fragment):
    fake = FakeServer(served_info(flat_keys, GOOD_INFO), answer)
    client = zok.Client(fake.url, flat_keys, timeout=30)
    with pytest.raises(zok.ServerError, match=fragment):
        client.search(unit_vectors(1, 13), 5)
    fake.shutdown()


def test_connection_errors_in_words(flat_keys, tmp_path):
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    port = closed.getsockname()[1]
    closed.close()
    with pytest.raises(zok.ServerError, match=f"cannot reach http://127.0.0.1:{port}: connection refused"):
        zok.Client(f"http://127.0.0.1:{port}", flat_keys, timeout=5)

    # A server whose certificate a private authority issued: untrusted, then trusted with cacert=.
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True, timeout=60)
    np.save(tmp_path / "db.npy", unit_vectors(50, 14))
    shutil.copytree(flat_keys, tmp_path / "server-keys", ignore=shutil.ignore_patterns("SecKey*"))
    server = subprocess.Popen([ZOK, "serve", "--db", str(tmp_path / "db.npy"), "--mode", "flat", "--keys",
                               str(tmp_path / "server-keys"), "--listen", "127.0.0.1:0", "--tls-cert", str(cert),
                               "--tls-key", str(key)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = re.search(r"https://127\.0\.0\.1:\d+", server.stdout.readline()).group(0)
        with pytest.raises(zok.ServerError, match="TLS: certificate not trusted for 127.0.0.1"):
            zok.Client(url, flat_keys, timeout=30)
        client = zok.Client(url, flat_keys, timeout=30, cacert=cert)
        assert client.search(unit_vectors(1, 15), 3)[0].shape == (1, 3)
    finally:
        server.send_signal(signal.SIGTERM)
        assert server.wait(timeout=120) == 0
