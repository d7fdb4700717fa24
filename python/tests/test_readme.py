import gzip
import os
import re
import signal
import socket
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

import zok

README = Path(__file__).resolve().parents[2] / "README.md"
ZOK = os.environ.get("ZOK_CLI")


def test_readme_python_examples_run_as_written():
    # The FLAT road, then the matrix mode's, which continues from it.
    examples = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert len(examples) == 2
    namespace = {}
    for example in examples:
        exec(compile(example, str(README), "exec"), namespace)
    assert namespace["ids"][0] == 42
    assert namespace["best"][0] == max(namespace["scores"])
    assert [m.shape for m in namespace["matrix"]] == [(300, 200)]
    assert namespace["matrix"][0][42].argmax() == 42


def shell_block(section):
    """The first ```sh block after the heading `section`."""
    text = README.read_text()
    return re.search(r"```sh\n(.*?)```", text[text.index(section):], re.S).group(1)


def write_idx_images(path, count, seed):
    """Sparse 28 x 28 byte images in the IDX form the walkthrough reads (gzip'd)."""
    rng = np.random.default_rng(seed)
    pixels = rng.integers(0, 256, (count, 28 * 28)) * (rng.random((count, 28 * 28)) < 0.3)
    with gzip.open(path, "wb") as out:
        out.write(struct.pack(">IIII", 0x803, count, 28, 28) + pixels.astype(np.uint8).tobytes())


def read_fvecs(path):
    raw = np.fromfile(path, dtype=np.float32)
    return raw.reshape(-1, 1 + int(raw[:1].view(np.int32)[0]))[:, 1:]


def top_ids(csv):
    rows = np.loadtxt(csv, delimiter=",", skiprows=1, ndmin=2)
    return rows[:, 2].astype(np.int64).reshape(-1, 10)


@pytest.mark.skipif(not ZOK, reason="needs the zok tool's path in ZOK_CLI")
def test_readme_service_section_runs_after_the_walkthrough(tmp_path):
    # The shell walkthrough, then the service section, in one shell from a stand-in for the
    # repository's root (build/ holding the tool and the package). Two things differ from the
    # README: the walkthrough's images are 400 + 3 made-up ones in the IDX form instead of the
    # dataset package, and the server listens on a free port instead of 8077.
    (tmp_path / "build/src/cli").mkdir(parents=True)
    (tmp_path / "build/src/cli/zok").symlink_to(ZOK)
    (tmp_path / "build/python").symlink_to(Path(zok.__file__).resolve().parents[1])
    images = tmp_path / "images"
    images.mkdir()
    write_idx_images(images / "t10k-images-idx3-ubyte.gz", 400, 1)
    write_idx_images(images / "train-images-idx3-ubyte.gz", 5, 2)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = str(probe.getsockname()[1])
    walkthrough = shell_block("## From the shell").replace("/usr/share/datasets/fashion-mnist", str(images))
    service = shell_block("## Run a search server").replace("8077", port)
    script = tmp_path / "readme.sh"
    script.write_text(walkthrough + service)

    proc = subprocess.Popen(["bash", "-euo", "pipefail", str(script)], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=400)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    assert proc.returncode == 0, f"{out[-3000:]}\n{err[-3000:]}"
    work = tmp_path / "build/walkthrough"
    database, queries = read_fvecs(work / "db.fvecs"), read_fvecs(work / "queries.fvecs")
    exact = np.argsort(-(queries.astype(np.float64) @ database.astype(np.float64).T), axis=1, kind="stable")[:, :10]
    np.testing.assert_array_equal(top_ids(work / "top10.csv"), exact)
    np.testing.assert_array_equal(top_ids(work / "top10-served.csv"), exact)
    assert f"'key_set_id': '{zok.key_set_id_of_file(work / 'keys/EvalKey.bin')}'" in out, out[-3000:]
