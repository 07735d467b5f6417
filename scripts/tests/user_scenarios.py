#!/usr/bin/env python3
"""What a user does with the program, played on a virtual X server with xdotool: the real
program binary with the SDL2 backend and a fresh settings folder, keys and clicks as a user
gives them, and checks of what the user sees (the screen, against approved pictures where a
picture says it) and of what is saved (songdump --events of the saved song).

    user_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario> [--update]

The scenarios import the MIDI file; the picture folder holds the approved pictures
(<scenario>-<step>.png); --update makes the screenshots of a run the approved pictures.
Screenshots of a run land beside the program's tests (tests/scenarios/). Exit codes: 0 passed,
1 failed, 77 skipped (no Xvfb, xwd or xdotool). The program and the X server are ended on every
path.

For scenario files that import from here: s.idle() waits until the program says, over its
control channel (LUMISEL_CONTROL, opened for every session), that it is idle: no message queued,
posted or sent, no input left at the X server or in the program, no paint or frame waiting,
and every timer of a second or less (the frame timer that runs the deferred calls among them)
fired twice without changing a pixel. It does not wait while the program plays. While the
channel is open, text fields keep a steady caret.
"""

import os
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_xvfb import (CAPTURED, SKIP, ControlError, XServer, one_colour, read_screen, read_png,  # noqa: E402
                            read_xwd, write_png, tools_missing)

SETTLE_S = 60     # for the program to become idle
ANSWER_S = 30     # for the program to answer a key or to end


class Failed(Exception):
    pass


def thread_stacks(pid):
    """The program's threads and where each stands, for a scenario that waited in vain."""
    if shutil.which("gdb") is None:
        return "(no gdb: the program's threads are not shown)"
    try:
        out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                              "-ex", "thread apply all bt 30"], capture_output=True, text=True, timeout=120).stdout
    except (OSError, subprocess.TimeoutExpired) as error:
        return "(the program's threads could not be read: %s)" % error
    lines = [line for line in out.splitlines() if line.startswith(("Thread ", "#"))]
    return "the program's threads:\n" + "\n".join(lines)


def crop(screen, box):
    """The rows of 0xRRGGBB of a screen's box (left, top, right, bottom, half open)."""
    return read_xwd(screen, box)[2]


class Session:
    """One program on one virtual X server."""

    def __init__(self, program, songdump, midi, data, scenario, update):
        self.program, self.songdump, self.midi, self.data = program, songdump, midi, data
        self.scenario, self.update = scenario, update
        self.shots = os.path.join(os.path.dirname(program), "..", "tests", "scenarios")
        os.makedirs(self.shots, exist_ok=True)
        self.x = XServer("lumisel-scenario-", control=True)
        self.home, self.env = self.x.home, self.x.env
        if self.x.display is None:
            self.x.close()
            raise Failed("the X server did not start")
        # A program that ends by itself under the sanitizers: the host's display libraries
        # (D-Bus, the GL driver SDL loads) keep allocations to the end, which are not its own.
        # Leak detection is on by default there, so it is turned off whether or not options came.
        options = self.env.get("ASAN_OPTIONS")
        self.env["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
        self.display = self.x.display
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

    def idle(self, timeout=SETTLE_S):
        """Waits until the program says it is idle. A program that ends meanwhile (an input
        quit it) is not waited for: the scenario looks at that itself. Raises Failed when the
        program did not become idle within the timeout."""
        try:
            control = self.x.channel()
            if control is not None:
                control.idle(timeout)
        except ControlError as error:
            # A closed channel: the program is ending.
            if self.ended() is None:
                print(thread_stacks(self.lumisel.pid), file=sys.stderr)
                raise Failed("waiting for the program to become idle: %s" % error)

    # ---- the screen

    def screen(self):
        """The program's own desktop pixels (its frame buffer, through the control channel) as
        XWD bytes, or None while of one colour; the X server's screen once the program ended."""
        try:
            control = self.x.channel()
            data = control.screen() if control is not None else None
        except ControlError as error:
            if self.running():
                raise Failed("reading the program's screen: %s" % error)
            data = None
        if data is None:
            return read_screen(self.display)
        return None if one_colour(data) else data

    def settle(self, timeout=SETTLE_S):
        """The program's own desktop pixels once it says it is idle."""
        deadline = time.monotonic() + timeout
        while True:
            self.idle(max(deadline - time.monotonic(), 1.0))
            now = self.screen()
            if now is not None:
                return now
            if time.monotonic() >= deadline:
                raise Failed("the screen stayed of one colour")

    def changes(self, before, timeout=ANSWER_S, settle=True):
        """The settled screen once it differs from before (what the program does after a while
        by itself, as a menu that opens while a button is held). settle is kept for callers:
        with the control channel open a text field's caret stands still, so every screen here
        is settled."""
        deadline = time.monotonic() + timeout
        while True:
            now = self.settle()
            if now != before:
                return now
            if time.monotonic() >= deadline:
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
        width, height = box[2] - box[0], box[3] - box[1]
        reference = os.path.join(self.data, "%s-%s.png" % (self.scenario, step))
        want = None if self.update else read_png(reference)
        if not self.update and (want is None or want[:2] != (width, height)):
            raise Failed("the approved picture %s cannot be read or has another size" % reference)
        rows = crop(screen, box)
        bad = [] if self.update else [(x, y) for y in range(height) for x in range(width)
                                      if rows[y][x] != want[2][y][x]]
        shot = os.path.join(self.shots, "%s-%s.png" % (self.scenario, step))
        write_png(shot, width, height, rows)
        if self.update:
            shutil.copyfile(shot, reference)
        elif bad:
            xs, ys = [p[0] for p in bad], [p[1] for p in bad]
            raise Failed("%s: %d pixels in (%d, %d)-(%d, %d) of the box differ from the approved picture; "
                         "the screenshot is %s" % (step, len(bad), min(xs), min(ys), max(xs), max(ys), shot))

    # ---- input

    def xdotool(self, *args, idle=True):
        """Input through the X server, then (unless idle is False: an input that starts
        playback) a wait until the program says it is idle."""
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=ANSWER_S)
        if idle and self.running():
            self.idle()

    def key(self, *keys, idle=True):
        for k in keys:
            self.xdotool("key", "--delay", "60", k, idle=idle)

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)

    def click(self, x, y, button=1, idle=True):
        """A move and a click; the wait for the program (unless idle is False) follows the
        click, which the program takes after the move."""
        self.xdotool("mousemove", str(x), str(y), idle=False)
        self.xdotool("click", str(button), idle=idle)

    def drag(self, start, end, button=1, hold=0.2):
        """A press at start, held for hold seconds, then moved to end in eight steps of 50 ms
        (the user's own timing), let go there; then the program idle."""
        self.xdotool("mousemove", str(start[0]), str(start[1]))
        self.xdotool("mousedown", str(button), idle=False)
        time.sleep(hold)
        steps = 8
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.xdotool("mousemove", str(x), str(y), idle=False)
            time.sleep(0.05)
        self.xdotool("mouseup", str(button))

    # ---- files

    def events(self, song):
        out = subprocess.run([self.songdump, "--events", song], capture_output=True, text=True, timeout=ANSWER_S)
        if out.returncode != 0:
            raise Failed("songdump could not read %s: %s" % (song, out.stderr.strip()))
        return out.stdout

    def song(self, name):
        return os.path.join(self.home, name)


def run_scenarios(scenarios, usage, argv=None):
    """The command line of a scenario script (program, songdump, MIDI file, folder of approved
    pictures, scenario name, and --update to renew the pictures): runs that scenario of the
    scenarios in a session of its own and answers the exit code (0 passed, 1 failed with the
    scenario's line, SKIP without xdotool)."""
    argv = sys.argv[1:] if argv is None else argv
    args = [a for a in argv if a != "--update"]
    update = "--update" in argv
    if len(args) != 5:
        print(usage, file=sys.stderr)
        return 1
    program, songdump, midi, data, scenario = args
    if scenario not in scenarios:
        print("no scenario %s; there are: %s" % (scenario, ", ".join(scenarios)), file=sys.stderr)
        return 1
    if tools_missing("xdotool"):
        return SKIP
    session = None
    try:
        session = Session(os.path.abspath(program), os.path.abspath(songdump), os.path.abspath(midi),
                          os.path.abspath(data), scenario, update)
        scenarios[scenario](session)
        return 0
    except Failed as failure:
        # The scenario's line that failed, for a report from a run elsewhere.
        lines = [f.lineno for f in traceback.extract_tb(failure.__traceback__) if f.name == scenario]
        print("%s: %s%s" % (scenario, failure, " (line %d)" % lines[-1] if lines else ""), file=sys.stderr)
        return 1
    finally:
        if session is not None:
            session.close()


def main():
    return run_scenarios(SCENARIOS, __doc__)

# ---- Where things are on the program's first screen (1024 x 768, the classic profile)

FILE_MENU = (15, 28)
FILE_OPEN = (37, 83)
FILE_SAVE_AS = (44, 142)
FILE_EXIT = (29, 319)
FILE_EXPORT_PART, FILE_PAGE_SETUP, FILE_PRINT = (50, 252), (50, 277), (50, 294)
RULER_Y = 93
BAR_1_X, BAR_9_X = 241, 497      # the ruler's bars at the imported arrangement's zoom
QUESTION_SAVE, QUESTION_DISCARD, QUESTION_CANCEL = (374, 412), (465, 412), (648, 412)
EDIT_MENU, EDIT_DELETE, EDIT_UNDO = (44, 28), (80, 125), (60, 49)
FUNCTIONS_MENU, FUNCTIONS_QUANTIZE = (148, 28), (158, 49)
SECOND_TRACK = (80, 130)          # the second track's name in the track list
ANSWER_YES = (451, 432)
POINTER_REST = (512, 384)         # the screen's centre, over the parts
# Boxes of the screen the pictures show: the arrangement window's ruler with the locators'
# and the song position's markers, its part area and track list, the close question, a message box.
RULER = (207, 85, 876, 101)
PARTS = (207, 101, 876, 449)
TRACKS = (5, 101, 206, 449)
QUESTION = (322, 313, 702, 437)
MESSAGE = (336, 327, 688, 441)
SMALL_MESSAGE = (411, 327, 613, 441)
WARNING = (200, 300, 824, 470)
FIRST_START = (284, 257, 741, 511)   # the wave driver's first-start question
UNTESTED_NO = (556, 470)             # the No of its question on a later start
INFO_LINE = (5, 60, 895, 84)      # the arrangement window's info line with its fields
CAPTION = (2, 40, 896, 62)        # the arrangement window's caption bar
# The transport panel at its first place, the bottom left of the document area: its client area
# (402 x 68), its song position display and its Play and Stop switches.
TRANSPORT_PANEL = (18, 679, 420, 747)
TRANSPORT_POSITION = (119, 685, 216, 699)
TRANSPORT_PLAY, TRANSPORT_STOP = (277, 732), (231, 732)


def rest_pointer(s, idle=True):
    s.xdotool("mousemove", str(POINTER_REST[0]), str(POINTER_REST[1]), idle=idle)


OPTIONS_MENU, OPTIONS_METRONOME = (335, 28), (362, 167)
METRONOME_DIALOG = (317, 226, 706, 524)
# The metronome dialog's check boxes and OK.
METRONOME_PRECOUNT, METRONOME_MIDI_CLICK, METRONOME_OK = (348, 280), (348, 365), (557, 498)


def metronome_switched(s, *boxes):
    """Options > Metronome..., the check boxes clicked, OK. A new program counts in two bars
    before it records and clicks every beat on channel 10 of the first output: a scenario that
    hears the song alone, or records at once, switches them off so. Each step waits until the
    screen shows it (the dialog up, the fields of a switched box greyed, the dialog gone), so
    that a click is never given before the dialog can take it."""
    before = s.settle()
    s.click(*OPTIONS_MENU)
    s.click(*OPTIONS_METRONOME)
    rest_pointer(s)
    shown = s.changes(before)
    for box in boxes:
        s.click(*box)
        rest_pointer(s)
        shown = s.changes(shown)
    s.click(*METRONOME_OK)
    rest_pointer(s)
    s.changes(shown)


def menu(s, item):
    s.click(*FILE_MENU)
    s.click(*item)


def imported(s):
    """The program started with the MIDI file: its arrangement window, settled."""
    return s.start(s.midi)


def open_typed(s, before, path):
    """File > Open with the path typed in: the settled screen after it changed from before."""
    menu(s, FILE_OPEN)
    s.changes(before, settle=False)
    s.type(path.replace("/", "\\"))
    s.key("Return")
    rest_pointer(s)
    return s.changes(before)


def placed(events):
    """A songdump --events listing as sorted lines without the part column: the program splits
    an imported track into parts at its silent bars, songdump keeps one part a track."""
    out = []
    for line in events.splitlines():
        fields = line.split("\t")
        out.append("\t".join(fields[:2] + fields[3:]))
    return sorted(out)


def damaged_song(s):
    damaged = s.song("damaged.all")
    with open(damaged, "wb") as f:
        f.write(bytes(range(256)) * 4)
    return damaged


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
        s.key(start, idle=False)
        if not s.keeps_changing(1.2):
            raise Failed("%s did not start playback: the position line stands" % start)
        s.key("space")
        s.settle(10)
        if s.keeps_changing(1.2):
            raise Failed("Space did not stop playback after %s" % start)
    # Stop (keypad 0) while stopped returns to the start: the position marker at bar 1.
    s.key("KP_0")
    s.compare("stopped", s.settle(), RULER)


def box_changes(s, box, was, timeout):
    """Whether a box of the screen shows other pixels than was within the timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if crop(s.screen(), box) != was:
            return True
        time.sleep(0.05)
    return False


def box_keeps_changing(s, box, seconds):
    """Whether a box of the screen changes in every quarter of the time."""
    quarter = seconds / 4
    last = crop(s.screen(), box)
    for _ in range(4):
        time.sleep(quarter)
        now = crop(s.screen(), box)
        if now == last:
            return False
        last = now
    return True


def transport_panel_plays(s):
    """The transport panel shows at start over the document area; Play clicked on it runs
    the song position on its display, Stop clicked on it stops it."""
    screen = imported(s)
    rest_pointer(s)
    s.compare("shown", screen, TRANSPORT_PANEL)
    s.click(*TRANSPORT_PLAY, idle=False)
    rest_pointer(s, idle=False)
    if not box_keeps_changing(s, TRANSPORT_POSITION, 2.0):
        raise Failed("Play on the panel did not start playback: its position display stands")
    s.click(*TRANSPORT_STOP)
    rest_pointer(s)
    s.settle(10)
    if box_keeps_changing(s, TRANSPORT_POSITION, 1.2):
        raise Failed("Stop on the panel did not stop playback: its position display runs")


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
    if placed(s.events(s.song("locators.all"))) != placed(s.events(s.midi)):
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
    s.type(s.song("kept.all").replace("/", "\\"))
    s.key("Return")
    if s.ended() != 0:
        raise Failed("the program did not end with 0 after saving")
    if placed(s.events(s.song("kept.all"))) != placed(s.events(s.midi)):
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
    """File > Open with a MIDI file's name typed in, over the first song's arrangement window,
    imports it into a new arrangement window in front and active: its caption and parts drawn
    whole, nothing of the window behind it (its caption as it loses the activation, what the
    file dialog had covered) on it. A damaged song file typed in then leaves what was open as
    it was."""
    s.start()
    rest_pointer(s)
    before = open_typed(s, s.settle(), s.midi)
    s.compare("caption", before, CAPTION)
    s.compare("parts", before, PARTS)
    s.compare("damaged-told", open_typed(s, before, damaged_song(s)), SMALL_MESSAGE)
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
    s.key("space", idle=False)
    if not s.keeps_changing(2.0):
        raise Failed("Space did not start playback without a MIDI output")
    s.key("space")


def a_message_box_shows_the_song_behind_it(s):
    """A damaged song typed into File > Open: while the message box that tells it is up, the
    area the closing file dialog uncovered shows the arrangement with its parts again."""
    imported(s)
    rest_pointer(s)
    s.compare("told", open_typed(s, s.settle(), damaged_song(s)), PARTS)
    s.key("Return")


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


def printing_waits_for_a_window_that_prints(s):
    """With only the arrangement window open, File > Page Setup... and Print... are greyed: no
    black text in their rows, where an entry that serves the window (Export Part...) has it."""
    imported(s)
    rest_pointer(s)
    before = s.settle()
    s.click(*FILE_MENU)
    opened = s.changes(before)

    def row_has(screen, y, colour):
        return any(p == colour for row in crop(screen, (20, y - 5, 140, y + 5)) for p in row)

    def row_has_black(screen, y):
        return row_has(screen, y, 0)

    if not row_has_black(opened, FILE_EXPORT_PART[1]):
        raise Failed("the File menu is not where it was looked for")
    for name, entry in (("Page Setup...", FILE_PAGE_SETUP), ("Print...", FILE_PRINT)):
        if row_has_black(opened, entry[1]) or not row_has(opened, entry[1], 0x808080):
            raise Failed("%s is not greyed with only an arrangement window" % name)
    s.key("Escape", "Escape")


def delete_a_track(s):
    """Edit > Delete with the second track selected asks, and Yes takes the track and its parts
    away, on the screen and in the saved song: its events go, the tracks after it move up, and
    the track list below the last row keeps its face colour."""
    imported(s)
    s.click(*SECOND_TRACK)
    before = s.settle()
    s.click(*EDIT_MENU)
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
    got = placed(s.events(s.song("deleted.all")))
    if got != placed("\n".join(want)):
        raise Failed("the saved song does not hold the imported events less the deleted track's "
                     "(%d events, %d wanted)" % (len(got), len(want)))


def note_positions(events):
    """The note positions of a songdump --events listing, in its order."""
    return [int(line.split("\t")[3]) for line in events.splitlines() if line.split("\t")[4] == "note"]


def quantise_and_undo(s):
    """Select All and Functions > Quantize with the arrangement's quantise of 16ths (96 ticks)
    put every note of the off-grid file on its nearest grid point from the bar start, a half
    going forward; Edit > Undo gives back the played positions exactly, in the saved songs."""
    imported(s)
    played = note_positions(s.events(s.midi))
    if not played:
        raise Failed("the imported file has no notes")
    s.key("ctrl+a")
    before = s.settle()
    s.click(*FUNCTIONS_MENU)
    s.click(*FUNCTIONS_QUANTIZE)
    s.changes(before)
    rest_pointer(s)
    save_as(s, "quantised.all")
    grid = 96
    want = sorted((p + grid // 2) // grid * grid for p in played)
    got = note_positions(s.events(s.song("quantised.all")))
    if got != want:
        wrong = [(p, g, w) for p, g, w in zip(played, got, want) if g != w][:5]
        raise Failed("the quantised notes are not on their nearest grid points: (played, got, wanted) %s" % wrong)
    undo(s)
    save_as(s, "undone.all")
    got = note_positions(s.events(s.song("undone.all")))
    if got != played:
        raise Failed("Undo did not give back the played positions (%d notes, %d played)" % (len(got), len(played)))


# The master track over the imported quarter-note file: its tool box (the right button held in
# the signature lane) with the pencil, the value scroller's bar below its thumb (a page down: 60
# beats a minute comes into the tempo lane), bar 5 at 60 beats a minute in the tempo lane (a
# quarter is 16 pixels, 80 pixels up is 120 beats a minute), the window.
SIGNATURE_LANE = (400, 142)
VALUE_PAGE_DOWN = (880, 318)
BAR_5_AT_60 = (289, 332)
BAR_5_AT_120 = (289, 252)
MASTER_TRACK = (2, 42, 896, 470)


BEAT_SLACK_S = 0.06   # how far a played beat may stray


def note_onsets(path):
    """The times in seconds of the note-ons in a capture file, those within 30 ms as one."""
    onsets = []
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if len(words) == 4 and int(words[1], 16) & 0xF0 == 0x90 and int(words[3], 16) > 0:
                t = int(words[0]) / 1e6
                if not onsets or t - onsets[-1] > 0.03:
                    onsets.append(t)
    return onsets


def with_alt(s, action):
    # Alt released alone would open the program's menu bar: a Shift tap while it is held
    s.xdotool("keydown", "alt")
    action()
    s.xdotool("key", "shift")
    s.xdotool("keyup", "alt")


def draw_in_master_track(s, step, draw, want):
    """Ctrl+M opens the master track; two pages down the value scroller, the pencil from its
    tool box with Alt held draws (draw), Ctrl+Z takes it back to the screen before, and drawn
    again and kept (Return closes the editor) the saved song's tempo map holds the tempi want
    ("position<TAB>bpm" lines)."""
    before = imported(s)
    rest_pointer(s)
    s.key("ctrl+m")
    s.changes(before)
    hold_tool_box(s, SIGNATURE_LANE, 15, 4, 103)
    for _ in range(2):
        s.click(*VALUE_PAGE_DOWN)
    rest_pointer(s)
    empty = s.settle()
    for attempt in ("drawn", "drawn again"):
        with_alt(s, draw)
        rest_pointer(s)
        drawn = s.changes(empty)
        s.compare(step, drawn, MASTER_TRACK)
        if attempt == "drawn":
            s.key("ctrl+z")
            if crop(s.changes(drawn), MASTER_TRACK) != crop(empty, MASTER_TRACK):
                raise Failed("Ctrl+Z did not take the drawing back: the window differs from before it")
    s.key("Return")
    s.changes(drawn)
    save_as(s, "tempo.all")
    out = subprocess.run([s.songdump, "--tempo", s.song("tempo.all")], capture_output=True, text=True, timeout=ANSWER_S)
    tempos = [line for line in out.stdout.splitlines() if "/" not in line and not line.startswith("#")]
    if out.returncode != 0 or tempos != want:
        raise Failed("the saved tempo map is %r, not %r" % (tempos, want))


def tempo_at_bar_five(s):
    """A click adds 60 beats a minute at bar 5 (6144) behind the 120 from the start, and Space
    plays it so: the file's notes fall on every beat, half a second apart up to bar 5's first
    beat (16 steps) and a second apart from there on."""
    draw_in_master_track(s, "bar5", lambda: s.click(*BAR_5_AT_60), ["0\t120.000", "6144\t60.000"])
    s.key("space", idle=False)
    time.sleep(12.5)   # it plays this long
    s.key("space")
    onsets = note_onsets(os.path.join(s.home, CAPTURED))
    gaps = [round(b - a, 2) for a, b in zip(onsets, onsets[1:])]
    halves = [g for g in gaps[:16] if abs(g - 0.5) <= BEAT_SLACK_S]
    wholes = [g for g in gaps[16:] if abs(g - 1.0) <= BEAT_SLACK_S]
    if len(halves) != 16 or len(wholes) < 2 or len(wholes) != len(gaps) - 16:
        raise Failed("played, the beats were %r s apart, not 16 times 0.5 and then 1.0 from bar 5" % gaps)


def tempo_ramp_from_bar_five(s):
    """A drag from 120 beats a minute at bar 5 down to 60 inside the fourth quarter after it
    draws a ramp over the four quarters: 120, 105, 90 and 75."""
    end = (BAR_5_AT_60[0] + 3 * 16 + 4, BAR_5_AT_60[1])
    draw_in_master_track(s, "ramp", lambda: s.drag(BAR_5_AT_120, end),
                         ["0\t120.000", "6144\t120.000", "6528\t105.000", "6912\t90.000", "7296\t75.000"])


KEY_EDITOR = (5, 125, 875, 385)   # the key editor's keyboard and note area, below its toolbar
EDITOR_CLOSE_BOX = (881, 53)
FIRST_PART_Y, SECOND_PART_Y = 111, 128   # the first two tracks' rows in the part area
BAR_X = 32                        # pixels per bar at the imported arrangement's zoom


def sorted_events(events):
    return sorted(events.splitlines())


def retimed(lines, track, by=0, next_part=False, start=0, part=None):
    """The lines with the track's events from a position on (of its part of that index, when
    given) moved by some ticks, and with next_part in the track's next part."""
    out = []
    for line in lines:
        fields = line.split("\t")
        if int(fields[1]) == track and int(fields[3]) >= start and (part is None or int(fields[2]) == part):
            fields[2] = str(int(fields[2]) + (1 if next_part else 0))
            fields[3] = str(int(fields[3]) + by)
        out.append("\t".join(fields))
    return out


def moved(lines, track, by, part):
    return sorted(retimed(lines, track, by, part=part))


def copied(lines, track, by, part, index):
    """The events with those of a track's part copied some ticks later into a new part of the
    track, the index-th in its chain (behind every part starting before it)."""
    own = []
    for line in lines:
        fields = line.split("\t")
        if int(fields[1]) == track and int(fields[2]) == part:
            fields[2], fields[3] = str(index), str(int(fields[3]) + by)
            own.append("\t".join(fields))
    return sorted(lines + own)


def split_at(lines, track, position):
    """The events with the track's part split: those from the position on in its next part."""
    return sorted(retimed(lines, track, 0, True, position))


def undo(s):
    before = s.settle()
    s.click(*EDIT_MENU)
    s.click(*EDIT_UNDO)
    s.changes(before)
    rest_pointer(s)


def saved_events(s, name):
    save_as(s, name)
    return sorted_events(s.events(s.song(name)))


TOOL_BUTTON = 22   # the tool boxes' buttons are squares of this side inside a one-pixel border


def tool_button(at, less, columns, button_id):
    """The centre of a tool box's button, for a box opened at the point less some pixels."""
    index = button_id - 100
    return (at[0] - less + 1 + index % columns * TOOL_BUTTON + TOOL_BUTTON // 2,
            at[1] - less + 1 + index // columns * TOOL_BUTTON + TOOL_BUTTON // 2)


def hold_tool_box(s, at, less, columns, button_id):
    """A right press held at the point opens the tool box `less` pixels above and left of it,
    with its first button (100) under the mouse; the mouse moves onto the button of that id
    (buttons in rows of `columns`) and lets go there. The settled screens with the box just
    opened and with the mouse over the button."""
    before = s.settle()
    s.xdotool("mousemove", str(at[0]), str(at[1]), "mousedown", "3")
    opened = s.changes(before)
    s.xdotool("mousemove", *map(str, tool_button(at, less, columns, button_id)))
    pressed = s.changes(opened) if button_id != 100 else s.settle()
    s.xdotool("mouseup", "3")
    s.changes(pressed)
    return opened, pressed


def choose_tool(s, number, at):
    """The arrangement's tool box of a right press held in the part area, let go over the tool
    of that number."""
    hold_tool_box(s, at, 15, 4, 99 + number)
    rest_pointer(s)
    s.settle()


def expect(step, got, want):
    if got != want:
        extra = [line for line in got if line not in want][:3]
        missing = [line for line in want if line not in got][:3]
        raise Failed("%s: the saved song's events are not the expected ones (%d events, %d wanted; "
                     "unexpected %s, missing %s)" % (step, len(got), len(want), extra, missing))


def edit_parts_with_the_tools(s):
    """A double click on a part opens the key editor on its notes; then the arrow moves a part
    two bars on, a Control drag copies one 16 bars on, the scissors split a part and the glue
    tube glues it again; after each step the saved song holds the expected events, and each
    Edit > Undo gives back the events before it. The import split every track at its silent
    bars: track 0 holds parts at bars 1-2, 7-9 and 13-16, track 1 at bars 2-4, 8-11 and 14-18."""
    imported(s)
    original = saved_events(s, "imported.all")
    s.xdotool("mousemove", "300", str(FIRST_PART_Y))
    before = s.screen()
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    rest_pointer(s)
    s.compare("key-editor", s.changes(before), KEY_EDITOR)
    before = s.settle()
    s.click(500, 300)   # the new window takes the input from its first click on
    s.click(*EDITOR_CLOSE_BOX)
    s.changes(before)
    s.click(500, 420)   # the arrangement takes the input again; the empty spot selects nothing
    rest_pointer(s)
    s.settle()

    s.drag((270, FIRST_PART_Y), (270 + 2 * BAR_X, FIRST_PART_Y))
    rest_pointer(s)
    expect("move", saved_events(s, "moved.all"), moved(original, 0, 2 * 1536, 0))
    undo(s)
    expect("undo of the move", saved_events(s, "move-undone.all"), original)

    s.xdotool("keydown", "ctrl")
    s.drag((300, SECOND_PART_Y), (300 + 16 * BAR_X, SECOND_PART_Y))
    s.xdotool("keyup", "ctrl")
    rest_pointer(s)
    expect("copy", saved_events(s, "copied.all"), copied(original, 1, 16 * 1536, 0, 3))
    undo(s)
    expect("undo of the copy", saved_events(s, "copy-undone.all"), original)

    choose_tool(s, 7, (400, FIRST_PART_Y))
    s.click(240 + 7 * BAR_X + 2, FIRST_PART_Y)   # bar 8, in the second part
    rest_pointer(s)
    split = saved_events(s, "split.all")
    expect("split", split, split_at(original, 0, 7 * 1536))
    undo(s)
    expect("undo of the split", saved_events(s, "split-undone.all"), original)
    undo(s)
    choose_tool(s, 8, (400, FIRST_PART_Y))
    s.click(240 + 6 * BAR_X + 16, FIRST_PART_Y)   # the second part's first half
    rest_pointer(s)
    expect("glue", saved_events(s, "glued.all"), original)
    undo(s)
    expect("undo of the glue", saved_events(s, "glue-undone.all"), split)


# The key editor on the first part (track 0 of the sixteen-track file, bars 1 and 2): 12 ticks
# a pixel from bar 1 at x 40; its note at 768 (pitch 42) lies at (106..118, 282); the velocity
# lane below.
KEY_NOTE_768 = (110, 282)
KEY_BEAT_X = 32                     # pixels per beat (384 ticks)
KEY_LANE = (5, 385, 875, 451)       # the lane with its label, between the notes and the scroll bar


def open_key_editor(s):
    """A double click on the first part: the key editor, taking input from its first click on."""
    s.xdotool("mousemove", "300", str(FIRST_PART_Y))
    before = s.screen()
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    rest_pointer(s)
    s.changes(before)
    s.click(500, 250)   # an empty spot of the notes: the window takes the input, nothing is selected
    rest_pointer(s)
    return s.settle()


def keep_and_close(s):
    """Return closes the editor keeping its edits."""
    before = s.settle()
    s.key("Return")
    s.changes(before)
    rest_pointer(s)


def edit_menu(s, item):
    before = s.settle()
    s.click(*EDIT_MENU)
    s.click(*item)
    s.changes(before)
    rest_pointer(s)


def with_note_at(lines, track, position, pitch, to):
    """The lines with the track's note at the position and pitch moved to another position
    (None: deleted)."""
    out = []
    for line in lines:
        f = line.split("\t")
        if int(f[1]) == track and int(f[3]) == position and f[4] == "note" and int(f[6]) == pitch:
            if to is None:
                continue
            f[3] = str(to)
        out.append("\t".join(f))
    return sorted(out)


def edit_notes_in_the_key_editor(s):
    """In the key editor the arrow drags a note a beat later (the drag snaps to the quarter
    triplet grid counted from the beat it ends in) and Edit > Undo takes the drag back; dragged again and kept,
    Edit > Delete deletes the selected note and Edit > Undo brings it back, and deleted again it
    is gone; after each step the saved song holds the expected events, and the controller lane
    shows the moved note's velocity where it now lies."""
    imported(s)
    original = saved_events(s, "imported.all")
    moved_note = with_note_at(original, 0, 768, 42, 768 + 384)
    # A beat and a quarter of one: the drag snaps back to the beat whichever pixel it ends on.
    # The editor follows the pointer from where it is once it has taken the press; on a second
    # opening that took more than the usual fifth of a second, so the press is held longer.
    drag_note = lambda: s.drag(KEY_NOTE_768, (KEY_NOTE_768[0] + KEY_BEAT_X + 8, KEY_NOTE_768[1]), hold=1.0)

    open_key_editor(s)
    drag_note()
    rest_pointer(s)
    edit_menu(s, EDIT_UNDO)
    keep_and_close(s)
    expect("undo of the drag", saved_events(s, "drag-undone.all"), original)

    open_key_editor(s)
    drag_note()
    rest_pointer(s)
    s.compare("lane-after-drag", s.settle(), KEY_LANE)
    keep_and_close(s)
    expect("drag", saved_events(s, "dragged.all"), moved_note)

    moved_at = (KEY_NOTE_768[0] + KEY_BEAT_X, KEY_NOTE_768[1])
    open_key_editor(s)
    s.click(*moved_at)
    edit_menu(s, EDIT_DELETE)
    edit_menu(s, EDIT_UNDO)
    keep_and_close(s)
    expect("undo of the delete", saved_events(s, "delete-undone.all"), moved_note)

    open_key_editor(s)
    s.click(*moved_at)
    edit_menu(s, EDIT_DELETE)
    keep_and_close(s)
    expect("delete", saved_events(s, "deleted.all"), with_note_at(original, 0, 768, 42, None))


TOOL_BOX_AT = (500, 250)           # a right press in the key editor's empty note area
KEY_TOOL_BOX = (476, 226, 552, 280)   # the box opened there (68 x 46) and a few pixels around it
KEY_NOTE = (175, 246)             # a note of the first part in the key editor
KEY_NOTES = (41, 137, 875, 385)   # the key editor's notes and grid, right of the keyboard


def choose_a_tool_in_the_key_editor(s):
    """A right press held in the key editor's note area shows the tool box under the mouse with
    the arrow pressed; moved onto the pencil it shows the pencil pressed, and let go there the
    box goes without a trace and the pencil is the tool: a click on a note leaves it as it was,
    where the arrow, chosen again from the box, selects it."""
    imported(s)
    s.xdotool("mousemove", "300", str(FIRST_PART_Y))
    before = s.screen()
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    rest_pointer(s)
    s.changes(before)
    s.click(500, 300)   # the new window takes the input from its first click on
    rest_pointer(s)
    editor = s.settle()
    opened, pressed = hold_tool_box(s, TOOL_BOX_AT, 20, 3, 103)
    s.compare("box", opened, KEY_TOOL_BOX)
    s.compare("pencil", pressed, KEY_TOOL_BOX)
    rest_pointer(s)
    if crop(s.settle(), KEY_EDITOR) != crop(editor, KEY_EDITOR):
        raise Failed("the key editor differs from before the tool box: %s" % s.differs(s.screen(), editor))
    s.click(*KEY_NOTE)
    rest_pointer(s)
    if crop(s.settle(), KEY_NOTES) != crop(editor, KEY_NOTES):
        raise Failed("a click with the pencil changed the notes: %s" % s.differs(s.screen(), editor))
    hold_tool_box(s, TOOL_BOX_AT, 20, 3, 100)
    rest_pointer(s)
    before = s.settle()
    s.click(*KEY_NOTE)
    rest_pointer(s)
    selected = s.changes(before)
    if crop(selected, KEY_NOTES) == crop(editor, KEY_NOTES):
        raise Failed("the arrow chosen again did not select the note")


# The audio menu and its dialogs, over the wave driver on the program's capture devices.
AUDIO_MENU, AUDIO_HARDWARE, AUDIO_WAVE_EDITOR = (240, 28), (283, 83), (274, 100)
AUDIO_POINTER_REST = (900, 700)   # away from the dialogs, whose buttons the mouse would light
SETUP_DIALOG = (330, 242, 695, 525)
SETUP_CHANNELS, SETUP_CACHE, SETUP_CACHE_2, SETUP_OK, SETUP_CANCEL = (550, 308), (597, 467), (560, 502), (548, 501), (637, 501)
WAVE_EDITOR_DIALOG = (330, 307, 695, 461)
WAVE_EDITOR_CHOOSE, WAVE_EDITOR_OK = (391, 433), (548, 433)
CHOOSER_NAME_AND_TYPE = (300, 445, 725, 530)   # the file selector's name and type rows


def start_with_audio(s, again=False):
    """The program with its audio engine open: the wave driver registered in the home as a
    set-up does, the capture devices as the machine's sound card. The driver says at every
    start that its configuration was never tested; OK goes on."""
    bin_dir = os.path.dirname(s.program)
    registered = subprocess.run([os.path.join(bin_dir, "regmodule"), os.path.join(bin_dir, "dravmme.dll")],
                                env=s.env, capture_output=True, text=True, timeout=ANSWER_S)
    if registered.returncode != 0:
        raise Failed("the wave driver could not be registered: %s" % registered.stderr.strip())
    s.env.pop("LUMISEL_AUDIO", None)
    s.env["LUMISEL_WAVE"] = "capture"
    s.start()
    rest_pointer(s)
    # A home that never ran the driver: its first start offers the configuration test, which
    # is skipped; the driver then warns that the configuration is untested.
    if again:
        # Started again, the driver asks whether to test the configuration never tested: No.
        s.compare("untested-question", s.settle(), FIRST_START)
        s.click(*UNTESTED_NO)
    else:
        s.compare("first-start", s.settle(), FIRST_START)
        s.key("Down")
        s.key("Return")
    rest_pointer(s)
    s.compare("untested", s.settle(), WARNING)
    s.key("Return")
    rest_pointer(s)
    return s.settle()


def audio_menu(s, item, settle=True):
    """The audio menu's item: the screen with the dialog it opened (not settled where a text
    field's caret blinks in it)."""
    before = s.settle()
    s.click(*AUDIO_MENU)
    s.click(*item)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    return s.changes(before, settle=settle)


def stored_open_record(s):
    """(channels, file buffers, disk buffer bytes) of the channel setup the program stored in its
    home's registry (the "ORB Setup" value: kind, version, then the engine's open record), or
    None."""
    with open(os.path.join(s.home, "registry.txt")) as lines:
        for line in lines:
            words = line.split()
            if len(words) == 4 and words[:3] == ['"ORB', 'Setup"', "binary"]:
                record = bytes.fromhex(words[3])
                return (int.from_bytes(record[8:10], "little"), int.from_bytes(record[12:14], "little"),
                        int.from_bytes(record[14:18], "little"))
    return None


def audio_setup_is_kept(s):
    """Audio > Audio Hardware... shows the audio setup with the driver; 8 channels typed in and
    disk cache 2 chosen (256 KB a channel in blocks of 64 KB), OK applies them and stores them,
    and the next start on the same home shows the channels kept."""
    start_with_audio(s)
    s.compare("opened", audio_menu(s, AUDIO_HARDWARE, settle=False), SETUP_DIALOG)
    s.xdotool("mousemove", *map(str, SETUP_CHANNELS))
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    s.key("ctrl+a")
    s.type("8")
    s.click(*SETUP_CACHE)
    s.click(*SETUP_CACHE_2)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("changed", s.settle(), SETUP_DIALOG)
    before = s.settle()
    s.click(*SETUP_OK)
    s.changes(before)
    exit_with(s, QUESTION_DISCARD)
    if s.ended() != 0:
        raise Failed("the program did not end with 0 after Discard")
    stored = stored_open_record(s)
    if stored != (8, 32, 0x10000):
        raise Failed("the stored channel setup is %r, not 8 channels with 32 buffers of 64 KB" % (stored,))
    start_with_audio(s, again=True)
    s.compare("kept", audio_menu(s, AUDIO_HARDWARE, settle=False), SETUP_DIALOG)
    s.click(*SETUP_CANCEL)


def wave_editor_chooses_a_program(s):
    """Audio > Wave Editor... shows the wave editor dialog; Choose... opens the file selector with
    the program filter and the editor's default name; a program's path typed in comes back into
    the dialog, and OK closes it."""
    start_with_audio(s)
    s.compare("opened", audio_menu(s, AUDIO_WAVE_EDITOR), WAVE_EDITOR_DIALOG)
    before = s.settle()
    s.click(*WAVE_EDITOR_CHOOSE)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("chooser", s.changes(before, settle=False), CHOOSER_NAME_AND_TYPE)
    before = s.screen()
    s.type("\\bin\\sh")
    s.key("Return")
    s.compare("chosen", s.changes(before), WAVE_EDITOR_DIALOG)
    before = s.settle()
    s.click(*WAVE_EDITOR_OK)
    if crop(s.changes(before), WAVE_EDITOR_DIALOG) == crop(before, WAVE_EDITOR_DIALOG):
        raise Failed("OK did not close the wave editor dialog")


# The channel mixer, opened from the Panels menu over the wave driver on the capture devices.
MIXER_WINDOW = (20, 78, 392, 452)   # the window at its first place
MIXER_FADER_1 = (38, 248)           # the handle of channel 1's fader
PANELS_MENU, PANELS_AUDIO_MIXER = (198, 28), (228, 168)


def audio_mixer_opens_from_the_panels_menu(s):
    """Panels > Audio Mixer... opens the channel mixer: a strip for each channel of the shown
    set beside the master strip; asking again brings the same window forward."""
    start_with_audio(s)
    before = s.settle()
    s.click(*PANELS_MENU)
    s.click(*PANELS_AUDIO_MIXER)
    rest_pointer(s)
    s.compare("opened", s.changes(before), MIXER_WINDOW)
    # Channel 1's fader dragged down: the handle and the readout under it follow.
    before = s.settle()
    # Held a moment before it moves: a press taken late on a loaded machine would land below
    # the handle, on the fader's track.
    s.drag(MIXER_FADER_1, (MIXER_FADER_1[0], MIXER_FADER_1[1] + 40))
    rest_pointer(s)
    s.compare("fader", s.changes(before), MIXER_WINDOW)


# The score window's client area as it opens at the document area's top left.
SCORE_AREA = (7, 63, 890, 464)


def open_score(s, before):
    """Ctrl+R (Panels > Score) on the selected parts: the settled score window."""
    s.key("ctrl+r")
    rest_pointer(s)
    return s.changes(before)


def score_opens_from_the_panels_menu(s):
    """Panels > Score (Ctrl+R) on a selected part opens a score window with five-line staves
    for it (two for the piano, which splits at middle C), on two selected parts with a staff
    for each; Return closes it keeping the parts, Escape closes it dropping the edits; the
    saved song holds the imported events."""
    imported(s)
    original = saved_events(s, "imported.all")
    for step, second in (("one-part", False), ("two-parts", True)):
        s.click(300, FIRST_PART_Y)
        if second:
            s.xdotool("keydown", "shift")
            s.click(300 + BAR_X, SECOND_PART_Y)
            s.xdotool("keyup", "shift")
        rest_pointer(s)
        s.compare(step, open_score(s, s.settle()), SCORE_AREA)
        before = s.settle()
        s.key("Return")
        rest_pointer(s)
        closed = s.changes(before)
    expect("saved", saved_events(s, "scored.all"), original)
    # Escape closes the window on the same two parts, asking nothing: the arrangement shows
    # as after Return.
    opened = open_score(s, s.settle())
    s.key("Escape")
    rest_pointer(s)
    if crop(s.changes(opened), SCORE_AREA) != crop(closed, SCORE_AREA):
        raise Failed("Escape did not close the score window as Return does")
    expect("saved after Escape", saved_events(s, "escaped.all"), original)



TRANSPORT_NUMERATOR = (300, 692)   # the numerator half of the transport panel's signature field


def signatures_saved(s, name):
    """The signatures of the saved song's first arrangement, as "position<TAB>n/d" lines."""
    save_as(s, name)
    out = subprocess.run([s.songdump, "--tempo", s.song(name)], capture_output=True, text=True, timeout=ANSWER_S)
    if out.returncode != 0:
        raise Failed("songdump could not read %s: %s" % (name, out.stderr.strip()))
    lines, arrangements = [], 0
    for line in out.stdout.splitlines():
        if line.startswith("# arrangement"):
            arrangements += 1
        elif arrangements <= 1 and "/" in line:
            lines.append(line)
    return lines


def lower_numerator(s):
    """A click on the numerator of the panel's signature field steps it one down."""
    s.click(*TRANSPORT_NUMERATOR)
    rest_pointer(s)


def signature_moves_later_bars(s):
    """3/4 entered in the transport panel's signature field (its numerator clicked one down) on
    a 4/4 song with 6/8 at bar 9 puts the 6/8 at 9216, where bar 9 of 3/4 begins; with a
    score window open the field changes nothing."""
    imported(s)
    rest_pointer(s)
    lower_numerator(s)
    expect("3/4 at the start", signatures_saved(s, "three.all"), ["0\t3/4", "9216\t6/8"])
    s.click(300, FIRST_PART_Y)
    rest_pointer(s)
    open_score(s, s.settle())
    lower_numerator(s)
    s.key("Escape")
    rest_pointer(s)
    expect("with a score window open", signatures_saved(s, "scored.all"), ["0\t3/4", "9216\t6/8"])

PANELS_STYLE_PLAYER = (228, 185)
STYLE_PANEL = (335, 245, 689, 504)


def style_panel_opens_from_the_panels_menu(s):
    """Panels > Style Player... shows the style panel with its labels and file commands; the
    commands that need a style are off while none is loaded."""
    before = imported(s)
    s.click(*PANELS_MENU)
    s.click(*PANELS_STYLE_PLAYER)
    rest_pointer(s)
    s.compare("opened", s.changes(before), STYLE_PANEL)


# The wave driver's own setup, opened from the audio setup's "Control Panel..." button.
SETUP_CONTROL_PANEL = (598, 387)
DRIVER_SETUP = (284, 200, 740, 569)
DRIVER_ADVANCED = (209, 128, 815, 642)
DRIVER_SETUP_ADVANCED, DRIVER_SETUP_CANCEL = (367, 544), (686, 544)
DRIVER_ADVANCED_CANCEL = (675, 617)
DRIVER_ADVANCED_SYNC_CHECK = (695, 541)     # "Check Buffers and Sync ..."
SYNC_TEST = (299, 211, 725, 559)            # the sync test dialog over the advanced options
SYNC_TEST_THUMB, SYNC_TEST_START, SYNC_TEST_OK = (427, 459), (583, 535), (672, 535)
SYNC_VERDICT = (399, 338, 624, 428)         # the verdict's message box (the bar behind it is timing)


def driver_setup_opens_from_the_audio_setup(s):
    """Audio > Audio Hardware... > Control Panel... shows the driver's setup with its output and
    input ports; "Advanced Options ..." shows every column of the ports; "Check Buffers and
    Sync ..." tests the selected port for a second and tells the verdict; Cancel goes back."""
    start_with_audio(s)
    # The audio setup's channel field has the caret: its screen never settles.
    before = audio_menu(s, AUDIO_HARDWARE, settle=False)
    s.click(*SETUP_CONTROL_PANEL)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("setup", s.changes(before, settle=False), DRIVER_SETUP)
    before = s.settle()
    s.click(*DRIVER_SETUP_ADVANCED)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("advanced", s.changes(before), DRIVER_ADVANCED)
    # "Check Buffers and Sync ..." tests the selected port: Home on the test period's thumb
    # makes it 1 second; Start runs the test, which tells its verdict; OK goes back to the
    # advanced options, as they were.
    before = s.settle()
    s.click(*DRIVER_ADVANCED_SYNC_CHECK)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("sync-test", s.changes(before), SYNC_TEST)
    before = s.settle()
    s.click(*SYNC_TEST_THUMB)
    s.key("Home")
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("sync-test-period", s.changes(before), SYNC_TEST)
    before = s.settle()
    s.click(*SYNC_TEST_START)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("sync-test-verdict", s.changes(before), SYNC_VERDICT)
    before = s.settle()
    s.key("Return")
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("sync-test-done", s.changes(before), SYNC_TEST)
    before = s.settle()
    s.click(*SYNC_TEST_OK)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("advanced", s.changes(before), DRIVER_ADVANCED)
    # Cancel there comes back to the setup, as it was; Cancel there closes it.
    before = s.settle()
    s.click(*DRIVER_ADVANCED_CANCEL)
    s.xdotool("mousemove", *map(str, AUDIO_POINTER_REST))
    s.compare("setup", s.changes(before), DRIVER_SETUP)
    before = s.settle()
    s.click(*DRIVER_SETUP_CANCEL)
    if crop(s.changes(before, settle=False), DRIVER_SETUP) == crop(before, DRIVER_SETUP):
        raise Failed("Cancel did not close the driver's setup")


# The audio menu's plug-in windows, over the plug-ins of a folder of the session's own: the
# ladspa-sdk plug-ins that scripts/setup installs, copied there, so that other plug-in
# libraries of the machine show nowhere in the pictures.
LADSPA_SDK = "/usr/lib/ladspa"
LADSPA_SDK_PLUGINS = ("amp.so", "delay.so", "filter.so", "noise.so", "sine.so")
AUDIO_FILTERS, AUDIO_OPERATORS = (282, 218), (270, 235)
FILTER_DIALOG = (203, 241, 511, 667)
OPERATOR_WINDOW = (62, 103, 711, 527)


def with_sdk_plugins(s):
    folder = os.path.join(s.home, "ladspa")
    os.makedirs(folder, exist_ok=True)
    for name in LADSPA_SDK_PLUGINS:
        source = os.path.join(LADSPA_SDK, name)
        if not os.path.exists(source):
            raise Failed("%s is missing: scripts/setup installs ladspa-sdk" % source)
        shutil.copy(source, folder)
    s.env["LADSPA_PATH"] = folder


def filter_dialog_lists_the_plugins(s):
    """Audio > DirectX PlugIns... lists the plug-ins that take audio in and give it out (the
    amplifiers and the delay of ladspa-sdk), each with its use switch and usage count."""
    with_sdk_plugins(s)
    start_with_audio(s)
    s.compare("opened", audio_menu(s, AUDIO_FILTERS), FILTER_DIALOG)


def operator_window_shows_the_graph(s):
    """Audio > Operators... opens the operator window on the default graph."""
    with_sdk_plugins(s)
    start_with_audio(s)
    s.compare("opened", audio_menu(s, AUDIO_OPERATORS), OPERATOR_WINDOW)
INSPECTOR_SWITCH = (14, 458)      # the inspector's switch under the track list
INSPECTOR_PROGRAM = (25, 271)     # the program row's value box once the inspector is open
FIRST_PART = (350, 111)           # the first track's first part, right of its name
COLOUR_BUTTON = (584, 72)         # the info line's colour button
COLOUR_ENTRY_8 = (572, 252)       # the popup's entry of colour 8
INSPECTOR_AND_LIST = (5, 84, 290, 450)


def captured_programs(s):
    """The program changes the capture output was sent, as (status, program) pairs."""
    changes = []
    with open(os.path.join(s.home, CAPTURED)) as lines:
        for line in lines:
            words = line.split()
            if len(words) == 3 and int(words[1], 16) & 0xF0 == 0xC0:
                changes.append((int(words[1], 16), int(words[2], 16)))
    return changes


def part_lines(s, song):
    out = subprocess.run([s.songdump, "--parts", song], capture_output=True, text=True, timeout=ANSWER_S)
    if out.returncode != 0:
        raise Failed("songdump could not read %s: %s" % (song, out.stderr.strip()))
    return [line.split("\t") for line in out.stdout.splitlines()]


def inspector_sets_program_and_colour(s):
    """The inspector opened beside the imported song's tracks shows the first track; a program
    typed into it goes to the track's output at once. The first part coloured from the info
    line's colour menu keeps its colour through a save, and the saved song opened again shows it."""
    imported(s)
    s.click(*INSPECTOR_SWITCH)
    rest_pointer(s)
    s.compare("opened", s.settle(), INSPECTOR_AND_LIST)
    before = captured_programs(s)
    s.xdotool("mousemove", str(INSPECTOR_PROGRAM[0]), str(INSPECTOR_PROGRAM[1]))
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    s.type("5")
    s.key("Return")
    rest_pointer(s)
    s.compare("program", s.settle(), INSPECTOR_AND_LIST)
    sent = captured_programs(s)[len(before):]
    if (0xC0, 4) not in sent:
        raise Failed("the typed program went out as %r, not as program 5 on channel 1" % sent)
    # The first part selected and given colour 8.
    s.click(*FIRST_PART)
    rest_pointer(s)
    before = s.settle()
    s.click(*COLOUR_BUTTON)
    s.changes(before)
    s.click(*COLOUR_ENTRY_8)
    rest_pointer(s)
    s.compare("coloured", s.settle(), PARTS)
    save_as(s, "coloured.all")
    parts = part_lines(s, s.song("coloured.all"))
    first = [p for p in parts if p[:3] == ["0", "0", "0"]]
    if not first or first[0][5] != "8":
        raise Failed("the saved first part has colour %s, not 8" % (first[0][5] if first else "none"))
    others = [p for p in parts if p[:3] != ["0", "0", "0"] and p[5] == "8"]
    if others:
        raise Failed("other parts took the colour too: %r" % others)
    # Started again with the saved song: the part shows its colour.
    exit_with(s, QUESTION_DISCARD)
    if s.ended() != 0:
        raise Failed("the program did not end with 0 after Discard")
    s.start(s.song("coloured.all"))
    rest_pointer(s)
    s.compare("reopened", s.settle(), PARTS)


AUDIO_ROUTING = (264, 176)   # Audio > Routing...
INSTRUMENTS_WINDOW = (50, 90, 504, 140)   # the window at its first place, one empty row
INSTRUMENTS_FILLED = (50, 90, 504, 190)   # Zeph's 49-pixel row and the empty one under it
ZEPH_EDIT = (310, 125)                   # the filled row's edit button
ZEPH_EDITOR = (200, 338, 710, 562)       # its editor window: the toolbar over Zeph's own editor
INSTRUMENTS_MENU, MENU_ZEPH = (455, 121), (452, 185)   # the first row's plug-in menu, its Zeph item


def plugin_instruments_open_from_the_audio_menu(s):
    """Audio > Routing... opens the plug-in instruments window: one empty row with its plug-in
    menu while no instrument is loaded; choosing Zeph in it fills the row (49 pixels: Zeph has
    an editor of its own) and shows the next empty one; the row's edit button opens Zeph's
    editor window, its toolbar over the plug-in's own editor."""
    start_with_audio(s)
    before = s.settle()
    s.click(*AUDIO_MENU)
    s.click(*AUDIO_ROUTING)
    rest_pointer(s)
    s.compare("opened", s.changes(before), INSTRUMENTS_WINDOW)
    # The plug-in menu opens while the button is held; Zeph is chosen where it is let go.
    before = s.settle()
    s.xdotool("mousemove", str(INSTRUMENTS_MENU[0]), str(INSTRUMENTS_MENU[1]), "mousedown", "1")
    s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", str(MENU_ZEPH[0]), str(MENU_ZEPH[1]))
    s.xdotool("mouseup", "1")
    rest_pointer(s)
    s.compare("chosen", s.changes(before), INSTRUMENTS_FILLED)
    # Its edit button opens the plug-in's own editor under the toolbar.
    before = s.settle()
    s.click(*ZEPH_EDIT)
    rest_pointer(s)
    s.compare("editor", s.changes(before), ZEPH_EDITOR)


MIXER_INSERT_1 = (44, 128)          # channel 1's insert switch
INSERTS_WINDOW = (122, 160, 574, 208)   # channel 1's insert window, one empty row
INSERTS_FILLED = (122, 160, 574, 258)   # the window with Swayer's 71-pixel row
SWAYER_ON, SWAYER_COLUMN_1 = (142, 238), (165, 225)   # the row's on/off switch, its first parameter
INSERTS_MENU, MENU_SWAYER = (525, 191), (528, 272)   # its plug-in menu, the menu's Swayer
SWAYER_EDIT = (542, 236)            # the row's edit button, the channel's insert editor button
SWAYER_PANEL = (200, 338, 654, 438)   # the editor window with Swayer's generic panel


def swayer_in_a_channel_insert(s):
    """Channel 1's insert switch opens its insert window; Swayer chosen in its plug-in menu
    fills the row with the 71-pixel panel of a plug-in without an editor of its own; switched
    on, a drag up in the panel's first column raises Swayer's first parameter."""
    start_with_audio(s)
    s.click(*PANELS_MENU)
    s.click(*PANELS_AUDIO_MIXER)
    rest_pointer(s)
    before = s.settle()
    s.click(*MIXER_INSERT_1)
    rest_pointer(s)
    s.compare("opened", s.changes(before), INSERTS_WINDOW)
    before = s.settle()
    s.xdotool("mousemove", str(INSERTS_MENU[0]), str(INSERTS_MENU[1]), "mousedown", "1")
    s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", str(MENU_SWAYER[0]), str(MENU_SWAYER[1]))
    s.xdotool("mouseup", "1")
    rest_pointer(s)
    s.compare("chosen", s.changes(before), INSERTS_FILLED)
    # Switched on, the panel shows Swayer's program and first page; a drag up in its first
    # column raises that parameter, and the value text follows.
    before = s.settle()
    s.click(*SWAYER_ON)
    rest_pointer(s)
    s.compare("on", s.changes(before), INSERTS_FILLED)
    before = s.settle()
    s.drag(SWAYER_COLUMN_1, (SWAYER_COLUMN_1[0], SWAYER_COLUMN_1[1] - 40))
    rest_pointer(s)
    s.compare("dragged", s.changes(before), INSERTS_FILLED)
    # The row's edit button is the channel's insert editor button: Swayer has no editor of its
    # own, so the editor window shows its generic panel.
    before = s.settle()
    s.click(*SWAYER_EDIT)
    rest_pointer(s)
    s.compare("editor", s.changes(before), SWAYER_PANEL)


AUDIO_SEND_EFFECTS = (280, 193)   # Audio > ORB Send Effects
SENDS_WINDOW = (50, 90, 542, 140)   # the window at its first place, one empty row
SENDS_FILLED = (50, 90, 542, 212)   # Swayer's 71-pixel row and the empty one under it
SENDS_MENU, SENDS_MENU_SWAYER = (493, 121), (496, 202)   # the first row's plug-in menu, its Swayer
SENDS_SWAYER_ON, SENDS_COLUMN_1 = (110, 169), (133, 156)   # the row's on/off switch, its first parameter


def send_effects_open_from_the_audio_menu(s):
    """Audio > ORB Send Effects opens the send effects window: one empty row beside its master
    send strip, knob hidden; Swayer chosen in the row's plug-in menu fills it with the 71-pixel
    panel and shows the strip's knob; switched on, a drag up in the panel's first column raises
    Swayer's first parameter."""
    start_with_audio(s)
    before = s.settle()
    s.click(*AUDIO_MENU)
    s.click(*AUDIO_SEND_EFFECTS)
    rest_pointer(s)
    s.compare("opened", s.changes(before), SENDS_WINDOW)
    before = s.settle()
    s.xdotool("mousemove", str(SENDS_MENU[0]), str(SENDS_MENU[1]), "mousedown", "1")
    s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", str(SENDS_MENU_SWAYER[0]), str(SENDS_MENU_SWAYER[1]))
    s.xdotool("mouseup", "1")
    rest_pointer(s)
    s.compare("chosen", s.changes(before), SENDS_FILLED)
    before = s.settle()
    s.click(*SENDS_SWAYER_ON)
    rest_pointer(s)
    s.compare("on", s.changes(before), SENDS_FILLED)
    before = s.settle()
    s.drag(SENDS_COLUMN_1, (SENDS_COLUMN_1[0], SENDS_COLUMN_1[1] - 40))
    rest_pointer(s)
    s.compare("dragged", s.changes(before), SENDS_FILLED)


# A WAV file imported onto an audio track from the File menu, and the pool window, over the wave
# driver on the capture devices.
STRUCTURE_MENU, STRUCTURE_ADD_TRACK = (87, 28), (104, 49)
FILE_IMPORT_AUDIO = (64, 201)
AUDIO_POOL = (262, 260)            # Audio > Pool..., under the plug-in windows' items
FIRST_TRACK_CLASS = (44, 113)      # the first track's class cell
CLASS_MENU_AUDIO = (100, 133)      # the class menu's second entry, the audio track
FIRST_TRACK_NAME = (100, 113)
ROW_ZOOM_THUMB = (882, 383)        # the row zoom's thumb at the rows' first height
ROW_ZOOM_END = (882, 470)          # below its channel: the tallest rows
POOL_WINDOW = (0, 60, 644, 404)    # the pool window at its first place, over the arrangement
POOL_FIRST_ROW = (12, 137)         # the first file's expand marker
POOL_SEGMENT_ROW = (60, 151)       # the segment's row under it, on its name
RIGHT_OF_THE_POOL = (760, 113)     # the first track's row, right of the pool window
CHOOSER_CAPTION = (302, 243, 700, 257)   # the file selector's caption bar
HIT_WAV = "/usr/share/hydrogen/data/drumkits/GMRockKit/24Ride-5.wav"   # a loud ride, decaying


def chooser_shown(s, before):
    """Waits until the file selector's caption is up."""
    deadline = time.monotonic() + ANSWER_S
    while crop(s.settle(), CHOOSER_CAPTION) == crop(before, CHOOSER_CAPTION):
        if time.monotonic() >= deadline:
            raise Failed("the file selector did not come up")


def add_audio_track(s):
    """An empty audio track, made as a user makes it: Structure > Add Track, and the audio class
    chosen from the class cell's menu (it opens while the button is held)."""
    s.click(*STRUCTURE_MENU)
    s.click(*STRUCTURE_ADD_TRACK)
    rest_pointer(s)
    before = s.settle()
    s.xdotool("mousemove", str(FIRST_TRACK_CLASS[0]), str(FIRST_TRACK_CLASS[1]), "mousedown", "1")
    s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", str(CLASS_MENU_AUDIO[0]), str(CLASS_MENU_AUDIO[1]))
    s.xdotool("mouseup", "1")
    rest_pointer(s)
    return s.changes(before)


def an_imported_wave_shows_in_the_arrangement_and_the_pool(s):
    """An empty audio track selected, File > Import Audio File... with a WAV file's folder and
    name typed into the file selector: the track gets a part of the file with its waveform.
    Audio > Pool... shows the file, and the file expanded its segment. The rows are made as
    tall as they go first, so that the waveform has room. The segment dragged onto the track
    right of the pool window becomes a second part there, where the button came up."""
    # A copy in the session's own folder, its time kept for the pool's date column: importing
    # writes the file's overview beside it.
    folder = os.path.join(s.home, "samples")
    os.mkdir(folder)
    wav = shutil.copy2(HIT_WAV, folder)
    start_with_audio(s)
    s.compare("empty-track", add_audio_track(s), TRACKS)
    s.drag(ROW_ZOOM_THUMB, ROW_ZOOM_END)
    rest_pointer(s)
    s.click(*FIRST_TRACK_NAME)
    rest_pointer(s)
    before = s.settle()
    menu(s, FILE_IMPORT_AUDIO)
    chooser_shown(s, before)
    # The folder first, then the file in it.
    s.type(os.path.dirname(wav).replace("/", "\\"))
    s.key("Return")
    s.type(os.path.basename(wav))
    s.key("Return")
    rest_pointer(s)
    s.compare("imported", s.changes(before), PARTS)
    s.compare("pool", audio_menu(s, AUDIO_POOL), POOL_WINDOW)
    before = s.settle()
    s.click(*POOL_FIRST_ROW)
    rest_pointer(s)
    s.compare("expanded", s.changes(before), POOL_WINDOW)
    before = s.settle()
    s.drag(POOL_SEGMENT_ROW, RIGHT_OF_THE_POOL)
    rest_pointer(s)
    s.compare("dropped", s.changes(before), PARTS)


# The score window's title bar and size grip as it opens; its frame once made 150 by 100 pixels
# smaller (a window of the default size is placed at the left edge again) and dragged 100
# pixels right and down.
SCORE_TITLE = (400, 52)
SCORE_GRIP = (893, 467)
SCORE_MOVE = 100
SCORE_MOVED = (104, 143, 846, 468)
SCORE_SCROLL_LEFT = (15, 455)      # the arrows of the horizontal scroller, a bar a step
SCORE_SCROLL_RIGHT = (828, 455)
SCORE_ROWS_BUTTON = (862, 455)     # the corner button that hides and shows the header rows


# The maximised score window's client area, and its horizontal scroller's trough right of the
# thumb (a click there pages forward).
SCORE_MAXIMISED = (0, 44, 1024, 745)
SCORE_PAGE_FORWARD = (900, 740)
MIDO_PYTHON = "/usr/bin/python3"


def score_lays_out_a_long_song(s):
    """A song of 64 bars on two tracks (scripts/tests/make_long_two_tracks.py writes it at test
    time: note values changing from bar to bar, a 3/4 passage) opens in the score as lines
    fitted to the window's width, a screen of them: each line starts with its clef (and key)
    again, the bars of the first staff are numbered. Maximised, the lines re-flow to the
    wider window; a page forward on the scroll bar lays out the next screen."""
    path = os.path.join(s.shots, "long_two_tracks.mid")
    # Debian's python3 has mido (as the notation oracle uses it).
    subprocess.run([MIDO_PYTHON, os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_long_two_tracks.py"),
                    path], check=True, timeout=ANSWER_S)
    s.start(path)
    s.click(300, FIRST_PART_Y)
    s.key("ctrl+a")
    rest_pointer(s)
    opened = open_score(s, s.settle())
    s.compare("opened", opened, SCORE_AREA)
    s.xdotool("mousemove", str(SCORE_TITLE[0]), str(SCORE_TITLE[1]), idle=False)
    s.xdotool("click", "--repeat", "2", "--delay", "60", "1")
    rest_pointer(s)
    maximised = s.changes(opened)
    s.compare("maximised", maximised, SCORE_MAXIMISED)
    s.click(*SCORE_PAGE_FORWARD)
    rest_pointer(s)
    s.compare("next-page", s.changes(maximised), SCORE_MAXIMISED)


def score_draws_and_remembers(s):
    """On a piano and bass song (score/tests/data/piano_and_bass.mid, made by
    scripts/tests/make_piano_and_bass.py), a score window opened on both parts (two staves for the piano,
    split at middle C, a bass clef staff for the bass, the clefs from the music font) scrolls a
    bar to the right (the editor bar shows where it starts) and back, hides its header rows with
    its corner button, and, made smaller and dragged to another place, keeps that place, size
    and rows: closed and opened again it comes back so, and so it does after the song was
    saved, the program ended and started again with the song."""
    imported(s)
    s.click(300, FIRST_PART_Y)
    s.key("ctrl+a")
    rest_pointer(s)
    opened = open_score(s, s.settle())
    s.compare("opened", opened, SCORE_AREA)
    s.click(*SCORE_SCROLL_RIGHT)
    rest_pointer(s)
    s.compare("scrolled", s.changes(opened), SCORE_AREA)
    before = s.settle()
    s.click(*SCORE_SCROLL_LEFT)
    rest_pointer(s)
    s.changes(before)
    before = s.settle()
    s.click(*SCORE_ROWS_BUTTON)
    rest_pointer(s)
    s.compare("rows-hidden", s.changes(before), SCORE_AREA)
    before = s.settle()
    s.drag(SCORE_GRIP, (SCORE_GRIP[0] - 150, SCORE_GRIP[1] - 100))
    rest_pointer(s)
    s.changes(before)
    before = s.settle()
    s.drag(SCORE_TITLE, (SCORE_TITLE[0] + SCORE_MOVE, SCORE_TITLE[1] + SCORE_MOVE))
    rest_pointer(s)
    moved = s.changes(before)
    s.compare("moved", moved, SCORE_MOVED)
    before = s.settle()
    s.key("Return")
    rest_pointer(s)
    s.changes(before)
    reopened = open_score(s, s.settle())
    if crop(reopened, SCORE_MOVED) != crop(moved, SCORE_MOVED):
        raise Failed("the score window opened again elsewhere than where it was closed")
    before = s.settle()
    s.key("Return")
    rest_pointer(s)
    s.changes(before)
    save_as(s, "remembered.all")
    exit_with(s, QUESTION_DISCARD)
    if s.ended() != 0:
        raise Failed("the program did not end with 0 after Discard")
    s.start(s.song("remembered.all"))
    s.click(300, FIRST_PART_Y)
    s.key("ctrl+a")
    rest_pointer(s)
    restarted = open_score(s, s.settle())
    if crop(restarted, SCORE_MOVED) != crop(moved, SCORE_MOVED):
        raise Failed("after a restart with the song the score window opened elsewhere than where it was closed, "
                     "or without its header rows as they were")



def score_signs(s):
    """A song of six bars (scripts/tests/make_score_signs.py writes it at test time: 3/4 from
    bar 3, a melody with eighth triplets that starts with the text "dolce", a bass line) imported,
    both parts selected and opened in a score window (Ctrl+R): once everything pending is drawn,
    the score area shows the bar lines, the clefs, the time signatures with the change, the
    triplets' brackets, the bar numbers and the text as approved."""
    path = os.path.join(s.shots, "score_signs.mid")
    subprocess.run([MIDO_PYTHON, os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_score_signs.py"),
                    path], check=True, timeout=ANSWER_S)
    s.start(path)
    s.click(300, FIRST_PART_Y)
    s.key("ctrl+a")
    rest_pointer(s)
    s.compare("opened", open_score(s, s.settle()), SCORE_AREA)


# The notation cases scripts/tests/make_notation_cases.py writes (beside this file), a
# scenario each: score_shows_the_notation_case_<case>.
NOTATION_CASES = ("scale_sharp", "scale_flat", "chords", "triplets", "ties", "two_voices")


def notation_case_shown(case):
    """The scenario of one notation case."""
    def shown(s):
        """The case (made at test time by make_notation_cases.py: a scale in a sharp or a flat
        key, chords with seconds and clustered accidentals, eighth triplets, ties over bar lines,
        two voices) imported, its parts selected and opened in a score window (Ctrl+R): the
        window shows the case's approved picture once the program is idle; closed with Return
        and saved, the song keeps every note's position, pitch and length as imported."""
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import make_notation_cases
        folder = s.song("cases")
        make_notation_cases.make(folder)
        s.start(os.path.join(folder, case + ".mid"))
        original = saved_events(s, "imported.all")
        s.click(300, FIRST_PART_Y)
        s.key("ctrl+a")
        rest_pointer(s)
        s.compare("opened", open_score(s, s.settle()), SCORE_AREA)
        before = s.settle()
        s.key("Return")
        rest_pointer(s)
        s.changes(before)
        expect("saved after the score", saved_events(s, "scored.all"), original)
    shown.__name__ = "score_shows_the_notation_case_" + case
    return shown

SCENARIOS = {f.__name__: f for f in (play_from_the_keys, delete_a_track, locators_are_saved, exit_keeps_unsaved_work,
                                      printing_waits_for_a_window_that_prints,
                                      save_as_replaces_the_name, open_takes_a_midi_file,
                                      hand_over_opens_at_once, a_damaged_song_is_told, no_midi_output_is_told,
                                      a_closed_menu_leaves_the_fields_framed, a_message_box_shows_the_song_behind_it,
                                      quantise_and_undo, tempo_at_bar_five, tempo_ramp_from_bar_five,
                                      edit_parts_with_the_tools, edit_notes_in_the_key_editor,
                                      choose_a_tool_in_the_key_editor, audio_setup_is_kept,
                                      wave_editor_chooses_a_program, audio_mixer_opens_from_the_panels_menu,
                                      style_panel_opens_from_the_panels_menu, filter_dialog_lists_the_plugins, operator_window_shows_the_graph,
                                      driver_setup_opens_from_the_audio_setup, inspector_sets_program_and_colour,
                                      plugin_instruments_open_from_the_audio_menu, swayer_in_a_channel_insert,
                                      send_effects_open_from_the_audio_menu, transport_panel_plays,
                                      an_imported_wave_shows_in_the_arrangement_and_the_pool,
                                      score_opens_from_the_panels_menu, score_draws_and_remembers,
                                      score_lays_out_a_long_song, score_signs,
                                      signature_moves_later_bars)}
SCENARIOS.update({f.__name__: f for f in map(notation_case_shown, NOTATION_CASES)})

if __name__ == "__main__":
    sys.exit(main())
