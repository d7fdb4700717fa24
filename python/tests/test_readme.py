import re
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"


def test_readme_python_example_runs_as_written():
    examples = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert len(examples) == 1
    namespace = {}
    exec(compile(examples[0], str(README), "exec"), namespace)
    assert namespace["ids"][0] == 42
    assert namespace["best"][0] == max(namespace["scores"])
