/*
 * Builds the default drum map, derives the two lookup tables from a map, and uses the map and the
 * note table to turn drum entries in an event list back into notes. The functions keep no state;
 * the caller owns each array. The conversion back expects a note table already built from the same
 * map.
 */
#include "song/files/drum_map.h"

#include <cstdio>
#include <cstring>
#include "song/model/event_list.h"
#include "song/model/records.h"

namespace {

// Cannot clash with a stored value, since the table holds only 0 to 127.
constexpr uint8_t kUnset = 0xFF;
constexpr uint8_t kNoNote = 127;
constexpr uint8_t kMutedPort = 32;

bool is_input_note(const DrumMapEntry* map, int note)
{
    for (int i = 0; i < kDrumInstruments; ++i)
        if (map[i].inputNote == note)
            return true;
    return false;
}

}  // namespace

void reset_drum_map(DrumMapEntry* map, bool with_input_notes, const char* name)
{
    static constexpr uint8_t kVelocities[4] = {120, 70, 90, 110};
    for (int i = 0; i < kDrumInstruments; ++i) {
        DrumMapEntry& d = map[i];
        d = DrumMapEntry{};
        d.outputNote = uint8_t(99 - i);
        d.inputNote = with_input_notes ? uint8_t(99 - i) : kNoNote;
        d.lengthIndex = 7;
        d.quantiseIndex = 10;
        std::memcpy(d.velocity, kVelocities, sizeof d.velocity);
        d.thirdNote = uint8_t(i + 15);
        // Seven padded characters, at most two digits and the zero fit the 12 bytes; entry 0 ends
        // in 64, entry 63 in 1.
        std::snprintf(d.name, sizeof d.name, "%-7.7s%d", name != nullptr ? name : "", 64 - i);
    }
}

void build_note_to_drum(const DrumMapEntry* map, uint8_t* noteToDrum)
{
    std::memset(noteToDrum, kUnset, 128);
    for (int i = 0; i < kDrumInstruments; ++i)
        if (map[i].inputNote < 128)
            noteToDrum[map[i].inputNote] = uint8_t(i);
    // With the default input notes 36 to 99, notes 0 to 35 get 64 to 99 and notes 100 to 127 get
    // 100 to 127. Shared or out-of-range input notes leave more notes over, so the count wraps to
    // 0.
    int next = kDrumInstruments;
    for (int note = 0; note < 128; ++note)
        if (noteToDrum[note] == kUnset)
            noteToDrum[note] = uint8_t(next++ % 128);
}

void build_drum_output(const DrumMapEntry* map, int16_t table, DrumOutputEntry* out)
{
    // Table 0 overwrites only the first 64 entries, so the rest stay muted, as does the whole
    // output for an unknown table number.
    for (int i = 0; i < kDrumOutputEntries; ++i)
        out[i] = DrumOutputEntry{kNoNote, kMutedPort, 0, 0};
    switch (table) {
    case 0:
        for (int i = 0; i < kDrumInstruments; ++i)
            out[i] = DrumOutputEntry{map[i].outputNote, map[i].port, map[i].channel, 0};
        break;
    case 1:
        for (int i = 0; i < kDrumOutputEntries; ++i)
            out[i] = DrumOutputEntry{uint8_t(i), 0, 0, 0};
        break;
    case 2:
        for (int i = 0; i < kDrumOutputEntries; ++i)
            out[i] = DrumOutputEntry{1, kMutedPort, 0, 0};
        break;
    default:
        break;
    }
}

void drum_indices_to_notes(EventNode* head, const DrumMapEntry* map, const uint8_t* noteToDrum, bool to_output)
{
    // The head and the last node are never converted.
    for (EventNode* n = head->next; n != nullptr && n->next != nullptr; n = n->next) {
        if (is_continuation_node(n) || (n->flags & kNodeHasLength) == 0 || (n->status & 0xF0) != 0x90)
            continue;
        const uint8_t index = n->data1 & 0x7F;
        if (index >= kDrumInstruments) {
            // The first match wins: with the default map index 64 gives note 0.
            uint8_t note = kNoNote;
            for (int k = 0; k < 128; ++k)
                if (noteToDrum[k] == index && !is_input_note(map, k)) {
                    note = uint8_t(k);
                    break;
                }
            n->data1 = note;
        } else if (to_output) {
            n->data1 = map[index].outputNote & 0x7F;
            n->status = uint8_t(0x90 | (map[index].channel & 0x0F));
        } else {
            n->data1 = map[index].inputNote & 0x7F;
        }
    }
}
