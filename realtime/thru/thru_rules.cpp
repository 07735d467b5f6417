#include "realtime/thru/thru_rules.h"

namespace thru {

size_t run_thru_rules(uint8_t* block, int context, uint32_t message, uint8_t in_port,
                      ThruSend* out, size_t max_out) noexcept {
    (void)block;
    (void)context;
    (void)message;
    (void)in_port;
    (void)out;
    (void)max_out;
    return 0;   // the rules are not written yet: thru passes nothing
}

}  // namespace thru
