/*
 * Connects toolkit windows with the classic layer's records and handles the effect windows that
 * are shown and hidden as one group. The installed layer and the hidden flag are shared by these
 * functions. Group operations first copy the members out of the layer's two lists and then work on
 * the copy, since bringing a window to the front can reorder the list being walked. Without a
 * layer the group counts as empty and no window is moved.
 */
#include "framework/ui/windows/classic_window.h"

#include <vector>
#include "framework/core/controller.h"
#include "framework/core/string.h"
#include "framework/ui/windows/window.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"

namespace {

UClassicLayer* gClassicLayer = nullptr;
bool gEffectWindowsHidden = false;

constexpr const char* kEffectClasses[] = {
    "OrbLumMixer",    "ORBEQWindow",      "ORBFXWindow",          "ORBIFXWindow",
    "ORBMFXWindow",   "ORBMasterWindow",  "ORBInputWindow",       "OrbLumGroupMixer",
    "ORBFXEditor",    "AFXFilterDialog",  "ORBPerformanceWindow", "ORBSynFXWindow",
    "OrbChannelBrowserWindow", "ORBTophatWindow",
};

UWindow* toolkitWindow(const ChildWindow* record)
{
    // The whole kind must equal 0x81, so a toolkit dialog (0x8080) gives null although it has the
    // toolkit bit as well.
    if (record == nullptr || record->kind != ChildWindow::kToolkitDocument)
        return nullptr;
    return static_cast<UWindow*>(record->user);
}

struct GroupMember {
    ChildWindow* record;
    // Tells toggle_effect_windows which list's head to compare the member with.
    bool inDocuments;
};

// The group windows, document list first, then dialog list.
std::vector<GroupMember> collectGroup(UClassicLayer& layer)
{
    std::vector<GroupMember> out;
    for (ChildWindow* r = layer.documentList(); r != nullptr; r = r->next) {
        if (is_effect_window(r))
            out.push_back({r, true});
    }
    for (ChildWindow* r = layer.dialogList(); r != nullptr; r = r->next) {
        if (is_effect_window(r))
            out.push_back({r, false});
    }
    return out;
}

}  // namespace

void set_classic_layer(UClassicLayer* layer)
{
    gClassicLayer = layer;
}

UClassicLayer* classic_layer()
{
    return gClassicLayer;
}

void store_object_in_args(int16_t args[16], const void* object)
{
    const auto value = uint64_t(reinterpret_cast<uintptr_t>(object));
    // The low word goes first: 0x12345678 puts 0x5678 in args[5], 0x1234 in args[6] and 0 in the
    // last two. All four words are written even for 32-bit pointers, so no old value is left to be
    // read back.
    for (int i = 0; i < 4; ++i)
        args[5 + i] = int16_t(uint16_t(value >> (16 * i)));
}

void* object_from_args(const int16_t args[16])
{
    uint64_t value = 0;
    // The cast to uint16_t prevents sign extension: a word stored as -32768 must add just 0x8000,
    // not set all the bits above it too.
    for (int i = 0; i < 4; ++i)
        value |= uint64_t(uint16_t(args[5 + i])) << (16 * i);
    return reinterpret_cast<void*>(uintptr_t(value));
}

bool effect_windows_hidden()
{
    return gEffectWindowsHidden;
}

bool is_effect_window(const ChildWindow* window)
{
    const UWindow* w = toolkitWindow(window);
    if (w == nullptr)
        return false;
    for (const char* name : kEffectClasses) {
        if (w->isA(name))
            return true;
    }
    return false;
}

int32_t count_effect_windows()
{
    return gClassicLayer != nullptr ? int32_t(collectGroup(*gClassicLayer).size()) : 0;
}

bool toggle_effect_windows()
{
    if (gClassicLayer == nullptr)
        return !gEffectWindowsHidden;
    const std::vector<GroupMember> group = collectGroup(*gClassicLayer);
    if (gEffectWindowsHidden) {
        // Goes backwards so that the first member of each list is raised last and the group keeps
        // its order.
        for (auto it = group.rbegin(); it != group.rend(); ++it) {
            toolkitWindow(it->record)->show();
            gClassicLayer->showWindowFront(it->record);
        }
        gEffectWindowsHidden = false;
        return true;
    }
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
        // Whether it is the front window of its list is read before it is hidden.
        ChildWindow* head = it->inDocuments ? gClassicLayer->documentList() : gClassicLayer->dialogList();
        toolkitWindow(it->record)->hide();
        // Only a member that led its list needs a successor. In a list A, B, C with A and B in the
        // group, B is hidden first and moves nothing; then A is hidden as the head, B is passed
        // over and C comes to the front.
        if (head != it->record)
            continue;
        for (ChildWindow* r = it->record->next; r != nullptr; r = r->next) {
            if (!is_effect_window(r)) {
                gClassicLayer->showWindowFront(r);
                break;
            }
        }
    }
    gEffectWindowsHidden = true;
    return false;
}

void bring_effect_windows_to_top()
{
    if (gClassicLayer == nullptr)
        return;
    const std::vector<GroupMember> group = collectGroup(*gClassicLayer);
    bool anyHidden = false;
    for (const GroupMember& member : group)
        anyHidden = anyHidden || !toolkitWindow(member.record)->isVisible();
    if (anyHidden) {
        gClassicLayer->setEffectGroupMenuText(1);
        toggle_effect_windows();
        return;
    }
    // Backwards for the same reason as in toggling: the window raised last ends up in front.
    for (auto it = group.rbegin(); it != group.rend(); ++it)
        gClassicLayer->showWindowFront(it->record);
}

bool is_plugin_editor_window(const ChildWindow* window)
{
    const UWindow* w = toolkitWindow(window);
    return w != nullptr && w->isA("ORBFXEditor");
}

bool open_effect_window_of_class(const char* className)
{
    if (className == nullptr || the_controller == nullptr)
        return false;
    uintptr_t command = 0;
    if (compareIgnoreCase(className, "ORBMasterWindow") == 0)
        command = 8012;
    else if (compareIgnoreCase(className, "ORBInputWindow") == 0)
        command = 8015;
    else
        return false;
    // The command is queued, so true means that the message was accepted, not that the window is
    // open yet.
    return plat::win::post_message(the_controller->frameWindowHandle(), plat::win::Msg::Command,
                                   command, 0);
}

bool activate_window_by_menu_id(int32_t menuId)
{
    if (gClassicLayer == nullptr)
        return false;
    for (ChildWindow* head : {gClassicLayer->documentList(), gClassicLayer->dialogList()}) {
        for (ChildWindow* r = head; r != nullptr; r = r->next) {
            // Records without a menu entry hold 0, so menuId must be a real identifier; 0 would
            // match the first of them.
            if (r->windowMenuId != menuId)
                continue;
            // This tests one bit, unlike the exact comparison in toolkitWindow, so toolkit dialogs
            // are activated through their window object too. Other records have no such object and
            // are raised by the layer.
            if ((r->kind & ChildWindow::kToolkit) != 0 && r->user != nullptr)
                static_cast<UWindow*>(r->user)->activate();
            else
                gClassicLayer->showWindowFront(r);
            return true;
        }
    }
    return false;
}
