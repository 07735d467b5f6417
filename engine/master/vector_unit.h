#pragma once
// Whether the processor's four-lane single-precision vector unit may be used. SM_open sets
// the flag at the start of every open; the kernels with a vector form test it on each call.

#include <atomic>

// False before the first open. Written only while no audio thread runs.
extern std::atomic<bool> vectorUnit;

// True when the processor reports the vector unit and the system saves its state.
bool detectVectorUnit();

// Denormal results flushed to zero and denormal inputs read as zero on the calling thread:
// every thread that mixes sets it before a mix.
void flushDenormalsOnThisThread();

// The calling thread's floating-point control state (the vector unit's control word).
struct FloatState {
    unsigned control = 0;
};
FloatState saveFloatState();
void restoreFloatState(FloatState state);
