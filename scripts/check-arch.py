#!/usr/bin/env python3
"""The architecture check, from the table in cmake/Architecture.cmake.

Checks that
  - every dependency in the table points to a lower tier or a lower level of the same tier
    (UPWARD / UPWARD_HEADERS entries excepted, and those only while a file still needs them);
  - the product links each target really has (the file the configure step writes, --links)
    are the table's;
  - every repository-relative include of a product file names a header of its own target or of
    a target it depends on, directly or not;
  - outside libraries' headers appear only in their own files (Qt in platform/ui/qt, ...).
Tests, bench and fuzz are outside the check: they link whole stacks through their fixtures.

  check-arch.py [--links FILE]     the checks; exit 1 with the offending lines
  check-arch.py --write-docs       writes docs/DEPENDENCIES.md
  check-arch.py --check-docs       fails when docs/DEPENDENCIES.md or the README's Layout
                                   table do not match the table
  --root DIR                       the tree to check (default: this repository)
Standard library only.
"""
import argparse
import os
import re
import sys

TABLE = "cmake/Architecture.cmake"
DOC = "docs/DEPENDENCIES.md"
README = "README.md"
TIERS = ["platform", "engine", "window", "app"]
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")

# Outside libraries' headers: the family, the pattern of the name in <...>, where they may
# appear (a folder ending in "/" or one file).
OUTSIDE = [
    ("Qt", r"Q[A-Z]\w*|Qt\w*/.*", ["platform/ui/qt/"]),
    ("ALSA", r"alsa/.*", ["platform/audio/WaveDevice_alsa.cpp", "platform/midi/MidiPorts_alsa.cpp"]),
    ("JACK", r"jack/.*", ["platform/audio/AsioDriver_jack.cpp", "platform/midi/MidiPorts_jack.cpp"]),
    ("FFTW", r"fftw3.*", ["platform/dsp/"]),
    ("FFmpeg", r"lib(avcodec|avformat|avutil|swresample|swscale)/.*", ["media/Codec_ffmpeg.cpp"]),
    ("LAME", r"lame/.*", ["media/Mp3Export.cpp"]),
    ("mpg123", r"mpg123\.h", ["media/MpegAudio.cpp"]),
    ("Vorbis", r"(vorbis|ogg)/.*", ["media/OggVorbis.cpp"]),
    ("zlib", r"zlib\.h", ["project/MixerChunks.cpp", "DSP/room/RoomSimulation.cpp",
              "filemanager/xPacket.cpp"]),
    ("OpenSSL", r"openssl/.*", ["filemanager/LinkAuth.cpp"]),
    ("lilv", r"(lilv|lv2)/.*", ["platform/lv2/Lv2Host_lilv.cpp"]),
    ("libburn", r"libburn/.*", ["platform/cd/CdRecorders_burn.cpp"]),
    ("libcurl", r"curl/.*", ["platform/net/Transfer_curl.cpp"]),
    ("libsmbclient", r"libsmbclient\.h", ["platform/net/Smb_smbclient.cpp"]),
]
# Top-level folders outside the check.
OUTSIDE_CHECK = {"tests", "bench", "fuzz", "scripts", "cmake", "docs"}
# README Layout rows that are no product folder.
NON_PRODUCT = {"fuzz/", "tests/", "bench/", "cmake/", "scripts/", "docs/", "ui/"}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Row:
    def __init__(self, line, args):
        self.line = line
        self.name, self.folder, self.tier, level = args[:4]
        self.program = False
        self.deps, self.upward, self.upward_headers = [], [], []
        if not re.fullmatch(r"\d+", level):
            raise TableError(line, f"{self.name}: level '{level}' is no number")
        self.level = int(level)
        if self.tier not in TIERS:
            raise TableError(line, f"{self.name}: tier '{self.tier}' is none of {', '.join(TIERS)}")
        into = self.deps
        for a in args[4:]:
            if a == "PROGRAM":
                self.program = True
            elif a == "UPWARD":
                into = self.upward
            elif a == "UPWARD_HEADERS":
                into = self.upward_headers
            else:
                into.append(a)

    def rank(self):
        return (TIERS.index(self.tier), self.level)

    def where(self):
        return f"{self.name} ({self.tier} {self.level})"


class TableError(Exception):
    def __init__(self, line, text):
        super().__init__(f"{TABLE}:{line}: {text}")


def parse_table(root):
    """The kor_arch(...) rows, with the line each starts on (comments stripped first)."""
    text = "\n".join(l.split("#", 1)[0] for l in read(os.path.join(root, TABLE)).split("\n"))
    rows = []
    for m in re.finditer(r"^kor_arch\(([^)]*)\)", text, re.M):
        rows.append(Row(text.count("\n", 0, m.start()) + 1, m.group(1).split()))
    return rows


class Arch:
    def __init__(self, root):
        self.root = root
        self.rows = parse_table(root)
        self.by_name = {r.name: r for r in self.rows}
        self.by_folder = {}
        for r in self.rows:
            if r.program:
                continue
            if r.folder in self.by_folder:
                raise TableError(r.line, f"{r.name}: folder {r.folder}/ already holds "
                                         f"{self.by_folder[r.folder].name}")
            self.by_folder[r.folder] = r

    def linked(self, r):
        return r.deps + r.upward

    def closure(self, names, upward=True):
        seen, todo = set(), list(names)
        while todo:
            n = todo.pop()
            if n in seen or n not in self.by_name:
                continue
            seen.add(n)
            r = self.by_name[n]
            todo.extend(self.linked(r) if upward else r.deps)
        return seen

    def owner(self, rel):
        """The library whose folder is the deepest one holding rel, or None."""
        parts = rel.split("/")[:-1]
        while parts:
            r = self.by_folder.get("/".join(parts))
            if r:
                return r
            parts.pop()
        return None


def check_table(arch):
    errors = []
    for r in arch.rows:
        for kind, deps in (("depends on", r.deps), ("UPWARD", r.upward),
                           ("UPWARD_HEADERS", r.upward_headers)):
            for d in deps:
                if d not in arch.by_name:
                    errors.append(f"{TABLE}:{r.line}: {r.name} {kind} {d}, which the table lacks")
                    continue
                dr = arch.by_name[d]
                if dr.program:
                    errors.append(f"{TABLE}:{r.line}: {r.name} depends on the program {d}")
                below = dr.rank()[0] < r.rank()[0] or (dr.tier == r.tier and dr.level < r.level)
                if kind == "depends on" and not below:
                    errors.append(f"{TABLE}:{r.line}: {r.where()} depends on {dr.where()}, "
                                  "which is not below it")
                elif kind != "depends on" and below:
                    errors.append(f"{TABLE}:{r.line}: {r.name} lists {d} as {kind}, but it is below: "
                                  "move it to the dependencies")
        if r.program and r.folder not in arch.by_folder:
            errors.append(f"{TABLE}:{r.line}: the program {r.name} is in {r.folder}/, which holds "
                          "no library")
        if not r.program and not os.path.isdir(os.path.join(arch.root, r.folder)):
            errors.append(f"{TABLE}:{r.line}: {r.name}: no folder {r.folder}/")
    return errors


def link_line(arch, target, dep):
    """Where a folder's CMakeLists.txt links dep into target, as 'file:line: text'."""
    r = arch.by_name[target]
    path = os.path.join(r.folder, "CMakeLists.txt")
    full = os.path.join(arch.root, path)
    if os.path.exists(full):
        for i, l in enumerate(read(full).splitlines(), 1):
            if re.search(r"\b%s\b" % re.escape(dep), l.split("#", 1)[0]):
                return f"{path}:{i}: {l.strip()}"
    return f"{path}: (no line names {dep})"


def check_links(arch, links_path):
    errors = []
    seen = set()
    for l in read(links_path).splitlines():
        l = l.strip()
        if not l or l.startswith("#"):
            continue
        target, _, rest = l.partition(":")
        target = target.strip()
        if target not in arch.by_name:
            errors.append(f"{links_path}: {target} is not in the table")
            continue
        seen.add(target)
        r = arch.by_name[target]
        actual = rest.split()
        for d in actual:
            if d not in arch.linked(r):
                errors.append(f"{link_line(arch, target, d)}\n    {r.where()} links {d}, "
                              f"which the table does not give it ({TABLE}:{r.line})")
    for r in arch.rows:
        if r.name not in seen:
            errors.append(f"{links_path}: no links written for {r.name}")
    return errors


def product_files(arch):
    for folder in sorted(arch.by_folder):
        base = os.path.join(arch.root, folder)
        for d, subdirs, files in os.walk(base):
            subdirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    rel = os.path.relpath(os.path.join(d, f), arch.root).replace(os.sep, "/")
                    # A sub-folder that is a target of its own is walked as that target.
                    if arch.owner(rel) is arch.by_folder[folder]:
                        yield rel


def unowned_files(arch):
    """Sources that no table folder holds, outside tests, bench, fuzz and build folders."""
    for top in sorted(os.listdir(arch.root)):
        if top in OUTSIDE_CHECK or top.startswith((".", "build")) or not os.path.isdir(
                os.path.join(arch.root, top)):
            continue
        for d, subdirs, files in os.walk(os.path.join(arch.root, top)):
            if "CMakeCache.txt" in files:  # a build folder of any name
                subdirs[:] = []
                continue
            subdirs.sort()
            for f in sorted(files):
                rel = os.path.relpath(os.path.join(d, f), arch.root).replace(os.sep, "/")
                if f.endswith(SOURCE_EXT) and arch.owner(rel) is None:
                    yield rel


def outside_allowed(rel, places):
    return any(rel.startswith(p) if p.endswith("/") else rel == p for p in places)


def check_includes(arch):
    errors = []
    needed = {}  # (target, upward dependency) pairs some file needs
    down_closure = {r.name: arch.closure(r.deps, upward=False) | {r.name} for r in arch.rows}
    # Another target's upward entries lend nobody their headers.
    allowed_of = {r.name: arch.closure(r.deps + r.upward + r.upward_headers, upward=False) | {r.name}
                  for r in arch.rows}
    for rel in product_files(arch):
        r = arch.owner(rel)
        allowed = allowed_of[r.name]
        for n, line in enumerate(read(os.path.join(arch.root, rel)).splitlines(), 1):
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            if kind == "<":
                for family, pattern, places in OUTSIDE:
                    if re.fullmatch(pattern, name) and not outside_allowed(rel, places):
                        errors.append(f"{rel}:{n}: {line.strip()}\n    {family} headers belong in "
                                      f"{' and '.join(places)} only")
                continue
            here = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, "/")
            if os.path.isfile(os.path.join(arch.root, here)):
                inc = here
            elif os.path.isfile(os.path.join(arch.root, name)):
                inc = os.path.normpath(name).replace(os.sep, "/")
            else:
                continue  # generated or a system header in quotes
            o = arch.owner(inc)
            if o is None:
                errors.append(f"{rel}:{n}: {line.strip()}\n    {inc} belongs to no product target")
                continue
            if o.name not in allowed:
                errors.append(f"{rel}:{n}: {line.strip()}\n    {r.where()} does not depend on "
                              f"{o.where()} ({TABLE}:{r.line})")
                continue
            if o.name not in down_closure[r.name]:
                for u in r.upward + r.upward_headers:
                    if o.name in arch.closure([u], upward=False):
                        needed[(r.name, u)] = True
    for rel in unowned_files(arch):
        errors.append(f"{rel}: no target of {TABLE} holds this file's folder")
    for r in arch.rows:
        for u in r.upward + r.upward_headers:
            if (r.name, u) not in needed:
                errors.append(f"{TABLE}:{r.line}: no file of {r.name} needs the upward {u} any more: "
                              "drop it from the row")
    return errors


# --- docs ------------------------------------------------------------------------------------

def reduced_edges(arch):
    """Direct dependencies without those another path already implies (what the graph draws)."""
    edges = []
    for r in arch.rows:
        for d in r.deps:
            others = [x for x in r.deps if x != d]
            if d not in arch.closure(others, upward=False):
                edges.append((r.name, d))
    return edges


def render_doc(arch):
    out = ["# Dependencies", "",
           f"Written by `scripts/check-arch.py --write-docs` from `{TABLE}`, the one table of the",
           "product's targets; a ctest checks it is current. The build takes every product link line",
           "from the table and stops on an include or link that does not follow it",
           "(`docs/ARCHITECTURE.md`, Layers).", "",
           "A dependency points to a lower tier (platform, engine, window, app) or to a lower level",
           "of the same tier. \"Upward today\" lists what breaks that order now, each to be removed",
           "by the work its row in the table names; the check fails once no file needs it.", "",
           "| target | folder | tier | level | depends on | upward today |",
           "|---|---|---|---|---|---|"]
    for r in arch.rows:
        up = " ".join(f"`{u}`" for u in r.upward)
        up += "".join(f" `{u}` (headers)" for u in r.upward_headers)
        folder = f"`{r.folder}/`" + (" (program)" if r.program else "")
        out.append(f"| `{r.name}` | {folder} | {r.tier} | {r.level} | "
                   f"{' '.join(f'`{d}`' for d in r.deps)} | {up.strip()} |")
    out += ["", "The graph draws each dependency that no other path implies (the table above lists",
            "them all); dotted arrows are upward today.", "", "```mermaid", "flowchart BT"]
    for tier in TIERS:
        out.append(f"  subgraph {tier}")
        for r in arch.rows:
            if r.tier == tier:
                out.append(f"    {r.name}[\"{r.name}<br>{r.folder}/ {r.level}\"]")
        out.append("  end")
    for a, b in reduced_edges(arch):
        out.append(f"  {a} --> {b}")
    for r in arch.rows:
        for u in r.upward + r.upward_headers:
            out.append(f"  {r.name} -.-> {u}")
    out += ["```", ""]
    return "\n".join(out)


def check_readme(arch):
    """The README's Layout table: a row per product folder, naming the folder's target."""
    errors = []
    text = read(os.path.join(arch.root, README))
    m = re.search(r"^## Layout\n(.*?)(?=^## )", text, re.M | re.S)
    if not m:
        return [f"{README}: no Layout section"]
    listed, order = {}, []
    for l in m.group(1).split("\n"):
        cells = [c.strip() for c in l.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`"):
            continue
        for folder in re.findall(r"`([^`]+)`", cells[0]):
            listed[folder] = re.findall(r"`([^`]+)`", cells[1])
            if folder.rstrip("/") in arch.by_folder:
                order.append(folder.rstrip("/"))
    for folder, r in sorted(arch.by_folder.items()):
        targets = sorted([r.name] + [p.name for p in arch.rows if p.program and p.folder == folder])
        if folder + "/" not in listed:
            errors.append(f"{README}: the Layout table has no row for {folder}/ ({r.name})")
        elif sorted(listed[folder + "/"]) != targets:
            errors.append(f"{README}: the Layout row of {folder}/ names {' '.join(listed[folder + '/'])}"
                          f", the table {' '.join(targets)}")
    table_order = [f for f in (r.folder for r in arch.rows if not r.program) if f in order]
    if order != table_order:
        errors.append(f"{README}: the Layout table's product rows are not in the table's order "
                      f"({' '.join(f + '/' for f in table_order)})")
    for folder in listed:
        if folder not in NON_PRODUCT and folder.rstrip("/") not in arch.by_folder:
            errors.append(f"{README}: the Layout table lists {folder}, which holds no product target")
    return errors


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--root", default=os.path.normpath(os.path.join(os.path.dirname(
        os.path.abspath(__file__)), "..")))
    p.add_argument("--links")
    p.add_argument("--write-docs", action="store_true")
    p.add_argument("--check-docs", action="store_true")
    a = p.parse_args()
    try:
        arch = Arch(a.root)
    except TableError as e:
        print(e, file=sys.stderr)
        return 1
    if a.write_docs:
        os.makedirs(os.path.join(a.root, os.path.dirname(DOC)), exist_ok=True)
        with open(os.path.join(a.root, DOC), "w", encoding="utf-8") as f:
            f.write(render_doc(arch))
        return 0
    if a.check_docs:
        errors = []
        full = os.path.join(a.root, DOC)
        if not os.path.exists(full) or read(full) != render_doc(arch):
            errors.append(f"{DOC} is not current: run python3 scripts/check-arch.py --write-docs")
        errors += check_readme(arch)
    else:
        errors = check_table(arch)
        if a.links:
            errors += check_links(arch, a.links)
        errors += check_includes(arch)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"architecture check: {len(errors)} breach(es) of {TABLE}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
