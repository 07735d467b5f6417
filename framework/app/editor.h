#pragma once
// Editor windows (GEditor): the document window of every framework editor. It hands each
// message it does not answer itself to its viewers in turn; a viewer that answers 2 asks the
// editor to do the message's action through its undo history (the program's processor). Its
// Undo and Redo items follow that history when it becomes active or gets a menu bar.
//
// Context menus (GContextMenu): a right-button press over an editor builds one popup menu
// that the views under the pointer fill, from the innermost outwards, through message 2005
// (attribute "ContextMenu"); the editor ends it with those of its own commands that are
// enabled now, taken from the menu bar or, without one, from the command manager. Entries
// added with addAction come back to the context menu, which hands the action to the editor
// as message 2000. User-interface thread only.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"
#include "framework/app/viewer.h"
#include "framework/ui/windows/window.h"

class GAction;
class GActionProcessorBase;
class GContextMenu;
class GEditor;
class UMenu;
class UMenuBar;
class UMenuItem;

// What editors ask of the command manager: its categories and commands in order, and the
// category, name and title of a command object (kind "GCommand"). The command manager
// installs it; without one an editor finds no command to offer.
class GEditorCommands {
public:
    virtual ~GEditorCommands() = default;
    virtual int32_t categoryCount() = 0;
    // Null for a missing category.
    virtual const char* categoryName(int32_t category) = 0;
    virtual int32_t commandCount(int32_t category) = 0;
    virtual const char* commandName(int32_t category, int32_t command) = 0;
    // The category and name of a command object; false when it is none.
    virtual bool identify(CmObject* command, CmString& category, CmString& name) = 0;
    // False when there is no such command.
    virtual bool getTitle(const char* category, const char* name, CmString& title) = 0;
    virtual void setTitle(const char* category, const char* name, const char* title) = 0;
};
// Not owned; null removes it.
void set_editor_commands(GEditorCommands* commands);
GEditorCommands* editor_commands();

class GEditor : public UDocWindow {
    CM_DECLARE_CLASS(GEditor, UDocWindow)
public:
    // A viewer's answer: do the action through the editor's undo history.
    static constexpr int32_t kPerformUndoably = 2;

    // The document window's defaults (for class factories).
    GEditor();
    // A document window with the frame and style and no name.
    GEditor(const URect& frame, int style);
    // The window's copy without viewers: they belong to the source's view tree.
    GEditor(const GEditor& other);
    GEditor& operator=(const GEditor&) = delete;
    // The viewers forget the editor; they go with the view tree.
    ~GEditor() override;

    // 2005 fills a context menu with the editor's commands; 2000 Edit/Undo and Edit/Redo walk
    // the history; everything else goes to the viewers, then to the window.
    int32_t handleMessage(FMessage& message) override;
    // The right button alone opens the context menu; any other press is the window's.
    bool mouseDown(const UPoint& point) override;
    void focusGained() override {}
    // Then the Undo and Redo items follow the history (not in window mode 1); true.
    bool activated() override;
    // Then the bar's Undo and Redo items follow the history.
    void setMenuBar(UMenuBarLink* menuBar) override;

    // Appends the viewer (not counted) and tells it that this editor holds it.
    virtual void addViewer(GViewer* viewer);
    virtual void removeViewer(GViewer* viewer);
    // The program's processor; a derived editor may answer another.
    virtual GActionProcessorBase* getActionProcessor();
    // Told true before and false after a viewer runs a mouse manipulator.
    virtual void setManipulating(bool manipulating) { (void)manipulating; }

    const CmLinkedList& viewers() const { return viewers_; }

private:
    // Whether the editor answers the action's test message above 0.
    bool enables(const char* category, const char* name);
    void addMenuCommands(GContextMenu& context, UMenu& menu, bool& separatorNeeded);
    void addManagerCommands(GContextMenu& context, bool& separatorNeeded);
    int32_t offerToViewers(FMessage& message);

    CmLinkedList viewers_;  // not counted
};

class GContextMenu : public CmObject {
    CM_DECLARE_CLASS(GContextMenu, CmObject)
public:
    static constexpr int32_t kFillMessage = 2005;

    // No menu and no window (the class registry's).
    GContextMenu();
    // The popup menu with the title; the window receives the chosen actions (not counted).
    GContextMenu(const char* title, GEditor* window);
    // A copy of the menu whose own entries come to the copy, and copies of the actions.
    GContextMenu(const GContextMenu& other);
    GContextMenu& operator=(const GContextMenu&) = delete;
    // Releases the menu; the lists release the actions.
    ~GContextMenu() override;

    int32_t getItemCount() const;
    // "-" is a separator; null when there is no menu.
    UMenuItem* addItem(const char* text, int tag, CmObject* target, UView* view, int flags);
    // Appends the submenu under its own title, taking over the caller's reference; null (the
    // caller keeps it) when the context menu or the submenu is missing.
    UMenuItem* addSubmenu(UMenu* submenu);
    // An entry for the command manager's command (the command's name when title is null);
    // null without a menu or without a GApplication.
    UMenuItem* addCommand(const char* category, const char* name, const char* title, int tag,
                          UView* view, int flags);
    // An entry whose choice hands the action (one reference taken) to the window.
    UMenuItem* addAction(GAction* action, const char* text, UView* view, int flags);
    // A chosen entry of addAction: message 2000 with its action to the window, its answer;
    // 0 otherwise.
    int32_t handleMessage(FMessage& message) override;
    // Lets the views from view up to its window fill the menu and shows it at the pointer;
    // whether a menu was shown.
    bool popup(UView* view);

    UMenu* getMenu() const { return menu_; }
    GEditor* getWindow() const { return window_; }
    const CmLinkedList& actions() const { return actions_; }

private:
    UMenu* menu_ = nullptr;       // one reference
    GEditor* window_ = nullptr;   // not counted
    CmLinkedList actions_;        // GAction, owning
    CmLinkedList spare_;          // owning, kept empty
};
