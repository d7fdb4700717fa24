import pickle
import threading

import numpy as np
import pytest

import zok
from conftest import DIMENSION, make_client

# Largest error of a decrypted value at the default scale 2^25.
TOLERANCE = 1e-4


def decrypted(client, query):
    values = client.decryptor.decrypt_query(query, client.secret)
    assert values.dtype == np.float32 and values.shape == (4096,)
    np.testing.assert_allclose(values[DIMENSION:], 0, atol=TOLERANCE)
    return values[:DIMENSION]


@pytest.mark.parametrize("level", [0, 1])
def test_query_round_trip_through_bytes(client, rng, level):
    vector = rng.uniform(-1, 1, DIMENSION).astype(np.float32)
    query = client.encryptor.encrypt(vector, level=level)
    assert (query.level, query.dimension) == (level, DIMENSION)
    received = zok.Query.from_bytes(query.to_bytes())
    assert received.to_bytes() == query.to_bytes()
    np.testing.assert_allclose(decrypted(client, received), vector, atol=TOLERANCE)


def test_batch_encrypts_rows_in_order(client, rng):
    vectors = rng.uniform(-1, 1, (3, DIMENSION)).astype(np.float32)
    queries = client.encryptor.encrypt(vectors, zok.EncodeType.ITEM)
    counts = [query.item_count for query in queries]
    # FLAT: one query per row; BLOCKED: rows packed into groups of power-of-two sizes.
    assert counts == ([1, 1, 1] if client.context.eval_mode == zok.EvalMode.FLAT else [1, 2])
    received = zok.Query.list_from_bytes(zok.Query.list_to_bytes(queries))
    # The first row of each group sits where a single vector would.
    for query, first in zip(received, np.cumsum([0] + counts[:-1])):
        np.testing.assert_allclose(decrypted(client, query), vectors[first], atol=TOLERANCE)


CONVERTIBLE = {
    "float64": lambda v: v.astype(np.float64),
    "int32": lambda v: np.rint(v * 10).astype(np.int32),
    "strided view": lambda v: np.repeat(v, 2)[::2],
    "list": lambda v: v.tolist(),
}


@pytest.mark.parametrize("convert", CONVERTIBLE.values(), ids=CONVERTIBLE.keys())
def test_other_inputs_are_converted_to_float32(client, rng, convert):
    vector = rng.uniform(-1, 1, DIMENSION).astype(np.float32)
    given = convert(vector)
    expected = np.asarray(given, dtype=np.float32)
    np.testing.assert_allclose(decrypted(client, client.encryptor.encrypt(given)), expected, atol=TOLERANCE)


def test_fortran_ordered_batch_keeps_rows(client, rng):
    # Two rows make two queries of one vector each in both modes.
    vectors = np.asfortranarray(rng.uniform(-1, 1, (2, DIMENSION)))
    for query, vector in zip(client.encryptor.encrypt(vectors, zok.EncodeType.ITEM), vectors):
        np.testing.assert_allclose(decrypted(client, query), vector, atol=TOLERANCE)


REFUSED = {
    "complex": np.ones(DIMENSION, dtype=np.complex64),
    "strings": np.array(["1.0"] * DIMENSION),
    "objects": np.array([object()] * DIMENSION),
    "booleans": np.ones(DIMENSION, dtype=bool),
    "ragged": [[1.0] * DIMENSION, [1.0]],
    "scalar": np.float32(1.0),
    "3-D": np.ones((1, 1, DIMENSION), dtype=np.float32),
    "empty": np.ones((0, DIMENSION), dtype=np.float32),
    "short": np.ones(DIMENSION - 1, dtype=np.float32),
    "long": np.ones(DIMENSION + 1, dtype=np.float32),
    "NaN": np.where(np.arange(DIMENSION) == 7, np.nan, 1.0).astype(np.float32),
    "infinity": np.where(np.arange(DIMENSION) == 7, -np.inf, 1.0).astype(np.float32),
    "beyond float32": np.full(DIMENSION, 1e39),
}


@pytest.mark.parametrize("vectors", REFUSED.values(), ids=REFUSED.keys())
def test_bad_arrays_are_refused(client, vectors):
    with pytest.raises(zok.InvalidInputError):
        client.encryptor.encrypt(vectors)


@pytest.mark.parametrize("cut", [lambda b: b[:-1], lambda b: b[: len(b) // 2], lambda b: b + b"\0"],
                         ids=["last byte missing", "half", "trailing byte"])
def test_damaged_bytes_are_refused(client, cut):
    data = client.encryptor.encrypt(np.ones(DIMENSION)).to_bytes()
    with pytest.raises(zok.InvalidInputError):
        zok.Query.from_bytes(cut(data))


def test_queries_pickle_and_secret_keys_do_not(client):
    query = client.encryptor.encrypt(np.ones(DIMENSION))
    assert pickle.loads(pickle.dumps(query)).to_bytes() == query.to_bytes()
    with pytest.raises(TypeError):
        pickle.dumps(client.secret)


def test_key_pack_bytes_and_files_carry_the_keys(client, tmp_path, rng):
    vector = rng.uniform(-1, 1, DIMENSION)
    restored = zok.KeyPack.from_bytes(client.context, client.pack.to_bytes())
    assert restored.to_bytes() == client.pack.to_bytes()

    client.pack.save_enc_key(tmp_path / "EncKey.bin")
    client.pack.save_eval_key(tmp_path / "ZOKKeys.bin")
    loaded = zok.KeyPack.load(client.context, tmp_path)
    partly = zok.KeyPack(client.context)
    partly.load_enc_key(client.pack.enc_key_bytes())
    for key in (restored, loaded, partly, tmp_path / "EncKey.bin"):
        query = zok.Encryptor(client.context, key).encrypt(vector)
        np.testing.assert_allclose(decrypted(client, query), vector, atol=TOLERANCE)
    with pytest.raises(zok.InvalidInputError):
        zok.KeyPack.from_bytes(client.context, client.pack.to_bytes() + b"\0")


def test_seed_reproduces_keys():
    seed = bytes(range(64))
    first, second = (make_client(zok.EvalMode.FLAT, 32, seed) for _ in range(2))
    assert first.pack.enc_key_bytes() == second.pack.enc_key_bytes()
    assert first.pack.enc_key_bytes() != make_client(zok.EvalMode.FLAT, 32).pack.enc_key_bytes()


def test_shared_encryptor_serves_threads(client, rng):
    vectors = rng.uniform(-1, 1, (8, DIMENSION)).astype(np.float32)
    queries = [None] * len(vectors)

    def encrypt(i):
        queries[i] = client.encryptor.encrypt(vectors[i])

    threads = [threading.Thread(target=encrypt, args=(i,)) for i in range(len(vectors))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for query, vector in zip(queries, vectors):
        np.testing.assert_allclose(decrypted(client, query), vector, atol=TOLERANCE)


ERRORS = [
    (lambda c: zok.Context(5000), zok.InvalidInputError),
    (lambda c: zok.Context(DIMENSION, device=zok.DeviceType.GPU), zok.NotSupportedError),
    (lambda c: zok.Encryptor(c.context).encrypt(np.ones(DIMENSION)), zok.EncryptionError),
    (lambda c: zok.Encryptor(c.context, "/nonexistent/EncKey.bin"), zok.FileNotFoundError),
    (lambda c: zok.SecretKey.load("/nonexistent/SecKey.bin"), zok.FileNotFoundError),
    (lambda c: zok.SecretKey.load("/nonexistent/SecKey_sealed.bin", kek=bytes(31)), zok.InvalidInputError),
    (lambda c: zok.Query.from_bytes("not bytes"), zok.InvalidInputError),
    (lambda c: c.encryptor.encrypt(np.ones(DIMENSION), scale=0.5), zok.InvalidInputError),
    (lambda c: zok.KeyPack(c.context).enc_key_bytes(), zok.KeyNotLoadedError),
]


@pytest.mark.parametrize("call, error", ERRORS, ids=[e.__name__ for _, e in ERRORS])
def test_library_errors_arrive_as_their_classes(client, call, error):
    assert issubclass(error, zok.zokError) and issubclass(zok.zokError, RuntimeError)
    with pytest.raises(error) as raised:
        call(client)
    assert not str(raised.value).startswith("[")
