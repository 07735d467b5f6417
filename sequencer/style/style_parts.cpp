/*
 * Finds the music a style voice plays and keeps the keyboard zones of the style player. For a
 * voice, choose_style_part goes from the style slot to the source track and on to the part with
 * the index of the current pattern, and falls back to a shared empty part, so callers get a record
 * and not null. update_style_zones derives two key tables from the settings in style_state and has
 * to be called again when those change.
 */
#include "sequencer/style/style_parts.h"

#include <cstring>

#include "realtime/thru/thru_rules.h"
#include "sequencer/engine_startup.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/style_state.h"
#include "sequencer/thru_block.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"

TrackPlayer* style_players[8] = {};

namespace {

// On a source track it asks for the program map; on a voice it records that the source asked for
// it.
constexpr uint8_t kProgramMapped = 0x40;   // flags88
constexpr uint8_t kPartSkipped = 0x80;     // flags (53): the part is left out of the patterns
// The empty part's data: an end marker alone, in a block of its own (the players' seeks find
// the block of a record by its links).
EventBlock g_empty_block{};

// Rebuilds the one static block on each call and returns the same address, so all silent voices
// share it and nobody may free it or write events into it.
PackedEvent* empty_part_data()
{
    EventBlock& b = g_empty_block;
    b.back = &dummy_block;
    b.forward = nullptr;
    b.back_link = EventLink{{0xFE, 0xFE}, {}};
    b.forward_link = EventLink{{0xFF, 0xFF}, {}};
    auto* first = reinterpret_cast<PackedEvent*>(b.payload);
    set_end_record(*first);
    return first;
}

bool style_arrangement_present()
{
    const int16_t slot = style_state.styleSlot;
    return slot >= 0 && slot < kArrangements && arrangement_table.heads[slot] != nullptr;
}

// Group tracks and parts marked as skipped do not sound, but they keep their place in the pattern
// numbering.
bool playable(const TrackRecord* part)
{
    return part->track_class != kTrackClassGroup && (part->flags & kPartSkipped) == 0;
}

void apply_program_map(TrackRecord* voice)
{
    const StyleProgramTable* table = style_state.programTable;
    if (table == nullptr || voice->program < 0) return;
    // The record is looked up with the old program before that field is overwritten below.
    const uint8_t* r = table->records[voice->program & 0x7F];
    voice->port = r[16];
    // A negative byte, such as 0xFF, leaves the voice on the channel it has.
    if (static_cast<int8_t>(r[18]) >= 0) voice->channel = static_cast<int8_t>(r[18]);
    voice->program = static_cast<int8_t>(r[19]);
    voice->bank_lsb = static_cast<int8_t>(r[20]);
    voice->bank_msb = static_cast<int8_t>(r[21]);
}

}  // namespace

TrackRecord* style_source_track(const TrackRecord* voice)
{
    TrackRecord* empty = &style_state.emptyPart;
    if (voice == nullptr || !style_arrangement_present()) return empty;
    TrackRecord* t = get_track(voice_source_index(*voice), style_state.styleSlot);
    return t != nullptr ? t : empty;
}

TrackRecord* choose_style_part(TrackRecord* voice)
{
    TrackRecord* empty = &style_state.emptyPart;
    // Prepared before the first return, since each fallback below hands out this record and its
    // data must be valid.
    empty->data = empty_part_data();
    empty->length = kEmptyPatternLength;
    if (!style_arrangement_present()) return empty;
    TrackRecord* track = style_source_track(voice);
    if (track == empty || track->part_next == nullptr) return empty;
    if (is_running() == 0) copy_style_track_settings(track, voice);
    // Read once: with random selection a second call could give another pattern.
    const int16_t p = current_style_pattern();
    TrackRecord* last = nullptr;
    int16_t i = 0;
    for (TrackRecord* part = track->part_next; part != nullptr; part = part->part_next, ++i) {
        // Skipped parts count too: if the second of three parts is skipped, pattern 1 is silent
        // and pattern 2 is still the third part.
        if (i == p) return playable(part) ? part : empty;
        last = part;
    }
    // A pattern beyond the end takes the last part: with three parts, pattern 5 plays the third.
    return last != nullptr && playable(last) ? last : empty;
}

void copy_style_track_settings(const TrackRecord* source, TrackRecord* voice)
{
    if (source == nullptr || voice == nullptr || source == voice) return;
    voice->volume = source->volume;
    voice->bank_lsb = source->bank_lsb;
    voice->bank_msb = source->bank_msb;
    voice->transpose = source->transpose;
    voice->program = source->program;
    voice->track_class = source->track_class;
    voice->pan = source->pan;
    voice->velocity_shift = source->velocity_shift;
    voice->flags75 = source->flags75;
    voice->flags = source->flags;
    voice->channel = source->channel;
    voice->port = source->port;
    voice->end_volume = source->end_volume;
    // In a voice record these two fields carry the key range of its source.
    voice->edit_slot = style_key_low(*source);
    voice->setting_48 = style_key_high(*source);
    // 0xFF means that the track sets no mapping, and the voice keeps its own bits; otherwise just
    // the mapping bits are replaced.
    if (static_cast<uint8_t>(source->end_program) != 0xFF)
        voice->flags94 = static_cast<uint8_t>((voice->flags94 & ~kVoiceMappingBits) |
                                              (static_cast<uint8_t>(source->end_program) & kVoiceMappingBits));
    // Must follow the plain copies, because the map looks up the program just copied and replaces
    // program, banks, port and channel.
    if ((source->flags88 & kProgramMapped) != 0 && source->program >= 0) {
        apply_program_map(voice);
        voice->flags88 |= kProgramMapped;
    } else {
        voice->flags88 = static_cast<uint8_t>(voice->flags88 & ~kProgramMapped);
    }
}

int16_t style_random()
{
    // The product wraps at 32 bits and seven of its bits are used, giving 0..127. A count of 1
    // gives 234231, shifted 29278, and so 94. The same count gives the same number.
    const uint32_t seed = static_cast<uint32_t>(time_record_now().freeRunning) * 234231u;
    return static_cast<int16_t>((seed >> 3) & 0x7F);
}

int16_t current_style_pattern()
{
    // Scales 0..127 to the pattern count without reaching it: with four patterns 94 gives 2 and
    // 127 gives 3.
    if (is_running() != 0 && style_state.patternSelect == 3)
        return static_cast<int16_t>(style_random() * style_state.patternCount / 128);
    return style_state.currentPattern;
}

void update_style_zones()
{
    StyleState& s = style_state;
    uint8_t* state = thru_input_state();
    uint8_t* swallowed = state != nullptr ? state + thru::is::swallowedKeys : nullptr;
    // Cleared first, so a player that is off leaves no key marked. Keys 0 to 126 are covered, as
    // in the loops below.
    std::memset(style_zone_table, 0, 127);
    if (swallowed != nullptr) std::memset(swallowed, 0, 127);
    if (s.on == 0) return;
    // e is the first key after the controls. With first key 36, 12 control keys and a chord zone
    // of 12, the controls are 36..47, the chord zone 48..59, and the keys from 60 on are marked at
    // the end.
    int e = s.firstControlKey;
    if (s.controlSource == kControlsAreKeys) {
        const int controls = s.endControls + s.patternControls + s.muteControls;
        for (int k = s.firstControlKey; k < s.firstControlKey + controls && k < 127; ++k) {
            style_zone_table[k] = 1;
            if (swallowed != nullptr) swallowed[k] = 1;
        }
        e = s.firstControlKey + controls;
    }
    const int end = e + s.chordZoneWidth;
    if (s.chordMode < 2) return;
    // Modes 3 to 6 store the zone limits, cut to fit a byte; mode 2 marks the keys but leaves the
    // stored limits as they were.
    if (s.chordMode >= 3 && s.chordMode <= 6) {
        s.chordZoneLow = static_cast<uint8_t>(e > 255 ? 255 : e);
        s.chordZoneEnd = static_cast<uint8_t>(end > 255 ? 255 : end);
    } else if (s.chordMode != 2) {
        return;
    }
    if (s.chordZoneSounds == 0 && swallowed != nullptr)
        for (int k = e; k < end && k < 127; ++k) swallowed[k] = 1;
    for (int k = end; k < 127; ++k) style_zone_table[k] = 1;
}

void end_style_loops()
{
    // The last record of the list, the one without a successor, closes it and is not changed.
    // Without the loop flag a player ends with its pattern instead of being cut off.
    for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next)
        p->flags = static_cast<int16_t>(p->flags & ~kPlayerLoops);
}

int16_t loaded_style_count()
{
    int16_t count = 0;
    for (int16_t slot = kFirstStyleSlot; slot <= kLastStyleSlot; ++slot)
        if (arrangement_table.heads[slot] != nullptr) ++count;
    return count;
}
