/*
 * Turns a Windows-style command line into a running host program with no shell in between.
 * win_exec cuts the line into words, translates the program word, converts the other words from
 * CP1252 to UTF-8 and passes them all to spawn. Failures come up from spawn as errno values, and
 * win_exec turns them into a last error and a small result number. Nothing is remembered between
 * calls; a detached thread for each started program outlives the call.
 */
#include "platform/base/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include "platform/base/error.h"
#include "platform/base/paths.h"

extern char** environ;

namespace plat::sys {

// Quotes group but do not split: a"b c"d is the single word ab cd. A bare pair of quotes gives an
// empty word, and a group left open runs to the end of the line.
std::vector<std::string> split_command_line(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t k = 0;
    while (true) {
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
        if (k >= line.size()) break;
        std::string word;
        bool quoted = false;
        while (k < line.size() && (quoted || (line[k] != ' ' && line[k] != '\t'))) {
            std::size_t backslashes = 0;
            while (k < line.size() && line[k] == '\\') {
                ++backslashes;
                ++k;
            }
            // The run of backslashes is counted first because the character after it decides its
            // meaning. Three and a quote give 3 / 2 = 1 backslash, and the odd one makes the quote
            // literal.
            if (k < line.size() && line[k] == '"') {
                word.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    word += '"';
                } else {
                    quoted = !quoted;
                }
                ++k;
            } else {
                word.append(backslashes, '\\');
                // The blank test is repeated because the backslashes just consumed may have been
                // the end of an unquoted word.
                if (k < line.size() && (quoted || (line[k] != ' ' && line[k] != '\t'))) word += line[k++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

int spawn(const std::vector<std::string>& argv, const std::string& folder)
{
    if (argv.empty() || argv[0].empty()) return EINVAL;
    // posix_spawn wants writable char pointers. Those in args point into this copy, so words must
    // not change until the call returns.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const bool path_given = words[0].find('/') != std::string::npos;
    const int failed = path_given ? posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ)
                                  : posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The posix_spawn calls return the error number itself, so errno is not consulted.
    if (failed != 0) return failed;
    // Nobody waits for the program: its exit is collected so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

std::string find_on_path(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos) return {};
    const char* path = getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        // An empty entry means the current folder: "/bin::/opt" tries /bin, then ".", then /opt.
        // An unset PATH tries only ".".
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

uint32_t win_exec(std::string_view command_line, int)
{
    const std::vector<std::string> words = split_command_line(command_line);
    if (words.empty()) {
        set_last_error(Error::FileNotFound);
        return 2;
    }
    std::string program = words[0];
    const bool path_given = program.find_first_of("\\/:") != std::string::npos;
    if (path_given) {
        const auto host = fs::host_path(program);
        // Only existence is tested here. A file that exists but may not be executed fails later in
        // spawn and gives 11, not 2.
        if (!host || ::access(host->c_str(), F_OK) != 0) {
            set_last_error(Error::FileNotFound);
            return 2;
        }
        program = *host;
    } else {
        program = fs::ansi_to_utf8(program);
    }
    std::vector<std::string> args{program};
    // Arguments change encoding only; a Windows path among them is not translated to a host path.
    for (std::size_t k = 1; k < words.size(); ++k) args.push_back(fs::ansi_to_utf8(words[k]));
    const int failed = spawn(args);
    if (failed != 0) {
        set_last_error(failed == ENOENT ? Error::FileNotFound : error_from_errno(failed));
        return failed == ENOENT ? 2 : 11;
    }
    return 33;
}

}  // namespace plat::sys
