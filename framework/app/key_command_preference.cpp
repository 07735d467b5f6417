/*
 * Joins the key-command editor to the preferences: createView() builds the editor over the global
 * command manager, and resetToDefault() later gets such a view back as its page.
 */
#include "framework/app/key_command_preference.h"

#include <new>
#include "framework/app/command_editor.h"
#include "framework/app/command_manager.h"
#include "framework/core/class_registry.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/geometry/rect.h"

CM_DEFINE_CLASS(GKeyCommandPreference, 0);

namespace {

FInitializer gKeyPreferenceInitializer(&GKeyCommandPreference::startupInitializer,
                                       "GKeyCommandPreference", nullptr);

}  // namespace

GKeyCommandPreference::GKeyCommandPreference() : GPreference("Key Commands") {}

void GKeyCommandPreference::resetToDefault(UView* page)
{
    // The kind check makes the cast below valid; a null page is passed over too.
    if (page != nullptr && page->isKindOf("GCommandEditorView"))
        static_cast<GCommandEditorView*>(page)->resetAll(true);
}

UView* GKeyCommandPreference::createView(const URect&)
{
    if (gCommandManager == nullptr)
        return nullptr;
    // A failed allocation also gives null, so callers have two reasons to expect it.
    return new (std::nothrow) GCommandEditorView(URect(0, 0, 500, 330), *gCommandManager);
}

bool GKeyCommandPreference::startupInitializer()
{
    return true;
}
