#!/usr/bin/env python3
"""MoxNative's window on a display of its own: an Xvfb started here (on a free display number) and stopped by its pid.

Cases (one per run):
  formats     the display pattern program in a 960 x 544 window: the client area has the configured size and the
              window sits centred on the screen; the picture of each of the four pixel formats is seen in it.
  fullscreen  the demo: F11 makes the window cover the screen, F11 again puts it back where it was; a close request
              (WM_DELETE_WINDOW, as a window manager's close button sends it) ends the run with
              "Display window closed".

With --wine the program is the Windows build, run by Wine in a prefix of its own (made on first use inside the build
tree), whose server is started here after the display is up and stopped at the end.
"""

import argparse
import pathlib
import sys
import time

from x_session import SCREEN_HEIGHT, SCREEN_WIDTH, check, run_case, wait_for

TOLERANCE = 2  # per channel; HALFTONE and SDL's filter differ near edges, not in the middle of a bar

# The display pattern program's picture (display_pattern.c).
PALETTE = [(255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255),
           (128, 128, 128)]
CHANNEL_BITS = {0: (5, 6, 5), 1: (5, 5, 5), 2: (4, 4, 4), 3: (8, 8, 8)}


def shown_colour(fmt, rgb):
    """What the presenter makes of a colour stored in a format: each channel cut to its bits, then widened."""
    out = []
    for value, bits in zip(rgb, CHANNEL_BITS[fmt]):
        top = (1 << bits) - 1
        out.append((value >> (8 - bits)) * 255 // top)
    return tuple(out)


def expected_cells(fmt):
    """(bar, half) -> colour of the pattern in a format."""
    cells = {}
    for bar in range(8):
        cells[(bar, 0)] = shown_colour(fmt, PALETTE[(bar + fmt) % 8])
        cells[(bar, 1)] = shown_colour(fmt, PALETTE[(7 - bar + fmt) % 8])
    return cells


def close_to(a, b):
    return all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


def formats_case(session):
    ini = session.work / "MoxNative.ini"
    ini.write_text("[Display]\nResolutionMode=Custom\nWidth=960\nHeight=544\n")
    session.start(session.args.pattern_exe, session.args.pattern_elf,
                  {"ORVIX_CONFIG": session.host_path(ini), "ORVIX_GE_BACKEND": "software"})
    window = session.find_window()
    x, y, width, height = session.geometry(window)
    check((width, height) == (960, 544), f"client area {width}x{height}, configured 960x544")
    # Centred: exactly across; down, the caption (drawn inside the outer frame) may push the client area lower.
    check(abs(x - (SCREEN_WIDTH - width) // 2) <= 1, f"client area at x={x}, not centred")
    top = (SCREEN_HEIGHT - height) // 2
    check(top <= y <= top + 40, f"client area at y={y}, not centred")

    wanted = {fmt: expected_cells(fmt) for fmt in range(4)}
    seen = set()
    deadline = time.monotonic() + 90
    while len(seen) < 4 and session.running() and time.monotonic() < deadline:
        _, _, at = session.screenshot()
        for fmt, cells in wanted.items():
            if all(close_to(at(x + 60 + 120 * bar, y + 136 + 272 * half), colour)
                   for (bar, half), colour in cells.items()):
                seen.add(fmt)
        time.sleep(0.1)
    code, out = session.finish(60)
    check(seen == {0, 1, 2, 3}, f"pictures seen for formats {sorted(seen)}, wanted 0 to 3")
    check(code == 0, f"exit code {code}")
    check("Runtime stopped: All PSP threads completed" in out, out)


def covers(at, x, y, width, height):
    """The demo's picture (never black) at the four corners of a rectangle."""
    corners = [(x + 4, y + 4), (x + width - 5, y + 4), (x + 4, y + height - 5), (x + width - 5, y + height - 5)]
    return all(at(cx, cy) != (0, 0, 0) for cx, cy in corners)


def fullscreen_case(session):
    session.start(session.args.demo_exe, session.args.demo_elf, {"ORVIX_CONFIG": session.host_path(
        session.work / "none.ini"), "ORVIX_GE_BACKEND": "software"})
    window = session.find_window()
    windowed = session.geometry(window)
    check(windowed[2:] == (480, 272), f"client area {windowed[2]}x{windowed[3]}, configured 480x272")
    wait_for(lambda: covers(session.screenshot()[2], *windowed), "no picture in the window")

    session.x("xdotool", "windowfocus", "--sync", window)
    session.x("xdotool", "key", "F11")
    wait_for(lambda: session.geometry(window) == (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT),
             "F11 did not make the window cover the screen")
    wait_for(lambda: covers(session.screenshot()[2], 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT),
             "the picture does not cover the screen")
    session.x("xdotool", "key", "F11")
    wait_for(lambda: session.geometry(window) == windowed, "the second F11 did not restore the window")

    session.close_request(window)
    code, out = session.finish(30)
    check(code == 0, f"exit code {code}")
    check("Runtime stopped: Display window closed" in out, out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["formats", "fullscreen"])
    parser.add_argument("--pattern-exe")
    parser.add_argument("--pattern-elf")
    parser.add_argument("--demo-exe")
    parser.add_argument("--demo-elf")
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine", help="the Wine prefix to use (made when missing)")
    args = parser.parse_args()
    for name in ("pattern_exe", "pattern_elf", "demo_exe", "demo_elf"):
        if getattr(args, name):
            setattr(args, name, str(pathlib.Path(getattr(args, name)).resolve()))
    return run_case(args.case, {"formats": formats_case, "fullscreen": fullscreen_case}[args.case], args)


if __name__ == "__main__":
    sys.exit(main())
