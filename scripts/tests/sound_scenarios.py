#!/usr/bin/env python3
"""What a musician hears: the real program in a fresh home on a virtual X server, against a
sound server of the scenario's own (a null sink, its own runtime folder, the local socket only,
no daemon left behind), with its wave driver on ALSA's default device and the SoundFont
synthesizer. The program opens a MIDI file, Space plays it, and the sink's monitor is recorded
with parec and checked: what sounds, its gaps, its onsets against the file's times, a held
note's pitch, and the time from Space to the first sound.

    sound_scenarios.py <program> <MIDI file> <scenario>
    sound_scenarios.py --make-song <out.mid>

The MIDI file is the one --make-song writes (mido); the scenarios know its notes. Exit codes:
0 passed, 1 failed, 77 skipped (no Xvfb, xwd, xdotool, pulseaudio, parec or pacat, or the ALSA
plug-in of the sound server missing). The helpers (the server, the recording, the analysis)
are functions that other scenarios may import.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_xvfb import SKIP, dies_with_parent, read_png, tools_missing  # noqa: E402
from user_scenarios import (ANSWER_S, FIRST_START, METRONOME_MIDI_CLICK, WARNING, Failed, Session, crop,  # noqa: E402
                            metronome_switched, rest_pointer)

RATE = 44100
SOUND_S = 4.5          # recorded after Space: the song's last note ends at 4.0 s
QUIET = 0.01           # of full scale: below it a frame counts as quiet for the onsets
GAP_MS = 5             # the longest run of exact silence allowed while a note sounds
ONSET_MS = 10          # how far an onset may lie from the file's time once the first is aligned

# The song: a square lead (program 81: it holds its level, stops at once and has its
# fundamental strongest), at 120 beats a minute, 384 ticks a quarter. (start s, length s,
# note); the last is the held note.
PPQ = 384
PROGRAM = 80
NOTES = [(0.5, 0.25, 60), (1.0, 0.25, 64), (1.5, 0.25, 67), (2.0, 0.25, 72), (2.5, 1.5, 69)]


def make_song(path):
    """Writes the song (a type-1 file: a conductor track and the organ's track)."""
    import mido
    ticks = lambda seconds: int(round(seconds * 2 * PPQ))   # two quarters a second
    song = mido.MidiFile(type=1, ticks_per_beat=PPQ)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=0))
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name="Organ", time=0))
    track.append(mido.Message("program_change", program=PROGRAM, channel=0, time=0))
    events = []
    for start, length, note in NOTES:
        events.append((ticks(start), 1, mido.Message("note_on", note=note, velocity=110, channel=0)))
        events.append((ticks(start + length), 0, mido.Message("note_off", note=note, velocity=0, channel=0)))
    now = 0
    for at, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(message.copy(time=at - now))
        now = at
    track.append(mido.MetaMessage("end_of_track", time=PPQ))
    song.tracks += [conductor, track]
    song.save(path)


# ---- the sound server

class SoundServer:
    """A PulseAudio server with one null sink ("lumisel_null", 44.1 kHz stereo) in a runtime
    folder of its own, reached through its socket only. `env` holds what a client needs to
    reach it (and to start no server of its own). close() ends it and removes the folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="lumisel-sound-")
        self.socket = os.path.join(self.folder, "native")
        with open(os.path.join(self.folder, "server.pa"), "w") as script:
            script.write("load-module module-null-sink sink_name=lumisel_null rate=%d channels=2\n"
                         "load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                         "set-default-sink lumisel_null\n"
                         "set-default-source lumisel_null.monitor\n"
                         "set-sink-volume lumisel_null 65536\n" % (RATE, self.socket))
        with open(os.path.join(self.folder, "client.conf"), "w") as client:
            client.write("autospawn = no\n")
        self.env = {"PULSE_SERVER": "unix:" + self.socket,
                    "PULSE_CLIENTCONFIG": os.path.join(self.folder, "client.conf"),
                    "PULSE_RUNTIME_PATH": os.path.join(self.folder, "pulse")}
        server_env = dict(PATH="/usr/bin:/bin", HOME=self.folder, XDG_RUNTIME_DIR=self.folder, **self.env)
        self.log = open(os.path.join(self.folder, "server.log"), "w")
        # No daemon, no idle exit, no real-time scheduling; run by root it warns and runs.
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
             "--high-priority=no", "--log-target=stderr", "-F", os.path.join(self.folder, "server.pa")],
            env=server_env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, preexec_fn=dies_with_parent)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.process.poll() is None and not os.path.exists(self.socket):
            time.sleep(0.05)
        # With nothing playing, the null sink renders in blocks of two seconds, and a stream
        # that starts meanwhile waits for the block's end: the program's first buffers came
        # back up to 1.8 s late, past its driver's watchdog. A device starts at once; a silent
        # stream of the server's own keeps the sink rendering in short blocks as one does.
        self.keeper = None
        if self.running():
            self.keeper = subprocess.Popen(
                ["pacat", "--device=lumisel_null", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=2",
                 "--latency-msec=20", "/dev/zero"],
                env=dict(os.environ, **self.env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self.log, preexec_fn=dies_with_parent)
            probe = Recording(self)   # its first bytes come once the sink has left its long block
            probe.wait_streaming()
            probe.stop()

    def running(self):
        return self.process.poll() is None and os.path.exists(self.socket)

    def log_tail(self):
        self.log.flush()
        with open(self.log.name) as text:
            return text.read()[-600:]

    def close(self):
        if self.keeper is not None and self.keeper.poll() is None:
            self.keeper.kill()
            self.keeper.wait()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def alsa_reaches(server):
    """Whether ALSA's "pulse" device opens against the server (the ALSA plug-in is there)."""
    if shutil.which("aplay") is None:
        return True   # the program will tell
    env = dict(os.environ, **server.env)
    silence = bytes(4 * RATE // 10)
    run = subprocess.run(["aplay", "-q", "-D", "pulse", "-f", "S16_LE", "-c", "2", "-r", str(RATE), "-t", "raw"],
                         input=silence, env=env, capture_output=True, timeout=ANSWER_S)
    return run.returncode == 0


# ---- the recording

class Recording:
    """parec on the sink's monitor: 16-bit stereo frames at RATE, kept as they come, with the
    monotonic time at which the first bytes came."""

    def __init__(self, server):
        self.samples = bytearray()
        self.first_at = None
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["parec", "--device=lumisel_null.monitor", "--raw", "--format=s16le", "--rate=%d" % RATE,
             "--channels=2", "--latency-msec=10"],
            env=dict(os.environ, **server.env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, preexec_fn=dies_with_parent)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = self.process.stdout.read1(4096)
            if not chunk:
                return
            with self.lock:
                if self.first_at is None:
                    self.first_at = time.monotonic()
                self.samples += chunk

    def wait_streaming(self, timeout=10):
        deadline = time.monotonic() + timeout
        while self.first_at is None and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.first_at is not None

    def frames(self):
        with self.lock:
            return len(self.samples) // 4

    def time_of(self, frame):
        """The monotonic time at which a frame played, from the first bytes' arrival."""
        return self.first_at + frame / RATE

    def frame_at(self, moment):
        return max(0, int(round((moment - self.first_at) * RATE)))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        with self.lock:
            count = len(self.samples) // 4
            return list(struct.unpack("<%dh" % (2 * count), bytes(self.samples[:4 * count])))


# ---- the analysis (stereo 16-bit samples, interleaved)

def levels(samples):
    """Each frame's larger side, as a fraction of full scale."""
    return [max(abs(samples[i]), abs(samples[i + 1])) / 32768.0 for i in range(0, len(samples) - 1, 2)]


def onsets(samples, quiet=QUIET, rest_ms=40):
    """The frames where sound starts after at least rest_ms below the quiet level."""
    rest = RATE * rest_ms // 1000
    found, below = [], rest
    for frame, level in enumerate(levels(samples)):
        if level < quiet:
            below += 1
        else:
            if below >= rest:
                found.append(frame)
            below = 0
    return found


def longest_silence(samples, start, end):
    """The longest run of exactly silent frames (both sides 0) in [start, end), in frames."""
    longest = run = 0
    for frame in range(max(start, 0), min(end, len(samples) // 2)):
        if samples[2 * frame] == 0 and samples[2 * frame + 1] == 0:
            run += 1
            longest = max(longest, run)
        else:
            run = 0
    return longest


def pitch(samples, start, frames):
    """The fundamental of the left side over [start, start + frames), by the first peak of its
    autocorrelation between 50 Hz and 2 kHz; 0 when there is none."""
    x = [samples[2 * i] for i in range(start, start + frames)]
    if len(x) < frames:
        return 0.0
    mean = sum(x) / len(x)
    x = [v - mean for v in x]
    energy = sum(v * v for v in x)
    if energy == 0:
        return 0.0
    lo, hi = RATE // 2000, RATE // 50
    n = len(x) - hi
    scores = [sum(x[i] * x[i + lag] for i in range(0, n, 2)) for lag in range(lo, hi + 1)]
    best = max(scores)
    # The first lag that comes near the best: the period, not a multiple of it.
    for k in range(1, len(scores) - 1):
        if scores[k] >= 0.9 * best and scores[k] >= scores[k - 1] and scores[k] >= scores[k + 1]:
            lag = lo + k
            # Between the neighbours, for a fraction of a sample.
            a, b, c = scores[k - 1], scores[k], scores[k + 1]
            shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
            return RATE / (lag + shift)
    return 0.0


def note_hz(note):
    return 440.0 * 2 ** ((note - 69) / 12.0)


# ---- the run

class Heard:
    """One play of the song: the samples recorded, the frame at which Space was pressed, the
    onsets found, the program's home."""

    def __init__(self, samples, space_frame, home):
        self.samples, self.space_frame, self.home = samples, space_frame, home
        self.onsets = [f for f in onsets(samples) if f >= space_frame]

    def first(self):
        if not self.onsets:
            raise Failed("nothing was heard after Space")
        return self.onsets[0]

    def aligned(self, note):
        """The frame where the file's note would sound, once the first note is aligned."""
        return self.first() + int(round((NOTES[note][0] - NOTES[0][0]) * RATE))

    def latency_ms(self):
        """From Space to the first sound, less the first note's time in the song."""
        return (self.first() - self.space_frame) * 1000.0 / RATE - NOTES[0][0] * 1000.0


PICTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests", "data", "scenarios")


def wait_for_picture(s, name, box, timeout=ANSWER_S):
    """The screen once its box shows the approved picture of the user scenarios (name), so that
    keys go to the dialog that picture shows."""
    want = read_png(os.path.join(PICTURES, name))
    if want is None:
        raise Failed("the approved picture %s cannot be read" % name)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        screen = s.screen()
        if screen is not None and crop(screen, box) == want[2]:
            return screen
        time.sleep(0.1)
    raise Failed("the screen did not show %s" % name)


def driver_started(s):
    """The wave driver's first start in a fresh home: it offers to test the configuration
    (skipped: Down, Return), then warns that the configuration is untested (Return)."""
    first = wait_for_picture(s, "audio_setup_is_kept-first-start.png", FIRST_START)
    s.key("Down")
    s.key("Return")
    rest_pointer(s)
    s.changes(first)
    warning = wait_for_picture(s, "audio_setup_is_kept-untested.png", WARNING)
    s.key("Return")
    rest_pointer(s)
    return s.changes(warning)


PORT_ERROR_BOX = '"DRAV Multimedia Driver"'   # the caption of the driver's port error boxes
START_S = 10.0              # the most a Space may take to start the transport


def answer_port_error(s, caption=PORT_ERROR_BOX):
    """The driver's watchdog reports a port that delivered nothing within two seconds of its
    start ("communication with the Audio Card has been lost"): on a loaded machine the sound
    server may take that long. A musician closes the box and plays on; so does the scenario,
    saying so. Answers whether a box was there."""
    why = s.x.channel().why()
    if caption not in why:
        return False
    print("the driver showed a port error box (%s): answered" % why)
    s.key("Return")
    rest_pointer(s)
    return True


def space_starts(s, caption=PORT_ERROR_BOX):
    """Space, then a wait until the transport runs; False when a port error box (of the driver
    whose boxes have this caption) came first and took the key (answered here)."""
    took_key = "(BUTTON/" + caption.strip('"')
    box_keys = s.x.channel().why().count(took_key)
    s.key("space", idle=False)
    deadline = time.monotonic() + START_S
    while time.monotonic() < deadline:
        why = s.x.channel().why()
        if "clock runs" in why:
            return True
        if caption in why:
            answer_port_error(s, caption)
            return False
        if why.count(took_key) > box_keys:   # the Space pressed the box's button
            print("a port error box took the Space")
            return False
        time.sleep(0.05)
    raise Failed("Space did not start the transport within %.0f s: %s" % (START_S, s.x.channel().why()))


def play_the_song(s, server):
    """The program in its fresh home with the song, the driver's first start answered, Space,
    and SOUND_S recorded: what was heard."""
    for name in ("LUMISEL_AUDIO", "LUMISEL_SYNTH", "LUMISEL_WAVE", "LUMISEL_MIDI", "LUMISEL_MIDI_CAPTURE"):
        s.env.pop(name, None)
    s.env.update(server.env)
    s.env["LUMISEL_GM_SOUNDFONT"] = "/usr/share/sounds/sf2/TimGM6mb.sf2"   # small: loads at once
    s.start(s.midi)
    rest_pointer(s)
    driver_started(s)
    # The song alone: the click would sound on every beat through the same instrument.
    metronome_switched(s, METRONOME_MIDI_CLICK)
    recording = Recording(server)
    if not recording.wait_streaming():
        recording.stop()
        raise Failed("the recorder did not stream")
    time.sleep(0.5)   # a stretch of what the program plays before Space: the sink's floor
    s.idle()          # the driver's start done: Space goes to a program that waits for it
    answer_port_error(s)
    pressed = time.monotonic()
    if not space_starts(s):      # playing: the program is not idle until it stops
        pressed = time.monotonic()
        if not space_starts(s):
            raise Failed("Space did not start the transport after the port error box")
    time.sleep(SOUND_S)
    s.key("space")
    samples = recording.stop()
    return Heard(samples, recording.frame_at(pressed), s.home)


def check_heard(heard):
    """Every note of the file heard, each onset within ONSET_MS of its time once the first is
    aligned, no run of exact silence longer than GAP_MS while a note sounds, and the held note
    at its pitch. Answers the lines of what was measured."""
    lines = []
    first = heard.first()
    for k, (start, length, note) in enumerate(NOTES):
        due = heard.aligned(k)
        near = [f for f in heard.onsets if abs(f - due) <= RATE // 10]
        if not near:
            raise Failed("the note at %.2f s (note %d) was not heard; onsets at %s s after the first" % (
                start, note, [round((f - first) / RATE, 3) for f in heard.onsets[:12]]))
        off_ms = (near[0] - due) * 1000.0 / RATE
        lines.append("note %d at %.2f s: onset %+.1f ms" % (note, start, off_ms))
        if abs(off_ms) > ONSET_MS:
            raise Failed("the note at %.2f s sounded %+.1f ms from its time" % (start, off_ms))
        # While it sounds: from 10 ms after its onset to 10 ms before its end.
        gap = longest_silence(heard.samples, near[0] + RATE // 100, near[0] + int((length - 0.01) * RATE))
        lines.append("  longest exact silence while it sounds: %.1f ms" % (gap * 1000.0 / RATE))
        if gap * 1000 > GAP_MS * RATE:
            raise Failed("a gap of %.1f ms of silence in the note at %.2f s" % (gap * 1000.0 / RATE, start))
    start, length, note = NOTES[-1]
    held = heard.aligned(len(NOTES) - 1) + RATE // 4
    hz = pitch(heard.samples, held, RATE // 5)
    lines.append("held note %d: %.1f Hz (wanted %.1f Hz)" % (note, hz, note_hz(note)))
    if abs(hz / note_hz(note) - 1) > 0.01:
        raise Failed("the held note %d sounded at %.1f Hz, not %.1f Hz" % (note, hz, note_hz(note)))
    return lines


def registry_text(home):
    path = os.path.join(home, "registry.txt")
    if not os.path.exists(path):
        raise Failed("the program wrote no registry in its home")
    with open(path, encoding="latin-1") as text:
        return text.read()


# ---- the scenarios

def a_fresh_home_finds_the_wave_driver(s, server):
    """Nobody registered the driver: the program registers it at its first start and plays."""
    if os.path.exists(os.path.join(s.home, "registry.txt")) and "DRAV" in registry_text(s.home):
        raise Failed("the home was not fresh")
    heard = play_the_song(s, server)
    text = registry_text(heard.home)
    if "dravmme.dll" not in text.lower() or "DRAV Multimedia" not in text:
        raise Failed("the driver is not registered in the user's registry")
    heard.first()
    print("heard from %.2f s after Space" % ((heard.first() - heard.space_frame) / RATE))


def the_default_device_reaches_the_sound_server(s, server):
    """No sound card: the driver's output is ALSA's "Default" device, which plays through the
    sound server; what it plays is heard on the sink."""
    heard = play_the_song(s, server)
    text = registry_text(heard.home)
    if "Default" not in text:
        raise Failed("the driver's ports name no \"Default\" device")
    floor = max(levels(heard.samples[2 * heard.first():2 * (heard.first() + RATE // 4)]))
    print("the first note's level on the sink: %.3f of full scale" % floor)
    if floor < 2 * QUIET:
        raise Failed("the first note is too faint on the sink (%.3f)" % floor)


def the_soundfont_fills_every_buffer(s, server):
    """At the driver's default buffers the notes sound whole, on time and at their pitch."""
    heard = play_the_song(s, server)
    try:
        lines = check_heard(heard)
    finally:
        print("onsets after Space, s: %s" % [round((f - heard.space_frame) / RATE, 3) for f in heard.onsets[:12]])
    for line in lines:
        print(line)


DRIVER_BUFFER = 5512        # the driver's default buffer at 44.1 kHz: one half
DRIVER_BUFFERS = 5          # the driver's buffers at the defaults: a start queues all at the device
# The MIDI extension's lead on its outputs follows the engine: its output latency (six of the
# driver's halves at the defaults) plus 40 ms, so that instruments get their notes ahead.
PREROLL_MS = 6 * DRIVER_BUFFER * 1000.0 / 44100 + 40
SERVER_SINK_MS = 50         # the null sink's own latency


def space_to_first_sound(s, server):
    """The time from Space to the first note heard at the defaults, less the note's time in the
    song: the MIDI extension's lead, then the synthesizer's depth, the driver's buffers queued
    ahead of the one it fills (the device buffer the server grants lies within them) and the
    sink's own. (A server slow to start its stream once left fewer buffers queued, and a
    bound of three halves held only then.)"""
    heard = play_the_song(s, server)
    latency = heard.latency_ms()
    half_ms = DRIVER_BUFFER * 1000.0 / RATE
    bound = PREROLL_MS + 2048 * 1000.0 / RATE + DRIVER_BUFFERS * half_ms + SERVER_SINK_MS + 100   # 100 ms for the keys
    print("Space to first sound: %.0f ms (bound %.0f ms)" % (latency, bound))
    if latency > bound:
        raise Failed("Space to the first sound took %.0f ms, more than %.0f ms" % (latency, bound))


SCENARIOS = {f.__name__: f for f in (a_fresh_home_finds_the_wave_driver, the_default_device_reaches_the_sound_server,
                                     the_soundfont_fills_every_buffer, space_to_first_sound)}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--make-song":
        make_song(sys.argv[2])
        return 0
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 1
    program, midi, scenario = sys.argv[1:]
    if scenario not in SCENARIOS:
        print("no scenario %s; there are: %s" % (scenario, ", ".join(SCENARIOS)), file=sys.stderr)
        return 1
    if tools_missing("xdotool", "pulseaudio", "parec", "pacat"):
        return SKIP
    server = SoundServer()
    session = None
    try:
        if not server.running():
            print("the sound server did not start: skipped\n" + server.log_tail())
            return SKIP
        if not alsa_reaches(server):
            print("ALSA's \"pulse\" device does not reach the sound server (no ALSA plug-in): skipped")
            return SKIP
        session = Session(os.path.abspath(program), "", os.path.abspath(midi), "", scenario, False)
        SCENARIOS[scenario](session, server)
        return 0
    except Failed as failure:
        lines = [f.lineno for f in traceback.extract_tb(failure.__traceback__) if f.name == scenario]
        print("%s: %s%s" % (scenario, failure, " (line %d)" % lines[-1] if lines else ""), file=sys.stderr)
        return 1
    finally:
        if session is not None:
            session.close()
        server.close()


if __name__ == "__main__":
    sys.exit(main())
