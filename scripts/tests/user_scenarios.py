#!/usr/bin/env python3
"""What a user does with the program, played on a virtual X server with xdotool: the real
program binary with the SDL2 backend and a fresh settings folder, keys and clicks as a user
gives them, and checks of what the user sees (the screen, against approved pictures where a
picture says it) and of what is saved (songdump --events of the saved song).

    user_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario> [--update]

The scenarios import the MIDI file; the picture folder holds the approved pictures
(<scenario>-<step>.png); --update makes the screenshots of a run the approved pictures.
Screenshots of a run land beside the program's tests (tests/scenarios/). Exit codes: 0 passed,
1 failed, 77 skipped (no Xvfb or no xdotool). The program and the X server are ended on every
path.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_xvfb import SKIP, XServer, read_frame_buffer, read_png, read_xwd, write_png  # noqa: E402

SETTLE_S = 60     # for the screen to stay the same
STEADY_S = 1.0    # how long it must stay the same
ANSWER_S = 30     # for the program to answer a key or to end


class Failed(Exception):
    pass


def crop(screen, box):
    """The rows of 0xRRGGBB of a screen's box (left, top, right, bottom, half open)."""
    rows = read_xwd(screen)[2]
    return [row[box[0]:box[2]] for row in rows[box[1]:box[3]]]


class Session:
    """One program on one virtual X server."""

    def __init__(self, program, songdump, midi, data, scenario, update):
        self.program, self.songdump, self.midi, self.data = program, songdump, midi, data
        self.scenario, self.update = scenario, update
        self.shots = os.path.join(os.path.dirname(program), "..", "tests", "scenarios")
        os.makedirs(self.shots, exist_ok=True)
        self.x = XServer("lumisel-scenario-")
        self.home, self.env = self.x.home, self.x.env
        if self.x.display is None:
            self.x.close()
            raise Failed("the X server did not start")
        # A program that ends by itself under the sanitizers: the host's display libraries
        # (D-Bus, the GL driver SDL loads) keep allocations to the end, which are not its own.
        # Leak detection is on by default there, so it is turned off whether or not options came.
        options = self.env.get("ASAN_OPTIONS")
        self.env["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
        self.frame_buffer = self.x.frame_buffer
        self.lumisel = None

    def close(self):
        self.x.close()

    # ---- the program

    def start(self, *args):
        self.lumisel = self.x.run([self.program, *args])
        return self.settle()

    def ended(self, timeout=ANSWER_S):
        """The program's exit code once it ended, or None."""
        try:
            return self.lumisel.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.lumisel.poll() is None

    # ---- the screen

    def screen(self):
        return read_frame_buffer(self.frame_buffer)

    def settle(self, timeout=SETTLE_S):
        """The screen's bytes once they stayed the same for STEADY_S."""
        last, since = None, None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.lumisel is not None and self.lumisel.poll() is not None:
                raise Failed("the program ended with %d" % self.lumisel.returncode)
            now = self.screen()
            if now is None or now != last:
                since = None
            elif since is None:
                since = time.monotonic()
            elif time.monotonic() - since >= STEADY_S:
                return now
            last = now
            time.sleep(0.1)
        raise Failed("the screen did not settle")

    def changes(self, before, timeout=ANSWER_S, settle=True):
        """The settled screen after it changed from before. Without settle (a text field's caret
        blinks) the screen half a second after the change."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.lumisel.poll() is not None:
                raise Failed("the program ended with %d" % self.lumisel.returncode)
            if self.screen() != before:
                if settle:
                    return self.settle()
                time.sleep(0.5)
                return self.screen()
            time.sleep(0.1)
        raise Failed("the screen did not change")

    def differs(self, a, b):
        """The bounds of the pixels in which two screens differ, as text."""
        wa, ha, ra = read_xwd(a)
        rb = read_xwd(b)[2]
        at = [(x, y) for y in range(ha) for x in range(wa) if ra[y][x] != rb[y][x]]
        if not at:
            return "no pixel"
        xs, ys = [p[0] for p in at], [p[1] for p in at]
        return "%d pixels in (%d, %d)-(%d, %d)" % (len(at), min(xs), min(ys), max(xs), max(ys))

    def keeps_changing(self, seconds):
        """Whether the screen changes in every quarter of the time (a running position line)."""
        quarter = seconds / 4
        last = self.screen()
        for _ in range(4):
            time.sleep(quarter)
            now = self.screen()
            if now == last:
                return False
            last = now
        return True

    def compare(self, step, screen, box):
        """The box (left, top, right, bottom, half open) of the settled screen against the
        approved picture of this step, which is that box alone."""
        rows = crop(screen, box)
        width, height = box[2] - box[0], box[3] - box[1]
        shot = os.path.join(self.shots, "%s-%s.png" % (self.scenario, step))
        write_png(shot, width, height, rows)
        reference = os.path.join(self.data, "%s-%s.png" % (self.scenario, step))
        if self.update:
            shutil.copyfile(shot, reference)
            return
        want = read_png(reference)
        if want is None or want[:2] != (width, height):
            raise Failed("the approved picture %s cannot be read or has another size" % reference)
        bad = sum(1 for y in range(height) for x in range(width) if rows[y][x] != want[2][y][x])
        if bad:
            raise Failed("%s: %d pixels differ from the approved picture; the screenshot is %s" % (step, bad, shot))

    # ---- input

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=ANSWER_S)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", "--delay", "60", k)
            time.sleep(0.15)

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)
        time.sleep(0.15)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(0.1)
        self.xdotool("click", str(button))
        time.sleep(0.15)

    def drag(self, start, end, button=1):
        self.xdotool("mousemove", str(start[0]), str(start[1]), "mousedown", str(button))
        time.sleep(0.2)
        steps = 8
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.xdotool("mousemove", str(x), str(y))
            time.sleep(0.05)
        self.xdotool("mouseup", str(button))
        time.sleep(0.2)

    # ---- files

    def events(self, song):
        out = subprocess.run([self.songdump, "--events", song], capture_output=True, text=True, timeout=ANSWER_S)
        if out.returncode != 0:
            raise Failed("songdump could not read %s: %s" % (song, out.stderr.strip()))
        return out.stdout

    def song(self, name):
        return os.path.join(self.home, name)


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    update = "--update" in sys.argv
    if len(args) != 5:
        print(__doc__, file=sys.stderr)
        return 1
    program, songdump, midi, data, scenario = args
    if scenario not in SCENARIOS:
        print("no scenario %s; there are: %s" % (scenario, ", ".join(SCENARIOS)), file=sys.stderr)
        return 1
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("no Xvfb or no xdotool: skipped")
        return SKIP
    session = None
    try:
        session = Session(os.path.abspath(program), os.path.abspath(songdump), os.path.abspath(midi),
                          os.path.abspath(data), scenario, update)
        SCENARIOS[scenario](session)
        return 0
    except Failed as failure:
        print("%s: %s" % (scenario, failure), file=sys.stderr)
        return 1
    finally:
        if session is not None:
            session.close()

# ---- Where things are on the program's first screen (1024 x 768, the classic profile)

FILE_MENU = (15, 28)
FILE_OPEN = (37, 83)
FILE_SAVE_AS = (44, 142)
FILE_EXIT = (29, 277)
RULER_Y = 93
BAR_1_X, BAR_9_X = 241, 497      # the ruler's bars at the imported arrangement's zoom
QUESTION_SAVE, QUESTION_DISCARD, QUESTION_CANCEL = (374, 412), (465, 412), (648, 412)
EDIT_MENU, EDIT_DELETE = (44, 28), (80, 125)
SECOND_TRACK = (80, 130)          # the second track's name in the track list
ANSWER_YES = (451, 432)
POINTER_REST = (512, 384)         # the screen's centre, left out of the pictures
# Boxes of the screen the pictures show: the arrangement window's ruler with the locators'
# and the song position's markers, its part area and track list, the close question, a message box.
RULER = (207, 85, 876, 101)
PARTS = (207, 101, 876, 449)
TRACKS = (5, 101, 206, 449)
QUESTION = (322, 313, 702, 437)
MESSAGE = (336, 327, 688, 441)
SMALL_MESSAGE = (411, 327, 613, 441)
WARNING = (200, 300, 824, 470)
INFO_LINE = (5, 60, 895, 84)      # the arrangement window's info line with its fields


def rest_pointer(s):
    s.xdotool("mousemove", str(POINTER_REST[0]), str(POINTER_REST[1]))
    time.sleep(0.2)


def menu(s, item):
    s.click(*FILE_MENU)
    time.sleep(0.3)
    s.click(*item)


def imported(s):
    """The program started with the MIDI file: its arrangement window, settled."""
    return s.start(s.midi)


def drag_left_locator(s, to_x):
    s.drag((BAR_1_X + 60, RULER_Y), (to_x, RULER_Y))


def save_as(s, name):
    before = s.settle()
    menu(s, FILE_SAVE_AS)
    s.changes(before, settle=False)
    s.type(s.song(name).replace("/", "\\"))
    s.key("Return")
    deadline = time.monotonic() + ANSWER_S
    while not os.path.exists(s.song(name)) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not os.path.exists(s.song(name)):
        raise Failed("Save As did not write %s" % name)
    return s.settle()


def exit_with(s, answer):
    """File > Exit: the close question comes up, and the answer is given."""
    before = s.settle()
    menu(s, FILE_EXIT)
    question = s.changes(before)
    if not s.running():
        raise Failed("File > Exit quit without asking")
    s.click(*answer)
    return question


def play_from_the_keys(s):
    """Space starts and stops the transport, keypad Enter starts it: the position line runs
    while it plays and stands when it stopped; Stop once more goes back to the start."""
    imported(s)
    rest_pointer(s)
    for start in ("space", "KP_Enter"):
        s.key(start)
        if not s.keeps_changing(1.2):
            raise Failed("%s did not start playback: the position line stands" % start)
        s.key("space")
        s.settle(10)
        if s.keeps_changing(1.2):
            raise Failed("Space did not stop playback after %s" % start)
    # Stop (keypad 0) while stopped returns to the start: the position marker at bar 1.
    s.key("KP_0")
    s.compare("stopped", s.settle(), RULER)


def locators_are_saved(s):
    """The left locator dragged to bar 9 is saved with the song and comes back with it; quitting
    asks first, and Discard ends the program with 0; the song holds what was imported."""
    imported(s)
    drag_left_locator(s, BAR_9_X)
    rest_pointer(s)
    s.compare("moved", s.settle(), RULER)
    save_as(s, "locators.all")
    question = exit_with(s, QUESTION_DISCARD)
    s.compare("question", question, QUESTION)
    if s.ended() != 0:
        raise Failed("the program did not end with 0 after Discard")
    if s.events(s.song("locators.all")) != s.events(s.midi):
        raise Failed("the saved song's events are not the imported file's")
    s.start(s.song("locators.all"))
    rest_pointer(s)
    s.compare("reopened", s.settle(), RULER)


def exit_keeps_unsaved_work(s):
    """An imported arrangement never saved: File > Exit asks; Cancel keeps the program and the
    arrangement as they were; Save asks for the song's name, saves and ends with 0."""
    imported(s)
    rest_pointer(s)
    before = s.settle()
    exit_with(s, QUESTION_CANCEL)
    rest_pointer(s)
    after = s.settle()
    if crop(after, QUESTION) != crop(before, QUESTION) or not s.running():
        raise Failed("Cancel did not leave the program as it was: %s differ" % s.differs(before, after))
    exit_with(s, QUESTION_SAVE)
    time.sleep(1)
    s.type(s.song("kept.all").replace("/", "\\"))
    s.key("Return")
    if s.ended() != 0:
        raise Failed("the program did not end with 0 after saving")
    if s.events(s.song("kept.all")) != s.events(s.midi):
        raise Failed("the song saved on the way out does not hold the imported file's events")


def save_as_replaces_the_name(s):
    """Save As shows the song's name selected: what the user types replaces it."""
    imported(s)
    save_as(s, "first.all")
    before = s.settle()
    menu(s, FILE_SAVE_AS)
    s.changes(before, settle=False)
    s.type("second")
    s.key("Return")
    deadline = time.monotonic() + ANSWER_S
    while not os.path.exists(s.song("second.all")) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not os.path.exists(s.song("second.all")):
        raise Failed("the typed name did not replace the selected one: no second.all")


def open_takes_a_midi_file(s):
    """File > Open with a MIDI file's name typed in imports it into a new arrangement window;
    a damaged song file typed in leaves what was open as it was."""
    imported(s)
    damaged = s.song("damaged.all")
    with open(damaged, "wb") as f:
        f.write(bytes(range(256)) * 4)
    before = s.settle()
    menu(s, FILE_OPEN)
    s.changes(before, settle=False)
    s.type(s.midi.replace("/", "\\"))
    s.key("Return")
    rest_pointer(s)
    before = s.changes(before)
    menu(s, FILE_OPEN)
    s.changes(before, settle=False)
    s.type(damaged.replace("/", "\\"))
    s.key("Return")
    rest_pointer(s)
    s.compare("damaged-told", s.changes(before), SMALL_MESSAGE)
    s.key("Return")
    rest_pointer(s)
    after = s.settle()
    if crop(after, RULER) != crop(before, RULER) or not s.running():
        raise Failed("the damaged song did not leave the windows as they were: %s differ" % s.differs(before, after))


def hand_over_opens_at_once(s):
    """A second start with a file ends with 0 and the running program shows the file at once."""
    imported(s)
    rest_pointer(s)
    before = s.settle()
    second = subprocess.run([s.program, s.midi], env=s.env, timeout=ANSWER_S)
    if second.returncode != 0:
        raise Failed("the second start ended with %d" % second.returncode)
    s.compare("handed-over", s.changes(before), PARTS)


def a_damaged_song_is_told(s):
    """A damaged song file on the command line: the program says so and starts as without it."""
    damaged = s.song("damaged.all")
    with open(damaged, "wb") as f:
        f.write(b"\x00\x00\x00\x48" + bytes(range(256)) * 2)
    s.start(damaged)
    rest_pointer(s)
    s.compare("told", s.settle(), MESSAGE)
    s.key("Return")
    rest_pointer(s)
    s.compare("started", s.settle(), PARTS)


def no_midi_output_is_told(s):
    """No MIDI output at all: the program says so once at start, and after OK the imported
    song is there and plays from the keys."""
    s.env["LUMISEL_MIDI"] = "inprocess"
    s.start(s.midi)
    rest_pointer(s)
    s.compare("told", s.settle(), WARNING)
    s.key("Return")
    rest_pointer(s)
    s.compare("started", s.settle(), PARTS)
    s.key("space")
    if not s.keeps_changing(2.0):
        raise Failed("Space did not start playback without a MIDI output")
    s.key("space")


def a_closed_menu_leaves_the_fields_framed(s):
    """The Edit menu opened over the arrangement window and closed with Escape: the info line is
    drawn again as it was, its fields with their frames."""
    imported(s)
    rest_pointer(s)
    before = s.settle()
    s.click(*EDIT_MENU)
    s.changes(before)
    s.key("Escape", "Escape")
    rest_pointer(s)
    after = s.settle()
    if crop(after, INFO_LINE) != crop(before, INFO_LINE):
        raise Failed("the info line is not drawn again as it was")


def delete_a_track(s):
    """Edit > Delete with the second track selected asks, and Yes takes the track and its parts
    away, on the screen and in the saved song: its events go, the tracks after it move up, and
    the track list below the last row keeps its face colour."""
    imported(s)
    s.click(*SECOND_TRACK)
    before = s.settle()
    s.click(*EDIT_MENU)
    time.sleep(0.3)
    s.click(*EDIT_DELETE)
    s.changes(before)
    s.click(*ANSWER_YES)
    rest_pointer(s)
    deleted = s.settle()
    s.compare("deleted", deleted, PARTS)
    s.compare("deleted-tracks", deleted, TRACKS)
    save_as(s, "deleted.all")
    want = []
    for line in s.events(s.midi).splitlines():
        fields = line.split("\t")
        track = int(fields[1])
        if track != 1:
            fields[1] = str(track - 1 if track > 1 else track)
            want.append("\t".join(fields))
    got = s.events(s.song("deleted.all")).splitlines()
    if got != want:
        raise Failed("the saved song does not hold the imported events less the deleted track's "
                     "(%d events, %d wanted)" % (len(got), len(want)))


SCENARIOS = {f.__name__: f for f in (play_from_the_keys, delete_a_track, locators_are_saved, exit_keeps_unsaved_work,
                                      save_as_replaces_the_name, open_takes_a_midi_file,
                                      hand_over_opens_at_once, a_damaged_song_is_told, no_midi_output_is_told,
                                      a_closed_menu_leaves_the_fields_framed)}

if __name__ == "__main__":
    sys.exit(main())
