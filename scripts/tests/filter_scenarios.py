#!/usr/bin/env python3
"""What a musician hears of an audio filter in a mixer insert: the real program on a virtual X
server with the wave driver on the in-process "Capture" output (LUMISEL_WAVE_SINK). A WAV file
is imported onto an audio track, ladspa-sdk's delay is chosen from the insert menu's "Direct X"
entries, and what the output wrote is checked against the same LADSPA plug-in run here
directly (through ctypes) on the same samples.

    filter_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario> [--update]

The arguments are those of user_scenarios.py, whose session and helpers drive the program.
Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd or xdotool).
"""

import ctypes
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audio_track_scenarios as a  # noqa: E402
import user_scenarios as u  # noqa: E402
from user_scenarios import Failed  # noqa: E402

RATE = a.RATE
DELAY_LIBRARY = os.path.join(u.LADSPA_SDK, "delay.so")
DELAY_LABEL = b"delay_5s"
DELAY_S = 1.0                      # the delay's default time
TAIL = int(DELAY_S * RATE)         # what the delay adds after the file's end


# ---- The plug-in run directly

LadspaHandle = ctypes.c_void_p


class RangeHint(ctypes.Structure):
    _fields_ = [("hints", ctypes.c_int), ("lower", ctypes.c_float), ("upper", ctypes.c_float)]


class Descriptor(ctypes.Structure):
    pass


Descriptor._fields_ = [
    ("unique_id", ctypes.c_ulong), ("label", ctypes.c_char_p), ("properties", ctypes.c_int),
    ("name", ctypes.c_char_p), ("maker", ctypes.c_char_p), ("copyright", ctypes.c_char_p),
    ("port_count", ctypes.c_ulong), ("port_descriptors", ctypes.POINTER(ctypes.c_int)),
    ("port_names", ctypes.POINTER(ctypes.c_char_p)), ("port_range_hints", ctypes.POINTER(RangeHint)),
    ("implementation_data", ctypes.c_void_p),
    ("instantiate", ctypes.CFUNCTYPE(LadspaHandle, ctypes.POINTER(Descriptor), ctypes.c_ulong)),
    ("connect_port", ctypes.CFUNCTYPE(None, LadspaHandle, ctypes.c_ulong, ctypes.POINTER(ctypes.c_float))),
    ("activate", ctypes.CFUNCTYPE(None, LadspaHandle)),
    ("run", ctypes.CFUNCTYPE(None, LadspaHandle, ctypes.c_ulong)),
    ("run_adding", ctypes.CFUNCTYPE(None, LadspaHandle, ctypes.c_ulong)),
    ("set_run_adding_gain", ctypes.CFUNCTYPE(None, LadspaHandle, ctypes.c_float)),
    ("deactivate", ctypes.CFUNCTYPE(None, LadspaHandle)),
    ("cleanup", ctypes.CFUNCTYPE(None, LadspaHandle)),
]

PORT_INPUT, PORT_OUTPUT, PORT_CONTROL, PORT_AUDIO = 1, 2, 4, 8


def run_directly(library, label, controls, samples):
    """The mono plug-in `label` of `library` run on `samples` (floats) with its control inputs
    set by name: its one audio output."""
    lib = ctypes.CDLL(library)
    lib.ladspa_descriptor.restype = ctypes.POINTER(Descriptor)
    lib.ladspa_descriptor.argtypes = [ctypes.c_ulong]
    index = 0
    while True:
        d = lib.ladspa_descriptor(index)
        if not d:
            raise Failed("%s has no plug-in %s" % (library, label.decode()))
        if d.contents.label == label:
            break
        index += 1
    d = d.contents
    handle = d.instantiate(ctypes.pointer(d), RATE)
    count = len(samples)
    given = (ctypes.c_float * count)(*samples)
    out = (ctypes.c_float * count)()
    values = {}
    for port in range(d.port_count):
        kind, name = d.port_descriptors[port], d.port_names[port].decode()
        if kind & PORT_CONTROL:
            if kind & PORT_INPUT and name not in controls:
                raise Failed("no value for the control %s" % name)
            values[port] = ctypes.c_float(controls.get(name, 0.0))
            d.connect_port(handle, port, ctypes.pointer(values[port]))
        elif kind & PORT_INPUT:
            d.connect_port(handle, port, given)
        else:
            d.connect_port(handle, port, out)
    if d.activate:
        d.activate(handle)
    d.run(handle, count)
    result = list(out)
    d.cleanup(handle)
    return result


def delayed(file, balance):
    """ladspa-sdk's delay at its default time and the given dry/wet balance over the file's
    samples (as the engine gives them, full scale 1.0) and the tail after them, in steps of
    the 16-bit output: what each side of a centred channel carries (half)."""
    out = run_directly(DELAY_LIBRARY, DELAY_LABEL, {"Delay (Seconds)": DELAY_S, "Dry/Wet Balance": balance},
                       [v / 32768.0 for v in file] + [0.0] * TAIL)
    return [0.5 * v * 32768.0 for v in out]


# ---- What the output wrote

def loud(frame):
    """Sound, not the one step that the mixer's offset against denormals leaves in silence."""
    return any(abs(v) > 1 for v in frame)


def heard_through(frames, file, balance):
    """The output of a play from the song start through the delay: the engine starts the file
    where the output's latency puts it (an offset below LATENCY_BOUND), so the plug-in is fed
    the file from there on. The output's first sound is the direct render of that feed, and
    from there both sides equal it to the end of its tail within one step (the output cuts to
    16 bits), silence after."""
    full = delayed(file, balance)
    ahead = next(i for i, v in enumerate(full) if abs(v) > 1)   # where the render first sounds
    at = next((i for i, f in enumerate(frames) if loud(f)), None)
    if at is None:
        raise Failed("the output stayed silent while the transport ran (%d frames)" % len(frames))
    probe = [f[0] for f in frames[at:at + 64]]
    offset = next((o for o in range(a.LATENCY_BOUND)
                   if all(abs(w - h) <= 1 for w, h in zip(full[ahead + o:ahead + o + 64], probe))), None)
    if offset is None:
        raise Failed("the output's first sound is not the delay's render within %d frames (heard %s)"
                     % (a.LATENCY_BOUND, probe[:6]))
    want = delayed(file[offset:], balance)[ahead:]
    heard = frames[at:at + len(want)]
    if len(heard) < len(want):
        raise Failed("the output ended %d frames into the render" % len(heard))
    for c in range(len(heard[0])):
        wrong = [i for i in range(len(want)) if abs(heard[i][c] - want[i]) > 1]
        if wrong:
            i = wrong[0]
            raise Failed("side %d differs from the direct render at %d of %d frames (first at frame %d: %d, "
                         "want %.2f)" % (c, len(wrong), len(want), i, heard[i][c], want[i]))
    if any(loud(f) for f in frames[at + len(want):]):
        raise Failed("the output goes on sounding after the delay's tail")
    return offset


def play(s, sink, length):
    """Play on the transport panel (which no window covers, so the editor stays in front), Stop
    once the output holds `length` frames from its first sound on, and Stop once more, back to
    the song start: what the output wrote meanwhile. The output writes in real time, and on a
    loaded machine a play starts late: this waits for the frames, not for a guessed time."""
    skip = len(a.sink_frames(sink)[1]) if os.path.exists(sink) else 0
    s.click(*u.TRANSPORT_PLAY, idle=False)   # playing: the program is not idle until it stops
    deadline = time.monotonic() + a.HEARD_S
    while True:
        frames = a.sink_frames(sink)[1][skip:]
        at = next((i for i, f in enumerate(frames) if loud(f)), None)
        if at is not None and len(frames) >= at + length:
            break
        if time.monotonic() > deadline:
            raise Failed("the output wrote no %d frames after Play" % length)
        time.sleep(0.2)
    s.click(*u.TRANSPORT_STOP)
    s.settle(10)
    frames = a.sink_frames(sink)[1][skip:]
    s.click(*u.TRANSPORT_STOP)
    u.rest_pointer(s)
    return frames


# ---- Where things are

# Channel 1's insert window (from the channel mixer): its plug-in menu's "Direct X" entry and the
# submenu's "Simple Delay Line" (the menu opens while the button is held); the filled row's on
# switch and its edit button.
MENU_DIRECT_X = (530, 297)
SUBMENU_ENTRY = (600, 297)         # the submenu's first entry, beside the Direct X entry
SUBMENU_DELAY = (658, 314)
DELAY_ON = (142, 217)
DELAY_EDIT = (380, 194)
EDITOR = (203, 342, 578, 467)      # the editor window: toolbar, tab and the page's two rows
BALANCE_THUMB = (414, 456)         # the Dry/Wet trackbar's thumb at its default, the middle
BALANCE_END = (560, 456)           # past the trackbar's right end: its maximum
BALANCE_WET, BALANCE_DRY = (487, 456), (300, 456)   # the thumb there, and past the left end


def choose_the_delay(s):
    s.click(*u.PANELS_MENU)
    s.click(*u.PANELS_AUDIO_MIXER)
    u.rest_pointer(s)
    before = s.settle()
    s.click(*u.MIXER_INSERT_1)
    u.rest_pointer(s)
    before = s.changes(before)
    s.xdotool("mousemove", str(u.INSERTS_MENU[0]), str(u.INSERTS_MENU[1]), "mousedown", "1")
    before = s.changes(before)   # the menu opens while the button is held
    s.xdotool("mousemove", *map(str, MENU_DIRECT_X))
    s.xdotool("mousemove", *map(str, SUBMENU_ENTRY))
    before = s.changes(before)   # the submenu of the filters
    s.xdotool("mousemove", *map(str, SUBMENU_DELAY))
    s.xdotool("mouseup", "1")
    u.rest_pointer(s)
    before = s.changes(before)
    s.click(*DELAY_ON)
    u.rest_pointer(s)
    s.changes(before)


def reopen(s, song):
    """File > Open with the saved song's path typed in: the song read back in place of the one
    that was open."""
    before = s.settle()
    u.menu(s, u.FILE_OPEN)
    s.changes(before, settle=False)
    s.type(song.replace("/", "\\"))
    s.key("Return")
    u.rest_pointer(s)
    # The open song is the same file: its arrangement is closed first, unsaved changes discarded.
    asked = s.changes(before)
    s.click(*u.QUESTION_DISCARD)
    u.rest_pointer(s)
    return s.changes(asked)


def a_delay_in_an_insert_is_heard_and_kept(s):
    """ladspa-sdk's delay chosen in channel 1's first insert (Direct X > Simple Delay Line) and
    switched on: a play of the imported file is the delay run directly on the file's samples,
    sample for sample, at the delay's defaults. Its editor shows the filter's page in a tab;
    the dry/wet balance dragged to its end makes the next play the delay fully wet. The song
    saved, the balance dragged back, and the song opened again from its file: the fully wet
    render again."""
    u.with_sdk_plugins(s)
    source = os.path.join(s.home, "chirp.wav")
    file = a.make_source(source)
    sink = os.path.join(s.home, "heard.wav")
    a.start_with_sink(s, sink)
    a.import_onto_new_track(s, source)
    choose_the_delay(s)
    before = s.settle()
    s.click(*DELAY_EDIT)
    u.rest_pointer(s)
    s.compare("editor", s.changes(before), EDITOR)
    length = len(file) + TAIL + a.HEARD_TAIL
    heard_through(play(s, sink, length), file, 0.5)
    before = s.settle()
    s.drag(BALANCE_THUMB, BALANCE_END)
    u.rest_pointer(s)
    s.compare("moved", s.changes(before), EDITOR)
    heard_through(play(s, sink, length), file, 1.0)
    u.save_as(s, "delay.all")

    # Dragged back to the trackbar's other end, not saved: the song read back brings the
    # saved balance, not this one.
    before = s.settle()
    s.drag(BALANCE_WET, BALANCE_DRY)
    u.rest_pointer(s)
    s.changes(before)
    reopen(s, s.song("delay.all"))
    heard_through(play(s, sink, length), file, 1.0)


SCENARIOS = {f.__name__: f for f in (a_delay_in_an_insert_is_heard_and_kept,)}


def main():
    return u.run_scenarios(SCENARIOS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
