#!/usr/bin/env python3
"""Writes cmake/UnityExclusions.cmake: the units that the release build compiles on their own, not in unity batches.

A unit is left out when a private name of it (declared at file scope in an unnamed namespace, or static) is also
declared privately by another unit of the same target, or is called there, or when it opens one of our namespaces
for the rest of the file; batched together such units would clash or could pick another overload. Of each such
pair one unit is left out, the one with the most conflicts first.
"""
import collections
import os
import re
import sys

root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

cmake = open(os.path.join(root, "CMakeLists.txt")).read()
folders = re.search(r"set\(QUORVEX_FOLDERS(.*?)\)", cmake, re.S).group(1).split()
groups = [("src", f) for f in folders] + [("tests", f) for f in folders] + [("tests", "support"), ("", "bench")]

kind = re.compile(
    r"^(?:template\s*<.*>\s*)?(?:(?:static|constexpr|const|inline)\s+)*(?:struct|class|enum\s+class|enum|union)\s+(\w+)")
alias = re.compile(r"^using\s+(\w+)\s*=")
entity = re.compile(r"^(?:template\s*<.*>\s*)?(?:\[\[\w+\]\]\s*)?(?:(?:static|constexpr|const|inline|consteval|"
                    r"constinit|thread_local|extern)\s+)*[\w:<>,\s\*&\[\]]*?[\s\*&>](\w+)\s*(\(|=|\{|\[|;)")


def enumerator_names(text):
    body = re.sub(r"//.*", "", text.split("{", 1)[1].split("}", 1)[0])
    return re.findall(r"(?:^|,)\s*(\w+)", body)


def private_names(path):
    """(name, is_function) of what the unit declares privately at file scope."""
    names, scopes, enumerators = set(), [], None
    for line in open(path, errors="replace"):
        if enumerators is not None:  # the rest of an unscoped enumeration, whose names join the file scope
            enumerators += line
            if "}" in line:
                names.update((n, False) for n in enumerator_names(enumerators))
                enumerators = None
            continue
        opened = re.match(r"^(?:inline\s+)?namespace\s*([\w:]*)\s*\{", line)
        if opened:
            scopes.append(opened.group(1))
            continue
        if line.startswith("}") and "namespace" in line:
            if scopes:
                scopes.pop()
            continue
        if not line.strip() or line[0] in " \t#/}":
            continue
        if "" not in scopes and not re.match(r"(static|constexpr|const) ", line):
            continue
        for pattern in (kind, alias, entity):
            found = pattern.match(line)
            if found and found.group(1) not in ("operator", "if", "return"):
                names.add((found.group(1), pattern is entity and found.group(2) == "("))
                break
        if re.match(r"^enum\s+(?!class\b|struct\b)", line) and "{" in line:
            enumerators = ""
            if "}" not in line:
                enumerators = line
                continue
            names.update((n, False) for n in enumerator_names(line))
            enumerators = None
    return names


def calls(path):
    text = re.sub(r"//.*", "", open(path, errors="replace").read())
    text = re.sub(r'"(?:\\.|[^"\\])*"', '""', text)
    return set(re.findall(r"(?<![\.\w>:])(\w+)\s*\(", text))


# Units left out by hand: those whose headers declare a name that another header of the target declares otherwise,
# which the scan does not see, and those that read differently when batched though the scan finds no clash.
by_hand = [
    "src/symbology/pdf417/column_grid_reading.cpp",  # two meanings of qcr::Profile
    "src/decode/decode_section.cpp",  # batched, a turned composite symbol loses its stacked part
]

excluded = list(by_hand)
for base, folder in groups:
    top = os.path.join(root, base, folder)
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(top) for f in fs if f.endswith(".cpp"))
    if len(files) < 2:
        continue
    private = {p: private_names(p) for p in files}
    called = {p: calls(p) for p in files}
    opens = {p: bool(re.search(r"^using namespace (?!std)", open(p).read(), re.M)) for p in files}
    conflicts = collections.defaultdict(set)
    for a in files:
        for b in files:
            shared = {n for n, _ in private[a]} & {n for n, _ in private[b]}
            if a != b and (shared or {n for n, f in private[a] if f} & called[b] or opens[a]):
                conflicts[a].add(b)
                conflicts[b].add(a)
    out = set()
    while True:
        live = {p: len(conflicts[p] - out) for p in files if p not in out}
        worst = max(live, key=live.get, default=None)
        if worst is None or live[worst] == 0:
            break
        out.add(worst)
    excluded += sorted(os.path.relpath(p, root) for p in out if os.path.relpath(p, root) not in by_hand)

with open(os.path.join(root, "cmake", "UnityExclusions.cmake"), "w") as f:
    f.write("# The units that the release build compiles on their own, not in unity batches, as\n"
            "# tools/unity_exclusions.py finds them: batched, their private names would clash with a neighbour's.\n")
    f.write("set(QUORVEX_UNITY_EXCLUSIONS\n" + "".join(f"    {p}\n" for p in excluded) + ")\n")
print(f"{len(excluded)} units left out of the unity batches", file=sys.stderr)
