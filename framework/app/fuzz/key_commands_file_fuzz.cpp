// Fuzz target of the Key Commands File as the key-command editor imports it: the input is the
// file, read into a manager with the default commands and keys, replacing its bindings when
// the input's length is even and adding to them when odd. A refused file, or one that takes
// no entry, must leave the bindings as they were; no key may end up bound twice; and the
// bindings read must survive an export and an import into a copy: the two exports must match.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "framework/app/command_manager.h"
#include "framework/app/key_commands_file.h"
#include "framework/core/linked_list.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool eachKeyOnce(const GCommandManager& manager)
{
    const CmLinkedList& bindings = manager.getKeyCommands();
    for (int32_t i = 0; i < bindings.count(); ++i) {
        for (int32_t j = i + 1; j < bindings.count(); ++j) {
            if (static_cast<GKeyCommand*>(bindings.at(i))->getKeyCode() ==
                static_cast<GKeyCommand*>(bindings.at(j))->getKeyCode())
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > KeyCommandsFile::kMaxFileBytes)
        return 0;
    // The export of the default bindings, the same for every input: made once.
    static const std::string before = [] {
        auto* defaults = new GCommandManager();
        defaults->loadDefaultKeys();
        std::string text = KeyCommandsFile::file_text(*defaults);
        defaults->release();
        return text;
    }();
    auto* manager = new GCommandManager();
    manager->loadDefaultKeys();

    std::vector<std::string> lines;
    const char* bytes = reinterpret_cast<const char*>(data);
    int32_t taken = 0;
    if (KeyCommandsFile::split_lines(bytes, size, lines) && KeyCommandsFile::check_header(lines) == nullptr)
        taken = KeyCommandsFile::apply_entries(*manager, lines, size % 2 == 0);
    const std::string after = KeyCommandsFile::file_text(*manager);
    if (taken == 0)
        check(after == before);
    check(eachKeyOnce(*manager));

    std::vector<std::string> exported;
    check(KeyCommandsFile::split_lines(after.data(), after.size(), exported));
    check(KeyCommandsFile::check_header(exported) == nullptr);
    auto* copy = new GCommandManager(*manager);
    copy->clearKeys();
    copy->assignKey("Edit", "Undo", UKeyStroke('q', 0, 1));
    KeyCommandsFile::apply_entries(*copy, exported, true);
    check(KeyCommandsFile::file_text(*copy) == after);
    copy->release();
    manager->release();
    return 0;
}
