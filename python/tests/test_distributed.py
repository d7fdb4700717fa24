import distributed
import numpy as np
import pytest

import zok
from conftest import make_client
from zok.distributed import ShardServer, ShardedSearch, merge_top_k

DIMENSION = 64
SHARD_SIZES = [700, 500, 900]
K = 10


# Worker processes: a cluster of in-process workers now and then hangs on start or close.
@pytest.fixture(scope="module")
def dask_client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.mark.parametrize("mode", [zok.EvalMode.FLAT, zok.EvalMode.BLOCKED], ids=lambda m: m.name)
def test_distributed_top_k_equals_single_process_and_plaintext(dask_client, tmp_path, mode):
    rng = np.random.default_rng(7)
    database = rng.uniform(-1, 1, (sum(SHARD_SIZES), DIMENSION)).astype(np.float32)
    vector = rng.uniform(-1, 1, DIMENSION).astype(np.float32)
    # The best items, spread over every shard, score 0.5 apart: far beyond decryption noise.
    planted = rng.choice(database.shape[0], K, replace=False)
    database[planted] = np.outer(30 - 0.5 * np.arange(K), vector / (vector @ vector))
    plain_scores = database @ vector
    plain_ids = np.argsort(-plain_scores)[:K]
    assert sorted(plain_ids) == sorted(planted)
    assert len(set(np.searchsorted(np.cumsum(SHARD_SIZES), planted, side="right"))) == len(SHARD_SIZES)

    shards = []
    for i, rows in enumerate(np.split(database, np.cumsum(SHARD_SIZES)[:-1])):
        shards.append(tmp_path / f"shard{i}.npy")
        np.save(shards[-1], rows)

    client = make_client(mode, DIMENSION)
    eval_keys = client.pack.eval_key_bytes()
    query = client.encryptor.encrypt(vector)

    search = ShardedSearch(dask_client, shards, eval_keys, mode)
    offsets = np.cumsum([0] + SHARD_SIZES[:-1])
    assert search.item_count == database.shape[0] and search.offsets.tolist() == offsets.tolist()
    ids, scores = search.top_k(query, K, client.decryptor, client.secret)

    local = ShardServer([str(path) for path in shards], eval_keys, mode, zok.ParameterPreset.IP0)
    records = local.search(query.to_bytes())
    # The thread count changes no byte of the results.
    threaded = ShardServer([str(path) for path in shards], eval_keys, mode, zok.ParameterPreset.IP0, threads=3)
    assert threaded.search(query.to_bytes()) == records
    results = [zok.SearchResult.from_bytes(data) for data in records]
    local_ids, local_scores = merge_top_k(results, offsets, K, client.decryptor, client.secret)
    np.testing.assert_array_equal(ids, local_ids)
    np.testing.assert_array_equal(scores, local_scores)

    whole = zok.Evaluator(zok.Database.from_array(database), eval_keys, mode)
    whole_ids, _ = zok.top_k(client.decryptor.decrypt(whole.search(query), client.secret), K)
    np.testing.assert_array_equal(ids, whole_ids)
    np.testing.assert_array_equal(ids, plain_ids)
    np.testing.assert_allclose(scores, plain_scores[plain_ids], atol=5e-3)
