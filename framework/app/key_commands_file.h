#pragma once
// The Key Commands File: a CR LF text file with every command of the command manager and its
// keys, one entry line per key ("Category" "Command" "Key", padded into columns), below a
// header that names the file and its version. The editor exports and imports it; this unit
// holds the format itself, free of dialogs, so that the reader can be checked on any bytes.
//
// A file is outside input. Reading takes the whole file first and builds the new bindings
// in a table of their own, which replaces the manager's only when every line has been read:
// a damaged file gives its refusal and leaves every binding as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "framework/core/key_stroke.h"

class CmString;
class FNPath;
class GCommand;
class GCommandManager;

namespace KeyCommandsFile {

constexpr double kVersion = 1.0;
// The line reader keeps at most this many characters of a line (its buffer less the zero).
constexpr std::size_t kMaxLine = 1023;
// Larger files are refused without being read: the program writes a few kilobytes.
constexpr std::size_t kMaxFileBytes = 1 << 20;

constexpr const char* kNotAFile = "This is not a Key Commands File!";
constexpr const char* kBadVersion = "Can not import this version of Key Commands File!";

// The text form of a key: the names of its modifiers (Caps, Ctrl, Meta, Alt, Shift, each
// with "+"), then its special key's name or else its character (1..127) in upper case. The
// empty key has the empty text; modifiers alone show only their names.
std::string key_text(const UKeyStroke& key);

// "#" and 53 minus signs.
const char* dash_line();

// The whole file for the manager's categories and commands, each line ending in CR LF.
std::string file_text(const GCommandManager& manager);
// One entry line (with its CR LF) for a command and the text of one of its keys.
std::string entry_line(const char* category, const char* name, const char* keyText);

// Splits the bytes into lines as the line reader reads them: each up to and including CR LF,
// the last one up to the end. False for a damaged text: a zero byte, or a line longer than
// kMaxLine characters.
bool split_lines(const char* data, std::size_t size, std::vector<std::string>& lines);

// Null when the first three lines make a Key Commands File of a version up to kVersion;
// otherwise the refusal text (kNotAFile or kBadVersion).
const char* check_header(const std::vector<std::string>& lines);

// The fields of an entry line: field 1, 3 and 5 of the line split at double quotes (runs of
// quotes count as one split, a leading one opens no field); a key field that begins with a
// carriage return is empty. Missing fields are empty.
struct Entry {
    std::string category;
    std::string name;
    std::string key;
};
Entry parse_entry(const std::string& line);

// What an import showed in the menus, in order: the command and the key (empty: none).
struct MenuShow {
    GCommand* command;
    UKeyStroke key;
};

// Reads the entry lines after the header (line 4 on; lines that begin with "#" are passed
// over) into a new table made from the manager's bindings, and puts it in their place. An
// entry for a command that does not exist is passed over. In replace mode the bindings are
// emptied before the first entry for an existing command. An entry's key is taken from the
// command that holds it and bound to the entry's command (an empty key binds nothing). A key
// text that reads as a character outside 1..127, which no key text can show, binds nothing
// and is passed over like an unknown command.
// The menu shows are made after the swap, in line order. Answers how many entries were
// taken.
int32_t apply_entries(GCommandManager& manager, const std::vector<std::string>& lines,
                      bool replace);

// Writes the text to a temporary file beside the target and renames it over the path
// once all of it is on disk: a failed write leaves the former file whole. Whether written.
bool write_whole_file(FNPath& target, const std::string& text);

}  // namespace KeyCommandsFile
