#pragma once
// The mixer's pop-up menu controls. ORBMenuControl shows its value's text over the strip's
// picture and offers every value of its range in a pop-up; ORBChannelBusMenuControl offers the
// busses a channel may be routed to; ORBFXTypeMenu offers the plug-ins an effect slot may load,
// grouped in submenus by their category path; ORBFileMenu is an effect slot's "File" button.
// A choice is a user change of the bound value, so its owner reacts as to any other; the
// controls keep no mixer state. User-interface thread only.

#include <cstdint>
#include <vector>
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/geometry/point.h"

class ANEffect;
class ORBChannel;
class UBitmap;
class UMenu;

// Shows a pop-up menu at a screen point until the user chooses or dismisses it: -1 when
// dismissed, otherwise the chosen item's position (returnIds 0) or its menu id.
using MixerMenuTracker = int32_t (*)(UMenu& menu, const UPoint& screen, int16_t returnIds);
// The tracker the controls use; the framework menu's own tracking unless replaced.
extern MixerMenuTracker mixer_menu_tracker;
int32_t track_mixer_menu(UMenu& menu, const UPoint& screen, int16_t returnIds);

class ORBMenuControl : public UControl {
    CM_DECLARE_CLASS(ORBMenuControl, UControl)
public:
    ORBMenuControl();
    // Holds a reference to the background (may be null).
    ORBMenuControl(const URect& frame, UValue* value, UBitmap* background, const UPoint& bitmapOffset,
                   int32_t alignment);
    ORBMenuControl(const ORBMenuControl& other);
    ORBMenuControl& operator=(const ORBMenuControl&) = delete;
    ~ORBMenuControl() override;

    virtual void setFont(const UFont& font);
    void setNoDoubleClick(bool on) { noDoubleClick_ = on ? 1 : 0; }
    void setSuppressDraw(bool on) { suppressDraw_ = on ? 1 : 0; }

    // The value's text in the local rectangle; nothing while drawing is suppressed.
    bool draw(const URect& rect) override;
    // The picture under the control (the enclosing switch, or the background's part), then
    // the text; only an invalidation while the window defers drawing.
    bool refresh(const URect& rect) override;
    // A double click goes to the parent as "DoubleClick" (unless double clicks open the menu);
    // otherwise the value menu. Always handled.
    bool mouseDown(const UPoint& point) override;

    const UFont& font() const { return font_; }
    UBitmap* background() const { return background_; }
    const UPoint& bitmapOffset() const { return bitmapOffset_; }
    int32_t alignment() const { return alignment_; }
    bool noDoubleClick() const { return noDoubleClick_ != 0; }

protected:
    // The screen position of the control's top-left corner.
    UPoint menuPosition();

private:
    UBitmap* background_ = nullptr;   // one reference
    UFont font_;
    UPoint bitmapOffset_;
    uint8_t suppressDraw_ = 0;
    int32_t alignment_ = 1;
    uint8_t noDoubleClick_ = 0;
};

class ORBChannelBusMenuControl : public ORBMenuControl {
    CM_DECLARE_CLASS(ORBChannelBusMenuControl, ORBMenuControl)
public:
    ORBChannelBusMenuControl();
    ORBChannelBusMenuControl(const ORBChannelBusMenuControl& other);

    void setChannel(ORBChannel* channel) { channel_ = channel; }
    ORBChannel* channel() const { return channel_; }
    // The menu of the busses the channel may use; the chosen bus is set by user.
    bool mouseDown(const UPoint& point) override;

private:
    ORBChannel* channel_ = nullptr;   // not owned
};

class ORBFXTypeMenu : public ORBMenuControl {
    CM_DECLARE_CLASS(ORBFXTypeMenu, ORBMenuControl)
public:
    ORBFXTypeMenu();
    ORBFXTypeMenu(const URect& frame, UValue* value, UBitmap* background, const UPoint& bitmapOffset,
                  int32_t slotKind);
    ORBFXTypeMenu(const ORBFXTypeMenu& other);

    int32_t slotKind() const { return slotKind_; }
    // The menu of the plug-ins the slot may load; the choice value is set by user.
    bool mouseDown(const UPoint& point) override;

private:
    int32_t slotKind_ = 0;
};

class ORBFileMenu : public UView {
    CM_DECLARE_CLASS(ORBFileMenu, UView)
public:
    ORBFileMenu();
    ORBFileMenu(const URect& frame, ANEffect* effect);
    ORBFileMenu(const ORBFileMenu& other);

    ANEffect* effect() const { return effect_; }
    bool draw(const URect& rect) override;
    // The four bank and program commands on the effect; the parent hears update(this, 1).
    bool mouseDown(const UPoint& point) override;

private:
    ANEffect* effect_ = nullptr;      // not owned
};

// One plug-in the plug-in menu may offer.
struct PluginMenuEntry {
    char name[64] = {};
    char category[260] = {};
    int32_t libraryKind = 0;
    int32_t listIndex = 0;
};

// The 48-byte configuration record of a plug-in as the menu reads it; a missing or short
// value leaves the fields it lacks 0.
struct PluginMenuConfig {
    int32_t category = 0;
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t flags = 0;
};
PluginMenuConfig decode_plugin_menu_config(const uint8_t* bytes, int32_t size);

// Whether a slot kind takes a plug-in of that configuration.
bool plugin_fits_slot(int32_t slotKind, const PluginMenuConfig& config);

// Places an item for a plug-in in the menu by its category path (submenu titles separated
// by backslashes; empty: the menu itself). The new item's menu id; 0 for a path starting
// with "%" (hidden) and -1 when no item could be made.
int32_t place_plugin_item(UMenu& menu, const char* path, const char* name);

// The plug-in menu of a slot kind over the given entries: its items (the first "No Effect" or
// "No ORB Instrument", separators before each library kind) and the choice value of every
// menu id. The menu's caller releases it; null when it cannot be made.
struct PluginMenu {
    UMenu* menu = nullptr;
    std::vector<int32_t> choices;
    std::vector<int32_t> ids;
    // The choice of a menu id, -1 for none.
    int32_t choiceOf(int32_t id) const;
};
PluginMenu build_plugin_menu(int32_t slotKind, const std::vector<PluginMenuEntry>& entries,
                             PluginMenuConfig (*configOf)(const char* name, bool* known));
// The usable entries of the plug-in host's list, library kind by kind.
std::vector<PluginMenuEntry> host_plugin_entries();
// The cached configuration of a plug-in: `known` false when it has no cached id.
PluginMenuConfig cached_plugin_config(const char* name, bool* known);
