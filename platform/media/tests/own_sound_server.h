#pragma once
// A sound server of the test's own for the real-time runs: pulseaudio in a folder of the
// test's (its own runtime folder, null sinks, the local socket only, no network), this process
// pointed at it, and a recorder (parec) on a sink's monitor whose raw frames are gathered as
// they come. Each start answers an empty text, or why the server or recorder is not there
// (for the test to skip with).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/process.h"

namespace own_sound_server {

// A child process of the test, ended by its id.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }
    void end() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // Waits for the child to end by itself, at most `ms`; true when it did.
    bool waitEnd(uint32_t ms) {
        for (uint32_t waited = 0; pid > 0; waited += 20) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            if (waited >= ms) return false;
            plat::sleep_ms(20);
        }
        return true;
    }
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
};

// Starts `argv` with this environment; stdout and stderr go to the descriptors given.
inline pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out,
                       int err) {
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

// The last 600 characters of a log.
inline std::string tail(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    // Starts the server in `folder` (made if missing) with null sinks of these names at `rate`,
    // stereo 16-bit; the first is the default sink and its monitor the default source. Points
    // this process's sound-server clients at it.
    std::string start(const std::filesystem::path& folder, uint32_t rate,
                      const std::vector<std::string>& sinks = {"lumisel_null"}) {
        const std::string server = plat::sys::find_on_path("pulseaudio");
        if (server.empty() || plat::sys::find_on_path("parec").empty())
            return "the sound server (pulseaudio) or its recorder (parec) is not installed";
        folder_ = folder;
        std::filesystem::create_directories(folder_);
        socket_ = folder_ / "native";
        {
            std::ofstream script(folder_ / "server.pa");
            for (const std::string& sink : sinks)
                script << "load-module module-null-sink sink_name=" << sink << " rate=" << rate
                       << " channels=2 format=s16le\n";
            script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_.string() << "\n"
                   << "set-default-sink " << sinks.front() << "\n"
                   << "set-default-source " << sinks.front() << ".monitor\n";
            for (const std::string& sink : sinks) script << "set-sink-volume " << sink << " 65536\n";
            std::ofstream client(folder_ / "client.conf");
            client << "autospawn = no\n";
        }
        // Its own home and runtime folders; no daemon, no idle exit, no real-time scheduling.
        // A server run by root warns that it is meant for users and runs all the same.
        env_ = {"PATH=/usr/bin:/bin", "HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + folder_.string(),
                "PULSE_RUNTIME_PATH=" + (folder_ / "pulse").string(), "PULSE_SERVER=unix:" + socket_.string(),
                "PULSE_CLIENTCONFIG=" + (folder_ / "client.conf").string()};
        const int log = open((folder_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        child_.pid = spawnWith({server, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                "--realtime=no", "--high-priority=no", "--log-target=stderr", "-F",
                                (folder_ / "server.pa").string()},
                               env_, log, log);
        close(log);
        for (int i = 0; i < 100 && child_.running() && !std::filesystem::exists(socket_); ++i) plat::sleep_ms(50);
        if (!child_.running() || !std::filesystem::exists(socket_))
            return "the sound server did not start: " + tail(folder_ / "server.log");
        setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (folder_ / "client.conf").c_str(), 1);
        pointed_ = true;
        return "";
    }

    void stop() {
        if (pointed_) {
            unsetenv("PULSE_SERVER");
            unsetenv("PULSE_CLIENTCONFIG");
            pointed_ = false;
        }
        child_.end();
    }

    // The environment a client process of this server gets.
    const std::vector<std::string>& env() const { return env_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_, socket_;
    std::vector<std::string> env_;
    Child child_;
    bool pointed_ = false;
};

// parec on a source of the server (a sink's monitor), stereo 16-bit at `rate`.
class Recorder {
public:
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() { stop(); }

    // Starts the recorder and waits until it streams; empty when it does.
    std::string start(const Server& server, const std::string& source, uint32_t rate) {
        log_ = server.folder() / "recorder.log";
        int pipe_[2];
        if (pipe(pipe_) != 0) return "no pipe";
        const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        child_.pid = spawnWith({plat::sys::find_on_path("parec"), "--device=" + source, "--raw", "--format=s16le",
                                "--rate=" + std::to_string(rate), "--channels=2", "--latency-msec=10"},
                               server.env(), pipe_[1], log);
        close(log);
        close(pipe_[1]);
        if (child_.pid <= 0) {
            close(pipe_[0]);
            return "the recorder did not start";
        }
        reader_ = std::thread([this, fd = pipe_[0]] {
            uint8_t chunk[4096];
            for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
                std::lock_guard lock(mutex_);
                if (bytes_.empty()) firstBytesMs_ = plat::clock_ms();
                bytes_.insert(bytes_.end(), chunk, chunk + n);
            }
            close(fd);
        });
        for (int i = 0; i < 100 && size() == 0; ++i) plat::sleep_ms(50);
        return size() ? "" : "the recorder does not stream: " + tail(log_);
    }

    // Ends the recorder; what it recorded stays.
    void stop() {
        child_.end();
        if (reader_.joinable()) reader_.join();
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        return bytes_.size();
    }
    // The frames recorded so far as interleaved samples.
    std::vector<int16_t> samples() {
        std::lock_guard lock(mutex_);
        std::vector<int16_t> out(bytes_.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int16_t>(bytes_[2 * i] | bytes_[2 * i + 1] << 8);
        return out;
    }
    // The clock when the first bytes came.
    uint32_t firstBytesMs() const { return firstBytesMs_; }
    std::string logTail() const { return tail(log_); }

private:
    Child child_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    std::atomic<uint32_t> firstBytesMs_{0};
    std::filesystem::path log_;
};

}  // namespace own_sound_server
