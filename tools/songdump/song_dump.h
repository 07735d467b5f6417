#pragma once
// What songdump does: a file loaded into the fresh song through the reader its name calls
// for (MIDI import, song, arrangement or part file), and what landed in the song as text.
//
// Event lines, tab-separated: arrangement, track, part, position in ticks from the song's
// start (384 per quarter), kind (note, poly-pressure, controller, program, channel-pressure,
// pitch-bend, sysex, meta), channel 1..16 (0 where none), then the data: a note's pitch,
// velocity, release velocity and length; a pitch bend's 14-bit value; system exclusive in
// hex; the others' data bytes in decimal (a meta event's first byte is its kind).
// Tempo lines: position, then the tempo in quarter notes per minute with three decimals or
// the signature n/d.

#include <string>

enum class DumpSource { Midi, Song, Arrangement, Part };

// The reader a file name calls for: .ALL song, .arr arrangement, .prt part, else MIDI.
DumpSource dump_source_of(const std::string& path);

// Points the song's message boxes at the dump, so that a reader's message becomes its
// error instead of a box. Call before load_dump_file.
void install_dump_shell();

// Loads the file (a host path) into the song: true, or false with the reader's error. A song
// file replaces the song; an arrangement file goes into slot 0; a part file's parts go into
// slot 0 at the left locator (the song's start), on the tracks the import finds or makes.
bool load_dump_file(const std::string& path, std::string& error);

// Every event of every arrangement, track and part, one line each.
std::string dump_song_events();
// The tempo map: arrangement 0's for a MIDI import; for the other files each arrangement's
// map that holds one, under a line "# arrangement N".
std::string dump_song_tempo(DumpSource source);
// Every part, tab-separated: arrangement, track, part, start and length in ticks, colour
// index (0 none, 1..16) and name.
std::string dump_song_parts();
