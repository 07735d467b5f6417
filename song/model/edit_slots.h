#pragma once
// Edit slots: 96 editor event lists, 0..31 with a player of the sequencer, 32..95 without,
// plus the scratch list (-1) and the record list (-2). A slot number whose table entry is
// null is read as slot 0. Changes to a list that a player walks keep its player's pointers
// consistent (delete_played_event, insert_played_event, move_played_event).

#include <cstdint>
#include "song/model/records.h"

// *slot_io 0 asks for a slot with a player, anything else for one without; on return it is
// the slot or -1. Answers the slot's head sentinel, or null when no slot could be had.
EventNode* alloc_edit_slot(int16_t* slot_io);
int16_t free_edit_slot(int16_t slot);
EventNode* get_edit_list(int16_t slot);
EventNode* get_list_tail(int16_t slot);
int16_t init_slot_list(int16_t slot);
int16_t delete_played_event(EventNode* node, int16_t slot);
void insert_played_event(EventNode* before, EventNode* node, int16_t slot);
void move_played_event(EventNode* node, EventNode* before, int16_t slot);
int16_t drop_idle_slots();
// Exchanges the event lists of two slots in use, their long data with them. Each slot keeps
// its sentinels' range and source record; its player goes on at the event of its new list at
// or after the position it had reached. 0 when either slot is not in use.
int16_t exchange_slot_lists(int16_t a, int16_t b);
// Slots in use.
int16_t slots_in_use();

// Texts of the song message block, loaded on first use.
constexpr int32_t kSongMessageBlock = 15361;
const char* get_message_text(int32_t number);
void free_message_texts();
