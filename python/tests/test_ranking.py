import numpy as np
import pytest

from zok import top_k


@pytest.mark.parametrize(
    "scores, ids, k, want_ids, want_scores",
    [
        ([0.1, 0.9, 0.5], None, 2, [1, 2], [0.9, 0.5]),
        ([0.5, 0.9, 0.5, 0.5], [30, 10, 20, 5], 3, [10, 5, 20], [0.9, 0.5, 0.5]),
        ([-3.0, -1.0], [7, 8], 5, [8, 7], [-1.0, -3.0]),
        ([1.0, 2.0], None, 0, [], []),
    ],
    ids=["positions", "ties by id", "k beyond the scores", "k zero"],
)
def test_top_k(scores, ids, k, want_ids, want_scores):
    got_ids, got_scores = top_k(scores, k, ids)
    assert got_ids.tolist() == want_ids
    assert got_scores.tolist() == pytest.approx(want_scores)


def test_top_k_refuses_mismatched_ids():
    with pytest.raises(ValueError):
        top_k([1.0, 2.0], 1, [1])
