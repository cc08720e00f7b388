#!/usr/bin/env python3
"""The seams of the program, read from the service headers and the wiring.

Reads core/services/*Service.h (engine tier) and controls/services/*Service.h (window tier)
in the shape of core/services/Service.h and writes docs/SEAMS.md: per service its name,
provider and whether it is built; per entry its name, neutral answer and whether it is built.
The test seams (tables only tests fill, "Test seam" in their header) are listed after them.

Built or waiting is worked out, not written down: an entry is built when the program's
wiring (WireProgram and every function it calls, followed by name through the product code)
assigns it in a table of its service's type. A waiting entry is "providable" when a free
function of the entry's name (or the one its comment names, "(provider: Name)") is defined in
a product target the wiring's target links: it should be installed, or called directly.

  gen-seams.py               writes docs/SEAMS.md
  gen-seams.py --check       fails (exit 1) when docs/SEAMS.md is not current or an entry is
                             providable
  gen-seams.py --providable  lists the providable entries; exit 1 when there are any (an entry
                             whose comment says "(pending: why)" is listed in the doc instead)
  gen-seams.py --list FILE   also writes FILE, an include list for a wiring test:
                               #define SEAM_INCLUDES / #include FILE  -> the service headers
                               #define SEAM_PROVIDABLE(ns, Entry, where) / #include FILE
                                                                 -> one line per providable entry
                               #define SEAM(ns, Type, Entry, built) / #include FILE
                                                                 -> one SEAM(...) per entry
  --root DIR                 reads another tree (the wiring test plants one)
Standard library only.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seamcode  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SERVICE_DIRS = [("engine", "core/services"), ("window", "controls/services")]
DOC = "docs/SEAMS.md"
SEAM_DIRS = ["platform", "core", "midi", "controls", "resources", "media", "project", "engine", "view", "app", "mixer", "edit", "ui", "dialogs", "AudioEffects", "DSP", "analysis", "cd", "controlpanel", "filemanager", "midikern", "plugins", "record"]
# Where the program's wiring starts, and the only files that may install it.
WIRING_ROOT = "WireProgram"
WIRING_FILES = re.compile(r"^app/(wiring/)?Wiring\w*\.cpp$")


class ShapeError(Exception):
    pass


def comment_text(lines):
    return " ".join(l.strip()[2:].strip() for l in lines).strip()


def parse_service(path):
    rel = os.path.relpath(path, ROOT)
    text = open(path, encoding="utf-8").read()
    lines = text.split("\n")

    # "// Service: Name. ..." up to "// Provider: ..."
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
    if re.search(r"\((built|waiting)\)", provider):
        raise ShapeError(f"{rel}: the provider line says (built) or (waiting); the state is computed")
    provider_name = provider.strip()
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
        if "[waiting]" in c:
            raise ShapeError(f"{rel}: {type_name}::{entry} is tagged [waiting]; the state is computed")
        # "(provider: Name)": the provider's name where it is not the entry's;
        # "(not Name: why)": a function of that name that is something else.
        pm = re.search(r"\(provider:\s*`?(\w+)`?\)", c)
        named = pm.group(1) if pm else None
        if pm:
            c = (c[:pm.start()] + c[pm.end():]).replace("  ", " ").strip()
        # "(pending: why)": the provider exists and is not wired yet, for the reason given.
        pend = re.search(r"\(pending:\s*([^()]*)\)", c)
        pending = pend.group(1).strip().rstrip(".") if pend else None
        if pend:
            c = (c[:pend.start()] + c[pend.end():]).replace("  ", " ").strip()
        others = {}
        for om in list(re.finditer(r"\(not `?(\w+)`?:\s*([^()]*)\)", c))[::-1]:
            others[om.group(1)] = om.group(2).strip().rstrip(".")
            c = (c[:om.start()] + c[om.end():]).replace("  ", " ").strip()
        nm = re.search(r"\bnone:\s*(.*)$", c)
        if not nm:
            raise ShapeError(f"{rel}: {type_name}::{entry} gives no 'none:' neutral answer")
        neutral = nm.group(1).strip().rstrip(".")
        what = c[:nm.start()].strip()
        entries.append({"name": entry, "what": what, "neutral": neutral, "built": False, "provider": named,
                        "others": others, "pending": pending})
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
    return {"file": rel, "name": name, "description": description, "provider": provider_name,
            "built": False, "type": type_name, "ns": ns, "entries": entries}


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


def compute(svcs):
    """Built per entry from the wiring; the providable entries; wiring installed elsewhere."""
    by_name, files = seamcode.index(ROOT)
    types = {s["type"]: s for s in svcs}
    assigned = set()
    for d in seamcode.reachable(by_name, [WIRING_ROOT]):
        body = d["head"] + d["body"]  # a table may come in as a parameter
        tables = {}
        for m in re.finditer(r"\b(\w+)\s*&?\s+(\w+)\s*(?:=|;|\{|\(|\)|,)", body):
            if m.group(1) in types:
                tables[m.group(2)] = types[m.group(1)]
        for var, s in tables.items():
            for m in re.finditer(r"\b" + var + r"\s*\.\s*(\w+)\s*=(?!=)", body):
                assigned.add((s["ns"], m.group(1)))
        for m in re.finditer(r"\bsvc::(\w+)::Patch\(\)\s*\.\s*(\w+)\s*=(?!=)", body):
            assigned.add((m.group(1), m.group(2)))
    for s in svcs:
        for e in s["entries"]:
            e["built"] = (s["ns"], e["name"]) in assigned
        s["built"] = any(e["built"] for e in s["entries"])

    # Installs outside the wiring files.
    stray = []
    service_files = {os.path.splitext(s["file"])[0] + ".cpp" for s in svcs}
    for rel, text in files.items():
        if WIRING_FILES.match(rel) or rel in service_files or rel.endswith("Service.h"):
            continue
        for m in re.finditer(r"\bsvc::(\w+)::Install\(", seamcode.strip_code(text)):
            stray.append(f"{rel}: installs svc::{m.group(1)} outside the wiring files")

    # Waiting entries with a provider the program links.
    tgts = seamcode.targets(ROOT)
    wiring = [d for d in by_name.get(WIRING_ROOT, []) if WIRING_FILES.match(d["file"])]
    program = set()
    for d in wiring:
        program |= seamcode.linked(tgts, seamcode.target_of(tgts, d["file"]))
    providable = []
    for s in svcs:
        for e in s["entries"]:
            e["candidates"] = []
            if e["built"]:
                continue
            where = []
            for name in {e["name"], e["provider"]} - {None}:
                for d in by_name.get(name, []):
                    if (d["ns"].startswith("svc") or "::" in d["qual"] or not d["free"] or
                            d["file"] in service_files or d["file"].startswith("platform/") or name in e["others"]):
                        continue
                    # A function that passes its call on to the entry is the caller, not the provider.
                    if re.search(r"\bsvc::" + s["ns"] + r"::" + e["name"] + r"\s*\(", d["body"]):
                        continue
                    t = seamcode.target_of(tgts, d["file"])
                    if t in program:
                        where.append(f"{d['file']}:{d['line']} {d['qual']} ({t})")
            e["candidates"] = sorted(where)
            if where and not e["pending"]:
                providable.append((s["ns"], e["name"], sorted(where)))
    return providable, stray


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
           "provider that exists, once, at start-up. Built or *waiting* is computed from what the wiring "
           "installs, not written in the headers.", ""]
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
    pend = [(s, e) for s in svcs for e in s["entries"] if not e["built"] and e.get("candidates")]
    out += ["## Waiting while a provider is built", "",
            "Entries the program could provide today (a function of the name in a target the wiring "
            "links); `gen-seams.py --check` fails on any that does not say why it waits.", "",
            "| Entry | Provider | Why it waits |", "|---|---|---|"]
    for s, e in pend:
        where = ", ".join("`" + w.split(" ")[0].rsplit(":", 1)[0] + "`" for w in e["candidates"])
        out.append(f"| `svc::{s['ns']}::{e['name']}` | {where} | {md_cell(e['pending'] or 'not wired')} |")
    out.append("")
    out += ["## Test seams", "",
            "Tables that only tests fill: the caller's own code answers in the program. They are no "
            "services; `kortest::ResetServices()` clears them with the services.", "",
            "| Table | Header | What it replaces |", "|---|---|---|"]
    for rel, name, text in seams:
        out.append(f"| `{name}` | `{rel}` | {md_cell(text)} |")
    out.append("")
    return "\n".join(out)


def render_list(svcs, providable):
    out = ["// Generated by scripts/gen-seams.py: every service entry of the program.",
           "// #define SEAM_INCLUDES, then include this file: the service headers.",
           "// #define SEAM_PROVIDABLE(ns, Entry, where), then include it: the waiting entries with a",
           "// provider the program links.",
           "// #define SEAM(ns, Type, Entry, built), then include it: one line per entry.",
           "#ifdef SEAM_INCLUDES"]
    for s in svcs:
        out.append(f'#include "{s["file"]}"')
    out.append("#elif defined(SEAM_PROVIDABLE)")
    for ns, entry, where in providable:
        text = "; ".join(where).replace("\\", "/").replace('"', "'")
        out.append(f'SEAM_PROVIDABLE({ns}, {entry}, "{text}")')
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
    ap.add_argument("--providable", action="store_true", help="list waiting entries with a linked provider")
    ap.add_argument("--root", metavar="DIR", help="the source tree (default: this repository)")
    args = ap.parse_args()
    if args.root:
        global ROOT
        ROOT = os.path.abspath(args.root)
    try:
        svcs = services()
        providable, stray = compute(svcs)
        if stray:
            raise ShapeError("; ".join(stray))
    except ShapeError as e:
        print(f"gen-seams: {e}", file=sys.stderr)
        return 1
    doc = render(svcs, test_seams())
    path = os.path.join(ROOT, DOC)
    if args.list:
        text = render_list(svcs, providable)
        if not os.path.exists(args.list) or open(args.list, encoding="utf-8").read() != text:
            with open(args.list, "w", encoding="utf-8") as f:
                f.write(text)
    if args.providable or args.check:
        for ns, entry, where in providable:
            print(f"gen-seams: svc::{ns}::{entry} waits while " + "; ".join(where) + " provides it", file=sys.stderr)
        if args.providable:
            return 1 if providable else 0
    if args.check:
        if providable:
            return 1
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
