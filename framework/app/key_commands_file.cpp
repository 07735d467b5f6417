/*
 * Writes the command manager's key bindings as text and reads such text back into it. Export runs
 * file_text(), which builds each line with entry_line() and key_text(), and then
 * write_whole_file(). Import runs split_lines(), check_header() and apply_entries() in that order,
 * since each relies on what the one before has settled. apply_entries() works on a private copy of
 * the bindings and touches the manager only at its end, so an early return leaves the manager
 * unchanged.
 */
#include "framework/app/key_commands_file.h"

#include <cstdio>
#include <cstring>
#include <new>
#include "framework/app/command_manager.h"
#include "framework/core/controller.h"
#include "framework/core/file_stream.h"
#include "framework/core/file_system.h"
#include "framework/core/linked_list.h"
#include "framework/core/path.h"
#include "framework/core/string.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"

namespace KeyCommandsFile {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kTitleLine = "# Key Commands File";
constexpr const char* kVersionTag = "# Version:";
constexpr const char* kNoticeLine = "# Written by Lumisel: one line per command and key.";
constexpr const char* kDescriptionLine = "# Description : Category Command Key";
constexpr int32_t kCategoryColumn = 13;
constexpr int32_t kNameColumn = 20;

bool beginsWith(const std::string& line, const char* prefix)
{
    // A line shorter than the prefix compares as unequal, so short and empty lines need no check
    // of their own.
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The binding of a key code in the table, or null.
GKeyCommand* bindingIn(const CmLinkedList& table, int32_t code)
{
    for (int32_t i = 0; i < table.count(); ++i) {
        auto* binding = static_cast<GKeyCommand*>(table.at(i));
        if (binding->getKeyCode() == code)
            return binding;
    }
    return nullptr;
}

}  // namespace

std::string key_text(const UKeyStroke& key)
{
    static constexpr uint8_t kOrder[] = {UKeyStroke::kCaps, UKeyStroke::kCtrl, UKeyStroke::kMeta,
                                         UKeyStroke::kAlt, UKeyStroke::kShift};
    std::string text;
    for (uint8_t bit : kOrder) {
        if ((key.modifiers & bit) != 0)
            text += UController::modifierName(bit);
    }
    // A special key wins over the character. A code outside 1..kKeyCount falls through to the
    // character, of which only a to z are raised, whatever the locale.
    if (key.code >= 1 && key.code <= UKeyStroke::kKeyCount)
        text += UKeyStroke::keyName(key.code);
    else if (key.character > 0)
        text += char(key.character >= 'a' && key.character <= 'z' ? key.character - 'a' + 'A' : key.character);
    return text;
}

const char* dash_line()
{
    return "#-----------------------------------------------------";
}

std::string entry_line(const char* category, const char* name, const char* key)
{
    const int32_t categoryLength = int32_t(std::strlen(category));
    const int32_t nameLength = int32_t(std::strlen(name));
    std::string line;
    line.append("\"").append(category).append("\" ");
    // Padding fills a category up to 13 characters, so the command's opening quote lands at offset
    // 17: "File" takes 4 and gets 9 blanks. In the same way the key's quote lands at offset 41.
    // Longer texts are not cut; they push the rest of the line to the right.
    line.append(std::size_t(categoryLength < kCategoryColumn ? kCategoryColumn - categoryLength : 0), ' ');
    line.append(" \"").append(name).append("\" ");
    line.append(std::size_t(nameLength < kNameColumn ? kNameColumn - nameLength : 0), ' ');
    line.append(" \"").append(key).append("\"").append(kLineEnd);
    return line;
}

std::string file_text(const GCommandManager& manager)
{
    char version[64];
    std::snprintf(version, sizeof version, "%s %.1f%s", kVersionTag, kVersion, kLineEnd);
    std::string text;
    text.append(dash_line()).append(kLineEnd);
    text.append(kTitleLine).append(kLineEnd);
    text.append(version);
    text.append(kNoticeLine).append(kLineEnd);
    text.append(kDescriptionLine).append(kLineEnd);
    const CmLinkedList& categories = manager.getCategories();
    for (int32_t c = 0; c < categories.count(); ++c) {
        auto* category = static_cast<GCommandCategory*>(categories.at(c));
        const CmLinkedList& commands = category->getCommands();
        for (int32_t k = 0; k < commands.count(); ++k) {
            auto* command = static_cast<GCommand*>(commands.at(k));
            // The rule is drawn with the first command, so a category without commands leaves no
            // trace in the file.
            if (k == 0)
                text.append(dash_line()).append(kLineEnd);
            CmLinkedList keys;
            manager.keysOfCommand(command->getCategory().text(), command->getName().text(), keys);
            // A command without keys still gets a line, with an empty key. On import that line
            // counts as an entry and shows the command without a key.
            if (keys.count() == 0)
                text.append(entry_line(category->getName().text(), command->getName().text(), ""));
            for (int32_t i = 0; i < keys.count(); ++i) {
                const UKeyStroke key = static_cast<GKeyCommand*>(keys.at(i))->getKey();
                text.append(entry_line(category->getName().text(), command->getName().text(),
                                       key_text(key).c_str()));
            }
        }
    }
    text.append(dash_line()).append(kLineEnd);
    return text;
}

bool split_lines(const char* data, std::size_t size, std::vector<std::string>& lines)
{
    lines.clear();
    // Tested before any splitting, so a text with a zero byte leaves the list empty. An overlong
    // line is found later, with the lines before it already in the list.
    if (size > 0 && std::memchr(data, '\0', size) != nullptr)
        return false;
    std::size_t start = 0;
    while (start < size) {
        const char* from = data + start;
        const std::size_t left = size - start;
        std::size_t length = left;
        // The search starts at 1 because a line end needs two bytes; a lone CR or LF stays inside
        // its line. "ab\r\ncd" gives a line of 4 bytes and then "cd" with 2. The length compared
        // with kMaxLine includes the CR LF.
        for (std::size_t i = 1; i < left; ++i) {
            if (from[i] == '\n' && from[i - 1] == '\r') {
                length = i + 1;
                break;
            }
        }
        if (length > kMaxLine)
            return false;
        lines.emplace_back(from, length);
        start += length;
    }
    return true;
}

const char* check_header(const std::vector<std::string>& lines)
{
    // The first line is read and passed over; an empty read is no file.
    if (lines.size() < 2 || lines[0].empty() || !beginsWith(lines[1], kTitleLine))
        return kNotAFile;
    if (lines.size() < 3 || !beginsWith(lines[2], kVersionTag))
        return kBadVersion;
    float version = 0;
    // The last test catches "nan", which sscanf accepts and which passes the other comparisons.
    // Version 1.0 is taken, while 0 and 1.5 are refused.
    if (std::sscanf(lines[2].c_str(), "# Version: %f", &version) != 1 || version == 0.0f ||
        double(version) > kVersion || version != version)
        return kBadVersion;
    return nullptr;
}

Entry parse_entry(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    // For "File" "Open" "Ctrl+S" the five fields are File, blanks, Open, blanks and Ctrl+S, so the
    // texts sit at indexes 0, 2 and 4. With an empty key the two quotes count as one split and the
    // fifth field is the line end, which is cleared below.
    while (at < line.size() && fields.size() < 5) {
        const std::size_t quote = line.find('"', at);
        const std::size_t end = quote == std::string::npos ? line.size() : quote;
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    fields.resize(5);
    Entry entry{fields[0], fields[2], fields[4]};
    if (!entry.key.empty() && entry.key[0] == '\r')
        entry.key.clear();
    return entry;
}

int32_t apply_entries(GCommandManager& manager, const std::vector<std::string>& lines,
                      bool replace)
{
    // The table owns the copies, so they go with it on each early return.
    CmLinkedList table;
    table.setOwnsObjects(true);
    const CmLinkedList& current = manager.getKeyCommands();
    for (int32_t i = 0; i < current.count(); ++i) {
        auto* copy = new (std::nothrow) GKeyCommand(*static_cast<GKeyCommand*>(current.at(i)));
        if (copy == nullptr || !table.append(copy)) {
            delete copy;
            return 0;
        }
    }
    std::vector<MenuShow> shows;
    bool emptied = false;
    int32_t taken = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        if (beginsWith(lines[i], "#"))
            continue;
        const Entry entry = parse_entry(lines[i]);
        GCommand* command = manager.findCommand(entry.category.c_str(), entry.name.c_str());
        if (command == nullptr)
            continue;
        const UKeyStroke key(CmString(entry.key.c_str()));
        if (key.character < 0)
            continue;
        // A key whose text reads back as another, such as a '+' character written like the
        // keypad's "+", cannot be kept by the file and is passed over.
        if (!(UKeyStroke(CmString(key_text(key).c_str())) == key))
            continue;
        // The flag lets this happen once, at the first usable entry; later entries add to what the
        // earlier ones built.
        if (replace && !emptied) {
            table.removeAll();
            emptied = true;
        }
        // The character is lowered as the bindings store it.
        const UKeyStroke stored = GKeyCommand(nullptr, nullptr, key).getKey();
        // A key code keeps at most one binding, so when two lines name the same key, the later
        // line gets it. Both lines still count as taken.
        if (GKeyCommand* holder = bindingIn(table, stored.keyCode()))
            table.remove(holder);
        if (!key.isEmpty()) {
            auto* binding = new (std::nothrow) GKeyCommand(entry.category.c_str(), entry.name.c_str(), key);
            if (binding == nullptr || !table.append(binding)) {
                delete binding;
                return 0;
            }
        }
        // The command and the key are noted by value, not as a pointer to the binding, because a
        // later line may remove that binding from the table.
        shows.push_back({command, key});
        ++taken;
    }
    // Without a single usable entry the swap is left out, so even replace mode keeps the old
    // bindings.
    if (taken == 0)
        return 0;
    manager.replaceKeys(table);
    for (const MenuShow& show : shows)
        manager.showKeyInMenus(show.command, show.key);
    return taken;
}

bool write_whole_file(FNPath& target, const std::string& text)
{
    char full[plat::fs::kMaxPath];
    if (gFileSystem == nullptr || !target.getFullPath(full) || full[0] == '\0')
        return false;
    // The "~" is added to the full path, so the scratch file lies in the target's own folder and
    // the rename need not cross to another one.
    const std::string temporary = std::string(full) + "~";
    FNPath scratch(temporary.c_str(), FNPath::kFile);
    FFileStream* stream = gFileSystem->createFile(scratch, FFileStream::kRead | FFileStream::kWrite);
    if (stream == nullptr)
        return false;
    bool written = stream->writeBytes(text.data(), int32_t(text.size())) == int32_t(text.size());
    // close() stands first so that it runs even after a short write; its failure counts as a
    // failed write. The stream is closed and released before the file is moved.
    written = stream->close() && written;
    stream->release();
    if (written)
        written = plat::fs::move_file(temporary, full, plat::fs::MoveReplaceExisting);
    if (!written)
        plat::fs::remove_file(temporary);
    return written;
}

}  // namespace KeyCommandsFile
