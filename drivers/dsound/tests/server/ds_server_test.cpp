// The DirectSound driver's real-time run: one output port on the stand-in's sound-server
// backend, into a sound server that the test starts itself (its own runtime folder, a null
// sink, the local socket only). The host's halves, a 1 kHz sine at a level of its own in each
// half, are recorded from the sink's monitor and must come back sample for sample once the
// start is aligned. Skipped, with the reason, where the server or its recorder is missing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/ds_library.h"
#include "drivers/dsound/ds_output_port.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"

namespace dravdx::server_test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 8820;    // a half: 200 ms
constexpr int kHalves = 12;

struct Child {
    pid_t pid = -1;
    ~Child() { end(); }
    void end() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
};

pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int e = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return e == 0 ? pid : -1;
}

std::string tail(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

// Frame n of the host's output: a 1 kHz sine (a quarter period ahead, so the first frame is
// not 0) at a level that differs from half to half, left positive and right negative.
int16_t hostSample(uint32_t n) {
    const double level = 4000.0 + 700.0 * (n / kFrames);
    return static_cast<int16_t>(std::lround(level * std::sin(2.0 * M_PI * 1000.0 * n / kRate + M_PI / 4)));
}

std::function<void(int32_t)> g_onHalf;
void onHalf(int32_t half, int32_t) { g_onHalf(half); }
const DravCallbacks kCallbacks{&onHalf, nullptr, nullptr, nullptr};

class DsOnSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string server = plat::sys::find_on_path("pulseaudio");
        recorder_ = plat::sys::find_on_path("parec");
        if (server.empty() || recorder_.empty())
            GTEST_SKIP() << "the sound server (pulseaudio) or its recorder (parec) is not installed";
        folder_ = fs::temp_directory_path() / ("dravdx-server-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        socket_ = folder_ / "native";
        {
            std::ofstream script(folder_ / "server.pa");
            script << "load-module module-null-sink sink_name=lumisel_null rate=" << kRate
                   << " channels=2 format=s16le\n"
                   << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_.string() << "\n"
                   << "set-default-sink lumisel_null\n"
                   << "set-sink-volume lumisel_null 65536\n";
            std::ofstream client(folder_ / "client.conf");
            client << "autospawn = no\n";
        }
        env_ = {"PATH=/usr/bin:/bin", "HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + folder_.string(),
                "PULSE_RUNTIME_PATH=" + (folder_ / "pulse").string(), "PULSE_SERVER=unix:" + socket_.string(),
                "PULSE_CLIENTCONFIG=" + (folder_ / "client.conf").string()};
        const int log = open((folder_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        server_.pid = spawnWith({server, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                 "--realtime=no", "--high-priority=no", "--log-target=stderr", "-F",
                                 (folder_ / "server.pa").string()},
                                env_, log, log);
        close(log);
        for (int i = 0; i < 100 && server_.running() && !fs::exists(socket_); ++i) plat::sleep_ms(50);
        if (!server_.running() || !fs::exists(socket_))
            GTEST_SKIP() << "the sound server did not start: " << tail(folder_ / "server.log");
        setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (folder_ / "client.conf").c_str(), 1);
        unsetenv("LUMISEL_DSOUND");
        const std::string module = fs::path(DSOUND_MODULE).parent_path().string();
        plat::set_system_folder(*plat::fs::host_to_windows(module) + "\\");
    }
    void TearDown() override {
        recorderChild_.end();
        if (reader_.joinable()) reader_.join();
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
        server_.end();
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    void startRecording() {
        int pipe_[2];
        ASSERT_EQ(pipe(pipe_), 0);
        const int log = open((folder_ / "recorder.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        recorderChild_.pid = spawnWith({recorder_, "--device=lumisel_null.monitor", "--raw", "--format=s16le",
                                        "--rate=" + std::to_string(kRate), "--channels=2", "--latency-msec=10"},
                                       env_, pipe_[1], log);
        close(log);
        close(pipe_[1]);
        ASSERT_GT(recorderChild_.pid, 0);
        reader_ = std::thread([this, fd = pipe_[0]] {
            uint8_t chunk[4096];
            for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
                std::lock_guard lock(mutex_);
                recorded_.insert(recorded_.end(), chunk, chunk + n);
            }
            close(fd);
        });
    }
    size_t recordedBytes() {
        std::lock_guard lock(mutex_);
        return recorded_.size();
    }

    std::string recorder_;
    fs::path folder_, socket_;
    std::vector<std::string> env_;
    Child server_, recorderChild_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<uint8_t> recorded_;
};

TEST_F(DsOnSoundServer, TheHostsHalvesComeBackSampleForSample) {
    PortList list;
    ASSERT_GE(DsEnumerator{}.enumeratePorts(kKindDsOutput, list, false), 1) << "the server lists no sink";
    DravPortRecord record = list.records[0];
    EXPECT_EQ(record.deviceFlags, 6);
    record.channelsInUse = 2;
    record.bufferCount = 2;
    record.bufferFrames = kFrames;
    std::strcpy(record.aliasName, record.deviceName);

    ASSERT_NO_FATAL_FAILURE(startRecording());
    for (int i = 0; i < 100 && recordedBytes() == 0; ++i) plat::sleep_ms(50);
    ASSERT_GT(recordedBytes(), 0u) << "the recorder does not stream: " << tail(folder_ / "recorder.log");

    BlockManager bm;
    ASSERT_EQ(bm.init(32), 0);
    DsOutputPort port(&record);
    port.blockManager = &bm;
    plat::Event* event = nullptr;
    ASSERT_EQ(port.open(0, 0, kRate, 2, &event), 0u);
    port.channelMask = 0b11;
    ASSERT_EQ(port.allocate(0), 0u);
    AllocateRequest host;
    host.channels = 2;
    host.blockCount = 2;
    host.blockFrames = kFrames;
    const uint8_t perEntry[1] = {2};
    ASSERT_EQ(bm.createHostBlockSet(host, 0, 1, perEntry), 0);
    uint32_t next = 0;
    auto fill = [&](uint16_t half) {
        for (uint32_t i = 0; i < kFrames; ++i, ++next) {
            bm.hostChannelBuffer(half, 0)[i] = hostSample(next);
            bm.hostChannelBuffer(half, 1)[i] = static_cast<int16_t>(-hostSample(next));
        }
    };
    fill(0);
    fill(1);
    std::atomic<int> calls{0};
    g_onHalf = [&](int32_t half) {
        ++calls;
        fill(static_cast<uint16_t>(half));
    };
    bm.callbacks = &kCallbacks;
    bm.activate(0, kKindDsOutput);
    ASSERT_EQ(port.resetBlocks(), 0u);
    ASSERT_EQ(port.prepare(), 0u);
    ASSERT_EQ(port.arm(1), 0u);
    ASSERT_TRUE(port.has(kPortArmed));
    ASSERT_EQ(port.start(1), 0u);
    // The buffer-switch thread: the port's event, then its bufferReady.
    std::atomic<bool> stop{false};
    auto switcher = plat::Thread::create("buffer switch", [&] {
        while (!stop) {
            if (event->wait(500) == plat::Wait::Signalled && !stop) port.bufferReady(0);
        }
        return 0;
    });
    ASSERT_NE(switcher, nullptr);
    const uint32_t began = plat::clock_ms();
    while (calls < kHalves && plat::clock_ms() - began < 20000) plat::sleep_ms(20);
    // Let the last filled halves play out before stopping.
    plat::sleep_ms(3 * kFrames * 1000 / kRate);
    stop = true;
    switcher->join();
    ASSERT_EQ(port.stop(), 0u);
    EXPECT_EQ(port.close(), 0u);
    ASSERT_GE(calls.load(), kHalves) << "the notifications stopped";
    plat::sleep_ms(300);
    recorderChild_.end();
    if (reader_.joinable()) reader_.join();

    std::vector<int16_t> samples(recorded_.size() / 2);
    std::memcpy(samples.data(), recorded_.data(), samples.size() * 2);
    size_t start = 0;
    while (start + 1 < samples.size() && samples[start] == 0 && samples[start + 1] == 0) start += 2;
    ASSERT_LT(start, samples.size()) << "nothing but silence was recorded";
    const uint32_t frames = static_cast<uint32_t>((samples.size() - start) / 2);
    const uint32_t wanted = (kHalves - 2) * kFrames;
    ASSERT_GE(frames, wanted) << "the recording ends early";
    uint32_t same = 0;
    for (uint32_t f = 0; f < wanted; ++f) {
        if (samples[start + 2 * f] != hostSample(f) || samples[start + 2 * f + 1] != -hostSample(f)) {
            ADD_FAILURE() << "frame " << f << " differs: " << samples[start + 2 * f] << " for " << hostSample(f);
            break;
        }
        ++same;
    }
    EXPECT_EQ(same, wanted);
}

}  // namespace
}  // namespace dravdx::server_test
