"""Client of an encrypted vector search.

Vectors (NumPy float32 arrays) are encrypted into queries that a server scores against
its data without seeing them; the encrypted scores that come back are decrypted here.
Every error the library raises itself is a subclass of :class:`zokError`.
"""

from ._zok import (
    Context,
    Database,
    DecryptionError,
    Decryptor,
    DeviceType,
    EncodeType,
    EncryptionError,
    Encryptor,
    EvalMode,
    Evaluator,
    FileNotFoundError,
    InvalidAccessError,
    InvalidInputError,
    KeyDirectory,
    KeyGenerator,
    KeyGenProgress,
    KeyGenStep,
    KeyNotLoadedError,
    KeyPack,
    NotSupportedError,
    ParameterPreset,
    Query,
    SearchResult,
    SecretKey,
    make_multi_context,
    zokError,
)
from .client import Client, ServerError
from .ranking import top_k

__all__ = [
    "Client",
    "ServerError",
    "Context",
    "Database",
    "DecryptionError",
    "Decryptor",
    "DeviceType",
    "EncodeType",
    "EncryptionError",
    "Encryptor",
    "EvalMode",
    "Evaluator",
    "FileNotFoundError",
    "InvalidAccessError",
    "InvalidInputError",
    "KeyDirectory",
    "KeyGenerator",
    "KeyGenProgress",
    "KeyGenStep",
    "KeyNotLoadedError",
    "KeyPack",
    "NotSupportedError",
    "ParameterPreset",
    "Query",
    "SearchResult",
    "SecretKey",
    "make_multi_context",
    "top_k",
    "zokError",
]
