#pragma once
// The mixer windows' tests: the mixer device of the mixer's own tests (its engine noting every
// call, the bus set with 2 inputs and 8 outputs) under a shown dialog over the shell's classic
// layer, and pop-up menus answered by a script instead of the user: each shown menu is noted
// as the texts of its items (a submenu's items after "Title>") and answered by the item the
// script names, or dismissed.

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/menus/menu.h"
#include "mixer/tests/mixer_fixture.h"
#include "mixer/windows/mixer_menus.h"
#include "mixer/windows/mixer_pictures.h"
#include "shell/tests/toolkit/entry_fixture.h"

namespace mixerwindowtest {

struct MenuScript {
    std::vector<std::vector<std::string>> shown;   // the items of every menu shown, in order
    std::vector<UPoint> at;                        // where each was shown
    std::string choose;                            // "Title>Item" path of the answer; empty: dismiss
};
inline MenuScript menu_script;

inline void describe(UMenu& menu, const std::string& prefix, std::vector<std::string>& out)
{
    for (int32_t i = 0; i < menu.getItemCount(); ++i) {
        UMenuItem* item = menu.getItem(i);
        const std::string text = prefix + item->getText().getText();
        if (UMenu* sub = item->getSubmenu()) {
            out.push_back(text + ">");
            describe(*sub, text + ">", out);
        } else {
            out.push_back(text);
        }
    }
}

// The item at a path, with its position in its own menu.
inline UMenuItem* find_path(UMenu& menu, const std::string& path, int32_t& position)
{
    const size_t cut = path.find('>');
    const std::string head = path.substr(0, cut);
    for (int32_t i = 0; i < menu.getItemCount(); ++i) {
        UMenuItem* item = menu.getItem(i);
        if (head != item->getText().getText()) continue;
        if (cut == std::string::npos) {
            position = i;
            return item;
        }
        if (item->getSubmenu() != nullptr) return find_path(*item->getSubmenu(), path.substr(cut + 1), position);
    }
    return nullptr;
}

inline int32_t scripted_track(UMenu& menu, const UPoint& at, int16_t returnIds)
{
    std::vector<std::string> items;
    describe(menu, "", items);
    menu_script.shown.push_back(items);
    menu_script.at.push_back(at);
    if (menu_script.choose.empty()) return -1;
    int32_t position = -1;
    UMenuItem* item = find_path(menu, menu_script.choose, position);
    EXPECT_NE(item, nullptr) << "no item " << menu_script.choose;
    if (item == nullptr) return -1;
    return returnIds != 0 ? item->getMenuId() : position;
}

class MixerWindowTest : public toolkittest::EntryControlTest {
protected:
    void SetUp() override
    {
        EntryControlTest::SetUp();
        install_mixer_test_engine();
        make_host_busses();
        device = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
        mixer_device = device;
        device->reset();
        flush();
        engine_calls.clear();
        menu_script = {};
        mixer_menu_tracker = &scripted_track;
    }
    void TearDown() override
    {
        for (uint16_t vk : {plat::win::Vk::Control, plat::win::Vk::Menu, plat::win::Vk::Shift})
            windowtest::press_key(vk, false);
        EntryControlTest::TearDown();   // the windows go before the device and the pictures
        for (UBitmap* b : pictures_) b->release();
        pictures_.clear();
        free_mixer_pictures();
        mixer_menu_tracker = &track_mixer_menu;
        device->release();
        mixer_device = nullptr;
        free_host_busses();
        effect_host_free();
        channel_levels = AChannelLevels();
        monitor_state = AMonitorState();
        record_state.enabled.clearAll();
        mixer_links = MixerLinks{};
        reset_audio_engine_calls();
        reset_mixer_engine_calls();
        reset_mixer_meters();
        flush();
    }
    static void flush()
    {
        if (gDependencies != nullptr) gDependencies->flushChanges();
    }
    ORBChannel& ch(int32_t n) { return *device->channel(n); }
    UValue& value(int32_t n, int32_t id) { return *ch(n).getParameter(id); }
    static std::string textOf(const UValue& v)
    {
        CmString text;
        v.getText(text);
        return text.getText();
    }
    // A press on a view with the keys held.
    void pressWith(UView* view, std::initializer_list<uint16_t> keys, int x = 2, int y = 2)
    {
        for (uint16_t k : keys) windowtest::press_key(k, true);
        click(screenOf(view, x, y));
        for (uint16_t k : keys) windowtest::press_key(k, false);
        flush();
    }

    // A picture of the program's resources, kept to the end of the test.
    UBitmap* picture(int32_t number)
    {
        auto* b = new UBitmapResource(number, nullptr);
        pictures_.push_back(b);
        return b;
    }

    ORBMixerDevice* device = nullptr;
    std::vector<UBitmap*> pictures_;
};

}  // namespace mixerwindowtest
