import numpy as np
import pytest

import zok

KEK = bytes(range(32))


@pytest.mark.parametrize("kek, file", [(None, "SecKey.bin"), (KEK, "SecKey_sealed.bin")], ids=["plain", "sealed"])
def test_key_directory_serves_every_context(tmp_path, rng, kek, file):
    contexts = [zok.Context(32), zok.Context(64)]
    directory = zok.KeyDirectory(contexts, tmp_path, kek=None if kek is None else bytearray(kek))
    assert not directory.holds_secret_key()
    generated = directory.generate_keys()
    assert directory.holds_secret_key()
    loaded = zok.SecretKey.load(tmp_path / file, kek=kek)
    for context in contexts:
        vector = rng.uniform(-1, 1, context.dimension).astype(np.float32)
        query = zok.Encryptor(context, tmp_path / "EncKey.bin").encrypt(vector)
        for key in (generated, loaded):
            values = zok.Decryptor(context).decrypt_query(query, key)
            np.testing.assert_allclose(values[: context.dimension], vector, atol=1e-4)


def test_sealed_key_needs_its_kek(tmp_path):
    zok.KeyDirectory([zok.Context(32)], tmp_path, kek=KEK).generate_keys()
    with pytest.raises(zok.zokError):
        zok.SecretKey.load(tmp_path / "SecKey_sealed.bin", kek=bytes(32))
    with pytest.raises(zok.InvalidInputError):
        zok.SecretKey.load(tmp_path / "SecKey_sealed.bin", kek=KEK[:16])


def test_key_directory_refuses_unordered_contexts(tmp_path):
    with pytest.raises(zok.InvalidInputError):
        zok.KeyDirectory([zok.Context(64), zok.Context(32)], tmp_path)
