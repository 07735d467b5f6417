#pragma once
// A program folder for the shell's tests: a temporary folder that holds the English language
// module and a video monitor module file, named as the program's own folder; the edition
// library as a module of the process's tables; a headless desktop; message boxes answered at
// once and logged. The shell's program-wide state is put back after each test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "edition/edition_exports.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/start/edition_link.h"
#include "shell/start/main_loop.h"
#include "shell/start/pending_services.h"
#include "song/files/song_file.h"
#include "song/model/midi_input_queue.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"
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
        // a run that crashed under the same process number left its folder behind
        fs::remove_all(folder_);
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
        // The sequencer's start registers with the real-time extension, which opens the MIDI
        // devices; its stop leaves it. The shell's tests start without the sequencer layer.
        sequencer_entries_ = sequencer_entries;
        sequencer_entries.start = [] {
            std::strcpy(sequencer_client().name, "SEQ");
            sequencer_key() = int16_t(MEM(0, &sequencer_client()));
        };
        sequencer_entries.stop = []() -> int16_t {
            if (sequencer_key() > 0) MEM(1, int(sequencer_key()));
            sequencer_key() = 0;
            return 1;
        };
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
        // A start leaves its classes registered under its instance, as a process keeps them
        // until it ends; the next test starts as a fresh process, with none and no instance.
        unregister_window_classes();
        program_instance = 0;
        pw::reset_desktop();
        forget_all_windows();
        shell_hooks = {};
        frame_window = {};
        mdi_client = {};
        reset_midi_input_queue();
        // A run of the program leaves its songs and their memory to the process's end.
        clear_song();
        current_arrangement = -1;
        free_song_memory();
        sequencer_entries.stop();
        sequencer_entries = sequencer_entries_;
        // The extension lists the devices once a process: the next test's devices are new ones.
        keld::forget_midi_devices();
        plat::midi::test::set_devices({}, {});
        release_language_texts();
        // A start that failed after loading the edition library leaves it to the process's end.
        free_edition_library();
        plat::register_system_module(kEditionLibraryName, "");
        set_program_file_name(nullptr);
        set_instance_name(kInstanceMutex);
        set_program_title(nullptr);
        plat::sys::set_locale_override(std::nullopt);
        // The next test starts with an empty registry of its own (a file store in the folder
        // would also write it again at exit).
        plat::reg::use_memory_store();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static int& counter()
    {
        static int n = 0;
        return n;
    }
    static MemClient& sequencer_client()
    {
        static MemClient c{};
        return c;
    }
    static int16_t& sequencer_key()
    {
        static int16_t key = 0;
        return key;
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
    SequencerEntries sequencer_entries_{};
};

}  // namespace shellstart
