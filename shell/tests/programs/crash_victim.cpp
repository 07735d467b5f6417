// Crashes on purpose with the crash log installed: crash_victim PROGRAM-PATH KIND, where the
// program path (a Windows path) decides where the log goes and KIND is segv, fpe or ill.
#include <cstdio>
#include <cstring>
#include "shell/start/crash_log.h"

namespace {

volatile int zero = 0;
int* volatile nowhere = nullptr;

// The faults are made by the processor itself, so that a sanitizer's checks of the same
// statements in C++ cannot report them first.
[[gnu::noinline]] int crash(const char* kind)
{
    if (std::strcmp(kind, "segv") == 0) asm volatile("movl $1, (%0)" : : "r"(nowhere) : "memory");
    if (std::strcmp(kind, "fpe") == 0) {
        int quotient;
        asm volatile("cltd; idivl %2" : "=a"(quotient) : "a"(7), "r"(zero) : "edx");
        return quotient;
    }
    if (std::strcmp(kind, "ill") == 0) __builtin_trap();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    install_crash_log_for(argv[1]);
    set_crash_log_title("Victim");
    std::printf("%d\n", crash(argv[2]));
    return 0;
}
