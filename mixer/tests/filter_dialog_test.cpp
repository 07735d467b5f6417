// The filter window on the headless desktop over the shell's classic layer, with filters in
// the registry that load through a stand-in wrapper library.
#include "mixer/filter_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_system_links.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/drawing/draw_port.h"
#include "mixer/dx_filters.h"
#include "mixer/mixer_device.h"
#include "mixer/tests/host_fixture.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/window_pos.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace {

namespace reg = plat::reg;

// Registers a filter with one audio input pin and one audio output pin. The number n becomes the
// first part of the id in hexadecimal, so n = 12 gives 0000000C; each filter of a test needs its
// own n, or it would overwrite another's keys.
void add_mono_filter(int n, const std::string& name)
{
    char id[40];
    std::snprintf(id, sizeof id, "{%08X-0000-0000-0000-000000000001}", n);
    reg::KeyRef k;
    reg::create(reg::classes_root, std::string("Filter\\") + id, reg::Access::ReadWrite, &k);
    reg::close(k);
    reg::create(reg::classes_root, std::string("CLSID\\") + id, reg::Access::ReadWrite, &k);
    // The name is the key's default value, and its stored size includes the ending zero.
    reg::set(k, "", reg::Type::Text, name.c_str(), uint32_t(name.size() + 1));
    reg::close(k);
    // Each pin gets a key for the audio type and a Direction value, 0 for the input and 1 for the
    // output. Creating the deep Types key first also creates the pin's key on the way, which is
    // then opened for the value.
    for (auto [pin, direction] : {std::pair{"In", 0u}, {"Out", 1u}}) {
        reg::create(reg::classes_root, std::string("CLSID\\") + id + "\\Pins\\" + pin + "\\Types\\" +
                                           plat::filters::kAudioMajorType,
                    reg::Access::ReadWrite, &k);
        reg::close(k);
        reg::create(reg::classes_root, std::string("CLSID\\") + id + "\\Pins\\" + pin, reg::Access::ReadWrite, &k);
        reg::set(k, "Direction", reg::Type::Dword, &direction, 4);
        reg::close(k);
    }
}

// The warning handler and the tests share this list. It outlives a single test, so SetUp clears
// it.
std::vector<std::string>& warnings_seen()
{
    static std::vector<std::string> seen;
    return seen;
}

class FilterDialogTest : public toolkittest::ToolkitTest {
protected:
    void SetUp() override
    {
        // The memory store comes before anything that may read or write the registry, so the
        // made-up filters stay out of real settings and start from nothing in each test.
        ASSERT_TRUE(reg::use_memory_store());
        toolkittest::ToolkitTest::SetUp();
        ASSERT_TRUE(plat::test::register_virtual_module({"quartz.dll", {}, {}, {}, {}}));
        reset_audio_system_links();
        warnings_seen().clear();
        audio_system_links.show_warning = [](const char* text) { warnings_seen().push_back(text); };
        char name[] = "/tmp/filter_dialog_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        std::filesystem::create_directories(folder / "OrbPlugIns");
        // The wrapper library: a plug-in library that answers for every filter.
        peers.program = plat::fs::host_to_windows((folder / "lumisel").string()).value();
        // The dialog keeps its last frame beyond its own life, so a fixed one is set here;
        // otherwise a test that moves the window would change where the next one opens.
        AFXFilterDialog::setRememberedFrame(URect(200, 200, 500, 600));
    }
    void TearDown() override
    {
        // Closing is finished by the message loop, so the queue is run empty before the host and
        // the filters the window shows are freed.
        if (AFXFilterDialog* open = AFXFilterDialog::open()) {
            open->close();
            plat::win::pump_until_idle();
        }
        host.reset();
        if (mixer != nullptr) mixer->release();
        // The global would otherwise point at the released device when the next test begins.
        mixer_device = nullptr;
        dx_free_filters();
        plat::test::unregister_virtual_module("quartz.dll");
        reset_audio_system_links();
        std::filesystem::remove_all(folder);
        toolkittest::ToolkitTest::TearDown();
    }
    // The wrapper library: a plug-in library that answers for every filter (sends take a
    // mono one, masters and inserts a stereo one).
    void start(const char* wrapper = "Stereo22")
    {
        // Whichever module is chosen, its copy is named Filterhost.Dll, the name under which the
        // wrapper is looked for.
        std::filesystem::copy_file(std::string(HOST_TEST_MODULES) + "/" + wrapper + "/" + wrapper + ".dll",
                                   folder / "OrbPlugIns" / "Filterhost.Dll");
        // Tests that need filters add them to the registry before calling start, so that the host
        // finds them when it is made.
        host = std::make_unique<ANEffectHost>(&peers, nullptr);
        mixer = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
        mixer_device = mixer;
    }
    // Looks a filter up by its exact name. The list ends at the first null entry, and an unknown
    // name gives null.
    FilterhostFilter* filter(const char* name)
    {
        for (int i = 0; dx_filter_at(i) != nullptr; ++i)
            if (std::strcmp(dx_filter_at(i)->name(), name) == 0) return dx_filter_at(i);
        return nullptr;
    }
    AFXFilterDialog* openDialog()
    {
        // A function that returns a value cannot use ASSERT, so a failed opening is only recorded
        // here and the caller checks the returned pointer.
        EXPECT_EQ(dx_open_filter_dialog(dx_filter_list()), 1);
        plat::win::pump_until_idle();
        return AFXFilterDialog::open();
    }
    // A click with the given buttons (1 left, 4 right) in a cell of the window's matrix.
    void click(AFXFilterDialog* dialog, int32_t buttons, int32_t column, int32_t row)
    {
        UMatrixClient* client = dialog->matrix()->getMatrixClient();
        UDrawPort port(client);
        // The cell handler gets no button argument and takes the buttons from the controller. They
        // are set just for this call and cleared again, so a later event does not see a button
        // held down.
        the_controller->setMessageButtons(buttons);
        dialog->definition()->clickCell(port, URect(0, 0, 14, 16), column, row, false);
        the_controller->setMessageButtons(0);
    }

    std::filesystem::path folder;
    TestPeers peers;
    std::unique_ptr<ANEffectHost> host;
    ORBMixerDevice* mixer = nullptr;
};

TEST_F(FilterDialogTest, WithoutFiltersOnlyTheWarningShows)
{
    start();
    EXPECT_EQ(dx_open_filter_dialog(dx_filter_list()), 0);
    EXPECT_EQ(AFXFilterDialog::open(), nullptr);
    EXPECT_EQ(warnings_seen(), (std::vector<std::string>{"No DirectX Plugin found."}));
}

TEST_F(FilterDialogTest, CountsAndListsTheSlotsThatHoldAFilter)
{
    add_mono_filter(1, "Echo Filter");
    add_mono_filter(2, "Other Filter");
    start();
    const int32_t echo = host->findScannedPlugin("Echo Filter");
    ASSERT_GE(echo, 0);
    ASSERT_GE(host->loadMasterEffect(0, echo), 0);
    ASSERT_GE(host->loadInsert(2, 0, echo), 0);
    // Slots are numbered from 0 in the calls and from 1 in the texts: master slot 0 reads 01, and
    // slot 0 of insert channel 2 reads Channel 03, Slot 01.
    EXPECT_EQ(dx_filter_slots(filter("Echo Filter")),
              (std::vector<std::string>{"Master FX 01", "Insert FX Channel 03, Slot 01"}));
    EXPECT_EQ(dx_filter_usage(filter("Echo Filter")), 2);
    EXPECT_EQ(dx_filter_usage(filter("Other Filter")), 0);
    EXPECT_TRUE(dx_filter_slots(filter("Other Filter")).empty());

    AFXFilterDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->getName().getText(), "DirectX PlugIns");
    EXPECT_EQ(dialog->matrix()->getRowCount(), 2);
    EXPECT_EQ(dialog->definition()->filterAt(0), filter("Echo Filter"));
    EXPECT_EQ(filter("Echo Filter")->usageCount(), 2) << "counted when the window opens";
    EXPECT_EQ(dx_open_filter_dialog(dx_filter_list()), 1);
    EXPECT_EQ(AFXFilterDialog::open(), dialog) << "one window";

    // Switching a loaded filter off keeps it loaded and takes it out of the plug-in menus.
    click(dialog, 1, 0, 0);
    EXPECT_EQ(filter("Echo Filter")->use(), 0);
    EXPECT_NE(host->masterEffect(0), nullptr);
    char name[64];
    // The switched-off filter is skipped, not left as a gap: Other Filter moves up to entry 0 and
    // entry 1 is already past the end.
    ASSERT_NE(host->pluginListEntry(0, name, kDirectXPlugin, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "Other Filter");
    EXPECT_EQ(host->pluginListEntry(1, name, kDirectXPlugin, nullptr, nullptr), 0);
    click(dialog, 1, 2, 0);
    EXPECT_EQ(filter("Echo Filter")->use(), 0) << "only the use column toggles";
    click(dialog, 1, 0, 0);
    EXPECT_EQ(filter("Echo Filter")->use(), 1);
    click(dialog, 1, 0, 5);   // past the last row: nothing
}

TEST_F(FilterDialogTest, TheIdleWalkRefreshesTenRowsAPass)
{
    // Twelve filters, Filter A to Filter L, make rows 0 to 11. The last one lies beyond the ten
    // rows of a first pass.
    for (int i = 0; i < 12; ++i) add_mono_filter(i + 1, "Filter " + std::string(1, char('A' + i)));
    // A send slot takes a mono effect, hence the wrapper with one input.
    start("Mono12");
    AFXFilterDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    FilterhostFilter* last = dx_filter_at(11);
    ASSERT_STREQ(last->name(), "Filter L");
    ASSERT_GE(host->loadSendEffect(1, host->findScannedPlugin("Filter L")), 0);
    // The slot list is worked out on the spot, while usageCount() is a stored number that changes
    // only when the walk reaches the row. That is why the two disagree until the second idle call.
    EXPECT_EQ(dx_filter_slots(last), (std::vector<std::string>{"Channel FX 02"}));
    dialog->idle();
    EXPECT_EQ(last->usageCount(), 0) << "rows 0 to 9 in the first pass";
    dialog->idle();
    EXPECT_EQ(last->usageCount(), 1);
    // The second pass covered rows 10 and 11 and ended the walk. The third therefore does rows 0
    // to 9 and leaves the old count on row 11, and the fourth corrects it.
    host->unloadEffect(host->sendOrMasterEffect(1));
    dialog->idle();
    EXPECT_EQ(last->usageCount(), 1) << "the walk starts again at the first row";
    dialog->idle();
    EXPECT_EQ(last->usageCount(), 0);
}

TEST_F(FilterDialogTest, RemembersItsSizeAndClosesOnReturn)
{
    add_mono_filter(1, "Echo Filter");
    start();
    AFXFilterDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    URect limits;
    dialog->getSizeLimits(limits);
    const int32_t width = dialog->getFrame().width();
    // The smallest and largest widths are both the present one, so only the height can be changed,
    // between 150 and 1000.
    EXPECT_EQ(limits, URect(width, 150, width, 1000));
    const URect before = dialog->getFrame();
    ASSERT_TRUE(plat::win::move_window(dialog->getHWND(), 10, 20, before.width(), 600, true));
    plat::win::pump_until_idle();
    EXPECT_EQ(dialog->getFrame().height(), 600);

    EXPECT_TRUE(dialog->keyDown(UKeyStroke(0, 4, 0)));
    plat::win::pump_until_idle();
    EXPECT_EQ(AFXFilterDialog::open(), nullptr);

    // This is a new window; its height and position come from the frame remembered when the first
    // one closed.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getFrame().height(), 600);
    EXPECT_EQ(dialog->getFrame().left, 10);
    EXPECT_EQ(dialog->getFrame().top, 20);
    // Freeing the filters empties the window rather than leaving it pointing at them.
    dx_free_filters();
    EXPECT_EQ(dialog->matrix()->getRowCount(), 0);
    EXPECT_EQ(dialog->definition()->filterAt(0), nullptr);
    // An idle pass over the emptied window must cope with having no rows and must not reach for
    // the freed filters.
    dialog->idle();
}

}  // namespace
