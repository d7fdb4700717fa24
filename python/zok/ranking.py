"""Ranking of decrypted scores."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt


def top_k(
    scores: npt.ArrayLike, k: int, ids: npt.ArrayLike | None = None
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float32]]:
    """The ``k`` highest scores, best first, with their ids.

    ``ids`` names each score (default: its position). Equal scores keep the order of
    their ids, so the ranking does not depend on how scores were split into shards.
    Returns ``(ids, scores)``; fewer than ``k`` when there are fewer scores.
    """
    values = np.asarray(scores, dtype=np.float32).ravel()
    names = np.arange(values.size, dtype=np.int64) if ids is None else np.asarray(ids, dtype=np.int64).ravel()
    if names.shape != values.shape:
        raise ValueError(f"{names.size} ids for {values.size} scores")
    if k < 0:
        raise ValueError("k must not be negative")
    if 0 < k < values.size:
        # Only scores at least as high as the k-th highest can be in the answer.
        kth = np.partition(values, values.size - k)[values.size - k]
        keep = np.flatnonzero(values >= kth)
        values, names = values[keep], names[keep]
    order = np.lexsort((names, -values))[:k]
    return names[order], values[order]
