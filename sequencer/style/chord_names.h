#pragma once
// Recognition of the chord held on the keyboard: the pitch classes of the held keys are
// rotated against a table of exact chords and, failing that, against five basic chords with
// extensions. The result names the chord (root and type, 15 characters) and sets the chord
// state's root and interval mask. A small cache makes an unchanged set of keys cost nothing.
//
// Threads: the style tick (timer thread) or the user-interface thread, never both at once.

#include <cstdint>

// Names a pitch-class set (bit n: pitch class n) whose lowest key has pitch class `bass`.
// Answers false when no chord fits; else the 15-character text, root and interval mask.
struct ChordName {
    char text[16];
    int16_t root;
    int32_t mask;
};
bool name_chord(int32_t pitch_classes, int16_t bass, ChordName& out);

// The held keys' chord: its text (valid until the next call), an empty text when no key is
// held or no chord fits, null when nothing changed (fewer than three pitch classes, or the
// same set as last time). Sets the chord state's detected root and mask when a chord is named.
const char* recognize_chord();
// Forgets the cached set (tests; the program keeps it for its run).
void forget_recognized_chord();
