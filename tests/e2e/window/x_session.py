"""What the tests of MoxNative's window share: an Xvfb started on a free display number and stopped by its pid, a
session that runs the program there (natively, or as the Windows build under Wine in a prefix of its own, whose
server is started after the display is up and stopped at the end), xdotool and screenshots of the display.
"""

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
        self.start_with(exe, ["--elf", self.host_path(elf)], extra_env)

    def start_with(self, exe, arguments, extra_env):
        env = dict(self.env, **extra_env)
        command = [exe] + arguments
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


def wait_for(predicate, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise Failure(what)


def run_case(case, function, args):
    """Runs function(session) on a display of its own; prints the outcome and the program's output on a failure."""
    for name in ("work", "wine"):
        if getattr(args, name, None):
            setattr(args, name, str(pathlib.Path(getattr(args, name)).resolve()))
    xvfb = Xvfb()
    session = None
    try:
        session = Session(args, xvfb)
        function(session)
    except Failure as failure:
        print(f"{case}: {failure}", file=sys.stderr)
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
    print(f"{case}: passed")
    return 0
