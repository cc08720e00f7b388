"""The program's code read as text for scripts/gen-seams.py: function definitions, the calls
in their bodies, and the CMake targets with their links. Standard library only; a reader, not
a compiler: it knows the shapes this repository writes."""
import os
import re

SKIP_DIRS = {"tests", "bench", "fuzz", "scripts", "docs", "cmake"}
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "catch",
            "static_assert", "noexcept", "defined", "new", "delete", "throw", "typeid", "case",
            "static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "operator"}


def product_dirs(root):
    out = []
    for d in sorted(os.listdir(root)):
        full = os.path.join(root, d)
        if d.startswith(".") or d.startswith("build") or d in SKIP_DIRS or not os.path.isdir(full):
            continue
        out.append(d)
    return out


def source_files(root, exts=(".cpp", ".h")):
    for d in product_dirs(root):
        for base, dirs, files in os.walk(os.path.join(root, d)):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(exts):
                    yield os.path.relpath(os.path.join(base, f), root)


def strip_code(text):
    """Comments and the insides of string and character literals blanked; lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i + 2)
            delim = ")" + text[i + 2:k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            j = i
            while j < n and text[j] not in "/\"'R":
                j += 1
            if j == i:
                j = i + 1
            out.append(text[i:j])
            i = j
    return "".join(out)


_FUNC_TAIL = re.compile(r"\)\s*(?:const|noexcept|override|final|mutable|&&|&|\s)*(?:->\s*[^{};=]+)?$")
_CTOR_INIT = re.compile(r"\)\s*:\s*[\w:]+\s*[({]")


def _match_brace(text, i):
    depth = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return n - 1


def _function_name(prefix):
    """The name before the parameter list of a definition's head, else None."""
    depth = 0
    first_open = None
    for k, c in enumerate(prefix):
        if c in "(<[" and c != "<":
            if depth == 0 and c == "(" and first_open is None:
                first_open = k
            depth += 1
        elif c in ")]":
            depth -= 1
    if first_open is None:
        return None
    m = re.search(r"([A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*)\s*$", prefix[:first_open])
    if not m:
        return None
    qual = re.sub(r"\s+", "", m.group(1))
    name = qual.split("::")[-1]
    if name in KEYWORDS:
        return None
    return qual


def definitions(rel, text):
    """Function definitions of one file: (qualified name, namespace, body) in order."""
    code = strip_code(text)
    out = []
    scope = []  # namespace names ("" for unnamed) and class names
    i, n = 0, len(code)
    last = 0
    closers = []  # what each open '{' at namespace or class level was
    while i < n:
        c = code[i]
        if c == ";":
            last = i + 1
        elif c == "}":
            if closers:
                kind = closers.pop()
                if kind is not None:
                    scope.pop()
            last = i + 1
        elif c == "{":
            prefix = code[last:i].strip()
            prefix = re.sub(r"^(?:(?:public|private|protected)\s*:\s*)+", "", prefix)
            prefix = re.sub(r"^\s*#.*$", "", prefix, flags=re.M).strip()
            nm = re.search(r"(?:^|\s)(?:inline\s+)?namespace\s*([\w:]*)\s*$", prefix)
            cm = re.search(r"(?:^|\s)(?:struct|class|union)\s+(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(?::[^(){};]*)?$", prefix)
            if nm:
                closers.append("ns")
                scope.append(nm.group(1))
            elif re.search(r'extern\s*""\s*$', prefix):
                closers.append(None)
            elif cm and "(" not in prefix:
                closers.append("class")
                scope.append(cm.group(1))
            elif (_FUNC_TAIL.search(prefix) or _CTOR_INIT.search(prefix)) and "=" not in prefix.split("(")[0]:
                end = _match_brace(code, i)
                qual = _function_name(prefix)
                if qual:
                    ns = "::".join(s for s in scope if s)
                    local = "" in scope or "class" in closers or re.match(r"(?:inline\s+)?static\b", prefix)
                    out.append({"qual": qual, "name": qual.split("::")[-1], "ns": ns, "file": rel,
                                "free": not local,
                                "line": code.count("\n", 0, i) + 1, "body": code[i:end + 1], "head": prefix})
                i = end
                last = i + 1
            else:
                i = _match_brace(code, i)
                last = i + 1
        i += 1
    return out


def index(root):
    """Every function definition of the product code, by name."""
    by_name = {}
    files = {}
    for rel in source_files(root):
        text = open(os.path.join(root, rel), encoding="utf-8", errors="replace").read()
        files[rel] = text
        for d in definitions(rel, text):
            by_name.setdefault(d["name"], []).append(d)
    return by_name, files


_CALL = re.compile(r"(?<![\w.>])(?:[A-Za-z_]\w*\s*::\s*)*([A-Za-z_]\w*)\s*\(")


def calls(body):
    return {m.group(1) for m in _CALL.finditer(body) if m.group(1) not in KEYWORDS}


def reachable(by_name, roots):
    """Definitions reached from the named roots, following calls by name."""
    seen = set()
    todo = [d for r in roots for d in by_name.get(r, [])]
    out = []
    while todo:
        d = todo.pop()
        key = (d["file"], d["line"])
        if key in seen:
            continue
        seen.add(key)
        out.append(d)
        for name in calls(d["body"]):
            todo.extend(by_name.get(name, []))
    return out


# ---- CMake: targets, their sources and links ----------------------------------------------

def _cmake_commands(text, names):
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b(" + "|".join(names) + r")\s*\(", text):
        depth, j = 1, m.end()
        while j < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[j], 0)
            j += 1
        yield m.group(1), text[m.end():j - 1].split()


def targets(root):
    """target -> {"files": set of repository paths, "links": set of targets}."""
    out = {}
    for base, dirs, files in os.walk(root):
        rel = os.path.relpath(base, root)
        top = rel.split(os.sep)[0]
        if rel != "." and (top in SKIP_DIRS or top.startswith(".") or top.startswith("build")):
            dirs[:] = []
            continue
        dirs.sort()
        if "CMakeLists.txt" not in files:
            continue
        text = open(os.path.join(base, "CMakeLists.txt"), encoding="utf-8").read()
        for cmd, args in _cmake_commands(text, ["add_library", "add_executable", "kor_library", "kor_program",
                                               "target_sources", "target_link_libraries"]):
            if not args:
                continue
            t = out.setdefault(args[0], {"files": set(), "links": set()})
            for a in args[1:]:
                if a in ("STATIC", "SHARED", "OBJECT", "INTERFACE", "PUBLIC", "PRIVATE", "SOURCES") or "$" in a:
                    continue
                if cmd == "target_link_libraries":
                    t["links"].add(a)
                elif a.endswith((".cpp", ".c", ".h")):
                    t["files"].add(os.path.normpath(os.path.join(rel, a)) if rel != "." else a)
    # The product targets' links are the architecture table's.
    for name, deps in _table_links(root).items():
        out.setdefault(name, {"files": set(), "links": set()})["links"].update(deps)
    return out


def _table_links(root):
    """target -> its product dependencies, from cmake/Architecture.cmake (scripts/check-arch.py)."""
    import importlib.util
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-arch.py")
    if not os.path.exists(os.path.join(root, "cmake", "Architecture.cmake")):
        return {}
    spec = importlib.util.spec_from_file_location("check_arch", path)
    arch = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(arch)
    return {r.name: set(r.deps + r.upward) for r in arch.parse_table(root)}


def linked(tgts, name):
    """The target and everything it links, transitively."""
    seen = set()
    todo = [name]
    while todo:
        t = todo.pop()
        if t in seen or t not in tgts:
            continue
        seen.add(t)
        todo.extend(tgts[t]["links"])
    return seen


def target_of(tgts, rel):
    for name, t in tgts.items():
        if rel in t["files"]:
            return name
    return None
