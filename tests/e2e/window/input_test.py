#!/usr/bin/env python3
"""Keys and mouse buttons reach the guest: xdotool presses them, one after the other, in MoxNative's window on a
display of its own while input_echo.c reads the pad with sceCtrlReadBufferPositive and writes every state it holds
for a while; the written states must be the bound PSP buttons and analog values, with the neutral state between
them. No pad is connected (under Wine, XInput reports none), so the pad adds nothing. A left button pressed outside
the window counts for nothing, and Escape (Pause: START) ends the program.

With --wine the program is the Windows build, run by Wine in a prefix of its own.
"""

import argparse
import pathlib
import shutil
import sys
import time

from x_session import check, run_case

HOLD = 0.5  # seconds an input is held, and then left released; the program needs 6 vertical blanks to see a state

# Walk is moved to C: under Wine the default left Alt would enter the window menu.
SETTINGS = "[Controls]\nWalk = c\n"

NEUTRAL = "0x00000000 128 128"

# (what xdotool does while the input is down, the state the program writes for it).
STEPS = [
    (["key", "w"], "0x00000000 128 1"),  # MoveForward: stick up
    (["key", "d", "c"], "0x00000000 188 128"),  # MoveRight with Walk: magnitude 60
    (["key", "space"], "0x00004000 128 128"),  # Sprint: CROSS (Handbrake gives nothing)
    (["key", "Up"], "0x00000010 128 128"),  # Up: UP
    (["key", "Left"], "0x00000080 128 128"),  # WeaponPrevious: LEFT
    (["key", "Shift_L"], "0x00008000 128 128"),  # Jump: SQUARE
    (["mouse", "1"], "0x00002000 128 128"),  # Attack, over the client area: CIRCLE
    (["mouse", "3"], "0x00000200 128 128"),  # Aim: RTRIGGER
    (["outside", "1"], None),  # the left button outside the window: nothing
]
LAST = (["key", "Escape"], "0x00000008 128 128")  # Pause: START, which ends the program


def press(session, window, step):
    kind, *what = step
    if kind == "key":
        session.x("xdotool", "keydown", *what)
        time.sleep(HOLD)
        session.x("xdotool", "keyup", *what)
    else:
        if kind == "mouse":
            session.x("xdotool", "mousemove", "--window", window, "200", "120")
        else:
            session.x("xdotool", "mousemove", "2", "2")
        session.x("xdotool", "mousedown", *what)
        time.sleep(HOLD)
        session.x("xdotool", "mouseup", *what)
    time.sleep(HOLD)


def input_case(session):
    game = session.work / "game"
    game.mkdir()
    shutil.copyfile(session.args.elf, game / "EBOOT.ELF")
    ini = session.work / "MoxNative.ini"
    ini.write_text(SETTINGS)
    session.start_with(session.args.exe, ["--game", session.host_path(game)],
                       {"ORVIX_CONFIG": session.host_path(ini), "ORVIX_GE_BACKEND": "software"})
    window = session.find_window()
    session.x("xdotool", "windowfocus", "--sync", window)
    session.x("xdotool", "mousemove", "--window", window, "200", "120")
    time.sleep(1.0)  # the program writes the neutral state first

    expected = [NEUTRAL]
    for step, state in STEPS:
        press(session, window, step)
        if state is not None:
            expected += [state, NEUTRAL]
    press(session, window, LAST[0])
    expected.append(LAST[1])

    code, out = session.finish(60)
    check(code == 0, f"exit code {code}\n{out}")
    check("Runtime stopped: All PSP threads completed" in out, out)
    result = game / "out.txt"
    check(result.exists(), "the program wrote no out.txt")
    seen = result.read_text().splitlines()
    check(seen == expected, "states seen:\n  " + "\n  ".join(seen) + "\nexpected:\n  " + "\n  ".join(expected))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--elf", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine", help="the Wine prefix to use (made when missing)")
    args = parser.parse_args()
    for name in ("exe", "elf"):
        setattr(args, name, str(pathlib.Path(getattr(args, name)).resolve()))
    return run_case("input", input_case, args)


if __name__ == "__main__":
    sys.exit(main())
