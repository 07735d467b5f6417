#!/usr/bin/env python3
"""What a musician meets while editing, played as a user plays it: the real program on a virtual
X server, driven with the helpers of user_scenarios.py, and checked on the screen and in the
saved songs.

    editing_scenarios.py <program> <songdump> <MIDI file> <picture folder> <scenario> [--update]

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xwd or xdotool).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import user_scenarios as us  # noqa: E402
from user_scenarios import (Failed, crop, imported, rest_pointer, choose_tool, saved_events,  # noqa: E402
                            undo, expect, save_as, open_typed, FIRST_PART_Y, BAR_1_X, BAR_X, BAR_9_X, RULER_Y, RULER, TRACKS,
                            MESSAGE, SMALL_MESSAGE, TRANSPORT_PANEL, TRANSPORT_POSITION)


def without_part(lines, track, start, end):
    """The sorted lines without the part column, less the track's events in [start, end)."""
    out = []
    for line in lines:
        f = line.split("\t")
        if int(f[1]) == track and start <= int(f[3]) < end:
            continue
        out.append("\t".join(f[:2] + f[3:]))
    return sorted(out)


def the_eraser_deletes_parts(s):
    """The eraser chosen from the tool box (the third tool) deletes the part it is clicked on: the
    program goes on, the saved song lacks the part's events, and Edit > Undo gives them back."""
    imported(s)
    original = saved_events(s, "imported.all")
    choose_tool(s, 3, (400, FIRST_PART_Y))
    before = s.settle()
    s.click(BAR_1_X + 20, FIRST_PART_Y)   # track 0's first part, bars 1-2
    rest_pointer(s)
    if not s.running():
        raise Failed("the program ended with %d when the eraser was clicked on a part" % s.lumisel.returncode)
    s.changes(before)
    erased = saved_events(s, "erased.all")
    if without_part(erased, 0, 0, 0) != without_part(original, 0, 0, 2 * 1536):
        raise Failed("the saved song does not hold the imported events less the erased part's")
    undo(s)
    expect("undo of the erase", saved_events(s, "erase-undone.all"), original)


# The menus' titles and the boxes their menus open in, with the window entries greyed there.
MENUS = {"functions": ((148, 28), (116, 38, 228, 112)), "panels": ((198, 28), (178, 38, 358, 290)),
         "audio": ((240, 28), (222, 38, 348, 272)), "options": ((335, 28), (311, 38, 475, 290))}
LOGICAL_EDITOR, TRANSPOSE = (170, 100), (166, 83)
INSPECTOR = (5, 85, 88, 362)      # the inspector beside the track list, when it is shown


def missing_windows_are_greyed(s):
    """The entries whose windows are not there yet (Functions > Logical Editor..., Panels > Drum
    Editor, Audio > Audio System...) are greyed; one clicked leaves the
    song and the program as they were."""
    imported(s)
    rest_pointer(s)
    for name, (title, box) in MENUS.items():
        before = s.settle()
        s.click(*title)
        s.compare(name, s.changes(before), box)
        s.key("Escape", "Escape")
        rest_pointer(s)
        s.settle()
    original = saved_events(s, "imported.all")
    s.click(*MENUS["functions"][0])
    s.click(*LOGICAL_EDITOR)
    s.key("Escape", "Escape")
    rest_pointer(s)
    s.settle()
    expect("a greyed entry", saved_events(s, "greyed.all"), original)


def transpose_keeps_every_note(s):
    """Functions > Transpose... with a part selected opens the transpose entry of its track in
    the inspector; 5 typed in is the track's transpose, and the part keeps every note, its
    doubled ones too."""
    imported(s)
    original = saved_events(s, "imported.all")
    s.click(BAR_1_X + 20, FIRST_PART_Y)
    rest_pointer(s)
    before = s.settle()
    s.click(*MENUS["functions"][0])
    s.click(*TRANSPOSE)
    rest_pointer(s)
    s.compare("entry", s.changes(before, settle=False), INSPECTOR)
    s.type("5")
    s.key("Return")
    rest_pointer(s)
    s.compare("transposed", s.settle(), INSPECTOR)
    expect("transpose", saved_events(s, "transposed.all"), original)


def a_cut_song_leaves_the_open_one(s):
    """A song file cut in half, opened over an edited song: the program says it cannot be read
    before it asks anything about the open song, and after OK the open song is there as it was,
    its edit too."""
    imported(s)
    rest_pointer(s)
    save_as(s, "whole.all")
    with open(s.song("whole.all"), "rb") as f:
        whole = f.read()
    with open(s.song("cut.all"), "wb") as f:
        f.write(whole[:len(whole) // 2])
    s.click(BAR_1_X + 20, FIRST_PART_Y)
    s.key("Delete")
    rest_pointer(s)
    edited = saved_events(s, "edited.all")
    before = s.settle()
    s.compare("told", open_typed(s, before, s.song("cut.all")), SMALL_MESSAGE)
    s.key("Return")
    rest_pointer(s)
    after = s.settle()
    if crop(after, TRACKS) != crop(before, TRACKS):
        raise Failed("the open song's tracks are not shown as they were: %s differ" % s.differs(before, after))
    expect("the open song", saved_events(s, "kept.all"), edited)


def a_bad_midi_file_is_told_once(s):
    """File > Open with a MIDI file that is none, and with an empty one: one message box each,
    whose sentence starts with a capital, and after OK the arrangement is back."""
    s.start()
    rest_pointer(s)
    for step, content in (("not-midi", bytes(range(256)) * 4), ("empty", b"")):
        bad = s.song(step + ".mid")
        with open(bad, "wb") as f:
            f.write(content)
        before = s.settle()
        s.compare(step, open_typed(s, before, bad), SMALL_MESSAGE)
        s.key("Return")
        rest_pointer(s)
        after = s.settle()
        if crop(after, MESSAGE) != crop(before, MESSAGE):
            raise Failed("%s: a second box came after OK: %s differ" % (step, s.differs(before, after)))


def the_ruler_places_the_markers(s):
    """A double click in the ruler at bar 9 puts the song position there, and a click at bar 5
    the left locator, on the ruler and on the transport panel, though the mouse moves away at
    once."""
    imported(s)
    rest_pointer(s)
    before = s.settle()
    s.xdotool("mousemove", str(BAR_9_X), str(RULER_Y))
    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    rest_pointer(s)
    placed = s.changes(before)
    s.compare("position", placed, RULER)
    s.compare("position-panel", placed, TRANSPORT_PANEL)
    s.click(BAR_1_X + 4 * BAR_X, RULER_Y)
    rest_pointer(s)
    placed = s.changes(placed)
    s.compare("left-locator", placed, RULER)
    s.compare("left-locator-panel", placed, TRANSPORT_PANEL)


def space_plays_over_the_channel_mixer(s):
    """With the channel mixer in front (Panels > Audio Mixer...), Space starts and stops the
    transport as it does over the arrangement."""
    us.start_with_audio(s)
    before = s.settle()
    s.click(*us.PANELS_MENU)
    s.click(*us.PANELS_AUDIO_MIXER)
    rest_pointer(s)
    s.changes(before)
    still = us.crop(s.screen(), TRANSPORT_POSITION)
    s.key("space", idle=False)   # playing: the program is not idle until it stops
    # With the audio engine the song starts once the engine runs, its output latency ahead.
    if not us.box_changes(s, TRANSPORT_POSITION, still, us.ANSWER_S) or \
            not us.box_keeps_changing(s, TRANSPORT_POSITION, 2.0):
        raise Failed("Space over the mixer did not start playback: the panel's position stands")
    s.key("space")
    s.settle(10)
    if us.box_keeps_changing(s, TRANSPORT_POSITION, 1.2):
        raise Failed("Space over the mixer did not stop playback")


SCENARIOS = {f.__name__: f for f in (the_ruler_places_the_markers, space_plays_over_the_channel_mixer, the_eraser_deletes_parts, missing_windows_are_greyed, transpose_keeps_every_note,
                                      a_cut_song_leaves_the_open_one, a_bad_midi_file_is_told_once)}


def main():
    return us.run_scenarios(SCENARIOS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
