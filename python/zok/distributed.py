"""Encrypted search over a plaintext database sharded across a Dask cluster.

The database lies in .npy shards (2-D float32, one vector per row). Each worker serves
the shards given to it: it loads them once, with the client's evaluation keys, into
reference evaluators, and scores every encrypted query it receives against them. The
client sends the query's bytes, decrypts each shard's encrypted scores itself and merges
one global top-k. Workers never see a secret key, a plaintext query or a plaintext score.
"""

from __future__ import annotations

import os
from typing import Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from ._zok import Database, Decryptor, EvalMode, Evaluator, ParameterPreset, Query, SearchResult, SecretKey
from .ranking import top_k

PathLike = Union[str, "os.PathLike[str]"]


class ShardServer:
    """The shards of one worker, held as evaluators for the life of the actor."""

    def __init__(
        self,
        shards: Sequence[str],
        eval_keys: bytes,
        mode: EvalMode,
        preset: ParameterPreset,
        item_scale: Optional[float] = None,
        threads: int = 0,
    ):
        """``threads``: the threads each search uses (0: one per hardware thread)."""
        self._evaluators = [
            Evaluator(Database.read_npy(path), eval_keys, mode, preset, item_scale) for path in shards
        ]
        for evaluator in self._evaluators:
            evaluator.threads = threads

    def item_counts(self) -> list[int]:
        """Vectors per shard, in the order the shards were given."""
        return [evaluator.item_count for evaluator in self._evaluators]

    def search(self, query: bytes) -> list[bytes]:
        """One search-result record per shard for the query record."""
        return [evaluator.search_bytes(query) for evaluator in self._evaluators]


class ShardedSearch:
    """Encrypted search over database shards spread across the workers of a Dask client.

    Shard i goes to worker i mod W (workers in address order); its path must name the file
    as that worker sees it. Item ids are global: the rows of shard 0, then those of shard 1,
    and so on.
    """

    def __init__(
        self,
        client,
        shards: Sequence[PathLike],
        eval_keys: bytes,
        mode: EvalMode = EvalMode.FLAT,
        preset: ParameterPreset = ParameterPreset.IP0,
        item_scale: Optional[float] = None,
        threads_per_worker: Optional[int] = None,
    ):
        """Starts one ShardServer actor per worker; each loads its shards once.

        ``eval_keys`` are the client's evaluation keys (``KeyPack.eval_key_bytes()``), the
        only key material the workers receive; ``item_scale`` is the evaluators' (see
        ``Evaluator``). Each worker's searches run on ``threads_per_worker`` threads, by
        default the worker's own thread count (its ``nthreads``), so that the workers of a
        machine share its cores instead of each taking them all.
        """
        paths = [os.fspath(path) for path in shards]
        if not paths:
            raise ValueError("no shards to search")
        info = client.scheduler_info()["workers"]
        workers = sorted(info)
        keys = client.scatter(eval_keys, broadcast=True)  # sent once to each worker, not in every task
        self._placement: list[tuple[object, list[int]]] = []  # (actor, global shard numbers)
        futures = []
        for w, address in enumerate(workers):
            numbers = list(range(w, len(paths), len(workers)))
            if not numbers:
                continue
            future = client.submit(
                ShardServer, [paths[i] for i in numbers], keys, mode, preset, item_scale,
                threads_per_worker if threads_per_worker is not None else info[address]["nthreads"],
                actor=True, workers=[address], pure=False,
            )
            futures.append((future, numbers))
        for future, numbers in futures:
            self._placement.append((future.result(), numbers))
        counts = [0] * len(paths)
        for actor, numbers in self._placement:
            for number, count in zip(numbers, actor.item_counts().result()):
                counts[number] = count
        self._offsets = np.concatenate(([0], np.cumsum(counts)[:-1])).astype(np.int64)
        self._counts = counts

    @property
    def item_count(self) -> int:
        """Vectors in all shards together."""
        return int(sum(self._counts))

    @property
    def offsets(self) -> npt.NDArray[np.int64]:
        """Global id of the first item of each shard."""
        return self._offsets.copy()

    def search(self, query: Query) -> list[SearchResult]:
        """The encrypted scores of every shard, in shard order."""
        record = query.to_bytes()
        pending = [(actor.search(record), numbers) for actor, numbers in self._placement]
        results: list[SearchResult | None] = [None] * len(self._counts)
        for future, numbers in pending:
            for number, data in zip(numbers, future.result()):
                results[number] = SearchResult.from_bytes(data)
        return results  # type: ignore[return-value]

    def top_k(
        self, query: Query, k: int, decryptor: Decryptor, secret_key: SecretKey, scale: Optional[float] = None
    ) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float32]]:
        """Global ids and scores of the ``k`` best items, best first.

        The shards' results are decrypted here, with the caller's key, in this process;
        ``scale`` is the decryption's (see ``Decryptor.decrypt``).
        """
        return merge_top_k(self.search(query), self._offsets, k, decryptor, secret_key, scale)


def merge_top_k(
    results: Sequence[SearchResult],
    offsets: npt.ArrayLike,
    k: int,
    decryptor: Decryptor,
    secret_key: SecretKey,
    scale: Optional[float] = None,
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float32]]:
    """Decrypts each shard's result and merges one top-k; shard i's items are numbered from offsets[i].

    ``scale`` is the decryption's (see ``Decryptor.decrypt``)."""
    best_ids, best_scores = np.empty(0, np.int64), np.empty(0, np.float32)
    for result, offset in zip(results, np.asarray(offsets, dtype=np.int64)):
        scores = decryptor.decrypt(result, secret_key, scale)
        ids, scores = top_k(scores, k, offset + np.arange(scores.size, dtype=np.int64))
        best_ids, best_scores = top_k(np.concatenate((best_scores, scores)), k, np.concatenate((best_ids, ids)))
    return best_ids, best_scores
