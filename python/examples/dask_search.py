"""Encrypted top-k search over a database sharded across a local Dask cluster.

    PYTHONPATH=build/python python3 python/examples/dask_search.py \\
        [--items 40000] [--shards 4] [--dimension 128] [--mode BLOCKED] [--queries 5] [--k 10]

Writes a random database of unit vectors as .npy shards into a scratch folder and makes
keys. Then, for one and for two workers, it starts a LocalCluster of worker processes
that talk over loopback only, lets each worker load its shards once, and runs encrypted
queries: the client encrypts, sends the query's bytes, decrypts each shard's scores and
merges the top-k, which must equal the plaintext top-k (up to swaps of scores that lie
within decryption noise of each other). It prints, per query, the time of
each step and the bytes on the wire, and, as the base of projections, the time of one
shard's evaluation and decryption in this process.
"""

import argparse
import tempfile
import time
from pathlib import Path

import distributed
import numpy as np

import zok
from zok.distributed import ShardServer, ShardedSearch, merge_top_k


# Queries at 2^33 and items at 2^23: scores at 2^56, about 100 times finer than at the
# default 2^25 each, and unit vectors keep them below Q / 2.
QUERY_SCALE, ITEM_SCALE, SCORE_SCALE = 2.0**33, 2.0**23, 2.0**56


def unit_rows(rng, count, dimension):
    rows = rng.standard_normal((count, dimension), dtype=np.float32)
    return rows / np.linalg.norm(rows, axis=1, keepdims=True)


def timed(step):
    start = time.perf_counter()
    value = step()
    return value, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--items", type=int, default=40000)
    parser.add_argument("--shards", type=int, default=4)
    parser.add_argument("--dimension", type=int, default=128)
    parser.add_argument("--mode", choices=["FLAT", "BLOCKED"], default="BLOCKED")
    parser.add_argument("--queries", type=int, default=5)
    parser.add_argument("--k", type=int, default=10)
    args = parser.parse_args()
    mode = zok.EvalMode.__members__[args.mode]
    rng = np.random.default_rng(1)

    context = zok.Context(args.dimension, mode)
    pack = zok.KeyPack(context)
    generator = zok.KeyGenerator(context, pack)
    secret = generator.gen_sec_key()
    generator.gen_pub_keys(secret)
    encryptor, decryptor = zok.Encryptor(context, pack), zok.Decryptor(context)
    eval_keys = pack.eval_key_bytes()

    database = unit_rows(rng, args.items, args.dimension)
    vectors = unit_rows(rng, args.queries, args.dimension)
    with tempfile.TemporaryDirectory() as scratch:
        shards = [Path(scratch) / f"shard{i:03}.npy" for i in range(args.shards)]
        for path, rows in zip(shards, np.array_split(database, args.shards)):
            np.save(path, rows)
        print(f"{args.items} items of dimension {args.dimension} in {args.shards} shards, mode {args.mode}; "
              f"evaluation keys {len(eval_keys) / 2**20:.1f} MiB")

        # One process, every shard in turn: the base of the projections.
        local, load = timed(lambda: ShardServer([str(p) for p in shards], eval_keys, mode,
                                                     zok.ParameterPreset.IP0, ITEM_SCALE))
        queries, encrypt = timed(lambda: [encryptor.encrypt(vector, scale=QUERY_SCALE) for vector in vectors])
        encrypt /= len(vectors)
        query = queries[0]
        records, evaluate = timed(lambda: local.search(query.to_bytes()))
        results = [zok.SearchResult.from_bytes(r) for r in records]
        _, decrypt = timed(lambda: [decryptor.decrypt(r, secret, SCORE_SCALE) for r in results])
        per_shard = args.items / args.shards
        print(f"one process: load {load / args.shards:.2f} s per shard; per query and shard of {per_shard:.0f} "
              f"items: evaluate {1e3 * evaluate / args.shards:.1f} ms, decrypt {1e3 * decrypt / args.shards:.2f} ms; "
              f"query {len(query.to_bytes()) / 1024:.0f} KiB, result {len(records[0]) / 1024:.0f} KiB per shard")
        offsets = np.cumsum([0] + local.item_counts()[:-1])
        local_top = merge_top_k(results, offsets, args.k, decryptor, secret, SCORE_SCALE)

        for workers in (1, 2):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                          host="127.0.0.1", dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                search, setup = timed(lambda: ShardedSearch(client, shards, eval_keys, mode, item_scale=ITEM_SCALE))
                steps = np.array([encrypt, 0.0, 0.0])
                for i, (vector, query) in enumerate(zip(vectors, queries)):
                    results, t_search = timed(lambda: search.search(query))
                    (ids, scores), t_merge = timed(
                        lambda: merge_top_k(results, search.offsets, args.k, decryptor, secret, SCORE_SCALE))
                    steps[1:] += (t_search / len(vectors), t_merge / len(vectors))
                    # The same items as the plaintext top-k, up to swaps of scores within decryption noise.
                    plain = database @ vector
                    assert np.allclose(plain[ids], np.sort(plain)[::-1][: args.k], atol=1e-5), (ids, plain[ids])
                    if i == 0:  # the same query bytes as in one process: the very same scores
                        assert np.array_equal(ids, local_top[0]) and np.array_equal(scores, local_top[1])
                print(f"{workers} worker(s): setup {setup:.1f} s; per query {1e3 * steps.sum():.0f} ms = encrypt "
                      f"{1e3 * steps[0]:.0f} + send, evaluate, receive {1e3 * steps[1]:.0f} + decrypt and merge "
                      f"{1e3 * steps[2]:.1f}; top-{args.k} equals the plaintext top-{args.k}")


if __name__ == "__main__":
    main()
