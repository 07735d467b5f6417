/*
 * Builds a pop-up menu afresh at each press, tracks it through mixer_menu_tracker and turns the
 * answer into a user change of the bound value or a command on the effect. Value and bus menus are
 * answered by item position, the plug-in menu by menu id, because its items lie in nested
 * submenus. For that menu the host's entries are filtered by their cached configuration, placed by
 * category path and recorded in two parallel arrays that lead from id to choice. The controls hold
 * references to themselves while a menu is open, since its loop can run other code.
 */
#include "mixer/windows/mixer_menus.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include "audio/system/host_busses.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/values/value.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_channel.h"
#include "mixer/plugin_list.h"

CM_DEFINE_CLASS(ORBMenuControl, 0);
CM_DEFINE_CLASS(ORBChannelBusMenuControl, 0);
CM_DEFINE_CLASS(ORBFXTypeMenu, 0);
CM_DEFINE_CLASS(ORBFileMenu, 0);

namespace {

constexpr const char* kNoTitle = "No title";
constexpr const char* kNoEffect = "No Effect";
constexpr const char* kNoInstrument = "No ORB Instrument";
constexpr const char* kDirectX = "Direct X";
constexpr int32_t kFileButtonFont = 2;
constexpr int32_t kInstrumentKind = 2;      // the configuration's category of an instrument
constexpr uint32_t kSingleInputFlag = 0x8;
// This order is also the order of the groups in the plug-in menu, because host_plugin_entries()
// lists kind after kind and the menu keeps that sequence.
constexpr int32_t kLibraryKinds[] = {kOrbPluginLibrary, kWaveEditorPlugin, kDirectXPlugin};

// Holds a reference for a scope, so that an object survives what a menu's loop runs.
class Held {
public:
    explicit Held(FShared* object) : object_(object)
    {
        // A null object is accepted, and the destructor makes the same test, so references taken
        // and given back stay balanced.
        if (object_ != nullptr) object_->addRef();
    }
    ~Held()
    {
        if (object_ != nullptr) object_->release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    FShared* object_;
};

int32_t read_le32(const uint8_t* p)
{
    // Assembling the number byte by byte makes the result independent of alignment and of the
    // machine's byte order: 10 01 00 00 in hex gives 272. The casts come before the shifts so that
    // a top byte of 0x80 or more does not overflow a signed int.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool is_separator(const UMenuItem* item)
{
    // A submenu that happens to be titled "-" does not count as a separator.
    return item->getSubmenu() == nullptr && item->getText().equalsText("-");
}

// The item of this menu (not of its submenus) that opens a submenu with that title.
UMenuItem* submenu_item(UMenu& menu, const char* title)
{
    for (int32_t i = 0; i < menu.getItemCount(); ++i) {
        UMenuItem* item = menu.getItem(i);
        if (item->getSubmenu() != nullptr && item->getText().equalsText(title)) return item;
    }
    return nullptr;
}

// A new submenu placed for a component of a longer path: walking from position 2, a plain item
// right there takes the submenu in front of it with a separator behind, a plain item further on
// sends it to the end, and a submenu sorting after the remaining path takes it in front.
UMenu* insert_nested_submenu(UMenu& menu, const char* title, const char* remaining)
{
    auto* sub = new (std::nothrow) UMenu(title);
    if (sub == nullptr) return nullptr;
    const CmString rest(remaining);
    // In the top menu, positions 0 and 1 normally hold the "No Effect" item and the first
    // separator, so the search starts behind them. The same start applies inside submenus.
    for (int32_t i = 2; i < menu.getItemCount(); ++i) {
        UMenuItem* item = menu.getItem(i);
        if (item->getSubmenu() == nullptr) {
            if (i == 2) {
                // The plain item found here moves down by two: "No Effect", "-", "Echo" becomes
                // "No Effect", "-", the submenu, "-", "Echo". If the insertion fails, the loop
                // ends and the append below is tried.
                if (menu.insertSubmenu(sub, 2) == nullptr) break;
                menu.insertItem(3, "-");
                return sub;
            }
            break;
        }
        if (item->getText().compare(rest) > 0) {
            if (menu.insertSubmenu(sub, i) != nullptr) return sub;
            // The menu did not take the submenu, so the reference from new is still held here and
            // must be released.
            sub->release();
            return nullptr;
        }
    }
    if (menu.addSubmenu(sub) != nullptr) return sub;
    sub->release();
    return nullptr;
}

// A new submenu for the last component of a path: "Direct X" goes to the end; any other in front
// of the first submenu sorting after it or of the first plain item that is no placeholder.
UMenu* insert_last_submenu(UMenu& menu, const char* title)
{
    auto* sub = new (std::nothrow) UMenu(title);
    if (sub == nullptr) return nullptr;
    // The default position is the end, used for "Direct X" in any letter case and whenever the
    // loop finds nothing to stop at.
    int32_t at = menu.getItemCount();
    if (strcasecmp(title, kDirectX) != 0) {
        // Placeholders and separators are passed over. In "No Effect", "-", "Dynamics", "Reverb" a
        // new "EQ" stops at "Reverb" and goes to position 3. A plain plug-in item also stops the
        // search, which puts the new submenu in front of it.
        for (int32_t i = 0; i < menu.getItemCount(); ++i) {
            UMenuItem* item = menu.getItem(i);
            if (item->getSubmenu() != nullptr) {
                if (item->getText().compare(title) > 0) {
                    at = i;
                    break;
                }
            } else if (!item->getText().equalsText(kNoEffect) && !item->getText().equalsText(kNoInstrument) &&
                       !is_separator(item)) {
                at = i;
                break;
            }
        }
    }
    if (menu.insertSubmenu(sub, at) != nullptr) return sub;
    sub->release();
    return nullptr;
}

}  // namespace

int32_t track_mixer_menu(UMenu& menu, const UPoint& screen, int16_t returnIds)
{
    return menu.track(screen, 0, returnIds);
}

// The controls here track their menus only through this pointer, so a replacement must keep its
// contract: a negative number for a dismissed menu, otherwise a position or an id as returnIds
// asks.
MixerMenuTracker mixer_menu_tracker = &track_mixer_menu;

// ---- ORBMenuControl

ORBMenuControl::ORBMenuControl() = default;

ORBMenuControl::ORBMenuControl(const URect& frame, UValue* value, UBitmap* background, const UPoint& bitmapOffset,
                               int32_t alignment)
    : UControl(frame, nullptr, value), background_(background), bitmapOffset_(bitmapOffset), alignment_(alignment)
{
    if (background_ != nullptr) background_->addRef();
}

ORBMenuControl::ORBMenuControl(const ORBMenuControl& other)
    : UControl(other),
      background_(other.background_),
      bitmapOffset_(other.bitmapOffset_),
      suppressDraw_(other.suppressDraw_),
      alignment_(other.alignment_),
      noDoubleClick_(other.noDoubleClick_)
{
    font_.assign(other.font_);
    // The destructor of each copy releases the background, so each copy needs a reference of its
    // own.
    if (background_ != nullptr) background_->addRef();
}

ORBMenuControl::~ORBMenuControl()
{
    if (background_ != nullptr) background_->release();
}

void ORBMenuControl::setFont(const UFont& font)
{
    font_.assign(font);
}

bool ORBMenuControl::draw(const URect&)
{
    if (suppressDraw_ != 0) return true;
    CmString text;
    getValue()->getText(text);
    UDrawPort port(this);
    port.setFont(font_);
    port.drawStringInRect(text.getText(), getLocalBounds(), alignment_, 0);
    return true;
}

bool ORBMenuControl::refresh(const URect&)
{
    if (!isShown()) return false;
    UView* window = getWindow();
    if (window != nullptr && window->isDeferredDraw()) return invalidate(getLocalBounds());
    UView* parent = getParent();
    // Inside a switch the picture under the text is the switch's and follows its state, so the
    // switch repaints itself and background_ is not used. The text is drawn last in either case.
    if (parent != nullptr && parent->isKindOf("USwitch")) {
        parent->refresh(parent->getLocalBounds());
    } else if (background_ != nullptr) {
        URect source(getLocalBounds());
        source.offset(bitmapOffset_.x, bitmapOffset_.y);
        UDrawPort port(this);
        port.drawBitmap(*background_, source, getLocalBounds(), UDrawDevice::kBitmapOpaque);
    }
    return draw(getLocalBounds());
}

UPoint ORBMenuControl::menuPosition()
{
    UPoint at(0, 0);
    localToScreen(at);
    return at;
}

bool ORBMenuControl::mouseDown(const UPoint&)
{
    // The double click message, the menu's loop or the value change may lead to this control being
    // removed; the reference keeps it valid until the method returns.
    Held self(this);
    if (noDoubleClick_ == 0 && the_controller != nullptr && the_controller->isDoubleClick()) {
        if (UView* parent = getParent()) {
            FMessage message("DoubleClick");
            parent->handleMessage(message);
        }
        return true;
    }
    auto* menu = new (std::nothrow) UMenu(kNoTitle);
    if (menu == nullptr) return true;
    UValue* value = getValue();
    // The value is used again after tracking, so it gets its own reference and does not depend on
    // the control still holding it.
    Held keep(value);
    const int32_t max = value->getMax();
    const int32_t min = value->getMin();
    const int32_t current = value->getValue();
    // The item texts come from the value itself, which is stepped through its whole range.
    // Notification is off meanwhile, or its listeners would take each step for a real change.
    value->setNotify(false);
    CmString text;
    // The counter is 64 bits wide so that a range ending at the largest int32_t still ends the
    // loop instead of overflowing.
    for (int64_t i = min; i <= max; ++i) {
        value->setValue(int32_t(i));
        value->getText(text);
        menu->addItem(text.getText());
    }
    // The old number must be back before notification is switched on again, so that no listener
    // sees the last step of the loop.
    value->setValue(current);
    value->setNotify(true);
    const int32_t chosen = mixer_menu_tracker(*menu, menuPosition(), 0);
    // A dismissed menu puts back the number read before it opened. Otherwise the position counts
    // from the minimum: with a minimum of -2, position 3 sets 1. Choosing the current entry is
    // also passed on as a user change.
    if (chosen < 0)
        value->setValue(current);
    else
        value->setValueByUser(int32_t(int64_t(min) + chosen));
    menu->release();
    return true;
}

// ---- ORBChannelBusMenuControl

ORBChannelBusMenuControl::ORBChannelBusMenuControl() = default;

ORBChannelBusMenuControl::ORBChannelBusMenuControl(const ORBChannelBusMenuControl& other)
    : ORBMenuControl(other), channel_(other.channel_)
{
}

bool ORBChannelBusMenuControl::mouseDown(const UPoint&)
{
    if (host_busses == nullptr || channel_ == nullptr) return true;
    Held self(this);
    auto* menu = new (std::nothrow) UMenu(kNoTitle);
    if (menu == nullptr) return true;
    const int32_t number = channel_->getNumber();
    // One walk builds the menu; the same walk finds the bus of the chosen position.
    auto walk = [&](int32_t wanted) -> int32_t {
        // count is the menu position reached so far, and separators count too. With 4 active
        // outputs and busses 0, 2, 4 and 6 usable, the positions are 0 and 1 for the first two, 2
        // for the separator, 3 and 4 for the others, so position 3 returns bus 4.
        int32_t count = 0;
        char name[96];
        for (int32_t b = 0; b <= host_busses->busCount(); b += 2) {
            if (b == host_busses->activeOutputCount()) {
                if (wanted < 0) menu->addItem("-");
                ++count;
            }
            if (host_busses->isBusUsable(number, b)) {
                if (wanted < 0) {
                    // Emptied for each bus, so that a call that writes no name gives an empty item
                    // and not the name of the bus before.
                    name[0] = 0;
                    host_busses->busName(b, name, false);
                    menu->addItem(name);
                } else if (count == wanted) {
                    return b;
                }
                ++count;
            }
        }
        return -1;
    };
    walk(-1);
    const int32_t chosen = mixer_menu_tracker(*menu, menuPosition(), 0);
    // The menu can go before the second walk, because with a wanted position of 0 or more the walk
    // only counts and adds no items.
    menu->release();
    if (chosen >= 0) {
        const int32_t bus = walk(chosen);
        // The walk returns -1 for a position that belongs to no bus, such as the separator; the
        // value then stays as it is.
        if (bus >= 0) getValue()->setValueByUser(bus);
    }
    return true;
}

// ---- the plug-in menu

PluginMenuConfig decode_plugin_menu_config(const uint8_t* bytes, int32_t size)
{
    // The record starts as zeros and at most its own size is copied in. A value of 24 bytes
    // therefore supplies category and inputs, while outputs and flags, from offset 24 on, read as
    // 0.
    uint8_t record[kPluginCacheRecordBytes] = {};
    if (bytes != nullptr && size > 0)
        std::memcpy(record, bytes, size_t(size < int32_t(sizeof record) ? size : int32_t(sizeof record)));
    PluginMenuConfig config;
    config.category = read_le32(record + 4);
    config.inputs = read_le32(record + 20);
    config.outputs = read_le32(record + 24);
    config.flags = read_le32(record + 28);
    return config;
}

bool plugin_fits_slot(int32_t slotKind, const PluginMenuConfig& c)
{
    // A master slot needs exactly two inputs and two outputs. A plug-in that passes still goes on
    // to the last test, which refuses instruments.
    if (slotKind == kMasterSlot && (c.inputs != 2 || c.outputs != 2)) return false;
    // A send slot needs two outputs and at most two inputs. One input always fits; any other
    // number needs the flag bit, so 2 in and 2 out is refused with flags 0 and accepted with flags
    // 8.
    if (slotKind == kSendSlot &&
        (c.outputs != 2 || c.inputs > 2 || (c.inputs != 1 && (uint32_t(c.flags) & kSingleInputFlag) == 0)))
        return false;
    // For an instrument slot only the category decides; the numbers of inputs and outputs are not
    // looked at.
    if (slotKind == kInstrumentSlot) return c.category == kInstrumentKind;
    return c.category != kInstrumentKind;
}

int32_t place_plugin_item(UMenu& menu, const char* path, const char* name)
{
    if (path == nullptr) path = "";
    // The test runs again for each remaining part of the path, as the method calls itself. The 0
    // can't be mistaken for a choice, because the press handler accepts only ids above 0.
    if (path[0] == '%') return 0;
    // Each call handles one component. "Dynamics\Comp" finds or creates "Dynamics" and calls
    // itself there with "Comp", which has no backslash left and becomes the submenu that receives
    // the item.
    if (const char* slash = std::strchr(path, '\\')) {
        const CmString first(path, int32_t(slash - path));
        UMenu* sub = nullptr;
        if (UMenuItem* item = submenu_item(menu, first.getText()))
            sub = item->getSubmenu();
        else
            sub = insert_nested_submenu(menu, first.getText(), slash + 1);
        if (sub == nullptr) return -1;
        return place_plugin_item(*sub, slash + 1, name);
    }
    UMenu* target = &menu;
    // An empty path puts the item straight into this menu. That also covers a path ending in a
    // backslash, whose item lands in the submenu before it.
    if (path[0] != 0) {
        if (UMenuItem* item = submenu_item(menu, path))
            target = item->getSubmenu();
        else
            target = insert_last_submenu(menu, path);
        if (target == nullptr) return -1;
    }
    UMenuItem* item = target->addItem(name);
    return item != nullptr ? item->getMenuId() : -1;
}

int32_t PluginMenu::choiceOf(int32_t id) const
{
    // ids and choices are filled in pairs, so one index serves both. Separators carry id -1 and
    // hidden entries 0, so the method is meant to be asked for ids above 0.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return choices[i];
    return -1;
}

PluginMenu build_plugin_menu(int32_t slotKind, const std::vector<PluginMenuEntry>& entries,
                             PluginMenuConfig (*configOf)(const char* name, bool* known))
{
    PluginMenu out;
    out.menu = new (std::nothrow) UMenu(kNoTitle);
    if (out.menu == nullptr) return out;
    UMenuItem* first = out.menu->addItem(slotKind == kInstrumentSlot ? kNoInstrument : kNoEffect);
    // Choice 0 stands for an empty slot, which is why the plug-ins below are numbered from 1.
    out.choices.push_back(0);
    out.ids.push_back(first != nullptr ? first->getMenuId() : -1);
    int32_t lastKind = 0;
    for (const PluginMenuEntry& e : entries) {
        if (strcasecmp(e.name, "orbcontour") == 0) continue;
        const char* path = e.category;
        // These plug-ins are offered without a look at their configuration, in every slot but an
        // instrument slot, and go into one submenu whatever their own category says.
        if (e.libraryKind == kDirectXPlugin) {
            if (slotKind == kInstrumentSlot) continue;
            path = kDirectX;
        } else {
            bool known = false;
            const PluginMenuConfig config = configOf(e.name, &known);
            // A plug-in with no cached id is left out, since nothing tells whether it fits the
            // slot.
            if (!known || !plugin_fits_slot(slotKind, config)) continue;
        }
        // The kind is compared only after the filters, so a library kind whose entries were all
        // refused leaves no separator behind.
        if (e.libraryKind != lastKind) {
            lastKind = e.libraryKind;
            out.menu->addItem("-");
            out.choices.push_back(0);
            out.ids.push_back(-1);
        }
        const int32_t id = place_plugin_item(*out.menu, path, e.name);
        // The plug-in with list index 0 becomes choice 1, keeping 0 free for the empty slot.
        out.choices.push_back(e.listIndex + 1);
        out.ids.push_back(id);
    }
    return out;
}

std::vector<PluginMenuEntry> host_plugin_entries()
{
    std::vector<PluginMenuEntry> out;
    if (effect_host == nullptr) return out;
    for (int32_t kind : kLibraryKinds) {
        // n counts within one kind until the host returns 0. The index that later identifies the
        // plug-in is the separate listIndex the host fills in.
        for (int32_t n = 0;; ++n) {
            // A new entry for each round starts with empty texts, so nothing carries over from the
            // plug-in before.
            PluginMenuEntry e;
            e.libraryKind = kind;
            if (effect_host->pluginListEntry(n, e.name, kind, &e.listIndex, e.category) == 0) break;
            out.push_back(e);
        }
    }
    return out;
}

PluginMenuConfig cached_plugin_config(const char* name, bool* known)
{
    // INT32_MIN is the fallback that marks a missing id, so every other number, 0 and negative
    // ones included, counts as known.
    const int32_t id = readPluginCacheNumber("PID", name, INT32_MIN);
    *known = id != INT32_MIN;
    if (!*known) return {};
    char subkey[128];
    // The configuration is kept under name and id together: "Echo" with id 77 is read from "Echo
    // 77".
    std::snprintf(subkey, sizeof subkey, "%s %d", name, id);
    // If nothing is read, the zeros give a configuration without inputs or outputs. The plug-in is
    // still known, but fits neither a master, a send nor an instrument slot.
    uint8_t bytes[kPluginCacheRecordBytes] = {};
    const int32_t size = cache_read_binary(subkey, "Config", bytes, sizeof bytes);
    return decode_plugin_menu_config(bytes, size);
}

// ---- ORBFXTypeMenu

ORBFXTypeMenu::ORBFXTypeMenu() = default;

ORBFXTypeMenu::ORBFXTypeMenu(const URect& frame, UValue* value, UBitmap* background, const UPoint& bitmapOffset,
                             int32_t slotKind)
    : ORBMenuControl(frame, value, background, bitmapOffset, 1), slotKind_(slotKind)
{
}

ORBFXTypeMenu::ORBFXTypeMenu(const ORBFXTypeMenu& other) : ORBMenuControl(other), slotKind_(other.slotKind_) {}

bool ORBFXTypeMenu::mouseDown(const UPoint&)
{
    Held self(this);
    // The list is read again at each press, so the menu shows what the host and the cache hold at
    // that moment.
    PluginMenu built = build_plugin_menu(slotKind_, host_plugin_entries(), &cached_plugin_config);
    if (built.menu == nullptr) return true;
    // Ids are asked for because a position inside a nested submenu would not tell which submenu it
    // belongs to.
    const int32_t id = mixer_menu_tracker(*built.menu, menuPosition(), 1);
    // This drops a dismissed menu. An id without a recorded choice is dropped below, while choice
    // 0 is passed on and selects the empty slot.
    if (id > 0) {
        const int32_t choice = built.choiceOf(id);
        if (choice >= 0) getValue()->setValueByUser(choice);
    }
    built.menu->release();
    return true;
}

// ---- ORBFileMenu

ORBFileMenu::ORBFileMenu() = default;

ORBFileMenu::ORBFileMenu(const URect& frame, ANEffect* effect) : UView(frame, nullptr), effect_(effect) {}

ORBFileMenu::ORBFileMenu(const ORBFileMenu& other) : UView(other), effect_(other.effect_) {}

bool ORBFileMenu::draw(const URect&)
{
    UDrawPort port(this);
    port.setFillColor(0);
    port.fillRect(getLocalBounds());
    UFont font = the_scheme != nullptr ? the_scheme->font(kFileButtonFont) : UFont();
    font.setColor(UColor(1));
    port.setFont(font);
    port.drawStringInRect("File", getLocalBounds(), 0, 0);
    return true;
}

bool ORBFileMenu::mouseDown(const UPoint&)
{
    if (effect_ == nullptr) return true;
    // The commands and the parent's update may remove this view, which is still passed as an
    // argument at the end.
    Held self(this);
    // The order must match the cases of the switch below, which go by position; the null entry
    // ends the loop that adds the items.
    static const char* const kItems[] = {"Load Bank", "Save bank", "Load Effect", "Save Effect", nullptr};
    auto* menu = new (std::nothrow) UMenu(kNoTitle);
    if (menu == nullptr) return true;
    for (const char* const* t = kItems; *t != nullptr; ++t) menu->addItem(*t);
    // The menu opens at the lower left corner of the button, so the button stays visible.
    UPoint at(0, getHeight());
    localToScreen(at);
    const int32_t chosen = mixer_menu_tracker(*menu, at, 0);
    menu->release();
    if (effect_host != nullptr) {
        switch (chosen) {
        case 0: effect_host->loadBank(effect_); break;
        case 1: effect_host->saveBank(effect_); break;
        case 2: effect_host->loadProgram(effect_); break;
        case 3: effect_host->saveProgram(effect_); break;
        default: break;
        }
    }
    // The parent is told after every tracked menu, even when it was dismissed or there was no
    // effect host to run a command.
    if (UView* parent = getParent()) parent->update(this, 1);
    return true;
}
