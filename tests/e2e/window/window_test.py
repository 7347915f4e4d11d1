#!/usr/bin/env python3
"""MoxNative's window on a display of its own: an Xvfb started here (on a free display number) and stopped by its pid.

Cases (one per run):
  formats     the display pattern program in a 960 x 544 window: the client area has the configured size and the
              window sits centred on the screen; the picture of each of the four pixel formats is seen in it.
  fullscreen  the demo: F11 makes the window cover the screen, F11 again puts it back where it was; a close request
              (WM_DELETE_WINDOW, as a window manager's close button sends it) ends the run with
              "Display window closed".
  demo        the demo's picture, drawn by the GE: its clear colour at the window's four corners and many colours in
              the middle, where the cube turns; the run ends by itself after its 600 frames. The window as last
              checked is written to demo.png in the work folder.
  overlay     the demo with a settings file: F10 opens the settings panel over the picture, the arrow keys move its
              selection and change the view distance and the fps counter (which then shows), Escape closes it, F11
              twice saves the fullscreen state; the file differs from before only in the lines of the written keys.

With --wine the program is the Windows build, run by Wine in a prefix of its own (made on first use inside the build
tree), whose server is started here after the display is up and stopped at the end.
"""

import argparse
import pathlib
import struct
import sys
import time
import zlib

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


DEMO_CLEAR_COLOUR = (0x18, 0x30, 0x60)  # guest/samples/demo/demo_scene.h


def write_png(path, width, height, at):
    """The picture of at(x, y) for 0 <= x < width, 0 <= y < height as an RGB PNG file."""
    rows = b"".join(b"\0" + b"".join(bytes(at(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


def demo_case(session):
    session.start(session.args.demo_exe, session.args.demo_elf, {"ORVIX_CONFIG": session.host_path(
        session.work / "none.ini"), "ORVIX_GE_BACKEND": "software"})
    window = session.find_window()
    x, y, width, height = session.geometry(window)
    check((width, height) == (480, 272), f"client area {width}x{height}, configured 480x272")
    last = {}

    def drawn():
        at = session.screenshot()[2]
        last["at"] = at
        corners = [(x + 4, y + 4), (x + width - 5, y + 4), (x + 4, y + height - 5), (x + width - 5, y + height - 5)]
        if not all(close_to(at(cx, cy), DEMO_CLEAR_COLOUR) for cx, cy in corners):
            return False
        middle = {at(px, py) for px in range(x + width // 2 - 40, x + width // 2 + 40, 4)
                  for py in range(y + height // 2 - 30, y + height // 2 + 30, 4)}
        return len(middle) >= 6

    try:
        wait_for(drawn, "the window does not show the demo's picture: its clear colour at the corners and the cube")
    finally:
        if "at" in last:
            write_png(session.work / "demo.png", width, height, lambda px, py: last["at"](x + px, y + py))
    code, out = session.finish(90)
    check(code == 0, f"exit code {code}")
    check("Runtime stopped: All PSP threads completed" in out, out)


# The settings panel at a client height of 272 (line height h = 16): the panel's background from (116, 12), row i's
# selection bar from (122, 66 + 24 i), the heading's text from (128, 20); the fps box from (12, 12).
PANEL_BACKGROUND = (8, 12, 28)
SELECTION_BAR = (40, 70, 120)
HEADING = (180, 200, 230)

OVERLAY_INI = (
    "; MoxNative settings for the overlay test\n"
    "[Display]\n"
    "ShowFPS = false ; off at the start\n"
    "VSync = false\n"
    "\n"
    "[HaloSet]\n"
    "Strength = 3\n"
    "[Rendering]\n"
    "ViewDistance = 1\n")

# After the view distance and the fps counter were changed and F11 was pressed twice: the written keys replaced where
# they stood or added at the end of their sections, every other byte as it was (LF line endings on every host).
OVERLAY_INI_AFTER = (
    "; MoxNative settings for the overlay test\n"
    "[Display]\n"
    "ShowFPS=true\n"
    "VSync = false\n"
    "\n"
    "Fullscreen=false\n"
    "[HaloSet]\n"
    "Strength = 3\n"
    "[Rendering]\n"
    "ViewDistance=1.25\n"
    "InternalResolutionMode=PSP\n"
    "InternalScale=2\n"
    "[Timing]\n"
    "FrameRate=60\n")
WRITTEN_KEYS = {"fullscreen", "viewdistance", "internalresolutionmode", "internalscale", "showfps", "framerate"}


def unwritten_lines(text):
    """The lines that are not of a written key, with the headers of sections the writer adds."""
    lines = []
    for line in text.split("\n"):
        key = line.split("=", 1)[0].strip().lower() if "=" in line else None
        if key not in WRITTEN_KEYS and line != "[Timing]":
            lines.append(line)
    return lines


def overlay_case(session):
    ini = session.work / "MoxNative.ini"
    ini.write_bytes(OVERLAY_INI.encode())
    session.start(session.args.demo_exe, session.args.demo_elf,
                  {"ORVIX_CONFIG": session.host_path(ini), "ORVIX_GE_BACKEND": "software"})
    window = session.find_window()
    x, y, width, height = session.geometry(window)
    check((width, height) == (480, 272), f"client area {width}x{height}, configured 480x272")
    wait_for(lambda: covers(session.screenshot()[2], x, y, width, height), "no picture in the window")

    def panel_shown(at):
        return at(x + 118, y + 14) == PANEL_BACKGROUND

    def bar_at(at, row):
        return at(x + 124, y + 67 + 24 * row) == SELECTION_BAR

    def heading_pixels(at):
        near = 0
        for px in range(x + 128, x + 300):
            for py in range(y + 20, y + 40):
                if all(abs(p - q) <= 40 for p, q in zip(at(px, py), HEADING)):
                    near += 1
        return near

    def file_has(line):
        return lambda: line in ini.read_bytes().decode(errors="replace").split("\n")

    session.x("xdotool", "windowfocus", "--sync", window)
    session.x("xdotool", "key", "F10")
    wait_for(lambda: panel_shown(session.screenshot()[2]), "F10 did not open the settings panel")
    at = session.screenshot()[2]
    check(bar_at(at, 0), "the first row is not selected")
    check(heading_pixels(at) >= 10, "no heading text on the panel")
    check(ini.read_bytes() == OVERLAY_INI.encode(), "opening the panel changed the settings file")

    session.x("xdotool", "key", "Right")
    wait_for(file_has("ViewDistance=1.25"), "Right did not step the view distance")
    session.x("xdotool", "key", "Down", "Down", "Down")
    wait_for(lambda: bar_at(session.screenshot()[2], 3), "Down did not move the selection to the fps row")
    session.x("xdotool", "key", "Right")
    wait_for(file_has("ShowFPS=true"), "Right did not switch the fps counter on")

    session.x("xdotool", "key", "Escape")
    wait_for(lambda: not panel_shown(session.screenshot()[2]), "Escape did not close the settings panel")
    wait_for(lambda: session.screenshot()[2](x + 14, y + 14) == PANEL_BACKGROUND, "the fps box is not shown")

    session.x("xdotool", "key", "F11")
    wait_for(file_has("Fullscreen=true"), "F11 did not save the fullscreen state")
    wait_for(lambda: session.geometry(window) == (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT),
             "F11 did not make the window cover the screen")
    session.x("xdotool", "key", "F11")
    wait_for(file_has("Fullscreen=false"), "the second F11 did not save the windowed state")

    after = ini.read_bytes().decode(errors="replace")
    check(unwritten_lines(after) == unwritten_lines(OVERLAY_INI),
          "lines other than the written keys changed:\n" + after)
    check(after == OVERLAY_INI_AFTER, "the settings file reads:\n" + after)
    check(not (session.work / "MoxNative.ini.moxnative.tmp").exists(), "the temporary file was left behind")

    session.close_request(window)
    code, out = session.finish(30)
    check(code == 0, f"exit code {code}")
    check("Runtime stopped: Display window closed" in out, out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["formats", "fullscreen", "demo", "overlay"])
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
    cases = {"formats": formats_case, "fullscreen": fullscreen_case, "demo": demo_case, "overlay": overlay_case}
    return run_case(args.case, cases[args.case], args)


if __name__ == "__main__":
    sys.exit(main())
