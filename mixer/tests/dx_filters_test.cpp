/*
 * Checks how filters registered in the system registry become a sorted list of FilterhostFilter
 * objects, which ones are left out, and how a filter's use switch is stored. The FilterDiscovery
 * tests write Filter and CLSID keys into an in-memory registry, call dx_enumerate_filters and read
 * the result through dx_filter_at and dx_find_filter. The keys and the quartz.dll module have to
 * be in place before the scan. The SdkFilters test goes the longer way, from a real runtime
 * library through the plug-in host's own list.
 */
#include "mixer/dx_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mixer/tests/host_fixture.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = plat::reg;
using plat::Error;

// One pin as add_filter stores it: a subkey of Pins, with the media type written as a key name
// under Types.
struct Pin {
    const char* name;
    int direction;   // -1: no "Direction" value
    bool audio;
};

// A filter needs two entries: its id under Filter, which makes it a candidate, and the same id
// under CLSID, which holds the name and the pins. The function returns void because the ASSERT
// macros leave with a bare return; a failed one ends only this helper, not the test that called
// it.
void add_filter(const std::string& id, const char* name, const std::vector<Pin>& pins)
{
    reg::KeyRef k;
    ASSERT_EQ(reg::create(reg::classes_root, "Filter\\" + id, reg::Access::ReadWrite, &k), Error::Success);
    reg::close(k);
    ASSERT_EQ(reg::create(reg::classes_root, "CLSID\\" + id, reg::Access::ReadWrite, &k), Error::Success);
    // The stored size counts the terminating null. A null name writes no default value at all,
    // which a scan reports as an empty name.
    if (name != nullptr) reg::set(k, "", reg::Type::Text, name, uint32_t(std::strlen(name) + 1));
    reg::close(k);
    for (const Pin& p : pins) {
        ASSERT_EQ(reg::create(reg::classes_root, "CLSID\\" + id + "\\Pins\\" + p.name, reg::Access::ReadWrite, &k),
                  Error::Success);
        // A negative direction leaves the value out, so a test can tell a missing direction from
        // 0.
        if (p.direction >= 0) {
            const uint32_t d = uint32_t(p.direction);
            reg::set(k, "Direction", reg::Type::Dword, &d, sizeof d);
        }
        if (p.audio) {
            reg::KeyRef t;
            reg::create(k, std::string("Types\\") + plat::filters::kAudioMajorType, reg::Access::ReadWrite, &t);
            reg::close(t);
        } else {
            reg::KeyRef t;
            // A pin that is not audio still gets a type key, so it is told apart by its type and
            // not by lacking one.
            reg::create(k, "Types\\{73646976-0000-0010-8000-00AA00389B71}", reg::Access::ReadWrite, &t);
            reg::close(t);
        }
        reg::close(k);
    }
}

// For 1 the result is {00000001-1234-5678-9ABC-DEF012345678}: 38 characters and a null, which fit
// the 40 bytes.
std::string id_of(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-1234-5678-9ABC-DEF012345678}", n);
    return text;
}

const std::vector<Pin> kMono = {{"In", 0, true}, {"Out", 1, true}};
// "Out R" has direction 2 on purpose. The first test expects two outputs from this set, so a
// nonzero direction other than 1 has to count as an output as well.
const std::vector<Pin> kStereo = {{"In L", 0, true}, {"In R", 0, true}, {"Out L", 1, true}, {"Out R", 2, true}};

// The filter registry in memory, the filter runtime as a module that does nothing.
class FilterDiscovery : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(reg::use_memory_store());
        ASSERT_TRUE(plat::test::register_virtual_module({"quartz.dll", {}, {}, {}, {}}));
    }
    void TearDown() override
    {
        // The filter list is reached through free functions without a handle, so it would carry
        // over into the next test if it were not emptied here.
        dx_free_filters();
        plat::test::unregister_virtual_module("quartz.dll");
    }
    // Walks up from 0 until the first null, so it relies on dx_filter_at answering null just past
    // the end.
    static std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (int i = 0; dx_filter_at(i) != nullptr; ++i) out.push_back(dx_filter_at(i)->name());
        return out;
    }
};

// Eight filters go in and three come out. "b Filter" ahead of "Video Beside" shows that the order
// ignores case, since by byte value a capital V comes before a small b.
TEST_F(FilterDiscovery, ListsOnlyOneInOneOutAndTwoInTwoOutSortedByName)
{
    add_filter(id_of(1), "b Filter", kMono);
    add_filter(id_of(2), "A Filter", kStereo);
    add_filter(id_of(3), "One To Two", {{"In", 0, true}, {"Out 1", 1, true}, {"Out 2", 1, true}});
    // If a pin without a direction were taken for an output, this filter would be one in, one out
    // and would be listed.
    add_filter(id_of(4), "Output Without Direction", {{"In", 0, true}, {"Out", -1, true}});
    add_filter(id_of(5), "Video Output", {{"In", 0, true}, {"Out", 1, false}});
    // The picture pin is not counted, which leaves one audio input and one audio output, so this
    // filter stays.
    add_filter(id_of(6), "Video Beside", {{"In", 0, true}, {"Out", 1, true}, {"Picture", 1, false}});
    add_filter(id_of(7), "Source", {{"Out", 1, true}});
    // The pins would qualify; only the id keeps this one out.
    add_filter("{not-a-class-id}", "Malformed Id", kMono);
    EXPECT_EQ(dx_enumerate_filters(), 3);
    EXPECT_EQ(dx_filter_count(), 3);
    EXPECT_EQ(names(), (std::vector<std::string>{"A Filter", "b Filter", "Video Beside"}));
    const FilterhostFilter* a = dx_filter_at(0);
    EXPECT_EQ(a->inputs(), 2);
    EXPECT_EQ(a->outputs(), 2);
    // No switch has been stored for this filter, and a missing switch means in use.
    EXPECT_EQ(a->use(), 1);
    EXPECT_EQ(a->usageCount(), 0);
    // The id of filter 2 as bytes: the first three groups are stored low byte first, so 00000002
    // gives 2, 0, 0, 0 and 1234 gives 0x34, 0x12. The last eight bytes keep their written order.
    const uint8_t expected[16] = {2, 0, 0, 0, 0x34, 0x12, 0x78, 0x56, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(std::memcmp(a->classId(), expected, 16), 0);
    EXPECT_EQ(dx_find_filter(expected), a);
    const uint8_t other[16] = {99};
    EXPECT_EQ(dx_find_filter(other), nullptr);
    EXPECT_EQ(dx_filter_at(3), nullptr);
    EXPECT_EQ(dx_filter_at(-1), nullptr);

    // The caller owns what clone returns, hence the unique_ptr. The copy has to keep its dynamic
    // type as well as its name, class id and pin counts.
    std::unique_ptr<CmObject> copy(a->clone());
    auto* c = dynamic_cast<FilterhostFilter*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isA("FilterhostFilter"));
    EXPECT_STREQ(c->name(), "A Filter");
    EXPECT_EQ(std::memcmp(c->classId(), expected, 16), 0);
    EXPECT_EQ(c->inputs(), 2);
}

TEST_F(FilterDiscovery, ExcludesNamesWithoutSpacesHyphensAndStopsCaseIgnored)
{
    add_filter(id_of(1), "MPEG Audio Codec", kMono);
    add_filter(id_of(2), "Voxware-MetaVoice Audio Decoder", kMono);
    add_filter(id_of(3), "orb.filterhost input", kStereo);
    add_filter(id_of(4), "ACM Wrapper 2", kMono);
    add_filter(id_of(5), "Mono Amplifier", kMono);
    EXPECT_EQ(dx_enumerate_filters(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"ACM Wrapper 2", "Mono Amplifier"}));
    // Empties the list, so that the second scan's result comes from the table passed to it.
    dx_free_filters();
    // The entry has no space and still removes "Mono Amplifier", because names are compared with
    // their spaces taken out. The three names the built-in table had removed come back, which
    // makes four.
    const char* const mine[] = {"MonoAmplifier"};
    EXPECT_EQ(dx_enumerate_filters(mine, 1), 4) << "a table given replaces the built-in one";
    EXPECT_EQ(names(), (std::vector<std::string>{"ACM Wrapper 2", "MPEG Audio Codec", "orb.filterhost input",
                                                 "Voxware-MetaVoice Audio Decoder"}));
}

// 40 characters are kept whole, while 200 are cut to 127. A filter with no name is still listed,
// with an empty name that sorts first.
TEST_F(FilterDiscovery, KeepsLongNamesToTheirLimit)
{
    const std::string forty(40, 'n');
    const std::string long200(200, 'x');
    add_filter(id_of(1), forty.c_str(), kMono);
    add_filter(id_of(2), long200.c_str(), kMono);
    add_filter(id_of(3), nullptr, kMono);
    ASSERT_EQ(dx_enumerate_filters(), 3);
    EXPECT_EQ(names(), (std::vector<std::string>{"", forty, long200.substr(0, 127)}));
}

TEST_F(FilterDiscovery, FindsNothingWithoutTheRuntimeOrTheFilterKey)
{
    EXPECT_EQ(dx_enumerate_filters(), 0) << "no Filter key";
    add_filter(id_of(1), "Mono", kMono);
    // The filter key exists by now, so the second 0 can only come from the runtime: the do-nothing
    // module is withdrawn and its name is bound to a path with no file.
    plat::test::unregister_virtual_module("quartz.dll");
    plat::register_system_module("quartz.dll", "C:\\missing\\quartz.dll");
    EXPECT_EQ(dx_enumerate_filters(), 0) << "no runtime";
    EXPECT_EQ(dx_filter_count(), 0);
    plat::register_system_module("quartz.dll", "");
}

// The use switch: read from the registry, written as a 2-byte text.
TEST_F(FilterDiscovery, TheUseSwitchReadsAndWritesTheRegistry)
{
    add_filter(id_of(1), "Off", kMono);
    add_filter(id_of(2), "No Value", kMono);
    add_filter(id_of(3), "On", kMono);
    struct Stored {
        int id;
        const char* value;   // none: the key without the value
    };
    // The keys are stored before the scan. The path is built by the same two calls the code under
    // test offers, from text id to bytes and from bytes to key path.
    for (const Stored& s : {Stored{1, "0"}, Stored{2, nullptr}, Stored{3, "1"}}) {
        uint8_t c[16];
        ASSERT_TRUE(dx_parse_class_id(id_of(s.id).c_str(), c));
        char path[128];
        dx_use_key(c, path, sizeof path);
        reg::KeyRef k;
        ASSERT_EQ(reg::create(reg::local_machine, path, reg::Access::ReadWrite, &k), Error::Success);
        // Two bytes are the digit and its terminating null.
        if (s.value != nullptr) reg::set(k, "Use Plugin", reg::Type::Text, s.value, 2);
        reg::close(k);
    }
    ASSERT_EQ(dx_enumerate_filters(), 3);
    // Sorted by name the order is "No Value", "Off", "On", so index 0 is filter 2 and index 1 is
    // filter 1.
    FilterhostFilter* noValue = dx_filter_at(0);
    FilterhostFilter* off = dx_filter_at(1);
    EXPECT_EQ(noValue->use(), 1);
    EXPECT_EQ(off->use(), 0);
    EXPECT_EQ(dx_filter_at(2)->use(), 1);

    // setUse answers 1 only when the value changes; setting 0 over 0 answers 0.
    EXPECT_EQ(off->setUse(0), 0) << "unchanged";
    EXPECT_EQ(noValue->setUse(0), 1);
    EXPECT_EQ(noValue->use(), 0);
    char path[128];
    dx_use_key(noValue->classId(), path, sizeof path);
    // The path spells the id with small hex digits, although add_filter registered it with
    // capitals.
    EXPECT_EQ(std::string(path), "Software\\Korvanell\\FHPlugins\\USAGE\\{00000002-1234-5678-9abc-def012345678}");
    reg::KeyRef k;
    ASSERT_EQ(reg::open(reg::local_machine, path, reg::Access::Read, &k), Error::Success);
    char value[8] = {};
    // Goes in as the room in the buffer, 8, and comes back as the bytes stored, 2.
    uint32_t size = sizeof value;
    reg::Type type{};
    ASSERT_EQ(reg::query(k, "Use Plugin", &type, value, &size), Error::Success);
    reg::close(k);
    EXPECT_EQ(type, reg::Type::Text);
    EXPECT_EQ(size, 2u);
    // Both strings are built with a length, since otherwise they would end at the null that is
    // being checked.
    EXPECT_EQ(std::string(value, 2), std::string("0\0", 2));
}

TEST(FilterClassId, ParsesOnlyTheBracedForm)
{
    uint8_t c[16];
    // Small hex digits are accepted. The first group 73647561 is stored in reverse, so byte 0 is
    // 0x61 and byte 3 is 0x73.
    EXPECT_TRUE(dx_parse_class_id("{73647561-0000-0010-8000-00aa00389b71}", c));
    EXPECT_EQ(c[0], 0x61);
    EXPECT_EQ(c[3], 0x73);
    EXPECT_EQ(c[15], 0x71);
    // In turn: nothing, empty braces, no braces, a last group two digits short, a character after
    // the closing brace, and a first group of nine digits.
    for (const char* bad : {"", "{}", "73647561-0000-0010-8000-00AA00389B71", "{73647561-0000-0010-8000-00AA00389B}",
                            "{73647561-0000-0010-8000-00AA00389B71}x", "{173647561-0000-0010-8000-00AA00389B71}"})
        EXPECT_FALSE(dx_parse_class_id(bad, c)) << bad;
}

// The system's own runtime and the LADSPA SDK's plug-ins, offered through the plug-in list.
class SdkFilters : public HostTest {
protected:
    // The plug-in path and the runtime are set here, before a test calls start(), because the scan
    // it runs depends on both.
    void SetUp() override
    {
        HostTest::SetUp();
        ::setenv("LADSPA_PATH", "/usr/lib/ladspa", 1);
        ASSERT_TRUE(plat::register_system_module("quartz.dll", plat::fs::host_to_windows(QUARTZ_LIBRARY).value_or("")));
    }
    void TearDown() override
    {
        HostTest::TearDown();
        plat::register_system_module("quartz.dll", "");
        ::unsetenv("LADSPA_PATH");
    }
};

TEST_F(SdkFilters, TheAmplifiersAndTheDelayAreOfferedAndTheNoiseSourceIsNot)
{
    start();
    struct Case {
        const char* name;
        int16_t inputs;
    };
    for (const Case& c : {Case{"Mono Amplifier", 1}, Case{"Stereo Amplifier", 2}, Case{"Simple Delay Line", 1}}) {
        const int32_t k = key(c.name);
        ASSERT_GE(k, 0) << c.name;
        EXPECT_EQ(host->pluginKind(k), kDirectXPlugin);
        // The class id is the link between the two lists: the host's entry carries it, and the
        // filter list is searched by it.
        const FilterhostFilter* f = dx_find_filter(host->entry(k, true)->classId);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->inputs(), c.inputs);
        EXPECT_EQ(f->outputs(), c.inputs);
    }
    // A source has no audio input, so it fails the one-in-one-out rule and gets no key.
    EXPECT_LT(key("White Noise Source"), 0);
    // Being listed does not mean it can be loaded: the key is valid, yet the load answers -1.
    EXPECT_EQ(host->loadPlugin(key("Mono Amplifier")), -1) << "no wrapper library yet";

    // Switched off, a filter leaves the offered plug-ins.
    auto offered = [&] {
        // Asks for entries of this one kind by rising number until the answer is 0. The name
        // buffer is reused, so each name is copied out.
        std::vector<std::string> out;
        char name[64];
        for (int32_t n = 0; host->pluginListEntry(n, name, kDirectXPlugin, nullptr, nullptr) != 0; ++n) out.push_back(name);
        return out;
    };
    const auto before = offered();
    EXPECT_NE(std::find(before.begin(), before.end(), "Mono Amplifier"), before.end());
    // The offered list shrinks by one at once, without a new scan. The key lookup further down
    // still finds the filter, so switching it off hides the entry and does not remove it.
    ASSERT_EQ(dx_find_filter(host->entry(key("Mono Amplifier"), true)->classId)->setUse(0), 1);
    const auto after = offered();
    EXPECT_EQ(after.size(), before.size() - 1);
    EXPECT_EQ(std::find(after.begin(), after.end(), "Mono Amplifier"), after.end());
    // The switch outlives the host: a new scan reads it back.
    start();
    EXPECT_EQ(dx_find_filter(host->entry(key("Mono Amplifier"), true)->classId)->use(), 0);
}

}  // namespace
