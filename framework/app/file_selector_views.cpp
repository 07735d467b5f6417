// The toolkit's part of the file selector: the extra view below the dialog in an added
// window, the owner window, and the dialog's position in the defaults group "UFileSelector".
// Installed when this library loads.

#include <new>
#include "framework/app/added_window.h"
#include "framework/core/defaults.h"
#include "framework/core/file_selector.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/window.h"

namespace {

// The kind is checked before the cast because the toolkit passes plain objects; anything but a
// view yields null and attaches nothing.
CmObject* attachSelectorView(CmObject* view, plat::win::WinId hookWindow)
{
    if (view == nullptr || !view->isKindOf("UView"))
        return nullptr;
    return attach_view_to_dialog(static_cast<UView*>(view), hookWindow);
}

// Consumes the caller's reference, whatever the object's kind; only a window is closed first,
// while that reference still keeps it alive.
void closeSelectorWindow(CmObject* window)
{
    if (window == nullptr)
        return;
    if (window->isKindOf("UWindow"))
        static_cast<UWindow*>(window)->close();
    window->release();
}

// Null or an object that is not a window gives the empty handle.
plat::win::WinId selectorOwnerHandle(CmObject* window)
{
    return window != nullptr && window->isKindOf("UWindow") ? static_cast<UWindow*>(window)->getHWND()
                                                             : plat::win::WinId{};
}

// Null while there is no default pool, so each caller tests the result before using it.
FDefaults* selectorDefaults()
{
    return gDefaultPool != nullptr ? gDefaultPool->getGroup(UFileSelector::kDefaultsGroup, 0) : nullptr;
}

bool readSelectorLocation(int32_t& x, int32_t& y)
{
    // Both outputs get the default position first, so they are set even when no group or no stored
    // point exists; that is also why the function can always return true.
    x = UFileSelector::kDefaultX;
    y = UFileSelector::kDefaultY;
    FDefaults* group = selectorDefaults();
    // Asking for the class "UPoint" by name is what permits the static casts below.
    const auto* point = group != nullptr ? group->getObject(UFileSelector::kLocationEntry, "UPoint") : nullptr;
    if (point != nullptr) {
        x = static_cast<const UPoint*>(point)->getX();
        y = static_cast<const UPoint*>(point)->getY();
    }
    return true;
}

bool storeSelectorPoint(int32_t x, int32_t y)
{
    FDefaults* group = selectorDefaults();
    // Without a group no point is allocated, and a failed allocation gives null instead of
    // throwing; both end as false.
    auto* point = group != nullptr ? new (std::nothrow) UPoint(x, y) : nullptr;
    return point != nullptr && group->setObject(UFileSelector::kLocationEntry, point);
}

void storeSelectorLocation(int32_t x, int32_t y)
{
    // The toolkit's slot returns nothing, so a failed store is dropped here.
    storeSelectorPoint(x, y);
}

// The start-up value of the dialog's position.
bool selectorStartUp()
{
    // The result is ignored on purpose of start-up: if nothing could be stored,
    // readSelectorLocation falls back to these same values.
    storeSelectorPoint(UFileSelector::kDefaultX, UFileSelector::kDefaultY);
    return true;
}

struct SelectorToolkitInstaller {
    SelectorToolkitInstaller()
    {
        UFileSelectorToolkit toolkit;
        toolkit.attachExtraView = &attachSelectorView;
        toolkit.closeAddedWindow = &closeSelectorWindow;
        toolkit.windowHandle = &selectorOwnerHandle;
        toolkit.readLocation = &readSelectorLocation;
        toolkit.storeLocation = &storeSelectorLocation;
        set_file_selector_toolkit(toolkit);
    }
};

// Objects in one source file are initialised in the order of their definitions, so the toolkit is
// in place before the start-up function is registered below.
const SelectorToolkitInstaller gSelectorToolkitInstaller;
FInitializer gSelectorInitializer(&selectorStartUp, UFileSelector::kDefaultsGroup, nullptr);

}  // namespace

void UFileSelector::setExtraView(UView* view)
{
    setExtra(view);
}

void UFileSelector::setOwnerWindow(UWindow* window)
{
    ownerWindow_ = window;
}
