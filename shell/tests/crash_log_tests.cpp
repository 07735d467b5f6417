/*
 * Checks where the crash log is written, what a report contains and how addresses and exception
 * codes are named. Installing the log for a program path fixes the log's path, each report is
 * appended to that file, and the tests read it back as text. Caught exceptions are reported inside
 * the test process. Fatal signals would end it, so a separate victim program is started for each
 * one and its log is read once it has ended. The title, path and clock are shared by the whole
 * process, so the fixture sets them up and undoes them around each test.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include "platform/base/paths.h"
#include "shell/start/crash_log.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro, while Clang answers through __has_feature.
// That query sits in a nested #if because a compiler without it could not parse it in the same
// condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class CrashLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep parallel runs apart. The folder is removed first in
        // case an earlier process with the same id left one behind.
        folder_ = std::filesystem::temp_directory_path() /
                  ("crashlog_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // The crash log takes Windows paths. The closing backslash lets tests append a bare file
        // name.
        windows_folder_ = *plat::fs::host_to_windows(folder_.string()) + "\\";
        set_crash_log_title("Lumora");
    }
    void TearDown() override
    {
        // Undoes the fixed clock a test may have set, then takes the log out before the folder it
        // writes to is deleted.
        set_crash_log_local_time(-1);
        remove_crash_log();
        std::filesystem::remove_all(folder_);
    }
    std::string read_log(const std::string& name) const
    {
        // Opened as binary so that the \r\n line ends arrive unchanged. A missing file gives an
        // empty string, which fails the content checks.
        std::ifstream in(folder_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        // Each search starts one character after the last hit, so overlapping hits count too: "aa"
        // is found twice in "aaa".
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    std::filesystem::path folder_;
    std::string windows_folder_;
};

TEST_F(CrashLog, TheLogLiesBesideTheProgramWithTheExtensionLogInCapitals)
{
    struct Case {
        const char* program;
        const char* log;
    };
    // An .exe ending is replaced whatever its case. The shorter .ab stays, and .LOG is added after
    // it.
    const Case cases[] = {
        {"C:\\prog\\Lumora.exe", "C:\\prog\\Lumora.LOG"},
        {"C:\\prog\\lumora.Exe", "C:\\prog\\lumora.LOG"},
        {"C:\\prog\\lumisel", "C:\\prog\\lumisel.LOG"},       // no extension: one is added
        {"C:\\my.prog\\lumisel", "C:\\my.prog\\lumisel.LOG"}, // a dot in a folder is no extension
        {"C:\\prog\\x.ab", "C:\\prog\\x.ab.LOG"},             // never written into the program file
    };
    for (const Case& c : cases) {
        install_crash_log_for(c.program);
        EXPECT_STREQ(crash_log_path, c.log) << c.program;
    }
}

TEST_F(CrashLog, TwoExceptionsAppendTwoReportsThatBeginWithTheLineOfEqualSigns)
{
    install_crash_log_for((windows_folder_ + "lumora.exe").c_str());
    // 3 March 2024, 00:07 local: the hour 0 prints as nothing before the colon.
    set_crash_log_local_time(1709424420);
    EXPECT_EQ(report_cpp_exception(std::make_exception_ptr(std::runtime_error("broken handler"))), 1);
    // An int is no std::exception and has no message to print, so the report has to fall back to
    // its unknown type line.
    EXPECT_EQ(report_cpp_exception(std::make_exception_ptr(42)), 1);
    const std::string log = read_log("lumora.LOG");
    const std::string rule = "\r\n=========================================================\r\n";
    // Searching backwards from position 0 can only match at the start, so this tests how the file
    // begins.
    EXPECT_EQ(log.rfind(rule, 0), 0u);
    EXPECT_EQ(count(log, rule), 2);
    EXPECT_NE(log.find(" - 3.3.2024 :07\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Lumora Version "), rule.size());
    EXPECT_NE(log.find("Exception code: E06D7363 CPP_EXCEPTION std::runtime_error: broken handler\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("Exception code: E06D7363 CPP_EXCEPTION of an unknown type\r\n"), std::string::npos);
    EXPECT_EQ(count(log, "\r\nCall stack:\r\n"), 2);
    EXPECT_EQ(log.find("Registers:"), std::string::npos) << "a caught exception carries no registers";
    // The first frame is the caller of the report, in this test program.
    const std::size_t stack = log.find("Module\r\n");
    ASSERT_NE(stack, std::string::npos);
    EXPECT_NE(log.find("shell_tests", stack), std::string::npos);
}

TEST_F(CrashLog, AFolderThatCannotTakeTheLogIsSkipped)
{
    install_crash_log_for("C:\\no\\such\\folder\\lumora.exe");
    // The report still returns 1 when its file cannot be opened, and the missing folders are not
    // created.
    EXPECT_EQ(report_cpp_exception(std::make_exception_ptr(std::runtime_error("x"))), 1);
    EXPECT_FALSE(std::filesystem::exists("/no/such/folder/lumora.LOG"));
}

// Only its address is used, as a place known to lie in this program's code.
int code_here() { return 7; }

TEST_F(CrashLog, LogicalAddressesNameTheModuleAndItsSegment)
{
    char module[261] = "";
    uint32_t section = 0;
    uintptr_t offset = 0;
    ASSERT_EQ(logical_address(reinterpret_cast<const void*>(&code_here), module, sizeof module, &section, &offset), 1);
    EXPECT_NE(std::string(module).find("shell_tests"), std::string::npos);
    // Sections count from 1, which leaves 0 free to mean that no module was found.
    EXPECT_GE(section, 1u);
    EXPECT_GT(offset, 0u);
    // An address outside every module: section and offset stay 0, the name empty.
    char none[261] = "";
    // The first lookup filled these, so they are cleared to show that a failed lookup leaves them
    // alone. The stack address is valid memory that belongs to no module; 0x10 is no usable
    // address at all.
    section = 0;
    offset = 0;
    int on_stack = 0;
    EXPECT_EQ(logical_address(&on_stack, none, sizeof none, &section, &offset), 0);
    EXPECT_EQ(logical_address(reinterpret_cast<const void*>(0x10), none, sizeof none, &section, &offset), 0);
    EXPECT_EQ(section, 0u);
    EXPECT_EQ(offset, 0u);
    EXPECT_STREQ(none, "");
}

TEST(ExceptionNames, ComeFromTheTableWithoutALookup)
{
    EXPECT_STREQ(exception_name(0xC0000005), "ACCESS_VIOLATION");
    EXPECT_STREQ(exception_name(0xC00000FD), "STACK_OVERFLOW");
    EXPECT_STREQ(exception_name(0x80000003), "BREAKPOINT");
    // Asked after three known codes, so a name left in a shared buffer would show.
    EXPECT_STREQ(exception_name(0x12345678), "") << "no stale name of an earlier exception";
}

// The signal road: a child program crashes with the log installed, writes the report and ends.
struct SignalCase {
    const char* kind;
    int signal;
    const char* code_line;
};

TEST_F(CrashLog, AFatalSignalWritesTheReportAndEndsTheProgram)
{
    const SignalCase cases[] = {
        {"segv", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION (SIGSEGV) at 0000000000000000\r\n"},
        {"fpe", SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO (SIGFPE)\r\n"},
        {"ill", SIGILL, "Exception code: C000001D ILLEGAL_INSTRUCTION (SIGILL)\r\n"},
    };
    for (const SignalCase& c : cases) {
        // The kind names the program path, so each case writes a log of its own, such as segv.LOG.
        const std::string program = windows_folder_ + c.kind + ".exe";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child goes straight to the victim. If execl fails, _exit ends it without running the
        // test program's exit handlers. It then has an exit status and no signal, and the checks
        // on the signal and the log fail.
        if (child == 0) {
            ::execl(CRASH_VICTIM, CRASH_VICTIM, program.c_str(), c.kind, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        // The log may be read only after this, when the child has ended and its report is
        // complete.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The program ends: by the signal itself, or by the sanitizer's handler that had the
        // signal before the crash log and reports it after.
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << c.kind << " " << status;
        // In a sanitized build the program may end with an exit status, which holds no signal
        // number to compare.
        if (!kSanitized) EXPECT_EQ(WTERMSIG(status), c.signal) << c.kind;
        const std::string log = read_log(std::string(c.kind) + ".LOG");
        EXPECT_EQ(log.rfind("\r\n=====", 0), 0u) << c.kind;
        EXPECT_NE(log.find("Victim Version "), std::string::npos) << c.kind;
        EXPECT_NE(log.find(c.code_line), std::string::npos) << log;
        EXPECT_NE(log.find("crash_victim"), std::string::npos) << "the fault lies in the program";
        EXPECT_NE(log.find("\r\nRegisters:\r\nRAX="), std::string::npos) << c.kind;
        EXPECT_NE(log.find("RIP="), std::string::npos) << c.kind;
        EXPECT_NE(log.find("Float Save:\r\nControl Word="), std::string::npos) << c.kind;
        EXPECT_NE(log.find("Bytes at CS:RIP:\r\n"), std::string::npos) << c.kind;
        const std::size_t stack = log.find("Call stack:\r\n");
        ASSERT_NE(stack, std::string::npos) << c.kind;
        // The walk starts at the faulting function and reaches main's caller in the C library.
        EXPECT_GE(count(log.substr(stack), "crash_victim"), 2) << log.substr(stack);
        EXPECT_NE(log.find("libc", stack), std::string::npos) << log.substr(stack);
    }
}

} // namespace
