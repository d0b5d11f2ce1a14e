#!/usr/bin/env python3
"""Runs a program on a terminal in line mode, as a person at the keyboard
would, and prints exactly the bytes it wrote: the yardstick the web page's
screen is compared with.

Usage: native_terminal.py PROGRAM < KEYS > OUTPUT
KEYS are the bytes as typed: lines with a line feed, Ctrl+D (0x04) to send a
line without one or, at the start of a line, to end input, Ctrl+Z (0x1A) as
a plain character, 0x7F to erase. The terminal does not echo, so OUTPUT is
the program's own bytes. The exit status is the program's.
"""
import os
import pty
import subprocess
import sys
import termios


def main():
    keys = sys.stdin.buffer.read()
    controller, terminal = pty.openpty()
    modes = termios.tcgetattr(terminal)
    modes[0] = termios.ICRNL  # input: CR becomes LF, as Enter does
    modes[1] = 0  # output: the program's bytes as they are
    modes[3] = termios.ICANON  # line mode, no echo, no signal keys
    modes[6][termios.VEOF] = 4
    modes[6][termios.VERASE] = 0x7F
    modes[6][termios.VSUSP] = 0
    termios.tcsetattr(terminal, termios.TCSANOW, modes)
    program = subprocess.Popen([sys.argv[1]], stdin=terminal, stdout=terminal,
                               stderr=terminal, start_new_session=True)
    os.close(terminal)
    os.write(controller, keys)
    output = bytearray()
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the terminal is gone with the program
            break
        if not chunk:
            break
        output += chunk
    status = program.wait()
    sys.stdout.buffer.write(output)
    sys.exit(status)


if __name__ == "__main__":
    main()
