#pragma once
// Starting other programs by command line, in the classic WinExec shape, without a shell:
// the first word is the program (a Windows path, or a bare name looked up on the host's
// PATH), the others are its arguments, split by the classic run-time rules. The started
// program runs on its own; the process collects its exit in the background.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::sys {

// Starts a program with these words, never through a shell: argv[0] is a host path, or a
// bare name looked up on the host's PATH; the other words reach it unchanged, one argument
// each. folder "" keeps the current working folder. 0 when it started, else an errno value.
int spawn(const std::vector<std::string>& argv, const std::string& folder = {});

// The host path of the executable file of that name on the host's PATH; empty when none.
std::string find_on_path(std::string_view name);

// Above 31 when the program started; 2 when it was not found, 11 when it could not be run.
uint32_t win_exec(std::string_view command_line, int show);

// The words of a command line: blanks separate them, double quotes group blanks into a word,
// a backslash before a quote escapes it (2n backslashes and a quote give n backslashes and
// start or end a group; 2n + 1 give n and a literal quote), other backslashes are kept.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace plat::sys
