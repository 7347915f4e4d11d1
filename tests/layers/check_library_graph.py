#!/usr/bin/env python3
"""Fails when the libraries of the source tree link each other in a cycle, or when a library's source includes a
header of a library it does not link (which would hide a cycle behind a missing link).

Reads every CMakeLists.txt and *.cmake file under SOURCE_ROOT (not build trees, not test fixtures): add_library
names the libraries and their first sources, target_sources adds sources, target_link_libraries(NAME ...) adds NAME's
edges to the libraries it names (PUBLIC, PRIVATE and INTERFACE alike). Targets and sources named through a variable
are left out. A cycle is printed as the chain of libraries with the file and line of each link, one line per strongly
connected group. Only the includes of source files are checked: an included header names the library of the source
file beside it with the same name (x.h for x.cpp), and a header without one names no library. Headers themselves are
not checked, so a headers-only record that two libraries share (the GE's and the renderer's) stays usable.

Usage: check_library_graph.py SOURCE_ROOT
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import source_check  # noqa: E402

ADD_LIBRARY = re.compile(r"\badd_library\s*\(\s*([A-Za-z0-9_.+-]+)")
SOURCES = re.compile(r"\b(?:add_library|target_sources)\s*\(")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".c", ".cc", ".cpp")
LINK = re.compile(r"\btarget_link_libraries\s*\(")
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}


def strip_comments(text):
    # A '#' starts a comment unless it is inside a quoted argument; bracket comments are not used in this tree.
    out = []
    for line in text.split("\n"):
        quoted = False
        for i, c in enumerate(line):
            if c == '"':
                quoted = not quoted
            elif c == "#" and not quoted:
                line = line[:i]
                break
        out.append(line)
    return "\n".join(out)


def cmake_files(root):
    for current, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in ("build", "fixtures") and not d.startswith("."))
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                path = os.path.join(current, name)
                yield os.path.relpath(path, root).replace(os.sep, "/"), path


def call_arguments(text, start):
    depth = 1
    i = start
    while i < len(text) and depth:
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
        i += 1
    return text[start:i - 1]


def read_graph(root):
    libraries = set()
    links = []  # (from, to, where)
    sources = []  # (library, source path from the root)
    for rel, path in cmake_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read())
        for m in ADD_LIBRARY.finditer(text):
            libraries.add(m.group(1))
        folder = os.path.dirname(rel)
        for m in SOURCES.finditer(text):
            args = call_arguments(text, m.end()).split()
            for arg in args[1:]:
                arg = arg.replace("${CMAKE_CURRENT_LIST_DIR}/", "").replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")
                if arg.endswith(SOURCE_SUFFIXES) and "$" not in arg:
                    sources.append((args[0], os.path.normpath(os.path.join(folder, arg)).replace(os.sep, "/")))
        for m in LINK.finditer(text):
            args = call_arguments(text, m.end()).split()
            if not args or "$" in args[0]:
                continue
            line = text.count("\n", 0, m.start()) + 1
            for target in args[1:]:
                if target not in KEYWORDS:
                    links.append((args[0], target, f"{rel}:{line}"))
    graph = {}
    for source, target, where in links:
        if source in libraries and target in libraries:
            graph.setdefault(source, {}).setdefault(target, where)
    owners = {path: library for library, path in sources if library in libraries}
    return libraries, graph, owners


def reachable(graph, start):
    seen = {start}
    stack = [start]
    while stack:
        for w in graph.get(stack.pop(), {}):
            if w not in seen:
                seen.add(w)
                stack.append(w)
    return seen


def unlinked_includes(root, graph, owners):
    header_owner = {os.path.splitext(path)[0] + ".h": library for path, library in owners.items()}
    faults = []
    for path, library in sorted(owners.items()):
        full = os.path.join(root, path)
        if not os.path.exists(full):
            continue
        reach = reachable(graph, library)
        with open(full, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                owner = header_owner.get(m.group(1))
                if owner is not None and owner not in reach:
                    faults.append(f"{path}:{number}: {library} includes \"{m.group(1)}\" of {owner}, which it does "
                                  f"not link")
    return faults


def strongly_connected(nodes, graph):
    index = {}
    low = {}
    stack = []
    on_stack = set()
    groups = []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            groups.append(sorted(group))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return groups


def cycle_through(first, group, graph):
    # The shortest way from first back to itself inside the group.
    members = set(group)
    paths = {first: [first]}
    queue = [first]
    while queue:
        v = queue.pop(0)
        for w in sorted(graph.get(v, {})):
            if w == first:
                return paths[v] + [first]
            if w in members and w not in paths:
                paths[w] = paths[v] + [w]
                queue.append(w)
    return [first, first]


def check(root):
    sys.setrecursionlimit(10000)
    libraries, graph, owners = read_graph(root)
    faults = []
    for group in strongly_connected(libraries, graph):
        if len(group) == 1 and group[0] not in graph.get(group[0], {}):
            continue
        chain = cycle_through(group[0], group, graph)
        steps = ", ".join(f"{a} -> {b} ({graph[a][b]})" for a, b in zip(chain, chain[1:]))
        faults.append(f"libraries in a cycle: {' '.join(group)}: {steps}")
    return faults + unlinked_includes(root, graph, owners)


if __name__ == "__main__":
    sys.exit(source_check.run(__doc__, check, "{} fault(s) in the library graph",
                              "the library graph has no cycle and every include is linked"))
