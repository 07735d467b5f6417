/*
 * Keeps the style player's shared record and chord state, the scale tables, and the conversions
 * between the record and its byte images. The settings encoder and decoder cover the first 28
 * bytes in either byte order; the state encoder calls the settings encoder in little-endian and
 * adds the live fields behind it. Publishing runs the state encoder on the shared record and
 * copies the result into the thru block. A change to the record therefore reaches the block only
 * with the next publish.
 */
#include "sequencer/style/style_state.h"

#include <cstring>

#include "realtime/thru/thru_rules.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_file_commands.h"
#include "sequencer/thru_block.h"
#include "song/files/record_converters.h"
#include "song/model/arrangements.h"

namespace {
// Serves both the static start and the reset, so the two cannot drift apart. The pointers not set
// here, such as notifyFn and programTable, start as null.
StyleState initial_style_state()
{
    StyleState s;
    s.currentChordMaskFn = current_chord_mask;
    s.currentChordRootFn = current_chord_root;
    s.fileCommandFn = style_file_command;
    s.scaleListsAddress = &scaleCandidateLists[0][0];
    s.arrangementIndex = &current_arrangement;
    return s;
}
}  // namespace

StyleState style_state = initial_style_state();
ChordState chord_state;
uint8_t style_zone_table[128] = {};
uint8_t style_image[kStyleStateBytes] = {};

namespace {

// Shifting copies the twelve pitch classes up one octave, and the low eight once more into the top
// byte. The classes {0, 4, 7} give 0x91, which becomes 0x91091091. A class above 11 would land
// inside the copies.
constexpr uint32_t scale_of(std::initializer_list<int> classes)
{
    uint32_t m = 0;
    for (int c : classes) m |= 1u << c;
    return m | m << 12 | (m & 0xFF) << 24;
}

void put16(uint8_t* p, int16_t v, bool big)
{
    const auto u = static_cast<uint16_t>(v);
    p[big ? 1 : 0] = static_cast<uint8_t>(u);
    p[big ? 0 : 1] = static_cast<uint8_t>(u >> 8);
}
// The cast back to int16_t restores the sign: bytes FF FF read as -1 in either order.
int16_t get16(const uint8_t* p, bool big)
{
    return static_cast<int16_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}
void put32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

// A scale's number is its place in this table, and the candidate lists refer to it by that number,
// so reordering or inserting entries would change what the lists mean.
const uint32_t scaleMasks[kScaleCount] = {
    scale_of({0, 2, 4, 5, 7, 9, 11}),    scale_of({0, 2, 3, 5, 7, 8, 11}), scale_of({0, 2, 3, 5, 7, 9, 11}),
    scale_of({0, 2, 3, 5, 6, 7, 9, 10}), scale_of({0, 2, 4, 7, 9}),        scale_of({0, 1, 4, 6, 7, 9, 10}),
    scale_of({0, 2, 3, 6, 7, 9, 11}),    scale_of({0, 2, 3, 4, 7, 9}),     scale_of({0, 3, 4, 7, 8, 11}),
    scale_of({0, 2, 4, 5, 6, 8, 10}),    scale_of({0, 2, 3, 7, 8}),        scale_of({0, 2, 3, 6, 7, 8, 11}),
    scale_of({0, 1, 4, 5, 6, 8, 10}),    scale_of({0, 1, 3, 6, 7, 8, 10}), scale_of({0, 4, 6, 7, 11}),
    scale_of({0, 3, 4, 6, 7, 9, 10}),    scale_of({0, 1, 5, 7, 8}),        scale_of({0, 2, 5, 7, 8}),
    scale_of({0, 1, 4, 5, 6, 8, 11}),    scale_of({0, 2, 3, 5, 6, 8, 9, 11}), scale_of({0, 2, 4, 6, 8, 10}),
    scale_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
};

// The longest list takes 13 of the 15 bytes. The bytes behind an end mark are zeros, which would
// read as scale 0, so a reader has to stop at 0xFF.
const uint8_t scaleCandidateLists[kScaleLists][kScaleListBytes] = {
    {0, 0xFF},
    {0, 1, 2, 13, 5, 6, 8, 11, 12, 15, 16, 19, 0xFF},
    {0, 1, 2, 0xFF},
    {2, 11, 15, 1, 0xFF},
    {7, 3, 0, 0xFF},
    {4, 0xFF},
    {4, 0, 7, 0xFF},
    {12, 16, 17, 18, 0xFF},
};

StyleState* get_style_state() { return &style_state; }

// Leaves style_image and the thru block's copy as they were; they follow at the next publish.
// Pointers that were filled in after the start, notifyFn among them, go back to null.
void reset_style_state()
{
    style_state = initial_style_state();
    chord_state = ChordState{};
    std::memset(style_zone_table, 0, sizeof style_zone_table);
}

// Byte order matters just for the words at 4 and 24: a selectorSource of 1 is stored as 00 01 when
// big-endian and 01 00 otherwise.
void encode_style_settings(const StyleState& s, uint8_t out[kStyleSettingsBytes], bool big_endian)
{
    out[0] = s.on;
    out[1] = s.chordMode;
    out[2] = s.switchTiming;
    out[3] = s.keepGrid;
    put16(out + 4, s.patternSelect, big_endian);
    // The order here is the file layout: entry i lands in byte 6 + i, so firstControlKey, entry
    // 11, is byte 17. The decoder's list must keep the same order.
    const uint8_t bytes[] = {s.reserved6,       s.chordZoneLow,   s.chordZoneEnd,    s.reserved9,
                             s.reserved10,      s.degreeScale,    s.degreeRoot,      s.reserved13,
                             s.chordGrid,       s.scaleList,      s.controlSource,   s.firstControlKey,
                             s.endControls,     s.patternControls, s.muteControls,   s.chordZoneWidth,
                             s.reserved22,      s.chordZoneSounds};
    std::memcpy(out + 6, bytes, sizeof bytes);
    put16(out + 24, s.selectorSource, big_endian);
    out[26] = s.revoice;
    out[27] = s.trackScale;
}

// Fills the saved settings and leaves the live fields and the pointers of the record alone, so a
// style can be loaded into the running state.
void decode_style_settings(StyleState& s, const uint8_t in[kStyleSettingsBytes], bool big_endian)
{
    s.on = in[0];
    s.chordMode = in[1];
    s.switchTiming = in[2];
    s.keepGrid = in[3];
    s.patternSelect = get16(in + 4, big_endian);
    uint8_t* bytes[] = {&s.reserved6,   &s.chordZoneLow,    &s.chordZoneEnd,  &s.reserved9,  &s.reserved10,
                        &s.degreeScale, &s.degreeRoot,      &s.reserved13,    &s.chordGrid,  &s.scaleList,
                        &s.controlSource, &s.firstControlKey, &s.endControls, &s.patternControls,
                        &s.muteControls, &s.chordZoneWidth, &s.reserved22,    &s.chordZoneSounds};
    for (size_t i = 0; i < sizeof bytes / sizeof bytes[0]; ++i) *bytes[i] = in[6 + i];
    s.selectorSource = get16(in + 24, big_endian);
    s.revoice = in[26];
    s.trackScale = in[27];
}

void encode_style_state(const StyleState& s, uint8_t out[kStyleStateBytes])
{
    // Clearing first gives the gaps a fixed value: bytes 34..35 and 178..183 are not written
    // below.
    std::memset(out, 0, kStyleStateBytes);
    encode_style_settings(s, out, false);
    out[28] = s.reserved28;
    out[29] = s.detectedScale;
    out[30] = s.reserved30;
    out[31] = s.trackScaleRoot;
    out[32] = s.reserved32;
    out[33] = s.detectedRoot;
    put16(out + 36, s.captureOn, false);
    put16(out + 38, s.currentPattern, false);
    put16(out + 40, s.styleSlot, false);
    // 42..73: addresses, written as zeros.
    uint8_t part[track_image::kBytes];
    track_to_image(s.emptyPart, part);
    // The links inside the part image are cleared as well, so the image carries no record links.
    // The part has to end before byte 170, where patternCount follows.
    for (int p : {track_image::next, track_image::prev, track_image::part_back, track_image::part_next,
                  track_image::data, track_image::last_block, track_image::undo_link, track_image::extensions})
        put32(part + p, 0);
    std::memcpy(out + 74, part, sizeof part);
    put16(out + 170, s.patternCount, false);
    put16(out + 172, s.selector, false);
    put16(out + 174, s.selectorRange, false);
    put16(out + 176, s.notifyChanges, false);
    put16(out + 184, s.enabled, false);
    put16(out + 186, s.fillReturn, false);
}

void publish_style_state()
{
    encode_style_state(style_state, style_image);
    if (thru_block != nullptr) std::memcpy(thru_block + thru::kStyleStateCopy, style_image, kStyleStateBytes);
}
