#pragma once
// The master's effect slots: four master inserts in series on the main stereo pair and eight
// send effects, each fed by one mono send bus and adding its stereo result into that bus's
// return pair. The slot tables are process-wide and outlive a close, so plug-ins placed
// before a close run again after the next open; SmMasterEffects is the per-master part (its
// own pair of buffers for the insert ping-pong, the counts of active slots, a busy counter).
//
// Setters run on the host's threads without a lock; the runs read the tables slot by slot on
// the mixing thread. A setter that takes a plug-in out waits (at most one second) until no
// run is inside a slot, so the host may free the plug-in when the call returns.

#include <atomic>
#include <cstdint>

#include "engine/api/sample_buffer.h"

struct OrbPluginRecord;

inline constexpr int32_t kSmMasterInserts = 4;
inline constexpr int32_t kSmSendEffects = 8;

struct SmMasterEffects {
    SmBufferSet* ownPair = nullptr;          // the second half of the insert ping-pong
    std::atomic<int32_t> activeSends{0};     // slots holding a plug-in and on
    std::atomic<int32_t> activeInserts{0};
    int32_t frames = 0;                      // the block size it was made for
    std::atomic<int32_t> busy{0};            // raised while a run is inside a slot
};

// Made with the master for its block size (null when out of memory); counts the slots as they are.
SmMasterEffects* masterEffectsCreate(int32_t frames);
void masterEffectsDelete(SmMasterEffects* effects);

// A record into insert slot 0..3 or send slot 0..7 (1), or 0 for a slot outside its table.
// A record that does not fit the slot empties it.
int32_t setSlotPlugin(OrbPluginRecord* record, bool isInsert, int32_t slot);
void setSlotOn(bool isInsert, int32_t slot, bool on);
// The slot's on flag while it holds a plug-in; false otherwise.
bool slotIsOn(bool isInsert, int32_t slot);
// Whether a record fits a master insert slot or a send slot.
bool masterRecordFits(const OrbPluginRecord* record, bool isInsert);

// The per-block runs (mixing thread): the send effects into their return pairs, then the
// send buses cleared; the inserts on the main pair, answering the pair written last.
void runSendEffects(SmBufferSet* const* returnPairs, SmBufferSet* sendBuses, int32_t frames) noexcept;
SmBufferSet* runMasterInserts(SmBufferSet* mainPair, int32_t frames) noexcept;

// The return level of send bus 0..7 while its send effect is there and on; 0 otherwise.
float sendEffectReturn(int32_t bus);

// Empties every slot and switches it off (tests and a fresh process start so).
void clearMasterSlots();
