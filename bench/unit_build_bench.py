#!/usr/bin/env python3
"""Compile cost of translated units: compiles the shards of a translated program with each set of flags and prints
the CPU seconds (user + system, which a busy machine does not inflate much) per shard and per unit.
    unit_build_bench.py --dir TRANSLATED_DIR --source ROOT [--jobs N] [--shards 0,1] [--pch] VARIANT...
A variant is NAME=COMPILER FLAGS..., for example "O2=g++ -O2 -g0 -fno-tree-pta"; ccache is never used. With --pch
every variant first precompiles what the units include (translation/abi.h) with its own flags, as the build does, and
prints that compile's CPU seconds apart."""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--dir", required=True)
parser.add_argument("--source", required=True)
parser.add_argument("--jobs", type=int, default=4)
parser.add_argument("--shards", default="")
parser.add_argument("--keep", help="keep the objects under this folder")
parser.add_argument("--pch", action="store_true", help="compile the shards with a precompiled header")
parser.add_argument("variants", nargs="+")
args = parser.parse_args()

shards = sorted(f for f in os.listdir(args.dir) if re.fullmatch(r"shard_\d+\.cpp", f))
if args.shards:
    shards = [s for s in shards if int(s[6:-4]) in {int(x) for x in args.shards.split(",")}]
units = {s: len(re.findall(r"^bool unit_body_\d+\(", open(os.path.join(args.dir, s)).read(), re.M)) for s in shards}
common = ["-I" + args.dir, "-I" + args.source, "-DNDEBUG", "-std=c++20", "-ffp-contract=off", "-fno-fast-math",
          "-fsignaling-nans", "-Wno-type-limits", "-c"]


def run(commands):
    """Runs the commands, at most --jobs at a time; the CPU seconds of each."""
    cpu = [0.0] * len(commands)
    running = {}
    pending = list(enumerate(commands))
    while pending or running:
        while pending and len(running) < args.jobs:
            i, c = pending.pop(0)
            running[subprocess.Popen(c).pid] = i
        pid, status, usage = os.wait4(-1, 0)
        if pid in running:
            if status != 0:
                sys.exit("failed: " + " ".join(commands[running[pid]]))
            cpu[running.pop(pid)] = usage.ru_utime + usage.ru_stime
    return cpu


out = args.keep or tempfile.mkdtemp()
print("%-28s %8s %10s %8s" % ("variant", "units", "CPU s", "s/unit"))
for v in args.variants:
    name, _, command = v.partition("=")
    words = shlex.split(command)
    objdir = os.path.join(out, name)
    os.makedirs(objdir, exist_ok=True)
    flags = list(common)
    pch_note = ""
    if args.pch:
        header = os.path.join(objdir, "translated_pch.h")
        with open(header, "w") as f:
            f.write('#include "translation/abi.h"\n')
        pch_cpu = run([words + common[:-1] + ["-x", "c++-header", header, "-o", header + ".gch"]])[0]
        flags += ["-Winvalid-pch", "-include", header]
        pch_note = "; precompiled header %.1f s" % pch_cpu
    commands = [words + flags + [os.path.join(args.dir, s), "-o", os.path.join(objdir, s + ".o")] for s in shards]
    start = time.time()
    cpu = run(commands)
    n = sum(units.values())
    print("%-28s %8d %10.1f %8.2f   (%s; wall %.0f s%s)" % (name, n, sum(cpu), sum(cpu) / n,
          " ".join("%.1f" % c for c in cpu), time.time() - start, pch_note), flush=True)
