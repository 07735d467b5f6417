// The event list's columns: the events of a file written by python3-mido format as songdump
// reads them from the same file, the placeholders and edge cases of single nodes, and the
// SysEx text readers and writers.

#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "editors/functions/event_columns.h"
#include "editors/functions/hex_bytes.h"
#include "shell/dialogs/number_text.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "editors/tests/arrangement_fixture.h"
#include "song/model/arrangements.h"
#include "tools/songdump/song_dump.h"

namespace {

// Gives one column of an event as text. The formatter must answer 12 for every kind asked, and the
// zeroed buffer turns a kind that writes nothing into an empty string.
std::string column(const EventNode* e, int16_t kind)
{
    char out[kEventColumnText] = {};
    EXPECT_EQ(format_event_column(out, e, kind), 12);
    return out;
}
// Right-aligned in three places, as the columns show numbers: 7 becomes two blanks and a 7.
std::string number3(int value)
{
    char b[8];
    std::snprintf(b, sizeof b, "%3d", value);
    return b;
}
// Splits a dump line at its tabs. An empty field between two tabs is kept, so the positions used
// below stay fixed: 3 is the tick, 4 the kind, 5 the channel, and the values start at 6.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');)
        out.push_back(f);
    return out;
}

// Over the language module, whose note names the data columns show.
class EventColumnsFile : public arrtest::ArrangementWindowTest {};

TEST_F(EventColumnsFile, EachEventOfAMidoFileFormatsAsSongdumpReadsIt)
{
    install_dump_shell();
    std::string error;
    ASSERT_TRUE(load_dump_file(LUMISEL_TEST_DATA "/event_kinds.mid", error)) << error;
    std::vector<std::vector<std::string>> lines;
    std::stringstream dump(dump_song_events());
    for (std::string line; std::getline(dump, line);)
        lines.push_back(fields(line));
    ASSERT_EQ(lines.size(), 7u);

    // The dump gives the expected values; the events to format come from loading the first part of
    // the first track into an edit slot.
    const int16_t slot = load_part_for_edit(get_track(0, 0)->part_next);
    ASSERT_GE(slot, 0);
    size_t i = 0;
    // The walk starts after the head sentinel and stops at the tail, the one node without a next.
    for (EventNode* e = get_edit_list(slot)->next; e->next != nullptr; e = e->next) {
        // Continuation nodes have no line of their own in the dump; counting them would put i out
        // of step with the events.
        if (is_continuation_node(e))
            continue;
        ASSERT_LT(i, lines.size());
        const std::vector<std::string>& f = lines[i++];
        const std::string& kind = f[4];
        const int channel = std::stoi(f[5]);
        char bar[kEventColumnText];
        format_bar_position(std::stoi(f[3]), bar);
        EXPECT_EQ(column(e, kEventColumnStartBar), bar) << kind;
        // Channel 0 in the dump means that the event has none, and the column then shows a
        // placeholder.
        EXPECT_EQ(column(e, kEventColumnChannel), channel > 0 ? number3(channel) : " ==") << kind;
        if (kind == "note") {
            char name[8] = {};
            note_name_field(uint8_t(std::stoi(f[6])), name, 0);
            // Without this check an empty name on both sides would pass the comparison below.
            ASSERT_EQ(std::strlen(name), 5u);
            EXPECT_EQ(column(e, kEventColumnData1), name);
            EXPECT_EQ(column(e, kEventColumnData2), number3(std::stoi(f[7])));
            EXPECT_EQ(column(e, kEventColumnData3), number3(std::stoi(f[8])));
            char length[8];
            std::snprintf(length, sizeof length, "%5d", std::stoi(f[9]));
            EXPECT_EQ(column(e, kEventColumnLength), length);
            char end[kEventColumnText];
            // The end column is the position of start plus length, both in ticks.
            format_bar_position(std::stoi(f[3]) + std::stoi(f[9]), end);
            EXPECT_EQ(column(e, kEventColumnEndBar), end);
        } else if (kind == "channel-pressure") {
            // The first data column is four places wide because it also holds note names, hence
            // the extra blank before three digits.
            EXPECT_EQ(column(e, kEventColumnData1), " " + number3(std::stoi(f[6])));
            EXPECT_EQ(column(e, kEventColumnData2), "===");
            EXPECT_EQ(column(e, kEventColumnLength), "=====");
        } else if (kind == "poly-pressure") {
            char name[8] = {};
            note_name_field(uint8_t(std::stoi(f[6])), name, 0);
            EXPECT_EQ(column(e, kEventColumnData1), name);
            EXPECT_EQ(column(e, kEventColumnData2), number3(std::stoi(f[7])));
        } else if (kind == "pitch-bend") {
            // A bend has 14 bits, the low seven in the first data byte and the high seven in the
            // second: 0 and 64 give 128 * 64 = 8192, the centre.
            const int value = std::stoi(column(e, kEventColumnData1)) + 128 * std::stoi(column(e, kEventColumnData2));
            EXPECT_EQ(value, std::stoi(f[6]));
        } else if (kind == "sysex") {
            std::string hex = f[6];   // "F0 41 ... F7": the comment lists the data bytes between
            // Cuts three characters from each end: "F0 41 10 F7" has 11, so 5 are left from index
            // 3, "41 10", which becomes "41,10" below.
            hex = hex.substr(3, hex.size() - 6);
            for (char& c : hex)
                if (c == ' ')
                    c = ',';
            // Only the beginning is compared, since the column is filled up to its fixed width of
            // 39.
            EXPECT_EQ(column(e, kEventColumnComment).substr(0, hex.size()), hex);
            EXPECT_EQ(column(e, kEventColumnData1), "====");
            EXPECT_EQ(column(e, kEventColumnData2), "===");
        }
        EXPECT_EQ(column(e, kEventColumnKind).size(), 10u);
        EXPECT_EQ(column(e, kEventColumnComment).size(), 39u);
    }
    // Every dump line must have met an event; otherwise a part with too few events would pass.
    EXPECT_EQ(i, lines.size());
    // The head sentinel is no event, yet its channel column must read the same as that of the
    // first event.
    EXPECT_EQ(column(get_edit_list(slot), kEventColumnChannel), column(get_edit_list(slot)->next, kEventColumnChannel));
    release_edit_slot(slot);
}

// A node in a two-sentinel list of its own.
struct OneEvent {
    // The three nodes point at each other inside the object, so it must not be copied: the links
    // of a copy would still lead to the original.
    EventNode head{}, node{}, tail{};
    OneEvent(uint8_t status, uint8_t d1, uint8_t d2, uint16_t flags = 0)
    {
        head.next = &node, node.prev = &head, node.next = &tail, tail.prev = &node;
        node.status = status, node.data1 = d1, node.data2 = d2, node.flags = flags;
    }
};

TEST(EventColumns, PlaceholdersAndChannelMarks)
{
    // The low nibble F is channel 15 counted from 0, shown as 16.
    OneEvent off(0x8F, 60, 0);
    EXPECT_EQ(column(&off.node, kEventColumnData2), "===");
    EXPECT_EQ(column(&off.node, kEventColumnChannel), " 16");
    OneEvent continued(0x9F, 60, 90, kNodeContinues);
    EXPECT_EQ(column(&continued.node, kEventColumnChannel), "*16");
    OneEvent program(0xC3, 9, 0);
    EXPECT_EQ(column(&program.node, kEventColumnData1), "  10");   // programs count from 1
    EXPECT_EQ(column(&program.node, kEventColumnData2), "===");
    EXPECT_EQ(column(&program.node, kEventColumnLength), "=====");
    EXPECT_EQ(column(&program.node, kEventColumnEndBar), "====:==:===");
    EXPECT_EQ(column(&program.node, kEventColumnData3), "===");
    // A status below 0x80 is not a MIDI channel message, so the channel is a placeholder while the
    // data is still shown.
    OneEvent text(1, 0, 0);
    EXPECT_EQ(column(&text.node, kEventColumnChannel), " ==");
    EXPECT_EQ(column(&text.node, kEventColumnData1), "   0");
    EXPECT_EQ(column(&text.tail, kEventColumnStartBar), "====:==:===");   // not a real event
    // A kind without a column must leave the buffer as it was and still answer 12, so a caller
    // cannot tell from the result that nothing was written.
    char untouched[kEventColumnText] = "keep";
    EXPECT_EQ(format_event_column(untouched, &program.node, kEventColumnNone), 12);
    EXPECT_EQ(format_event_column(untouched, &program.node, 13), 12);
    EXPECT_STREQ(untouched, "keep");
}

TEST(EventColumns, MakersKindsAndTracks)
{
    const uint8_t roland[] = {0x41, 0x10};
    const uint8_t unknown[] = {0x7E};
    // A byte with the top bit set cannot be a maker's number, and it gets the same empty name as
    // an unknown maker.
    const uint8_t status[] = {0x90};
    EXPECT_STREQ(sysex_maker_name(roland), "Roland");
    EXPECT_STREQ(sysex_maker_name(unknown), "");
    EXPECT_STREQ(sysex_maker_name(status), "");
    EXPECT_STREQ(event_kind_name(99), "??");
    TrackRecord mixer{}, midi{};
    mixer.track_class = kTrackClassDeviceMixer;
    midi.track_class = kTrackClassMidi;
    struct Case {
        uint8_t kind;
        int16_t mixer, midi;
    };
    // The two numbers are the expected answers for the mixer and the MIDI track. Kinds 1, 16 and
    // 17 go in both, 32 and 96 only in the mixer, 18 and 64 in neither, the others only in MIDI.
    // 63 and 64 stand on the two sides of a limit.
    for (const Case& c : {Case{1, 1, 1}, Case{16, 1, 1}, Case{17, 1, 1}, Case{32, 1, 0}, Case{96, 1, 0},
                          Case{0x90, 0, 1}, Case{22, 0, 1}, Case{25, 0, 1}, Case{48, 0, 1}, Case{63, 0, 1},
                          Case{64, 0, 0}, Case{112, 0, 1}, Case{5, 0, 1}, Case{18, 0, 0}}) {
        EXPECT_EQ(kind_allowed_in_track(c.kind, &mixer), c.mixer) << int(c.kind);
        EXPECT_EQ(kind_allowed_in_track(c.kind, &midi), c.midi) << int(c.kind);
    }
}

// Replaces the warning hook with one that records the text numbers, so a test can compare which
// warnings came and in what order. The record is a static behind a function because the hook is a
// plain function pointer and its lambda cannot capture the fixture. It outlives a test, so SetUp
// empties it.
class HexBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        warnings().clear();
        hex_bytes_warning = [](int32_t text) { warnings().push_back(text); };
    }
    void TearDown() override { hex_bytes_warning = kept; }
    static std::vector<int32_t>& warnings()
    {
        static std::vector<int32_t> w;
        return w;
    }
    // Initialised when the fixture is constructed, before SetUp replaces the hook, so it holds the
    // earlier hook for TearDown.
    void (*kept)(int32_t) = hex_bytes_warning;
};

TEST_F(HexBytes, ReadsPlaceholdersAndRefusesWhatIsNotASysex)
{
    struct Case {
        const char* text;
        int16_t flags;
        int16_t result;
        std::vector<int32_t> texts;
    };
    // The result is -1 for a refusal, the byte index of the XX placeholder, or 0 for bytes without
    // one. Without kHexPlain exactly one placeholder is required: none warns 2094, two warn 2093.
    // Bytes after F7 warn with 2097 but are not refused. kHexQuiet silences the warnings, yet FF
    // is still refused.
    const Case cases[] = {
        {"F0,41,XX,F7", kHexCommas, 2, {}},
        {"F041xxF7", 0, 2, {}},
        {"F0,41,10", kHexCommas, -1, {2094, 2098}},
        {"F0,41,10", kHexCommas | kHexPlain, -1, {2098}},
        {"41,10", kHexCommas | kHexPlain, -1, {2101}},
        {"F0,4G,F7", kHexCommas | kHexPlain, -1, {2095}},
        {"F0,123,F7", kHexCommas | kHexPlain, -1, {2095}},
        {"F0,FF,F7", kHexCommas | kHexPlain, -1, {2095}},   // the end mark is no data byte
        {"FF", kHexCommas | kHexPlain | kHexQuiet, -1, {}},
        {"F0,XX,XX,F7", kHexCommas, -1, {2093}},
        {"XX,41,F7", kHexCommas, -1, {2096}},
        {"F0,41,90,F7", kHexCommas | kHexPlain, -1, {2100, 2098}},
        {"F0,41,F7,10", kHexCommas | kHexPlain, 0, {2097}},
        {"90, 5,40", kHexCommas | kHexPlain, 0, {}},
        {"", kHexCommas, -1, {2094}},
        {"41,10", kHexCommas | kHexPlain | kHexQuiet, 0, {}},
        {"F0,10", kHexCommas | kHexQuiet, -1, {}},   // quiet: no placeholder is no failure
    };
    for (const Case& c : cases) {
        warnings().clear();
        uint8_t out[16];
        EXPECT_EQ(parse_hex_bytes(out, c.text, c.flags, sizeof out), c.result) << c.text;
        EXPECT_EQ(warnings(), c.texts) << c.text;
    }
    uint8_t out[8];
    ASSERT_EQ(parse_hex_bytes(out, "90, 5,40", kHexCommas | kHexPlain, sizeof out), 0);
    // A one-digit byte may have a blank in front, so " 5" reads as 0x05, and 0xFF is written after
    // the last byte as the end mark.
    EXPECT_EQ((std::vector<uint8_t>(out, out + 4)), (std::vector<uint8_t>{0x90, 0x05, 0x40, 0xFF}));
    // The capacity includes the end mark: with room for 4, three of the eleven bytes are kept.
    ASSERT_EQ(parse_hex_bytes(out, "F0,41,10,42,12,40,00,7F,00,41,F7", kHexCommas | kHexPlain | kHexQuiet, 4), 0);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 4)), (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0xFF}));   // the capacity holds
}

TEST_F(HexBytes, WritesPairsWithinTheBudgetAndReadsThemBack)
{
    const uint8_t bytes[] = {0xF0, 0x41, 0x0A, 0x12, 0xF7, 0xFF};
    char text[32];
    // The third argument is the index of the byte to write as XX, so 0x0A disappears here; -1
    // writes all bytes as they are. The input has no length and ends at its 0xFF.
    format_hex_bytes(text, bytes, 2, kHexCommas, 31);
    EXPECT_STREQ(text, "F0,41,XX,12,F7");
    format_hex_bytes(text, bytes, -1, 0, 31);
    EXPECT_STREQ(text, "F0410A12F7");
    format_hex_bytes(text, bytes, -1, kHexCommas, 9);   // three bytes of 3 each
    EXPECT_STREQ(text, "F0,41,0A");
    // Without commas a byte takes two characters, so 5 leaves room for two whole bytes and no half
    // pair is written.
    format_hex_bytes(text, bytes, -1, 0, 5);
    EXPECT_STREQ(text, "F041");
    uint8_t back[8];
    format_hex_bytes(text, bytes, 2, kHexCommas, 31);
    // Reading the text back gives 2, the same placeholder index that was used to write it.
    EXPECT_EQ(parse_hex_bytes(back, text, kHexCommas, sizeof back), 2);
    EXPECT_TRUE(warnings().empty());
}

}  // namespace
