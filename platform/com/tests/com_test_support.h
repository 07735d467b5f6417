/*
 * Gives the COM tests temporary folders, a check for mapped modules and a way to run a child
 * process. TempFolder owns a host folder and hands out names in it in host or Windows form. The
 * run function starts a program with a controlled environment, collects its output through a pipe
 * and waits for it to end.
 */
#pragma once
// Helpers of the COM tests: the fixture modules' paths, temporary folders, and running the
// registration tool as a child process.

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/paths.h"

extern char** environ;

namespace com_test {

inline std::string windows_of(const std::string& host) { return plat::fs::host_to_windows(host).value_or("?"); }

// Whether the dynamic linker has the file mapped (asking does not map it).
inline bool mapped(const std::string& host) {
    void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen takes a reference even with RTLD_NOLOAD; without this dlclose the check
    // itself would keep the module mapped.
    if (h) dlclose(h);
    return h != nullptr;
}

// A fresh host folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/lumisel-com-XXXXXX";
        // mkdtemp writes the final name into pattern in place. On failure host_ stays empty, and
        // the destructor then removes nothing.
        host_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        if (!host_.empty()) std::filesystem::remove_all(host_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string host(const std::string& name = "") const { return name.empty() ? host_ : host_ + "/" + name; }
    std::string windows(const std::string& name) const { return windows_of(host(name)); }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // out before the path is returned.
        std::ofstream(host(name), std::ios::binary) << bytes;
        return windows(name);
    }

private:
    std::string host_;
};

struct Run {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

// Runs `argv` with LUMISEL_HOME set to `home` and LUMISEL_REGISTRY removed.
inline Run run(const std::vector<std::string>& argv, const std::string& home) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LUMISEL_HOME=", 13) != 0 && std::strncmp(*e, "LUMISEL_REGISTRY=", 17) != 0)
            env_text.emplace_back(*e);
    env_text.push_back("LUMISEL_HOME=" + home);
    std::vector<char*> env, args;
    // The pointers lead into the strings of env_text, so they are taken only once that vector has
    // stopped growing.
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (std::string& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    Run r;
    int pipe_fds[2];
    // The child's copies of both pipe ends close on exec; the dup2 copies at 1 and 2 do not
    // inherit the flag and stay open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never report the end of
    // the output.
    close(pipe_fds[1]);
    if (spawned == 0) {
        char buf[512];
        ssize_t n = 0;
        while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
        // Waiting comes after the output is drained: a child blocked on a full pipe would never
        // exit. A child ended by a signal leaves exit_code at -1.
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    }
    close(pipe_fds[0]);
    return r;
}

}  // namespace com_test
