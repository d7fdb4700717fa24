from dataclasses import dataclass

import numpy as np
import pytest

import zok

DIMENSION = 100


@dataclass
class Client:
    context: zok.Context
    pack: zok.KeyPack
    secret: zok.SecretKey
    encryptor: zok.Encryptor
    decryptor: zok.Decryptor


def make_client(mode: zok.EvalMode, dimension: int = DIMENSION, seed: bytes | None = None) -> Client:
    context = zok.Context(dimension, mode)
    pack = zok.KeyPack(context)
    generator = zok.KeyGenerator(context, pack, seed)
    secret = generator.gen_sec_key()
    generator.gen_pub_keys(secret)
    return Client(context, pack, secret, zok.Encryptor(context, pack), zok.Decryptor(context))


@pytest.fixture(scope="session", params=[zok.EvalMode.FLAT, zok.EvalMode.BLOCKED], ids=lambda m: m.name)
def client(request) -> Client:
    return make_client(request.param)


@pytest.fixture
def rng() -> np.random.Generator:
    return np.random.default_rng(20261216)
