#pragma once
// The key-command editor: every command of the command manager by category, the keys bound
// to the selected command, a field that captures a key by its press, and the buttons that
// assign, remove and reset keys, export and import them as a Key Commands File and list all
// bindings. Every change goes to the manager and the menus at once; nothing is kept to undo.
//
// GCommandEditorView does the work and is shown in the "Key Commands" window (GCommandEditor)
// and in the preferences dialog. UKeyCodeEdit is the field that shows the text of the last
// key pressed in it instead of typed characters. User-interface thread only.

#include <cstdint>
#include "framework/core/key_stroke.h"
#include "framework/core/string.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/dialog.h"

class CmLinkedList;
class GCommand;
class GCommandManager;
class UStringList;

// The question box the editor asks through: text and up to three button titles; answers
// 1, 2 or 3 for the button chosen. Null restores the program's question box.
using GKeyQuestion = int32_t (*)(const char* text, const char* first, const char* second,
                                 const char* third);
void set_key_command_question(GKeyQuestion question);

// The field of the captured key. While it has the focus a key press (other than a modifier
// key alone) becomes its key and its text; no character is ever typed into it.
class UKeyCodeEdit : public UTextEdit {
    CM_DECLARE_CLASS(UKeyCodeEdit, UTextEdit)
public:
    UKeyCodeEdit();
    // The style with bit 8 added; the name is the view's.
    UKeyCodeEdit(const URect& frame, int style, const char* text, const char* name);
    UKeyCodeEdit(const UKeyCodeEdit& other) = default;

    // Without the focus, or for Shift, Control, Alt or Caps alone: false. Otherwise the key
    // (character upper case) and its text go into the field; true, the key goes no further.
    bool keyDown(const UKeyStroke& key) override;
    // The field takes keys from now on; there is no text entry to run.
    void focusGained() override;
    void focusLost() override;

    // The edit text and the shown text become the text; the field redraws.
    void setKeyText(const char* text);
    UKeyStroke getKey() const { return key_; }
    bool isCapturing() const { return capturing_; }

private:
    UKeyStroke key_;
    bool capturing_ = false;
};

class GCommandEditorView : public UView {
    CM_DECLARE_CLASS(GCommandEditorView, UView)
public:
    // Tags of the lists and buttons.
    enum : int32_t {
        kCommandsTag = 1000,
        kCategoriesTag = 1001,
        kKeysTag = 1002,
        kAssignTag = 1003,
        kRemoveTag = 1004,
        kResetTag = 1005,
        kImportTag = 1006,
        kExportTag = 1007,
        kShowListTag = 1008,
    };

    GCommandEditorView();
    GCommandEditorView(const URect& frame, GCommandManager& manager);
    GCommandEditorView(const GCommandEditorView& other) = default;

    // The selections of the lists and the buttons, by the value's tag.
    void update(CmObject* subject, int32_t code) override;

    // The categories' names, sorted; true.
    bool fillCategories();
    // The selected category's command names, sorted; false without a category row.
    bool fillCommands();
    // The command named by a row of the commands list in the selected category, or null.
    GCommand* commandAt(int32_t row) const;
    // The keys of the selected command, in binding order; the key field is emptied.
    void showKeys();
    // Frees a key that another command holds, after asking; false when the user refused.
    bool releaseKey(const UKeyStroke& key);
    // The button actions.
    void assignKey();
    void removeKey();
    void resetCommand();
    // Every command gets back its default key; false when asked and the user said "No".
    bool resetAll(bool ask);
    // The Key Commands File; see the source for what each answers.
    bool exportFile();
    bool importFile();
    // The modal list of all bindings; true.
    bool showList();
    // The bindings the list shows: by category and command order, keys in binding order.
    void listedBindings(CmLinkedList& out) const;

    GCommandManager* getManager() const { return manager_; }
    UStringList* categoriesList() const { return categories_; }
    UStringList* commandsList() const { return commands_; }
    UStringList* keysList() const { return keys_; }
    UKeyCodeEdit* keyField() const { return keyField_; }
    int32_t categoryRow() const { return categoryRow_; }
    int32_t commandRow() const { return commandRow_; }
    int32_t keyRow() const { return keyRow_; }
    GCommand* shownCommand() const { return command_; }

private:
    // The text of a row of a list, or null.
    static const char* rowText(UStringList* list, int32_t row);
    const char* selectedCategory() const;
    const char* selectedCommand() const;

    GCommandManager* manager_ = nullptr;  // not owned
    int32_t categoryRow_ = 0;
    int32_t commandRow_ = -1;
    GCommand* command_ = nullptr;
    UStringList* categories_ = nullptr;
    UStringList* commands_ = nullptr;
    UStringList* keys_ = nullptr;
    int32_t keyRow_ = -1;
    UKeyCodeEdit* keyField_ = nullptr;
};

// The non-modal "Key Commands" window with "OK", "Reset All" and "Cancel".
class GCommandEditor : public UDialog {
    CM_DECLARE_CLASS(GCommandEditor, UDialog)
public:
    enum : int32_t { kOkTag = 1, kResetAllTag = 1000, kCancelTag = -1 };

    GCommandEditor();
    // Builds, centres and shows the window; the desktop becomes its owner.
    explicit GCommandEditor(GCommandManager& manager);
    GCommandEditor(const GCommandEditor& other) = default;

    // "Cancel" closes, "OK" saves the defaults store and closes, "Reset All" resets after
    // asking. Nothing already changed is undone.
    void update(CmObject* subject, int32_t code) override;

    GCommandEditorView* editorView() const { return view_; }

private:
    GCommandEditorView* view_ = nullptr;  // a subview
};
