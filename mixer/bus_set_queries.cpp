/*
 * Answers the bus-set questions with fixed results and keeps the meters' fall rate in one
 * file-local variable, which starts at 26.
 */
#include "mixer/bus_set_queries.h"

namespace {

int32_t fall_rate = 26;

}  // namespace

int32_t bus_setup_size() { return 0; }
bool write_bus_setup(uint8_t*) { return false; }
void restore_bus_setup(const uint8_t*, int32_t) {}
int32_t bus_driver_port(int32_t logical) { return logical; }
void set_meter_fall_rate(int32_t rate) { fall_rate = rate; }
int32_t meter_fall_rate() { return fall_rate; }
bool tapline_channel_in_use(int32_t) { return false; }
