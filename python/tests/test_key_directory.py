import re
import shutil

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
    with pytest.raises(zok.KeyNotLoadedError, match="holds a sealed secret key: give its key-encryption key .* kek="):
        zok.SecretKey.load(tmp_path / "SecKey_sealed.bin")
    with pytest.raises(zok.zokError):
        zok.SecretKey.load(tmp_path / "SecKey_sealed.bin", kek=bytes(32))
    with pytest.raises(zok.InvalidInputError):
        zok.SecretKey.load(tmp_path / "SecKey_sealed.bin", kek=KEK[:16])


def test_key_directory_refuses_unordered_contexts(tmp_path):
    with pytest.raises(zok.InvalidInputError):
        zok.KeyDirectory([zok.Context(64), zok.Context(32)], tmp_path)


def test_key_directory_reports_each_step(tmp_path):
    reports = []
    zok.KeyDirectory([zok.Context(32), zok.Context(64)], tmp_path).generate_keys(progress=reports.append)
    assert [(r.step, r.name, r.dimension) for r in reports] == [
        (zok.KeyGenStep.EVALUATION_KEYS, "ZOKKeys32.bin", 32),
        (zok.KeyGenStep.EVALUATION_KEYS, "ZOKKeys64.bin", 64),
        (zok.KeyGenStep.FILE, "EvalKey.bin", 0),
        (zok.KeyGenStep.FILE, "EncKey.bin", 0),
        (zok.KeyGenStep.FILE, "SecKey.bin", 0),
    ]
    assert [(r.steps_done, r.steps_total) for r in reports] == [(i, 5) for i in range(1, 6)]
    size = (tmp_path / "EvalKey.bin").stat().st_size
    assert all(r.eval_key_bytes_total == size for r in reports)
    assert reports[0].eval_key_bytes_done < reports[1].eval_key_bytes_done < size == reports[-1].eval_key_bytes_done


class Stop(Exception):
    pass


def test_progress_that_raises_stops_the_generation(tmp_path):
    (tmp_path / "SecKey.bin").write_bytes(b"previous key")
    directory = zok.KeyDirectory([zok.Context(32), zok.Context(64)], tmp_path)

    def stop(report):
        raise Stop(report.name)

    with pytest.raises(Stop, match="ZOKKeys32.bin"):
        directory.generate_keys(progress=stop)
    with pytest.raises(zok.InvalidAccessError, match="already being generated"):
        directory.generate_keys(progress=lambda report: directory.generate_keys())
    assert sorted(p.name for p in tmp_path.iterdir()) == ["SecKey.bin"]
    assert (tmp_path / "SecKey.bin").read_bytes() == b"previous key"
    with pytest.raises(TypeError):
        directory.generate_keys(progress=3)
    directory.generate_keys()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["EncKey.bin", "EvalKey.bin", "KeyManifest.json", "SecKey.bin"]


@pytest.mark.parametrize("name", ["SecKey.bin", "SecKey_sealed.bin", "SecKeyD16.bin", "SecKeyD16_sealed.bin"])
@pytest.mark.parametrize("kek", [None, KEK], ids=["plain", "sealed"])
def test_every_secret_key_name_is_held_and_kept(tmp_path, name, kek):
    (tmp_path / name).write_bytes(b"someone's key")
    directory = zok.KeyDirectory([zok.Context(32)], tmp_path, kek=kek)
    assert directory.holds_secret_key()
    with pytest.raises(zok.InvalidAccessError, match=rf"already holds a secret key \({name}\)"):
        directory.generate_keys(replace=False)
    assert [p.name for p in tmp_path.iterdir()] == [name]
    assert (tmp_path / name).read_bytes() == b"someone's key"


@pytest.fixture(scope="module")
def key_set(tmp_path_factory):
    directory = tmp_path_factory.mktemp("set") / "keys"
    zok.KeyDirectory([zok.Context(32)], directory).generate_keys()
    return directory


@pytest.mark.parametrize("name, read", [
    ("EncKey.bin", lambda d: zok.Encryptor(zok.Context(32), d / "EncKey.bin")),
    ("EvalKey.bin", lambda d: zok.KeyPack.from_key_directory(zok.Context(32), d)),
    ("SecKey.bin", lambda d: zok.SecretKey.load(d / "SecKey.bin")),
])
def test_a_flipped_bit_in_a_key_file_is_named(tmp_path, key_set, name, read):
    keys = tmp_path / "keys"
    shutil.copytree(key_set, keys)
    data = bytearray((keys / name).read_bytes())
    data[len(data) // 2] ^= 0x10
    (keys / name).write_bytes(bytes(data))
    with pytest.raises(zok.InvalidInputError, match=re.escape(f"{keys / name} does not match its SHA-256 in")):
        read(keys)
    (keys / "KeyManifest.json").unlink()  # a set made before manifests is read unchecked
    read(keys)
