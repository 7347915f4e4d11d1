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
import ctypes
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import time

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 800
CAPTION = "MoxNative - Brinevale"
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


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        check(number.strip().isdigit(), "Xvfb did not start")
        self.display = ":" + number.strip().decode()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def read_xwd(data):
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolours = header[7], header[11], header[12], header[19]
    pixels = data[header_size + 12 * ncolours:]
    step = bits_per_pixel // 8

    def at(x, y):
        o = y * bytes_per_line + x * step
        word = pixels[o:o + step] + b"\0" * (4 - step)
        v = struct.unpack("<I" if byte_order == 0 else ">I", word[:4])[0]
        if byte_order != 0 and step == 3:
            v >>= 8
        return ((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)

    return width, height, at


class Session:
    """One run's display, environment and program."""

    def __init__(self, args, xvfb):
        self.args = args
        self.env = dict(os.environ, DISPLAY=xvfb.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.work = pathlib.Path(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        if args.wine:
            self.env.update(WINEPREFIX=args.wine, WINEARCH="win64", WINEDEBUG="-all",
                            WINEDLLOVERRIDES="mscoree,mshtml=")
            self.wine_prepare()
        self.process = None

    def wine_prepare(self):
        self.run_quiet(["wineserver", "-k"])  # a server of this prefix started without the display cannot make windows
        marker = pathlib.Path(self.args.wine) / ".mox-ready"
        if not marker.exists():
            pathlib.Path(self.args.wine).mkdir(parents=True, exist_ok=True)
            self.run_quiet(["wine", "wineboot", "--init"])
            self.run_quiet(["wine", "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
                            "/v", "Debugger", "/d", "", "/f"])
            self.run_quiet(["wineserver", "-w"])
            marker.touch()

    def run_quiet(self, command):
        subprocess.run(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

    def host_path(self, path):
        path = str(pathlib.Path(path).resolve())
        return "Z:" + path.replace("/", "\\") if self.args.wine else path

    def start(self, exe, elf, extra_env):
        env = dict(self.env, **extra_env)
        command = [exe, "--elf", self.host_path(elf)]
        if self.args.wine:
            command = ["wine"] + command
        self.out = open(self.work / "stdout.txt", "wb")
        self.err = open(self.work / "stderr.txt", "wb")
        self.process = subprocess.Popen(command, env=env, cwd=self.work, stdout=self.out, stderr=self.err)

    def finish(self, timeout):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"the program did not end within {timeout} s")
        finally:
            self.out.close()
            self.err.close()
        out = (self.work / "stdout.txt").read_text(errors="replace").replace("\r", "")
        return code, out

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.args.wine:
            self.run_quiet(["wineserver", "-k"])

    def running(self):
        return self.process.poll() is None

    def x(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)

    def find_window(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            check(self.running(), "the program ended before its window appeared")
            found = self.x("xdotool", "search", "--name", "^" + CAPTION + "$").stdout.split()
            if found:
                return found[0]
            time.sleep(0.2)
        raise Failure("no window named " + CAPTION)

    def geometry(self, window):
        info = self.x("xwininfo", "-id", window).stdout
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))

    def screenshot(self):
        data = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True, timeout=30).stdout
        return read_xwd(data)

    def close_request(self, window):
        """WM_DELETE_WINDOW, the way a window manager asks a window to close."""
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        check(display, "cannot open the display")
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        x11.XCloseDisplay(display)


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


def wait_for(predicate, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise Failure(what)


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
    for name in ("pattern_exe", "pattern_elf", "demo_exe", "demo_elf", "work", "wine"):
        if getattr(args, name):
            setattr(args, name, str(pathlib.Path(getattr(args, name)).resolve()))

    xvfb = Xvfb()
    session = None
    try:
        session = Session(args, xvfb)
        {"formats": formats_case, "fullscreen": fullscreen_case}[args.case](session)
    except Failure as failure:
        print(f"{args.case}: {failure}", file=sys.stderr)
        if session is not None:
            for name in ("stdout.txt", "stderr.txt"):
                path = session.work / name
                if path.exists():
                    print(f"--- {name}\n" + path.read_text(errors="replace"), file=sys.stderr)
        return 1
    finally:
        if session is not None:
            session.stop()
        xvfb.stop()
    print(f"{args.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
