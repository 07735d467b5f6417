#!/usr/bin/env python3
"""The DirectSound driver chosen in the program: the real program on a virtual X server, its
engine first on the wave driver's in-process capture devices, then switched to "DRAV DirectX
Driver" in Audio > Audio Hardware..., which plays through a sound server of the scenario's own
(null sinks, its own runtime folder, no daemon left behind). What the first sink's monitor
records (parec) is checked against the imported file sample for sample.

    dsound_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario> [--update]

The arguments are those of user_scenarios.py. Exit codes: 0 passed, 1 failed, 77 skipped (no
Xvfb, xwd, xdotool, pulseaudio or parec).
"""

import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audio_track_scenarios as a  # noqa: E402
import sound_scenarios as snd  # noqa: E402
import user_scenarios as u  # noqa: E402
from run_under_xvfb import SKIP, tools_missing, write_png  # noqa: E402
from user_scenarios import Failed  # noqa: E402

RATE = 44100
SETUP_DRIVER = (597, 360)          # the audio setup's driver list
SETUP_DRIVER_FIRST = (575, 379)    # its first entry, once opened: the DirectSound driver
HEARD_S = 60                       # how long the sink may take to play the file


def look(s, step, screen=None):
    """The whole screen of a step beside the other screenshots, for whoever reads a failure."""
    screen = screen if screen is not None else s.settle()
    if screen is not None:
        write_png(os.path.join(s.shots, "%s-%s.png" % (s.scenario, step)), 1024, 768, u.crop(screen, (0, 0, 1024, 768)))
    return screen


def start_on_the_wave_driver(s):
    """The program with its engine on the wave driver's capture devices, as the other
    scenarios start it (the driver's first-start question and warning answered)."""
    a.start_with_sink(s, os.path.join(s.home, "capture.wav"))


def choose_the_directsound_driver(s):
    """Audio > Audio Hardware..., the driver list opened and its entry above the wave driver
    (the list is in the registry's order) chosen: the setup shows it (approved picture); OK:
    the engine runs on DRAVDX."""
    look(s, "setup", u.audio_menu(s, u.AUDIO_HARDWARE, settle=False))
    s.click(*SETUP_DRIVER)
    s.click(*SETUP_DRIVER_FIRST)
    u.rest_pointer(s)
    s.compare("chosen", s.settle(), u.SETUP_DIALOG)
    before = s.settle()
    s.click(*u.SETUP_OK)
    u.rest_pointer(s)
    look(s, "applied", s.changes(before))


def heard_on_the_sink(recording, want, timeout=HEARD_S):
    """The monitor's frames once the file has been heard to its end (or the time-out passed)."""
    deadline = time.monotonic() + timeout
    while True:
        samples = recording_samples(recording)
        frames = [samples[2 * i:2 * i + 2] for i in range(len(samples) // 2)]
        at = a.first_sound(frames)
        if (at is not None and len(frames) >= at + len(want) + a.HEARD_TAIL) or time.monotonic() > deadline:
            return frames
        time.sleep(0.2)


def recording_samples(recording):
    with recording.lock:
        count = len(recording.samples) // 4
        return list(struct.unpack("<%dh" % (2 * count), bytes(recording.samples[:4 * count])))


def a_wave_plays_through_the_directsound_driver(s, server):
    """The driver chosen, a WAV imported onto an audio track, Space: the sink's monitor holds
    the file from the play's start, every channel sample for sample, and silence after it."""
    source = os.path.join(s.home, "chirp.wav")
    # The channel's fader at unity and its pan in the centre: each side gets half the signal.
    want = [v // 2 for v in a.make_source(source)]
    s.env.update(server.env)
    start_on_the_wave_driver(s)
    choose_the_directsound_driver(s)
    a.import_onto_new_track(s, source)
    recording = snd.Recording(server)
    if not recording.wait_streaming():
        recording.stop()
        raise Failed("the recorder did not stream")
    if not snd.space_starts(s, DX_BOX) and not snd.space_starts(s, DX_BOX):
        raise Failed("Space did not start the transport after the driver's port error box")
    time.sleep(a.PLAY_S)
    frames = heard_on_the_sink(recording, want)
    s.key("space")
    s.settle(10)
    recording.stop()
    look(s, "played")
    offset = a.heard_from(frames, want, 0)
    print("the sink played the file from frame %d on, sample for sample, %d frames" % (offset, len(want) - offset))


DX_BOX = '"DRAV Direct Sound Driver"'             # the caption of the driver's port error boxes
PANEL = (234, 257, 790, 511)                    # the driver's setup dialog
PANEL_ROW_NAME = [(330, 338), (330, 354)]       # the name cells of its first two rows
PANEL_ROW_SWITCH = [(282, 338), (282, 354)]     # their on/off marks
PANEL_MOVE_UP, PANEL_OK = (702, 350), (737, 483)


def open_the_panel(s):
    """Audio > Audio Hardware... > Control Panel...: the driver's setup."""
    u.audio_menu(s, u.AUDIO_HARDWARE, settle=False)
    before = s.settle()
    s.click(*u.SETUP_CONTROL_PANEL)
    u.rest_pointer(s)
    return s.changes(before)


def stored_outputs(s):
    """The driver's output settings in the home's registry: each port subkey's values as text
    and, under "order", the subkeys in the stored order ("DSOUND Ports": 0x80 plus the number)."""
    key = "[LocalMachine\\Software\\DRAV\\DRAV DirectX\\Outputs"
    ports, current = {}, None
    with open(os.path.join(s.home, "registry.txt"), encoding="latin-1") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("["):
                current = line[len(key):].strip("\\]") if line.startswith(key) else None
                if current:
                    ports[current] = {}
                continue
            if current is None or not line.startswith('"'):
                continue
            name, rest = line[1:].split('" ', 1)
            kind, value = rest.split(" ", 1)
            value = value.strip('"') if kind == "text" else value
            if current == "" and name == "DSOUND Ports":
                ports["order"] = ["DS_%04d" % (int(value[i:i + 2], 16) & 0x3F) for i in range(0, len(value), 2)]
            elif current:
                ports[current][name] = value
    ports.pop("", None)
    return ports


def second_sink(server):
    """A second null sink on the server: the driver lists two outputs."""
    made = subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=lumisel_second",
                           "rate=%d" % RATE, "channels=2"], env=dict(os.environ, **server.env),
                          capture_output=True, text=True, timeout=u.ANSWER_S)
    if made.returncode != 0:
        raise Failed("the second sink could not be made: %s" % made.stderr.strip())


def the_directsound_setup_keeps_its_changes(s, server):
    """The driver's setup from Audio Hardware's Control Panel: the second port moved up,
    renamed and switched on, OK; opened again, the rows show that order and name, and the
    driver's settings key holds them."""
    second_sink(server)
    s.env.update(server.env)
    start_on_the_wave_driver(s)
    choose_the_directsound_driver(s)
    open_the_panel(s)
    s.compare("opened", s.settle(), PANEL)
    s.click(*PANEL_ROW_NAME[1])          # the second port
    s.click(*PANEL_MOVE_UP)
    s.xdotool("mousemove", *map(str, PANEL_ROW_NAME[0]))
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")   # its name's editor
    s.key("End")
    s.key("shift+Home")
    s.type("Monitors")
    s.key("Return")
    s.click(*PANEL_ROW_SWITCH[0])        # switched on
    u.rest_pointer(s)
    s.compare("changed", s.settle(), PANEL)
    before = s.settle()
    s.click(*PANEL_OK)
    u.rest_pointer(s)
    s.changes(before)   # the setup and the audio setup closed, the engine reset
    open_the_panel(s)
    s.compare("reopened", s.settle(), PANEL)
    ports = stored_outputs(s)
    order = ports.get("order", [])
    if not order or ports.get(order[0], {}).get("Alias Name") != "Monitors":
        raise Failed("the settings key's first output is not the renamed port: %r" % ports)
    if any(ports[name].get("Status") != "01" for name in order):
        raise Failed("not every output is switched on in the settings key: %r" % ports)
    print("the settings key holds the outputs in the order %s, the first named Monitors" % ", ".join(order))


SCENARIOS = {f.__name__: f for f in (a_wave_plays_through_the_directsound_driver,
                                      the_directsound_setup_keeps_its_changes)}


def main():
    args = [x for x in sys.argv[1:] if x != "--update"]
    if len(args) != 5:
        print(__doc__, file=sys.stderr)
        return 1
    if tools_missing("xdotool", "pulseaudio", "parec"):
        return SKIP
    server = snd.SoundServer()
    try:
        if not server.running():
            print("the sound server did not start: skipped\n" + server.log_tail())
            return SKIP
        scenarios = {name: (lambda f: lambda session: f(session, server))(f) for name, f in SCENARIOS.items()}
        return u.run_scenarios(scenarios, __doc__)
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
