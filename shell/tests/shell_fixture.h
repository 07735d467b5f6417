#pragma once
// A program folder for the shell's tests: a temporary folder that holds the English language
// module and a video monitor module file, named as the program's own folder; the edition
// library as a module of the process's tables; a headless desktop; message boxes answered at
// once and logged. The shell's program-wide state is put back after each test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "framework/core/message_box.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/media/midi/midi.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/win.h"
#include "edition/edition_exports.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/start/main_loop.h"
#include "shell/start/pending_services.h"
#include "song/model/midi_input_queue.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"

namespace shellstart {

namespace fs = std::filesystem;
namespace pw = plat::win;

struct Box {
    std::string text;
    std::string caption;
    uint32_t flags;
};

inline std::vector<Box>& shown_boxes()
{
    static std::vector<Box> b;
    return b;
}
// The answer the next boxes get (0: the default button).
inline int& box_answer()
{
    static int answer = 0;
    return answer;
}

class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("shell-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter()));
        fs::create_directories(folder_ / "home");
        setenv("LUMISEL_HOME", (folder_ / "home").c_str(), 1);
        fs::copy_file(fs::path(LUMISEL_BIN_DIR) / "lumiseleng", folder_ / "lumiseleng");
        fs::copy_file(fs::path(LUMISEL_BIN_DIR) / "clipview.dll", folder_ / "clipview.dll");
        fs::copy_file(fs::path(LUMISEL_BIN_DIR) / "clipview_.ENG", folder_ / "clipview_.ENG");
        windows_folder_ = *plat::fs::host_to_windows(folder_.string());
        if (windows_folder_.back() != '\\')
            windows_folder_ += '\\';
        set_program_file_name((windows_folder_ + "lumisel").c_str());
        set_instance_name("");
        plat::register_system_module(kEditionLibraryName, *plat::fs::host_to_windows(EDITION_LIBRARY));
        shown_boxes().clear();
        box_answer() = 0;
        pw::set_message_box_responder([](const pw::MessageBoxRequest& request) {
            shown_boxes().push_back({request.text, request.caption, request.flags});
            if (box_answer() != 0)
                return box_answer();
            return (request.flags & pw::Mb::TypeMask) == pw::Mb::YesNo ? pw::Id::Yes : pw::Id::Ok;
        });
        set_question_responder([](int16_t, const std::string& message, const std::string (&)[3]) -> int16_t {
            shown_boxes().push_back({message, program_title(), pw::Mb::YesNo});
            return box_answer() == pw::Id::No || box_answer() == pw::Id::Cancel ? 2 : 1;
        });
        clear_service_trace();
        reset_midi_input_queue();
        // One MIDI output, as a machine with a synthesizer has: a start without one says so.
        plat::midi::OutCaps synth;
        synth.name = "Synth";
        plat::midi::test::set_devices({synth}, {});
        ASSERT_TRUE(pw::start_headless());
    }

    void TearDown() override
    {
        pw::set_message_box_responder({});
        set_question_responder({});
        pw::reset_desktop();
        forget_all_windows();
        shell_hooks = {};
        frame_window = {};
        mdi_client = {};
        reset_midi_input_queue();
        plat::midi::test::set_devices({}, {});
        release_language_texts();
        plat::register_system_module(kEditionLibraryName, "");
        set_program_file_name(nullptr);
        set_instance_name(kInstanceMutex);
        set_program_title(nullptr);
        plat::sys::set_locale_override(std::nullopt);
        // A file store in the folder would write it again at exit: the registry lets it go.
        if (plat::reg::process_registry()->file_path().rfind(folder_.string(), 0) == 0)
            plat::reg::use_memory_store();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static int& counter()
    {
        static int n = 0;
        return n;
    }

    // Whether a box with this text part was shown.
    static bool box_shown(const std::string& part)
    {
        for (const Box& b : shown_boxes())
            if (b.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    fs::path folder_;
    std::string windows_folder_;
};

}  // namespace shellstart
