#!/usr/bin/env python3
"""Unity sources of one target (cmake/Unity.cmake, cmake/KorTest.cmake).

Usage: UnityBatches.py [--marker <name>] <batch size> <unity folder> <source>...

Writes <unity folder>/unity_<n>.cpp, each including up to <batch size> sources by a path
relative to the unity file (so every clone compiles the same text), and prints their paths.
With --marker each also defines the variable <name>_<n> (see cmake/Unity.cmake).
Test files keep their helpers in anonymous namespaces, and two files of a folder often name
theirs alike; two files that define the same name at file scope never share a unity file.
A file is rewritten only when its text changes.
"""
import os
import re
import sys

DEFINITION = re.compile(
    r'^(?:template\s*<[^>]*>\s*)?(?:(?:inline|static|constexpr|const|thread_local|extern)\s+)*'
    r'[\w:<>,*&]+(?:\s+[\w:<>,*&]+)*?\s+[*&]*(\w+)\s*(?:\(|=|\[|\{|;)')
TYPE = re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:class|struct|enum(?:\s+class)?|union)\s+(\w+)')
ALIAS = re.compile(r'^using\s+(?:(\w+)\s*=|(?:typename\s+)?[\w:]+::(\w+)\s*;)')
MACRO = re.compile(r'^#\s*define\s+(\w+)')
TEST = re.compile(r'^(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,\s*(\w+)\s*\)')
USING_NAMESPACE = re.compile(r'^using\s+namespace\s+([\w:]+)\s*;')
NAMESPACE = re.compile(r'^(?:inline\s+)?namespace\s*([\w:]*)\s*\{\s*(?://.*)?$')
NAMESPACE_END = re.compile(r'^\}\s*//\s*namespace')
# Names the test headers define in their namespaces, and where: namespace -> name -> header.
NAMESPACE_NAMES = {}
MORE_DECLARATORS = re.compile(r',\s*(\w+)\s*(?:=|\{)')
NOT_NAMES = {'if', 'for', 'while', 'switch', 'return', 'namespace', 'operator', 'main'}


def names_of(path):
    """Names a file defines at file scope (its anonymous namespaces included), and the
    namespaces it opens there with a using-directive."""
    names = set()
    usings = set()
    # Names inside a named namespace meet another file's only through a using-directive.
    namespaces = []
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = NAMESPACE.match(line)
            if m:
                namespaces.append(m.group(1))
                continue
            if NAMESPACE_END.match(line) and namespaces:
                namespaces.pop()
                continue
            named = [n for n in namespaces if n]
            if named and line and line[0] not in ' \t}/#':
                for pattern in (TYPE, ALIAS, DEFINITION):
                    m = pattern.match(line)
                    if m and m.group(1) not in NOT_NAMES:
                        NAMESPACE_NAMES.setdefault(named[-1], {})[m.group(1)] = path
                        break
                continue
            if named or not line or line[0] in ' \t}/':
                continue
            m = MACRO.match(line)
            if m:
                names.add('#' + m.group(1))
                continue
            if line[0] == '#':
                continue
            m = TEST.match(line)
            if m:
                # The class TEST makes, Suite_Name_Test.
                names.add(m.group(1) + '_' + m.group(2) + '_Test')
                continue
            m = USING_NAMESPACE.match(line)
            if m:
                usings.add(m.group(1))
                continue
            for pattern in (TYPE, ALIAS, DEFINITION):
                m = pattern.match(line)
                name = m and (m.group(1) or m.group(m.lastindex))
                if name and name not in NOT_NAMES:
                    names.add(name)
                    if pattern is DEFINITION and '(' not in line:
                        # const int kA = 1, kB = 2;
                        names.update(MORE_DECLARATORS.findall(line))
                    break
    return names, frozenset(usings)


def chained(usings, others):
    """A using-directive of a product namespace reaches every later file of its unity file (and
    every header they include first), and that namespace's names meet all the earlier files'
    declarations: a file with one compiles in a unity file of its own. (A test namespace's
    names are known and compared.)"""
    return not usings and not any(others)


LOCAL_INCLUDE = re.compile(r'^#\s*include\s+"([^"]+)"')


def local_header(path, name):
    """The test header an include names: beside the file, or from the tests folder up."""
    folder = os.path.dirname(os.path.abspath(path))
    while folder != os.path.dirname(folder):
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            return candidate
        if os.path.basename(folder) == 'tests':
            return None
        folder = os.path.dirname(folder)
    return None


def origins_of(path, seen=None):
    """name -> where it is defined, for the file and the test headers it includes (and the
    names of the test namespaces it opens): two files clash on a name defined in two places,
    not on one header both include."""
    seen_top = seen is None
    seen = set() if seen is None else seen
    names, usings = names_of(path)
    found = {n: path for n in names}
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = LOCAL_INCLUDE.match(line)
            if not m:
                continue
            header = local_header(path, m.group(1))
            if not header or header in seen:
                continue
            seen.add(header)
            more, more_usings = origins_of(header, seen)
            for n, where in more.items():
                found.setdefault(n, where)
            usings = usings | more_usings
    if seen_top:
        for u in list(usings):
            if u in NAMESPACE_NAMES:
                for n, where in NAMESPACE_NAMES[u].items():
                    found.setdefault(n, where)
                usings = usings - {u}
    return found, usings


def main():
    args = sys.argv[1:]
    marker = None
    if args[:1] == ['--marker']:
        marker, args = args[1], args[2:]
    size = max(1, int(args[0]))
    folder = args[1]
    sources = args[2:]
    batches = []  # [sources, name -> origin, the members' using-directives]
    usings_of = {}
    for source in sources:
        names, usings = origins_of(source)
        usings_of[source] = usings
        for batch in batches:
            if (len(batch[0]) < size and chained(usings, batch[2])
                    and all(batch[1].get(n, where) == where for n, where in names.items())):
                batch[0].append(source)
                batch[1].update(names)
                batch[2].append(usings)
                break
        else:
            batches.append([[source], dict(names), [usings]])
    os.makedirs(folder, exist_ok=True)
    written = []
    for index, (members, _, _) in enumerate(batches):
        members.sort(key=lambda s: len(usings_of[s]))
        path = os.path.join(folder, 'unity_%d.cpp' % index)
        text = '// Generated by cmake/UnityBatches.py.\n' + ''.join(
            '#include "%s"\n' % os.path.relpath(s, folder) for s in members)
        if marker:
            text += 'extern "C" { char %s_%d; }\n' % (marker, index)
        old = None
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                old = f.read()
        if old != text:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
        written.append(path)
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if name.startswith('unity_') and path not in written:
            os.remove(path)
    print(';'.join(written), end='')


if __name__ == '__main__':
    main()
