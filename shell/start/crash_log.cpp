/*
 * Writes a text crash report, appended to a log file beside the program, for four fatal signals
 * and for C++ exceptions handed in by the caller. Installing works out the paths, version text and
 * time offset and warms up the unwinder, so that the signal handler finds them ready and writes
 * with plain system calls and static buffers. The handler turns signal and registers into a record
 * with Windows-style exception codes; the exception entry builds the same record without
 * registers. Both pass through crash_log_filter, where one flag lets a single report run at a
 * time. The report resolves code addresses to module, segment and offset by reading
 * /proc/self/maps and the ELF headers in memory.
 */
#include "shell/start/crash_log.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"

// The log path in the program's own notation, cut to kCrashPathLength characters; the file is
// opened through the host form derived from it at install time.
char crash_log_path[kCrashPathLength + 1];

namespace {

// ---- state made ready at install time ----

char crash_log_host_path[4 * kCrashPathLength + 1]; // where the report is written (host path)
char crash_version_text[64];
// Borrowed, not copied: the string given to set_crash_log_title must stay alive as long as a
// report can be written.
const char* crash_title_text = "";
long crash_utc_offset = 0; // local time = UTC + this
int64_t crash_fixed_local_time = -1; // seconds since 1970 in local time, for tests; -1 reads the clock
// Shared by the signal handler and report_cpp_exception; longer texts are cut to 511 characters.
char crash_detail[512];     // a C++ exception's type and text, or a signal's data address
std::atomic_flag report_being_written = ATOMIC_FLAG_INIT;

// The position in this list is also the index into previous_filter, so both need the same order
// and the same length of 4.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previous_filter[4]; // the handlers that were there before
bool crash_handlers_installed = false;
// The handler runs here rather than on the faulting stack, so a SIGSEGV from an exhausted stack
// can still be reported. This is why the larger buffers of the report are static and not local.
alignas(16) char crash_alternate_stack[64 * 1024];

// ---- text pieces in a 1024-byte buffer, without allocation ----

struct LogPiece {
    // A local piece has no terminator until the first add or clear, so add something before
    // reading text.
    char text[1024];
    int length = 0;

    // Text beyond 1023 characters is dropped without notice, and a null s adds nothing but still
    // terminates the buffer.
    LogPiece& add(const char* s)
    {
        while (s != nullptr && *s != 0 && length < static_cast<int>(sizeof text) - 1) text[length++] = *s++;
        text[length] = 0;
        return *this;
    }
    // Fills from the last digit backwards, so the result has exactly the given number of digits:
    // hex(0x1F, 4) gives "001F". Higher digits of v are lost when digits is too small, and digits
    // may be at most 16 because of the buffer.
    LogPiece& hex(uint64_t v, int digits, bool upper = true)
    {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char d[17];
        for (int k = digits - 1; k >= 0; --k) {
            d[k] = set[v & 0xF];
            v >>= 4;
        }
        d[digits] = 0;
        return add(d);
    }
    // At least min_digits digits; with 0 a value of 0 writes nothing (the "%.d" form).
    LogPiece& dec(uint64_t v, int min_digits = 1)
    {
        // The largest 64-bit value has 20 digits, which fits with the terminator; min_digits must
        // stay below 24 as well.
        char d[24];
        int n = 0;
        // Digits come out lowest first and are reversed below: 205 is collected as 5, 0, 2. The
        // second condition supplies leading zeros, so dec(5, 2) gives "05".
        while (v != 0 || n < min_digits) {
            d[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        char out[24];
        for (int k = 0; k < n; ++k) out[k] = d[n - 1 - k];
        out[n] = 0;
        return add(out);
    }
    void clear()
    {
        length = 0;
        text[0] = 0;
    }
};

// The one buffer the report is put together in. Each part of the report relies on finding it
// empty, which put_piece ensures by clearing it after writing.
LogPiece log_piece;

// Goes on after a partial write. On an error or a write of nothing the rest is given up, and the
// piece is cleared all the same so that the report continues with the next one.
void put_piece(int fd, LogPiece& p)
{
    const char* s = p.text;
    int left = p.length;
    while (left > 0) {
        const ssize_t n = ::write(fd, s, static_cast<size_t>(left));
        if (n <= 0) break;
        s += n;
        left -= static_cast<int>(n);
    }
    p.clear();
}

// Cuts to size - 1 characters and terminates: with size 4, "abcdef" becomes "abc". With a size of
// 0 or less out is left untouched; in must not be null.
void copy_crash_text(char* out, int size, const char* in)
{
    if (size <= 0) return;
    int k = 0;
    while (in[k] != 0 && k < size - 1) {
        out[k] = in[k];
        ++k;
    }
    out[k] = 0;
}

// ---- the process's mappings, read from /proc/self/maps with plain system calls ----

struct MapsEntry {
    // The end address is exclusive, as in the maps file.
    uintptr_t start, end;
    bool readable, writable;
    uintptr_t offset;
    char path[kCrashPathLength + 1];
};

// Moves s to the first character that is not a hex digit, so the caller can check the separator
// there. Upper-case digits end the number; the kernel writes lower case.
uintptr_t parse_hex(const char*& s)
{
    uintptr_t v = 0;
    for (;; ++s) {
        const char c = *s;
        if (c >= '0' && c <= '9') v = v * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else break;
    }
    return v;
}

// Takes a line such as "00401000-00402000 r-xp 00001000 08:01 77 /bin/x": start 0x401000, end
// 0x402000, readable, not writable, offset 0x1000, path "/bin/x". A line without the dash or the
// following blank is refused; a mapping without a name gets an empty path.
bool parse_mapping(const char* line, MapsEntry* m)
{
    const char* s = line;
    m->start = parse_hex(s);
    if (*s++ != '-') return false;
    m->end = parse_hex(s);
    if (*s++ != ' ') return false;
    m->readable = s[0] == 'r';
    m->writable = s[1] == 'w';
    // Steps over the four access letters and the blank after them.
    s += 5;
    m->offset = parse_hex(s);
    // device, inode, then the path after the blanks
    for (int field = 0; field < 2; ++field) {
        while (*s == ' ') ++s;
        while (*s != ' ' && *s != 0) ++s;
    }
    while (*s == ' ') ++s;
    copy_crash_text(m->path, sizeof m->path, s);
    return true;
}

// Calls visit for every mapping until it answers true; answers whether one did.
template <class Visit>
bool scan_maps(Visit&& visit)
{
    // Static to spare the signal stack, and therefore shared by every scan: visit must not start
    // another scan, or it would overwrite the chunk and line being read.
    static char chunk[4096];
    static char line[1024];
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Kept across reads, because a line may begin in one chunk and end in the next.
    int used = 0;
    bool found = false;
    MapsEntry m;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        for (ssize_t k = 0; k < n && !found; ++k) {
            if (chunk[k] != '\n') {
                // An overlong line loses its tail, which shortens the path, but the newline still
                // ends it and the next line starts fresh.
                if (used < static_cast<int>(sizeof line) - 1) line[used++] = chunk[k];
                continue;
            }
            line[used] = 0;
            used = 0;
            if (parse_mapping(line, &m) && visit(m)) found = true;
        }
        if (found) break;
    }
    ::close(fd);
    return found;
}

// Whether [address, address + bytes) lies in mappings with the access asked for.
bool mapped_for(uintptr_t address, uintptr_t bytes, bool need_write)
{
    // The first address not yet shown to be accessible. For 0x1FF0 to 0x2010 over mappings
    // 0x1000-0x2000 and 0x2000-0x3000 it moves to 0x2000 and then to 0x3000, which covers the
    // range. At a gap it stays where it is and the answer is false.
    uintptr_t from = address;
    const uintptr_t to = address + bytes;
    // A range that wraps past the top of the address space is refused.
    if (to < address) return false;
    // Mappings come in address order, so one pass covers a range that spans several.
    scan_maps([&](const MapsEntry& m) {
        if (m.start <= from && from < m.end && m.readable && (m.writable || !need_write)) from = m.end;
        return from >= to;
    });
    return from >= to;
}

// ---- time and version ----

// Civil date from days since 1970-01-01.
void civil_from_days(long z, long* year, unsigned* month, unsigned* day)
{
    // Counts from 1 March of year 0, so that a leap day is the last day of its year, and splits
    // into 400-year eras of 146097 days. Day 0 becomes 719468: era 4, day 135080 of it, year 369
    // of it, day 306 from March, month index 10. That gives day 1, month 1, and year 1969 + 1 =
    // 1970, since January and February belong to the following calendar year.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = y + (*month <= 2);
}

// The bias is in minutes and is what must be added to local time to get UTC, hence the sign: a
// bias of -60 gives an offset of +3600 seconds. It is looked up ahead of time so that the signal
// handler only has to add it.
void refresh_time_zone() { crash_utc_offset = -60L * plat::sys::time_zone().current_bias(); }

// The file version as the report writes it: "%d.%d%d%d", or "%d.%d%d" when the fourth
// number is 0 (3.7.0.0 gives "3.70").
void make_version_text(uint32_t ms, uint32_t ls)
{
    LogPiece v;
    v.dec(ms >> 16).add(".").dec(ms & 0xFFFF).dec(ls >> 16);
    if ((ls & 0xFFFF) != 0) v.dec(ls & 0xFFFF);
    copy_crash_text(crash_version_text, sizeof crash_version_text, v.text);
}

// ---- the report ----

void add_register(const char* name, uint64_t v) { log_piece.add(name).add("=").hex(v, 16, false).add(" "); }

// Writes the register groups whose flag is set in the context, so a source that fills only some of
// them sets just those flags.
void write_registers(int fd, const CrashContext& c)
{
    if ((c.flags & ContextInteger) != 0) {
        log_piece.add("\r\n");
        put_piece(fd, log_piece);
        log_piece.add("\r\nRegisters:\r\n");
        put_piece(fd, log_piece);
        add_register("RAX", c.rax), add_register("RBX", c.rbx), add_register("RCX", c.rcx), add_register("RDX", c.rdx);
        log_piece.add("\r\n");
        add_register("RSI", c.rsi), add_register("RDI", c.rdi), add_register("R8 ", c.r8), add_register("R9 ", c.r9);
        log_piece.add("\r\n");
        add_register("R10", c.r10), add_register("R11", c.r11), add_register("R12", c.r12), add_register("R13", c.r13);
        log_piece.add("\r\n");
        add_register("R14", c.r14), add_register("R15", c.r15);
        log_piece.add("\r\n");
        put_piece(fd, log_piece);
    }
    if ((c.flags & ContextControl) != 0) {
        add_register("RBP", c.rbp), add_register("RIP", c.rip), add_register("RSP", c.rsp);
        log_piece.add("CS= ").hex(c.cs, 8, false).add(" SS= ").hex(c.ss, 8, false).add(" Flags=").hex(c.eflags, 8, false);
        log_piece.add(" \r\n");
        put_piece(fd, log_piece);
    }
    if ((c.flags & ContextSegments) != 0) {
        log_piece.add("FS= ").hex(c.fs, 8, false).add(" GS= ").hex(c.gs, 8, false).add("\r\n");
        put_piece(fd, log_piece);
    }
    if ((c.flags & ContextFloatingPoint) != 0) {
        log_piece.add("\r\n");
        put_piece(fd, log_piece);
        log_piece.add("Float Save:\r\n");
        put_piece(fd, log_piece);
        log_piece.add("Control Word=  ").hex(c.control_word, 8, false).add(" Status Word=   ").hex(c.status_word, 8, false);
        log_piece.add(" Tag Word=").hex(c.tag_word, 8, false).add("\r\n");
        log_piece.add("Error Offset=  ").hex(c.error_offset, 16, false).add(" Opcode=        ").hex(c.last_opcode, 8, false);
        log_piece.add("\r\nData Offset=   ").hex(c.data_offset, 16, false).add("\r\nMXCSR=         ").hex(c.mxcsr, 8, false);
        log_piece.add("\r\n");
        put_piece(fd, log_piece);
        log_piece.add("\r\n");
        put_piece(fd, log_piece);
    }
}

struct StackFrame {
    uintptr_t ip;
    uintptr_t cfa;
};
constexpr int kMaxFrames = 64;
StackFrame stack_frames[kMaxFrames];
int stack_frame_count = 0;

// Called by the unwinder for each frame from the innermost outwards; any answer but _URC_NO_REASON
// ends the walk. Frames go into a fixed array, so at most 64 are kept, those of the logging code
// included.
_Unwind_Reason_Code collect_frame(struct _Unwind_Context* context, void*)
{
    if (stack_frame_count >= kMaxFrames) return _URC_END_OF_STACK;
    const uintptr_t ip = _Unwind_GetIP(context);
    if (ip == 0) return _URC_END_OF_STACK;
    const uintptr_t cfa = _Unwind_GetCFA(context);
    // A frame whose stack address does not rise is a damaged stack: stop there.
    if (stack_frame_count > 0 && cfa < stack_frames[stack_frame_count - 1].cfa) return _URC_END_OF_STACK;
    stack_frames[stack_frame_count++] = StackFrame{ip, cfa};
    return _URC_NO_REASON;
}

void write_stack(int fd, uintptr_t fault_ip)
{
    stack_frame_count = 0;
    _Unwind_Backtrace(collect_frame, nullptr);
    // The first stack_frames are the crash log's and the signal handler's own: start at the fault.
    int first = 0;
    // When no frame has the fault address, first stays 0 and the whole walk is listed, the logging
    // code's own frames with it.
    for (int k = 0; k < stack_frame_count; ++k)
        if (stack_frames[k].ip == fault_ip) {
            first = k;
            break;
        }
    log_piece.add("\r\nCall stack:\r\n");
    put_piece(fd, log_piece);
    log_piece.add("Address           StackFrame             Logical addr      Module\r\n");
    put_piece(fd, log_piece);
    static char module[kCrashPathLength + 1];
    for (int k = first; k < stack_frame_count; ++k) {
        module[0] = 0;
        uint32_t section = 0;
        uintptr_t offset = 0;
        // Return addresses point after the call; the call itself lies one byte before.
        const uintptr_t where = k == first ? stack_frames[k].ip : stack_frames[k].ip - 1;
        logical_address(reinterpret_cast<const void*>(where), module, sizeof module, &section, &offset);
        log_piece.hex(stack_frames[k].ip, 16).add("  ").hex(stack_frames[k].cfa, 16).add("  ").hex(section, 4).add(":");
        log_piece.hex(offset, 16).add(" ").add(module).add("\r\n");
        put_piece(fd, log_piece);
    }
}

void write_report(const CrashPointers* pointers)
{
    // Appending keeps earlier reports. With O_DSYNC a write returns once its data is on the
    // storage device, so the pieces already written survive if the process dies during the report.
    const int fd = ::open(crash_log_host_path, O_WRONLY | O_CREAT | O_APPEND | O_DSYNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const CrashRecord& r = *pointers->record;
    log_piece.clear();
    log_piece.add("\r\n=========================================================\r\n");
    put_piece(fd, log_piece);

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long local = crash_fixed_local_time >= 0 ? static_cast<long>(crash_fixed_local_time) : now.tv_sec + crash_utc_offset;
    long days = local / 86400;
    long seconds = local % 86400;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest: -1 gives day
    // 0 and second -1, corrected to day -1 and second 86399.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    long year;
    unsigned month, day;
    civil_from_days(days, &year, &month, &day);
    log_piece.add(crash_title_text).add(" Version ").add(crash_version_text).add(" ").add("").add(" - ");
    log_piece.dec(day).add(".").dec(month).add(".").dec(static_cast<uint64_t>(year), 4).add(" ");
    // The hour is written with a minimum of 0 digits, so it vanishes in the first hour of the day:
    // 300 seconds after midnight prints ":05".
    log_piece.dec(static_cast<uint64_t>(seconds / 3600), 0).add(":").dec(static_cast<uint64_t>(seconds % 3600 / 60), 2);
    put_piece(fd, log_piece);

    log_piece.add("\r\n---------------------------------------------------------\r\n");
    put_piece(fd, log_piece);

    log_piece.add("Exception code: ").hex(r.code, 8).add(" ").add(exception_name(r.code));
    if (r.detail != nullptr && r.detail[0] != 0) log_piece.add(" ").add(r.detail);
    log_piece.add("\r\n");
    put_piece(fd, log_piece);

    static char module[kCrashPathLength + 1];
    // Set beforehand because logical_address can fail without touching them; the line then shows
    // zeros and no module.
    module[0] = 0;
    uint32_t section = 0;
    uintptr_t offset = 0;
    logical_address(r.address, module, sizeof module, &section, &offset);
    log_piece.add("Fault address:  ").hex(reinterpret_cast<uintptr_t>(r.address), 16).add(" ").hex(section, 2);
    log_piece.add(":").hex(offset, 16).add(" ").add(module);
    put_piece(fd, log_piece);

    // A C++ exception comes without a context, and its report has no register part.
    if (pointers->context != nullptr) write_registers(fd, *pointers->context);

    const auto at = reinterpret_cast<uintptr_t>(r.address);
    // After a jump to a bad address the instruction pointer itself may be unmapped, and reading
    // there would fault inside the handler. All 32 bytes of the two lines below must be readable,
    // or the dump is left out.
    if (at != 0 && mapped_for(at, 32, false)) {
        log_piece.add("Bytes at CS:RIP:\r\n");
        put_piece(fd, log_piece);
        const auto* bytes = static_cast<const unsigned char*>(r.address);
        for (int line = 0; line < 2; ++line) {
            for (int k = 0; k < 16; ++k) log_piece.hex(bytes[line * 16 + k], 2, false).add(" ");
            log_piece.add("\r\n");
            put_piece(fd, log_piece);
        }
    }
    write_stack(fd, at);
    ::close(fd);
}

// ---- the signal road ----

uint32_t code_of_signal(int sig, int si_code)
{
    // Translates to the codes that exception_name knows: an integer division by zero arrives as
    // SIGFPE with FPE_INTDIV, becomes 0xC0000094 and is reported as INT_DIVIDE_BY_ZERO.
    // Floating-point causes not listed count as an invalid operation.
    switch (sig) {
    case SIGSEGV: return kAccessViolation;
    case SIGILL: return si_code == ILL_PRVOPC || si_code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGBUS: return si_code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGFPE:
        switch (si_code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    default: return 0;
    }
}

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV: return "(SIGSEGV)";
    case SIGBUS: return "(SIGBUS)";
    case SIGILL: return "(SIGILL)";
    case SIGFPE: return "(SIGFPE)";
    default: return "(signal)";
    }
}

void context_from(const ucontext_t* uc, CrashContext* c)
{
    const greg_t* g = uc->uc_mcontext.gregs;
    c->flags = ContextInteger | ContextControl | ContextSegments;
    c->rax = g[REG_RAX], c->rbx = g[REG_RBX], c->rcx = g[REG_RCX], c->rdx = g[REG_RDX];
    c->rsi = g[REG_RSI], c->rdi = g[REG_RDI], c->r8 = g[REG_R8], c->r9 = g[REG_R9];
    c->r10 = g[REG_R10], c->r11 = g[REG_R11], c->r12 = g[REG_R12], c->r13 = g[REG_R13];
    c->r14 = g[REG_R14], c->r15 = g[REG_R15];
    c->rbp = g[REG_RBP], c->rip = g[REG_RIP], c->rsp = g[REG_RSP], c->eflags = g[REG_EFL];
    // cs, gs, fs and ss, 16 bits each from the lowest
    const auto segs = static_cast<uint64_t>(g[REG_CSGSFS]);
    // For example 0x002B000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2B.
    c->cs = static_cast<uint16_t>(segs), c->gs = static_cast<uint16_t>(segs >> 16);
    c->fs = static_cast<uint16_t>(segs >> 32), c->ss = static_cast<uint16_t>(segs >> 48);
    // The kernel may supply no floating-point state; the flag then stays clear and write_registers
    // leaves out that part.
    if (uc->uc_mcontext.fpregs != nullptr) {
        const auto* f = uc->uc_mcontext.fpregs;
        c->flags |= ContextFloatingPoint;
        c->control_word = f->cwd, c->status_word = f->swd, c->tag_word = f->ftw, c->last_opcode = f->fop;
        c->error_offset = f->rip, c->data_offset = f->rdp, c->mxcsr = f->mxcsr;
    }
}

void fatal_signal(int sig, siginfo_t* info, void* ucontext)
{
    // Static, so that they take no room on the alternate stack.
    static CrashContext context;
    static CrashRecord record;
    std::memset(&context, 0, sizeof context);
    context_from(static_cast<const ucontext_t*>(ucontext), &context);
    LogPiece detail;
    detail.add(signal_name(sig));
    if (sig == SIGSEGV || sig == SIGBUS) detail.add(" at ").hex(reinterpret_cast<uintptr_t>(info->si_addr), 16);
    copy_crash_text(crash_detail, sizeof crash_detail, detail.text);
    // The reported address is the instruction that faulted, not the data it touched; the data
    // address is in the detail text. write_stack later looks for this same address to find the
    // first frame to list.
    record = CrashRecord{code_of_signal(sig, info->si_code), reinterpret_cast<const void*>(context.rip), sig, crash_detail};
    const CrashPointers pointers{&record, &context};
    crash_log_filter(&pointers);
    // The program ends: the previous handler (or the default action) takes the signal now.
    for (int k = 0; k < 4; ++k)
        if (kFatalSignals[k] == sig) {
            struct sigaction previous = previous_filter[k];
            // An ignored signal would let the program run on after a sent signal, so the default
            // action takes the place of ignoring.
            if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
            sigaction(sig, &previous, nullptr);
        }
    // A fault of the processor comes again when the handler returns, now to the previous
    // handler, which so sees the real fault; a signal that was sent is sent again.
    if (info->si_code <= 0) raise(sig);
}

} // namespace

void set_crash_log_local_time(int64_t local_seconds) { crash_fixed_local_time = local_seconds; }

void set_crash_log_title(const char* title) { crash_title_text = title != nullptr ? title : ""; }

void install_crash_log() { install_crash_log_for(plat::sys::module_file_name().c_str()); }

void install_crash_log_for(const char* program_path)
{
    // The extension is that of the file name, never a dot in a folder name.
    std::string path = program_path;
    const std::size_t slash = path.find_last_of('\\');
    const std::size_t dot = path.find_last_of('.');
    // An extension of three or more characters is replaced, anything shorter is kept and extended:
    // "C:\a\tool.exe" gives "C:\a\tool.LOG", "C:\a\tool.so" gives "C:\a\tool.so.LOG", and
    // "C:\v1.2\tool" gives "C:\v1.2\tool.LOG".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && path.size() - dot - 1 >= 3)
        path.replace(dot + 1, std::string::npos, "LOG");
    else
        path += ".LOG";
    copy_crash_text(crash_log_path, sizeof crash_log_path, path.c_str());
    const auto host = plat::fs::host_path(crash_log_path);
    copy_crash_text(crash_log_host_path, sizeof crash_log_host_path, host ? host->c_str() : "");

    plat::VersionRecord version;
    if (plat::VersionRecord::of_module(plat::program_module(), &version) == plat::ModuleStatus::Ok)
        make_version_text(version.fixed().file_ms, version.fixed().file_ls);
    else
        make_version_text(0, 0);
    refresh_time_zone();
    // The unwinder loads and sets itself up on first use; do that now, not in a handler.
    stack_frame_count = 0;
    _Unwind_Backtrace(collect_frame, nullptr);

    // A repeated call renews the paths, version and time offset but must not hook again:
    // previous_filter would then hold fatal_signal itself, and handing a signal on would lead back
    // here.
    if (crash_handlers_installed) return;
    stack_t stack{};
    stack.ss_sp = crash_alternate_stack;
    stack.ss_size = sizeof crash_alternate_stack;
    // An alternate stack belongs to the thread that sets it, here the one that installs the log.
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_sigaction = fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int k = 0; k < 4; ++k) sigaction(kFatalSignals[k], &action, &previous_filter[k]);
    crash_handlers_installed = true;
}

// Puts back the saved handlers, after which installing can hook again. Paths and texts stay, so
// report_cpp_exception still writes its report.
void remove_crash_log()
{
    if (!crash_handlers_installed) return;
    for (int k = 0; k < 4; ++k) sigaction(kFatalSignals[k], &previous_filter[k], nullptr);
    crash_handlers_installed = false;
}

// Answers 1 in every case, whether or not a report was written, so the result does not tell the
// caller if the log has a new entry.
int crash_log_filter(const CrashPointers* pointers)
{
    if (pointers == nullptr || pointers->record == nullptr) return 1;
    // A second fault while a report is written (another thread) leaves the file alone.
    if (report_being_written.test_and_set()) return 1;
    write_report(pointers);
    report_being_written.clear();
    return 1;
}

// Rethrows the exception to learn its type and text, giving for instance "std::runtime_error: disk
// full". A null pointer leaves the detail empty and the report omits it. Allocation is acceptable
// here because this runs as an ordinary call, not in a signal handler.
int report_cpp_exception(const std::exception_ptr& exception)
{
    std::string detail;
    try {
        if (exception) std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        int status = 0;
        // Gives null when the name cannot be demangled; the raw name is used then, and freeing
        // null does nothing.
        char* type = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        detail = std::string(type != nullptr ? type : typeid(e).name()) + ": " + e.what();
        std::free(type);
    } catch (...) {
        detail = "of an unknown type";
    }
    copy_crash_text(crash_detail, sizeof crash_detail, detail.c_str());
    refresh_time_zone();
    // The address is the place in the caller to which this function returns, so the listed stack
    // begins with the caller.
    const CrashRecord record{kCppException, __builtin_return_address(0), 0, crash_detail};
    const CrashPointers pointers{&record, nullptr};
    return crash_log_filter(&pointers);
}

// Finds the mapping that holds the address, then the mapping of the same file at offset 0, where
// the ELF header lies, and looks through its program headers. Answers 1 with the segment number
// and the offset in it. On 0 section and offset are unchanged, but module_name may already be
// filled when the file was recognised and no segment matched.
int logical_address(const void* address, char* module_name, int size, uint32_t* section, uintptr_t* offset)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    static MapsEntry fault_mapping;
    if (!scan_maps([&](const MapsEntry& m) {
            if (m.start <= at && at < m.end) {
                // Copied out because the scan reuses its entry for the next line, and the second
                // scan needs the path.
                fault_mapping = m;
                return true;
            }
            return false;
        }))
        return 0;
    if (fault_mapping.path[0] != '/') return 0; // anonymous memory, the stack, the heap
    uintptr_t base = 0;
    uintptr_t base_end = 0;
    scan_maps([&](const MapsEntry& m) {
        if (m.offset == 0 && std::strcmp(m.path, fault_mapping.path) == 0) {
            base = m.start;
            base_end = m.end;
            return true;
        }
        return false;
    });
    // Header and program header table are checked against the size of this mapping before they are
    // read, so that the reads stay inside it.
    if (base == 0 || base_end - base < sizeof(Elf64_Ehdr)) return 0;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_phentsize != sizeof(Elf64_Phdr)) return 0;
    if (eh->e_phoff + static_cast<uintptr_t>(eh->e_phnum) * sizeof(Elf64_Phdr) > base_end - base) return 0;
    copy_crash_text(module_name, size, fault_mapping.path);
    const auto* ph = reinterpret_cast<const Elf64_Phdr*>(base + eh->e_phoff);
    // The load bias: where the segment that starts the file lies against its link address.
    uintptr_t bias = base;
    for (int k = 0; k < eh->e_phnum; ++k)
        if (ph[k].p_type == PT_LOAD && ph[k].p_offset == 0) {
            // A program linked at 0x400000 and loaded there has bias 0; a library linked at 0 has
            // its load address as bias.
            bias = base - ph[k].p_vaddr;
            break;
        }
    const uintptr_t relative = at - bias;
    uint32_t number = 0;
    for (int k = 0; k < eh->e_phnum; ++k) {
        if (ph[k].p_type != PT_LOAD) continue;
        // Counts loadable segments from 1 in header order. With bias 0 and the second one at
        // 0x401000, address 0x401234 gives section 2 and offset 0x234.
        ++number;
        const uintptr_t length = ph[k].p_memsz > ph[k].p_filesz ? ph[k].p_memsz : ph[k].p_filesz;
        if (relative >= ph[k].p_vaddr && relative <= ph[k].p_vaddr + length) {
            *section = number;
            *offset = relative - ph[k].p_vaddr;
            return 1;
        }
    }
    return 0;
}

// An unknown code gives an empty text, so the report shows the number alone.
const char* exception_name(uint32_t code)
{
    switch (code) {
    case 0x80000001: return "GUARD_PAGE";
    case 0x80000002: return "DATATYPE_MISALIGNMENT";
    case 0x80000003: return "BREAKPOINT";
    case 0x80000004: return "SINGLE_STEP";
    case 0xC0000005: return "ACCESS_VIOLATION";
    case 0xC0000006: return "IN_PAGE_ERROR";
    case 0xC0000008: return "INVALID_HANDLE";
    case 0xC000001D: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "INVALID_DISPOSITION";
    case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D: return "FLT_DENORMAL_OPERAND";
    case 0xC000008E: return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008F: return "FLT_INEXACT_RESULT";
    case 0xC0000090: return "FLT_INVALID_OPERATION";
    case 0xC0000091: return "FLT_OVERFLOW";
    case 0xC0000092: return "FLT_STACK_CHECK";
    case 0xC0000093: return "FLT_UNDERFLOW";
    case 0xC0000094: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "INT_OVERFLOW";
    case 0xC0000096: return "PRIV_INSTRUCTION";
    case 0xC00000FD: return "STACK_OVERFLOW";
    case kCppException: return "CPP_EXCEPTION";
    default: return "";
    }
}
