#pragma once
// The beep: MessageBeep as a recorded event. Every beep is recorded with its type and time
// (tests count them); a backend may also play a sound for it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::win {

// Types of beeps: the message-box icon flags, 0 for the standard beep, 0xFFFFFFFF for the
// simple beep of the speaker.
namespace BeepType {
inline constexpr uint32_t Simple = 0xFFFFFFFFu;
inline constexpr uint32_t Ok = 0x00000000;
inline constexpr uint32_t Hand = 0x00000010;
inline constexpr uint32_t Question = 0x00000020;
inline constexpr uint32_t Exclamation = 0x00000030;
inline constexpr uint32_t Asterisk = 0x00000040;
}  // namespace BeepType

struct BeepEvent {
    uint32_t type = 0;
    uint32_t time = 0;  // ms of the platform clock
};

bool message_beep(uint32_t type);

// What has beeped since the last clear.
std::vector<BeepEvent> beeps();
size_t beep_count(uint32_t type);
void clear_beeps();

// Plays each beep (null: silent). Called on the beeping thread; it must not block.
using BeepPlayer = void (*)(uint32_t type);
void set_beep_player(BeepPlayer player);

}  // namespace plat::win
