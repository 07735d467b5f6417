// The mixer's menu controls: the value menu and its double click, the bus menu of a channel,
// the plug-in menu's filters and submenus, the cached plug-in records and the File button.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/core/message.h"
#include "framework/ui/values/int_value.h"
#include "mixer/loaded_plugin.h"
#include "mixer/plugin_list.h"
#include "mixer/windows/mixer_menus.h"
#include "mixer/windows/tests/windows_fixture.h"
#include "platform/registry/registry.h"

namespace mixerwindowtest {
namespace {

using Items = std::vector<std::string>;
using plat::win::Point;

// A view that notes the names of the messages and the update notices it is handed.
class NotingParent : public UView {
public:
    NotingParent() : UView(URect(0, 0, 200, 100), nullptr) {}
    // Any name but DoubleClick is noted as "other", so a comparison with a single "DoubleClick"
    // also proves that nothing else arrived. The result is 1 whatever the message was.
    int32_t handleMessage(FMessage& message) override
    {
        messages.push_back(message.isNamed("DoubleClick") ? "DoubleClick" : "other");
        return 1;
    }
    // The subject is kept as a bare pointer, for comparing identity only; no reference is taken.
    void update(CmObject* subject, int32_t code) override { updates.push_back({subject, code}); }
    std::vector<std::string> messages;
    std::vector<std::pair<CmObject*, int32_t>> updates;
};

class MenuControlTest : public MixerWindowTest {};

TEST_F(MenuControlTest, TheValueMenuOffersTheRangeAndSetsTheChoiceByUser)
{
    // Owner calls and change notices are counted apart because they differ: choosing the value
    // already set still calls the owner but sends no notice. An empty choice dismisses the menu
    // and causes neither.
    struct Case {
        int32_t min, max, start;
        const char* choose;
        Items items;
        int32_t want;
        size_t ownerCalls;
        size_t notices;
    };
    const Case cases[] = {
        {0, 0, 0, "0", {"0"}, 0, 1, 0},               // one item; the owner is told again
        {2, 5, 3, "5", {"2", "3", "4", "5"}, 5, 1, 1},
        {2, 5, 3, "", {"2", "3", "4", "5"}, 3, 0, 0}, // dismissed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choose);
        controltest::RecordingOwner owner;
        UIntValue* v = keptValue(c.min, c.max, c.start, &owner, 7);
        auto* control = add(new ORBMenuControl(URect(10, 10, 60, 24), v, nullptr, UPoint(0, 0), 1));
        // With this set, the second of two quick clicks opens the menu as well, so the outcome
        // does not hang on how closely the clicks of successive cases follow each other.
        control->setNoDoubleClick(true);
        controltest::Listener listener;
        v->addDependent(&listener);
        // The script also records what was shown, so it is cleared for each case; otherwise the
        // menu count below would include the earlier cases.
        menu_script = {};
        menu_script.choose = c.choose;
        click(screenOf(control, 3, 3));
        flush();
        // The listener lives on the stack of this pass, so it is detached before the first
        // assertion that could leave the function early.
        v->removeDependent(&listener);
        ASSERT_EQ(menu_script.shown.size(), 1u);
        EXPECT_EQ(menu_script.shown[0], c.items);
        EXPECT_EQ(v->getValue(), c.want);
        EXPECT_EQ(owner.calls.size(), c.ownerCalls);
        // Building the menu runs the value through its range without a notice.
        EXPECT_EQ(listener.heard.size(), c.notices);
        // The menu opens at the control's top-left corner.
        EXPECT_EQ(menu_script.at[0].x, screenOf(control, 0, 0).x);
        EXPECT_EQ(menu_script.at[0].y, screenOf(control, 0, 0).y);
        // The control leaves the host before its reference is dropped. The next case puts its own
        // control at the same place, and the click must reach that one.
        host_->removeSubview(control);
        control->release();
    }
}

TEST_F(MenuControlTest, ADoubleClickGoesToTheParentUnlessDoubleClicksOpenTheMenu)
{
    for (bool noDoubleClick : {false, true}) {
        SCOPED_TRACE(noDoubleClick);
        auto* parent = add(new NotingParent());
        UIntValue* v = keptValue(0, 3, 1, nullptr, 0);
        auto* control = new ORBMenuControl(URect(10, 10, 60, 24), v, nullptr, UPoint(0, 0), 1);
        control->setNoDoubleClick(noDoubleClick);
        parent->addSubview(control);
        // Work left over from adding the views is finished first, so the two scripted clicks are
        // handled on their own.
        ASSERT_TRUE(plat::win::pump_until_idle());
        menu_script = {};
        const Point at = screenOf(control, 3, 3);
        const uint32_t t = soon(5);
        plat::win::script_click(t, at);
        // The second click lands on the same point, 60 later on the scripted clock, which is close
        // enough to count as a double click.
        plat::win::script_click(t + 60, at);
        ASSERT_TRUE(plat::win::pump_until_idle());
        if (noDoubleClick) {
            // With double clicks turned off, each click opens a menu and the parent hears nothing.
            // Otherwise the first click opens the menu and the second becomes the parent's
            // message.
            EXPECT_EQ(menu_script.shown.size(), 2u);
            EXPECT_TRUE(parent->messages.empty());
        } else {
            EXPECT_EQ(menu_script.shown.size(), 1u);
            EXPECT_EQ(parent->messages, Items{"DoubleClick"});
        }
        EXPECT_EQ(v->getValue(), 1);
        host_->removeSubview(parent);
        parent->release();
    }
}

TEST_F(MenuControlTest, TheBusMenuListsTheOutputsThenTheGroupsTheChannelMayUse)
{
    ASSERT_NE(host_busses->addSubMixerChannel(0, "Grp A", false, false, false), nullptr);
    ASSERT_NE(host_busses->addSubMixerChannel(1, "Grp B", false, false, false), nullptr);
    const int32_t outputs = host_busses->activeOutputCount();
    ASSERT_GE(outputs, 2);
    Items outputNames;
    // Outputs are counted singly but listed in pairs, hence the step of two: four outputs give two
    // names, those of busses 0 and 2.
    for (int32_t b = 0; b < outputs; b += 2) {
        char name[96] = {};
        host_busses->busName(b, name, false);
        outputNames.push_back(name);
    }
    auto* control = add(new ORBChannelBusMenuControl());
    control->setFrame(URect(10, 10, 60, 24), false);
    control->show();
    UIntValue* v = keptValue(0, 100, 0, nullptr, 0);
    control->setValue(v);

    // An audio channel may use every output and every group; a group only the groups after it.
    struct Case {
        int32_t channel;
        bool groupsListed;
    };
    // Channel 33 is the second of the two groups. No group comes after it, so its menu stops at
    // the separator, while audio channel 0 gets both groups.
    for (const Case& c : {Case{0, true}, Case{32 + 1, false}}) {
        control->setChannel(device->channel(c.channel));
        menu_script = {};
        click(screenOf(control, 3, 3));
        ASSERT_EQ(menu_script.shown.size(), 1u);
        const Items& items = menu_script.shown[0];
        Items want = outputNames;
        want.push_back("-");
        // The comparison below copies as many items as are wanted, so a shorter menu has to stop
        // the test here.
        ASSERT_GE(items.size(), want.size());
        EXPECT_EQ(Items(items.begin(), items.begin() + long(want.size())), want);
        EXPECT_EQ(items.size() > want.size(), c.groupsListed);
    }

    // The position of a chosen item names its bus: the separator counts, the first group bus
    // follows the outputs.
    control->setChannel(device->channel(0));
    menu_script = {};
    menu_script.choose = outputNames.back();
    click(screenOf(control, 3, 3));
    // The last pair's position is turned back into its first bus. With four outputs it is item 1,
    // which stands for bus 2.
    EXPECT_EQ(v->getValue(), outputs - 2);
    menu_script = {};
    // Each group added above has one bus of its own, placed behind the outputs, so the first
    // group's bus number equals the output count.
    ASSERT_EQ(host_busses->busCount(), outputs + 2);
    char group[96] = {};
    host_busses->busName(outputs, group, false);
    menu_script.choose = group;
    click(screenOf(control, 3, 3));
    // With four outputs the items are two pairs, the separator at position 2 and the first group
    // at position 3, which has to give bus 4. Reading the position as a pair number would give 6.
    EXPECT_EQ(v->getValue(), outputs);
}

// Entries and cached records of the plug-in menu's tests.
struct FakePlugin {
    const char* name;
    const char* category;
    int32_t kind;
    PluginMenuConfig config;
    // When false, the lookup reports the plug-in as unknown, although its config is still
    // returned.
    bool cached;
};
// The config lookup is handed over as a plain function with nowhere to carry data, so the list it
// reads lives at namespace scope. The fixture empties it after each test.
std::vector<FakePlugin> fake_plugins;

// The first entry with the name wins, so names in one list must differ. The known flag is written
// on both paths, and a name not in the list gives an empty config.
PluginMenuConfig fake_config(const char* name, bool* known)
{
    for (const FakePlugin& p : fake_plugins)
        if (std::string(p.name) == name) {
            *known = p.cached;
            return p.config;
        }
    *known = false;
    return {};
}

std::vector<PluginMenuEntry> fake_entries()
{
    std::vector<PluginMenuEntry> out;
    int32_t index = 0;
    for (const FakePlugin& p : fake_plugins) {
        PluginMenuEntry e;
        std::snprintf(e.name, sizeof e.name, "%s", p.name);
        std::snprintf(e.category, sizeof e.category, "%s", p.category);
        e.libraryKind = p.kind;
        // The index is the place in the full list, including plug-ins that the menu later leaves
        // out. Choices are derived from it, so it must not be renumbered after filtering.
        e.listIndex = index++;
        out.push_back(e);
    }
    return out;
}

// The fields are category, inputs, outputs and flags. Category 2 marks an instrument in these
// tests; the effects use 0.
constexpr PluginMenuConfig kStereo{0, 2, 2, 0};
constexpr PluginMenuConfig kMonoToStereo{0, 1, 2, 0};
constexpr PluginMenuConfig kSynth{2, 0, 2, 0};

// Builds the menu for a slot and flattens it into paths such as "Delay>Tape". With keep given, the
// menu passes to the caller, who must release it; without it, the menu is released here. A null
// menu gives an empty list.
Items menu_items(int32_t slotKind, PluginMenu* keep = nullptr)
{
    PluginMenu built = build_plugin_menu(slotKind, fake_entries(), &fake_config);
    Items items;
    if (built.menu != nullptr) describe(*built.menu, "", items);
    if (keep != nullptr)
        *keep = built;
    else if (built.menu != nullptr)
        built.menu->release();
    return items;
}

class PluginMenuTest : public MixerWindowTest {
protected:
    void TearDown() override
    {
        // The list outlives a single test, so it is emptied here to keep its entries out of the
        // next one.
        fake_plugins.clear();
        MixerWindowTest::TearDown();
    }
};

TEST_F(PluginMenuTest, EachSlotKindListsOnlyThePlugInsThatFitIt)
{
    // Each entry tests one filter. Echo alone has the mono input a send takes without a flag, and
    // Synth fits only the instrument slot. orbContour has the same ports as Verb yet appears in no
    // menu. Uncached is dropped for want of a record, while the Direct X plug-in is listed without
    // one, and its category path is ignored.
    fake_plugins = {
        {"Verb", "", kOrbPluginLibrary, kStereo, true},
        {"Echo", "", kOrbPluginLibrary, kMonoToStereo, true},
        {"Synth", "", kOrbPluginLibrary, kSynth, true},
        {"orbContour", "", kOrbPluginLibrary, kStereo, true},
        {"Uncached", "", kOrbPluginLibrary, kStereo, false},
        {"Edit", "", kWaveEditorPlugin, kStereo, true},
        {"Filter", "Any\\Thing", kDirectXPlugin, {}, false},
    };
    EXPECT_EQ(menu_items(kMasterSlot), (Items{"No Effect", "-", "Verb", "-", "Edit", "-", "Direct X>", "Direct X>Filter"}));
    EXPECT_EQ(menu_items(kSendSlot), (Items{"No Effect", "-", "Echo", "-", "Direct X>", "Direct X>Filter"}));
    EXPECT_EQ(menu_items(kInsertSlot),
              (Items{"No Effect", "-", "Verb", "Echo", "-", "Edit", "-", "Direct X>", "Direct X>Filter"}));
    EXPECT_EQ(menu_items(kInstrumentSlot), (Items{"No ORB Instrument", "-", "Synth"}));
    fake_plugins.clear();
    // With nothing to list, the first item stands alone, without a separator behind it.
    EXPECT_EQ(menu_items(kSendSlot), Items{"No Effect"});
}

TEST_F(PluginMenuTest, TheSlotRulesOfInputsOutputsAndKind)
{
    struct Case {
        PluginMenuConfig config;
        bool send, master, insert, instrument;
    };
    // A send wants two outputs and either one input or two inputs with flag 0x8; the flag does not
    // help three inputs. The master wants exactly two in and two out. An insert takes each effect
    // row whatever its ports, and category 2 goes to the instrument slot alone, even with ports
    // that would suit the others.
    const Case cases[] = {
        {{0, 1, 2, 0}, true, false, true, false},
        {{0, 2, 2, 0}, false, true, true, false},    // stereo in without the flag: no send
        {{0, 2, 2, 0x8}, true, true, true, false},
        {{0, 3, 2, 0x8}, false, false, true, false},
        {{0, 1, 1, 0}, false, false, true, false},
        {{0, 0, 2, 0}, false, false, true, false},
        {{2, 0, 2, 0}, false, false, false, true},
        {{2, 2, 2, 0x8}, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.config.category << " " << c.config.inputs << "/" << c.config.outputs
                                        << " " << c.config.flags);
        EXPECT_EQ(plugin_fits_slot(kSendSlot, c.config), c.send);
        EXPECT_EQ(plugin_fits_slot(kMasterSlot, c.config), c.master);
        EXPECT_EQ(plugin_fits_slot(kInsertSlot, c.config), c.insert);
        EXPECT_EQ(plugin_fits_slot(kInstrumentSlot, c.config), c.instrument);
    }
}

TEST_F(PluginMenuTest, CategoryPathsMakeSharedSortedSubmenus)
{
    // The order of this list matters. Rooms is made first, then Delay goes in front of it and
    // Chorus in front of Delay. Booth joins the existing Rooms. Plug-ins inside a submenu keep
    // list order, so Hall stays ahead of Arena.
    fake_plugins = {
        {"Hall", "Rooms\\Big", kOrbPluginLibrary, kStereo, true},
        {"Plain", "", kOrbPluginLibrary, kStereo, true},
        {"Arena", "Rooms\\Big", kOrbPluginLibrary, kStereo, true},
        {"Secret", "%Hidden", kOrbPluginLibrary, kStereo, true},
        {"Tape", "Delay", kOrbPluginLibrary, kStereo, true},
        {"Chorus", "Chorus", kOrbPluginLibrary, kStereo, true},
        {"Booth", "Rooms\\Small", kOrbPluginLibrary, kStereo, true},
    };
    PluginMenu built;
    const Items items = menu_items(kInsertSlot, &built);
    // The first nested path in a menu of the first item and its separator goes to the end; a
    // one-level path goes in front of the first submenu sorting after it, and a component of
    // a longer path joins the submenu of its title.
    EXPECT_EQ(items, (Items{"No Effect", "-", "Chorus>", "Chorus>Chorus", "Delay>", "Delay>Tape", "Rooms>",
                            "Rooms>Big>", "Rooms>Big>Hall", "Rooms>Big>Arena", "Rooms>Small>", "Rooms>Small>Booth",
                            "Plain"}));
    // Choices: the list index plus one, 0 for the first item; the hidden plug-in has none.
    int32_t position = 0;
    UMenuItem* arena = find_path(*built.menu, "Rooms>Big>Arena", position);
    ASSERT_NE(arena, nullptr);
    // Arena is at index 2 in the list, so its choice is 3, wherever the submenus have put it.
    EXPECT_EQ(built.choiceOf(arena->getMenuId()), 3);
    EXPECT_EQ(built.choiceOf(built.menu->getItem(0)->getMenuId()), 0);
    // The menu was kept for the lookups above, so this test has to release it.
    built.menu->release();
}

TEST_F(PluginMenuTest, ASubmenuForALongerPathGoesInFrontOfAPlainItemRightBehindTheSeparator)
{
    auto* menu = new UMenu("No title");
    menu->addItem("No Effect");
    menu->addItem("-");
    menu->addItem("Plain");
    // A placed item gives a positive result. A category starting with a percent sign gives 0 and
    // leaves the menu as it was.
    EXPECT_GT(place_plugin_item(*menu, "Mod\\Phase", "Phaser"), 0);
    EXPECT_EQ(place_plugin_item(*menu, "%x", "Gone"), 0);
    Items items;
    describe(*menu, "", items);
    // Besides the new submenu, a second separator is put in to part it from the plain item behind
    // it.
    EXPECT_EQ(items, (Items{"No Effect", "-", "Mod>", "Mod>Phase>", "Mod>Phase>Phaser", "-", "Plain"}));
    menu->release();
}

TEST_F(PluginMenuTest, TheCachedRecordNamesTheKindAndPortsOfAPlugIn)
{
    // The memory store is switched on before the first cache write, so that the records below go
    // there.
    ASSERT_TRUE(plat::reg::use_memory_store());
    PluginCacheRecord record;
    record.plugKind = 2;
    record.inputs = 0;
    record.outputs = 2;
    // The value needs more than one byte, so a flags field cut to its low byte would read back as
    // 8 and fail below.
    record.flags = 0x108;
    uint8_t bytes[kPluginCacheRecordBytes];
    encode_cache_record(record, bytes);
    ASSERT_TRUE(cache_write_text("PID", "Synth", "4096"));
    // The lookup takes two steps: the PID text gives the id for a name, and name and id joined by
    // a space name the key that holds the record.
    ASSERT_TRUE(cache_write_binary("Synth 4096", "Config", sizeof bytes, bytes));
    ASSERT_TRUE(cache_write_text("PID", "NoRecord", "12"));

    bool known = false;
    PluginMenuConfig c = cached_plugin_config("Synth", &known);
    EXPECT_TRUE(known);
    EXPECT_EQ(c.category, 2);
    EXPECT_EQ(c.inputs, 0);
    EXPECT_EQ(c.outputs, 2);
    EXPECT_EQ(c.flags, 0x108);
    c = cached_plugin_config("NoRecord", &known);
    // An id without a record still counts as known; the config is then all zeros.
    EXPECT_TRUE(known);
    EXPECT_EQ(c.outputs, 0);
    cached_plugin_config("Unknown", &known);
    EXPECT_FALSE(known);
    // A short record keeps what it has and leaves the rest 0.
    c = decode_plugin_menu_config(bytes, 22);
    EXPECT_EQ(c.category, 2);
    // The record was written with two outputs, but 22 bytes end before that field, so it reads 0
    // while the category is still found.
    EXPECT_EQ(c.outputs, 0);
}

TEST_F(PluginMenuTest, TheInstrumentSlotMenuSetsNoInstrumentAsChoiceZero)
{
    controltest::RecordingOwner owner;
    // The value starts at 5 so that choosing the first item is a real change to 0.
    UIntValue* v = keptValue(0, 100, 5, &owner, 4);
    auto* control = add(new ORBFXTypeMenu(URect(10, 10, 90, 24), v, nullptr, UPoint(0, 0), kInstrumentSlot));
    menu_script.choose = "No ORB Instrument";
    click(screenOf(control, 3, 3));
    ASSERT_EQ(menu_script.shown.size(), 1u);
    // Only the first item is compared, because this control gathers its own plug-in list instead
    // of taking the fake one.
    EXPECT_EQ(menu_script.shown[0].front(), "No ORB Instrument");
    EXPECT_EQ(v->getValue(), 0);
    EXPECT_EQ(owner.calls, (std::vector<controltest::OwnerCall>{{4, 0, 1}}));
}

TEST_F(MenuControlTest, TheFileButtonOffersTheFourCommandsAndTellsItsParent)
{
    auto* parent = add(new NotingParent());
    auto* effect = new ANEffect();
    // A button without an effect neither opens a menu nor tells its parent.
    auto* none = new ORBFileMenu(URect(0, 0, 30, 12), nullptr);
    auto* file = new ORBFileMenu(URect(40, 0, 70, 12), effect);
    parent->addSubview(none);
    parent->addSubview(file);
    ASSERT_TRUE(plat::win::pump_until_idle());

    click(screenOf(none, 3, 3));
    EXPECT_TRUE(menu_script.shown.empty());
    EXPECT_TRUE(parent->updates.empty());

    click(screenOf(file, 3, 3));
    ASSERT_EQ(menu_script.shown.size(), 1u);
    EXPECT_EQ(menu_script.shown[0], (Items{"Load Bank", "Save bank", "Load Effect", "Save Effect"}));
    // The menu opens below the button.
    EXPECT_EQ(menu_script.at[0].y, screenOf(file, 0, 12).y);
    EXPECT_EQ(parent->updates, (std::vector<std::pair<CmObject*, int32_t>>{{file, 1}}));
    host_->removeSubview(parent);
    parent->release();
    // The effect is released last, after the button that was given it.
    effect->release();
}

}  // namespace
}  // namespace mixerwindowtest
