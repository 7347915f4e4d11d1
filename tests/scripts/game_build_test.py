#!/usr/bin/env python3
"""The build of a translated program as scripts/run shows it: a small guest program translated by the real
translator and compiled as add_translated_program compiles it, in a project of its own, built through
scripts/build-progress. Checks the plain lines, the rewritten line on a terminal (a pty), that a build of an
unchanged program rebuilds nothing, and that a new copy of the same executable is translated again but compiles
nothing.
    game_build_test.py --source ROOT --translator PATH --elf PRX --work DIR"""
import argparse
import os
import pty
import re
import shutil
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--source", required=True)
parser.add_argument("--translator", required=True)
parser.add_argument("--elf", required=True)
parser.add_argument("--work", required=True)
args = parser.parse_args()

failures = []


def check(ok, what, output):
    if not ok:
        failures.append("%s\n--- output\n%s" % (what, output))


shutil.rmtree(args.work, ignore_errors=True)
project = os.path.join(args.work, "project")
build = os.path.join(args.work, "build")
os.makedirs(project)
elf = os.path.join(args.work, "EBOOT.ELF")
shutil.copyfile(args.elf, elf)
with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
    f.write("""cmake_minimum_required(VERSION 3.20)
project(game_build_probe CXX)
set(CMAKE_CXX_STANDARD 20)
function(mox_host_tool tool out_command out_depends)
  set(${out_command} %(translator)s PARENT_SCOPE)
  set(${out_depends} %(translator)s PARENT_SCOPE)
endfunction()
add_library(orvix_runtime INTERFACE)
target_include_directories(orvix_runtime INTERFACE %(source)s)
add_library(orvix_translation INTERFACE)
include(%(source)s/cmake/TranslatedProgram.cmake)
add_translated_program(MoxNative_program ELF %(elf)s SHARDS 2)
""" % {"translator": args.translator, "source": args.source, "elf": elf})

env = dict(os.environ)
for name in ("CMAKE_C_COMPILER_LAUNCHER", "CMAKE_CXX_COMPILER_LAUNCHER", "CMAKE_BUILD_PARALLEL_LEVEL"):
    env.pop(name, None)
subprocess.run(["cmake", "-S", project, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], env=env,
               check=True, stdout=subprocess.DEVNULL)
progress = os.path.join(args.source, "scripts", "build-progress")
command = "cmake --build '%s' -j 2 2>&1 | '%s' --log '%s/build.log' --shards 2 --name MoxNative_program" % (
    build, progress, args.work)


def plain():
    return subprocess.run(["bash", "-c", command], env=env, stdout=subprocess.PIPE, text=True).stdout


def on_terminal():
    """The output as a terminal shows it, through a pty."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe("bash", ["bash", "-c", command], env)
    data = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    os.waitpid(pid, 0)
    return data.decode()


clock = r"\[\d+:\d\d\] "
built = r"Built MoxNative_program in \d+:\d\d \((\d+) units? translated, 2 of 2 shards compiled, \d+ steps\)"

# A first build, its output a pipe: a line per step, then the total.
out = plain()
lines = out.splitlines()
units = re.fullmatch(clock + r"translated (\d+) units?", lines[0]) if lines else None
check(units is not None, "the first line names the units translated", out)
check([l for l in lines if re.fullmatch(clock + r"compiled shard \d of 2", l)] ==
      [l for l in lines if "compiled shard" in l] and len([l for l in lines if "compiled shard" in l]) == 2,
      "a plain line for each of the two shards", out)
check(bool(lines) and re.fullmatch(built, lines[-1]) is not None, "the last line gives the total", out)
if units and lines and re.fullmatch(built, lines[-1]):
    check(re.fullmatch(built, lines[-1]).group(1) == units.group(1), "the total names the same units", out)

# Nothing changed: nothing is rebuilt, on a terminal too.
stamp = {f: os.stat(os.path.join(build, "MoxNative_program_translated", f)).st_mtime_ns
         for f in os.listdir(os.path.join(build, "MoxNative_program_translated"))}
out = on_terminal()
check(re.fullmatch(r"(\r\x1b\[K\[\d+:\d\d\] checking what to build)*(\r\x1b\[K)?"
                  r"MoxNative_program is up to date \(checked in \d+:\d\d\)\r\n", out) is not None,
      "a second build rebuilds nothing", out)

# The same executable copied anew: translated again, written nowhere, nothing compiled.
shutil.copyfile(args.elf, elf)
out = plain()
check("compiled shard" not in out and re.search(clock + r"translated \d+ units?\n", out) is not None,
      "a new copy of the same executable compiles nothing", out)
check(stamp == {f: os.stat(os.path.join(build, "MoxNative_program_translated", f)).st_mtime_ns for f in stamp},
      "the translated files are left alone", out)

# On a terminal, one line rewritten in place, then the total on a line of its own.
shutil.rmtree(os.path.join(build, "MoxNative_program_translated"))
out = on_terminal()
check(out.count("\n") == 1 and out.endswith("\r\n"), "one line of progress, then the total", repr(out))
redraws = re.findall(r"\r\x1b\[K(\[\d+:\d\d\] [^\r]*)", out)
check(any(re.fullmatch(r"\[\d+:\d\d\] \d+ units? translated, [0-2] of 2 shards compiled \(step \d+ of \d+\)", r)
          for r in redraws), "the progress line names units, shards and steps", repr(out))
check(re.search(r"\r\x1b\[K" + built + r"\r\n$", out) is not None, "the total replaces the progress line", repr(out))

if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("ok")
