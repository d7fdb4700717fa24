"""zok.Client against a `zok serve` started on loopback (the tool's path in ZOK_CLI)."""
import os
import re
import shutil
import signal
import subprocess
import threading

import numpy as np
import pytest

import zok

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


def test_refusals(served):
    url, keys, _, _ = served
    client = zok.Client(url, keys)
    with pytest.raises(zok.InvalidInputError, match="dimension 128"):
        client.search(np.zeros((1, 64), dtype=np.float32), 5)
    with pytest.raises(zok.ServerError, match="cannot reach"):
        zok.Client("http://127.0.0.1:9", keys, timeout=5)
