"""Client of a `zok serve` search server, on the standard library's HTTP client.

The server holds the database and scores encrypted queries; it never sees the vectors
nor the scores. This client encrypts with the key directory's encryption key, sends the
queries, and decrypts and ranks the answers with its secret key.
"""

from __future__ import annotations

import json
import os
import urllib.error
import urllib.request
from concurrent.futures import ThreadPoolExecutor
from typing import Optional, Union

import numpy as np
import numpy.typing as npt

from . import _zok

class ServerError(_zok.zokError):
    """The server refused a request or could not be reached; the message says why."""


class Client:
    """Searches the server at `url` (http://HOST:PORT) with the keys in `keys`.

    `keys` is a key directory made by `zok keygen` or KeyDirectory (EncKey.bin and the
    secret key; `kek` unseals a sealed one). Queries are encrypted at 2^query_scale_bits
    and scores decrypted at that times the item scale the server reports; up to
    `workers` requests are in flight at once. Where the server offers compact answers
    (FLAT and BLOCKED), queries travel seeded and answers compact unless `full_forms`.
    """

    def __init__(
        self,
        url: str,
        keys: Union[str, os.PathLike],
        *,
        kek: Optional[bytes] = None,
        query_scale_bits: int = 33,
        workers: int = 4,
        timeout: float = 600.0,
        full_forms: bool = False,
    ) -> None:
        self._url = url.rstrip("/")
        self._timeout = timeout
        self._workers = workers
        self._query_scale = float(2**query_scale_bits)
        info = self.info()
        self._compact = "compact" in info.get("answers", []) and not full_forms
        self._search_path = (f"/v1/search?answer=compact&query_scale_bits={query_scale_bits}" if self._compact
                             else "/v1/search")
        self._items = int(info["items"])
        self._item_scale = float(2 ** int(info["item_scale_bits"]))
        self._mode = _zok.EvalMode.__members__[info["mode"]]
        self._dimension = int(info["dimension"])
        preset = _zok.ParameterPreset.__members__[info["preset"]]
        self._context = _zok.Context(self._dimension, self._mode, preset)
        directory = os.fspath(keys)
        pack = _zok.KeyPack(self._context)
        pack.load_enc_key(os.path.join(directory, "EncKey.bin"))
        self._encryptor = _zok.Encryptor(self._context, pack)
        self._decryptor = _zok.Decryptor(self._context)
        sealed = os.path.join(directory, "SecKey_sealed.bin")
        secret = sealed if os.path.exists(sealed) else os.path.join(directory, "SecKey.bin")
        self._secret = _zok.SecretKey.load(secret, kek)

    def info(self) -> dict:
        """What the server serves: mode, preset, dimension, items, item_scale_bits, version and
        (FLAT and BLOCKED) the answer forms it offers."""
        return json.loads(self._call("GET", "/v1/info"))

    def search(self, vectors: npt.ArrayLike, k: int) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float32]]:
        """The `k` best items of each vector (rows of a 2-D array, or one 1-D vector):
        ids (int64) and scores (float32) of shape (queries, k), best first."""
        array = np.asarray(vectors, dtype=np.float32)
        if array.ndim == 1:
            array = array[np.newaxis, :]
        if array.ndim != 2 or array.shape[1] != self._dimension:
            raise _zok.InvalidInputError(
                f"the server's vectors have dimension {self._dimension}; got an array of shape {array.shape}")
        k = min(int(k), self._items)
        scores = self._scores_matrices(array) if self._mode == _zok.EvalMode.MM else self._scores_each(array)
        ids = np.argsort(-scores, axis=1, kind="stable")[:, :k]
        return ids.astype(np.int64), np.take_along_axis(scores, ids, axis=1)

    def _scores_each(self, array: np.ndarray) -> np.ndarray:
        # One query per request, `workers` requests in flight.
        def scores(vector: np.ndarray) -> np.ndarray:
            if self._compact:
                query = self._encryptor.encrypt_compact(vector, self._secret, scale=self._query_scale)
            else:
                query = self._encryptor.encrypt(vector, level=0, scale=self._query_scale)
            result = _zok.SearchResult.from_bytes(self._call("POST", self._search_path, query.to_bytes()))
            return self._decryptor.decrypt(result, self._secret, self._query_scale * self._item_scale)[:self._items]

        with ThreadPoolExecutor(self._workers) as pool:
            return np.vstack(list(pool.map(scores, array)))

    def _scores_matrices(self, array: np.ndarray) -> np.ndarray:
        # MM: up to 4096 vectors in one query matrix per request; the matrices carry their scale.
        rows = []
        for query in self._encryptor.encrypt(array, level=0, scale=self._query_scale):
            result = _zok.SearchResult.from_bytes(self._call("POST", "/v1/search", query.to_bytes()))
            rows.append(self._decryptor.decrypt_matrix(result, self._secret, queries=query.item_count))
        return np.vstack(rows)

    def _call(self, method: str, path: str, body: Optional[bytes] = None) -> bytes:
        request = urllib.request.Request(self._url + path, data=body, method=method)
        if body is not None:
            request.add_header("Content-Type", "application/octet-stream")
        try:
            with urllib.request.urlopen(request, timeout=self._timeout) as response:
                return response.read()
        except urllib.error.HTTPError as e:
            raise ServerError(f"the server answered {e.code}: {_error_message(e.read())}") from None
        except urllib.error.URLError as e:
            raise ServerError(f"cannot reach {self._url}: {e.reason}") from None


def _error_message(body: bytes) -> str:
    try:
        return str(json.loads(body)["error"])
    except (ValueError, KeyError, TypeError):
        return body[:200].decode("utf-8", "replace")

