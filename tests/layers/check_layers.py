#!/usr/bin/env python3
"""Fails when a source file includes from a folder that its layer may not use.

Layers, from the bottom: base/; the core (runtime/, and translation/ without its translator/); the system (platform/,
shell/, hle/, ge/, dx12/), whose folders use each other; the program (app/). On top: the translator and the host tools,
the translated-program driver, the benchmarks and the tests, which may also read the guest SDK's headers, and the
fuzz targets. An include is checked by its first folder (or its first two for translation/translator/); an include
without a folder is the including file's own folder or an -I path.

Usage: check_layers.py SOURCE_ROOT
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import source_check  # noqa: E402

# Layer of a folder, and the layers each one may include from.
FOLDERS = [
    ("translation/translator", "translator"),
    ("base", "base"),
    ("runtime", "core"),
    ("translation", "core"),
    ("platform", "platform"),
    ("shell", "system"),
    ("hle", "system"),
    ("ge", "system"),
    ("dx12", "system"),
    ("app", "app"),
    ("driver", "driver"),
    ("tools", "tools"),
    ("bench", "bench"),
    ("tests", "tests"),
    ("fuzz", "fuzz"),
    ("guest", "guest"),
]

ALLOWED = {
    "base": {"base"},
    "core": {"base", "core"},
    "platform": {"base", "platform"},
    "system": {"base", "core", "platform", "system"},
    "app": {"base", "core", "platform", "system", "app"},
    "translator": {"base", "core", "translator"},
    "driver": {"base", "core", "driver"},
    "tools": {"base", "core", "translator", "tools", "guest"},
    "bench": {"base", "core", "platform", "system", "app", "translator", "driver", "tools", "bench", "guest"},
    "tests": {"base", "core", "platform", "system", "app", "translator", "driver", "tools", "bench", "tests", "guest"},
    "fuzz": {"base", "core", "platform", "system", "translator", "tools", "fuzz"},
    "guest": {"guest"},
}

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".S", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    for folder, layer in FOLDERS:
        if path == folder or path.startswith(folder + "/"):
            return layer
    return None


def check(root):
    faults = []
    for folder, _ in FOLDERS:
        top = os.path.join(root, folder)
        for current, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if d != "build" and not d.startswith(".")]
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(current, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                own = layer_of(rel)
                if own is None or (folder == "translation" and rel.startswith("translation/translator/")):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = layer_of(m.group(1))
                        if target is not None and target not in ALLOWED[own]:
                            faults.append(f"{rel}:{number}: the {own} layer may not include \"{m.group(1)}\" "
                                          f"(the {target} layer)")
    return faults


if __name__ == "__main__":
    sys.exit(source_check.run(__doc__, check, "{} include(s) cross the layer order",
                              "every include follows the layer order"))
