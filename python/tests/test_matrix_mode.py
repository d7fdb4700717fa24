"""The matrix mode from Python, item batches decrypted back, and a server's evaluator and a
client's key pack taken straight from a key directory."""
import numpy as np
import pytest

import zok


def test_matrix_mode_round_trip(tmp_path, rng):
    context = zok.Context(32, zok.EvalMode.MM)
    secret = zok.KeyDirectory([context], tmp_path).generate_keys()
    batch = rng.uniform(-1, 1, (4100, 32))  # float64, converted to float32
    items = rng.uniform(-1, 1, (30, 32)).astype(np.float32)
    pack = zok.KeyPack.from_key_directory(context, tmp_path)
    queries = zok.Encryptor(context, pack).encrypt(batch)
    assert [q.item_count for q in queries] == [4096, 4]

    evaluator = zok.Evaluator.from_key_directory(zok.Database.from_array(items), tmp_path, zok.EvalMode.MM)
    decryptor = zok.Decryptor(context)
    results = [evaluator.search(q) for q in queries]
    assert all(r.is_matrix_form and r.item_count == 30 for r in results)
    scores = [decryptor.decrypt_matrix(r, secret, queries=q.item_count) for r, q in zip(results, queries)]
    assert [s.shape for s in scores] == [(4096, 30), (4, 30)] and scores[0].dtype == np.float32
    want = batch.astype(np.float32) @ items.T
    np.testing.assert_allclose(np.vstack(scores), want, atol=1e-3)
    # The byte road serves the same; every query slot comes back without a count.
    again = zok.SearchResult.from_bytes(evaluator.search_bytes(queries[1].to_bytes()))
    full = decryptor.decrypt_matrix(again, secret)
    assert full.shape == (4096, 30)
    np.testing.assert_allclose(full[:4], want[4096:], atol=1e-3)

    with pytest.raises(zok.InvalidInputError, match="decrypt_matrix"):
        decryptor.decrypt(results[0], secret)
    with pytest.raises(zok.InvalidInputError):
        decryptor.decrypt_matrix(results[0], secret, queries=4097)
    with pytest.raises(zok.NotSupportedError):
        zok.Evaluator(zok.Database.from_array(items), None, zok.EvalMode.FLAT)


@pytest.mark.parametrize("mode", [zok.EvalMode.FLAT, zok.EvalMode.BLOCKED], ids=lambda m: m.name)
def test_evaluator_and_key_pack_from_a_key_directory(tmp_path, rng, mode):
    contexts = [zok.Context(32, mode), zok.Context(64, mode)]
    secret = zok.KeyDirectory(contexts, tmp_path).generate_keys()
    context = contexts[1]
    rows = rng.uniform(-1, 1, (50, 64)).astype(np.float32)
    database = zok.Database.from_array(rows)
    pack = zok.KeyPack.from_key_directory(context, tmp_path)
    query = zok.Encryptor(context, pack).encrypt(rng.uniform(-1, 1, 64).astype(np.float32))

    evaluator = zok.Evaluator.from_key_directory(database, tmp_path, mode)
    answer = evaluator.search_bytes(query.to_bytes())
    # The key pack holds the same evaluation keys the evaluator took from EvalKey.bin.
    assert zok.Evaluator(database, pack.eval_key_bytes(), mode).search_bytes(query.to_bytes()) == answer
    decryptor = zok.Decryptor(context)
    vector = decryptor.decrypt_query(query, secret)[:64]
    scores = decryptor.decrypt(zok.SearchResult.from_bytes(answer), secret)
    np.testing.assert_allclose(scores, rows @ vector, atol=1e-2)

    # FLAT keeps evaluation keys per dimension: the directory has none for 128.
    if mode == zok.EvalMode.FLAT:
        with pytest.raises(zok.KeyNotLoadedError):
            zok.Evaluator.from_key_directory(zok.Database.from_array(np.ones((2, 128), np.float32)), tmp_path, mode)


def test_item_batches_decrypt_back_to_their_vectors(rng):
    context = zok.Context(100, zok.EvalMode.BLOCKED)
    pack = zok.KeyPack(context)
    generator = zok.KeyGenerator(context, pack)
    secret = generator.gen_sec_key()
    generator.gen_pub_keys(secret)
    vectors = rng.uniform(-1, 1, (250, 100)).astype(np.float32)
    batch = zok.Encryptor(context, pack).encrypt(vectors, zok.EncodeType.ITEM)
    decryptor = zok.Decryptor(context)
    back = np.vstack([decryptor.decrypt_items(q, secret) for q in batch])
    np.testing.assert_allclose(back, vectors, atol=1e-3)
    with pytest.raises(zok.DecryptionError):
        decryptor.decrypt_items(zok.Encryptor(context, pack).encrypt(vectors[0]), secret)
