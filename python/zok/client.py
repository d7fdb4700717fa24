"""Client of a `zok serve` search server, on the standard library's HTTP client.

The server holds the database and scores encrypted queries; it never sees the vectors
nor the scores. This client encrypts with the key directory's encryption key, sends the
queries, and decrypts and ranks the answers with its secret key.
"""

from __future__ import annotations

import json
import os
import socket
import ssl
import urllib.error
import urllib.parse
import urllib.request
import warnings
from concurrent.futures import ThreadPoolExecutor
from typing import Optional, Union

import numpy as np
import numpy.typing as npt

from . import _zok

# A matrix-mode query holds up to this many vectors.
_MATRIX_SLOTS = 4096

class ServerError(_zok.zokError):
    """The server refused a request or could not be reached, or answered beyond what the
    client accepts; the message says why."""


# The largest values accepted from /v1/info, as the `zok search` client's.
MAX_DIMENSION = 1 << 20
MAX_ITEMS = 1 << 32
MAX_ITEM_SCALE_BITS = 62
_INFO_LIMIT = 64 << 10
_SCORES_PER_CIPHERTEXT = 4096
_CIPHERTEXT_BYTES = 2 * 4096 * 8 * 2 + (4 << 10)
_FRAMING_BYTES = 64 << 10


def answer_limit(info: dict, queries: int) -> int:
    """The most bytes an answer to `queries` queries can hold: one ring ciphertext (both
    primes, with room for headers) per 4096 scores, `items` scores per query or
    items x 4096 in the matrix mode."""
    scores = info["items"] * (_SCORES_PER_CIPHERTEXT if info["mode"] == "MM" else 1)
    return (scores // _SCORES_PER_CIPHERTEXT + 2) * _CIPHERTEXT_BYTES * max(1, queries) + _FRAMING_BYTES


def validated_info(info: object) -> dict:
    """/v1/info's values checked: known mode and preset, dimension, item count and item
    scale in range; ServerError names the first that is not."""
    if not isinstance(info, dict):
        raise ServerError("the server's /v1/info is not a JSON object")
    ranges = {"dimension": (1, MAX_DIMENSION), "items": (1, MAX_ITEMS), "item_scale_bits": (0, MAX_ITEM_SCALE_BITS)}
    for name, (low, high) in ranges.items():
        value = info.get(name)
        if type(value) is not int or not low <= value <= high:
            raise ServerError(f"the server reports {name} {value!r}, outside {low} .. {high}")
    if info.get("mode") not in ("FLAT", "BLOCKED", "MM"):
        raise ServerError(f"the server reports the unknown mode {info.get('mode')!r}")
    if info.get("preset") not in _zok.ParameterPreset.__members__:
        raise ServerError(f"the server reports the unknown preset {info.get('preset')!r}")
    norm = info.get("item_max_norm")
    if type(norm) not in (int, float) or not 0 <= norm < float("inf"):
        raise ServerError(f"the server reports item_max_norm {norm!r}, not a norm (finite, at least 0)")
    if "key_set_id" in info and not isinstance(info["key_set_id"], str):
        raise ServerError(f"the server reports key_set_id {info['key_set_id']!r}, not a key-set id")
    return info


class Client:
    """Searches the server at `url` (http://HOST:PORT) with the keys in `keys`.

    `keys` is a key directory made by `zok keygen` or KeyDirectory (EncKey.bin and the
    secret key; `kek` unseals a sealed one); a server holding another key set is refused.
    Queries are encrypted at 2^query_scale_bits at most, lower where a query's norm times
    the server's largest item norm needs it to keep the scores below 2^56 (see
    fitting_query_scale_bits), and scores decrypted at that times the item scale the server
    reports; up to `workers` requests are in flight at once. Where the server offers compact
    answers (FLAT and BLOCKED), queries travel seeded and answers compact unless `full_forms`.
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
        cacert: Optional[Union[str, os.PathLike]] = None,
        full_forms: bool = False,
    ) -> None:
        self._url = url.rstrip("/")
        self._host = urllib.parse.urlsplit(self._url).hostname or self._url
        self._timeout = timeout
        self._workers = workers
        self._max_query_scale_bits = query_scale_bits
        self._tls = ssl.create_default_context(cafile=os.fspath(cacert) if cacert is not None else None)
        info = self.info()
        self._info = info
        self._compact = "compact" in info.get("answers", []) and not full_forms
        self._items = int(info["items"])
        self._item_scale_bits = int(info["item_scale_bits"])
        self._item_max_norm = float(info["item_max_norm"])
        self._mode = _zok.EvalMode.__members__[info["mode"]]
        directory = os.fspath(keys)
        _require_servers_key_set(directory, info, self._url)
        self._dimension = int(info["dimension"])
        preset = _zok.ParameterPreset.__members__[info["preset"]]
        self._context = _zok.Context(self._dimension, self._mode, preset)
        pack = _zok.KeyPack(self._context)
        pack.load_enc_key(os.path.join(directory, "EncKey.bin"))
        self._encryptor = _zok.Encryptor(self._context, pack)
        self._decryptor = _zok.Decryptor(self._context)
        sealed = os.path.join(directory, "SecKey_sealed.bin")
        secret = sealed if os.path.exists(sealed) else os.path.join(directory, "SecKey.bin")
        self._secret = _zok.SecretKey.load(secret, kek)

    def info(self) -> dict:
        """What the server serves: mode, preset, dimension, items, item_scale_bits,
        item_max_norm, key_set_id (but in MM), kernel_level, version and (FLAT and BLOCKED)
        the answer forms it offers."""
        try:
            info = json.loads(self._call("GET", "/v1/info", limit=_INFO_LIMIT))
        except ValueError as e:
            raise ServerError(f"the server's /v1/info is not JSON: {e}") from None
        return validated_info(info)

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

    def _scale_bits(self, vectors: np.ndarray, first: int) -> int:
        # The query scale that keeps the scores of every row of `vectors` (rows first, ...) within the bound.
        norms = np.linalg.norm(vectors.astype(np.float64), axis=1)
        try:
            return _zok.fitting_query_scale_bits(float(norms.max()), self._item_max_norm, self._item_scale_bits,
                                                 self._max_query_scale_bits)
        except _zok.InvalidInputError as e:
            raise _zok.InvalidInputError(f"query {first + int(norms.argmax())}: {e}") from None

    def _scores_each(self, array: np.ndarray) -> np.ndarray:
        # One query per request, `workers` requests in flight; every scale is chosen before any is sent.
        bits = [self._scale_bits(array[i:i + 1], i) for i in range(len(array))]

        def scores(vector: np.ndarray, bits: int) -> np.ndarray:
            if self._compact:
                query = self._encryptor.encrypt_compact(vector, self._secret, scale=float(2**bits))
                path = f"/v1/search?answer=compact&query_scale_bits={bits}"
            else:
                query = self._encryptor.encrypt(vector, level=0, scale=float(2**bits))
                path = "/v1/search"
            answer = self._call("POST", path, query.to_bytes(), limit=answer_limit(self._info, 1))
            result = _zok.SearchResult.from_bytes(answer)
            values = self._decryptor.decrypt(result, self._secret, float(2 ** (bits + self._item_scale_bits)))
            _zok.require_scores_within_bound(values[:self._items], bits + self._item_scale_bits)
            return values[:self._items]

        with ThreadPoolExecutor(self._workers) as pool:
            return np.vstack(list(pool.map(scores, array, bits)))

    def _scores_matrices(self, array: np.ndarray) -> np.ndarray:
        # MM: up to 4096 vectors in one query matrix per request, at the scale of its largest norm;
        # the matrices carry their scale.
        firsts = range(0, len(array), _MATRIX_SLOTS)
        bits = [self._scale_bits(array[first:first + _MATRIX_SLOTS], first) for first in firsts]
        rows = []
        for first, scale_bits in zip(firsts, bits):
            (query,) = self._encryptor.encrypt(array[first:first + _MATRIX_SLOTS], level=0, scale=float(2**scale_bits))
            answer = self._call("POST", "/v1/search", query.to_bytes(), limit=answer_limit(self._info, 1))
            result = _zok.SearchResult.from_bytes(answer)
            scores = self._decryptor.decrypt_matrix(result, self._secret, queries=query.item_count)
            _zok.require_scores_within_bound(scores, scale_bits + self._item_scale_bits)
            rows.append(scores)
        return np.vstack(rows)

    def _call(self, method: str, path: str, body: Optional[bytes] = None, *, limit: int) -> bytes:
        request = urllib.request.Request(self._url + path, data=body, method=method)
        request.add_header("Accept-Encoding", "identity")
        if body is not None:
            request.add_header("Content-Type", "application/octet-stream")
        try:
            with urllib.request.urlopen(request, timeout=self._timeout, context=self._tls) as response:
                return self._read(response, limit)
        except urllib.error.HTTPError as e:
            raise ServerError(f"the server answered {e.code}: {_error_message(self._read(e, _INFO_LIMIT))}") from None
        except urllib.error.URLError as e:
            raise ServerError(f"cannot reach {self._url}: {self._in_words(e.reason)}") from None
        except (OSError, ValueError) as e:  # timeouts and connections cut while reading
            raise ServerError(f"cannot reach {self._url}: {self._in_words(e)}") from None

    def _read(self, response, limit: int) -> bytes:
        encoding = response.headers.get("Content-Encoding", "identity").strip().lower()
        if encoding not in ("", "identity"):
            raise ServerError(f"the server {self._url} answered with Content-Encoding {encoding}, "
                              "which this client does not accept")
        answer = response.read(limit + 1)
        if len(answer) > limit:
            raise ServerError(f"the server {self._url} answered more than the {limit} bytes this request can produce")
        return answer

    def _in_words(self, reason: object) -> str:
        if isinstance(reason, ssl.SSLCertVerificationError):
            return f"TLS: certificate not trusted for {self._host} ({reason.verify_message}; give its authority " \
                   "with cacert=)"
        if isinstance(reason, ConnectionRefusedError):
            return "connection refused"
        if isinstance(reason, (socket.timeout, TimeoutError)):
            return "no answer in time"
        if isinstance(reason, socket.gaierror):
            return "no such host"
        if isinstance(reason, (ConnectionResetError, BrokenPipeError)):
            return "the server closed the connection"
        return str(reason)


def _local_key_set_id(directory: str) -> Optional[str]:
    """The id of the key set in `directory`; None without EvalKey.bin (matrix-mode keys)."""
    eval_key = os.path.join(directory, "EvalKey.bin")
    return _zok.key_set_id_of_file(eval_key) if os.path.exists(eval_key) else None


def _require_servers_key_set(directory: str, info: dict, url: str) -> None:
    """Results under another key set's secret key decrypt to garbage: refuses a server whose
    key set is not the directory's. A matrix-mode server holds no keys."""
    local = _local_key_set_id(directory)
    if info["mode"] == "MM":
        if local is not None:
            raise _zok.InvalidInputError(
                f"the server {url} serves the matrix mode (MM), but {directory} holds flat or blocked keys "
                "(it has an EvalKey.bin): use keys made for the matrix mode")
        return
    if local is None:
        warnings.warn(f"{directory} holds no EvalKey.bin, so its key set cannot be compared with the server's",
                      stacklevel=3)
        return
    served = info.get("key_set_id")
    if served is None:
        raise ServerError(f"the server {url} does not report the id of its key set")
    if served != local:
        raise _zok.InvalidInputError(
            f"the server {url} scores with the key set {served}, but {directory} holds the key set {local} "
            "(other keys, or keys of another dimension or mode): its results would decrypt to garbage; "
            "use the key directory whose EvalKey.bin the server holds")


def _error_message(body: bytes) -> str:
    try:
        return str(json.loads(body)["error"])
    except (ValueError, KeyError, TypeError):
        return body[:200].decode("utf-8", "replace")

