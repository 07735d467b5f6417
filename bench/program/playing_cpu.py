#!/usr/bin/env python3
"""The program's CPU time while it stands and while it plays, as a musician has it open: the
program on a virtual X server of its own with a fresh home and the audio engine on the
in-process capture device, a sixteen-track MIDI song opened, the arrangement window and the
transport panel shown. Its process CPU time (every thread, user and system) is read over the
given seconds while nothing plays, then again while the song plays with the audio mixer
window open beside them. Printed as milliseconds and shares of one core, for the whole program
and for each of its threads that used any (threads of one name added up): the run time the
scheduler counted in nanoseconds (schedstat), and beside it the process's user and system time,
which the kernel counts in clock ticks (10 ms) by sampling and so misjudges threads that run
often for a few microseconds.

    playing_cpu.py <program> [seconds]      (default 20)

Build the program in a release tree (scripts/bench's build-bench) to measure what a user runs.
"""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "..", "scripts", "tests")
sys.path.insert(0, TESTS)
import user_scenarios as us  # noqa: E402


def cpu_ms(pid):
    """utime + stime of the process in ms."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def thread_ms(pid):
    """Run time in ms of each thread still there, by thread id: (name, ms)."""
    out = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open(os.path.join(base, tid, "stat")) as f:
                text = f.read()
            with open(os.path.join(base, tid, "schedstat")) as f:
                run_ns = int(f.read().split()[0])
        except OSError:
            continue   # ended meanwhile
        name = text[text.index("(") + 1:text.rindex(")")]
        out[tid] = (name, run_ns / 1e6)
    return out


def over(s, seconds):
    """Run time ms over the seconds (threads that ended meanwhile not counted), the process's
    clock-tick CPU ms over them, and the run time ms of each thread name."""
    pid = s.lumisel.pid
    before = cpu_ms(pid)
    threads_before = thread_ms(pid)
    time.sleep(seconds)
    if not s.running():
        raise us.Failed("the program ended while it was measured")
    ticks = cpu_ms(pid) - before
    by_name = {}
    for tid, (name, ms) in thread_ms(pid).items():
        used = ms - threads_before.get(tid, (name, 0.0))[1]
        by_name[name] = by_name.get(name, 0.0) + used
    return sum(by_name.values()), ticks, by_name


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 1
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    work = tempfile.mkdtemp(prefix="lumisel-playing-")
    midi = os.path.join(work, "sixteen.mid")
    subprocess.run([sys.executable, os.path.join(TESTS, "make_sixteen_tracks.py"), midi], check=True)
    songdump = os.path.join(os.path.dirname(program), "songdump")
    # Pictures are written, not compared: this measures, it does not check the screen.
    s = us.Session(program, songdump, midi, work, "playing_cpu", True)
    try:
        us.start_with_audio(s)
        us.open_typed(s, s.settle(), midi)
        us.rest_pointer(s)
        s.settle()
        idle = over(s, seconds)
        # Playing, the program is never idle: these inputs wait for nothing.
        s.key("space", idle=False)
        s.click(*us.PANELS_MENU, idle=False)
        time.sleep(0.3)
        s.click(*us.PANELS_AUDIO_MIXER, idle=False)
        us.rest_pointer(s, idle=False)
        time.sleep(2)
        playing = over(s, seconds)
    finally:
        s.close()
    for name, (ms, ticks, threads) in (("standing", idle), ("playing, mixer open", playing)):
        print("%-22s %8.1f ms in %.0f s  %5.2f %% of one core   (clock ticks: %.0f ms, %.2f %%)"
              % (name, ms, seconds, ms / (seconds * 10.0), ticks, ticks / (seconds * 10.0)))
        for thread, used in sorted(threads.items(), key=lambda t: -t[1]):
            if used >= 0.05:
                print("    %-18s %8.1f ms         %5.2f %%" % (thread, used, used / (seconds * 10.0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
