#pragma once
// What the mixer asks of the bus set and the meter history, as the mixer answers it itself:
// the stored bus setup record has no bytes (nothing is stored, a stored one is skipped),
// every logical output uses its own driver port, no Tapline channel is in use by a track, and
// the meters' fall rate is only kept.

#include <cstdint>

// Byte size of the bus setup record; 0 when none can be made.
int32_t bus_setup_size();
// Fills a block of bus_setup_size() bytes; false when nothing was written.
bool write_bus_setup(uint8_t* block);
// Restores the bus set from a stored record.
void restore_bus_setup(const uint8_t* block, int32_t size);
// The driver port that a logical output uses.
int32_t bus_driver_port(int32_t logical);
// The meters' fall rate, steps of 256 per millisecond (26, or 52 for the fast fall).
void set_meter_fall_rate(int32_t rate);
int32_t meter_fall_rate();
// Whether the sub-mixer channel of a bus-set entry is in use.
bool tapline_channel_in_use(int32_t entry);
