/*
 * Hosts a plug-in's editor in a window of its own. The constructor hands over the window handle,
 * then takes position and size from the rectangle the plug-in answers; idle passes time on to it.
 * The destructor and close both go through closePluginEditor, where editorOpen_ lets one close
 * call reach the plug-in.
 */
#include "mixer/operator_editor.h"

#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "mixer/loaded_plugin.h"

CM_DEFINE_CLASS(AOpEditor, 0);

namespace {

constexpr char kReturnKey = 4;             // special-key code
constexpr int32_t kUnplacedCoordinate = 60;   // where a plug-in asks for 0

// The editor's rectangle as a plug-in answers it.
struct EditorRect {
    int16_t top, left, bottom, right;
};
static_assert(sizeof(EditorRect) == 8);

}  // namespace

AOpEditor::AOpEditor() = default;

AOpEditor::AOpEditor(const AOpEditor& other) : GEditor(other) {}

AOpEditor::AOpEditor(const char* title, OrbPluginRecord* record)
    : GEditor(URect(0, 0, 200, 200), kWindowStyle), record_(record)
{
    setName(title);
    if (record_ == nullptr) return;
    editorOpen_ = true;
    plugin_dispatch(record_, plugOpEditorOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(getHWND().v)));
    EditorRect* rect = nullptr;
    // The plug-in answers with a pointer to its own rectangle. Only the position replaces 0 by 60:
    // top 0, left 0, bottom 300, right 400 gives a 400 by 300 client area at (60, 60).
    if (plugin_dispatch(record_, plugOpEditorGetRect, 0, 0, &rect) != 0 && rect != nullptr) {
        const int32_t left = rect->left != 0 ? rect->left : kUnplacedCoordinate;
        const int32_t top = rect->top != 0 ? rect->top : kUnplacedCoordinate;
        moveTo(UPoint(left, top));
        setClientSize(UPoint(rect->right - rect->left, rect->bottom - rect->top));
    }
    addToIdleViews();
}

AOpEditor::~AOpEditor() { closePluginEditor(); }

void AOpEditor::closePluginEditor()
{
    if (!editorOpen_) return;
    // Cleared before the call, so a close that comes back from within it ends at the test above.
    editorOpen_ = false;
    plugin_dispatch(record_, plugOpEditorClose);
}

bool AOpEditor::idle()
{
    if (editorOpen_) plugin_dispatch(record_, plugOpEditorIdle);
    return true;
}

bool AOpEditor::keyDown(const UKeyStroke& key)
{
    if (key.code != kReturnKey) return false;
    requestClose();
    return true;
}

void AOpEditor::close()
{
    // The plug-in's editor lives in this window's handle, so it goes before the base class closes
    // the window.
    closePluginEditor();
    GEditor::close();
}
