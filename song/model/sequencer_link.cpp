/*
 * Gives song_link working defaults, so that the song model can call through it before the upper
 * layers register; resetting copies the same constant back over whatever was registered.
 */
#include "song/model/sequencer_link.h"

namespace {

void link_nothing() {}
bool link_no() { return false; }
int32_t zero() { return 0; }
void no_bits(uint16_t) {}
// Until the sequencer registers its players, each slot gets a plain cursor record.
SlotPlayer* plain_player(int16_t slot)
{
    static SlotPlayer players[kPlayerSlots];
    if (slot < 0 || slot >= kPlayerSlots) return nullptr;
    // Asking again for a slot clears its record but returns the same address.
    players[slot] = SlotPlayer{};
    return &players[slot];
}
void player_nothing(SlotPlayer*) {}
void link_slot_nothing(int16_t) {}
bool slot_no(int16_t) { return false; }
int32_t slot_zero(int16_t) { return 0; }
void no_record_slots(int16_t slots[4])
{
    for (int i = 0; i < 4; ++i) slots[i] = -1;
}
int16_t no_choice(int16_t, int16_t, const std::vector<std::string>&, int16_t) { return -1; }

// The values follow the member order of SongLink. load_text_block alone stays null, so a caller
// must test it first.
constexpr SongLink defaults{
    link_nothing, link_no, link_no, link_no, no_bits, plain_player, player_nothing, player_nothing, link_slot_nothing,
    link_nothing, link_no, slot_no, slot_zero, slot_zero, zero, zero, link_nothing, link_nothing,
    no_record_slots, link_nothing, link_nothing, link_nothing, link_no, nullptr, no_choice,
};

} // namespace

SongLink song_link = defaults;

void reset_song_link() { song_link = defaults; }
