import inspect

import zok


def undocumented(name, obj):
    doc = inspect.getdoc(obj) or ""
    # pybind11 puts the signature first; the description follows it.
    if doc.startswith(name + "("):
        doc = doc.partition("\n\n")[2]
    return not doc.strip()


def test_every_public_name_is_documented():
    missing = []
    for name in zok.__all__:
        obj = getattr(zok, name)
        if undocumented(name, obj):
            missing.append(name)
        if inspect.isclass(obj) and not issubclass(obj, BaseException):
            for member, value in vars(obj).items():
                constructor = member == "__init__" and not hasattr(obj, "__members__")  # enums: from a number
                if member.startswith("_") and not constructor or member in ("name", "value"):
                    continue
                if undocumented(member, value):
                    missing.append(f"{name}.{member}")
    assert missing == []
