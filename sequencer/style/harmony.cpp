#include "sequencer/style/harmony.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "realtime/thru/thru_rules.h"
#include "sequencer/midi_input.h"
#include "sequencer/players.h"
#include "sequencer/port_services.h"
#include "sequencer/style/chord_names.h"
#include "sequencer/style/style_state.h"
#include "song/model/rt_lock.h"

namespace {

constexpr uint8_t kMapToChord = 0x01, kSnapToScale = 0x02, kTransposeToRoot = 0x20;
constexpr uint8_t kStyleMappingBits = kMapToChord | kSnapToScale | kTransposeToRoot;
constexpr int32_t kBlackKeys = 0x54A;

bool has(uint32_t mask, int bit) { return bit >= 0 && bit < 32 && (mask >> bit & 1) != 0; }

int pc_of(int note) { return ((note % 12) + 12) % 12; }

// A key held in the chord zone's upper bound.
bool held_below_end(const uint8_t* keys, int key)
{
    return key >= 0 && key < 128 && key < style_state.chordZoneEnd && keys[key] != 0;
}

void take_root(int root_key, int32_t mask)
{
    ChordState& c = chord_state;
    c.rootKey = static_cast<uint8_t>(root_key);
    c.detectedRootPc = static_cast<int8_t>(root_key % 12);
    if (c.lowestKey != root_key) c.previousLowestKey = c.lowestKey;
    c.lowestKey = static_cast<uint8_t>(root_key);
    c.detectedMask = mask;
}

void set_bit(int32_t& mask, int bit) { mask |= 1 << bit; }
void clear_bits(int32_t& mask, std::initializer_list<int> bits)
{
    for (int b : bits) mask &= ~(1 << b);
}

// The octave offset of chord mode 2: an inverted chord moves up when its root lies high.
int16_t inverted_offset()
{
    const ChordState& c = chord_state;
    if (c.detectedRootPc != c.lastLowestKey % 12)
        return (c.detectedRootPc >= 6 || c.octaveOffset == 12) ? 12 : 0;
    return 0;
}

bool is_note_off(MidiOutWord w)
{
    const uint8_t status = w & 0xF0;
    return status == 0x80 || (status == 0x90 && ((w >> 16) & 0xFF) == 0);
}

// A duplicate of `note` among the player's pending output.
bool pending_duplicate(const TrackPlayer* player, uint8_t note, int16_t timing, int32_t time)
{
    const int16_t entered = enter_rt_lock();
    bool found = false;
    const OutputNode* n = player->pending;
    if (timing == kMapAtOutput && n != nullptr) n = n->next;
    for (; n != nullptr && !found; n = n->next) {
        const uint8_t status = n->word & 0xFF;
        if (((n->word >> 8) & 0xFF) != note) continue;
        if (timing == kMapAtFill)
            found = (status < 0xA0) && n->time >= time;
        else
            found = is_note_off(n->word) || ((status & 0xF0) == 0x90 && n->time < time + 24);
    }
    leave_rt_lock(entered);
    return found;
}

}  // namespace

int16_t count_bits(int32_t value) { return static_cast<int16_t>(std::popcount(static_cast<uint32_t>(value))); }

int16_t find_scale(ScaleFit& result, int32_t set, int16_t preferred_root)
{
    const uint8_t* list = scaleCandidateLists[style_state.scaleList & (kScaleLists - 1)];
    for (int k = 0; k < kScaleListBytes && list[k] != 0xFF; ++k) {
        const uint8_t s = std::min<uint8_t>(list[k], kScaleCount - 1);
        uint32_t rotated = scaleMasks[s];
        int chosen = -1;
        for (int i = 0; i < 12; ++i) {
            if ((static_cast<uint32_t>(set) & ~rotated) == 0) {
                if (chosen < 0) chosen = i;
                else if (preferred_root != kNoPreferredRoot && (12 - i) % 12 == ((preferred_root % 12) + 12) % 12)
                    chosen = i;
            }
            const uint32_t low = rotated & 1;
            rotated = rotated >> 1 | low << 11 | low << 23;
        }
        if (chosen >= 0) {
            result.scale = s;
            result.root = static_cast<uint8_t>(12 - chosen);
            return 1;
        }
    }
    return 0;
}

int32_t scale_degree_chord(int16_t scale, int16_t root, int16_t pitch_class)
{
    const int s = std::clamp<int>(scale, 0, kScaleCount - 1);
    if (s == 21) return kChordDominant7;
    const int d = pc_of(pitch_class - root + 12);
    const uint32_t m = scaleMasks[s];
    int32_t chord = 1;
    if (has(m, d + 3)) set_bit(chord, 3);
    else if (has(m, d + 4)) set_bit(chord, 4);
    else if (has(m, d + 5)) set_bit(chord, 5);
    if (has(m, d + 7)) set_bit(chord, 7);
    else if (has(m, d + 6)) set_bit(chord, 6);
    else if (has(m, d + 8)) set_bit(chord, 8);
    if (has(m, d + 11)) set_bit(chord, 11);
    if (has(m, d + 10)) set_bit(chord, 10);
    return chord;
}

int16_t chord_tone_for(int16_t pitch_class, int32_t chord_mask)
{
    struct Row {
        int tries[4];
        int count;
        int16_t fallback;
    };
    static const Row kRows[12] = {
        {{}, 0, 0},           {{2, 3}, 2, 0},  {{1, 3, 2, 5}, 4, 0}, {{4, 5}, 2, 0},
        {{3, 5}, 2, 0},       {{4, 7}, 2, 5},  {{7, 8}, 2, 0},       {{6, 8}, 2, 7},
        {{7, 6, 9}, 3, 0},    {{10, 8}, 2, 12}, {{11, 9}, 2, 12},    {{10}, 1, 12},
    };
    if (pitch_class < 0 || pitch_class > 11) return 0;
    const Row& row = kRows[pitch_class];
    for (int i = 0; i < row.count; ++i)
        if (has(static_cast<uint32_t>(chord_mask), row.tries[i])) return static_cast<int16_t>(row.tries[i]);
    return row.fallback;
}

int16_t snap_to_scale(uint32_t scale_mask, int16_t root, int16_t note)
{
    const int c = (note - root + 12) % 12;
    if (c < 0 || has(scale_mask, c)) return note;
    auto in = [&](int offset) { return has(scale_mask, pc_of(c + offset)); };
    int order_first[2];
    int downward;   // how many downward tries come before the first upward one
    switch (c) {
    case 0: case 2: case 4: case 7: case 10: order_first[0] = -1; downward = 1; break;
    case 5: case 11: order_first[0] = -1; order_first[1] = -2; downward = 2; break;
    default: order_first[0] = 0; downward = 0; break;   // +1, -1, +2, ...
    }
    if (downward == 0) {
        if (in(1)) return static_cast<int16_t>(note + 1);
        if (in(-1)) return static_cast<int16_t>(note - 1);
        for (int up = 2; up <= 12 - c; ++up)
            if (in(up)) return static_cast<int16_t>(note + up);
        return note;
    }
    for (int i = 0; i < downward; ++i)
        if (in(order_first[i])) return static_cast<int16_t>(note + order_first[i]);
    for (int up = 1; up <= 12 - c; ++up)
        if (in(up)) return static_cast<int16_t>(note + up);
    return note;
}

int16_t snap_style_note(int16_t note, int16_t selector, int16_t root)
{
    if (selector >= 0 && (selector & 0x80) == 0 && style_state.chordMode >= 2) {
        selector = style_state.detectedScale;
        root = style_state.detectedRoot;
    }
    const int scale = std::min(selector & 0x7F, kScaleCount - 1);
    return snap_to_scale(scaleMasks[scale], root, note);
}

int32_t current_chord_mask()
{
    if (style_state.chordMode > 1) return chord_state.appliedMask;
    return chord_state.chordTrackWord >> 3 | 1;
}

int16_t current_chord_root()
{
    if (style_state.chordMode < 2) return chord_state.chordTrackRootKey;
    return chord_state.appliedRootPc;
}

int16_t octave_offset()
{
    const StyleState& s = style_state;
    ChordState& c = chord_state;
    int16_t offset = 0;
    const int16_t root_pc = c.detectedRootPc;
    switch (s.chordMode) {
    case 0:
    case 1:
        offset = c.chordTrackRootKey < 60 ? 12 : c.chordTrackRootKey >= 72 ? -12 : 0;
        break;
    case 2: offset = inverted_offset(); break;
    case 3: offset = root_pc > 6 ? 12 : 0; break;
    default: {
        const int zone = s.chordZoneEnd - s.chordZoneLow;
        const int r = c.rootKey == 255 ? -1 : c.rootKey;
        if (zone < 15) offset = root_pc > 6 ? 12 : 0;
        else if (r <= 0) offset = inverted_offset();
        else {
            const bool up = r + 12 < s.chordZoneEnd, down = r - 12 > s.chordZoneLow;
            if (up && down) offset = 0;
            else if (up) offset = root_pc > 6 ? 12 : 0;
            else if (down) offset = root_pc > 6 ? 0 : -12;
            else offset = root_pc > 6 ? 12 : 0;
        }
        break;
    }
    }
    c.octaveOffset = offset;
    return offset;
}

int16_t transpose_to_root(int16_t note)
{
    if (style_state.chordMode == 0) return note;
    return static_cast<int16_t>(note + pc_of(current_chord_root()) - octave_offset());
}

int16_t move_to_near_chord_tone(int16_t note)
{
    const int32_t mask = current_chord_mask();
    if (style_state.chordMode == 0 || mask == 0) return note;
    const int pc = pc_of(note);
    const int t = chord_tone_for(static_cast<int16_t>(pc), mask);
    if (std::abs(t - pc) <= 1) return static_cast<int16_t>(note - pc + t);
    return note;
}

int16_t map_to_chord(int16_t note)
{
    const int32_t mask = current_chord_mask();
    if (style_state.chordMode == 0 || mask == 0) return note;
    const int shift = pc_of(current_chord_root()) - octave_offset();
    const int pc = pc_of(note);
    if (has(static_cast<uint32_t>(mask), pc)) return static_cast<int16_t>((note + shift) & 0x7F);
    const int t = chord_tone_for(static_cast<int16_t>(pc), mask);
    if (t == 0) return 0;
    return static_cast<int16_t>(note - pc + t + shift);
}

int16_t map_style_note(TrackPlayer* player, uint8_t* event, int16_t timing, int32_t time)
{
    const TrackRecord* voice = player->part;
    if (voice == nullptr) return 1;
    const uint8_t bits = voice->flags94;
    if ((bits & kStyleMappingBits) == 0) return 1;
    int note = event[1];
    if ((bits & kMapToChord) != 0) note = map_to_chord(static_cast<int16_t>(note));
    if ((bits & kTransposeToRoot) != 0) {
        if ((bits & kSnapToScale) != 0 && note != 0) note = move_to_near_chord_tone(static_cast<int16_t>(note));
        note = transpose_to_root(static_cast<int16_t>(note));
    }
    if ((bits & kSnapToScale) != 0 && note != 0) {
        note = timing == kMapAtFill
                   ? snap_style_note(static_cast<int16_t>(note), style_state.trackScale, style_state.trackScaleRoot)
                   : snap_style_note(static_cast<int16_t>(note), 0, 0);
    }
    if (note == 0) return 0;
    // Key range of a style voice: bytes 43 (lowest) and 48 (highest) of its record.
    const int low = std::min<int>(voice->edit_slot, 116), high = std::max<int>(voice->setting_48, 12);
    while (note < low) note += 12;
    while (note > high) note -= 12;
    event[1] = static_cast<uint8_t>(note & 0x7F);
    if (voice->channel == -1) return 1;
    return pending_duplicate(player, event[1], timing, time) ? 0 : 1;
}

void classify_chord(int32_t mask)
{
    StyleState& s = style_state;
    s.selectorRange = 6;
    s.selector = 0;
    const int32_t kinds[] = {kChordDominant7, kChordMajor7, kChordMajor, kChordMinor7, kChordDiminished, kChordMinor};
    for (int i = 0; i < 6; ++i)
        if ((mask & kinds[i]) == kinds[i]) {
            s.selector = static_cast<int16_t>(i + 1);
            return;
        }
}

void install_style_snap()
{
    thru::set_snap_function([](int16_t value, uint16_t scale, uint8_t root) {
        return snap_style_note(value, static_cast<int16_t>(scale), root);
    });
    thru::set_scale_source([](const uint8_t* image) -> thru::StyleScale {
        if (image == nullptr) return {0, 0};
        if (image[1] < 2) return {image[27], image[31]};   // chord modes 0, 1: the chord track's scale
        return {static_cast<uint16_t>(image[29] | 0x8000), image[33]};
    });
}

const char* get_list_text_id(int16_t index)
{
    if (index < 0 || index >= kScaleNames) return nullptr;
    return scale_names[index].text;
}

void detect_chord()
{
    if (style_state.chordMode >= 4) {
        detect_fingered_chord();
        return;
    }
    const uint8_t* keys = input_key_table;
    if (keys == nullptr) return;
    const StyleState& s = style_state;
    int k = -1;
    for (int key = s.chordZoneLow; key < s.chordZoneEnd && key < 128; ++key)
        if (keys[key] != 0) {
            k = key;
            break;
        }
    if (k < 0) return;
    ChordState& c = chord_state;
    c.lowestKey = c.rootKey = static_cast<uint8_t>(k);
    c.detectedMask = 1;
    c.detectedRootPc = static_cast<int8_t>(k % 12);
    const int16_t pc = static_cast<int16_t>(k % 12);
    const bool in_scale = snap_style_note(pc, static_cast<int16_t>(s.degreeScale | 0x8000), s.degreeRoot) == pc;
    int32_t mask = in_scale ? scale_degree_chord(s.degreeScale, s.degreeRoot, pc) : 1;
    auto held = [&](int offset) { return held_below_end(keys, k + offset); };
    if (held(6) || held(8)) {
        clear_bits(mask, {6, 7, 8});
        if (held(6)) set_bit(mask, 6);
        else if (held(8)) set_bit(mask, 8);
    } else if (!in_scale) {
        set_bit(mask, 7);
    }
    if (held(5)) {
        clear_bits(mask, {3, 4, 5});
        set_bit(mask, 5);
    } else if (held(4) || held(3)) {
        clear_bits(mask, {3, 4, 5});
        set_bit(mask, held(3) ? 3 : 4);
    }
    if (held(1)) set_bit(mask, 9);
    if (!held(2)) clear_bits(mask, {10, 11});
    c.detectedMask = mask;
}

void detect_fingered_chord()
{
    const uint8_t* keys = input_key_table;
    if (keys == nullptr) return;
    const StyleState& s = style_state;
    int held[128];
    int n = 0;
    int32_t set = 0;
    for (int key = s.chordZoneLow; key < s.chordZoneEnd && key < 128; ++key)
        if (keys[key] != 0) {
            held[n++] = key;
            set |= 1 << (key % 12);
        }
    if (n == 0) return;
    const int k1 = held[0];
    switch (s.chordMode) {
    case 4:
        if (n == 1) return take_root(k1, kChordMajor);
        if (n == 2) {
            switch (held[1] - k1) {
            case 1: return take_root(held[1], kChordMajor7);
            case 2: return take_root(held[1], kChordDominant7);
            case 3: return take_root(k1, kChordMinor);
            case 4: return take_root(k1, kChordMajor);
            case 5: return take_root(k1, kChordSus4);
            case 6: return take_root(k1, kChordDiminished);
            default: break;
            }
        }
        if (n == 3) {
            const int a = held[1] - k1, b = held[2] - held[1];
            if ((a == 2 && b == 3) || (a == 7 && b == 2)) return take_root(held[1], kChordMinor7);
        }
        break;
    case 5:
        if (n == 1) return take_root(k1, kChordMajor);
        if (n == 2 && held[1] - k1 <= 3) {
            const int32_t others = set & ~(1 << (held[1] % 12));
            return take_root(held[1], (others & kBlackKeys) != 0 ? kChordMinor : kChordDominant7);
        }
        if (n == 3 && held[2] - k1 <= 3) return take_root(held[2], kChordMinor7);
        break;
    case 6:
        if (held[n - 1] - k1 <= 7 && n <= 4) {
            const int32_t masks[] = {kChordMajor, kChordMinor, kChordDominant7, kChordMinor7};
            return take_root(k1, masks[n - 1]);
        }
        break;
    default: break;
    }
    chord_state.rootKey = 255;
    recognize_chord();
}
