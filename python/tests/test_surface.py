import ast
import inspect
import types
from pathlib import Path

import zok


def members(cls):
    """Public methods and properties of a bound class, with its constructor and __len__."""
    if hasattr(cls, "__members__"):  # an enumeration: its values
        return {name: None for name in cls.__members__}
    return {
        name: value
        for name, value in vars(cls).items()
        if not name.startswith("_")
        or name in ("__init__", "__len__") and not isinstance(value, types.WrapperDescriptorType)
    }


def compiled_names():
    names = {}
    for name, obj in vars(zok._zok).items():
        if name.startswith("_"):
            continue
        names[name] = obj
        if inspect.isclass(obj) and not issubclass(obj, BaseException):
            names |= {f"{name}.{member}": value for member, value in members(obj).items()}
    return names


def stub_names():
    tree = ast.parse((Path(zok._zok.__file__).parent / "_zok.pyi").read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names.add(node.name)
        if isinstance(node, ast.ClassDef):
            names |= {f"{node.name}.{m.name}" for m in node.body if isinstance(m, ast.FunctionDef)}
            names |= {f"{node.name}.{t.id}" for m in node.body if isinstance(m, ast.Assign) for t in m.targets}
    return names


def undocumented(name, obj):
    doc = inspect.getdoc(obj) or ""
    # pybind11 puts the signature first; the description follows it.
    short = name.rsplit(".", 1)[-1]
    if doc.startswith(short + "("):
        doc = doc.partition("\n\n")[2]
    return not doc.strip()


def test_package_exports_stubs_and_docstrings_cover_the_compiled_module():
    names = compiled_names()
    assert {name for name in names if "." not in name} <= set(zok.__all__)
    assert stub_names() == set(names)
    public = {name: obj for name, obj in names.items() if obj is not None}
    public |= {name: getattr(zok, name) for name in zok.__all__}
    assert [name for name, obj in public.items() if undocumented(name, obj)] == []
