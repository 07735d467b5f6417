#pragma once
// The song's drum map and the lookups made from it. The map holds 64 drum instruments, each
// with the key that plays it (its input note), the note, port and channel it sounds on, a
// length, a quantise value, four velocities and a name; the song file's drum map chunk holds
// it as 64 records of 24 bytes. Two lookups follow from it: note to drum instrument (for the
// thru and the recorder on drum tracks) and drum instrument to output note (for the players).
// Every table is indexed by a masked note, so a damaged map cannot send a lookup out of its
// table. The one map the program uses lives with the editor tables.

#include <cstdint>

struct EventNode;

// One entry of the drum map (24 bytes, as the song file stores it).
struct DrumMapEntry {
    uint8_t port;
    uint8_t channel;
    uint8_t outputNote;
    uint8_t lengthIndex;       // into the snap table
    uint8_t quantiseIndex;     // into the snap table
    uint8_t velocity[4];
    uint8_t inputNote;         // the key that plays it; outside 0..127 maps nothing
    uint8_t thirdNote;         // carried unchanged
    uint8_t settings;          // two 4-bit settings, carried unchanged
    char name[12];             // zero-terminated
};
static_assert(sizeof(DrumMapEntry) == 24);

// One output entry: the note, port and channel a drum instrument (table 0) or a note sounds on.
struct DrumOutputEntry {
    uint8_t note;
    uint8_t port;
    uint8_t channel;
    uint8_t unused;            // kept 0
};
static_assert(sizeof(DrumOutputEntry) == 4);

constexpr int kDrumInstruments = 64;
constexpr int kDrumMapRoom = 128;          // entries the tables block keeps room for
constexpr int kDrumOutputTables = 3;       // 0 the drum map, 1 every note itself, 2 muted
constexpr int kDrumOutputEntries = 128;

// The default map: entry i plays note 99 - i on port 0, channel 0, keyed by note 99 - i (127,
// none, without input notes); its name is `name` with the number 64 - i from character 7.
void reset_drum_map(DrumMapEntry* map, bool with_input_notes, const char* name);
// For each note the drum entry it plays: the entry whose input note it is (the later of two),
// else the next of 64, 65, ... in note order, modulo 128.
void build_note_to_drum(const DrumMapEntry* map, uint8_t* noteToDrum);
// One output table: first every entry (127, 32, 0); table 0 then from the map's 64 entries,
// table 1 every note to itself on port 0, table 2 every note to note 1 on port 32.
void build_drum_output(const DrumMapEntry* map, int16_t table, DrumOutputEntry* out);
// The notes of a list from drum entries back to notes: an unmapped index (64 and up) becomes
// the note noteToDrum gives it that is no entry's input note (127 when none); an entry index
// becomes the entry's output note on its channel (to_output) or its input note.
void drum_indices_to_notes(EventNode* head, const DrumMapEntry* map, const uint8_t* noteToDrum, bool to_output);
