/*
 * Tests the SoundFont device in two settings: over a table of fake manager functions, and over the
 * system's manager with real bank files and rendered sound. The shared fixture installs the
 * manager first, then starts the support, which makes a device for a synthesizer that opens. Calls
 * on the device go through the manager's table, and the fake ones record them in order, so a test
 * can check both the device's list and what the manager was asked. The device names banks by list
 * index and gives percussion as bank 128, whereas the fake manager files it under 0x8000.
 */
#include "devices/soundfont_device.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "devices/soundfont_panel.h"
#include "devices/soundfont_set.h"
#include "devices/studio.h"
#include "framework/core/locks.h"
#include "framework/core/string.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/views/string_list.h"
#include "framework/ui/windows/desktop.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/midi/midi.h"
#include "platform/media/soundfont/manager.h"
#include "platform/media/soundfont/synth.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "framework/app/drag_pack.h"
#include "platform/win/dnd/drag_drop.h"
#include "platform/win/tests/fixture.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace {

// A manager double: synthesizer 0 holds the banks below (names and paths by bank number,
// presets by bank and program); loads of a path containing "cut" answer the forced error.
struct FakeManager {
    // The index is the device number, and opens is read with the same index. The second
    // synthesizer refuses to open, so two are counted but one device is made.
    std::vector<std::string> synths = {"Synth A", "Synth B"};
    std::vector<bool> opens = {true, false};
    // A bank is in use exactly when it has an entry here. Keys are the manager's numbers, so
    // percussion is 0x8000.
    std::map<uint16_t, std::string> names;
    std::map<uint16_t, std::string> paths;
    std::map<std::pair<uint16_t, uint16_t>, std::string> presets;
    int32_t loadError = 1;
    // A log in call order, as "load 2 path" or "clear preset 1 5". Only the name, load, clear and
    // preset functions write to it.
    std::vector<std::string> calls;
};
// The table holds plain functions that cannot carry an object, so they reach the fixture's manager
// through this pointer. It is valid between installManager() and removeManager().
FakeManager* gFake = nullptr;

int32_t fakeCount(uint16_t* count)
{
    *count = uint16_t(gFake->synths.size());
    return 0;
}
int32_t fakeCaps(uint16_t device, sfman::DeviceCaps* caps)
{
    // Besides a known device number the caller must have put 102 in byte 0 before the call, or the
    // request fails.
    if (device >= gFake->synths.size() || caps->bytes[0] != 102)
        return 1;
    // The name is text at offset 22, at most 79 characters and the closing zero.
    std::snprintf(reinterpret_cast<char*>(caps->bytes + 22), 80, "%s", gFake->synths[device].c_str());
    return 0;
}
int32_t fakeOpen(uint16_t device) { return device < gFake->opens.size() && gFake->opens[device] ? 0 : 1; }
int32_t fakeClose(uint16_t) { return 0; }
int32_t fakeInUse(uint16_t, uint16_t* bank)
{
    // The answer is in the number, not in the result: an unused bank becomes 0xFFFF, a used one
    // keeps its number, and both return 0.
    if (gFake->names.count(*bank) == 0)
        *bank = 0xFFFF;
    return 0;
}
int32_t answer(sfman::TextRequest* request, const std::string& text)
{
    // Cuts the text to the caller's buffer, whose size includes the closing zero.
    std::snprintf(request->text, request->size, "%s", text.c_str());
    return 0;
}
// Has no bank in its arguments and answers with the name of bank 0.
int32_t fakeDeviceBankName(uint16_t, sfman::TextRequest* request)
{
    return gFake->names.count(0) != 0 ? answer(request, gFake->names[0]) : 1;
}
int32_t fakeBankName(uint16_t, sfman::BankPreset* key, sfman::TextRequest* request)
{
    // Percussion may be asked for as 128 or as 0x8000; both lead to the same entry. The log keeps
    // the number as it was asked.
    const uint16_t bank = key->bank == 128 ? 0x8000 : key->bank;
    gFake->calls.push_back("name " + std::to_string(key->bank));
    return gFake->names.count(bank) != 0 ? answer(request, gFake->names[bank]) : 1;
}
int32_t fakeLoad(uint16_t, sfman::BankPreset* key, sfman::TextRequest* request)
{
    const std::string path = request->text;
    // Logged before the failure is decided, so a refused load shows up in the calls too.
    gFake->calls.push_back("load " + std::to_string(key->bank) + " " + path);
    if (path.find("cut") != std::string::npos)
        return gFake->loadError;
    // The bank takes the file's name: "C:\banks\strings.sf2" becomes "strings.sf2". With no
    // backslash the search gives npos, and npos + 1 is 0, so the whole text is used.
    gFake->names[key->bank] = path.substr(path.find_last_of('\\') + 1);
    gFake->paths[key->bank] = path;
    return 0;
}
int32_t fakePath(uint16_t, sfman::BankPreset* key, sfman::TextRequest* request)
{
    return gFake->paths.count(key->bank) != 0 ? answer(request, gFake->paths[key->bank]) : 1;
}
int32_t fakeClear(uint16_t, sfman::BankPreset* key)
{
    gFake->calls.push_back("clear " + std::to_string(key->bank));
    // Erasing a bank that is not there does nothing and still succeeds, which loading a set relies
    // on when it clears banks 1 to 127.
    gFake->names.erase(key->bank);
    gFake->paths.erase(key->bank);
    return 0;
}
int32_t fakePreset(uint16_t, sfman::BankPreset* key, sfman::TextRequest* request)
{
    gFake->calls.push_back("preset " + std::to_string(key->bank) + " " + std::to_string(key->preset));
    const auto found = gFake->presets.find({key->bank, key->preset});
    return found != gFake->presets.end() ? answer(request, found->second) : 1;
}
int32_t fakeClearPreset(uint16_t, sfman::BankPreset* key)
{
    gFake->calls.push_back("clear preset " + std::to_string(key->bank) + " " + std::to_string(key->preset));
    // A failure on purpose: the device's clearPreset() must answer true all the same.
    return 3;
}

void* gTable[sfman::kEntries] = {};
// Hands out the table only for the version it knows; otherwise the caller's pointer stays
// untouched.
int32_t fakeEntry(uint32_t version, sfman::Table* table)
{
    if (version != sfman::kVersion)
        return 1;
    *table = gTable;
    return 0;
}
// The module exports the address of this variable, not of the function, so it needs to live as
// long as the module is registered.
sfman::EntryFn gEntry = &fakeEntry;

// The start-up with a manager that a fixture puts in place, warnings collected, the one device.
class SoundFontFixture : public controltest::ControlWindowTestOn<toolkittest::ToolkitTest> {
    using Base = controltest::ControlWindowTestOn<toolkittest::ToolkitTest>;

protected:
    virtual void installManager() = 0;
    virtual void removeManager() = 0;
    void SetUp() override
    {
        Base::SetUp();
        // The order matters: sf_start() looks for the manager and opens its synthesizers, so the
        // manager and the message box responder must be there before it.
        installManager();
        // Answers at once with Ok, so no test waits on a box, and keeps the text for comparison.
        plat::win::set_message_box_responder([this](const plat::win::MessageBoxRequest& request) {
            warnings.push_back(request.text);
            return plat::win::Id::Ok;
        });
        ASSERT_TRUE(sf_start());
        ASSERT_EQ(sf_device_list_count(), 1);
        device = sf_device_at(0);
    }
    void TearDown() override
    {
        // Undoes the start in reverse. The support stops while the manager can still be called,
        // and the responder, which holds this fixture, is taken away after that, since stopping
        // could still show a message.
        set_question_handler(nullptr);
        sf_stop();
        plat::win::set_message_box_responder({});
        removeManager();
        Base::TearDown();
    }
    // The device's bank numbers in list order.
    std::vector<uint16_t> banks() const
    {
        // Until the banks are collected bankCount() is -1 and this list is empty, so a test first
        // makes a call that collects them.
        std::vector<uint16_t> list;
        for (int32_t i = 0; i < device->bankCount(); ++i)
            list.push_back(device->bankAt(i));
        return list;
    }

    std::vector<std::string> warnings;
    PSoundFontDevice* device = nullptr;
};

class SoundFontTest : public SoundFontFixture {
protected:
    void installManager() override
    {
        gTable[sfman::kDeviceCount] = reinterpret_cast<void*>(&fakeCount);
        gTable[sfman::kDeviceCaps] = reinterpret_cast<void*>(&fakeCaps);
        gTable[sfman::kOpen] = reinterpret_cast<void*>(&fakeOpen);
        gTable[sfman::kClose] = reinterpret_cast<void*>(&fakeClose);
        gTable[sfman::kBankInUse] = reinterpret_cast<void*>(&fakeInUse);
        gTable[sfman::kDeviceBankName] = reinterpret_cast<void*>(&fakeDeviceBankName);
        gTable[sfman::kLoadBank] = reinterpret_cast<void*>(&fakeLoad);
        gTable[sfman::kBankName] = reinterpret_cast<void*>(&fakeBankName);
        gTable[sfman::kBankPath] = reinterpret_cast<void*>(&fakePath);
        gTable[sfman::kClearBank] = reinterpret_cast<void*>(&fakeClear);
        gTable[sfman::kPresetName] = reinterpret_cast<void*>(&fakePreset);
        gTable[sfman::kClearPreset] = reinterpret_cast<void*>(&fakeClearPreset);
        // Set before the module is registered, because the table's functions read it as soon as
        // they are called.
        gFake = &fake;
        // Bank 2 is left free as the gap that the next load has to fill. Percussion has a name but
        // no path.
        fake.names = {{0, "GM"}, {1, "Piano"}, {3, "Drums"}, {0x8000, "Percussion"}};
        fake.paths = {{0, "C:\\rom.sf2"}, {1, "C:\\banks\\piano.sf2"}, {3, "C:\\banks\\drums.sf2"}};
        ASSERT_TRUE(plat::test::register_virtual_module({sfman::kLibrary, {{sfman::kExport, &gEntry}}, {}, {}, {}}));
    }
    void removeManager() override
    {
        plat::test::unregister_virtual_module(sfman::kLibrary);
        gFake = nullptr;
    }
    static std::string tempPath()
    {
        // mkstemp() replaces the X's in place, so this must be a writable array. It also creates
        // the file, and the caller removes it.
        char pattern[] = "/tmp/soundfont_set_XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        return pattern;
    }
    static std::vector<uint8_t> fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::vector<std::string> rows(const UStringList* list)
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < list->getCount(); ++i)
            texts.push_back(list->getString(i)->getText());
        return texts;
    }
    PSoundFontPanel* openPanel()
    {
        // The window is looked up only after the pending messages have run. The desktop's pointer
        // is returned without a reference, and it is null if no panel opened.
        sf_open_panel(0);
        EXPECT_TRUE(plat::win::pump_until_idle());
        return static_cast<PSoundFontPanel*>(gDesktop->findWindowOfClass("PSoundFontPanel"));
    }
    static void press(PSoundFontPanel* panel, const char* title)
    {
        // Clicks the first button with this title. A title that is not found fails the test, so a
        // renamed button cannot pass unnoticed.
        for (UView* v = panel->getFirstSubview(); v != nullptr; v = panel->subviewAfter(v))
            if (v->isKindOf("UTextButton") && std::string(v->getName().getText()) == title) {
                v->mouseDown(UPoint(2, 2));
                return;
            }
        ADD_FAILURE() << "no button " << title;
    }

    FakeManager fake;
};

TEST_F(SoundFontTest, StartUpMakesADevicePerSynthesizerThatOpens)
{
    EXPECT_STREQ(device->getName().getText(), "Synth A");
    EXPECT_EQ(device->deviceNumber(), 0);
    EXPECT_EQ(device->bankCount(), -1);  // collected on first use
    ASSERT_EQ(device->getInputCount(), 1);
    ASSERT_EQ(device->getOutputCount(), 1);
    EXPECT_STREQ(device->getInput(0)->getName().getText(), "Synth A");
    EXPECT_TRUE(device->getInput(0)->carriesType("PMidiEvent"));
    EXPECT_EQ(sf_device_count(), 2);  // as many as the manager reported
    char name[4] = "???";
    // Synthesizer 1 did not open but can still be named. The four-byte buffer takes "Syn" and the
    // closing zero, and the cut name counts as success.
    EXPECT_EQ(sf_device_name(1, name, sizeof name), 1);
    EXPECT_STREQ(name, "Syn");
    EXPECT_EQ(sf_device_name(7, name, sizeof name), 0);

    // What its input receives leaves through its output.
    struct Heard : PMidiReceiver {
        void receive(CmObject* event) override { events.push_back(event); }
        std::vector<CmObject*> events;
    } heard;
    PMidiInput listener(nullptr, "listener", &heard);
    ASSERT_TRUE(device->getOutput(0)->connectTo(&listener));
    PMidiEvent note(0x90, 60, 100);
    EXPECT_TRUE(device->getInput(0)->receive(&note));
    EXPECT_EQ(heard.events, std::vector<CmObject*>{&note});
    // The listener is a local object while the output belongs to the device, so the connection has
    // to go first.
    device->getOutput(0)->disconnectAll();

    // Without the library there is no device and no message.
    sf_stop();
    // The device is gone after sf_stop() and is not used from here on. TearDown stops and
    // unregisters once more, so both calls must bear being repeated.
    plat::test::unregister_virtual_module(sfman::kLibrary);
    EXPECT_TRUE(sf_start());
    EXPECT_EQ(sf_device_list_count(), 0);
    EXPECT_EQ(sf_device_count(), 0);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(SoundFontTest, BanksLoadIntoTheLowestFreeNumberAndNameTheMenus)
{
    EXPECT_EQ(device->collectBanks(0), 4);
    // The manager's 0x8000 appears as 128 and stays last in the list.
    EXPECT_EQ(banks(), (std::vector<uint16_t>{0, 1, 3, 128}));
    // With -1 the device picks the number itself: 0 and 1 are taken, so the file goes to 2 and
    // moves the later banks back by one index.
    ASSERT_TRUE(device->loadBank("C:\\banks\\strings.sf2", -1));
    EXPECT_EQ(banks(), (std::vector<uint16_t>{0, 1, 2, 3, 128}));
    CmString name;
    ASSERT_TRUE(device->getBankName(0, 2, name));
    EXPECT_STREQ(name.getText(), "strings.sf2");
    EXPECT_FALSE(device->getBankName(0, 5, name));

    UMenu menu;
    EXPECT_TRUE(device->fillBankMenu(0, &menu));
    ASSERT_EQ(menu.getItemCount(), 5);
    EXPECT_STREQ(menu.getItem(4)->getText().getText(), "Percussion");
    // The tag is the index in the list, 4, and not the bank number 128.
    EXPECT_EQ(menu.getItem(4)->getTag(), 4);
    // Index 2 happens to be bank 2. The choice is a single control change on channel 0 with the
    // bank number as its value.
    PMidiString* select = device->makeBankSelect(0, 2);
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(select->count(), 1);
    EXPECT_EQ(select->at(0)->getStatus(), 0xB0);
    EXPECT_EQ(select->at(0)->getData2(), 2);
    select->release();
    EXPECT_EQ(device->makeBankSelect(0, 5), nullptr);
    PMidiString* change = device->makeProgramChange(0, 1, 40);
    EXPECT_EQ(change->at(0)->getData1(), 40);
    // A program change has one data byte. 0xFF lies outside the 0 to 127 that MIDI allows for
    // data, so it cannot pass for a second one.
    EXPECT_EQ(change->at(0)->getData2(), 0xFF);
    change->release();

    fake.presets = {{{1, 0}, "Grand"}, {{1, 5}, "Soft"}};
    UMenu programs;
    EXPECT_TRUE(device->fillProgramMenu(0, 1, &programs));
    ASSERT_EQ(programs.getItemCount(), 2);
    // Only programs with a name get an item, and the tag carries the program number: the second
    // item is program 5. The count below is still the full 128.
    EXPECT_EQ(programs.getItem(1)->getTag(), 5);
    EXPECT_EQ(device->getProgramCount(0, 1), 128);

    // With 127 banks there is no free one.
    for (uint16_t b = 4; b < 127; ++b)
        fake.names[b] = "bank";
    // Banks 0 to 126 are now in use, and the search does not hand out 127. Clearing the log means
    // that a "load" found below comes from this call; the device must refuse before it asks the
    // manager.
    fake.calls.clear();
    EXPECT_FALSE(device->loadBank("C:\\banks\\more.sf2", -1));
    // rfind() from position 0 matches only at the start, so it tests for the prefix "load".
    for (const std::string& call : fake.calls)
        EXPECT_EQ(call.rfind("load", 0), std::string::npos) << call;
}

TEST_F(SoundFontTest, FailedLoadsWarnAndLeaveTheBanks)
{
    struct Case {
        int32_t error;
        const char* warning;
    };
    // Error 205 has its own text; 1 gets the general one.
    const Case cases[] = {{205, "Not enough memory to load soundfont"}, {1, "Could not load soundfont"}};
    for (const Case& c : cases) {
        fake.loadError = c.error;
        warnings.clear();
        EXPECT_FALSE(device->loadBank("C:\\banks\\cut.sf2", -1));
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        EXPECT_EQ(banks(), (std::vector<uint16_t>{0, 1, 3, 128}));
    }
    // A reload that fails says so and still collects again.
    warnings.clear();
    // Index 2 of 0, 1, 3, 128 is bank 3. The reload clears the bank and then cannot load its path,
    // so bank 3 is missing afterwards, although the call answers true.
    fake.paths[3] = "C:\\banks\\cut.sf2";
    EXPECT_TRUE(device->reloadBank(2));
    EXPECT_EQ(warnings, std::vector<std::string>{"Could not reload bank"});
    EXPECT_EQ(banks(), (std::vector<uint16_t>{0, 1, 128}));
    EXPECT_TRUE(device->clearPreset(0, 7));  // whatever the manager says
    EXPECT_FALSE(device->clearBank(9));
}

TEST_F(SoundFontTest, SetFilesKeepBanksOneTo127AndADamagedSetChangesNothing)
{
    const std::string path = tempPath();
    ASSERT_TRUE(device->saveSet(path.c_str()));
    const std::vector<uint8_t> saved = fileBytes(path);
    EXPECT_EQ(saved, write_soundfont_set({{1, "C:\\banks\\piano.sf2"}, {3, "C:\\banks\\drums.sf2"}}));
    EXPECT_EQ(saved[4], 2);  // the count; bank 0 is never saved

    fake.names.erase(1);
    fake.names.erase(3);
    ASSERT_TRUE(device->saveSet(path.c_str()));
    // With no bank left to save the file is just its 8-byte head: four bytes of mark and four of
    // count. Entries start at byte 8 with the bank number.
    EXPECT_EQ(fileBytes(path).size(), 8u);

    // Damaged sets: nothing is cleared or loaded.
    std::vector<std::vector<uint8_t>> damaged;
    std::vector<uint8_t> image = saved;
    // One more than the 127 banks a set can hold.
    image[4] = 128;
    damaged.push_back(image);
    image = saved;
    // The count is stored low byte first, so byte 7 carries its sign.
    image[7] = 0xFF;  // negative count
    damaged.push_back(image);
    damaged.push_back(std::vector<uint8_t>(saved.begin(), saved.end() - 3));  // cut in a path
    image = saved;
    image[8] = 0;  // bank 0
    damaged.push_back(image);
    image = saved;
    image[0] = 'X';
    damaged.push_back(image);
    for (const std::vector<uint8_t>& bytes : damaged) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        fake.calls.clear();
        EXPECT_FALSE(device->loadSet(path.c_str()));
        // An empty log means the whole file is checked before the first bank is cleared; a set
        // damaged near its end must not cost the user the loaded banks.
        EXPECT_TRUE(fake.calls.empty());
    }

    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), std::streamsize(saved.size()));
    // Bank 5 is not in the set, so it has to disappear when the set is loaded.
    fake.names[5] = "Old";
    fake.calls.clear();
    ASSERT_TRUE(device->loadSet(path.c_str()));
    EXPECT_EQ(fake.calls[0], "clear 1");
    // Clearing bank n is call n - 1, so banks 1 to 127 fill calls 0 to 126 and the loads follow
    // from 127. Bank 0 and percussion are not cleared and stay in the list.
    EXPECT_EQ(fake.calls[126], "clear 127");
    EXPECT_EQ(fake.calls[127], "load 1 C:\\banks\\piano.sf2");
    EXPECT_EQ(fake.calls[128], "load 3 C:\\banks\\drums.sf2");
    EXPECT_EQ(banks(), (std::vector<uint16_t>{0, 1, 3, 128}));

    warnings.clear();
    EXPECT_FALSE(device->loadSet("/nonexistent/folder/set.sfs"));
    EXPECT_EQ(warnings, std::vector<std::string>{"Could not open file"});
    std::remove(path.c_str());
}

TEST_F(SoundFontTest, EditStartsXdgOpenOnTheBanksFileWithNoShellBetween)
{
    // The process number keeps test runs at the same time out of each other's folder.
    const std::string folder = std::string(::testing::TempDir()) + "soundfont_edit_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string script = folder + "/xdg-open";
    // The script writes the number of its arguments and the first one. It writes to another name
    // and then renames the file, so the loop that waits for "args" cannot read it half written.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << folder << "/args.tmp\"\nmv \"" << folder
                          << "/args.tmp\" \"" << folder << "/args\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A shell would split this name at the space and run the part after the semicolon, which would
    // leave pwned.sf2 behind.
    const std::string bankFile = folder + "/my bank; touch pwned.sf2";
    std::ofstream(bankFile) << "RIFF";
    // The manager deals in Windows paths, so the device has to turn this back into the host's path
    // before it starts the program.
    fake.paths[1] = plat::fs::host_to_windows(bankFile).value_or("");
    // Copied into a string first, as the text that getenv() returns may change with the next
    // setenv().
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder + ":" + path).c_str(), 1);

    EXPECT_TRUE(device->editBank(1));
    ::setenv("PATH", path.c_str(), 1);
    // The program runs on its own after editBank() returns. The wait ends after 10 seconds at the
    // latest, and the checks below then fail instead of the test hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(folder + "/args") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream args(folder + "/args");
    std::string count, first;
    std::getline(args, count);
    std::getline(args, first);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(first, bankFile) << "the path reaches xdg-open as one word";
    EXPECT_FALSE(std::filesystem::exists("pwned.sf2")) << "no shell ran the rest of the name";
    EXPECT_FALSE(device->editBank(9)) << "past the banks";
    std::filesystem::remove_all(folder);
}

TEST_F(SoundFontTest, MenuNamesAskThePercussionBankOnTheTenthChannel)
{
    fake.presets = {{{0x8000, 0}, "Kit"}, {{0, 0}, "Piano"}, {{1, 3}, "Harp"}};
    char buffer[100] = "";
    // Channels count from 0, so 9 is the tenth. There bank 0 means percussion (0x8000) and gives
    // "Kit"; on channel 0 it gives "Piano". Bank 1 on channel 9 is left as it is.
    EXPECT_EQ(sf_program_name(0, 9, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, "Kit");
    EXPECT_EQ(sf_program_name(0, 0, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, "Piano");
    EXPECT_EQ(sf_program_name(0, 9, 1, 3, buffer), 1);
    EXPECT_STREQ(buffer, "Harp");
    EXPECT_EQ(sf_program_name(0, 0, 1, 4, buffer), 0);
    // A program without a name empties the buffer, whereas a bank that is not in use, below,
    // leaves it alone.
    EXPECT_STREQ(buffer, "");

    EXPECT_EQ(sf_bank_name(0, 0, 3, buffer), 1);
    EXPECT_STREQ(buffer, "Drums");
    std::snprintf(buffer, sizeof buffer, "kept");
    EXPECT_EQ(sf_bank_name(0, 0, 2, buffer), 0);  // not in use: the buffer stays
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(sf_bank_name(0, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, "GM");
}

TEST_F(SoundFontTest, AStudioDirectMusicInputOfTheSameNameIsTakenOverWhileConnected)
{
    PStudio& studio = PStudio::instance();
    CmString error;
    studio.loadSetup("", error);
    auto* directMusic = new PDevice("DirectMusic");
    // The name equals the device's own; that is how the device recognises its partner.
    auto* input = new PMidiInput(directMusic, "Synth A", nullptr);
    directMusic->addInput(input);
    studio.addDevice(directMusic, 0);
    studio.publishPort(input);
    // Disconnecting and connecting again makes the device look for a partner now that the port is
    // published.
    ASSERT_TRUE(device->disconnect());
    ASSERT_TRUE(device->connect());
    EXPECT_EQ(device->getOutput(0)->getConnectionCount(), 1);
    // Published ports count from 1, and 0 means not listed. While the device uses the input,
    // nobody else can choose it; disconnecting puts it back at 1.
    EXPECT_EQ(studio.getPortIndex(input, "PMidiEvent"), 0);  // withdrawn
    ASSERT_TRUE(device->disconnect());
    EXPECT_EQ(device->getOutput(0)->getConnectionCount(), 0);
    EXPECT_EQ(studio.getPortIndex(input, "PMidiEvent"), 1);
    studio.clear();
}

TEST_F(SoundFontTest, ThePanelListsBanksAndNamedProgramsAndItsButtonsRefillThem)
{
    fake.presets = {{{0, 0}, "Grand"}, {{0, 9}, "Organ"}, {{1, 2}, "Soft"}, {{1, 5}, "Bright"}, {{3, 0}, "Kick"}};
    PSoundFontPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->getName().getText(), "Synth A");
    // The number is the row counted from 1, so percussion is "004" and not 128. In the preset list
    // it is the program plus one: program 9 shows as "010".
    EXPECT_EQ(rows(panel->bankList()), (std::vector<std::string>{"001 GM", "002 Piano", "003 Drums", "004 Percussion"}));
    EXPECT_EQ(rows(panel->presetList()), (std::vector<std::string>{"001 Grand", "010 Organ"}));
    EXPECT_EQ(device->openEditorWindow(PSoundFontDevice::kPanelWindow), panel);  // one at a time
    UPoint corner(0, 0), size;
    // The picture is compared in screen coordinates, so the panel's corner is converted before the
    // client size is added.
    panel->localToScreen(corner);
    panel->getClientSize(size);
    wintest::expect_golden({corner.x, corner.y, corner.x + size.x, corner.y + size.y}, "soundfont_panel.png");

    panel->bankList()->selectRow(1);
    EXPECT_EQ(rows(panel->presetList()), (std::vector<std::string>{"003 Soft", "006 Bright"}));
    // The row's program, not the row, is cleared.
    panel->presetList()->selectRow(1);
    fake.calls.clear();
    press(panel, "Clear Patch");
    ASSERT_FALSE(fake.calls.empty());
    // Row 1 shows "006 Bright", which is program 5 of bank 1; passing the row would have cleared
    // program 1.
    EXPECT_EQ(fake.calls[0], "clear preset 1 5");

    // The selection stays at its index, now the next bank.
    press(panel, "Clear Bank");
    EXPECT_EQ(rows(panel->bankList()), (std::vector<std::string>{"001 GM", "002 Drums", "003 Percussion"}));
    // Bank 1 is gone from 0, 1, 3, 128, so index 1 now means bank 3, and the presets must be
    // refilled from it.
    EXPECT_EQ(panel->bankList()->getSelectionValue()->getValue(), 1);
    EXPECT_EQ(rows(panel->presetList()), (std::vector<std::string>{"001 Kick"}));

    // Closed, the device forgets it; stopping the support closes an open one.
    panel->close();
    // The window leaves the desktop while messages are handled, so they are run before looking for
    // it.
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(gDesktop->findWindowOfClass("PSoundFontPanel"), nullptr);
    ASSERT_NE(openPanel(), nullptr);
    sf_stop();
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(gDesktop->findWindowOfClass("PSoundFontPanel"), nullptr);
}

// The answer to the next question: 1 goes ahead and 2 stops. Both globals outlive a test, so they
// are set before use.
int32_t gAnswer = 1;
std::vector<std::string> gQuestions;
int32_t answerQuestion(const char* text, const char*, const char*, const char*)
{
    gQuestions.push_back(text);
    return gAnswer;
}

TEST_F(SoundFontTest, DroppedBankFilesLoadIntoFreeBanksAndManyAskFirst)
{
    PSoundFontPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // Picks the loads out of the log, which also holds the calls made while the lists are
    // refilled.
    auto loads = [&] {
        std::vector<std::string> made;
        for (const std::string& call : fake.calls)
            if (call.rfind("load ", 0) == 0)
                made.push_back(call);
        return made;
    };
    // As the window's drop target would: taken only when accepted.
    auto dropFiles = [&](const std::vector<std::string>& paths) {
        fake.calls.clear();
        plat::dnd::IDataObject* data = plat::dnd::make_file_list_data(paths, {});
        // Stays -1 when the panel does not accept the drag, which tells a refusal apart from a
        // drop that loaded nothing.
        int32_t result = -1;
        {
            // The inner block ends the pack before the data it was built on is released.
            UDragPack pack(data);
            if (panel->acceptsDrag(UPoint(300, 40), &pack))
                result = panel->drop(UPoint(300, 40), &pack);
        }
        data->Release();
        return result;
    };

    EXPECT_EQ(dropFiles({"C:\\drops\\notes.txt"}), -1);
    // One bank file among others is enough to be accepted; the text file is skipped and the bank
    // goes to the free number 2.
    EXPECT_EQ(dropFiles({"C:\\drops\\notes.txt", "C:\\drops\\strings.sf2"}), UDragPack::kResultCopied);
    EXPECT_EQ(loads(), std::vector<std::string>{"load 2 C:\\drops\\strings.sf2"});
    EXPECT_EQ(rows(panel->bankList())[2], "003 strings.sf2");

    // 31 files ask first; "Yes" loads until the first failure.
    std::vector<std::string> many;
    for (int i = 0; i < 31; ++i)
        many.push_back("C:\\drops\\" + std::string(i == 3 ? "cut" : "bank") + std::to_string(i) + ".sf2");
    // The question is answered by the function above instead of a box; TearDown removes the
    // handler.
    set_question_handler(&answerQuestion);
    gQuestions.clear();
    gAnswer = 2;
    EXPECT_EQ(dropFiles(many), UDragPack::kResultNothing);
    EXPECT_EQ(gQuestions, std::vector<std::string>{"Are you sure, you want to load so many banks ?"});
    EXPECT_TRUE(loads().empty());
    gAnswer = 1;
    warnings.clear();
    EXPECT_EQ(dropFiles(many), UDragPack::kResultCopied);
    // Files 0, 1 and 2 go to banks 4, 5 and 6, and file 3 fails on bank 7. That makes four
    // attempts, and the other 27 files are not tried. The panel then has 5 + 3 = 8 banks.
    EXPECT_EQ(loads().size(), 4u);
    EXPECT_EQ(loads().back(), "load 7 C:\\drops\\cut3.sf2");
    EXPECT_EQ(warnings, std::vector<std::string>{"Could not load soundfont"});
    EXPECT_EQ(panel->bankList()->getCount(), 8);
    // Only failures: nothing to report.
    EXPECT_EQ(dropFiles({"C:\\drops\\cut.sf2"}), UDragPack::kResultNothing);
}

// The device over the system's SoundFont manager and its synthesizer: banks loaded from real
// files, and what the synthesizer renders for the device's bank and program choice.
constexpr const char* kSmallGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// A path that cannot be converted becomes an empty text.
std::string windowsPath(const std::string& host) { return plat::fs::host_to_windows(host).value_or(""); }

class SoundFontSoundTest : public SoundFontFixture {
protected:
    void installManager() override
    {
        ::setenv("LUMISEL_GM_SOUNDFONT", kSmallGm, 1);
        plat::midi::test::set_devices({}, {});
        // The library is the system's own build, registered under the name the device looks for;
        // an empty path in removeManager() takes it away again.
        ASSERT_TRUE(plat::register_system_module(sfman::kLibrary, windowsPath(SFMAN32_LIBRARY)));
    }
    void removeManager() override
    {
        // The output is closed first, since the check that follows expects that nothing keeps the
        // synthesizer running.
        out.reset();
        EXPECT_FALSE(plat::sf::running());
        plat::register_system_module(sfman::kLibrary, "");
        ::unsetenv("LUMISEL_GM_SOUNDFONT");
    }
    // The MIDI output the shell pairs with the device: the one of its name.
    void openOutput()
    {
        for (uint32_t dev = 0; dev < plat::midi::out_count(); ++dev) {
            plat::midi::OutCaps caps;
            if (plat::midi::out_caps(dev, caps) && caps.name == device->getName().getText()) {
                ASSERT_EQ(plat::midi::Out::open(dev, out), plat::Error::Success);
            }
        }
        ASSERT_NE(out, nullptr) << "no output named like the device";
    }
    // Takes over the string and releases it, so the result of makeBankSelect() or
    // makeProgramChange() can be passed straight in.
    void send(PMidiString* events)
    {
        ASSERT_NE(events, nullptr);
        for (int32_t i = 0; i < events->count(); ++i) {
            const PMidiEvent* e = events->at(i);
            // A short message packs the status in the low byte, then the data bytes at bits 8 and
            // 16. For a program change, with one data byte, the event's 0xFF is left out and those
            // bits stay 0.
            const uint32_t data2 = plat::midi::short_data_bytes(e->getStatus()) > 1 ? uint32_t(e->getData2()) << 16 : 0;
            EXPECT_EQ(out->send_short(e->getStatus() | uint32_t(e->getData1()) << 8 | data2), plat::Error::Success);
        }
        events->release();
    }

    std::unique_ptr<plat::midi::Out> out;
};

// The bounds count samples, two to a frame, and not frames. A range past the end is cut, and an
// empty one gives 0.
float peak(const std::vector<float>& samples, size_t from, size_t to)
{
    float most = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        most = std::max(most, std::fabs(samples[i]));
    return most;
}

TEST_F(SoundFontSoundTest, ANoteOnTheLoadedBanksProgramSoundsFromItsTimeAndNotBefore)
{
    EXPECT_STREQ(device->getName().getText(), plat::sf::kSynthName);
    ASSERT_TRUE(device->loadBank(windowsPath(kSmallGm).c_str(), -1));
    EXPECT_EQ(banks(), (std::vector<uint16_t>{0, 1, 128})) << "the GM SoundFont, the new bank and the drums";
    openOutput();
    // The bank goes first, because a MIDI bank choice takes effect with the program change that
    // follows it.
    send(device->makeBankSelect(0, 1));
    send(device->makeProgramChange(0, 1, 0));

    const uint32_t noteFrame = plat::sf::kSampleRate / 2;   // 0.5 s into what the output plays
    const uint32_t block = plat::sf::kBlockFrames;
    // Enough blocks to reach the note, pass everything the ring may hold by then, and go on for
    // four more.
    const uint32_t blocks = (noteFrame + plat::sf::kRingDepth + 4 * block) / block;
    std::vector<float> played;
    for (uint32_t b = 0; b < blocks; ++b) {
        // The first block that starts at or after the note's frame. For example, frame 22050 with
        // blocks of 64 gives (22050 + 63) / 64 = 345, which starts at frame 22080.
        if (b == (noteFrame + block - 1) / block) {
            // Note on, channel 0, key 60 with velocity 100.
            ASSERT_EQ(out->send_short(0x90 | 60 << 8 | 100 << 16), plat::Error::Success);
        }
        // Waits until the synthesizer has rendered ahead, so each read gets a full block and the
        // timing does not depend on the machine's speed.
        ASSERT_TRUE(plat::sf::wait_ahead(10000));
        std::vector<float> frames(2 * block);
        ASSERT_EQ(plat::sf::read(frames.data(), block), block);
        played.insert(played.end(), frames.begin(), frames.end());
    }
    // The same rounded-up frame as in the loop, doubled because a frame has two samples.
    const size_t sent = 2 * size_t((noteFrame + block - 1) / block * block);
    EXPECT_LT(peak(played, 0, sent), 1e-6f) << "silent before the note";
    // The ring may hold frames rendered before the note was sent, so the sound can come that much
    // later than the sending.
    EXPECT_GT(peak(played, sent, sent + 2 * size_t(block + plat::sf::kRingDepth)), 0.01f)
        << "sounding within one block plus the ring's depth";
    // Without this a gap in the data could pass for the silence checked above.
    EXPECT_EQ(plat::sf::counters().underruns, 0u);
}

TEST_F(SoundFontSoundTest, ACutBankFileIsToldAndTheBanksStay)
{
    const std::string cut = std::string(::testing::TempDir()) + "cut_bank.sf2";
    {
        std::ifstream whole(kSmallGm, std::ios::binary);
        // The first 4096 bytes keep the file's real beginning but lack most of what it announces,
        // so the load fails on the contents and not on a missing file.
        std::vector<char> head(4096);
        whole.read(head.data(), std::streamsize(head.size()));
        std::ofstream(cut, std::ios::binary).write(head.data(), std::streamsize(head.size()));
    }
    // A given number is used as it is, unlike -1. The list taken next includes bank 5, so the
    // later comparison would show its loss.
    ASSERT_TRUE(device->loadBank(windowsPath(kSmallGm).c_str(), 5));
    const std::vector<uint16_t> before = banks();
    EXPECT_FALSE(device->loadBank(windowsPath(cut).c_str(), -1));
    EXPECT_EQ(warnings, std::vector<std::string>{"Could not load soundfont"});
    EXPECT_EQ(banks(), before);
    std::remove(cut.c_str());
}

}  // namespace
