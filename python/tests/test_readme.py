import re
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"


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
