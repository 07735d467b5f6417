#pragma once
// The count of a song slot's kept blocks: the raw blocks an arrangement section carries
// beside its records, sized when the section is written and walked when it is freed.

#include <cstdint>

// The number of event blocks in the slot's chain of kept blocks, following each block's
// forward link; 0 for an empty chain or a slot outside the table.
int16_t count_kept_blocks(int16_t slot);
