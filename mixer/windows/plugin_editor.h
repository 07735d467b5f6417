#pragma once
// The plug-in editor window: one loaded plug-in in a window of its own. A plug-in with its own
// editor draws into a child system window of ORBFXEditorView, under a toolbar with its on/off
// switch, program steps, program name and "File" menu; the view gives it idle time, and the
// window its key presses and the open and close calls. A plug-in without one gets the generic
// panel (ORBFXMulti). A plug-in has at most one such window, linked from the plug-in.
// User-interface thread only.

#include <cstdint>
#include "framework/app/editor.h"
#include "framework/core/string.h"
#include "framework/ui/views/view.h"
#include "platform/win/types.h"

class ANEffect;

class ORBFXEditorView : public UView {
    CM_DECLARE_CLASS(ORBFXEditorView, UView)
public:
    ORBFXEditorView();
    ORBFXEditorView(const char* name, ANEffect* effect);
    ORBFXEditorView(const ORBFXEditorView& other);
    ORBFXEditorView& operator=(const ORBFXEditorView&) = delete;
    ~ORBFXEditorView() override;

    // Clears the plug-in's editor link and shown flag and lets go of it.
    void releaseEffect();
    void buildToolbar(bool narrow);
    // The first attach makes the child window and opens the plug-in's editor; every attach
    // sizes the view and its window to the editor's rectangle (kept to the screen).
    bool attachToWindow(UView* parent) override;
    bool detachFromWindow(UView* parent) override;
    bool idle() override;

    ANEffect* effect() const { return effect_; }
    int32_t toolbarHeight() const { return toolbarHeight_; }
    plat::win::WinId editorWindow() const { return editorWindow_; }

private:
    ANEffect* effect_ = nullptr;   // not owned
    int32_t toolbarHeight_ = 0;
    plat::win::WinId editorWindow_{};
};

class ORBFXEditor : public GEditor {
    CM_DECLARE_CLASS(ORBFXEditor, GEditor)
public:
    static constexpr int32_t kStyle = 0x3F2;

    ORBFXEditor();
    ORBFXEditor(const URect& frame, const char* name, ANEffect* effect);
    ORBFXEditor(const ORBFXEditor& other);
    ORBFXEditor& operator=(const ORBFXEditor&) = delete;
    ~ORBFXEditor() override;

    // "<kind> <slot> - <plug-in>", the kind text naming a channel insert after `name`.
    static void composeTitle(ANEffect* effect, const char* name, CmString& out);
    // Lets go of the plug-in: its own editor is closed, its links cleared.
    void closePlugin();
    // Return closes; other keys go to a hosted editor.
    bool keyDown(const UKeyStroke& key) override;

    ANEffect* effect() const { return effect_; }
    bool isGeneric() const { return generic_; }
    UView* content() const { return content_; }

private:
    ANEffect* effect_ = nullptr;   // not owned; null once let go
    bool generic_ = false;
    UView* content_ = nullptr;     // a subview
};

// The view's size for a plug-in's editor rectangle (top, left, bottom, right as the plug-in
// answers them), kept to a screen of the given size: the editor's width and height and the
// toolbar's height above it (45 below 232 pixels of width, else 25).
struct EditorViewSize {
    int32_t width = 0, height = 0, toolbar = 0;
};
EditorViewSize editor_view_size(int16_t top, int16_t left, int16_t bottom, int16_t right, int32_t screenWidth,
                                int32_t screenHeight);

// For the plug-in host: the plug-in's editor window lets go of it and is asked to close.
void closePluginEditorWindow(ANEffect* effect);
// The editor window of a plug-in: the linked one activated, else a new one at the callers'
// frame with the name "Editor" (the channel's name for a channel insert).
CmObject* open_plugin_editor(ANEffect* effect);
