// The count of a slot's kept blocks (kept_blocks.h).

#include "song/model/kept_blocks.h"

#include "song/files/arrangement_section.h"
#include "song/model/event_block.h"

int16_t count_kept_blocks(int16_t slot)
{
    if (slot < 0 || slot >= kArrangements) return 0;
    int16_t n = 0;
    for (const EventBlock* b = arrangement_extras[slot].kept; b != nullptr && b != &dummy_block; b = b->forward)
        n = int16_t(n + 1);
    return n;
}
