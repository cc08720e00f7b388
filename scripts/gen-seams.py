#!/usr/bin/env python3
"""The seams of the program, read from the service headers.

Reads core/services/*Service.h (engine tier) and controls/services/*Service.h (window tier)
in the shape of core/services/Service.h and writes docs/SEAMS.md: per service its name,
provider and whether it is built; per entry its name, neutral answer and whether it is built.
The test seams (tables only tests fill, "Test seam" in their header) are listed after them.

  gen-seams.py               writes docs/SEAMS.md
  gen-seams.py --check       fails (exit 1) when docs/SEAMS.md is not current
  gen-seams.py --list FILE   also writes FILE, an include list for a wiring test:
                               #define SEAM_INCLUDES / #include FILE  -> the service headers
                               #define SEAM(ns, Type, Entry, built) / #include FILE
                                                                 -> one SEAM(...) per entry
Standard library only.
"""
import argparse
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SERVICE_DIRS = [("engine", "core/services"), ("window", "controls/services")]
DOC = "docs/SEAMS.md"
SEAM_DIRS = ["platform", "core", "midi", "controls", "resources", "project", "engine", "view", "app"]


class ShapeError(Exception):
    pass


def comment_text(lines):
    return " ".join(l.strip()[2:].strip() for l in lines).strip()


def parse_service(path):
    rel = os.path.relpath(path, ROOT)
    text = open(path, encoding="utf-8").read()
    lines = text.split("\n")

    # "// Service: Name. ..." up to "// Provider: ... (built|waiting)"
    head = []
    provider = None
    i = 0
    while i < len(lines):
        l = lines[i].strip()
        if l.startswith("// Service:"):
            head = [l[len("// Service:"):].strip()]
            j = i + 1
            while j < len(lines) and lines[j].startswith("//") and not lines[j].startswith("// Provider:"):
                head.append(lines[j][2:].strip())
                j += 1
            if j < len(lines) and lines[j].startswith("// Provider:"):
                provider = lines[j][len("// Provider:"):].strip()
            break
        i += 1
    if not head or provider is None:
        raise ShapeError(f"{rel}: no '// Service:' and '// Provider:' lines")
    m = re.match(r"(.*)\((built|waiting)\)\s*$", provider)
    if not m:
        raise ShapeError(f"{rel}: the provider line ends in neither (built) nor (waiting)")
    provider_name, service_built = m.group(1).strip(), m.group(2) == "built"
    title = " ".join(head)
    name = title.split(".", 1)[0].strip()
    description = title[len(name) + 1:].strip() if "." in title else ""

    m = re.search(r"KOR_SERVICE\((\w+),\s*(\w+)\)", text)
    if not m:
        raise ShapeError(f"{rel}: no KOR_SERVICE(Type, ns)")
    type_name, ns = m.group(1), m.group(2)
    sm = re.search(r"^struct " + type_name + r" \{\n(.*?)^\};", text, re.S | re.M)
    if not sm:
        raise ShapeError(f"{rel}: no 'struct {type_name} {{'")
    body = sm.group(1).split("\n")

    entries = []
    pending = []
    k = 0
    while k < len(body):
        l = body[k]
        s = l.strip()
        if s.startswith("//"):
            pending.append(s)
            k += 1
            continue
        if not s:
            k += 1
            continue
        decl = s
        while not decl.endswith(";") and k + 1 < len(body):
            k += 1
            decl += " " + body[k].strip()
        em = re.search(r"\(\*(\w+)\)\s*\((.*)\)\s*=\s*nullptr;$", decl)
        if not em:
            raise ShapeError(f"{rel}: '{decl}' is no entry (every entry is a function pointer = nullptr)")
        entry = em.group(1)
        c = comment_text(pending)
        if not c:
            raise ShapeError(f"{rel}: {type_name}::{entry} has no comment")
        waiting = "[waiting]" in c
        c = c.replace("[waiting]", "").strip()
        nm = re.search(r"\bnone:\s*(.*)$", c)
        if not nm:
            raise ShapeError(f"{rel}: {type_name}::{entry} gives no 'none:' neutral answer")
        neutral = nm.group(1).strip().rstrip(".")
        what = c[:nm.start()].strip()
        entries.append({"name": entry, "what": what, "neutral": neutral, "built": not waiting})
        pending = []
        k += 1
    if not entries:
        raise ShapeError(f"{rel}: {type_name} has no entries")

    # The plain calls: one per entry in namespace svc::<ns>.
    nm = re.search(r"^namespace svc::" + ns + r" \{\n(.*?)^\}", text, re.S | re.M)
    calls = nm.group(1) if nm else ""
    for e in entries:
        if not re.search(r"\b" + e["name"] + r"\(", calls):
            raise ShapeError(f"{rel}: svc::{ns}::{e['name']}() is not declared")
    if service_built != any(e["built"] for e in entries):
        raise ShapeError(f"{rel}: the provider line says {'built' if service_built else 'waiting'} "
                         f"but {'no' if service_built else 'some'} entry is built")
    return {"file": rel, "name": name, "description": description, "provider": provider_name,
            "built": service_built, "type": type_name, "ns": ns, "entries": entries}


def services():
    out = []
    for tier, d in SERVICE_DIRS:
        full = os.path.join(ROOT, d)
        if not os.path.isdir(full):
            continue
        for f in sorted(os.listdir(full)):
            if f.endswith("Service.h") and f != "Service.h":
                s = parse_service(os.path.join(full, f))
                s["tier"] = tier
                out.append(s)
    return out


def test_seams():
    found = []
    for d in SEAM_DIRS:
        for base, _, files in os.walk(os.path.join(ROOT, d)):
            for f in sorted(files):
                if not f.endswith(".h"):
                    continue
                path = os.path.join(base, f)
                lines = open(path, encoding="utf-8").read().split("\n")
                for i, l in enumerate(lines):
                    m = re.match(r"struct (\w+) \{", l)
                    if not m:
                        continue
                    j = i - 1
                    block = []
                    while j >= 0 and lines[j].startswith("//"):
                        block.insert(0, lines[j])
                        j -= 1
                    text = comment_text(block)
                    if text.startswith("Test seam"):
                        found.append((os.path.relpath(path, ROOT), m.group(1), text))
    return sorted(found)


def md_cell(text):
    return text.replace("|", "\\|")


def render(svcs, seams):
    out = ["# Seams", "",
           "Generated by `scripts/gen-seams.py` from the service headers; do not edit by hand "
           "(`ctest -R seams` fails when this file is not current).", "",
           "A service is the set of calls a lower layer makes into one subsystem above it, or into "
           "one not built yet. Callers make plain calls (`svc::<ns>::Entry(...)`); an entry without "
           "a provider gives the neutral answer listed here. `app/Wiring.cpp` installs every "
           "provider that exists, once, at start-up. *waiting*: no provider is built yet.", ""]
    total = sum(len(s["entries"]) for s in svcs)
    built = sum(1 for s in svcs for e in s["entries"] if e["built"])
    out += [f"{len(svcs)} services, {total} entries, {built} built, {total - built} waiting.", ""]
    out += ["| Service | Tier | Namespace | Provider | State | Entries (built) |",
            "|---|---|---|---|---|---|"]
    for s in svcs:
        nb = sum(1 for e in s["entries"] if e["built"])
        out.append(f"| [{s['name']}](#{s['ns']}) | {s['tier']} | `svc::{s['ns']}` | {md_cell(s['provider'])} | "
                   f"{'built' if s['built'] else 'waiting'} | {len(s['entries'])} ({nb}) |")
    out.append("")
    for s in svcs:
        out += [f'<a id="{s["ns"]}"></a>', "",
                f"## {s['name']} — `svc::{s['ns']}` ({'built' if s['built'] else 'waiting'})", "",
                f"{md_cell(s['description'])} Provider: {md_cell(s['provider'])}. Header: `{s['file']}`.", "",
                "| Entry | State | What it does | Neutral answer |", "|---|---|---|---|"]
        for e in s["entries"]:
            out.append(f"| `{e['name']}` | {'built' if e['built'] else '*waiting*'} | {md_cell(e['what'])} | "
                       f"{md_cell(e['neutral'])} |")
        out.append("")
    out += ["## Test seams", "",
            "Tables that only tests fill: the caller's own code answers in the program. They are no "
            "services; `kortest::ResetServices()` clears them with the services.", "",
            "| Table | Header | What it replaces |", "|---|---|---|"]
    for rel, name, text in seams:
        out.append(f"| `{name}` | `{rel}` | {md_cell(text)} |")
    out.append("")
    return "\n".join(out)


def render_list(svcs):
    out = ["// Generated by scripts/gen-seams.py: every service entry of the program.",
           "// #define SEAM_INCLUDES, then include this file: the service headers.",
           "// #define SEAM(ns, Type, Entry, built), then include it: one line per entry.",
           "#ifdef SEAM_INCLUDES"]
    for s in svcs:
        out.append(f'#include "{s["file"]}"')
    out.append("#else")
    for s in svcs:
        for e in s["entries"]:
            out.append(f"SEAM({s['ns']}, {s['type']}, {e['name']}, {1 if e['built'] else 0})")
    out.append("#endif")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--check", action="store_true", help="fail when docs/SEAMS.md is not current")
    ap.add_argument("--list", metavar="FILE", help="also write the SEAM(...) include list")
    args = ap.parse_args()
    try:
        svcs = services()
    except ShapeError as e:
        print(f"gen-seams: {e}", file=sys.stderr)
        return 1
    doc = render(svcs, test_seams())
    path = os.path.join(ROOT, DOC)
    if args.list:
        text = render_list(svcs)
        if not os.path.exists(args.list) or open(args.list, encoding="utf-8").read() != text:
            with open(args.list, "w", encoding="utf-8") as f:
                f.write(text)
    if args.check:
        current = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
        if current != doc:
            print(f"gen-seams: {DOC} is not current; run scripts/gen-seams.py", file=sys.stderr)
            return 1
        return 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
