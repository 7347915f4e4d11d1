#!/usr/bin/env python3
"""The renderer's device code on Wine's Direct3D 12 (Mesa's lavapipe under it), through dx12_wine_probe.

Without a display set-up fails at the factory with 0x887A0004. On an Xvfb display: the product's shaders stop set-up
at the first compile (Wine's compiler takes no 5_1 target); with the test-only pair set-up succeeds, a target is
cleared and read back byte for byte (also with four samples, resolved, where the device offers them), and the present
pass draws into a swap chain of the window's client size (seen in an xwd screenshot's window geometry and in the back
buffer copied back), again after a resize. Textures go up through the frame slot's arena and through a fallback buffer
and read back byte for byte. Recorded sprite frames are replayed and read back without a swap chain byte for byte as
the software rasteriser draws them, and a batch that samples its own target draws from a snapshot.

Usage: wine_dx12_test.py --probe EXE --wine PREFIX --work DIR
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "e2e" / "window"))
import x_session  # noqa: E402

FAILED = "Native DirectX 12 GE failed; using stable software GE with DX12 presentation: "
TITLE = "MoxNative D3D12 probe"


def run_probe(session, args, mode, work, wait_shots=None):
    work.mkdir(parents=True, exist_ok=True)
    command = ["wine", args.probe, mode, session.host_path(work)]
    out = open(work / "stdout.txt", "wb")
    process = subprocess.Popen(command, env=session.env, cwd=work, stdout=out, stderr=subprocess.DEVNULL)
    shots = {}
    try:
        for name in wait_shots or []:
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                text = (work / "stdout.txt").read_text(errors="replace")
                if f"presented {name} " in text or "present failed" in text or process.poll() is not None:
                    break
                time.sleep(0.2)
            time.sleep(0.5)
            shots[name] = (session.screenshot(), window_geometry(session))
            (work / (name + ".shot")).touch()
        process.wait(180)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        out.close()
    lines = (work / "stdout.txt").read_text(errors="replace").replace("\r", "").splitlines()
    return lines, shots


def window_geometry(session):
    found = session.x("xdotool", "search", "--name", "^" + TITLE + "$").stdout.split()
    return session.geometry(found[0]) if found else None


def line_starting(lines, prefix):
    for line in lines:
        if line.startswith(prefix):
            return line
    raise x_session.Failure(f"no line starting with {prefix!r} in {lines}")


def check_back_buffer(name, lines, size):
    """The back buffer the present pass drew into was copied back at the swap chain's size. (Its pixels are not
    checked: Wine 8.0's vkd3d 1.6 drops every descriptor table ("Invalid heap for base descriptor") on a Vulkan
    driver without VK_EXT_descriptor_indexing, which Debian 12's lavapipe lacks, so every texture read in a draw
    returns zero and the picture is the clear colour.)"""
    found = [line for line in lines if line.startswith(f"backbuffer {size[0]}x{size[1]} ")]
    x_session.check(len(found) == 1, f"{name}: no back buffer of {size[0]}x{size[1]} in {lines}")


def check_window(name, shot, size):
    (_, _, _), geometry = shot
    x_session.check(geometry is not None, f"{name}: the window was not found")
    x_session.check(geometry[2:] == size, f"{name}: window {geometry[2]}x{geometry[3]}, expected {size}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)

    # Without a display (a server of the prefix started without one).
    no_display = dict(os.environ, WINEPREFIX=args.wine, WINEARCH="win64", WINEDEBUG="-all",
                      WINEDLLOVERRIDES="mscoree,mshtml=")
    no_display.pop("DISPLAY", None)
    no_display.pop("WAYLAND_DISPLAY", None)

    xvfb = x_session.Xvfb()
    try:
        session = x_session.Session(argparse.Namespace(wine=args.wine, work=str(work / "session")), xvfb)
        try:
            lines, _ = run_probe(session, args, "product", work / "product")
            status = line_starting(lines, "status=")[len("status="):]
            x_session.check(status.startswith(FAILED), f"product shaders: {status}")
            reason = status[len(FAILED):]
            x_session.check(reason.startswith("D3DCompile(DX12 GE VS) failed (HRESULT=0x80004001)")
                            or (reason and "D3DCompile" not in reason), f"product shaders: {reason}")

            lines, shots = run_probe(session, args, "window", work / "window", ["first", "resized"])
            x_session.check(line_starting(lines, "result=") == "result=1 mode=1", f"test shaders: {lines}")
            log = (work / "window" / "renderer.log").read_text(errors="replace")
            x_session.check("dx12 ge initialized adapter=" in log and " target=480x272 msaa=1 depth=24" in log,
                            f"no set-up line in the log: {log}")
            x_session.check(line_starting(lines, "target=") == "target=1", f"no display target: {lines}")
            x_session.check(line_starting(lines, "readback ") == "readback first=64,128,191,255 last=64,128,191,255",
                            f"readback: {lines}")
            x_session.check(line_starting(lines, "presented first ") == "presented first 640x360 active=1",
                            f"first present: {lines}")
            x_session.check(line_starting(lines, "presented resized ") == "presented resized 800x450 active=1",
                            f"second present: {lines}")
            for name, size in (("first", (640, 360)), ("resized", (800, 450))):
                check_back_buffer(name, lines, size)
                check_window(name, shots[name], size)

            # Four samples, where the device offers them: the clear lands in the multisampled target and reaches
            # the single-sample one through the resolve.
            lines, _ = run_probe(session, args, "msaa", work / "msaa")
            log = (work / "msaa" / "renderer.log").read_text(errors="replace")
            x_session.check(" target=480x272 msaa=4 " in log or " target=480x272 msaa=1 " in log,
                            f"no set-up line in the log: {log}")
            x_session.check(line_starting(lines, "readback ") == "readback first=64,128,191,255 last=64,128,191,255",
                            f"multisampled readback: {lines}")
            print("msaa: " + ("4 samples, resolved" if " msaa=4 " in log else "not offered"))

            # Textures: through the arena and through a fallback buffer, read back byte for byte.
            lines, _ = run_probe(session, args, "texture", work / "texture")
            x_session.check(line_starting(lines, "texture arena ") == "texture arena used=1 placed=1 levels=7 same=1",
                            f"arena upload: {lines}")
            x_session.check(line_starting(lines, "texture fallback ") == "texture fallback used=1 same=1",
                            f"fallback upload: {lines}")

            # Recorded frames of opaque, untextured sprites, replayed and read back without a swap chain: the bytes
            # of the software rasteriser's picture. A last batch that samples its own target draws from a snapshot
            # of the frame before it (what it draws is not checked: textures read nothing here, see above).
            lines, _ = run_probe(session, args, "replay", work / "replay")
            x_session.check(line_starting(lines, "replay ") == "replay shown=1 batches=7 same=1",
                            f"replayed frame: {lines}")
            x_session.check(line_starting(lines, "feedback ") == "feedback shown=1 snapshot=1 same=1 outside same=1",
                            f"self-sampling batch: {lines}")
        finally:
            session.stop()
    finally:
        xvfb.stop()

    subprocess.run(["wineserver", "-k"], env=no_display, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bare = argparse.Namespace(probe=args.probe)
    session = argparse.Namespace(env=no_display, host_path=lambda p: "Z:" + str(pathlib.Path(p).resolve()).replace("/", "\\"))
    lines, _ = run_probe(session, bare, "product", work / "no-display")
    subprocess.run(["wineserver", "-k"], env=no_display, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    status = line_starting(lines, "status=")[len("status="):]
    x_session.check(status.startswith(FAILED + "CreateDXGIFactory2(DX12 GE) failed (HRESULT=0x887A0004)"),
                    f"without a display: {status}")
    print("ok")


if __name__ == "__main__":
    try:
        main()
    except x_session.Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
