#include "sequencer/sequencer_link.h"

namespace {

void no_message(int16_t, int32_t, int32_t) {}
void no_mode(int16_t) {}
void nothing() {}
void no_samples(int32_t) {}
int32_t zero_samples(int32_t) { return 0; }

constexpr SequencerLink kDefaults{no_message, no_mode, nothing, nothing, no_samples, zero_samples,
                                  nothing, nothing, nothing};

int32_t g_last_tick = 0;
int32_t g_jump = 0;
int32_t g_punch_in = 0;
uint16_t g_mode = 0;
uint16_t g_record = 0;

}  // namespace

SequencerLink sequencer_link = kDefaults;
void reset_sequencer_link() { sequencer_link = kDefaults; }

TransportCells transport_cells{&g_last_tick, &g_jump, &g_punch_in, &g_mode, &g_record};
void reset_transport_cells()
{
    g_last_tick = g_jump = g_punch_in = 0;
    g_mode = g_record = 0;
    transport_cells = {&g_last_tick, &g_jump, &g_punch_in, &g_mode, &g_record};
}
