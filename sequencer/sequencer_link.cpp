/*
 * Supplies a callable default for every entry of the link record, so the sequencer can call
 * through it without testing for null.
 */
#include "sequencer/sequencer_link.h"

#include "sequencer/sequencer_state.h"

namespace {

void link_no_rt_message(int16_t, int32_t, int32_t) {}
void link_no_sync_ports(int16_t) {}
void link_does_nothing() {}
void link_no_feeder(int32_t) {}
int32_t link_zero_samples(int32_t) { return 0; }
int16_t link_no_engine() { return 0; }
void link_no_rewind(TrackPlayer*, int32_t) {}
int32_t link_song_position() { return time_record_now().position; }

// Filled by position, so the order must follow the struct; swapping two entries of the same type
// would still compile.
constexpr SequencerLink kSequencerLinkDefaults{link_no_rt_message, link_no_sync_ports, link_does_nothing, link_does_nothing, link_no_feeder, link_zero_samples,
                                  link_does_nothing, link_does_nothing, link_does_nothing, link_no_engine,
                                  link_does_nothing, link_no_rewind, link_song_position};

}  // namespace

SequencerLink sequencer_link = kSequencerLinkDefaults;
// Puts back all entries at once, dropping whatever the neighbours had filled in.
void reset_sequencer_link() { sequencer_link = kSequencerLinkDefaults; }

