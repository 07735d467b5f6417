// The Metronome and Synchronization dialogs (templates 1005 and 1024 of the English module) on
// the headless desktop, worked with scripted mouse and keys as a user works them: a press on
// a value field or a popup list runs its entry or its menu, and the item takes the choice.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "platform/base/clock.h"
#include "platform/media/midi/midi.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"
#include "shell/dialogs/click_settings.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/start/shell_state.h"
#include "shell/tests/dialogs/dialog_desktop.h"
#include "song/files/song_file.h"

namespace {

namespace pw = plat::win;

// What the test does once the dialog is up (the window layer's after-create hook).
std::function<void(ChildWindow*)> g_when_up;
void (*g_after_create)(ChildWindow*) = nullptr;

class SetupDialogs : public DialogDesktopTest {
protected:
    void SetUp() override
    {
        DialogDesktopTest::SetUp();
        std::strcpy(client_.name, "SETUP");
        key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        keld::forget_midi_devices();
        plat::midi::OutCaps first, second;
        first.name = "Synth";
        first.technology = plat::midi::kTechMidiPort;
        second.name = "Expander";
        second.technology = plat::midi::kTechMidiPort;
        plat::midi::test::set_devices({first, second}, {});
        keld::list_midi_devices();
        ASSERT_GE(keld::device_driver_count(), 1);
        ASSERT_GE(keld::device_driver(0)->outputs, 2);
        ports_[0] = uint8_t(keld::device_driver(0)->slot << 4);
        ports_[1] = uint8_t(ports_[0] | 1);
        reset_song_settings();
        ShellEventLinks links = shell_event_links();
        g_after_create = links.after_create;
        links.after_create = [](ChildWindow* w) {
            if (g_after_create != nullptr)
                g_after_create(w);
            if (g_when_up) {
                auto run = std::move(g_when_up);
                g_when_up = nullptr;
                run(w);
            }
        };
        set_shell_event_links(links);
    }
    void TearDown() override
    {
        g_when_up = nullptr;
        pw::script_clear();
        TM(1);
        TM(30, 0u, 0u);
        TM(28, 0, 0, 0);
        TM(29, 0, 0, 0);
        TM(25, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        TM(24, 1);
        TM(43, 0);
        click_links() = ClickLinks{};
        sync_links() = SyncLinks{};
        reset_song_settings();
        keld::forget_midi_devices();
        plat::midi::test::set_devices({}, {});
        MEM(1, int(key_));
        DialogDesktopTest::TearDown();
    }

    // The middle of an item's control on the screen.
    static pw::Point middle(ChildWindow* w, int16_t id)
    {
        const pw::Rect r = pw::window_rect(item_window(w, id));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // A script of user steps, each a little after the one before, from now on.
    struct Script {
        uint32_t at = plat::clock_ms() + 20;
        void click(pw::Point p)
        {
            pw::script_click(at, p);
            at += 150;
        }
        void double_click(pw::Point p)
        {
            pw::script_click(at, p);
            pw::script_click(at + 60, p);
            at += 300;
        }
        void key(uint16_t vk)
        {
            pw::script_key(at, vk, true);
            pw::script_key(at + 5, vk, false);
            at += 100;
        }
        void text(const char* typed)
        {
            pw::script_text(at, typed);
            at += 100 + 5 * uint32_t(std::strlen(typed));
        }
        // A popup list's menu entry, the entry-th from the top with the arrow keys (the
        // menu opens with nothing under the keys).
        void choose(pw::Point list, int entry)
        {
            click(list);
            for (int i = 0; i < entry; ++i)
                key(pw::Vk::Down);
            key(pw::Vk::Return);
        }
    };

    MemClient client_{};
    int16_t key_ = 0;
    uint8_t ports_[2] = {};
};

TEST_F(SetupDialogs, TheMetronomesNoteFieldTakesATypedNoteAndItsOutputListAChosenPort)
{
    uint8_t* r = song_settings.click;
    const uint8_t usual[] = {1, 1, 2, 0, 120, 65, 1, 9, 0, 37, 64, 37, 64, 2};
    std::memcpy(r, usual, sizeof usual);
    r[kClickPort] = ports_[0];
    g_when_up = [](ChildWindow* w) {
        Script s;
        // The bar's first beat: a double click types the note; the output: the next port.
        s.double_click(middle(w, 90));
        s.text("76");
        s.key(pw::Vk::Return);
        s.choose(middle(w, 140), 2);
        s.click(middle(w, 1));
    };
    click_dialog();
    EXPECT_EQ(modal_dialogs, nullptr);
    EXPECT_EQ(r[kClickBarNote], 76);
    EXPECT_EQ(r[kClickBeatNote], 37) << "the other note field stays";
    EXPECT_EQ(r[kClickPort], ports_[1]);
    const TmTimeRecord& t = time_record();
    EXPECT_EQ(t.midiClickBar, 0x99u | 76u << 8 | 64u << 16 | uint32_t(ports_[1]) << 24)
        << "the dialog applies the change at once";
}

TEST_F(SetupDialogs, TheSynchronizationsListsTakeTheFrameRateAndTheTimeCodeOutputChosen)
{
    SyncSetupRecord& sync = sync_setup_record();
    TM(24, 0);  // 24 fps, the first entry
    g_when_up = [](ChildWindow* w) {
        Script s;
        s.choose(middle(w, 30), 2);   // "25 fps"
        s.choose(middle(w, 60), 2);   // past "none here": the first port
        s.click(middle(w, 1));
    };
    EXPECT_EQ(open_sync_setup(), 1);
    EXPECT_EQ(sync.frame_type, 1);
    EXPECT_EQ(time_record().frameType, 1);
    EXPECT_EQ(sync.timecode_out_on, 1);
    EXPECT_EQ(sync.timecode_out_port, ports_[0]);
}

}  // namespace
