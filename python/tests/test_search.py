import numpy as np
import pytest

import zok
from conftest import DIMENSION

TOLERANCE = 5e-3  # of a score: a product of two values at scale 2^25 each


def test_scores_match_plaintext_inner_products(client, rng):
    database = rng.uniform(-1, 1, (300, DIMENSION)).astype(np.float32)
    evaluator = zok.Evaluator(zok.Database.from_array(database), client.pack.eval_key_bytes(),
                              client.context.eval_mode)
    vector = rng.uniform(-1, 1, DIMENSION).astype(np.float32)
    query = client.encryptor.encrypt(vector)

    result = evaluator.search(query)
    assert result.item_count == 300
    scores = client.decryptor.decrypt(result, client.secret)
    np.testing.assert_allclose(scores, database @ vector, atol=TOLERANCE)

    # The byte form gives the same result record as the object form.
    received = zok.SearchResult.from_bytes(evaluator.search_bytes(query.to_bytes()))
    np.testing.assert_array_equal(client.decryptor.decrypt(received, client.secret), scores)


def test_evaluator_refuses_foreign_queries(client, rng):
    database = zok.Database.from_array(rng.uniform(-1, 1, (10, DIMENSION)))
    evaluator = zok.Evaluator(database, client.pack.eval_key_bytes(), client.context.eval_mode)
    other = zok.Context(DIMENSION // 2, client.context.eval_mode)
    with pytest.raises(zok.InvalidInputError):
        evaluator.search(zok.Encryptor(other, client.pack).encrypt(np.ones(DIMENSION // 2)))
    with pytest.raises(zok.InvalidInputError):
        zok.Evaluator(database, client.pack.eval_key_bytes() + b"\0", client.context.eval_mode)


def test_database_files(tmp_path, rng):
    rows = rng.uniform(-1, 1, (4, 8)).astype(np.float32)
    np.save(tmp_path / "rows.npy", rows)
    zok.Database.from_array(rows).save(tmp_path / "rows.zvdb")
    for database in (zok.Database.read_npy(tmp_path / "rows.npy"), zok.Database.open(tmp_path / "rows.zvdb")):
        assert (database.count, database.dimension) == (4, 8)
    # NumPy's default float64 is converted exactly; NaN and integers are refused.
    np.save(tmp_path / "wide.npy", rows.astype(np.float64))
    zok.Database.read_npy(tmp_path / "wide.npy").save(tmp_path / "wide.zvdb")
    assert (tmp_path / "wide.zvdb").read_bytes() == (tmp_path / "rows.zvdb").read_bytes()
    for name, bad in (("nan.npy", np.full((2, 2), np.nan)), ("int.npy", np.ones((2, 2), np.int32))):
        np.save(tmp_path / name, bad)
        with pytest.raises(zok.InvalidInputError):
            zok.Database.read_npy(tmp_path / name)


def test_larger_query_scale_gives_finer_scores(client, rng):
    # Unit vectors keep scores at scale 2^33 * 2^23 = 2^56 below Q / 2.
    database = rng.standard_normal((300, DIMENSION)).astype(np.float32)
    database /= np.linalg.norm(database, axis=1, keepdims=True)
    vector = database[7]
    evaluator = zok.Evaluator(zok.Database.from_array(database), client.pack.eval_key_bytes(),
                              client.context.eval_mode, item_scale=2.0**23)
    result = evaluator.search(client.encryptor.encrypt(vector, scale=2.0**33))
    scores = client.decryptor.decrypt(result, client.secret, scale=2.0**56)
    np.testing.assert_allclose(scores, database @ vector, atol=1e-5)


def test_compact_forms(client, rng):
    # A seeded query and a compact answer: half the query bytes, about a third of the answer's,
    # and the scores of the full forms within the error asked of the switch.
    database = rng.standard_normal((300, DIMENSION)).astype(np.float32)
    database /= np.linalg.norm(database, axis=1, keepdims=True)
    evaluator = zok.Evaluator(zok.Database.from_array(database), client.pack.eval_key_bytes(),
                              client.context.eval_mode, item_scale=2.0**23)
    vector = database[11]
    full_query = client.encryptor.encrypt(vector, scale=2.0**33)
    query = client.encryptor.encrypt_compact(vector, client.secret, scale=2.0**33)
    assert len(query.to_bytes()) < 0.51 * len(full_query.to_bytes())  # b and a 32-byte seed per block

    result = evaluator.search_compact(query, 2.0**33, max_score_error=1e-5)
    full = evaluator.search(query)
    assert result.is_compact_form and not full.is_compact_form
    assert 3 * len(result.to_bytes()) < len(full.to_bytes())
    scores = client.decryptor.decrypt(zok.SearchResult.from_bytes(result.to_bytes()), client.secret, scale=2.0**56)
    np.testing.assert_allclose(scores, client.decryptor.decrypt(full, client.secret, scale=2.0**56), atol=1e-5)
    assert np.argmax(scores) == 11
