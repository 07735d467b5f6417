#!/usr/bin/env python3
"""What a musician sees of a video in the video monitor's window: the real program on a virtual
X server, a clip that ffmpeg makes here (10 s of its test picture, 320 x 240, 25 frames a second,
mpeg4 in AVI) opened through Panels > Open Video..., and the window's pixels compared with
ffmpeg's own extraction of the frame due at the song position and of its neighbours. A file of
sound only and a clip cut short are opened too: each gives the warning that names it.

    video_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario> [--update]

The arguments are those of user_scenarios.py, whose session and helpers drive the program.
Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd, xdotool or ffmpeg).
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import user_scenarios as u  # noqa: E402
from run_under_xvfb import SKIP  # noqa: E402
from user_scenarios import Failed  # noqa: E402

WIDTH, HEIGHT, RATE, SECONDS = 320, 240, 25, 10
FRAMES = RATE * SECONDS
PANELS_MENU, OPEN_VIDEO = (200, 28), (228, 210)
# The window opens at the stored place, the screen's top left corner; it is dragged by its
# picture to DRAG_TO, which puts the window's corner at WINDOW_AT.
DRAG_FROM, DRAG_TO = (160, 140), (660, 540)
WINDOW_AT = (500, 400)
FRAME_X, FRAME_Y, CAPTION = 3, 3, 18     # the classic dialog frame and caption
BAR_X = 32                               # the ruler's bar width at the imported arrangement's zoom
BAR_3_X = u.BAR_1_X + 2 * BAR_X          # 4 s at 120 beats a minute
# The warning box above and below the line with the file's path.
WARNING_HEAD = (u.WARNING[0], u.WARNING[1], u.WARNING[2], 364)
WARNING_REASON = (u.WARNING[0], 376, u.WARNING[2], u.WARNING[3])
WHERE_IT_OPENS = (0, 0, WIDTH + 2 * FRAME_X, 40)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", *args], check=True, timeout=u.ANSWER_S)


def make_files(folder):
    """The clip, a file of sound only and the clip cut short inside its header, in the folder."""
    clip = os.path.join(folder, "clip.avi")
    ffmpeg("-f", "lavfi", "-i", "testsrc=duration=%d:size=%dx%d:rate=%d" % (SECONDS, WIDTH, HEIGHT, RATE),
           "-c:v", "mpeg4", "-f", "avi", clip)
    sound = os.path.join(folder, "sound.wav")
    ffmpeg("-f", "lavfi", "-i", "sine=duration=1", sound)
    cut = os.path.join(folder, "cut.avi")
    with open(clip, "rb") as f:
        head = f.read(300)
    with open(cut, "wb") as f:
        f.write(head)
    return clip, sound, cut


def extracted(clip, first, count):
    """ffmpeg's frames first .. first + count - 1 as rows of 0xRRGGBB."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-vf",
                          "select=between(n\\,%d\\,%d)" % (first, first + count - 1), "-vsync", "0",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True,
                         timeout=u.ANSWER_S).stdout
    size = WIDTH * HEIGHT * 3
    frames = []
    for at in range(0, len(out) - size + 1, size):
        b = out[at:at + size]
        frames.append([[b[(y * WIDTH + x) * 3] << 16 | b[(y * WIDTH + x) * 3 + 1] << 8 | b[(y * WIDTH + x) * 3 + 2]
                        for x in range(WIDTH)] for y in range(HEIGHT)])
    return frames


def distance(a, b):
    """The mean difference of two pictures' channels, 0 to 255."""
    total = 0
    for ra, rb in zip(a, b):
        for pa, pb in zip(ra, rb):
            total += abs((pa >> 16) - (pb >> 16)) + abs((pa >> 8 & 255) - (pb >> 8 & 255)) + abs((pa & 255) - (pb & 255))
    return total / (WIDTH * HEIGHT * 3)


def picture(s, window_at, playing=False):
    """The window's picture on the settled screen, or on the screen as it is while the song
    plays (the program is not idle then)."""
    left, top = window_at[0] + FRAME_X, window_at[1] + FRAME_Y + CAPTION
    return u.crop(s.screen() if playing else s.settle(), (left, top, left + WIDTH, top + HEIGHT))


def expect_frame(s, clip, window_at, n, step):
    """The window shows ffmpeg's frame n: nearer to it than to its neighbours, and close to it."""
    shown = picture(s, window_at)
    first = max(n - 1, 0)
    frames = extracted(clip, first, min(n + 1, FRAMES - 1) - first + 1)
    gaps = [distance(shown, f) for f in frames]
    best = first + gaps.index(min(gaps))
    if best != n or gaps[n - first] >= 4.0:
        raise Failed("%s: the window shows frame %d (differences %s from frames %d on), not frame %d"
                     % (step, best, ", ".join("%.1f" % g for g in gaps), first, n))


def frames_between(clip, first, last):
    """ffmpeg's frames first .. last with their samples for playing_frame: made before the song
    plays, as extracting them takes seconds on a loaded machine while the song moves on."""
    frames = extracted(clip, first, last - first + 1)
    return first, frames, [[r[::4] for r in f[::4]] for f in frames]


def playing_frame(s, wanted, timeout=10.0):
    """Waits while the song plays until the window shows one of the wanted frames (closer than 4
    to it); the frame, or None when it did not within the timeout."""
    first, frames, samples = wanted
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        shown = picture(s, WINDOW_AT, playing=True)
        # The nearest frame on every fourth pixel of every fourth row, then checked whole.
        sample = [row[::4] for row in shown[::4]]
        gaps = [sum(abs((a >> 16) - (b >> 16)) + abs((a >> 8 & 255) - (b >> 8 & 255)) + abs((a & 255) - (b & 255))
                    for ra, rb in zip(sample, f) for a, b in zip(ra, rb)) for f in samples]
        best = gaps.index(min(gaps))
        if distance(shown, frames[best]) < 4.0:
            return first + best
        time.sleep(0.2)
    return None


def open_video(s, path):
    s.click(*PANELS_MENU)
    s.click(*OPEN_VIDEO)
    s.type("C:" + path.replace("/", "\\"))
    s.key("Return")
    u.rest_pointer(s)


def locate(s, x):
    """A double click in the ruler puts the song position there."""
    s.xdotool("mousemove", str(x), str(u.RULER_Y))
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    u.rest_pointer(s)


def a_video_follows_the_song_position(s):
    clip, _, _ = make_files(s.home)
    u.imported(s)
    open_video(s, clip)
    # Stopped at the start: the first frame, in the window at the screen's corner.
    expect_frame(s, clip, (0, 0), 0, "at 0")
    s.drag(DRAG_FROM, DRAG_TO)
    u.rest_pointer(s)
    expect_frame(s, clip, WINDOW_AT, 0, "dragged")
    # Stopped at bar 3 (4 s) and at bar 9 (16 s, past the clip's end: its last frame).
    locate(s, BAR_3_X)
    expect_frame(s, clip, WINDOW_AT, 4 * RATE, "at 4 s")
    locate(s, u.BAR_9_X)
    expect_frame(s, clip, WINDOW_AT, FRAMES - 1, "past the end")
    # Playing from bar 3 the picture moves on; a locate to bar 1 while it plays brings the start.
    moved_on = frames_between(clip, 4 * RATE + 5, 8 * RATE)
    the_start = frames_between(clip, 0, 3 * RATE)
    locate(s, BAR_3_X)
    s.key("space", idle=False)
    if playing_frame(s, moved_on) is None:
        raise Failed("playing from 4 s, the window did not move on to a frame of 4.2 s to 8 s")
    s.xdotool("mousemove", str(u.BAR_1_X), str(u.RULER_Y), idle=False)
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1", idle=False)
    if playing_frame(s, the_start) is None:
        raise Failed("after a locate to the start while playing, the window did not show a frame of the first 3 s")
    s.key("space")
    s.settle()


def a_video_that_cannot_open_is_told(s):
    # The warning names the file, and its box is as wide as its longest line: the files lie in
    # a folder whose name has the same width on every run (digits are of one width).
    folder = "/tmp/lumisel-video-%08d" % os.getpid()
    os.makedirs(folder, exist_ok=True)
    try:
        told(s, *make_files(folder)[1:])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def told(s, sound, cut):
    before = u.imported(s)
    for path in (sound, cut):
        open_video(s, path)
        box = s.changes(before)
        # The path of the session's folder varies: the lines above and below it are compared.
        name = os.path.basename(path).split(".")[0]
        s.compare(name + "-head", box, WARNING_HEAD)
        s.compare(name + "-reason", box, WARNING_REASON)
        s.key("Return")
        u.rest_pointer(s)
        # No video window is left where it would open, over the frame's caption and menu bar.
        after = s.settle()
        if u.crop(after, WHERE_IT_OPENS) != u.crop(before, WHERE_IT_OPENS):
            raise Failed("after the warning for %s a window stands where the video's would open"
                         % os.path.basename(path))


SCENARIOS = {
    "a_video_follows_the_song_position": a_video_follows_the_song_position,
    "a_video_that_cannot_open_is_told": a_video_that_cannot_open_is_told,
}


if __name__ == "__main__":
    if shutil.which("ffmpeg") is None:
        sys.exit(SKIP)
    sys.exit(u.run_scenarios(SCENARIOS, __doc__))
