#pragma once
// The style tick (every four ticks of the song position, and on clock ticks while stopped):
// the chord held in the chord zone, applied at once or at the next grid point, recorded on a
// chord track, the notes sounding moved to the new harmony, the style controls, and patterns
// chosen by intensity or at random. Timer thread (no allocation).

#include <cstdint>

// Input state fields the tick reads (offsets in the block's input state record).
namespace style_input {
constexpr int kControlTable = 308, kNoteOnFlag = 436, kIntensity = 438, kRecordPosition = 78,
              kLastStatus = 104, kLastData2 = 106;
}  // namespace style_input

constexpr int32_t kChordGridTicks = 768;
constexpr int32_t kRevoiceLead = 1584;   // half ticks ahead of the output clock left as they are

int16_t queue_chord_event(int32_t mask, int16_t root);
int16_t update_style_intensity();
int16_t revoice_held_notes();
