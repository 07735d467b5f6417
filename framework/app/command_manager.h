#pragma once
// The command manager: the program-wide register of named commands (a category and a name
// each) and of the keys bound to them. Performing a command sends an action of that category
// and name along the action route. The manager turns keys that no view took into commands,
// shows the last key of a command as the shortcut of every menu item carrying it, keeps the
// command handlers that the action route asks last, and archives the bindings for the
// defaults store (which keeps them for the run only: the pool has no name).
//
// Exactly one manager is current (gCommandManager): constructing one makes it the current
// manager and the application's command source. User-interface thread only.

#include <cstdint>
#include <ostream>
#include "framework/app/application.h"
#include "framework/app/editor.h"
#include "framework/core/key_stroke.h"
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"
#include "framework/ui/values/model.h"

class CmContainer;
class CmIterator;
class GCommandManager;
class UWindow;

// One command: performing it sends the action (category, name) along the route.
class GCommand : public CmObject {
    CM_DECLARE_CLASS(GCommand, CmObject)
public:
    static constexpr int32_t kMenuCommand = 1001;
    static constexpr int32_t kMenuState = 1002;

    GCommand();
    // A null title is the name.
    GCommand(const char* category, const char* name, const char* title,
             const UKeyStroke& defaultKey);
    GCommand(const GCommand& other) = default;
    GCommand& operator=(const GCommand&) = delete;

    // A change of a value (a kind of "UValue") performs the command; the code is ignored.
    void update(CmObject* subject, int32_t code) override;
    // 1001 performs (1); 1002 answers 1 when enabled, -1 when not; else 0.
    int32_t handleMessage(FMessage& message) override;

    // The action with the command's name as its title, along the route.
    void perform() const;
    // Whether the route enables the action.
    bool isEnabled() const;

    const CmString& getCategory() const { return category_; }
    const CmString& getName() const { return name_; }
    const CmString& getTitle() const { return title_; }
    void setTitle(const char* title) { title_ = CmString(title != nullptr ? title : ""); }
    UKeyStroke getDefaultKey() const { return defaultKey_; }

private:
    CmString category_;
    CmString name_;
    CmString title_;
    UKeyStroke defaultKey_;
};

// A named group of commands in the order they were added; it owns them.
class GCommandCategory : public CmObject {
    CM_DECLARE_CLASS(GCommandCategory, CmObject)
public:
    GCommandCategory();
    explicit GCommandCategory(const char* name);
    // The commands are cloned.
    GCommandCategory(const GCommandCategory& other);
    GCommandCategory& operator=(const GCommandCategory&) = delete;

    const CmString& getName() const { return name_; }
    // A new iterator over the commands; the caller deletes it.
    CmIterator* commands() const;
    // Takes the command over; false (the caller keeps it) when it cannot be added.
    bool addCommand(GCommand* command);
    // The command of that name; null when none.
    GCommand* findCommand(const char* name) const;
    const CmLinkedList& getCommands() const { return commands_; }

private:
    CmString name_;
    CmLinkedList commands_;  // GCommand, owned
};

// One key bound to a command, which it names by its category and name only.
class GKeyCommand : public CmObject {
    CM_DECLARE_CLASS(GKeyCommand, CmObject)
public:
    GKeyCommand();
    // The key's character is stored in lower case.
    GKeyCommand(const char* category, const char* name, const UKeyStroke& key);
    GKeyCommand(const GKeyCommand& other) = default;
    GKeyCommand& operator=(const GKeyCommand&) = delete;

    // The category and name strings, then character, special key and modifiers, one byte
    // each. False when a string or a byte cannot be read or written.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;
    // "Key Command - " and the three bytes of the key as characters, then the line ends.
    std::ostream& printOn(std::ostream& stream) const override;

    UKeyStroke getKey() const { return key_; }
    void setKey(const UKeyStroke& key);
    int32_t getKeyCode() const { return keyCode_; }
    const CmString& getCategory() const { return category_; }
    const CmString& getName() const { return name_; }
    // Whether it names the command.
    bool names(const CmString& category, const CmString& name) const;

private:
    UKeyStroke key_;
    int32_t keyCode_ = 0;
    CmString category_;
    CmString name_;
};

// One row of a key table: the character may be upper case (it is lowered when bound).
struct GKeyCommandDefault {
    const char* category;
    const char* command;
    char character;
    char special;
    char modifiers;
};

// The program's default keys (20 rows).
const GKeyCommandDefault* default_key_commands(int32_t& count);

// Makes the key-command editor window for a manager; null when it cannot. Not owned.
using GCommandEditorFactory = UWindow* (*)(GCommandManager& manager);
void set_command_editor_factory(GCommandEditorFactory factory);

// The manager; its class record names "FShared" as its base, so it is no kind of "GModel".
class GCommandManager : public GModel, public GApplicationCommands, public GEditorCommands {
    CM_DECLARE_CLASS(GCommandManager, FShared)
public:
    // An empty manager that becomes the current one and the command source of the
    // application and of the editors' context menus.
    GCommandManager();
    // Copies of the categories and bindings; it becomes current nowhere.
    GCommandManager(const GCommandManager& other);
    GCommandManager& operator=(const GCommandManager&) = delete;
    // A current manager leaves its places empty.
    ~GCommandManager() override;

    // The bindings whose command exists: int32 count, then each binding.
    bool write(FArchive& archive) override;
    // Replaces the bindings by those read whose command exists (a count of 0 or less leaves
    // them) and shows the last key of each command in the menus. A damaged or truncated
    // record changes nothing and answers false.
    bool read(FArchive& archive) override;
    // Window id 0: the key-command editor, brought to the front or made; 1 when there is one.
    int32_t openEditor(int32_t windowId) override;
    // The editor window for window id 0 (null for any other id or when none can be made).
    UWindow* editorWindow(int32_t windowId);

    // Appends a category (no search); true, false when it cannot be made.
    bool addCategory(const char* name);
    GCommandCategory* findCategory(const char* name) const;
    // A new iterator over the categories; the caller deletes it.
    CmIterator* categories() const;
    GCommand* findCommand(const char* category, const char* name) const;
    // The command, made (with the category when missing) with the title, the name when null;
    // an existing command takes a given title. Null when it cannot be made.
    GCommand* addCommand(const char* category, const char* name, const char* title) override;
    // The command, made with the key as its default key when missing; then the key is bound.
    GCommand* addCommandWithKey(const char* category, const char* name, const UKeyStroke& key);
    void loadDefaultKeys(const GKeyCommandDefault* rows, int32_t count);
    // The program's default table.
    void loadDefaultKeys() override;

    // Adds the first binding of the key (character lowered) to the list; whether found.
    bool findKeyBinding(const UKeyStroke& key, CmContainer& out) const;
    // True when nothing was added (an empty key, or one bound already); false when bound.
    bool assignKey(const char* category, const char* name, const UKeyStroke& key);
    bool removeKey(const UKeyStroke& key);
    // Appends every binding of the command, in binding order; whether there was one.
    bool keysOfCommand(const char* category, const char* name, CmContainer& out) const;
    bool lastKeyOf(const char* category, const char* name, UKeyStroke& key) override;
    bool clearKeys();
    // The bindings become those of the list (emptied; it gives them up), the old ones are
    // deleted.
    void replaceKeys(CmLinkedList& bindings);
    // Performs the command bound to the key (also to the key without its character); whether
    // a binding was found.
    bool dispatchKey(const UKeyStroke& key) override;
    // The key (an empty one: none) as the shortcut of every menu item whose target is the
    // command, in the main menu bar and in every window's bar.
    void showKeyInMenus(GCommand* command, const UKeyStroke& key);
    void openEditor() override { openEditor(0); }

    // The route's command handlers.
    void addHandler(CmObject* handler);
    bool removeHandler(CmObject* handler);

    // The "GCommandManager" start-up hook: the current manager becomes the defaults pool's
    // automatically saved object with id 0; true.
    static bool startupInitializer();

    // The editors' view of the commands: categories and their commands in the order added.
    int32_t categoryCount() override;
    const char* categoryName(int32_t category) override;
    int32_t commandCount(int32_t category) override;
    const char* commandName(int32_t category, int32_t command) override;
    bool identify(CmObject* command, CmString& category, CmString& name) override;
    bool getTitle(const char* category, const char* name, CmString& title) override;
    void setTitle(const char* category, const char* name, const char* title) override;

    const CmLinkedList& getCategories() const { return categories_; }
    const CmLinkedList& getKeyCommands() const { return keyCommands_; }

private:
    // A new command at the end of its category, which is made when missing; null on failure.
    GCommand* makeCommand(const char* category, const char* name, const char* title,
                          const UKeyStroke& defaultKey);
    GKeyCommand* bindingOf(int32_t code, int32_t altCode) const;

    CmLinkedList categories_;   // GCommandCategory, owned
    CmLinkedList keyCommands_;  // GKeyCommand, owned
};

// The current command manager, or null.
extern GCommandManager* gCommandManager;
