#pragma once
// The real-time extension's hook cells (MEM 4's service table: slot 9 the tick hook, slot 15
// the click hook) that the audio system takes over while it runs. A cell is swapped
// atomically, since the timer thread reads it on every tick; the previous function is
// handed back so that the owner calls it on and puts it back at the end.

inline constexpr int kTickHookSlot = 9;
inline constexpr int kClickHookSlot = 15;

// Puts `hook` into the slot's cell and answers what was there; null when the extension has
// no such cell (then nothing changes).
void* swap_service_hook(int slot, void* hook, bool* swapped);
