#pragma once
// The part repeat dialog: how many times the selected parts of the arrangement are repeated,
// with the option handed to the repeat. User-interface thread only.

#include <cstdint>

struct ArrangementView;

inline constexpr int16_t kRepeatPartsDialog = 1022;

// The largest repeat count for a selection of span ticks: 15,360,000 / span, 1 to 32767;
// 32767 for a span of 0 or less (no selection, or one of no length).
int32_t repeat_count_maximum(int32_t span);
// Runs the dialog over the view's arrangement and, closed with OK, repeats its selected parts;
// nothing without a view. The count and the option keep their values from one run to the next.
void repeat_parts_dialog(ArrangementView* view);
