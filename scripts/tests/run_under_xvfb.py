#!/usr/bin/env python3
"""The program as scripts/run starts it, on a virtual X server of its own, as a new user sees it
(a fresh settings folder): once the program says it is idle, its screen must equal the approved
picture of the frame with its document area and the language module's menus. The screen is
the program's own desktop, read through its control channel (LUMISEL_CONTROL, a socket in the
run's folder; see XServer and Control), never after a guessed delay. Then a second start with
a file hands it over to the running program and ends with 0, and the running one answers.

    run_under_xvfb.py <program> <reference png> <screenshot png> [--update]

The screenshot is written on every run; --update makes it the reference. Exit codes: 0 equal,
1 different or failed, 77 skipped (no Xvfb or xwd). The program and the X server are ended on every
path. The build registers the test only when the platform has SDL2.
"""

import ctypes
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
WIDTH, HEIGHT = 1024, 768  # the program's screen, the host window's size
START_S = 20      # for the X server to take its display
SETTLE_S = 60     # for the start-up to end and the screen to stay the same
STEADY_S = 1.5    # how long the screen must stay the same
HAND_OVER_S = 30  # for a second start to end, and for the first to answer it
CAPTURED = "midi_sent.txt"   # what the program's capture output was sent, in its home folder


def xwd_layout(data):
    """(width, height, bytes per pixel, bytes per line, offset of the pixels, msb first, colour
    masks) of a true-colour XWD image's bytes, or None."""
    if len(data) < 100:
        return None
    field = lambda i: struct.unpack_from(">I", data, i * 4)[0]
    header, version, fmt = field(0), field(1), field(2)
    width, height, msb = field(4), field(5), field(7) != 0
    bpp, line = field(11), field(12)
    masks = [field(14), field(15), field(16)]
    at = header + field(19) * 12
    if version != 7 or fmt != 2 or bpp not in (24, 32) or at + line * height > len(data):
        return None
    return width, height, bpp // 8, line, at, msb, masks


def one_colour(data):
    """Whether an XWD image is of one colour: the bare root before the program's window is
    mapped, or its desktop before the first paint, with nothing to read yet."""
    width, height, step, line, at = xwd_layout(data)[:5]
    pixels = data[at:at + line * height]
    return line == width * step and pixels == pixels[:step] * (width * height)


def read_screen(display):
    """The screen's bytes: the program's own desktop pixels through its control channel where
    an XServer with control runs it, else as the X server shows them to its clients (an XWD
    image of the root window, without the pointer); None while the screen is of one colour."""
    x = SERVERS.get(display)
    control = x.channel() if x is not None else None
    if control is not None:
        data = control.screen()
        return None if one_colour(data) else data
    try:
        shot = subprocess.run(["xwd", "-root", "-silent", "-display", ":" + display],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=START_S)
    except subprocess.TimeoutExpired:
        return None
    layout = xwd_layout(shot.stdout) if shot.returncode == 0 else None
    if layout is None:
        return None
    if one_colour(shot.stdout):
        return None
    # The colour map entries between the header and the pixels carry a pad byte xwd leaves
    # unset, so two reads of an unchanged screen differ there: only the pixels count.
    header = struct.unpack_from(">I", shot.stdout, 0)[0]
    data = bytearray(shot.stdout)
    data[header:layout[4]] = bytes(layout[4] - header)
    return bytes(data)


class Control:
    """The program's control channel (LUMISEL_CONTROL names its socket): idle() waits until the
    program says it is idle (nothing queued, posted, deferred or left to paint, no timer that
    will draw before the next input); screen() reads the program's own desktop pixels, as XWD
    bytes (read_xwd reads them). A program that ends, or does not answer within the timeout,
    raises ControlError."""

    def __init__(self, path, program, timeout=SETTLE_S):
        self.path, self.program, self.sock, self.buffer = path, program, None, b""
        deadline = time.monotonic() + timeout
        while self.sock is None:
            if program.poll() is not None:
                raise ControlError("the program ended with %d" % program.returncode)
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.connect(path)
                self.sock = sock
            except OSError:
                sock.close()
                if time.monotonic() >= deadline:
                    raise ControlError("the program did not open its control channel")
                time.sleep(0.05)

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise ControlError("the program did not answer within its time")
        self.sock.settimeout(min(left, 1.0))
        try:
            got = self.sock.recv(1 << 20)
        except socket.timeout:
            if self.program.poll() is not None:
                raise ControlError("the program ended with %d" % self.program.returncode)
            return
        except OSError:
            got = b""   # the program closed the channel as it ended
        if not got:
            code = self.program.poll()
            raise ControlError("the program ended" + (" with %d" % code if code is not None else ""))
        self.buffer += got

    def _read(self, count, deadline):
        while len(self.buffer) < count:
            self._fill(deadline)
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def _line(self, deadline):
        while b"\n" not in self.buffer:
            self._fill(deadline)
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def _send(self, text):
        try:
            self.sock.sendall(text.encode())
        except OSError:
            raise ControlError("the program closed its control channel")

    def idle(self, timeout=SETTLE_S):
        self._send("idle\n")
        try:
            line = self._line(time.monotonic() + timeout)
        except ControlError as error:
            if self.program.poll() is not None:
                raise
            raise ControlError("%s (%.0f s); what it waits for: %s" % (error, timeout, self.why()))
        if line != "idle":
            raise ControlError("the program's control channel answered out of turn")

    def why(self, timeout=5.0):
        """What keeps the program from being idle, in its own words, or why that is not known."""
        try:
            self._send("why\n")
            deadline = time.monotonic() + timeout
            while True:
                line = self._line(deadline)
                if line.startswith("why "):
                    return line[4:]
        except ControlError as error:
            return "no answer (%s): its user-interface thread does not wait for messages" % error

    def screen(self, idle=False, timeout=SETTLE_S):
        """The desktop's pixels as XWD bytes; with idle, once the program is idle."""
        self._send("idle\nscreen\n" if idle else "screen\n")
        deadline = time.monotonic() + timeout
        if idle and self._line(deadline) != "idle":
            raise ControlError("the program's control channel answered out of turn")
        head = self._line(deadline).split()
        if len(head) != 3 or head[0] != "screen":
            raise ControlError("the program's control channel answered %r" % " ".join(head))
        width, height = int(head[1]), int(head[2])
        return xwd_bytes(width, height, self._read(width * height * 4, deadline))


class ControlError(Exception):
    pass


def xwd_bytes(width, height, pixels):
    """An XWD image of 32-bit little-endian pixels 0x00RRGGBB, as xwd_layout reads it."""
    fields = [100, 7, 2, 24, width, height, 0, 0, 32, 0, 32, 32, width * 4, 4,
              0xFF0000, 0xFF00, 0xFF, 8, 0, 0, width, height, 0, 0, 0]
    return struct.pack(">25I", *fields) + pixels


def tools_missing(*more):
    """True, with the reason printed, when the X server, its screenshot tool or one of more is
    not installed."""
    missing = [tool for tool in ("Xvfb", "xwd") + more if shutil.which(tool) is None]
    if missing:
        print("no %s: skipped" % " or ".join(missing))
    return bool(missing)


def read_xwd(data, box=None):
    """(width, height, rows of 0xRRGGBB) of a true-colour XWD image's bytes, or None; with a
    box (left, top, right, bottom, half open) only its rows and columns are decoded."""
    layout = xwd_layout(data)
    if layout is None:
        return None
    width, height, step, line, at, msb, masks = layout
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    left, top, right, bottom = box if box is not None else (0, 0, width, height)
    rows = []
    for y in range(top, bottom):
        row = []
        base = at + y * line
        for x in range(left, right):
            raw = int.from_bytes(data[base + x * step:base + x * step + step], "big" if msb else "little")
            r, g, b = (((raw & m) >> s) & 0xFF for m, s in zip(masks, shifts))
            row.append(r << 16 | g << 8 | b)
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            raw += bytes(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF))
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def read_png(path):
    """(width, height, rows) of an 8-bit RGB PNG without interlacing, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, idat, width, height = 8, b"", 0, 0
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 2 or interlace != 0:
                return None
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append([line[i] << 16 | line[i + 1] << 8 | line[i + 2] for i in range(0, stride, 3)])
        previous = line
    return width, height, rows


def compare_screen(screen, want, screenshot, reference, update):
    """The screen (XWD bytes) against the reference, written to the screenshot: 0 equal (or
    made the reference under --update), 1 different, with the reason printed."""
    width, height, rows = read_xwd(screen)
    write_png(screenshot, width, height, rows)
    if update:
        shutil.copyfile(screenshot, reference)
        return 0
    if (width, height) != want[:2]:
        print("the screen is %dx%d, the reference %dx%d" % (width, height, *want[:2]), file=sys.stderr)
        return 1
    bad = [(x, y) for y in range(height) for x in range(width) if rows[y][x] != want[2][y][x]]
    for x, y in bad[:5]:
        print("pixel (%d, %d) differs from the reference" % (x, y), file=sys.stderr)
    if bad:
        print("%d pixels differ from the reference; the screenshot is %s" % (len(bad), screenshot), file=sys.stderr)
    return 1 if bad else 0


def hand_over(program, env, first, x, before):
    """A second start with a file hands it to the running program and ends with 0 at once; the
    running one answers on its screen (the file is not there, so it says it could not open it)."""
    missing = os.path.join(env["LUMISEL_HOME"], "missing song.all")
    try:
        second = subprocess.run([program, missing], env=env, timeout=HAND_OVER_S)
    except subprocess.TimeoutExpired:
        print("the second start did not end", file=sys.stderr)
        return 1
    if second.returncode != 0:
        print("the second start ended with %d" % second.returncode, file=sys.stderr)
        return 1
    deadline = time.monotonic() + HAND_OVER_S
    while time.monotonic() < deadline:
        if first.poll() is not None:
            print("the running program ended with %d after the hand-over" % first.returncode, file=sys.stderr)
            return 1
        now = x.idle_screen("hand-over")
        if now is None:
            return 1
        if now != before:
            return 0
    print("the running program did not answer the handed-over file", file=sys.stderr)
    return 1


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def dies_with_parent():
    """Run in a child before it starts (preexec_fn): it is killed when the script that started it
    ends, even by a kill (a test's time-out), so that no program or server outlives its test."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)   # PR_SET_PDEATHSIG


def start_x_server():
    """(the X server's process, its display number as text), or (process, None). Key repeat is
    off: under load a scripted key's release can come late enough for the server to repeat it
    (a Space that stops playing would start it again)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp", "-r"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=dies_with_parent)
    os.close(write_end)
    display = b""
    deadline = time.monotonic() + START_S
    while not display.endswith(b"\n") and time.monotonic() < deadline:
        got = os.read(read_end, 16)
        if not got:
            break
        display += got
    os.close(read_end)
    display = display.strip()
    return xvfb, display.decode() if display.isdigit() else None


def program_env(display, home, control=None):
    """The environment of the program: the X display and a fresh home, no Wayland, and one MIDI
    output of the program's own (the machine may have no sequencer, and a program without an
    output says so at start); audio off, as with Shift held at start (the machine may have no
    sound device, and an engine that cannot open says so at start), and no SoundFont
    synthesizer, so that the outputs are the program's own. The capture output writes what it
    is sent to CAPTURED in the home folder, a line a message: microseconds, then the bytes.
    Times are shown in UTC, so that file times on screen read alike on every machine. With
    control, the program opens its control channel there (a socket)."""
    env = dict(os.environ, DISPLAY=":" + display, LUMISEL_HOME=home, LUMISEL_MIDI="capture", LUMISEL_AUDIO="off",
               TZ="UTC",
               LUMISEL_SYNTH="off", LUMISEL_MIDI_CAPTURE=os.path.join(home, CAPTURED))
    if control is not None:
        env["LUMISEL_CONTROL"] = control
    for name in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
        env.pop(name, None)
    return env


class XServer:
    """A virtual X server and a fresh home in a temporary folder of its own. `display` is None
    when the server did not start. With control, the programs open their control channel in
    the folder, and channel() is the one of the last program run() started. close() ends the
    programs run() started, then the server, and removes the folder."""

    def __init__(self, prefix, control=False):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.work, "home")
        self.control = os.path.join(self.work, "control") if control else None
        os.mkdir(self.home)
        self.xvfb, self.display = start_x_server()
        self.env = program_env(self.display, self.home, self.control) if self.display is not None else None
        self.programs = []
        self.control_of = None   # (program, its Control)
        if self.display is not None:
            SERVERS[self.display] = self

    def run(self, args, **options):
        options.setdefault("preexec_fn", dies_with_parent)
        program = subprocess.Popen(args, env=self.env, **options)
        self.programs.append(program)
        return program

    def channel(self):
        """The control channel of the last program run() started, connected on first use; None
        without control or when that program ended."""
        if self.control is None or not self.programs or self.programs[-1].poll() is not None:
            return None
        program = self.programs[-1]
        if self.control_of is None or self.control_of[0] is not program:
            if self.control_of is not None:
                self.control_of[1].close()
            self.control_of = (program, Control(self.control, program))
        return self.control_of[1]

    def idle_screen(self, stage):
        """The program's own desktop pixels (XWD bytes) once it says it is idle, or None with
        the reason printed."""
        try:
            control = self.channel()
            if control is None:
                print("the program ended (%s)" % stage, file=sys.stderr)
                return None
            return control.screen(idle=True)
        except ControlError as error:
            print("%s (%s)" % (error, stage), file=sys.stderr)
            return None

    def close(self):
        if self.control_of is not None:
            self.control_of[1].close()
        SERVERS.pop(self.display, None)
        for process in self.programs + [self.xvfb]:
            stop(process)
        shutil.rmtree(self.work, ignore_errors=True)


SERVERS = {}   # display -> its XServer


def settle(program, display, stage):
    """The screen's bytes once the program says it is idle (an XServer with control runs
    it), else once they stayed the same for STEADY_S; or None with the reason printed (the
    program ended, or the screen kept changing for SETTLE_S)."""
    x = SERVERS.get(display)
    if x is not None and x.control is not None:
        if program.poll() is not None:
            print("the program ended with %d" % program.returncode, file=sys.stderr)
            return None
        return x.idle_screen(stage)
    last, since = None, None
    deadline = time.monotonic() + SETTLE_S
    while time.monotonic() < deadline:
        if program.poll() is not None:
            print("the program ended with %d" % program.returncode, file=sys.stderr)
            return None
        now = read_screen(display)
        if now is None or now != last:
            since = None
        elif since is None:
            since = time.monotonic()
        elif time.monotonic() - since >= STEADY_S:
            return now
        last = now
        time.sleep(0.25)
    print("the screen did not settle (%s)" % stage, file=sys.stderr)
    return None


def read_reference(reference, update):
    """(True, the reference picture, or None under --update), or (False, None) with the reason
    printed."""
    if update:
        return True, None
    want = read_png(reference)
    if want is None:
        print("the reference %s cannot be read" % reference, file=sys.stderr)
    return want is not None, want


def watch_screen(program, display, want, screenshot, reference, update):
    """Watches the screen until it stays the same and equals the reference. A screen that
    differs may still be on its way (a slow start), so the watch goes on to the end. Answers
    (0, the screen's bytes) when it is equal, (0, None) after --update made it the reference,
    (1, None) when it failed, with the reason printed. The screenshot is written each time
    the screen settles."""
    last, steady_since, bad = None, None, None
    deadline = time.monotonic() + SETTLE_S
    while time.monotonic() < deadline:
        if program.poll() is not None:
            print("the program ended with %d" % program.returncode, file=sys.stderr)
            return 1, None
        now = read_screen(display)
        if now is None or now != last:
            steady_since = None
        elif steady_since is None:
            steady_since = time.monotonic()
        elif time.monotonic() - steady_since >= STEADY_S:
            width, height, rows = read_xwd(now)
            write_png(screenshot, width, height, rows)
            if update:
                shutil.copyfile(screenshot, reference)
                return 0, None
            if (width, height) != want[:2]:
                print("the screen is %dx%d, the reference %dx%d" % (width, height, *want[:2]), file=sys.stderr)
                return 1, None
            bad = [(x, y) for y in range(height) for x in range(width) if rows[y][x] != want[2][y][x]]
            if not bad:
                return 0, now
            steady_since = None
        last = now
        time.sleep(0.25)
    if bad is None:
        print("the screen did not settle", file=sys.stderr)
        return 1, None
    for x, y in bad[:5]:
        print("pixel (%d, %d) differs from the reference" % (x, y), file=sys.stderr)
    print("%d pixels differ from the reference; the screenshot is %s" % (len(bad), screenshot), file=sys.stderr)
    return 1, None


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    update = "--update" in sys.argv
    if len(args) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    program, reference, screenshot = args
    if tools_missing():
        return SKIP
    ok, want = read_reference(reference, update)
    if not ok:
        return 1
    x = XServer("lumisel-xvfb-", control=True)
    try:
        if x.display is None:
            print("the X server did not start", file=sys.stderr)
            return 1
        # As scripts/run starts it, after its build: the program itself, no arguments.
        # The single-instance lock lies in the fresh home, away from other runs of the program.
        lumisel = x.run([program])
        screen = x.idle_screen("start")
        if screen is None:
            return 1
        code = compare_screen(screen, want, screenshot, reference, update)
        if code != 0 or update:
            return code
        return hand_over(program, x.env, lumisel, x, screen)
    finally:
        x.close()


if __name__ == "__main__":
    sys.exit(main())
