// The device registry: records created with their defaults and kept in order, found by key,
// sent numbered messages, held and released around a locate (a release asked while held is
// retried on the frame tick), the device menu, the channel maps and the channel sets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "realtime/keld32/time_record.h"
#include "shell/devices/device_registry.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/tests/popup_fixture.h"

namespace registrytest {
namespace {

// Holds one line of text per recorded handler call, hook call or link callback, in call order, so
// a test compares a whole sequence and catches a wrong order or an extra call as well as a missing
// one. The DeviceRegistry fixture empties it before a test; a test that checks several steps
// clears it in between, so a comparison covers just the calls since the last clear.
std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }

int32_t g_answer = 1;   // what the recording handler answers
// Reads the name through m->device, so a message reaching it must carry its device. Its lines have
// the form "a 268", name then code.
int32_t recording_handler(DeviceMessage* m)
{
    note(std::string(m->device->name) + " " + std::to_string(m->code));
    return g_answer;
}
// Answers 0 to code 256 when its name says so.
int32_t refusing_handler(DeviceMessage* m)
{
    note(std::string(m->device->name) + " " + std::to_string(m->code));
    // A device named otherwise, or any other code, is answered 1, so the refusal stops an
    // activation and nothing else.
    return std::strcmp(m->device->name, "refuses") == 0 && m->code == 256 ? 0 : 1;
}

// Gives its argument back, as the default hook does, so putting it in place changes nothing but
// the log. "hook 1 1536" means command 1 at position 1536.
TransportCommand* recording_hook(TransportCommand* c)
{
    note("hook " + std::to_string(c->command) + " " + std::to_string(c->position));
    return c;
}

DeviceRecord make_template(int16_t key, const char* name, DeviceHandler handler = recording_handler,
                           int32_t rate = 44100)
{
    DeviceRecord t{};
    t.key = key;
    // strncpy pads a short name with zeros but writes no terminator once kDeviceNameMax characters
    // are copied. The names passed here are short; the test of long names fills the array itself.
    std::strncpy(t.name, name, kDeviceNameMax);
    t.handler = handler;
    t.sampleRate = rate;
    t.latency = 77;   // ignored: only key, name, handler and rate are taken
    return t;
}

// Replaces the global time record with one of its own, so a test sets the song position and the
// running state directly. The record starts zeroed: the clock stands at position 0.
class DeviceRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_answer = 1;
        saved_glbtm_ = glbtm;
        glbtm = &record_;
    }
    void TearDown() override
    {
        // Goes through the audio_device_cleanup link, so it runs while the links of the test are
        // still set.
        free_devices();
        reset_device_registry_links();
        // A release asked while a device is held queues itself again, so one left in the queue
        // would be made during a later test.
        clear_deferred_calls();
        glbtm = saved_glbtm_;
    }
    // Sets the recording hook after the creation because create_device does not take the hook from
    // the template. The check is an EXPECT because an ASSERT can't be used in a function that
    // returns a value.
    DeviceRecord* add(int16_t key, const char* name, DeviceHandler handler = recording_handler)
    {
        DeviceRecord* d = create_device(make_template(key, name, handler));
        EXPECT_NE(d, nullptr);
        if (d != nullptr) d->transportHook = recording_hook;
        return d;
    }

    TmTimeRecord record_{};
    TmTimeRecord* saved_glbtm_ = nullptr;
};

TEST_F(DeviceRegistry, ACreatedDeviceTakesFourFieldsOfItsTemplateAndTheDefaultsOfTheRest)
{
    // The lambda below captures nothing, so what it fills has to be static. A static outlives the
    // test, hence the clear for a repeated run in the same process.
    static std::vector<DeviceRecord*> registered;
    registered.clear();
    device_registry_links.register_device_notification = [](DeviceRecord* d) { registered.push_back(d); };
    DeviceRecord* d = create_device(make_template(6, "ORB", recording_handler, 48000));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(registered, (std::vector<DeviceRecord*>{d}));
    EXPECT_EQ(d->key, 6);
    EXPECT_STREQ(d->name, "ORB");
    EXPECT_EQ(d->handler, recording_handler);
    EXPECT_EQ(d->sampleRate, 48000);
    EXPECT_EQ(d->sampleRateCopy, 48000);
    // Creating a device also sets this global rate, not just the two fields of the record.
    EXPECT_EQ(current_device_rate, 48000);
    EXPECT_EQ(d->latency, 3000);
    EXPECT_EQ(d->latency2, 20);
    EXPECT_EQ(d->flags, 0);
    EXPECT_EQ(d->keyCopy, 6);
    EXPECT_EQ(d->window, nullptr);
    const int16_t defaults[17] = {85, 1, 0, 20, 640, 360, 12, 128, 3, 96, 0, 13, 18, 0, 0, 0, 0};
    // Compares all 17 values as 34 raw bytes, so the width and the order of the stored numbers
    // count as well as their values.
    EXPECT_EQ(std::memcmp(d->windowDefaults, defaults, sizeof defaults), 0);
    EXPECT_EQ(d->windowFlags, 0x3800);
    EXPECT_EQ(d->windowRect[0], 0);
    EXPECT_EQ(d->windowRect[1], 20);
    EXPECT_EQ(d->windowRect[2], 640);
    EXPECT_EQ(d->windowRect[3], 360);
    EXPECT_EQ(d->windowSwitch, 1);
    EXPECT_EQ(d->windowViewMode, 0);
    // The default hooks: the transport hook gives its argument back, the start hook answers 0.
    TransportCommand c{kTransportStop, 5, nullptr};
    EXPECT_EQ(d->transportHook(&c), &c);
    EXPECT_EQ(call_first_device_start_hook(), 0);
    // A name of 35 characters and more keeps 35.
    DeviceRecord t = make_template(1, "");
    // Fills the array to its last byte and leaves no terminator, so create_device has to limit the
    // copy and end the name itself.
    std::memset(t.name, 'n', sizeof t.name);
    DeviceRecord* longName = create_device(t);
    ASSERT_NE(longName, nullptr);
    EXPECT_EQ(std::strlen(longName->name), 35u);
    // A new record goes to the end of the list, which is what keeps the devices in order of
    // creation.
    EXPECT_EQ(d->next, longName);
}

TEST_F(DeviceRegistry, FindsDevicesByKeyAndTheFirstByMinusOne)
{
    EXPECT_EQ(find_device(-1), nullptr);
    EXPECT_EQ(first_device(0), nullptr);
    EXPECT_EQ(call_first_device_start_hook(), 0);
    DeviceRecord* a = add(6, "ORB");
    // This device really has the key -1. That find_device(-1) still gives "ORB" shows that -1
    // means the first of the list and is not compared with the keys.
    DeviceRecord* b = add(-1, "minus");
    DeviceRecord* c = add(3, "three");
    EXPECT_EQ(find_device(-1), a);
    EXPECT_EQ(find_device(3), c);
    EXPECT_EQ(find_device(4), nullptr);
    EXPECT_EQ(first_device(0), a);
    // Three devices exist, yet an argument of 1 gives nothing: it is not an index into the list.
    EXPECT_EQ(first_device(1), nullptr);
    EXPECT_STREQ(device_name(3), "three");
    EXPECT_EQ(device_name(9), nullptr);
    EXPECT_EQ(a->next, b);
    // The second device gets a hook with another answer, so the 4 below can come from the first
    // device alone.
    b->startHook = []() -> int32_t { return 9; };
    a->startHook = []() -> int32_t { return 4; };
    EXPECT_EQ(call_first_device_start_hook(), 4);
}

TEST_F(DeviceRegistry, MessagesReachTheHandlerOfTheirDeviceOnly)
{
    DeviceMessage none{};
    none.code = 300;
    // With an empty list and no device in the message the answer is 0 and no handler is needed.
    EXPECT_EQ(send_device_message(&none), 0);
    DeviceRecord* a = add(6, "a");
    add(2, "b");
    g_answer = 42;
    DeviceMessage m{};
    m.device = a;
    m.code = 268;
    EXPECT_EQ(send_device_message(&m), 42);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a 268"}));
    g_log.clear();
    broadcast_device_message_262();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a 262", "b 262"}));
}

TEST_F(DeviceRegistry, ActivationRegistersTheAudioClassAndStopsAtTheFirstDeviceThatRefuses)
{
    device_registry_links.register_audio_track_class = [] { note("audio class"); };
    // An empty list counts as success, and the audio class is registered all the same.
    EXPECT_EQ(activate_devices(), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"audio class"}));
    g_log.clear();
    add(1, "one", refusing_handler);
    add(2, "refuses", refusing_handler);
    add(3, "three", refusing_handler);
    EXPECT_EQ(activate_devices(), 0);
    // The refusal ends the walk: "three" gets no 256, although "one" before it has already been
    // activated.
    EXPECT_EQ(g_log, (std::vector<std::string>{"audio class", "one 256", "refuses 256"}));
}

TEST_F(DeviceRegistry, FreeingRunsTheCleanUpAndEmptiesTheList)
{
    device_registry_links.audio_device_cleanup = [] { note("cleanup"); };
    add(6, "ORB");
    add(7, "other");
    free_devices();
    // Two devices are freed but the clean-up is noted once: it belongs to the whole list, not to a
    // record.
    EXPECT_EQ(g_log, (std::vector<std::string>{"cleanup"}));
    EXPECT_EQ(find_device(-1), nullptr);
}

TEST_F(DeviceRegistry, TheSumOverDevicesIsSixteenBits)
{
    EXPECT_EQ(sum_over_devices([](DeviceRecord*) -> int16_t { return 1; }), 0);
    add(1, "a");
    add(2, "b");
    add(3, "c");
    EXPECT_EQ(sum_over_devices([](DeviceRecord* d) -> int16_t { return d->key; }), 6);
    // 3 x 0x6000 is 0x12000; the low 16 bits, 0x2000, remain.
    EXPECT_EQ(sum_over_devices([](DeviceRecord*) -> int16_t { return 0x6000; }), int16_t(0x2000));
}

TEST_F(DeviceRegistry, OutputsAreHeldAtTheSongPositionAndReleasedWithTheirLatency)
{
    static int holds = 0;
    static int16_t doubled = 0;
    holds = 0;
    doubled = 0;
    device_registry_links.hold_pending_positions = [] { ++holds; };
    device_registry_links.double_latency = []() -> int16_t { return doubled; };
    DeviceRecord* a = add(6, "a");
    DeviceRecord* b = add(2, "b");
    // Device a adds nothing to the position while b keeps the default latency of 3000, so the two
    // lines of a release tell the devices apart.
    a->latency = 0;
    record_.position = 1536;
    suspend_device_outputs();
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook 1 1536", "hook 1 1536"}));
    // The pending positions are held once per device, not once per suspend.
    EXPECT_EQ(holds, 2);
    EXPECT_NE(a->flags & kDeviceHeld, 0);
    EXPECT_NE(b->flags & kDeviceHeld, 0);
    // While the clock stands, the release locates to the position itself.
    g_log.clear();
    resume_device_outputs();
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook 2 1536", "hook 2 1536"}));
    EXPECT_EQ(a->flags & kDeviceHeld, 0);
    EXPECT_EQ(b->flags & kDeviceHeld, 0);
    // While it runs, the latency is added, twice with the double-latency switch.
    record_.running = 1;
    const struct {
        int16_t doubled;
        std::vector<std::string> hooks;
    } cases[] = {{0, {"hook 2 1536", "hook 2 4536"}}, {1, {"hook 2 1536", "hook 2 7536"}}};
    for (const auto& c : cases) {
        doubled = c.doubled;
        g_log.clear();
        suspend_device_outputs();
        // Drops the two "hook 1" lines of the suspend, so the comparison sees the release alone.
        g_log.clear();
        resume_device_outputs();
        EXPECT_EQ(g_log, c.hooks) << c.doubled;
    }
}

TEST_F(DeviceRegistry, AReleaseAskedWhileHeldRunsOnTheFrameTickOnceTheHoldEnds)
{
    EXPECT_EQ(resume_device_output(9), 1) << "no such device";
    DeviceRecord* d = add(6, "a");
    // Not held, so the release is made at once. Its position is 0 because the time record of the
    // fixture is zeroed.
    EXPECT_EQ(resume_device_output(6), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook 2 0"}));
    g_log.clear();
    // Sets the flag by hand instead of suspending, so no "hook 1" line gets into the log.
    d->flags |= kDeviceHeld;
    // The answer 0 says that the release was put off: it is now in the deferred queue.
    EXPECT_EQ(resume_device_output(6), 0);
    EXPECT_TRUE(g_log.empty());
    // Each tick finds it still held and asks again for the next.
    run_deferred_calls();
    run_deferred_calls();
    run_deferred_calls();
    EXPECT_TRUE(g_log.empty());
    d->flags &= uint16_t(~kDeviceHeld);
    run_deferred_calls();
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook 2 0"}));
    run_deferred_calls();
    run_deferred_calls();
    EXPECT_EQ(g_log.size(), 1u) << "released once, then nothing is queued";
}

TEST_F(DeviceRegistry, NotificationsGoToTheAudioPlayer)
{
    static std::string seen;
    device_registry_links.audio_player_notify = [](int16_t code, int32_t value, int32_t extra) -> int32_t {
        seen = std::to_string(code) + " " + std::to_string(value) + " " + std::to_string(extra);
        return 5;
    };
    // 120000 does not fit 16 bits, so the check also fails if the value is narrowed on its way.
    // The 5 shows that the answer of the player comes back.
    EXPECT_EQ(pass_transport_notification(26, 120000, 7), 5);
    EXPECT_EQ(seen, "26 120000 7");
}

TEST_F(DeviceRegistry, TheWindowMessageCarriesTheWindowAndWritesTheValueBack)
{
    static ChildWindow* window_seen = nullptr;
    static int16_t value_seen = 0;
    static int32_t in_seen = 0;
    // The arguments lie packed in the message: the pointer at byte 0, the 16-bit value at 8 and
    // the 32-bit one at 10, with no padding between. Writing at 10 changes the message; the sender
    // copies that back, so 21 becomes 42.
    DeviceRecord* d = add(6, "a", [](DeviceMessage* m) -> int32_t {
        EXPECT_EQ(m->code, 306);
        window_seen = static_cast<ChildWindow*>(arg_pointer(*m, 0));
        value_seen = arg16(*m, 8);
        in_seen = arg32(*m, 10);
        put_arg32(*m, 10, in_seen * 2);
        return 3;
    });
    ChildWindow window{};
    d->window = &window;
    int32_t in_out = 21;
    EXPECT_EQ(send_device_window_message(d, 17, &in_out), 3);
    EXPECT_EQ(window_seen, &window);
    EXPECT_EQ(value_seen, 17);
    EXPECT_EQ(in_seen, 21);
    EXPECT_EQ(in_out, 42);
    in_out = 1;
    // Without a device the answer is 0 and the caller's value stays as it was.
    EXPECT_EQ(send_device_window_message(nullptr, 17, &in_out), 0);
    EXPECT_EQ(in_out, 1);
}

TEST_F(DeviceRegistry, AnAudioEventGoesToTheDeviceOfItsSignedHighNibble)
{
    static const void* event_seen = nullptr;
    device_registry_links.audio_event_device_byte = [](const void* e) -> uint8_t {
        return *static_cast<const uint8_t*>(e);
    };
    auto handler = [](DeviceMessage* m) -> int32_t {
        event_seen = arg_pointer(*m, 0);
        // Puts key and code into one number: key 6 with code 14 gives 614, so the answer tells
        // which device was reached.
        return m->device->key * 100 + m->code;
    };
    add(2, "first", handler);
    add(6, "ORB", handler);
    const struct {
        uint8_t byte;
        int32_t answer;
    } cases[] = {
        {0x63, 614},   // key 6, channel 3
        {0xF0, 214},   // key -1: the first device
        {0x20, 214},   // key 2
        {0x50, 0},     // key 5: nobody
        {0x80, 0},     // key -8
    };
    for (const auto& c : cases) {
        event_seen = nullptr;
        const uint8_t event[8] = {c.byte};
        EXPECT_EQ(send_event_to_device(event, 14), c.answer) << int(c.byte);
        // An answer of 0 must also mean that no handler ran, which is why the pointer is reset
        // before each case.
        EXPECT_EQ(event_seen, c.answer != 0 ? static_cast<const void*>(event) : nullptr) << int(c.byte);
    }
}

TEST_F(DeviceRegistry, ChannelMapsRepeatTheirPatternOrCountTheChannels)
{
    static int16_t channels;
    channels = 3;   // the test changes it
    device_registry_links.count_device_channels = [](int16_t) -> int16_t { return channels; };
    DeviceRecord* d = add(6, "a");
    auto map = [](const uint8_t* m) { return std::vector<int>(m, m + 128); };
    // Builds the 128 entries a map should hold by repeating the pattern and cutting the excess:
    // three channels give 129 after 43 rounds, and the last entry goes.
    auto expected = [](std::vector<int> start) {
        std::vector<int> v;
        while (v.size() < 128) v.insert(v.end(), start.begin(), start.end());
        v.resize(128);
        return v;
    };
    set_device_maps(d, nullptr, nullptr);
    EXPECT_EQ(map(d->mapA), expected({0, 1, 2}));
    EXPECT_EQ(map(d->mapB), expected({0, 1, 2}));
    channels = 1;   // fewer than two count as two
    set_device_maps(d, nullptr, nullptr);
    EXPECT_EQ(map(d->mapB), expected({0, 1}));
    channels = 2;   // the audio system's count for a device without channels
    const uint8_t twoEntries[] = {1, 2, 0xFF};
    // 0xFF ends a pattern, so the 4 behind it must not show up in the map.
    const uint8_t oneEntry[] = {9, 0xFF, 4};
    const uint8_t empty[] = {0xFF};
    // The first pattern fills mapB and the second mapA; a null pattern makes that map count the
    // channels instead.
    set_device_maps(d, twoEntries, oneEntry);
    EXPECT_EQ(map(d->mapB), expected({1, 2}));
    EXPECT_EQ(map(d->mapA), expected({9}));
    set_device_maps(d, empty, nullptr);
    // A pattern that ends at once fills the map with 0xFF; it does not fall back to counting as a
    // null one does.
    EXPECT_EQ(map(d->mapB), expected({0xFF}));
    EXPECT_EQ(map(d->mapA), expected({0, 1}));
}

TEST(ChannelSets, NinetySixBitsInThreeWords)
{
    uint32_t a[3] = {}, b[3] = {};
    EXPECT_EQ(bitset_any(a), 0);
    bitset_add(a, 95);
    // Bit n lies in word n / 32 at place n % 32: 95 is word 2, place 31, and 32 is word 1, place
    // 0.
    EXPECT_EQ(a[2], 0x80000000u);
    EXPECT_EQ(bitset_test(a, 95), 1);
    // 63 has the same place 31 in word 1, so a test that looked into the wrong word would answer
    // 1.
    EXPECT_EQ(bitset_test(a, 63), 0);
    bitset_add(a, 32);
    EXPECT_EQ(a[1], 1u);
    EXPECT_EQ(bitset_any(a), 1);
    EXPECT_EQ(bitset_differs(a, b), 1);
    // The destination comes first: b takes the words of a.
    copy_three_ints(b, a);
    EXPECT_EQ(bitset_differs(a, b), 0);
    bitset_remove(b, 95);
    EXPECT_EQ(b[2], 0u);
    EXPECT_EQ(bitset_differs(a, b), 1);
    uint32_t c[3] = {1, 0, 4};
    // Joins a into c and keeps what c had: {1, 0, 4} with {0, 1, 0x80000000} gives {1, 1,
    // 0x80000004}.
    bitset_merge(c, a);
    EXPECT_EQ(c[0], 1u);
    EXPECT_EQ(c[1], 1u);
    EXPECT_EQ(c[2], 0x80000004u);
    // Bits outside 0..95 are not in the set: they change nothing and test as 0.
    bitset_clear(a);
    bitset_add(a, 96);
    bitset_add(a, -1);
    EXPECT_EQ(bitset_any(a), 0);
    // Bit 0 of c is set, so an index that wrapped round to it would test as 1.
    EXPECT_EQ(bitset_test(c, 96), 0);
    // Here a wrapped index would hit bit 95 and clear the top bit of the third word.
    bitset_remove(c, -1);
    EXPECT_EQ(c[2], 0x80000004u);
}

// ---- The device menu and windows

using namespace popuptest;

class DeviceMenu : public PopupTest {
protected:
    void TearDown() override
    {
        // The devices and links go before the base class takes down its windows.
        free_devices();
        reset_device_registry_links();
        PopupTest::TearDown();
    }
};

TEST_F(DeviceMenu, ListsTheNamesInOrderWithTheCurrentOneCheckedAndAnswersTheChosenKey)
{
    EXPECT_EQ(choose_device(6, 10, 10), 6) << "no devices: no menu";
    create_device(make_template(6, "ORB"));
    create_device(make_template(2, "(Second"));
    create_device(make_template(4, "Third"));
    std::vector<std::string> texts;
    bool checked[3] = {};
    // The step runs while choose_device waits inside its menu, so it has to be queued before that
    // call.
    then([&] {
        const MenuId menu = open_menu();
        // The menu ids count the entries from 1 and are not the keys: the entry with id 3 stands
        // for the device with key 4.
        for (uint32_t id = 1; id <= 3; ++id) {
            std::string t;
            pw::get_menu_string(menu, id, &t, pw::Mf::ByCommand);
            texts.push_back(t);
            checked[id - 1] = (pw::get_menu_state(menu, id, pw::Mf::ByCommand) & pw::Mf::Checked) != 0;
        }
        click(centre(entry_rect(menu, 3)));
    });
    EXPECT_EQ(choose_device(2, 10, 10), 4);
    EXPECT_EQ(texts, (std::vector<std::string>{"ORB", "(Second", "Third"})) << "a name is shown as it stands";
    EXPECT_FALSE(checked[0]);
    EXPECT_TRUE(checked[1]);
    EXPECT_FALSE(checked[2]);
    then([&] { escape(); });
    EXPECT_EQ(choose_device(2, 10, 10), 2) << "nothing chosen";
}

TEST_F(DeviceMenu, ADeviceWindowOpensForItsPlaceInTheList)
{
    static ChildWindow opened{};
    static int opens = 0;
    opens = 0;
    // The link takes a key while open_device_window takes an index from 0, so index 1 must arrive
    // here as key 6. Counting the calls shows that an index outside the list does not get this
    // far.
    device_registry_links.open_device_window = [](int16_t key) -> ChildWindow* {
        ++opens;
        return key == 6 ? &opened : nullptr;
    };
    create_device(make_template(2, "first"));
    DeviceRecord* orb = create_device(make_template(6, "ORB"));
    EXPECT_EQ(open_device_window(2), nullptr) << "beyond the list";
    EXPECT_EQ(open_device_window(-1), nullptr);
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(open_device_window(1), &opened);
    EXPECT_EQ(orb->window, &opened);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(open_device_window(0), nullptr);
    // A link that answers null was still asked: index 0 is in the list.
    EXPECT_EQ(opens, 2);
    // The window is a static of this test, so it is taken out of the record before the devices are
    // freed.
    orb->window = nullptr;
}

}  // namespace
}  // namespace registrytest
