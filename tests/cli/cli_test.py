"""Drives the zok tool through files: key directories, encryption, search,
decryption and inspection, plus the refusals of bad input and bad invocations.

usage: cli_test.py ZOK WORKDIR GROUP
"""
import os
import pty
import random
import shutil
import struct
import subprocess
import sys
import time

ZOK, WORK, GROUP = sys.argv[1], sys.argv[2], sys.argv[3]
KEK = bytes(range(32))


def run(*args, env=None, expect_ok=True):
    proc = subprocess.run([ZOK, *args], capture_output=True, text=True,
                          env={**os.environ, **(env or {})})
    if expect_ok and proc.returncode != 0:
        raise AssertionError(f"zok {' '.join(args)} failed ({proc.returncode}): {proc.stderr}")
    return proc


def refused(args, fragment, env=None):
    proc = run(*args, env=env, expect_ok=False)
    assert proc.returncode != 0, f"zok {' '.join(args)} succeeded"
    assert fragment in proc.stderr, f"zok {' '.join(args)}: {fragment!r} not in {proc.stderr!r}"
    assert "Traceback" not in proc.stderr and "terminate called" not in proc.stderr


def path(name):
    return os.path.join(WORK, name)


def vectors(count, dim, seed):
    rng = random.Random(seed)
    return [[rng.uniform(-1, 1) for _ in range(dim)] for _ in range(count)]


def write_csv(name, rows):
    with open(path(name), "w") as f:
        f.writelines(",".join(repr(x) for x in row) + "\n" for row in rows)
    return path(name)


def npy_bytes(rows, descr="<f4", fmt="f"):
    header = "{'descr': '%s', 'fortran_order': False, 'shape': (%d, %d), }" % (descr, len(rows), len(rows[0]))
    header += " " * ((64 - (10 + len(header) + 1) % 64) % 64) + "\n"
    body = b"".join(struct.pack("<%d%s" % (len(r), fmt), *r) for r in rows)
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode() + body


def fvecs_bytes(rows):
    return b"".join(struct.pack("<i%df" % len(r), len(r), *r) for r in rows)


def write_bytes(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def read_csv(text):
    return [[float(x) for x in line.split(",")] for line in text.splitlines() if line]


def read_npy_f4(file):
    data = open(file, "rb").read()
    assert data[:6] == b"\x93NUMPY"
    length = struct.unpack_from("<H", data, 8)[0]
    header = data[10:10 + length].decode()
    assert "'<f4'" in header, header
    rows, cols = (int(x) for x in header.split("'shape': (")[1].split(")")[0].split(","))
    values = struct.unpack_from("<%df" % (rows * cols), data, 10 + length)
    assert len(data) == 10 + length + 4 * rows * cols
    return [list(values[r * cols:(r + 1) * cols]) for r in range(rows)]


def assert_close(got, want, tolerance):
    assert len(got) == len(want), (len(got), len(want))
    for g, w in zip(got, want):
        assert len(g) == len(w), (len(g), len(w))
        worst = max(abs(a - b) for a, b in zip(g, w))
        assert worst < tolerance, worst


def keygen(name, mode, *extra):
    run("keygen", path(name), "--mode", mode, "--dims", "128", *extra)
    return path(name)


def plaintext_top(queries, database, k):
    return [[i for _, i in sorted(((-sum(a * b for a, b in zip(q, d)), i) for i, d in enumerate(database)))[:k]]
            for q in queries]


def test_round_trip():
    """keygen -> encrypt -> eval -> decrypt gives the plaintext top-k, in both modes
    and at both levels; queries decrypt back to their vectors."""
    database = vectors(300, 100, 1)
    queries = vectors(3, 100, 2)
    db_file = write_bytes("db.npy", npy_bytes(database))
    query_file = write_csv("queries.csv", queries)
    # FLAT at the default scales; BLOCKED with queries at 2^31, items at 2^19 and scores at
    # 2^50 (scores up to about 10 here must stay below Q / 2 ~ 2^57 once scaled).
    scaled = (["--scale-bits", "31"], ["--item-scale-bits", "19"], ["--scale-bits", "50"])
    for mode, level, (enc, ev, dec), tolerance in (("flat", "0", ([], [], []), 1e-2),
                                                  ("blocked", "1", scaled, 1e-4)):
        keys = keygen("keys-" + mode, mode)
        encrypted = path(f"q-{mode}.bin")
        run("encrypt", "--keys", keys, "--mode", mode, "--level", level, *enc, query_file, encrypted)
        back = run("decrypt", "--keys", keys, encrypted, *(["--scale-bits", "31"] if enc else [])).stdout
        assert_close(read_csv(back), queries, 1e-3)

        results = path(f"r-{mode}.bin")
        run("eval", "--keys", keys, "--db", db_file, *ev, encrypted, results)
        # A server holds no secret key: the preset comes from the packed metadata.
        server = path("server-" + mode)
        shutil.copytree(keys, server, ignore=shutil.ignore_patterns("SecKey*"))
        run("eval", "--keys", server, "--db", db_file, *ev, encrypted, results + ".server")
        assert open(results, "rb").read() == open(results + ".server", "rb").read()
        hits = read_csv(run("decrypt", "--keys", keys, results, "--top-k", "5", *dec).stdout[len("row,rank,id,score\n"):])
        ids = [[int(h[2]) for h in hits if int(h[0]) == q] for q in range(len(queries))]
        assert ids == plaintext_top(queries, database, 5), (mode, ids)

        run("decrypt", "--keys", keys, results, "--out", path(f"scores-{mode}.npy"), *dec)
        scores = read_npy_f4(path(f"scores-{mode}.npy"))
        want = [[sum(a * b for a, b in zip(q, d)) for d in database] for q in queries]
        assert_close(scores, want, tolerance)

    # A BLOCKED item batch packs 4096 / 32 = 128 items per ciphertext: 256 items make 2 queries.
    items = write_bytes("items.npy", npy_bytes(database[:256]))
    run("encrypt", "--keys", path("keys-blocked"), "--mode", "blocked", "--batch", items, path("items.bin"))
    packed = run("inspect", path("items.bin")).stdout
    assert "queries: 2\n" in packed and "vectors per block: 128\n" in packed, packed

    # A BLOCKED item batch decrypts back to its vectors in order, remainder groups included.
    items = write_bytes("items250.npy", npy_bytes(database[:250]))
    run("encrypt", "--keys", path("keys-blocked"), "--mode", "blocked", "--batch", items, path("items250.bin"))
    assert_close(read_csv(run("decrypt", "--keys", path("keys-blocked"), path("items250.bin")).stdout),
                 database[:250], 1e-3)

    # A seed file reproduces the secret and encryption keys.
    write_bytes("seed.hex", os.urandom(64).hex().encode() + b"\n")
    twins = [keygen(name, "flat", "--seed-file", path("seed.hex")) for name in ("seeded-a", "seeded-b")]
    for name in ("SecKey.bin", "EncKey.bin"):
        a, b = (open(os.path.join(d, name), "rb").read() for d in twins)
        assert a == b, name

    # A sealed key directory needs its key-encryption key, and only the right one.
    write_bytes("kek.bin", KEK)
    sealed = keygen("keys-sealed", "flat", "--seal-key-file", path("kek.bin"))
    run("encrypt", "--keys", sealed, "--mode", "flat", query_file, path("q-sealed.bin"))
    refused(["decrypt", "--keys", sealed, path("q-sealed.bin")], "is sealed: give its key-encryption key")
    refused(["decrypt", "--keys", sealed, "--seal-key-env", "ZOK_KEK", path("q-sealed.bin")], "cannot unseal",
            env={"ZOK_KEK": "ff" * 32})
    got = run("decrypt", "--keys", sealed, "--seal-key-env", "ZOK_KEK", path("q-sealed.bin"),
              env={"ZOK_KEK": KEK.hex()}).stdout
    assert_close(read_csv(got), queries, 1e-3)
    assert KEK.hex() not in got


def test_compact():
    """encrypt --compact writes seeded queries and eval --compact answers in the compact form,
    which inspect describes and decrypt reads like the full forms; a damaged compact answer
    is refused with the byte where it breaks."""
    # Scores up to about 10 here: queries at 2^31 and items at 2^19 keep them below Q / 2.
    database = vectors(300, 100, 3)
    queries = vectors(2, 100, 4)
    db_file = write_bytes("db.npy", npy_bytes(database))
    keys = keygen("keys", "flat")
    run("encrypt", "--keys", keys, "--mode", "flat", "--scale-bits", "31", write_csv("q.csv", queries), path("q.bin"))
    ev = ("eval", "--keys", keys, "--db", db_file, "--item-scale-bits", "19", path("q.bin"))
    run(*ev, path("full.bin"))
    run(*ev, "--compact", "--query-scale-bits", "31", path("compact.bin"))
    full, compact = (os.path.getsize(path(n)) for n in ("full.bin", "compact.bin"))
    assert compact * 3 < full, (compact, full)
    run("encrypt", "--keys", keys, "--mode", "flat", "--scale-bits", "31", "--compact", path("q.csv"),
        path("qc.bin"))
    # Per query 65,587 bytes in the full form, 32,859 seeded (seed and b instead of a and b).
    assert [os.path.getsize(path(n)) for n in ("q.bin", "qc.bin")] == [4 + 2 * 65587, 4 + 2 * 32859]
    said = facts(run("inspect", path("qc.bin")).stdout)
    assert said["first query: blocks"] == "1 seeded ciphertext (compact)", said
    assert_close(read_csv(run("decrypt", "--keys", keys, path("qc.bin"), "--scale-bits", "31").stdout), queries, 1e-6)
    run("eval", "--keys", keys, "--db", db_file, "--item-scale-bits", "19", "--compact", "--query-scale-bits", "31",
        path("qc.bin"), path("compact-seeded.bin"))
    said = facts(run("inspect", path("compact.bin")).stdout)
    assert said["first result: form"] == "compact scores (FLAT or BLOCKED)", said
    top = {}
    for name in ("full.bin", "compact.bin", "compact-seeded.bin"):
        hits = read_csv(run("decrypt", "--keys", keys, path(name), "--top-k", "5", "--scale-bits", "50")
                        .stdout[len("row,rank,id,score\n"):])
        top[name] = [[int(h[2]) for h in hits if int(h[0]) == q] for q in range(len(queries))]
    assert top["full.bin"] == top["compact.bin"] == top["compact-seeded.bin"] == plaintext_top(queries, database, 5)

    # Byte 4 + 5 + 8 of the list is the first record's modulus bits: 60 is out of range.
    data = bytearray(open(path("compact.bin"), "rb").read())
    data[4 + 5 + 8] = 60
    write_bytes("damaged.bin", bytes(data))
    for command in ("inspect", "decrypt"):
        refused([command, *(["--keys", keys] if command == "decrypt" else []), path("damaged.bin")], "at byte 17")
    refused(["eval", "--keys", keys, "--db", db_file, "--compact", "--max-score-error", "0", path("q.bin"),
             path("o.bin")], "--max-score-error")


def test_matrix_mode():
    """The matrix mode end to end: 4100 vectors (two encrypted matrices of 4096 and 4) through
    keygen -> encrypt -> eval -> decrypt give each query the plaintext top-k of the items."""
    keys = keygen("keys-mm", "mm")
    assert facts(run("inspect", keys).stdout)["mode"] == "MM (no EvalKey.bin)"
    batch = vectors(4100, 16, 7)
    items = vectors(40, 16, 8)
    run("encrypt", "--keys", keys, "--mode", "mm", write_csv("batch.csv", batch), path("mm.bin"))
    matrices = facts(run("inspect", path("mm.bin")).stdout)
    assert matrices["queries"] == "2" and matrices["first query: vectors in matrix"] == "4096", matrices
    assert_close(read_csv(run("decrypt", "--keys", keys, path("mm.bin")).stdout), batch, 1e-3)

    # The database as NumPy's default float64, which the tool converts.
    db = write_bytes("items.npy", npy_bytes(items, "<f8", "d"))
    run("eval", "--keys", keys, "--mode", "mm", "--db", db, path("mm.bin"), path("mm-result.bin"))
    assert facts(run("inspect", path("mm-result.bin")).stdout)["results"] == "2"
    out = run("decrypt", "--keys", keys, path("mm-result.bin"), "--top-k", "3", "--batch-size", "4100").stdout
    hits = read_csv(out[len("row,rank,id,score\n"):])
    got = [[] for _ in batch]
    for row, _, item, score in hits:
        got[int(row)].append((int(item), score))
    # Equal to the plaintext top-3; where plaintext scores tie within the noise, either order is right.
    for q, answer in zip(batch, got):
        scores = [sum(a * b for a, b in zip(q, d)) for d in items]
        best = sorted(scores, reverse=True)[:3]
        assert len(answer) == 3
        for (item, score), want in zip(answer, best):
            assert abs(scores[item] - want) < 2e-3 and abs(score - scores[item]) < 1e-3, (item, score, want)

    # Without --batch-size every query slot of each matrix is a row.
    run("decrypt", "--keys", keys, path("mm-result.bin"), "--out", path("mm-scores.npy"))
    scores = read_npy_f4(path("mm-scores.npy"))
    assert len(scores) == 2 * 4096 and len(scores[0]) == len(items)
    assert_close(scores[4096:4100], [[sum(a * b for a, b in zip(q, d)) for d in items] for q in batch[4096:]], 1e-3)
    refused(["eval", "--keys", keys, "--mode", "flat", "--db", db, path("mm.bin"), path("o.bin")],
            "another mode than --mode flat")
    for size in ("9000", "4096"):
        refused(["decrypt", "--keys", keys, path("mm-result.bin"), "--batch-size", size],
                "encrypted matrices, but " + path("mm-result.bin") + " holds 2 matrix-form results")
    assert not os.path.exists(path("o.bin"))


def test_input_formats():
    """Every input format reads the same vectors; damaged inputs are refused with
    the place where they break, and no output is left behind."""
    rows = vectors(4, 40, 3)
    keys = keygen("keys", "flat")
    good = {
        "v.csv": write_csv("v.csv", rows),
        "v.npy": write_bytes("v.npy", npy_bytes(rows)),
        "v.fvecs": write_bytes("v.fvecs", fvecs_bytes(rows)),
        "v64.npy": write_bytes("v64.npy", npy_bytes(rows, "<f8", "d")),
        "v16.npy": write_bytes("v16.npy", npy_bytes(rows, "<f2", "e")),
    }
    for name, file in good.items():
        run("encrypt", "--keys", keys, "--mode", "flat", file, path(name + ".bin"))
        # float16 keeps 11 significant bits: values below 1 move by up to 2^-12.
        tolerance = 1e-3 if name != "v16.npy" else 1e-3 + 2 ** -12
        assert_close(read_csv(run("decrypt", "--keys", keys, path(name + ".bin")).stdout), rows, tolerance)

    npy = npy_bytes(rows)
    bad = [
        ("truncated.npy", npy[:-5], "needs"),
        ("header-cut.npy", npy[:40], ""),
        ("nan.npy", npy_bytes([[1.0, float("nan")]], "<f8", "d"), "npy value 1 (nan) is not a finite float32"),
        ("huge.npy", npy_bytes([[1e39]], "<f8", "d"), "is not a finite float32"),
        ("int.npy", npy_bytes([[1, 2]], "<i4", "i"), "'<i4' is not supported"),
        ("magic.npy", b"NUMPY" + npy[5:], "magic"),
        ("changing.fvecs", fvecs_bytes(rows[:2]) + struct.pack("<i", 39) + fvecs_bytes(rows[2:])[4:], "dimension"),
        ("truncated.fvecs", fvecs_bytes(rows)[:-3], ""),
        ("word.csv", b"1,2,3\n4,five,6\n", "line 2, field 2: \"five\" is not a number"),
        ("ragged.csv", b"1,2,3\n4,5\n", "line 2 has 2 values"),
        ("empty-field.csv", b"1,,3\n", "field 2"),
        ("infinite.csv", b"1,1e99,3\n", "not a finite float"),
        ("empty.csv", b"\n\n", "holds no vectors"),
        ("vectors.txt", b"1,2,3\n", "unknown input format"),
    ]
    for name, data, fragment in bad:
        out = path(name + ".bin")
        refused(["encrypt", "--keys", keys, "--mode", "flat", write_bytes(name, data), out], fragment)
        assert not os.path.exists(out), name


def test_bad_invocations():
    """Bad flags, missing files and wrong kinds of file give a clear message and a
    non-zero exit, never a crash."""
    keys = keygen("keys", "flat")
    query_file = write_csv("q.csv", vectors(1, 16, 4))
    run("encrypt", "--keys", keys, "--mode", "flat", query_file, path("q.bin"))
    write_bytes("short-kek.bin", b"x" * 31)
    cases = [
        ([], "A subcommand is required"),
        (["encrypt", "--keys", keys, "--mode", "sideways", query_file, path("o.bin")], "sideways not in"),
        (["encrypt", "--mode", "flat", query_file, path("o.bin")], "--keys is required"),
        (["encrypt", "--keys", keys, "--mode", "flat", "--level", "2", query_file, path("o.bin")], "--level"),
        (["encrypt", "--keys", keys, "--mode", "flat", "--batch", query_file, path("o.bin")], "needs --mode blocked"),
        (["encrypt", "--keys", keys, "--mode", "flat", path("missing.csv"), path("o.bin")], "cannot open"),
        (["encrypt", "--keys", path("nowhere"), "--mode", "flat", query_file, path("o.bin")], "zok keygen"),
        (["encrypt", "--keys", keys, "--mode", "flat", query_file, path("no/dir/o.bin")], "cannot create"),
        (["decrypt", "--keys", keys, path("q.csv")], "not a query or search result"),
        (["decrypt", "--keys", keys, path("q.bin"), "--top-k", "3"], "--top-k ranks search results"),
        (["decrypt", "--keys", keys, path("q.bin"), "--top-k", "0"],
         "--top-k: takes a whole number of at least 1, not \"0\""),
        (["decrypt", "--keys", keys, path("q.bin"), "--batch-size", "3"], "--batch-size counts the queries"),
        (["decrypt", "--keys", keys, "--seal-key-file", "a", "--seal-key-env", "B", path("q.bin")], "excludes"),
        (["eval", "--keys", keys, "--db", query_file, path("q.bin"), path("o.bin")], "dimension"),
        (["eval", "--keys", keys, "--db", query_file, path(os.path.join("keys", "EncKey.bin")), path("o.bin")],
         "not a query list"),
        (["keygen", keys, "--mode", "flat", "--dims", "128"], "already holds a secret key"),
        (["keygen", path("k2"), "--mode", "flat", "--dims", "100"], "power-of-two"),
        (["keygen", path("k3"), "--mode", "flat", "--seal-key-file", path("short-kek.bin")], "exactly 32 bytes"),
        (["keygen", path("k4"), "--mode", "flat", "--seal-key-env", "ZOK_UNSET_VARIABLE"], "is not set"),
        (["inspect", path("missing.bin")], "does not exist"),
    ]
    for args, fragment in cases:
        refused(args, fragment)
    assert not os.path.exists(path("o.bin"))
    assert not any(os.path.exists(path(d)) for d in ("k2", "k3", "k4"))
    for command in ("keygen", "encrypt", "eval", "decrypt", "inspect"):
        assert "Usage: zok " + command in run(command, "--help").stdout
    assert run("--version").stdout.startswith("zok ")


def on_terminal(*args):
    """Runs zok with a pseudo-terminal as its standard streams; returns what it wrote and its status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(ZOK, [ZOK, *args])
    out = b""
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:  # the child closed the terminal
            break
        if not data:
            break
        out += data
    os.close(fd)
    return out.decode(), os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])


def test_keygen_progress():
    """On a terminal keygen redraws one line per step: each key pack packed, then each file
    written, up to the secret key; in a pipe it writes no progress line."""
    out, status = on_terminal("keygen", path("keys-tty"), "--mode", "flat", "--dims", "32,64")
    assert status == 0, out
    lines = [line.rstrip() for line in out.split("\r") if line.startswith("generating keys")]
    assert [line.split(": ")[1].split(",")[0] for line in lines[1:]] == [
        "ZOKKeys32.bin", "ZOKKeys64.bin", "EvalKey.bin", "EncKey.bin", "SecKey.bin"], lines
    assert lines[0] == "generating keys, step 0 / 5" and lines[-1].startswith("generating keys, step 5 / 5: "), lines
    total = os.path.getsize(os.path.join(path("keys-tty"), "EvalKey.bin")) >> 20
    assert lines[-1].endswith(f"{total} of {total} MiB of evaluation keys"), lines
    assert "made flat keys for 2 dimensions" in out
    assert "\r" not in run("keygen", path("keys-pipe"), "--mode", "flat", "--dims", "32").stderr


def facts(output):
    return dict(line.rsplit(": ", 1) for line in output.splitlines() if ": " in line)


def test_inspect():
    """inspect names each kind from the bytes alone, and reports a damaged file
    with the offset where it breaks."""
    keys = keygen("keys", "blocked")
    query_file = write_csv("q.csv", vectors(2, 100, 5))
    run("encrypt", "--keys", keys, "--mode", "blocked", "--level", "1", query_file, path("q.bin"))
    run("eval", "--keys", keys, "--db", query_file, path("q.bin"), path("r.bin"))
    expected = {
        os.path.join(keys, "SecKey.bin"): {"kind": "secret key", "preset": "IP0", "sealed": "no"},
        os.path.join(keys, "EncKey.bin"): {"kind": "encryption key"},
        os.path.join(keys, "EvalKey.bin"): {"kind": "packed evaluation keys", "dimensions": "128"},
        keys: {"kind": "key directory", "mode": "BLOCKED (evaluation keys per rank)"},
        path("q.bin"): {"kind": "query list", "queries": "2", "first query: blocks": "4 ciphertext",
                        "first query: mode": "BLOCKED", "first query: dimension": "100",
                        "first query: level": "1 (modulo Q and P)"},
        path("r.bin"): {"kind": "search-result list", "results": "2", "first result: items": "2",
                        "first result: rank": "32"},
    }
    for file, want in expected.items():
        got = facts(run("inspect", file).stdout)
        assert all(got.get(k) == v for k, v in want.items()), (file, got)

    # A cut EvalKey.bin: inspect and eval name the damage alike, found by the library's record reader.
    cut = path("keys-cut")
    shutil.copytree(keys, cut)
    with open(os.path.join(cut, "EvalKey.bin"), "r+b") as f:
        f.truncate(300)
    said = "EvalKey.bin is damaged (packed evaluation keys): Packed record runs past the end of the stream at byte "
    refused(["inspect", os.path.join(cut, "EvalKey.bin")], said)
    refused(["eval", "--keys", cut, "--db", query_file, path("q.bin"), path("o.bin")], said)

    # The first query record alone, without the list's count.
    data = open(path("q.bin"), "rb").read()
    write_bytes("single.bin", data[4:4 + 6 + 4 * 131117])
    assert facts(run("inspect", path("single.bin")).stdout)["kind"] == "query"
    # A single query record decrypts and is answered with a single result record.
    assert_close(read_csv(run("decrypt", "--keys", keys, path("single.bin")).stdout), vectors(2, 100, 5)[:1], 1e-3)
    run("eval", "--keys", keys, "--db", query_file, path("single.bin"), path("single-result.bin"))
    assert facts(run("inspect", path("single-result.bin")).stdout)["kind"] == "search result"
    assert len(read_csv(run("decrypt", "--keys", keys, path("single-result.bin")).stdout)) == 1
    # Damage: truncation inside block 1's coefficients, and a level field of 7 in block 2.
    header = 4 + 6
    damaged = [
        ("cut.bin", data[:header + 131117 + 100], "the file ends inside block coefficients", header + 131117 + 45),
        ("level.bin", data[:header + 2 * 131117] + b"\x07" + data[header + 2 * 131117 + 1:],
         "block level is 7, not 0 or 1", header + 2 * 131117),
    ]
    for name, content, reason, offset in damaged:
        proc = run("inspect", write_bytes(name, content), expect_ok=False)
        assert proc.returncode != 0
        got = facts(proc.stdout)
        assert got["kind"] == "query list (damaged)", got
        assert got["damaged"].startswith(reason) and got["damaged"].endswith(f"at byte {offset}"), got
        # Every command names the damage alike.
        said = {command: run(*args, expect_ok=False).stderr
                for command, args in (("decrypt", ("decrypt", "--keys", keys, path(name))),
                                      ("eval", ("eval", "--keys", keys, "--db", query_file, path(name),
                                                path("o.bin"))))}
        assert said["decrypt"] == said["eval"], said
        assert f"is damaged (query list): {reason}" in said["eval"] and f"at byte {offset}" in said["eval"], said
    refused(["inspect", write_bytes("noise.bin", bytes(random.Random(6).randrange(256) for _ in range(999)))],
            "not a file zok knows")

    # Matrix-mode records and key files built byte by byte.
    def matrix_list(rows=3, cols=4, count=None):
        entry = struct.pack("<7Q", 0, 40, rows, cols, 1, 1, 0x3ffffffffbe0001)
        entry += struct.pack("<Q", rows * cols if count is None else count) + bytes(8 * rows * cols)
        return b"\x01" + struct.pack("<Q", 2) + entry * 2
    fixtures = [
        ("matrix.bin", matrix_list(), {"kind": "encrypted matrix", "entries": "2",
                                       "shape": "3 rows x 4 columns x 1 decompositions", "scale": "2^40"}),
        ("mm-query.bin", b"\x01" + struct.pack("<II", 3, 5) + matrix_list(),
         {"kind": "query", "mode": "MM (encrypted matrix)", "vectors in matrix": "3", "vectors in batch": "5"}),
        ("mm-result.bin", b"\x01" + struct.pack("<I", 7) + b"\x01" + struct.pack("<Q", 1) + matrix_list(),
         {"kind": "search result", "items": "7", "form": "MM (encrypted matrices)", "matrices": "1"}),
        ("metadata-eval.json", b'{\n    "ParameterPreset": "IP0",\n    "Ranks": [\n        32,\n        64\n    ]\n}\n',
         {"kind": "key-directory metadata", "preset": "IP0", "dimensions": "32, 64"}),
        ("ZOKKeys32.bin", b"\x01" + bytes(131072 * 33), {"kind": "evaluation keys", "pad rank": "32"}),
    ]
    for name, content, want in fixtures:
        got = facts(run("inspect", write_bytes(name, content)).stdout)
        assert all(got.get(k) == v for k, v in want.items()), (name, got)
    # The second entry's array count (at 1 + 8 + 160 + 56) says 11 where 3 x 4 x 1 = 12.
    bad = matrix_list()
    bad = bad[:1 + 8 + 160 + 56] + struct.pack("<Q", 11) + bad[1 + 8 + 160 + 64:]
    got = facts(run("inspect", write_bytes("bad-matrix.bin", bad), expect_ok=False).stdout)
    assert got["kind"] == "encrypted matrix (damaged)", got
    assert got["damaged"] == "matrix array holds 11 elements, not rows x cols x decompositions = 12 at byte 225", got


def test_score_bound():
    """The file road states the score bound and refuses what it sees breaking it: encrypt, told
    the items' largest norm, refuses a query whose scores could pass 2^56 at the product of the
    scales; eval prints the largest query norm its items leave; decrypt refuses scores that
    wrapped around."""
    database = [[x / sum(v * v for v in row) ** 0.5 for x in row] for row in vectors(50, 128, 20)]
    db_file = write_csv("db.csv", database)
    unit_file = write_csv("unit.csv", database[:1])
    long_file = write_csv("long.csv", [[2.5 * x for x in database[0]]])  # scores 2.5 against item 0
    keys = keygen("keys", "flat")
    scales = ["--scale-bits", "33", "--item-scale-bits", "23"]

    refused(["encrypt", "--keys", keys, "--mode", "flat", *scales, "--item-max-norm", "1", long_file, path("x.bin")],
            "vector 0 of " + long_file + " has norm 2.5: against items of norm up to 1, queries at 2^33 and items "
            "at 2^23 keep scores below 2^56 (a quarter of Q) only for norms up to 1")
    assert not os.path.exists(path("x.bin"))
    ok = run("encrypt", "--keys", keys, "--mode", "flat", *scales, "--item-max-norm", "1", unit_file, path("u.bin"))
    assert "queries of norm up to 1 score exactly" in ok.stderr, ok.stderr

    # Without the items' norm the query is encrypted and the bound stated; eval states what its items leave.
    ok = run("encrypt", "--keys", keys, "--mode", "flat", *scales, long_file, path("q.bin"))
    assert "with queries at 2^33 and items at 2^23, scores stay exact while |q| x max|x| <= 1" in ok.stderr, ok.stderr
    ok = run("eval", "--keys", keys, "--db", db_file, "--item-scale-bits", "23", path("q.bin"), path("r.bin"))
    assert "items of norm up to 1 at 2^23 score exactly against queries at 2^s of norm up to 2^(33 - s)" in ok.stderr, \
        ok.stderr
    # 2.5 x 2^56 passes Q/2 and comes back near -1.5: refused, where it used to be a confident score.
    refused(["decrypt", "--keys", keys, "--scale-bits", "56", path("r.bin"), "--top-k", "3"],
            "result 0: [DecryptionError] Item 0 scores -1.5, beyond the +-1 that scores at 2^56 keep below 2^56 "
            "(a quarter of Q)")
    # A unit query on the bound itself (its best score is 1 at 2^56) passes, decryption noise and all.
    run("eval", "--keys", keys, "--db", db_file, "--item-scale-bits", "23", path("u.bin"), path("ru.bin"))
    ok = run("decrypt", "--keys", keys, "--scale-bits", "56", path("ru.bin"), "--top-k", "1")
    best = ok.stdout.splitlines()[1].split(",")
    assert best[:3] == ["0", "1", "0"] and abs(float(best[3]) - 1) < 1e-4, ok.stdout
    assert "score bound: scores at 2^56 are exact within +-1" in ok.stderr, ok.stderr


def flip_bit(file, bit):
    data = bytearray(open(file, "rb").read())
    data[bit // 8] ^= 1 << (bit % 8)
    open(file, "wb").write(bytes(data))


def copy_keys(keys, name, *dropped):
    copy = path(name)
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(keys, copy, ignore=shutil.ignore_patterns(*dropped))
    return copy


def test_key_guards():
    """Two keygens of one directory, secret keys under every name, flipped bits, damaged
    headers and servers given a secret key: each a clear refusal that keeps the keys."""
    query_file = write_csv("q.csv", vectors(2, 100, 7))
    db_file = write_bytes("db.npy", npy_bytes(vectors(20, 100, 8)))

    # A second keygen while the first one runs fails at once and leaves the first one's set.
    raced = path("raced")
    first = subprocess.Popen([ZOK, "keygen", raced, "--mode", "flat", "--dims", "128,256,512"],
                             stderr=subprocess.PIPE, text=True)
    for _ in range(600):
        if os.path.exists(path(".raced.lock")) or first.poll() is not None:
            break
        time.sleep(0.05)
    refused(["keygen", raced, "--mode", "flat", "--dims", "128"], "is being generated by another generation")
    assert first.wait() == 0, first.stderr.read()
    assert sorted(os.listdir(WORK)).count("raced") == 1 and not any(".raced." in n for n in os.listdir(WORK))
    run("encrypt", "--keys", raced, "--mode", "flat", query_file, path("q-raced.bin"))
    assert_close(read_csv(run("decrypt", "--keys", raced, path("q-raced.bin")).stdout),
                 read_csv(open(query_file).read()), 1e-3)

    # keygen keeps a secret key under any name the library gives one, whatever the seal mode.
    for name in ("SecKeyD16.bin", "SecKeyD16_sealed.bin", "SecKey_sealed.bin"):
        held = path("held-" + name)
        os.makedirs(held)
        write_bytes(os.path.join("held-" + name, name), b"a key")
        refused(["keygen", held, "--mode", "flat", "--dims", "128"], f"already holds a secret key ({name})")
        assert os.listdir(held) == [name]

    # A flipped bit in any key file is named; a directory without a manifest is read as before.
    keys = keygen("keys", "flat")
    run("encrypt", "--keys", keys, "--mode", "flat", query_file, path("q.bin"))
    run("eval", "--keys", keys, "--db", db_file, path("q.bin"), path("r.bin"))
    readers = {
        "EncKey.bin": ["encrypt", "--mode", "flat", query_file, path("q2.bin")],
        "EvalKey.bin": ["eval", "--db", db_file, path("q.bin"), path("r2.bin")],
        "SecKey.bin": ["decrypt", path("q.bin")],
    }
    for name, args in readers.items():
        damaged = copy_keys(keys, "flipped")
        flip_bit(os.path.join(damaged, name), os.path.getsize(os.path.join(damaged, name)) * 4 + 3)
        refused([args[0], "--keys", damaged, *args[1:]],
                f"{os.path.join(damaged, name)} does not match its SHA-256 in {os.path.join(damaged, 'KeyManifest.json')}")
    older = copy_keys(keys, "older", "KeyManifest.json")
    proc = run("decrypt", "--keys", older, path("q.bin"))
    assert proc.stderr.count("has no KeyManifest.json") == 1, proc.stderr

    # A damaged secret-key header is reported by where it breaks, never with the bytes after it.
    older_key = os.path.join(older, "SecKey.bin")
    data = bytearray(open(older_key, "rb").read())
    data[56:57] = b","  # the header's closing brace
    data[57:457] = b"S" * 400  # printable key bytes, which a quoting message would show
    open(older_key, "wb").write(bytes(data))
    proc = run("decrypt", "--keys", older, path("q.bin"), expect_ok=False)
    assert proc.returncode != 0 and "SSSS" not in proc.stderr and "byte" in proc.stderr, proc.stderr

    # The server refuses a key directory holding a secret key under any name, at any depth.
    for name, content in (("SecKeyD16.bin", b"a key"), ("backup.dat", open(os.path.join(keys, "SecKey.bin"), "rb").read()),
                          ("old/SecKey.bin", b"a key")):
        server = copy_keys(keys, "server", "SecKey*")
        os.makedirs(os.path.dirname(os.path.join(server, name)), exist_ok=True)
        open(os.path.join(server, name), "wb").write(content)
        refused(["serve", "--keys", server, "--db", db_file, "--mode", "flat", "--listen", "127.0.0.1:0"],
                f"holds the secret key {os.path.join(server, name)}, which a server must never hold")


if __name__ == "__main__":
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    globals()["test_" + GROUP]()
    print("ok", GROUP)
