"""Sharded encrypted search on one Dask worker process against two.

Run with the built package on the path, e.g.
    PYTHONPATH=build/python python3 bench/dask/sharded_speedup.py [items] [dimension] [queries]
It writes the database as two .npy shards, serves them from a LocalCluster of one
worker and then of two (one thread each, each search on one thread), times the same
encrypted queries through both and prints the seconds per query and their ratio. Both
clusters must return the same bytes. Measure on an otherwise idle machine.
"""

from __future__ import annotations

import sys
import tempfile
import time
from pathlib import Path

import distributed
import numpy as np

import zok
from zok.distributed import ShardedSearch


def seconds_per_query(workers: int, shards: list[Path], eval_keys: bytes, queries: list[zok.Query]):
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        search = ShardedSearch(client, shards, eval_keys, zok.EvalMode.FLAT, threads_per_worker=1)
        search.search(queries[0])  # warm-up: every worker has run once
        start = time.perf_counter()
        results = [search.search(query) for query in queries]
        elapsed = (time.perf_counter() - start) / len(queries)
    return elapsed, [[r.to_bytes() for r in result] for result in results]


def main() -> None:
    items = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
    dimension = int(sys.argv[2]) if len(sys.argv) > 2 else 128
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    rng = np.random.default_rng(1)
    context = zok.Context(dimension, zok.EvalMode.FLAT)
    pack = zok.KeyPack(context)
    generator = zok.KeyGenerator(context, pack)
    generator.gen_pub_keys(generator.gen_sec_key())
    encryptor = zok.Encryptor(context, pack)
    queries = [encryptor.encrypt(rng.uniform(-1, 1, dimension).astype(np.float32)) for _ in range(count)]
    with tempfile.TemporaryDirectory() as folder:
        shards = []
        for i, rows in enumerate(np.array_split(rng.uniform(-1, 1, (items, dimension)).astype(np.float32), 2)):
            shards.append(Path(folder) / f"shard{i}.npy")
            np.save(shards[-1], rows)
        one, bytes_one = seconds_per_query(1, shards, pack.eval_key_bytes(), queries)
        two, bytes_two = seconds_per_query(2, shards, pack.eval_key_bytes(), queries)
    if bytes_one != bytes_two:
        sys.exit("one and two workers returned different results")
    print(f"{items} x {dimension}, {count} queries: one worker {one * 1e3:.1f} ms/query, "
          f"two workers {two * 1e3:.1f} ms/query, speed-up {one / two:.2f}x")


if __name__ == "__main__":
    main()
