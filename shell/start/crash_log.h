#pragma once
// The crash log: a text report appended to a file beside the program file whenever an
// exception reaches the top of the user-interface thread: the program's title and version,
// the date and time, the exception's code and name, the fault address as module, segment
// and offset, the registers, the bytes at the fault address and the call stack.
//
// Two roads lead here. A C++ exception that escapes a message handler is caught by the
// main loop's frame, which calls report_cpp_exception (or crash_log_filter) and goes on.
// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) reaches the handler that
// install_crash_log sets: it writes the same report and then ends the program, because
// going on after memory corruption could damage the user's files.
//
// The report is written from preformatted static buffers with write(2) and no allocation,
// so the signal handler may use the same code: everything it needs (paths, version, time
// zone, the unwinder) is made ready at install time.

#include <cstdint>
#include <exception>

constexpr int kCrashPathLength = 260; // characters

// The log's path: the program file's path with its extension (of at least 3 characters)
// replaced by "LOG", or with ".LOG" appended when it has none.
extern char crash_log_path[kCrashPathLength + 1];

// Exception codes with the classic numbers.
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kCppException = 0xE06D7363; // a C++ exception caught by the main loop

// The registers of the fault, as far as the context carries them.
enum : uint32_t {
    ContextInteger = 0x1,
    ContextControl = 0x2,
    ContextSegments = 0x4,
    ContextFloatingPoint = 0x8,
};
struct CrashContext {
    uint32_t flags;
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15; // integer
    uint64_t rbp, rip, rsp, eflags;                                               // control
    uint16_t cs, ss, fs, gs;                                                      // segments
    uint16_t control_word, status_word, tag_word, last_opcode;                    // floating point
    uint64_t error_offset, data_offset;
    uint32_t mxcsr;
};

struct CrashRecord {
    uint32_t code;
    const void* address;  // where it happened
    int signal;           // the signal that brought it, or 0
    const char* detail;   // more words for the name (a C++ exception's type and text), or null
};

struct CrashPointers {
    const CrashRecord* record;
    const CrashContext* context; // null when there are no registers
};

// Builds the path from the program file and installs the signal handlers (on an alternate
// stack for the calling thread), keeping the handlers that were there before.
void install_crash_log();
// The same for another program path (tests, tools).
void install_crash_log_for(const char* program_path);
// Puts the previous handlers back.
void remove_crash_log();
// Tests fix the report's time: seconds since 1970 in local time; -1 reads the clock again.
void set_crash_log_local_time(int64_t local_seconds);
// The title the report begins with (the program title; the text must stay alive).
void set_crash_log_title(const char* title);

// Writes the report; answers 1 (the caller's frame handles the exception).
int crash_log_filter(const CrashPointers* pointers);
// Writes the report of a C++ exception caught by the main loop's frame; answers 1.
int report_cpp_exception(const std::exception_ptr& exception);

// The module that holds an address: its file name, its loaded segment (1-based) and the
// offset in it. 1, or 0 when no module holds it (section and offset stay as given).
int logical_address(const void* address, char* module_name, int size, uint32_t* section, uintptr_t* offset);
// The name of an exception code; empty for codes the table does not hold.
const char* exception_name(uint32_t code);
