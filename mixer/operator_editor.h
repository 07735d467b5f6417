#pragma once
// The window that hosts an operator's plug-in editor: the plug-in opens its editor in the
// window's handle and says how large it is; the window follows that rectangle, gives the
// plug-in an idle call on every idle pass and closes on Return. The plug-in's editor is
// closed once, when the window closes or goes.

#include <cstdint>

#include "framework/app/editor.h"

struct OrbPluginRecord;

class AOpEditor : public GEditor {
    CM_DECLARE_CLASS(AOpEditor, GEditor)
public:
    static constexpr int kWindowStyle = 242;

    AOpEditor();
    AOpEditor(const char* title, OrbPluginRecord* record);
    // A copy hosts no editor.
    AOpEditor(const AOpEditor& other);
    ~AOpEditor() override;

    bool idle() override;
    // Return (special key 4) asks the window to close.
    bool keyDown(const UKeyStroke& key) override;
    void close() override;

    OrbPluginRecord* record() const { return record_; }

private:
    void closePluginEditor();

    OrbPluginRecord* record_ = nullptr;
    bool editorOpen_ = false;
};
