#pragma once
// UApplication: the root of the program's user interface; exactly one is current while the
// program runs (gApplication). Its start makes the drawing scheme that the application's
// scheme factory gives the current one, loads its colours and fonts, runs the start-up hooks
// of every unit and, when they all succeed, registers the application with the controller,
// which from then on offers it keys and messages. It builds the standard menu bar (File and
// Edit), answers the menu commands Quit (tag 7) and About (tag 16) and offers keys that no
// window took to the menu bar.
//
// GApplication adds what the framework's editors rely on: the program's action processor
// (gActionProcessor) with the program-wide Maximum Undo, the standard File and Edit commands
// answered as actions on the action route, the auto-save state and the start-up action. Its
// menu items are bound to commands through GApplicationCommands, which the command manager
// installs; without it the items keep the application as their target.
//
// Documents (any object of kind "GDocument", framework/app/document.h) are read from and
// written to files through the object archive: Open, Save, Save As and Revert on the action
// route, the start-up action, and the recent-documents submenu. A file that does not read as a
// document leaves the open documents as they were; a save writes a temporary file beside the
// target and renames it over the target only once the whole document is written.
//
// The auto-save, interval and start-up settings and the recent-documents list are kept for
// the run only: the defaults pool has no name, so nothing it holds survives a restart.

#include <cstdint>
#include "framework/core/key_stroke.h"
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"

class FFileType;
class FNPath;
class GDocument;
class UController;
class UMenu;
class UMenuBar;
class UMenuItem;
class UScheme;
class UView;
class UWindow;

// Makes a new drawing scheme (a UScheme or a kind of it) owned by the caller; null when none
// can be made.
using USchemeFactory = UScheme* (*)();

class UApplication : public FShared {
    CM_DECLARE_CLASS(UApplication, FShared)
public:
    static constexpr uint32_t kSignature = 0x3F3F3F3F;  // "????"

    // Standard menu item tags.
    enum StandardItem {
        kNew = 1, kOpen, kClose, kSave, kSaveAs, kRevert, kQuit,
        kUndo, kRedo, kCut, kCopy, kPaste, kDelete, kSelectAll, kSelectNone, kAbout
    };

    // The plain scheme (UScheme), mode 0, named "Application".
    UApplication();
    explicit UApplication(USchemeFactory schemeFactory);
    // Makes the controller with the mode when there is none yet (mode 1: every document
    // window carries its own menu bar) and owns it; a null name is "Application".
    UApplication(int32_t mode, const char* name, USchemeFactory schemeFactory = nullptr);
    UApplication(const UApplication& other);
    UApplication& operator=(const UApplication&) = delete;
    // The controller forgets it; a controller it made is deleted; gApplication is cleared.
    ~UApplication() override;

    // Menu command 1001 with "Tag" 7 quits and 16 shows About (1); their menu state 1002
    // answers 1; anything else 0.
    int32_t handleMessage(FMessage& message) override;

    // The scheme from the factory becomes the current scheme (replacing the one before) and
    // loads the system colours and its fonts; then the start-up hooks run. True when every
    // hook succeeded: then the controller (when there is one) knows the application and
    // offers it keys. False when a hook failed (the application is not registered) or no
    // scheme could be made (then no hook runs).
    virtual bool start();
    // Closes the start window.
    virtual void finishStart();
    virtual void emptyHook() {}
    virtual void setFlag(bool flag) { flag_ = flag; }
    virtual bool getFlag() const { return flag_; }
    // A new bar with the File and Edit menus of the standard items; the caller holds it.
    virtual UMenuBar* buildMenuBar();
    // Tags 1 to 7 in the File menu, 8 to 15 in the Edit menu; null otherwise.
    virtual UMenuItem* getStandardItem(int32_t id) const;
    virtual UMenu* getFileMenu() const { return fileMenu_; }
    virtual UMenu* getEditMenu() const { return editMenu_; }
    // A new scheme from the factory, owned by the caller; null when none can be made.
    virtual UScheme* createScheme() const;
    // Asks the program's message loop to end; true.
    virtual bool quit();
    virtual const CmString& getName() const { return name_; }
    virtual void setName(const char* name) { name_ = CmString(name != nullptr ? name : ""); }
    virtual const CmString& getTitle() const { return title_; }
    virtual void setTitle(const char* title) { title_ = CmString(title != nullptr ? title : ""); }
    virtual uint32_t signature() const { return kSignature; }
    // Shows the name in the program's message box unless quiet.
    virtual void about(bool quiet);
    // A modal dialog is closed and released, another window only closed.
    virtual void closeStartWindow();
    // A key that no window took: refused while a modal window is in front or without a
    // character; otherwise the controller's menu bar triggers the item bound to it.
    virtual bool keyDown(UKeyStroke stroke);

    USchemeFactory getSchemeFactory() const { return schemeFactory_; }
    // Not counted; closed by closeStartWindow.
    void setStartWindow(UWindow* window) { startWindow_ = window; }
    UWindow* getStartWindow() const { return startWindow_; }

private:
    void becomeCurrent(int32_t mode, bool makeController);

    USchemeFactory schemeFactory_;  // never null
    bool flag_ = false;
    CmString name_;
    CmString title_;
    UMenu* fileMenu_ = nullptr;     // held by the bar that buildMenuBar made
    UMenu* editMenu_ = nullptr;
    UWindow* startWindow_ = nullptr;
    UController* ownController_ = nullptr;
};

// The current application, or null.
extern UApplication* gApplication;

// What GApplication asks of the command manager: commands by category and name, their keys,
// and the key dispatch. The command manager installs itself; until then menu items keep their
// first target and GApplication takes no key.
class GApplicationCommands {
public:
    virtual ~GApplicationCommands() = default;
    // The command, made with the title (the name when null) when missing; null on failure.
    virtual CmObject* addCommand(const char* category, const char* name, const char* title) = 0;
    // The last key in the command's key list; false when it has none.
    virtual bool lastKeyOf(const char* category, const char* name, UKeyStroke& key) = 0;
    // Performs the command bound to the key; whether a binding was found.
    virtual bool dispatchKey(const UKeyStroke& key) = 0;
    // Opens the key-command editor.
    virtual void openEditor() {}
    // Adds the program's default commands and binds their keys.
    virtual void loadDefaultKeys() {}
};
// Not owned; null removes it.
void set_application_commands(GApplicationCommands* commands);
GApplicationCommands* application_commands();

// One preference of the application as the preference manager makes it: an id, a name, a
// kind (0 on/off, 2 choice, 3 integer), the range of an integer, the unit text, the defaults
// group that stores it itself (null: the application's save hook does), the choice texts
// (null-terminated) and the category path (null-terminated). The callback hands the value to
// the application (apply true) or fills it from the application (false).
struct GApplicationPreference {
    int32_t id;
    const char* name;
    int32_t kind;
    int32_t minimum;
    int32_t maximum;
    const char* unit;
    const char* defaultsName;
    const char* const* choices;
    const char* const* categoryPath;
    void (*callback)(int32_t id, bool apply, int32_t& value);
};

// What the start-up hook asks of the preference manager; installed by it. Without one no
// preference is made.
class GApplicationPreferences {
public:
    virtual ~GApplicationPreferences() = default;
    virtual void addPreference(const GApplicationPreference& preference) = 0;
    // Opens the preferences editor.
    virtual void openEditor() {}
};
// Not owned; null removes it.
void set_application_preferences(GApplicationPreferences* preferences);
GApplicationPreferences* application_preferences();

class GApplication : public UApplication {
    CM_DECLARE_CLASS(GApplication, UApplication)
public:
    static constexpr int32_t kMaximumUndoId = 1001;
    static constexpr int32_t kAutoSaveId = 1002;
    static constexpr int32_t kAutoSaveIntervalId = 1003;
    static constexpr int32_t kStartupActionId = 1004;

    // Mode 0, no name.
    GApplication();
    // Then makes the program's action processor.
    GApplication(int32_t mode, const char* name, USchemeFactory schemeFactory = nullptr);
    // The settings; it makes nothing and becomes current nowhere.
    GApplication(const GApplication& other);
    GApplication& operator=(const GApplication&) = delete;
    // Releases the action processor it made and the recent-documents submenu; the
    // recent-documents list forgets it.
    ~GApplication() override;

    // Messages 2000 and 2001 for the File and Edit actions; everything else as UApplication.
    int32_t handleMessage(FMessage& message) override;
    // Fills the recent-documents submenu, closes the start window, takes the settings of the
    // "GApplication" defaults group and performs the start-up action.
    void finishStart() override;
    void emptyHook() override {}
    // The standard bar with its items bound to their commands, and Preferences... and Key
    // Commands... after Revert.
    UMenuBar* buildMenuBar() override;
    // The command manager takes the key; false without one.
    bool keyDown(UKeyStroke stroke) override;

    // Start-up actions (the "On startup" preference).
    enum StartupAction {
        kDoNothing = 0, kOpenLastProject, kOpenDefaultProject, kShowOpenDialog, kShowTemplateDialog
    };

    // A derived application supplies documents: null here.
    virtual CmObject* newDocument(int32_t kind);
    // Without a path the user chooses a file ("Open"); unless revert, an open document of
    // that file is answered instead of reading it again. With a path the file is always
    // read. The document read (opened, and noted as recent), or null: cancelled, a file that
    // does not open or holds no complete document of kind "GDocument". The document belongs
    // to what its open hands it to (the reference of the read goes there): the answer is not
    // the caller's.
    virtual CmObject* openDocument(FNPath* path, bool revert);
    // To the path (an FNPath) or else the document's own file; true when the whole document
    // was written. Without a path argument the document is noted as recent.
    virtual bool saveDocument(CmObject* document, FNPath* path);
    virtual CmObject* currentDocument();
    virtual void addWindow(CmObject* window);
    virtual bool removeWindow(CmObject* window);
    // One type with no code and no extensions, made on first use.
    virtual FFileType* getFileTypes(FNPath* startPath, int32_t flags);
    // An item for the command (made with the title when missing; a null title takes the
    // command's) at the position (-1 appends) with the command as target and its last key as
    // shortcut.
    virtual UMenuItem* addCommandItem(UMenu* menu, const char* category, const char* name,
                                      const char* title, int32_t position, int32_t tag,
                                      UView* view, int32_t flags);
    virtual UMenuItem* bindStandardItem(UMenu* menu, int32_t tag, const char* category,
                                        const char* name);
    // The command becomes the item's target and its last key the item's shortcut.
    virtual void bindMenuItem(UMenuItem* item, const char* category, const char* name);
    // The recent-documents submenu, made on first use (and placed before the File menu's last
    // two items, after a separator, in window mode 0); a title renames it.
    virtual UMenu* getRecentMenu(const char* title);
    // Adds the document's path to the recent-documents list, refilling the submenu when the
    // list changed; true.
    virtual bool noteRecentDocument(CmObject* document);
    // One numbered item per entry of the list; the submenu is enabled only with items.
    virtual void rebuildRecentMenu();
    // Performs the start-up action (finishStart's last step).
    void performStartupAction();

    void addDocument(CmObject* document) { documents_.append(document); }
    bool removeDocument(CmObject* document) { return documents_.remove(document); }
    const CmLinkedList& windows() const { return windows_; }
    const CmLinkedList& documents() const { return documents_; }

    // Switching on stamps the time and makes the application an idle client (once).
    void setAutoSave(bool on);
    bool isAutoSave() const { return autoSave_; }
    void setAutoSaveInterval(int32_t milliseconds) { autoSaveInterval_ = milliseconds; }
    int32_t getAutoSaveInterval() const { return autoSaveInterval_; }
    void setStartupAction(int32_t action) { startupAction_ = action; }
    int32_t getStartupAction() const { return startupAction_; }
    uint32_t lastAutoSaveTime() const { return lastAutoSave_; }

    // The program-wide Maximum Undo: -1 no limit, 0 nothing kept, n at most n actions.
    static void setMaximumUndo(int32_t maximum);
    static int32_t getMaximumUndo();

    // The preference callback: apply true hands the value to the application, false fills
    // the value from it. Ids 1001 to 1004; value in and out.
    static void preferenceChanged(int32_t id, bool apply, int32_t& value);
    // Rewrites the "GApplication" defaults group from the application.
    static void saveDefaults();
    // The "GApplication" start-up hook: the default keys (when there is a command manager),
    // the four preferences (when there is a preference manager), the defaults group with its defaults and the empty "Project Path"; true.
    static bool startupInitializer();

    // The document protocol of an object: the object as a GDocument, or null.
    static GDocument* asDocument(CmObject* object);

private:
    // The file chosen in the save dialog ("Save As"), or null when cancelled.
    FNPath* askSaveFile(FNPath* startPath);
    int32_t saveCommand(bool perform, bool saveAs);
    int32_t revertCommand(bool perform);

    CmLinkedList windows_;    // not counted
    CmLinkedList documents_;  // not counted
    UMenu* recentMenu_ = nullptr;
    uint32_t lastAutoSave_ = 0;
    bool autoSave_ = true;
    bool idleClient_ = false;
    int32_t autoSaveInterval_ = 600000;
    int32_t startupAction_ = 0;
    bool ownsProcessor_ = false;
    bool ownsPreferences_ = false;
};
