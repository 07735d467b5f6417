// The program's idle cost: the program is started headless with a settings folder of its own,
// as a new user starts it (its first song open), left to finish its start-up, and then its
// process CPU time (every thread, user and system) is read over 10 s in which nothing plays.
// Printed as idle cpu_in_10s (the goal is under 200 ms: 2 % of one core).

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSettleSeconds = 8;
constexpr int kMeasureSeconds = 10;

// utime + stime of the process in ms, or a negative number when it is gone.
double cpu_ms(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return -1;
    // The command name may hold blanks: the fields go on after its closing parenthesis.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 3 && field == "Z") return -1;
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void end_program(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void BM_Idle(benchmark::State& state)
{
    char home[] = "/tmp/lumisel-idle-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        state.SkipWithError("no settings folder");
        return;
    }
    double used = -1;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("LUMISEL_HOME", home, 1);
            std::freopen("/dev/null", "w", stdout);
            execl(LUMISEL_PROGRAM, LUMISEL_PROGRAM, "--headless", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        const double before = cpu_ms(pid);
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double after = cpu_ms(pid);
        end_program(pid);
        if (before < 0 || after < 0) {
            state.SkipWithError("the program ended by itself");
            break;
        }
        used = after - before;
    }
    std::system((std::string("rm -rf ") + home).c_str());
    if (used < 0) return;
    state.counters["cpu_in_10s_ms"] = used;
    state.counters["percent_of_core"] = used / (kMeasureSeconds * 10.0);
}
BENCHMARK(BM_Idle)->Name("idle/ours_program")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
