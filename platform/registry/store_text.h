#pragma once
// The registry's text form: what the file store writes and what fixtures are written in.
// Meant to be read (and, with care, edited) by a person, and to keep every byte of every
// value exactly. Example:
//
//   lumisel-registry 1
//   [LocalMachine\Software\Korvanell\KELD\KELD]
//   "Preroll" text "120\0"
//   "Count" dword 42
//   "Config" binary 0a0b0c0d
//   "List" type 7 610000
//   end
//
// - The first line names the format and its version; the last line is "end", so a file cut
//   short is recognised. Blank lines and lines starting with '#' are ignored.
// - A key line is [Root\Name\Name] with Root one of LocalMachine, CurrentUser; the bytes
//   below 0x20, from 0x7F up, '%' and ']' in a name are written %HH. Every key has its own
//   line (a key line also creates missing parents); the value lines that follow belong to it.
// - A value line is "name" kind data. Quoted names and texts write '\' and '"' as \\ and \",
//   bytes below 0x20 and from 0x7F up as \0 \t \n \r or \xHH. Kinds: text (type 1) with a
//   quoted text holding all stored bytes, terminator included when stored; dword (type 4,
//   exactly 4 bytes, little-endian) as a decimal number; binary (type 3) and type <n> (any
//   other type, or a type 4 value of another size) as hex digits, two per byte.

#include <string>
#include <string_view>

#include "platform/registry/tree.h"

namespace plat::reg {

struct TextProblem {
    int line = 0;      // 1-based line of the fault
    std::string what;  // what is wrong, in words
};

std::string format_store(const Tree& tree);

// Fills `out` (a fresh tree) from the text; false with the first fault in `problem`.
bool parse_store(std::string_view text, Tree& out, TextProblem& problem);

}  // namespace plat::reg
