/*
 * Carries a program from start to quit around one current application object. Construction makes
 * the object current; start installs the scheme, runs the registered initialisers and connects the
 * controller; finishStart closes the start window and, in GApplication, reads the stored settings
 * and performs the startup action. UApplication answers menu messages by tag, while GApplication
 * answers action messages by category and name and binds its menu items to commands when a command
 * manager is set. Opening, saving and reverting share the same few helpers, which pass
 * reference-counted paths around. Static callbacks reach the object through the global pointer.
 */
#include "framework/app/application.h"

#include <cstdio>
#include <new>
#include <string>
#include "framework/app/action.h"
#include "framework/app/action_processor.h"
#include "framework/app/application_preferences.h"
#include "framework/app/document.h"
#include "framework/app/preferences.h"
#include "framework/app/recent_documents.h"
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/file_stream.h"
#include "framework/core/file_system.h"
#include "framework/core/file_type.h"
#include "framework/core/locks.h"
#include "framework/core/message.h"
#include "framework/core/message_box.h"
#include "framework/core/path.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"
#include "framework/ui/windows/desktop.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/win/windows/message.h"

// Points at the application constructed last; copying one does not change it. A destructor clears
// it only when it still points at the object being destroyed.
UApplication* gApplication = nullptr;

namespace {

// The factory used when the program gives none. A failed allocation gives null, which makes start
// return false.
UScheme* makePlainScheme()
{
    return new (std::nothrow) UScheme();
}

constexpr char kCtrl = UKeyStroke::kCtrl;
constexpr char kDeleteKey = 22;

// One row of a standard menu. The tag serves UApplication's handling, the category and name serve
// the command binding in GApplication. A row with neither character nor special gets no key.
struct StandardEntry {
    int32_t tag;  // 0: separator
    const char* text;
    char character;
    char special;
    char modifiers;
    const char* category;
    const char* name;
};

// getStandardItem picks the menu by a range of tags, so the tags of one table must stay together
// and in step with the ids it tests.
const StandardEntry kFileEntries[] = {
    {1, "New", 'N', 0, kCtrl, "File", "New"},
    {2, "Open...", 'O', 0, kCtrl, "File", "Open"},
    {3, "Close", 'W', 0, kCtrl, "File", "Close"},
    {0, "-", 0, 0, 0, nullptr, nullptr},
    {4, "Save", 'S', 0, kCtrl, "File", "Save"},
    {5, "Save As...", 0, 0, 0, "File", "Save As"},
    {6, "Revert", 0, 0, 0, "File", "Revert"},
    {0, "-", 0, 0, 0, nullptr, nullptr},
    {7, "Quit", 'Q', 0, kCtrl, "File", "Quit"},
};

const StandardEntry kEditEntries[] = {
    {8, "Undo", 'Z', 0, kCtrl, "Edit", "Undo"},
    {9, "Redo", 'Y', 0, kCtrl, "Edit", "Redo"},
    {0, "-", 0, 0, 0, nullptr, nullptr},
    {10, "Cut", 'X', 0, kCtrl, "Edit", "Cut"},
    {11, "Copy", 'C', 0, kCtrl, "Edit", "Copy"},
    {12, "Paste", 'V', 0, kCtrl, "Edit", "Paste"},
    {13, "Delete", 0, kDeleteKey, 0, "Edit", "Delete"},
    {0, "-", 0, 0, 0, nullptr, nullptr},
    {14, "Select All", 'A', 0, kCtrl, "Edit", "SelectAll"},
    {15, "Select None", 0, 0, 0, "Edit", "SelectNone"},
};

// Separators, with tag 0, get no target and skip the key and state settings.
void addEntries(UMenu& menu, const StandardEntry* entries, std::size_t count, CmObject* target)
{
    for (std::size_t i = 0; i < count; ++i) {
        const StandardEntry& entry = entries[i];
        UMenuItem* item = menu.addItem(entry.text, entry.tag, entry.tag != 0 ? target : nullptr);
        if (item == nullptr || entry.tag == 0)
            continue;
        if (entry.character != 0 || entry.special != 0)
            item->setKey(UKeyStroke(entry.character, entry.special, entry.modifiers));
        if (entry.tag == UApplication::kUndo || entry.tag == UApplication::kRedo) {
            item->setManual(true);
            item->setEnabled(false);
        }
    }
}

// Both managers are held as plain pointers and never released here. Either may be null, and the
// code tests for that before each use.
GApplicationCommands* gCommands = nullptr;
GApplicationPreferences* gPreferences = nullptr;

// The position of a text is the number of the startup action, 0 to 4, so changing the order would
// change what a stored setting means. The null ends the list.
const char* const kStartupChoices[] = {"Do Nothing", "Open Last Project", "Open Default Project",
                                       "Show Open Dialog", "Show Template Dialog", nullptr};
const char* const kUserInterfacePath[] = {"User Interface", nullptr};
// Shared by the whole program rather than kept per application. The starting -1 is also the lowest
// value the preference accepts.
int32_t gMaximumUndo = -1;

// A key shown in a menu: a lower-case character in upper case.
UKeyStroke shownKey(UKeyStroke key)
{
    if (key.character >= 'a' && key.character <= 'z')
        key.character = char(key.character - 'a' + 'A');
    return key;
}

// When the manager knows no key for the command, the item keeps the one it has, such as Ctrl+S
// from the table for Save.
void showLastKey(UMenuItem& item, const char* category, const char* name)
{
    UKeyStroke key;
    if (gCommands != nullptr && gCommands->lastKeyOf(category, name, key))
        item.setKey(shownKey(key));
}

// Null without a default pool, so callers test the result before reading or writing settings.
FDefaults* applicationGroup()
{
    return gDefaultPool != nullptr ? gDefaultPool->getGroup("GApplication", 0) : nullptr;
}

// Gives the static preference and save callbacks their object. The kind test is what makes the
// static_cast valid; with a plain UApplication, or none, the result is null.
GApplication* currentGApplication()
{
    return gApplication != nullptr && gApplication->isKindOf("GApplication")
               ? static_cast<GApplication*>(gApplication)
               : nullptr;
}

constexpr const char* kProjectPathKey = "Project Path";

// The path stored under "Project Path" (a registry-kind path), for getFileTypes; one reference.
FNPath* loadProjectPath()
{
    // The allocation may give null; storeProjectPath and releasePath both accept that, so callers
    // pass the result on untested.
    auto* path = new (std::nothrow) FNPath(FNPath::kRegistryKey);
    if (path != nullptr)
        path->loadDefault(kProjectPathKey);
    return path;
}

void storeProjectPath(FNPath* path)
{
    if (path != nullptr)
        path->saveAsDefault(kProjectPathKey);
}

void releasePath(FNPath* path)
{
    if (path != nullptr)
        path->release();
}

void setBusy(bool busy)
{
    if (the_controller != nullptr)
        UController::setBusy(busy);
}

// Reads one document from the file; null when the file does not open or holds no complete
// object of kind "GDocument". A document read gets the path.
GDocument* readDocument(FNPath& path)
{
    // A damaged file can name any class, the file system too: making one makes it the global
    // instance and releasing it clears the global. The program's own stays in place.
    FNFileSystem* const files = gFileSystem;
    if (files == nullptr)
        return nullptr;
    FFileStream* stream = files->openFile(path, FFileStream::kRead);
    if (stream == nullptr)
        return nullptr;
    GDocument* document = nullptr;
    {
        // The archive works on the stream, so it lives in an inner block and is gone before the
        // stream is closed.
        FArchive archive(*stream, false);
        CmObject* object = archive.readRoot("GDocument");
        document = GApplication::asDocument(object);
        // An object of another kind is of no use to the caller and is released here, since nobody
        // else receives it.
        if (document == nullptr && object != nullptr)
            object->release();
    }
    gFileSystem = files;
    if (document != nullptr)
        document->setPath(&path);
    // Closed through the saved pointer, the same file system that opened the stream.
    files->closeFile(stream);
    return document;
}

// Writes the document to a temporary file beside the target and renames it over the target
// once all of it is written, so that a failed save leaves the former file whole.
bool writeDocument(GDocument& document, FNPath& target)
{
    char full[plat::fs::kMaxPath];
    if (gFileSystem == nullptr || !target.getFullPath(full) || full[0] == '\0')
        return false;
    // The target "a.prj" is written as "a.prj~" in the same folder, which lets the move at the end
    // be a rename within one volume.
    const std::string temporary = std::string(full) + "~";
    FNPath scratch(temporary.c_str(), FNPath::kFile);
    FFileStream* stream = gFileSystem->createFile(scratch, FFileStream::kRead | FFileStream::kWrite);
    if (stream == nullptr)
        return false;
    bool written;
    {
        // The archive must be finished before the stream is closed, hence the block.
        FArchive archive(*stream, true);
        written = archive.writeRoot(&document);
    }
    // The order of the operands matters: close runs even after a failed write, where the reverse
    // order would skip it. A failing close also counts as a failed save, so the target is not
    // replaced.
    written = stream->close() && written;
    stream->release();
    if (written)
        written = plat::fs::move_file(temporary, full, plat::fs::MoveReplaceExisting);
    // Reached when the write, the close or the move failed; the partial file is not left behind.
    if (!written)
        plat::fs::remove_file(temporary);
    return written;
}

// Making these two static objects registers the functions; start reaches startupInitializer
// through FInitializer::runAll.
FInitializer gApplicationInitializer(&GApplication::startupInitializer, "GApplication", nullptr);
FDefaultsSaveHook gApplicationSaveHook(&GApplication::saveDefaults);

}  // namespace

// ---- UApplication

CM_DEFINE_CLASS(UApplication, 0);

UApplication::UApplication() : UApplication(0, nullptr, nullptr) {}

UApplication::UApplication(USchemeFactory schemeFactory) : UApplication(0, nullptr, schemeFactory)
{
}

// A null factory or name falls back to the plain scheme and "Application", so neither member is
// null later; createScheme calls the factory untested.
UApplication::UApplication(int32_t mode, const char* name, USchemeFactory schemeFactory)
    : schemeFactory_(schemeFactory != nullptr ? schemeFactory : makePlainScheme),
      name_(name != nullptr ? name : "Application")
{
    becomeCurrent(mode, true);
}

// The copy does not become the current application. The owned controller, the menus and the start
// window are not taken over.
UApplication::UApplication(const UApplication& other)
    : FShared(other), schemeFactory_(other.schemeFactory_), flag_(other.flag_),
      name_(other.name_), title_(other.title_)
{
}

// The mode matters only when a controller is made here. ownController_ is set in just that case,
// so the destructor deletes a controller of its own and leaves one that already existed.
void UApplication::becomeCurrent(int32_t mode, bool makeController)
{
    gApplication = this;
    if (makeController && the_controller == nullptr)
        ownController_ = new UController(mode);
}

UApplication::~UApplication()
{
    // The controller must not offer keys to an application that is gone.
    if (the_controller != nullptr && the_controller->getApplication() == this)
        the_controller->setApplication(nullptr);
    delete ownController_;
    // Another application may have become current since, and its pointer must stay.
    if (gApplication == this)
        gApplication = nullptr;
}

// Handles only Quit and About and returns 0 for the rest. A state message performs nothing: the
// answer 1 just says that the item is handled.
int32_t UApplication::handleMessage(FMessage& message)
{
    if (message.id() != UMenuItem::kCommandMessage && message.id() != UMenuItem::kStateMessage)
        return 0;
    const int32_t tag = message.getInt("Tag");
    if (tag != kQuit && tag != kAbout)
        return 0;
    if (message.id() == UMenuItem::kCommandMessage) {
        if (tag == kQuit)
            quit();
        else
            about(false);
    }
    return 1;
}

UScheme* UApplication::createScheme() const
{
    return schemeFactory_();
}

// The scheme must be current before the initialisers run. When there is no scheme or an
// initialiser fails, the result is false and the controller is not told of this application.
bool UApplication::start()
{
    UScheme* scheme = createScheme();
    if (scheme == nullptr)
        return false;
    UScheme::makeCurrent(scheme);
    scheme->reloadColors();
    scheme->loadFonts();
    if (!FInitializer::runAll())
        return false;
    if (the_controller != nullptr) {
        the_controller->setApplication(this);
        // The lambda captures nothing and receives the application as an argument, so the
        // controller stores no second pointer to this object through it.
        the_controller->setApplicationKeyHandler(
            [](UApplication& application, const UKeyStroke& stroke) {
                return application.keyDown(stroke);
            });
    }
    return true;
}

void UApplication::finishStart()
{
    closeStartWindow();
}

UMenuBar* UApplication::buildMenuBar()
{
    auto* bar = new UMenuBar();
    auto* file = new UMenu("File");
    addEntries(*file, kFileEntries, std::size(kFileEntries), this);
    auto* edit = new UMenu("Edit");
    edit->setAlwaysEnabled(true);
    addEntries(*edit, kEditEntries, std::size(kEditEntries), this);
    bar->addMenu(file);
    bar->addMenu(edit);
    // Remembered for getStandardItem and for GApplication, which add to and search these menus
    // later. Until a menu bar has been built there are no standard items to find.
    fileMenu_ = file;
    editMenu_ = edit;
    return bar;
}

// The range of the id chooses the menu: an id from kNew to kQuit is looked up in File, one from
// kUndo to kSelectNone in Edit. Other ids give null.
UMenuItem* UApplication::getStandardItem(int32_t id) const
{
    UMenu* menu = nullptr;
    if (id >= kNew && id <= kQuit)
        menu = fileMenu_;
    else if (id >= kUndo && id <= kSelectNone)
        menu = editMenu_;
    return menu != nullptr ? menu->findItemByTag(id) : nullptr;
}

// Only posts the quit message: the caller goes on running, and the program ends when its message
// loop takes the message.
bool UApplication::quit()
{
    plat::win::post_quit_message(0);
    return true;
}

void UApplication::about(bool quiet)
{
    if (!quiet)
        message_box(program_window(), name_.text(), program_title().c_str(), kMbIconExclamation);
}

void UApplication::closeStartWindow()
{
    UWindow* window = startWindow_;
    if (window == nullptr)
        return;
    // Cleared before close, so that a second call made while the window is closing finds nothing
    // to do.
    startWindow_ = nullptr;
    // Asked before close, while the window certainly still exists. Only a modal window is also
    // released here.
    const bool modal = window->isKindOf("UModalDialog");
    window->close();
    if (modal)
        window->release();
}

// Menu keys are off while a modal window is up. A stroke with only a special key, such as the one
// on the Delete item, is left to others.
bool UApplication::keyDown(UKeyStroke stroke)
{
    if (gDesktop != nullptr && gDesktop->getModalWindow() != nullptr)
        return false;
    if (stroke.character == 0)
        return false;
    UMenuBar* bar = the_controller != nullptr ? the_controller->getMenuBar() : nullptr;
    return bar != nullptr && bar->dispatchKey(stroke);
}

// ---- the command manager's side

void set_application_commands(GApplicationCommands* commands)
{
    gCommands = commands;
}

GApplicationCommands* application_commands()
{
    return gCommands;
}

void set_application_preferences(GApplicationPreferences* preferences)
{
    gPreferences = preferences;
}

GApplicationPreferences* application_preferences()
{
    return gPreferences;
}

// ---- GApplication

CM_DEFINE_CLASS(GApplication, 0);

GApplication::GApplication() : GApplication(0, nullptr, nullptr) {}

GApplication::GApplication(int32_t mode, const char* name, USchemeFactory schemeFactory)
    : UApplication(mode, name, schemeFactory)
{
    // The new application's processor replaces the one in place, so actions recorded with the
    // former processor cannot be undone through the global afterwards.
    if (gActionProcessor != nullptr)
        gActionProcessor->release();
    gActionProcessor = new GActionProcessor();
    ownsProcessor_ = true;
    // The one preference manager; an application made while another's stands shares it.
    ownsPreferences_ = gPreferenceManager == nullptr;
    // Called only after the ownership test above, because this call can set the very pointer that
    // test reads.
    make_application_preference_manager();
    recent_document_paths().setApplication(this);
}

// Runs before the base destructor, which may delete the controller, so the controller is still
// there for the idle client to be removed. Without that removal it would keep a pointer to a
// destroyed object.
GApplication::~GApplication()
{
    if (idleClient_ && the_controller != nullptr)
        the_controller->removeIdleClient(this);
    if (ownsProcessor_ && gActionProcessor != nullptr) {
        gActionProcessor->release();
        gActionProcessor = nullptr;
    }
    // Only the application that found no manager at construction releases it; one that shares
    // another's leaves it alone.
    if (ownsPreferences_)
        release_application_preference_manager();
    if (recent_document_paths().getApplication() == this)
        recent_document_paths().setApplication(nullptr);
    // Gives back the application's own reference; the File menu holds a separate one when the menu
    // was placed there.
    if (recentMenu_ != nullptr)
        recentMenu_->release();
}

// Takes over the settings only. Ownership flags, the recent menu and the lists of documents and
// windows stay behind, so the copy's destructor does not release what the other owns.
GApplication::GApplication(const GApplication& other)
    : UApplication(other), autoSave_(other.autoSave_),
      autoSaveInterval_(other.autoSaveInterval_), startupAction_(other.startupAction_)
{
}

void GApplication::setMaximumUndo(int32_t maximum)
{
    gMaximumUndo = maximum;
}

int32_t GApplication::getMaximumUndo()
{
    return gMaximumUndo;
}

// A test message asks whether a command is available and must change nothing; a perform message
// runs it. To a test, 1 means available and -1 not. After performing, the value does not simply
// mean success: Open, Close and Revert return -1 even when they ran. Messages that are not
// actions, and names not listed here, go to UApplication.
int32_t GApplication::handleMessage(FMessage& message)
{
    const bool perform = message.id() == GAction::kPerform;
    if (!perform && message.id() != GAction::kTest)
        return UApplication::handleMessage(message);
    CmObject* object = message.getObject("Action");
    if (object == nullptr || !object->isKindOf("GAction"))
        return UApplication::handleMessage(message);
    auto* action = static_cast<GAction*>(object);
    const CmString& category = action->getCategory();
    const CmString& name = action->getName();

    if (category.equalsText("File")) {
        if (name.equalsText("New")) {
            if (!perform)
                return 1;
            // The base newDocument returns null, so New answers -1 unless a derived class supplies
            // documents.
            CmObject* document = newDocument(0);
            if (document == nullptr)
                return -1;
            GDocument* protocol = asDocument(document);
            // A document that is of the wrong kind or not running is released here, before any
            // window is asked for.
            if (protocol == nullptr || !document->isRunning()) {
                document->release();
                return -1;
            }
            if (CmObject* window = protocol->open(0))
                addWindow(window);
            return 1;
        }
        if (name.equalsText("Open")) {
            if (!perform)
                return 1;
            setBusy(true);
            // The null path makes openDocument ask for the file; the busy state covers both the
            // dialog and the reading.
            openDocument(nullptr, false);
            setBusy(false);
            return -1;
        }
        if (name.equalsText("Close")) {
            UWindow* front = gDesktop != nullptr ? gDesktop->getFrontDocWindow() : nullptr;
            if (!perform)
                return front != nullptr ? 1 : -1;
            if (front != nullptr)
                front->requestClose();
            return -1;
        }
        if (name.equalsText("Save"))
            return saveCommand(perform, false);
        if (name.equalsText("Save As"))
            return saveCommand(perform, true);
        if (name.equalsText("Revert"))
            return revertCommand(perform);
        if (name.equalsText("Preferences")) {
            if (perform && gPreferences != nullptr)
                gPreferences->openEditor();
            return 1;
        }
        if (name.equalsText("Key Commands")) {
            if (perform && gCommands != nullptr)
                gCommands->openEditor();
            return 1;
        }
        if (name.equalsText("Quit")) {
            if (perform)
                quit();
            return 1;
        }
    } else if (category.equalsText("Edit")) {
        if (name.equalsText("Undo")) {
            if (perform && gActionProcessor != nullptr)
                gActionProcessor->undo();
            return 1;
        }
        if (name.equalsText("Redo")) {
            if (perform && gActionProcessor != nullptr)
                gActionProcessor->redo();
            return 1;
        }
    }
    return UApplication::handleMessage(message);
}

void GApplication::finishStart()
{
    rebuildRecentMenu();
    UApplication::finishStart();
    // Without a defaults group the members keep the values they have. The interval is in
    // milliseconds.
    if (FDefaults* group = applicationGroup()) {
        lastAutoSave_ = 0;
        autoSave_ = group->getInt("Auto Save State") != 0;
        autoSaveInterval_ = group->getInt("Auto Save Interval");
        startupAction_ = group->getInt("Startup Action");
    }
    // Comes last because it uses the startup action just read, and because the start window should
    // be gone before a document or dialog appears.
    performStartupAction();
}

void GApplication::performStartupAction()
{
    switch (startupAction_) {
    case kOpenLastProject:
        // The cast gives null for a missing entry or one of another kind, and then nothing is
        // opened.
        if (auto* last = dynamic_cast<FNPath*>(recent_document_paths().at(0)))
            openDocument(last, false);
        return;
    case kOpenDefaultProject: {
        if (the_controller == nullptr)
            return;
        // Built up in steps from the program folder: the kind becomes file, the name "default",
        // and the program's file type is applied last. openDocument takes its own reference, so
        // this one can be released right after.
        auto* path = new (std::nothrow) FNPath(the_controller->programFolder());
        if (path == nullptr)
            return;
        path->setKind(FNPath::kFile);
        path->setPath("default");
        if (FFileType* type = getFileTypes(nullptr, 0))
            path->changeFileType(*type);
        openDocument(path, false);
        path->release();
        return;
    }
    case kShowOpenDialog:
        openDocument(nullptr, false);
        return;
    case kShowTemplateDialog: {
        CmObject* document = newDocument(0);
        GDocument* protocol = asDocument(document);
        // asDocument accepts null, and a null result stops the test before document is used.
        if (protocol != nullptr && document->isRunning()) {
            if (CmObject* window = protocol->open(0))
                addWindow(window);
        }
        return;
    }
    default:
        return;
    }
}

UMenuBar* GApplication::buildMenuBar()
{
    UMenuBar* bar = UApplication::buildMenuBar();
    // The base class has just made these items with the application as target. This second pass
    // over the same tables hands each of them to a command, where the manager supplies one.
    for (const StandardEntry* table : {kFileEntries, kEditEntries}) {
        const std::size_t count =
            table == kFileEntries ? std::size(kFileEntries) : std::size(kEditEntries);
        UMenu* menu = table == kFileEntries ? getFileMenu() : getEditMenu();
        for (std::size_t i = 0; i < count; ++i) {
            if (table[i].tag != 0)
                bindStandardItem(menu, table[i].tag, table[i].category, table[i].name);
        }
    }
    UMenu* file = getFileMenu();
    UMenuItem* revert = file != nullptr ? file->findItemByTag(kRevert) : nullptr;
    if (revert != nullptr) {
        // All three insertions use the same position, so the last one ends up on top. With Revert
        // at index 6 the result is the separator at 7, Preferences at 8 and Key Commands at 9.
        const int32_t position = revert->getIndex() + 1;
        addCommandItem(file, "File", "Key Commands", "Key Commands...", position, 0, nullptr, 0);
        addCommandItem(file, "File", "Preferences", "Preferences...", position, 0, nullptr, 0);
        file->insertItem(position, "-");
    }
    return bar;
}

// Strokes go to the command manager alone; without one the answer is false and the menu bar is not
// tried.
bool GApplication::keyDown(UKeyStroke stroke)
{
    return gCommands != nullptr && gCommands->dispatchKey(stroke);
}

CmObject* GApplication::newDocument(int32_t)
{
    return nullptr;
}

// The framework's kind and the C++ type must both agree. Null and other objects give null, so
// callers can pass in whatever they hold.
GDocument* GApplication::asDocument(CmObject* object)
{
    return object != nullptr && object->isKindOf("GDocument") ? dynamic_cast<GDocument*>(object)
                                                              : nullptr;
}

CmObject* GApplication::openDocument(FNPath* path, bool revert)
{
    // However the file is found, one reference is held until the read is over: the dialog's own,
    // or one added to the caller's path.
    FNPath* file = path;
    if (file == nullptr) {
        FNPath* start = loadProjectPath();
        FFileType* type = getFileTypes(start, 0);
        file = gFileSystem != nullptr ? gFileSystem->selectFileToOpen("Open", type, nullptr, nullptr)
                                      : nullptr;
        if (file == nullptr) {
            releasePath(start);
            return nullptr;
        }
        // Stored only after a file was chosen, so cancelling the dialog leaves the former project
        // path in place.
        storeProjectPath(start);
        releasePath(start);
        // A file chosen in the dialog that an open document already has gives back that document
        // instead of reading a second one. A path passed in by the caller skips this search.
        if (!revert) {
            for (int32_t i = 0; i < documents_.size(); ++i) {
                CmObject* open = documents_.at(i);
                GDocument* document = asDocument(open);
                FNPath* own = document != nullptr ? document->getPath() : nullptr;
                if (own != nullptr && own->isEqual(file)) {
                    file->release();
                    return open;
                }
            }
        }
    } else {
        file->addRef();
    }
    GDocument* document = readDocument(*file);
    file->release();
    if (document == nullptr)
        return nullptr;
    if (!document->isRunning()) {
        // Closed first: a file can make a document hold itself, a cycle only it can break.
        document->close();
        document->release();
        return nullptr;
    }
    document->open(0);
    noteRecentDocument(document);
    return document;
}

// With a null path the document goes to its own file and is noted as recent. With a path given,
// the content is written there, but the document keeps its own path and the recent list is
// unchanged.
bool GApplication::saveDocument(CmObject* object, FNPath* path)
{
    GDocument* document = asDocument(object);
    if (document == nullptr)
        return false;
    FNPath* file = path != nullptr && path->isKindOf("FNPath") ? path : document->getPath();
    if (file == nullptr || !writeDocument(*document, *file))
        return false;
    if (path == nullptr)
        noteRecentDocument(document);
    return true;
}

FNPath* GApplication::askSaveFile(FNPath* startPath)
{
    FFileType* type = getFileTypes(startPath, 0);
    return gFileSystem != nullptr ? gFileSystem->selectFileToSave("Save As", type, nullptr, nullptr)
                                  : nullptr;
}

// The checks stand before the perform test, so a test message gets its answer without any dialog.
// Only plain Save depends on canSave; Save As is offered for each current document.
int32_t GApplication::saveCommand(bool perform, bool saveAs)
{
    CmObject* current = currentDocument();
    GDocument* document = asDocument(current);
    if (document == nullptr)
        return -1;
    if (!saveAs && !document->canSave())
        return -1;
    if (!perform)
        return 1;
    // Three sources follow: a dialog for Save As, the document's own path, or a dialog for a
    // document never saved. Each leaves one reference, released after the save.
    FNPath* file = nullptr;
    if (saveAs) {
        file = askSaveFile(nullptr);
        if (file == nullptr)
            return -1;
    } else if ((file = document->getPath()) != nullptr) {
        // Balances the release below and keeps the path alive while setPath is given the
        // document's own path again.
        file->addRef();
    } else {
        FNPath* start = loadProjectPath();
        file = askSaveFile(start);
        if (file != nullptr)
            storeProjectPath(start);
        releasePath(start);
    }
    if (file != nullptr) {
        // Must precede saveDocument, which with a null path writes to the document's path and
        // notes it as recent.
        document->setPath(file);
        saveDocument(document, nullptr);
        file->release();
    }
    return 1;
}

int32_t GApplication::revertCommand(bool perform)
{
    GDocument* document = asDocument(currentDocument());
    if (document == nullptr || document->getPath() == nullptr)
        return -1;
    if (!perform)
        return 1;
    // The answer 1 is the first button, "Yes". The question comes before anything is read or
    // closed.
    if (ask_question("Revert to previously saved version ?", "Yes", "No", nullptr) != 1)
        return -1;
    setBusy(true);
    FNPath* path = document->getPath();
    // Keeps the path alive on its own, independent of the document that is about to be replaced.
    path->addRef();
    CmObject* reverted = openDocument(path, true);
    path->release();
    // The old document closes only once the file has been read again, so a failed read leaves the
    // user's document open.
    if (reverted != nullptr)
        document->close();
    setBusy(false);
    return -1;
}

// Makes the menu once and returns the same one afterwards; a later call with a title only renames
// it. The menu starts empty, and rebuildRecentMenu fills it.
UMenu* GApplication::getRecentMenu(const char* title)
{
    if (recentMenu_ != nullptr) {
        if (title != nullptr)
            recentMenu_->setTitle(title);
        return recentMenu_;
    }
    recentMenu_ = new (std::nothrow) UMenu(title != nullptr ? title : "");
    if (recentMenu_ == nullptr)
        return nullptr;
    UMenu* file = getFileMenu();
    // In a nonzero window mode, or without a File menu, the menu is returned but not placed
    // anywhere.
    if ((the_controller != nullptr && the_controller->windowMode() != 0) || file == nullptr)
        return recentMenu_;
    const int32_t count = file->getItemCount();
    // The File menu takes a reference of its own; the application keeps one.
    recentMenu_->addRef();
    // Goes in front of the last two items, the separator and Quit. With 12 items the submenu
    // enters at 10; the extra separator then takes 10 and moves it to 11.
    UMenuItem* placed = count < 3 ? file->addSubmenu(recentMenu_)
                                  : file->insertSubmenu(recentMenu_, count - 2);
    // A failed placing gives back the reference added for the File menu.
    if (placed == nullptr)
        recentMenu_->release();
    else if (count >= 3)
        file->insertItem(count - 2, "-");
    return recentMenu_;
}

bool GApplication::noteRecentDocument(CmObject* object)
{
    GDocument* document = asDocument(object);
    FNPath* path = document != nullptr ? document->getPath() : nullptr;
    // The menu is rebuilt only when add reports true. The function itself returns true in every
    // case, even for a document without a path.
    if (path != nullptr && recent_document_paths().add(path))
        rebuildRecentMenu();
    return true;
}

// Does nothing until getRecentMenu has made the menu. All items are replaced, because the numbers
// in their texts and their tags both depend on the position in the list.
void GApplication::rebuildRecentMenu()
{
    UMenu* menu = recentMenu_;
    if (menu == nullptr)
        return;
    // Taken from the end, so the remaining items keep their index.
    while (menu->getItemCount() > 0) {
        UMenuItem* item = menu->getItem(menu->getItemCount() - 1);
        menu->removeItem(item);
        item->release();
    }
    GRecentDocumentPaths& list = recent_document_paths();
    for (int32_t i = 0; i < list.getPaths().size(); ++i) {
        CmString entry;
        GRecentDocumentPaths::entryText(*list.at(i), entry);
        char text[600];
        // The text counts from 1 but the tag from 0: the entry at index 0 reads "1 name" and has
        // tag 0. A text too long for the buffer is cut off and still terminated.
        std::snprintf(text, sizeof text, "%d %s", int(i + 1), entry.text());
        menu->addItem(text, i, &list);
    }
    // Matches the number shown: index 0 gets '1' and index 8 gets '9'.
    for (int32_t i = 0; i < menu->getItemCount(); ++i)
        menu->getItem(i)->setMnemonic(int16_t('1' + i));
    menu->setEnabled(menu->getItemCount() > 0);
}

// With no current document, Save, Save As and Revert all answer -1; a derived class returns its
// own document to enable them.
CmObject* GApplication::currentDocument()
{
    return nullptr;
}

void GApplication::addWindow(CmObject* window)
{
    windows_.append(window);
}

bool GApplication::removeWindow(CmObject* window)
{
    return windows_.remove(window);
}

FFileType* GApplication::getFileTypes(FNPath*, int32_t)
{
    // One static object serves each call, so callers use the pointer without releasing it.
    static FFileType type(nullptr, nullptr, nullptr, nullptr);
    return &type;
}

UMenuItem* GApplication::addCommandItem(UMenu* menu, const char* category, const char* name,
                                        const char* title, int32_t position, int32_t tag,
                                        UView* view, int32_t flags)
{
    if (menu == nullptr)
        return nullptr;
    CmObject* command =
        gCommands != nullptr ? gCommands->addCommand(category, name, title) : nullptr;
    // Without a command manager the item stays the application's.
    CmObject* target = command != nullptr ? command : this;
    const char* text = title != nullptr ? title : name;
    (void)view;
    // Position -1 appends; other values insert there. The key shown is the last one the manager
    // knows for the command.
    UMenuItem* item = position == -1
                          ? menu->addItem(text, tag, target, nullptr, flags)
                          : menu->insertItem(position, text, tag, target, nullptr, flags);
    if (item != nullptr)
        showLastKey(*item, category, name);
    return item;
}

UMenuItem* GApplication::bindStandardItem(UMenu* menu, int32_t tag, const char* category,
                                          const char* name)
{
    UMenuItem* item = menu != nullptr ? menu->findItemByTag(tag) : nullptr;
    // A tag not found in the menu passes null on, which bindMenuItem ignores.
    bindMenuItem(item, category, name);
    return item;
}

void GApplication::bindMenuItem(UMenuItem* item, const char* category, const char* name)
{
    if (item == nullptr || gCommands == nullptr)
        return;
    // The item's present text becomes the command's title. If the manager returns no command, the
    // item keeps its former target.
    if (CmObject* command = gCommands->addCommand(category, name, item->getText().text()))
        item->setTarget(command);
    showLastKey(*item, category, name);
}

void GApplication::setAutoSave(bool on)
{
    autoSave_ = on;
    if (the_controller == nullptr)
        return;
    // idleClient_ records the registration, so switching on twice adds the object once and
    // switching off removes it only if it was added. Switching on again still restarts the
    // interval from the present tick.
    if (on) {
        lastAutoSave_ = UController::tickCount();
        if (!idleClient_) {
            the_controller->addIdleClient(this);
            idleClient_ = true;
        }
    } else if (idleClient_) {
        the_controller->removeIdleClient(this);
        idleClient_ = false;
    }
}

// Works in both directions: with apply set, value goes into the setting; otherwise the setting is
// written to value. Unknown ids, and application settings without a GApplication, leave value as
// it was.
void GApplication::preferenceChanged(int32_t id, bool apply, int32_t& value)
{
    GApplication* application = currentGApplication();
    switch (id) {
    case kMaximumUndoId:
        if (apply)
            setMaximumUndo(value);
        else
            value = getMaximumUndo();
        return;
    case kAutoSaveId:
        if (application == nullptr)
            return;
        if (apply)
            application->setAutoSave(value != 0);
        else
            value = application->isAutoSave() ? 1 : 0;
        return;
    case kAutoSaveIntervalId:
        if (application == nullptr)
            return;
        // The editor works in minutes and the application in milliseconds: 10 becomes 600000.
        // Going back, the division drops a part minute, so 90000 is shown as 1.
        if (apply)
            application->setAutoSaveInterval(value * 60000);
        else
            value = application->getAutoSaveInterval() / 60000;
        return;
    case kStartupActionId:
        if (application == nullptr)
            return;
        if (apply)
            application->setStartupAction(value);
        else
            value = application->getStartupAction();
        return;
    default:
        return;
    }
}

// Uses the same keys and units as finishStart, so a value saved here is read back unchanged. The
// undo maximum is not among them.
void GApplication::saveDefaults()
{
    GApplication* application = currentGApplication();
    FDefaults* group = applicationGroup();
    if (application == nullptr || group == nullptr)
        return;
    group->setInt("Auto Save State", application->isAutoSave() ? 1 : 0);
    group->setInt("Auto Save Interval", application->getAutoSaveInterval());
    group->setInt("Startup Action", application->getStartupAction());
}

// Runs inside start, before finishStart reads the settings. The managers are optional, and each
// part is skipped when what it needs is absent.
bool GApplication::startupInitializer()
{
    if (gCommands != nullptr)
        gCommands->loadDefaultKeys();
    if (gPreferences != nullptr) {
        // The ids are the cases of preferenceChanged. The interval's range of 1 to 60 is in
        // minutes, which that function converts.
        const GApplicationPreference preferences[] = {
            {kMaximumUndoId, "Maximum Undo", 3, -1, 100000, nullptr, "GApplication", nullptr,
             kUserInterfacePath, &preferenceChanged},
            {kAutoSaveId, "Auto Save", 0, 0, 1, nullptr, nullptr, nullptr, kUserInterfacePath,
             &preferenceChanged},
            {kAutoSaveIntervalId, "Auto Save Interval", 3, 1, 60, "Min", nullptr, nullptr,
             kUserInterfacePath, &preferenceChanged},
            {kStartupActionId, "On startup", 2, 0, 4, nullptr, nullptr, kStartupChoices,
             kUserInterfacePath, &preferenceChanged},
        };
        for (const GApplicationPreference& preference : preferences)
            gPreferences->addPreference(preference);
    }
    if (FDefaults* group = applicationGroup()) {
        // Starting values: automatic saving on, every 600000 milliseconds or 10 minutes, and no
        // action at startup.
        group->setInt("Auto Save State", 1);
        group->setInt("Auto Save Interval", 600000);
        group->setInt("Startup Action", 0);
    }
    if (gDefaultPool != nullptr) {
        // The recent-documents list is stored with the defaults (once, however often the
        // initialisers run).
        GRecentDocumentPaths* recent = &recent_document_paths();
        bool listed = false;
        for (int32_t i = 0; i < gDefaultPool->autoSavers().size(); ++i) {
            auto* saver = static_cast<FAutoSaver*>(gDefaultPool->autoSavers().at(i));
            listed = listed || saver->object() == recent;
        }
        if (!listed)
            gDefaultPool->addAutoSaver(recent, 0);
        if (FDefaults* paths = gDefaultPool->getGroup("Default Paths", 0))
            paths->setString(kProjectPathKey, "");
    }
    // Always true, so this initialiser does not make start fail.
    return true;
}

// The controller's part that knows the application.
const CmString& UController::applicationName() const
{
    // Static because the function returns a reference, which must stay valid after the call when
    // there is no application.
    static const CmString empty("");
    return application_ != nullptr ? application_->getName() : empty;
}
