#include "engine/master/vector_unit.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#endif

std::atomic<bool> vectorUnit{false};

bool detectVectorUnit() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if ((edx & (1u << 25)) == 0) return false;   // feature word bit 25: the vector unit
#if defined(__SSE__)
    // This build already runs vector instructions (the x86-64 ABI requires them), so the
    // system saves the vector state: no trial instruction is needed.
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

FloatState saveFloatState() {
#if defined(__SSE__)
    return FloatState{_mm_getcsr()};
#else
    return FloatState{};
#endif
}

void restoreFloatState(FloatState state) {
#if defined(__SSE__)
    _mm_setcsr(state.control);
#else
    (void)state;
#endif
}

void flushDenormalsOnThisThread() {
#if defined(__SSE__)
    constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    const unsigned csr = _mm_getcsr();
    if ((csr & (kFlushToZero | kDenormalsAreZero)) != (kFlushToZero | kDenormalsAreZero))
        _mm_setcsr(csr | kFlushToZero | kDenormalsAreZero);
#endif
}
