#!/usr/bin/env python3
"""Writes cmake/UnityExclusions.cmake: the units that the release build compiles on their own, not in unity batches.

A unit is left out when a private name of it (declared at file scope in an unnamed namespace, or static) is also
declared privately by another unit of the same target, or is used there unqualified, or when it opens one of our
namespaces for the rest of the file; the enumerators that a `using enum` at file scope brings in count as private
names. Batched together such units would clash, or the neighbour's private name would silently hide the one meant (a
constant of an outer namespace, another overload). Of each such pair one unit is left out, the one with the most
conflicts first.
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
    """What the unit declares privately at file scope: name -> the alias or using-declaration it repeats, else None.

    A type alias or using-declaration may be repeated in one scope when it names the same thing; others may not. A
    using-declaration names what the neighbours' unqualified uses find anyway."""
    names, scopes, enumerators = {}, [], None
    for line in open(path, errors="replace"):
        if enumerators is not None:  # the rest of an unscoped enumeration, whose names join the file scope
            enumerators += line
            if "}" in line:
                names.update((n, None) for n in enumerator_names(enumerators))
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
        used_enum = re.match(r"^using enum ([\w:]+)\s*;", line)
        if used_enum:  # in any namespace the enumerators join the scope of the rest of the batch
            enum = used_enum.group(1).split("::")[-1]
            for header in sorted(project_headers(path, set())) + [path]:
                text = open(header, errors="replace").read()
                found = re.search(r"enum\s+(?:class|struct)\s+" + enum + r"\b[^{;]*(\{[^}]*\})", text)
                if found:
                    names.update((n, " ".join(line.split())) for n in enumerator_names(found.group(1)))
                    break
            continue
        if "" not in scopes and not re.match(r"(static|constexpr|const) ", line):
            continue
        repeated = re.match(r"^using\s+(?!namespace\b)([\w:]*::)?(\w+)\s*(=\s*[^;]*)?;", line)
        if repeated and (repeated.group(1) or repeated.group(3)):
            names[repeated.group(2)] = " ".join(line.split())
            continue
        for pattern in (kind, alias, entity):
            found = pattern.match(line)
            if found and found.group(1) not in ("operator", "if", "return", "struct"):
                # A function of a named namespace that returns a constant is as public as any other.
                if pattern is not entity or found.group(2) != "(" or "" in scopes or not line.startswith("const "):
                    names[found.group(1)] = None
                break
        if re.match(r"^enum\s+(?!class\b|struct\b)", line) and "{" in line:
            enumerators = ""
            if "}" not in line:
                enumerators = line
                continue
            names.update((n, None) for n in enumerator_names(line))
            enumerators = None
    return names


def names_in(path):
    """The names that a file uses or declares unqualified."""
    text = re.sub(r"//.*", "", open(path, errors="replace").read())
    text = re.sub(r'"(?:\\.|[^"\\])*"', '""', text)
    return set(re.findall(r"(?<![\.\w>:])([A-Za-z_]\w*)", text))


header_names = {}


def project_headers(path, seen):
    """The headers of ours that a file includes, also through other headers."""
    for included in re.findall(r'^#include "([^"]+)"', open(path, errors="replace").read(), re.M):
        for base in ("src", "include", "tests"):
            header = os.path.join(root, base, included)
            if os.path.isfile(header):
                if header not in seen:
                    seen.add(header)
                    project_headers(header, seen)
                break
    return seen


def headers_of(path):
    headers = project_headers(path, set())
    for header in headers:
        if header not in header_names:
            header_names[header] = names_in(header)
    return headers


def uses(b, a):
    """The names that unit b and those of its headers that unit a does not include use or declare unqualified; a's
    private name of one of them would clash with it or hide what it means, batched. Headers that a includes come
    before a's private names in any batch."""
    names = set(own[b])
    for header in included[b] - included[a]:
        names |= header_names[header]
    return names


def aliases(path):
    """The type aliases that the unit declares anywhere, also in a function or class; they take the place of a
    neighbour's identical private alias."""
    found = re.findall(r"^\s*(using\s+(\w+)\s*=\s*[^;]*;)", open(path, errors="replace").read(), re.M)
    return {name: " ".join(text.split()) for text, name in found}


# Units left out by hand: those whose headers declare a name that another header of the target declares otherwise,
# which the scan does not see. None today: such names are renamed instead.
by_hand = []

excluded = list(by_hand)
for base, folder in groups:
    top = os.path.join(root, base, folder)
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(top) for f in fs if f.endswith(".cpp"))
    if len(files) < 2:
        continue
    private = {p: private_names(p) for p in files}
    own = {p: names_in(p) for p in files}
    included = {p: headers_of(p) for p in files}
    aliased = {p: aliases(p) for p in files}
    opens = {p: bool(re.search(r"^using namespace (?!std)", open(p).read(), re.M)) for p in files}
    conflicts = collections.defaultdict(set)
    for a in files:
        for b in files:
            clashing = {n for n, same in private[a].items() if same is None or aliased[b].get(n, private[b].get(n)) != same}
            hiding = {n for n in clashing if private[a][n] is None or private[a][n].split()[1] in (n, "enum")}
            if a != b and (clashing & private[b].keys() or hiding & uses(b, a) or opens[a]):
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
