// The settings store by number over a registry in memory: defaults for what is missing or
// damaged, the window groups and their move, the recent-file record, the texts, the picture
// loader and the colour pair; and the registry functions other units call.

#include <cstring>
#include "platform/registry/registry.h"
#include "shell/start/settings_store.h"
#include "shell/tests/shell_fixture.h"

namespace settings_tests {

using namespace shellstart;
namespace reg = plat::reg;

// Each call of the picture loader that SetUp installs lands here as the file name and the quiet
// argument. SetUp empties it, so a test sees only its own calls.
std::vector<std::pair<std::string, int16_t>> g_loaded;

class SettingsStore : public ProgramFolder {
protected:
    // The base SetUp has to come first: it starts the headless desktop on which the window below
    // is created.
    void SetUp() override
    {
        ProgramFolder::SetUp();
        // Every test begins without stored values, which the checks for missing ones rely on.
        ASSERT_TRUE(reg::use_memory_store());
        update_screen_metrics(false);
        g_loaded.clear();
        set_settings_link({[](const char* file, int16_t quiet) -> int16_t {
            g_loaded.emplace_back(file, quiet);
            return 1;
        }});
        // Reading a window group moves a real window, so one is made here. It starts visible at
        // 10, 20 with size 300 by 200, a place the tests compare against.
        pw::ClassInfo c;
        c.name = "SettingsTestWindow";
        c.proc = pw::default_window_proc;
        pw::register_class(c);
        pw::CreateInfo info;
        info.class_name = "SettingsTestWindow";
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.x = 10;
        info.y = 20;
        info.width = 300;
        info.height = 200;
        window_ = pw::create_window(info);
        ASSERT_TRUE(window_);
    }
    void TearDown() override
    {
        set_settings_link({});
        ProgramFolder::TearDown();
    }

    // Writes past settings_io, straight into the settings key, so that a test can store a type or
    // size the store itself would not write. A failed ASSERT here leaves only this helper; the
    // test goes on.
    static void put(const char* name, reg::Type type, const void* data, uint32_t size)
    {
        ASSERT_EQ(registry_write(kSettingsKey, name, data, size, uint32_t(type)), 1);
    }
    static void put_number(const char* name, int32_t n) { put(name, reg::Type::Dword, &n, 4); }
    // The size leaves out the terminator, the same form in which the store writes its own texts.
    static void put_text(const char* name, const std::string& text)
    {
        put(name, reg::Type::Text, text.data(), uint32_t(text.size()));
    }

    // settings_io takes the window in the same argument that carries the plain number for other
    // codes.
    intptr_t handle() const { return intptr_t(window_.v); }

    pw::WinId window_;
};

// One stored form of DarkRulers and what it must read as. The damaged entries hold zeros or a text
// of zeros while the default is 1, so a damaged value that was accepted by mistake would show.
struct NumberCase {
    const char* what;
    reg::Type type;
    std::vector<uint8_t> bytes;  // little-endian
    int16_t expected;            // read as DarkRulers (default 1)
};

TEST_F(SettingsStore, ANumberThatIsMissingOrDamagedReadsAsItsDefault)
{
    // In the second entry the bytes 02 00 01 00 are 0x00010002, or 65538; cut to 16 bits that is
    // 2.
    const NumberCase cases[] = {
        {"a stored 0", reg::Type::Dword, {0, 0, 0, 0}, 0},
        {"only the low 16 bits count", reg::Type::Dword, {0x02, 0x00, 0x01, 0x00}, 2},
        {"two bytes: wrong size", reg::Type::Dword, {0, 0}, 1},
        {"eight bytes: wrong size", reg::Type::Dword, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"a text of four bytes: wrong type", reg::Type::Text, {'0', '0', '0', 0}, 1},
        {"binary: wrong type", reg::Type::Binary, {0, 0, 0, 0}, 1},
    };
    // This must run before the loop, which leaves a DarkRulers value in the store. The second
    // argument is 0 to read and 1 to write.
    EXPECT_EQ(settings_io(kSettingsDarkRulers, 0, 0, nullptr), 1) << "missing";
    for (const NumberCase& c : cases) {
        put("DarkRulers", c.type, c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(settings_io(kSettingsDarkRulers, 0, 0, nullptr), c.expected) << c.what;
    }
    // Each numeric code with its own name and default.
    EXPECT_EQ(settings_io(kSettingsEditorColour, 0, 0, nullptr), 0);
    EXPECT_EQ(settings_io(kSettingsNumLockOnEdit, 0, 0, nullptr), 1);
    EXPECT_EQ(settings_io(kSettingsSegmentRange, 1, 7, nullptr), 0);
    EXPECT_EQ(settings_io(kSettingsSegmentRange, 0, 0, nullptr), 7);
    // Reading the value directly checks its name and that it is stored as four bytes, which a
    // round trip through settings_io alone would not show.
    int32_t stored = 0;
    EXPECT_EQ(registry_read(kSettingsKey, "OndelineSegmentRange", &stored, sizeof stored), 1);
    EXPECT_EQ(stored, 7);
}

TEST_F(SettingsStore, CodesWithoutASettingDoNothing)
{
    // Both directions are tried for each code; neither may touch the buffer, and a write may not
    // create the key.
    char buffer[8] = "keep";
    for (int16_t code : {2, 5, 6, 9, 10, 13, 16, 18, 20, 100, -1}) {
        EXPECT_EQ(settings_io(code, 1, 5, buffer), 0) << code;
        EXPECT_EQ(settings_io(code, 0, 5, buffer), 0) << code;
    }
    EXPECT_STREQ(buffer, "keep");
    uint32_t count = 99;
    EXPECT_EQ(registry_value_count(kSettingsKey, &count), 0) << "no key was made";
}

TEST_F(SettingsStore, AnEmptyKeyKeepsTheCallersPlaceAndMovesTheWindowThere)
{
    // With nothing stored the result is -1 for the state, yet the window still moves to the
    // caller's place: 40 + 320 gives the right edge 360 and 50 + 240 the bottom 290.
    WindowPlaceRecord place{40, 50, 320, 240};
    EXPECT_EQ(settings_io(kSettingsFrame, 0, handle(), &place), -1);
    EXPECT_EQ(place.x, 40);
    EXPECT_EQ(place.width, 320);
    EXPECT_EQ(pw::window_rect(window_), (pw::Rect{40, 50, 360, 290}));
}

TEST_F(SettingsStore, AWindowGroupComesBackAsItWasWritten)
{
    // The negative x checks the sign through the 16-bit record and the 32-bit stored value;
    // widened without its sign, -5 would come back as 65531. The right edge is -5 + 500 = 495.
    WindowPlaceRecord place{-5, 60, 500, 400};
    EXPECT_EQ(settings_io(kSettingsFrame, 1, handle(), &place), 0);
    WindowPlaceRecord read{0, 0, 100, 100};
    EXPECT_EQ(settings_io(kSettingsFrame, 0, handle(), &read), 5) << "a visible window";
    EXPECT_EQ((std::vector<int16_t>{read.x, read.y, read.width, read.height}), (std::vector<int16_t>{-5, 60, 500, 400}));
    EXPECT_EQ(pw::window_rect(window_), (pw::Rect{-5, 60, 495, 460}));
    int32_t x = 0;
    ASSERT_EQ(registry_read(kSettingsKey, "FRAMEX", &x, sizeof x), 1);
    EXPECT_EQ(x, -5) << "widened with its sign";

    // The transport group has no size of its own: the caller's stays.
    pw::show_window(window_, pw::Show::Hide);
    EXPECT_EQ(settings_io(kSettingsTransport, 1, handle(), &place), 0);
    // Without a window the read only fills the record. The state 0 is a stored one, unlike the -1
    // for a missing state.
    WindowPlaceRecord transport{0, 0, 111, 99};
    EXPECT_EQ(settings_io(kSettingsTransport, 0, 0, &transport), 0) << "hidden";
    EXPECT_EQ((std::vector<int16_t>{transport.x, transport.y, transport.width, transport.height}),
              (std::vector<int16_t>{-5, 60, 111, 99}));
}

TEST_F(SettingsStore, AMaximisedOrMinimisedStateOrAPlaceOffTheScreenLeavesTheWindowWhereItIs)
{
    // The window is still at its first place, 10, 20, so a move to the stored 30, 40 would be
    // noticed.
    const pw::Rect where = pw::window_rect(window_);
    // 3 is maximised and 2 minimised. The record is still filled from the store; only the move is
    // left out.
    for (int32_t state : {3, 2}) {
        put_number("FRAMEX", 30);
        put_number("FRAMEY", 40);
        put_number("FRAMEW", 350);
        put_number("FRAMEH", 250);
        put_number("FRAMEState", state);
        WindowPlaceRecord place{0, 0, 10, 10};
        EXPECT_EQ(settings_io(kSettingsFrame, 0, handle(), &place), state);
        EXPECT_EQ((std::vector<int16_t>{place.x, place.y, place.width, place.height}),
                  (std::vector<int16_t>{30, 40, 350, 250}));
        EXPECT_EQ(pw::window_rect(window_), where);
    }
    // State 5 alone would let the window move, so here it is the x beyond the right edge of the
    // screen that holds it. The other values remain from the loop.
    put_number("FRAMEState", 5);
    put_number("FRAMEX", screen_metrics.width + 1);
    WindowPlaceRecord place{0, 0, 10, 10};
    EXPECT_EQ(settings_io(kSettingsFrame, 0, handle(), &place), 5);
    EXPECT_EQ(pw::window_rect(window_), where);
}

TEST_F(SettingsStore, DamagedWindowValuesGiveTheDefaults)
{
    // Each value is damaged in its own way and must fall back to the caller's number. Cut to 16
    // bits, 70000 would pass as 4464, so the range has to be checked before narrowing.
    put_text("FRAMEX", "12");           // wrong type
    put_number("FRAMEY", 70000);        // beyond 16 bits
    put_number("FRAMEW", -300);         // not a size
    put("FRAMEH", reg::Type::Dword, "\x01\x02", 2);  // wrong size
    put_number("FRAMEState", 11);       // not a state the store writes: no show command
    WindowPlaceRecord place{15, 25, 330, 220};
    EXPECT_EQ(settings_io(kSettingsFrame, 0, handle(), &place), -1);
    EXPECT_EQ((std::vector<int16_t>{place.x, place.y, place.width, place.height}),
              (std::vector<int16_t>{15, 25, 330, 220}));
}

TEST_F(SettingsStore, TheRecentFileRecordIsClearedAndFilledByName)
{
    RecentFilesRecord record;
    // The fill leaves slots 3 to 7 without a terminator, and makes the count nonzero.
    std::memset(&record, 'x', sizeof record);
    std::snprintf(record.names[0], kRecentNameSize, "C:\\songs\\one.all");
    std::snprintf(record.names[1], kRecentNameSize, "%s", "");
    std::snprintf(record.names[2], kRecentNameSize, "C:\\songs\\three.arr");
    EXPECT_EQ(settings_io(kSettingsRecentFiles, 1, 0, &record), 0);
    uint32_t count = 0;
    EXPECT_EQ(registry_value_count(kSettingsKey, &count), 1);
    EXPECT_EQ(count, 8u) << "empty names are written too";
    // The value names count from 1, so "5" belongs to names[4].
    put_text("5", std::string(300, 'L'));  // longer than a slot: damaged

    // A different fill from the one written shows any byte the read fails to clear or replace.
    std::memset(&record, 'y', sizeof record);
    EXPECT_EQ(settings_io(kSettingsRecentFiles, 0, 0, &record), 8);
    EXPECT_EQ(record.count, 0);
    EXPECT_STREQ(record.names[0], "C:\\songs\\one.all");
    EXPECT_STREQ(record.names[1], "");
    EXPECT_STREQ(record.names[2], "C:\\songs\\three.arr");
    EXPECT_EQ(std::string(record.names[3]), std::string(kRecentNameSize - 1, 'x'))
        << "an unterminated slot is stored as far as it can be read back";
    EXPECT_STREQ(record.names[4], "") << "a stored name too long for its slot";
    EXPECT_EQ(record.names[7][kRecentNameSize - 1], 0);
}

TEST_F(SettingsStore, TextsAreStoredWithoutTheirTerminatorAndReadTerminated)
{
    // Eight characters, which is the size expected below when the terminator is not stored.
    char folder[kInitialFolderSize] = "C:\\music";
    EXPECT_EQ(settings_io(kSettingsInitialFolder, 1, 0, folder), 0);
    uint32_t size = 0;
    reg::KeyRef key;
    ASSERT_EQ(reg::open(reg::local_machine, kSettingsKey, reg::Access::Read, &key), plat::Error::Success);
    // No buffer is given: only the stored size is wanted.
    ASSERT_EQ(reg::query(key, "Initial Directory", nullptr, nullptr, &size), plat::Error::Success);
    reg::close(key);
    EXPECT_EQ(size, 8u);
    char read[kInitialFolderSize];
    // With no zero in the buffer beforehand, the terminator found afterwards must come from the
    // read.
    std::memset(read, 'z', sizeof read);
    settings_io(kSettingsInitialFolder, 0, 0, read);
    EXPECT_STREQ(read, "C:\\music");

    char editor[kWaveEditorSize] = "C:\\tools\\wave.exe";
    put_number("WaveEditor", 3);  // wrong type: the buffer keeps its text
    settings_io(kSettingsWaveEditor, 0, 0, editor);
    EXPECT_STREQ(editor, "C:\\tools\\wave.exe");
}

TEST_F(SettingsStore, ThePartBackgroundIsLoadedOnlyWhenANameIsStored)
{
    // Neither a missing name nor an empty one may reach the loader. The null buffer shows that the
    // caller need not ask for the name.
    EXPECT_EQ(settings_io(kSettingsPartBackground, 0, 1, nullptr), 0);
    put_text("Partbackground", "");
    settings_io(kSettingsPartBackground, 0, 1, nullptr);
    EXPECT_TRUE(g_loaded.empty());
    char name[kPartBackgroundSize] = "C:\\pictures\\wood.bmp";
    settings_io(kSettingsPartBackground, 1, 0, name);
    char out[kPartBackgroundSize] = {};
    settings_io(kSettingsPartBackground, 0, 1, out);
    // One entry means that the write before did not call the loader, only the read. The 1 beside
    // the name is the third argument of that read, passed on as quiet.
    ASSERT_EQ(g_loaded.size(), 1u);
    EXPECT_EQ(g_loaded[0], (std::pair<std::string, int16_t>{"C:\\pictures\\wood.bmp", 1}));
    EXPECT_STREQ(out, "C:\\pictures\\wood.bmp");
}

TEST_F(SettingsStore, TheBackgroundColourPairKeepsTheColourWhenMissing)
{
    // This code works on the two program-wide variables instead of the buffer. With nothing
    // stored, the flag turns to its default 1 while the colour stays.
    use_background_colour = 0;
    background_colour = 0x123456;
    settings_io(kSettingsBackgroundColour, 0, 0, nullptr);
    EXPECT_EQ(use_background_colour, 1);
    EXPECT_EQ(background_colour, 0x123456u);
    use_background_colour = 0;
    background_colour = 0x00FF8040;
    settings_io(kSettingsBackgroundColour, 1, 0, nullptr);
    // Both variables are set away from what was written, so a read that did nothing would fail the
    // checks.
    use_background_colour = 1;
    background_colour = 0;
    settings_io(kSettingsBackgroundColour, 0, 0, nullptr);
    EXPECT_EQ(use_background_colour, 0);
    EXPECT_EQ(background_colour, 0x00FF8040u);
}

TEST_F(SettingsStore, RegistryFunctionsReadWithinTheBufferAndCountValues)
{
    EXPECT_EQ(registry_write_string("Software\\Test", "Name", "abc"), 1);
    EXPECT_EQ(registry_write_dword("Software\\Test", "Number", 0x01020304), 1);
    EXPECT_EQ(registry_write_binary("Software\\Test", "Blob", "\x01\x02\x03", 3), 1);
    char text[8] = {};
    EXPECT_EQ(registry_read("Software\\Test", "Name", text, sizeof text), 1);
    EXPECT_STREQ(text, "abc");
    // "abc" does not fit in two bytes; the read must fail as a whole and not leave a part of the
    // text behind.
    char small[2] = {'q', 'q'};
    EXPECT_EQ(registry_read("Software\\Test", "Name", small, sizeof small), 0) << "too little room";
    EXPECT_EQ(small[0], 'q');
    EXPECT_EQ(registry_read("Software\\Test", "Missing", text, sizeof text), 0);
    EXPECT_EQ(registry_read("Software\\Absent", "Name", text, sizeof text), 0);
    // The three writes made three values; the failed reads add none.
    uint32_t count = 0;
    EXPECT_EQ(registry_value_count("Software\\Test", &count), 1);
    EXPECT_EQ(count, 3u);
}

}  // namespace settings_tests
