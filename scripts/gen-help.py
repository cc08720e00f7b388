#!/usr/bin/env python3
"""Writes the help page resources/help/index.html from the menu and key tables of the frame.

The page lists every menu text of app/doc/FrameMenus.cpp and app/frame/MainFrame.cpp with the key its
text names. Run it after changing those tables; --check fails when the page is not current.
"""
import html
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = [ROOT / "app" / "frame" / "MainFrame.cpp", ROOT / "app" / "doc" / "FrameMenus.cpp"]
OUT = ROOT / "resources" / "help" / "index.html"

ENTRY = re.compile(r'\{(\d+),\s*"((?:[^"\\]|\\.)*)",\s*k[A-Za-z |]+,\s*[^}]*\}')
CMD = re.compile(r'Cmd\("((?:[^"\\]|\\.)*)",\s*([A-Za-z0-9_:]+)\)')
TABLE = re.compile(r'const Entry (k\w+)\[\] = \{(.*?)\n\};', re.S)


def clean(text):
    text = text.encode().decode("unicode_escape")
    label, _, key = text.partition("\t")
    return label.replace("&", "").strip(), key.strip()


def tables():
    out = []
    main = SOURCES[0].read_text(encoding="utf-8")
    rows = [clean(t) for t, _ in CMD.findall(main)]
    out.append(("File and Window", [r for r in rows if r[0]]))
    menus = SOURCES[1].read_text(encoding="utf-8")
    stem = SOURCES[1].stem
    for name, body in TABLE.findall(menus):
        # A table the file names after itself, to keep its name apart in a unity build.
        if name.startswith("k" + stem):
            name = "k" + name[len(stem) + 1:]
        rows = [clean(t) for _, t in ENTRY.findall(body)]
        rows = [r for r in rows if r[0]]
        if rows:
            title = re.sub(r"(?<!^)(?=[A-Z])", " ", name[1:]).replace(" Entries", "").replace(" Keys", " keys")
            out.append((title, rows))
    return out


def page():
    parts = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8"><title>Koravant help</title>',
             "<style>body{font-family:sans-serif;margin:2em}td{padding:2px 12px}h2{margin-top:1.5em}</style>",
             "</head><body>", "<h1>Koravant</h1>",
             "<p>The commands of the main window's and the project windows' menus, and their keys. "
             "Keys can be changed under Options, \"Edit Keyboard Shortcuts and Menu...\".</p>"]
    for title, rows in tables():
        parts.append("<h2>%s</h2><table>" % html.escape(title))
        for label, key in rows:
            parts.append("<tr><td>%s</td><td>%s</td></tr>" % (html.escape(label), html.escape(key)))
        parts.append("</table>")
    parts.append("</body></html>")
    return "\n".join(parts) + "\n"


def main():
    text = page()
    if "--check" in sys.argv:
        if not OUT.exists() or OUT.read_text(encoding="utf-8") != text:
            print("resources/help/index.html is out of date: run scripts/gen-help.py", file=sys.stderr)
            return 1
        return 0
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
