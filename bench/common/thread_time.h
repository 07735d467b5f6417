#pragma once
// The CPU time the calling thread has used, in seconds: what a redraw costs on the thread that
// draws, whatever else the machine does.
#include <time.h>

namespace lumisel::bench {

inline double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace lumisel::bench
