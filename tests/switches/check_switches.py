#!/usr/bin/env python3
"""Fails when the program reads an environment variable that SWITCHES.md does not list, or when SWITCHES.md lists a
variable that no code reads.

A variable counts as read when the program's sources (not the tests, benchmarks, tools, the translator, fuzz targets
or guest code) hold its name as a string literal: any "ORVIX_..." or "MOX_..." literal (the base/env_switch helpers,
the local wrappers around them and the settings export all take the name so), and any literal handed to getenv, the
base/env_switch helpers, GetEnvironmentVariable or the settings export. A getenv or GetEnvironmentVariable call whose
name is not a literal is a fault too, outside base/env_switch.cpp and the settings export, since the check cannot see
what it reads. The table rows are the lines of SWITCHES.md that start with "| `NAME` |".

Usage: check_switches.py SOURCE_ROOT
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import source_check  # noqa: E402

PRODUCT_FOLDERS = ["base", "runtime", "translation", "platform", "shell", "hle", "ge", "dx12", "app", "driver"]
# Build tools inside those folders: they run at build time and read no switch of the program.
TOOL_FOLDERS = {"translation/translator"}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
# The files that pass a caller's name on to the C runtime.
NAME_FORWARDERS = {"base/env_switch.cpp", "shell/config_env_export.cpp"}

PREFIXED = re.compile(r'"((?:ORVIX|MOX)_[A-Z0-9_]+)"')
READ_CALL = re.compile(
    r'\b(?:getenv|_wgetenv|env_[a-z_]+|GetEnvironmentVariable[AW]?|export_if_unset)\s*\(\s*L?"([^"]+)"')
RAW_CALL = re.compile(r'\b(getenv|_wgetenv|GetEnvironmentVariable[AW]?)\s*\(\s*([^")\s][^,)]*)')
ROW = re.compile(r'^\|\s*`([A-Za-z0-9_]+)`\s*\|')


def table_rows(path):
    rows = {}
    faults = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = ROW.match(line)
            if not m:
                continue
            name = m.group(1)
            if name in rows:
                faults.append(f"SWITCHES.md:{number}: {name} has a second row (the first is line {rows[name]})")
            else:
                rows[name] = number
    return rows, faults


def reads(root):
    found = {}
    faults = []
    for folder in PRODUCT_FOLDERS:
        for current, dirs, files in os.walk(os.path.join(root, folder)):
            rel_dir = os.path.relpath(current, root).replace(os.sep, "/")
            dirs[:] = sorted(d for d in dirs if d != "build" and not d.startswith(".")
                             and f"{rel_dir}/{d}" not in TOOL_FOLDERS)
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(current, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        for m in PREFIXED.finditer(line):
                            found.setdefault(m.group(1), f"{rel}:{number}")
                        for m in READ_CALL.finditer(line):
                            found.setdefault(m.group(1), f"{rel}:{number}")
                        if rel in NAME_FORWARDERS:
                            continue
                        for m in RAW_CALL.finditer(line):
                            faults.append(f"{rel}:{number}: {m.group(1)} reads a variable by a name that is not a "
                                          f"literal ({m.group(2).strip()})")
    return found, faults


def check(root):
    table = os.path.join(root, "SWITCHES.md")
    if not os.path.exists(table):
        return [f"{table}: missing"]
    rows, faults = table_rows(table)
    found, read_faults = reads(root)
    faults += read_faults
    for name, where in sorted(found.items(), key=lambda item: item[1]):
        if name not in rows:
            faults.append(f"{where}: reads {name}, which SWITCHES.md does not list")
    for name, number in sorted(rows.items(), key=lambda item: item[1]):
        if name not in found:
            faults.append(f"SWITCHES.md:{number}: no code reads {name}")
    return faults


if __name__ == "__main__":
    sys.exit(source_check.run(__doc__, check, "{} fault(s) between the code and SWITCHES.md",
                              "SWITCHES.md lists every environment variable the program reads"))
