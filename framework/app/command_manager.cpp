/*
 * Holds the program's commands, grouped by category, and the key bindings that run them. A binding
 * names its command by category and name instead of pointing to it, so both are matched by text,
 * and dispatchKey turns a key press into a GAction made from the two texts. Letters are lowered
 * for storing and comparing and raised for the menus. Bindings stay in the order of their
 * assignment, and the last one of a command is meant for its menu items. The one static manager
 * registers itself when made and joins the defaults store in startupInitializer.
 */
#include "framework/app/command_manager.h"

#include <new>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/command_editor.h"
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/message.h"
#include "framework/core/startup_hooks.h"
#include "framework/core/stream.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"
#include "framework/ui/windows/desktop.h"

// Initialised as a constant before any constructor runs, so the pointer that gProgramManager's
// constructor stores here is not overwritten afterwards.
GCommandManager* gCommandManager = nullptr;

namespace {

constexpr char kKeyCtrl = UKeyStroke::kCtrl;
constexpr char kKeyCtrlShift = UKeyStroke::kCtrl | UKeyStroke::kShift;

// Each row holds category, command, character, special key code and modifiers. A row without a key
// only makes the command. A second row for the same command adds another key, so Delete gets both
// Del and Back, while its default key stays that of the first row.
const GKeyCommandDefault kDefaultKeys[] = {
    {"File", "New", 'N', 0, kKeyCtrl},
    {"File", "Open", 'O', 0, kKeyCtrl},
    {"File", "Close", 'W', 0, kKeyCtrl},
    {"File", "Save", 'S', 0, kKeyCtrl},
    {"File", "Save As", 'S', 0, kKeyCtrlShift},
    {"File", "Revert", 0, 0, 0},
    {"File", "Quit", 'Q', 0, kKeyCtrl},
    {"File", "Preferences", 0, 0, 0},
    {"File", "Key Commands", 0, 0, 0},
    {"Edit", "Undo", 'Z', 0, kKeyCtrl},
    {"Edit", "Redo", 'Y', 0, kKeyCtrl},
    {"Edit", "Cut", 'X', 0, kKeyCtrl},
    {"Edit", "Copy", 'C', 0, kKeyCtrl},
    {"Edit", "Paste", 'V', 0, kKeyCtrl},
    {"Edit", "Delete", 0, 22, 0},  // Del
    {"Edit", "Delete", 0, 1, 0},   // Back
    {"Edit", "SelectAll", 'A', 0, kKeyCtrl},
    {"Edit", "SelectNone", 'A', 0, kKeyCtrlShift},
    {"Edit", "PageUp", 0, 15, 0},
    {"Edit", "PageDown", 0, 16, 0},
};

// The smallest stored binding: two null strings and the three key bytes.
constexpr int32_t kMinBindingBytes = 4 + 4 + 3;

GCommandEditorFactory gEditorFactory = nullptr;

UKeyStroke lowered(UKeyStroke key)
{
    if (key.character >= 'A' && key.character <= 'Z')
        key.character = int8_t(key.character - 'A' + 'a');
    return key;
}

UKeyStroke raised(UKeyStroke key)
{
    if (key.character >= 'a' && key.character <= 'z')
        key.character = int8_t(key.character - 'a' + 'A');
    return key;
}

// Null counts as an empty text, so a search with null finds what was made with a null name.
bool sameText(const CmString& text, const char* other)
{
    return text.equalsText(other != nullptr ? other : "");
}

GAction* actionOf(const GCommand& command)
{
    return new (std::nothrow) GAction(command.getCategory().text(), command.getName().text());
}

// Items are matched by their target pointer. The walk does not stop at the first hit, because the
// same command may stand in several menus and submenus.
void showInMenu(UMenu& menu, GCommand* command, const UKeyStroke& shown)
{
    for (int32_t i = 0; i < menu.getItemCount(); ++i) {
        UMenuItem* item = menu.getItem(i);
        if (item == nullptr)
            continue;
        if (item->getTarget() == command)
            item->setKey(shown);
        if (UMenu* submenu = item->getSubmenu())
            showInMenu(*submenu, command, shown);
    }
}

void showInBar(UMenuBar& bar, GCommand* command, const UKeyStroke& shown)
{
    const CmArray& menus = bar.getMenus();
    for (int32_t i = 0; i < menus.count(); ++i) {
        if (auto* menu = static_cast<UMenu*>(menus.at(i)))
            showInMenu(*menu, command, shown);
    }
}

// Answers false for each window, so the search settles on none and goes on through all of them,
// while the vector behind the list pointer collects them.
bool collectWindow(UWindow* window, const void* list)
{
    static_cast<std::vector<UWindow*>*>(const_cast<void*>(list))->push_back(window);
    return false;
}

// The program's manager, made before any start-up hook runs.
GCommandManager gProgramManager;
// Stands after gProgramManager, because static objects of one source file are made in the order of
// their definition.
FInitializer gManagerInitializer(&GCommandManager::startupInitializer, "GCommandManager", nullptr);

}  // namespace

const GKeyCommandDefault* default_key_commands(int32_t& count)
{
    count = int32_t(std::size(kDefaultKeys));
    return kDefaultKeys;
}

void set_command_editor_factory(GCommandEditorFactory factory)
{
    gEditorFactory = factory;
}

// ---- GCommand

CM_DEFINE_CLASS(GCommand, 0);

GCommand::GCommand() = default;

// The title falls back on name_, so name_ has to be declared before title_ in the class: members
// are initialised in the order of their declaration.
GCommand::GCommand(const char* category, const char* name, const char* title,
                   const UKeyStroke& defaultKey)
    : category_(category != nullptr ? category : ""),
      name_(name != nullptr ? name : ""),
      title_(title != nullptr ? title : name_.text()),
      defaultKey_(defaultKey)
{
}

void GCommand::update(CmObject* subject, int32_t)
{
    if (subject != nullptr && subject->isKindOf("UValue"))
        perform();
}

// The answer 0 is kept for messages that are not for the command, so a disabled command answers a
// state query with -1 and not with 0.
int32_t GCommand::handleMessage(FMessage& message)
{
    if (message.id() == kMenuCommand) {
        perform();
        return 1;
    }
    if (message.id() == kMenuState)
        return isEnabled() ? 1 : -1;
    return 0;
}

void GCommand::perform() const
{
    GAction* action = actionOf(*this);
    if (action == nullptr)
        return;
    // The action gets the command's name, not title_, which setTitle may have changed.
    action->setTitle(name_.text());
    action->perform();
    action->release();
}

bool GCommand::isEnabled() const
{
    GAction* action = actionOf(*this);
    if (action == nullptr)
        return false;
    const bool enabled = action->isEnabled();
    action->release();
    return enabled;
}

// ---- GCommandCategory

CM_DEFINE_CLASS(GCommandCategory, 0);

GCommandCategory::GCommandCategory() : GCommandCategory(nullptr) {}

GCommandCategory::GCommandCategory(const char* name) : name_(name != nullptr ? name : "")
{
    commands_.setOwnsObjects(true);
}

GCommandCategory::GCommandCategory(const GCommandCategory& other)
    : CmObject(other), name_(other.name_), commands_(other.commands_)
{
}

CmIterator* GCommandCategory::commands() const
{
    return commands_.makeIterator();
}

// On true the category owns the command; on false it stays the caller's, which is why makeCommand
// deletes it then.
bool GCommandCategory::addCommand(GCommand* command)
{
    return command != nullptr && commands_.append(command);
}

GCommand* GCommandCategory::findCommand(const char* name) const
{
    for (int32_t i = 0; i < commands_.count(); ++i) {
        auto* command = static_cast<GCommand*>(commands_.at(i));
        if (sameText(command->getName(), name))
            return command;
    }
    return nullptr;
}

// ---- GKeyCommand

CM_DEFINE_CLASS(GKeyCommand, 0);

GKeyCommand::GKeyCommand() = default;

GKeyCommand::GKeyCommand(const char* category, const char* name, const UKeyStroke& key)
    : category_(category != nullptr ? category : ""), name_(name != nullptr ? name : "")
{
    setKey(key);
}

// key_ and keyCode_ must change together, because bindingOf compares only the stored code.
// Lowering first gives 'S' and 's' with the same modifiers one and the same code.
void GKeyCommand::setKey(const UKeyStroke& key)
{
    key_ = lowered(key);
    keyCode_ = key_.keyCode();
}

bool GKeyCommand::names(const CmString& category, const CmString& name) const
{
    return category_.equalsText(category.text()) && name_.equalsText(name.text());
}

// The order of category, name, character, code and modifiers is the format that read expects, so
// both must change together, and kMinBindingBytes with them.
bool GKeyCommand::write(FArchive& archive)
{
    if (!category_.write(archive) || !name_.write(archive))
        return false;
    FStream& stream = *archive.stream();
    const bool written = stream.putChar(char(key_.character)) &&
                         stream.putUChar(key_.code) && stream.putUChar(key_.modifiers);
    return written && !archive.hasError();
}

bool GKeyCommand::read(FArchive& archive)
{
    // Fresh strings: a stored null text would leave the old one.
    CmString category;
    CmString name;
    if (!category.read(archive) || !name.read(archive))
        return false;
    FStream& stream = *archive.stream();
    char character = 0;
    unsigned char code = 0;
    unsigned char modifiers = 0;
    if (!stream.getChar(character) || !stream.getUChar(code) || !stream.getUChar(modifiers))
        return false;
    // The fields change only after the whole record was read, so a short one leaves this binding
    // as it was. setKey lowers the letter again, whatever case was stored.
    category_ = category;
    name_ = name;
    setKey(UKeyStroke(character, char(code), char(modifiers)));
    return !archive.hasError();
}

std::ostream& GKeyCommand::printOn(std::ostream& stream) const
{
    return stream << "Key Command - " << char(key_.character) << char(key_.code)
                  << char(key_.modifiers) << std::endl;
}

// ---- GCommandManager

CM_DEFINE_CLASS(GCommandManager, 0);

GCommandManager::GCommandManager() : GModel("")
{
    categories_.setOwnsObjects(true);
    keyCommands_.setOwnsObjects(true);
    gCommandManager = this;
    set_application_commands(this);
    set_editor_commands(this);
}

// A copy does not register itself, so the original stays the manager in use.
GCommandManager::GCommandManager(const GCommandManager& other)
    : GModel(other),
      GApplicationCommands(),
      categories_(other.categories_),
      keyCommands_(other.keyCommands_)
{
}

// Each registration is withdrawn only if it still points here; destroying a copy or a replaced
// manager leaves the current one in place.
GCommandManager::~GCommandManager()
{
    if (gCommandManager == this)
        gCommandManager = nullptr;
    if (application_commands() == this)
        set_application_commands(nullptr);
    if (editor_commands() == this)
        set_editor_commands(nullptr);
}

int32_t GCommandManager::categoryCount()
{
    return categories_.count();
}

const char* GCommandManager::categoryName(int32_t category)
{
    const auto* c = static_cast<const GCommandCategory*>(categories_.at(category));
    return c != nullptr ? c->getName().getText() : nullptr;
}

int32_t GCommandManager::commandCount(int32_t category)
{
    const auto* c = static_cast<const GCommandCategory*>(categories_.at(category));
    return c != nullptr ? c->getCommands().count() : 0;
}

const char* GCommandManager::commandName(int32_t category, int32_t command)
{
    const auto* c = static_cast<const GCommandCategory*>(categories_.at(category));
    const auto* k = c != nullptr ? static_cast<const GCommand*>(c->getCommands().at(command)) : nullptr;
    return k != nullptr ? k->getName().getText() : nullptr;
}

bool GCommandManager::identify(CmObject* command, CmString& category, CmString& name)
{
    if (command == nullptr || !command->isA("GCommand"))
        return false;
    const auto* k = static_cast<const GCommand*>(command);
    category = k->getCategory();
    name = k->getName();
    return true;
}

bool GCommandManager::getTitle(const char* category, const char* name, CmString& title)
{
    const GCommand* command = findCommand(category, name);
    if (command == nullptr)
        return false;
    title = command->getTitle();
    return true;
}

void GCommandManager::setTitle(const char* category, const char* name, const char* title)
{
    if (GCommand* command = findCommand(category, name))
        command->setTitle(title);
}

// Does not look for an existing category of that name; makeCommand searches first, and
// findCategory would return the older of two.
bool GCommandManager::addCategory(const char* name)
{
    auto* category = new (std::nothrow) GCommandCategory(name);
    if (category == nullptr)
        return false;
    if (!categories_.append(category)) {
        delete category;
        return false;
    }
    return true;
}

GCommandCategory* GCommandManager::findCategory(const char* name) const
{
    for (int32_t i = 0; i < categories_.count(); ++i) {
        auto* category = static_cast<GCommandCategory*>(categories_.at(i));
        if (sameText(category->getName(), name))
            return category;
    }
    return nullptr;
}

CmIterator* GCommandManager::categories() const
{
    return categories_.makeIterator();
}

GCommand* GCommandManager::findCommand(const char* category, const char* name) const
{
    GCommandCategory* found = findCategory(category);
    return found != nullptr ? found->findCommand(name) : nullptr;
}

// Does not check for an existing command, so callers search with findCommand first. A missing
// category is made on the way and stays even if the command then cannot be added.
GCommand* GCommandManager::makeCommand(const char* category, const char* name, const char* title,
                                       const UKeyStroke& defaultKey)
{
    GCommandCategory* owner = findCategory(category);
    if (owner == nullptr) {
        if (!addCategory(category))
            return nullptr;
        owner = static_cast<GCommandCategory*>(categories_.last());
    }
    auto* command = new (std::nothrow) GCommand(category, name, title, defaultKey);
    if (command == nullptr)
        return nullptr;
    if (!owner->addCommand(command)) {
        delete command;
        return nullptr;
    }
    return command;
}

GCommand* GCommandManager::addCommand(const char* category, const char* name, const char* title)
{
    if (GCommand* command = findCommand(category, name)) {
        if (title != nullptr)
            command->setTitle(title);
        return command;
    }
    return makeCommand(category, name, title, UKeyStroke());
}

// Only the call that makes the command sets its default key; later calls add bindings. The command
// is returned even when the key belongs to another command and was therefore not bound.
GCommand* GCommandManager::addCommandWithKey(const char* category, const char* name,
                                             const UKeyStroke& key)
{
    GCommand* command = findCommand(category, name);
    if (command == nullptr) {
        command = makeCommand(category, name, nullptr, key);
        if (command == nullptr || key.isEmpty())
            return command;
    }
    assignKey(category, name, key);
    return command;
}

void GCommandManager::loadDefaultKeys(const GKeyCommandDefault* rows, int32_t count)
{
    for (int32_t i = 0; rows != nullptr && i < count; ++i) {
        const GKeyCommandDefault& row = rows[i];
        addCommandWithKey(row.category, row.command,
                          UKeyStroke(row.character, row.special, row.modifiers));
    }
}

void GCommandManager::loadDefaultKeys()
{
    loadDefaultKeys(kDefaultKeys, int32_t(std::size(kDefaultKeys)));
}

// The first binding in list order that fits either code wins. Callers that want one exact key pass
// the same code twice.
GKeyCommand* GCommandManager::bindingOf(int32_t code, int32_t altCode) const
{
    for (int32_t i = 0; i < keyCommands_.count(); ++i) {
        auto* binding = static_cast<GKeyCommand*>(keyCommands_.at(i));
        if (binding->getKeyCode() == code || binding->getKeyCode() == altCode)
            return binding;
    }
    return nullptr;
}

// Adds at most one binding, which stays the manager's: a later removeKey or clearKeys deletes it,
// so callers copy what they need.
bool GCommandManager::findKeyBinding(const UKeyStroke& key, CmContainer& out) const
{
    const int32_t code = lowered(key).keyCode();
    GKeyCommand* binding = bindingOf(code, code);
    if (binding == nullptr)
        return false;
    out.add(binding);
    return true;
}

// False says that the key was bound, true that nothing was added because the key is empty, already
// bound or memory ran out. A bound key is not moved: with Ctrl+S at Save, giving it to another
// command needs removeKey first.
bool GCommandManager::assignKey(const char* category, const char* name, const UKeyStroke& key)
{
    if (key.isEmpty())
        return true;
    CmLinkedList found;
    if (findKeyBinding(key, found))
        return true;
    auto* binding = new (std::nothrow) GKeyCommand(category, name, key);
    if (binding == nullptr)
        return true;
    if (!keyCommands_.append(binding)) {
        delete binding;
        return true;
    }
    return false;
}

bool GCommandManager::removeKey(const UKeyStroke& key)
{
    const int32_t code = lowered(key).keyCode();
    GKeyCommand* binding = bindingOf(code, code);
    return binding != nullptr && keyCommands_.remove(binding);
}

// Adds to what out already holds, in the order of binding; the bindings stay the manager's.
bool GCommandManager::keysOfCommand(const char* category, const char* name,
                                    CmContainer& out) const
{
    const CmString categoryText(category != nullptr ? category : "");
    const CmString nameText(name != nullptr ? name : "");
    bool any = false;
    // One walk: at(i) on the list walks from its head each time, and an export asks this of
    // every command.
    CmIteratorRef it(keyCommands_.makeIterator());
    while (!it->isDone()) {
        auto* binding = static_cast<GKeyCommand*>(it->next());
        if (binding->names(categoryText, nameText)) {
            out.add(binding);
            any = true;
        }
    }
    return any;
}

bool GCommandManager::lastKeyOf(const char* category, const char* name, UKeyStroke& key)
{
    CmLinkedList keys;
    if (!keysOfCommand(category, name, keys))
        return false;
    key = static_cast<GKeyCommand*>(keys.last())->getKey();
    return true;
}

// The menu items keep their old keys until showKeyInMenus is called, as resetAll does for each
// command.
bool GCommandManager::clearKeys()
{
    keyCommands_.removeAll();
    return true;
}

void GCommandManager::replaceKeys(CmLinkedList& bindings)
{
    keyCommands_.removeAll();
    // removeFirst hands an element over without deleting it.
    while (CmObject* binding = bindings.removeFirst()) {
        if (!keyCommands_.append(binding))
            delete binding;
    }
}

bool GCommandManager::dispatchKey(const UKeyStroke& key)
{
    const UKeyStroke copy = lowered(key);
    const int32_t code = copy.keyCode();
    // The same key without its character: Back, Tab and Return also translate to one.
    const int32_t withoutCharacter = code - int32_t(copy.character);
    // The second code serves bindings made without a character. Back, bound by code 1 alone, may
    // arrive with the character 8; its code is then 8 higher, and taking the character off again
    // finds the binding.
    GKeyCommand* binding = bindingOf(code, withoutCharacter);
    if (binding == nullptr)
        return false;
    // The texts are copied: a receiver may change the bindings.
    const CmString category = binding->getCategory();
    const CmString name = binding->getName();
    if (auto* action = new (std::nothrow) GAction(category.text(), name.text())) {
        action->perform();
        action->release();
    }
    // A bound key counts as used even if no action could be made for it.
    return true;
}

void GCommandManager::showKeyInMenus(GCommand* command, const UKeyStroke& key)
{
    if (command == nullptr)
        return;
    // An empty key stays empty, which is how callers clear the shortcut of a menu item.
    const UKeyStroke shown = raised(key);
    if (the_controller != nullptr) {
        if (UMenuBar* bar = the_controller->getMenuBar())
            showInBar(*bar, command, shown);
    }
    if (gDesktop == nullptr)
        return;
    std::vector<UWindow*> windows;
    gDesktop->findWindow(&collectWindow, &windows);
    for (UWindow* window : windows) {
        if (!window->isKindOf("UWindow"))
            continue;
        auto* bar = dynamic_cast<UMenuBar*>(window->getMenuBar());
        // The controller's bar was done above and may also be a window's, so it is skipped here.
        if (bar != nullptr && (the_controller == nullptr || bar != the_controller->getMenuBar()))
            showInBar(*bar, command, shown);
    }
}

void GCommandManager::addHandler(CmObject* handler)
{
    if (handler != nullptr)
        add_action_handler(handler);
}

bool GCommandManager::removeHandler(CmObject* handler)
{
    return remove_action_handler(handler);
}

bool GCommandManager::write(FArchive& archive)
{
    // Only bindings whose command exists are written. They are gathered first because their number
    // precedes them in the stream.
    std::vector<GKeyCommand*> kept;
    for (int32_t i = 0; i < keyCommands_.count(); ++i) {
        auto* binding = static_cast<GKeyCommand*>(keyCommands_.at(i));
        if (findCommand(binding->getCategory().text(), binding->getName().text()) != nullptr)
            kept.push_back(binding);
    }
    if (!archive.stream()->putInt(int32_t(kept.size())))
        return false;
    for (GKeyCommand* binding : kept) {
        if (!binding->write(archive))
            return false;
    }
    return !archive.hasError();
}

// The bindings are replaced only after all records were read. The count is checked against the
// bytes left first: at 11 bytes for the smallest record, 100 bytes can hold 9, so a count of 10 is
// refused.
bool GCommandManager::read(FArchive& archive)
{
    int32_t count = 0;
    if (!archive.stream()->getInt(count))
        return false;
    if (count <= 0)
        return !archive.hasError();
    // A count the remaining bytes cannot hold is damaged: no binding is read.
    if (count > archive.bytesLeft() / kMinBindingBytes)
        return false;
    // Owns what has been read so far, so the returns inside the loop delete it.
    CmLinkedList kept;
    kept.setOwnsObjects(true);
    for (int32_t i = 0; i < count; ++i) {
        auto* binding = new (std::nothrow) GKeyCommand();
        if (binding == nullptr)
            return false;
        if (!binding->read(archive)) {
            // A damaged record leaves the bindings as they were.
            delete binding;
            return false;
        }
        // A binding for an unknown command is dropped here, after its bytes were read, so the next
        // record starts at the right place.
        if (findCommand(binding->getCategory().text(), binding->getName().text()) == nullptr ||
            !kept.append(binding))
            delete binding;
    }
    replaceKeys(kept);
    for (int32_t i = 0; i < keyCommands_.count(); ++i) {
        auto* binding = static_cast<GKeyCommand*>(keyCommands_.at(i));
        // Only the last binding of each command goes to the menus: with Del and then Back for
        // Delete, the first is passed over because a later one names the same command.
        bool last = true;
        for (int32_t j = i + 1; j < keyCommands_.count() && last; ++j) {
            auto* later = static_cast<GKeyCommand*>(keyCommands_.at(j));
            last = !later->names(binding->getCategory(), binding->getName());
        }
        if (last)
            showKeyInMenus(findCommand(binding->getCategory().text(), binding->getName().text()),
                           binding->getKey());
    }
    return !archive.hasError();
}

bool GCommandManager::startupInitializer()
{
    // Makes the manager an auto-saver of the defaults store. Without a store or a manager nothing
    // is registered, and the answer is still true.
    if (gDefaultPool != nullptr && gCommandManager != nullptr)
        gDefaultPool->addAutoSaver(gCommandManager, 0);
    return true;
}

// Only the id 0 is known. An editor that is open is brought forward instead of making a second
// one; a factory, when set, takes the place of GCommandEditor.
UWindow* GCommandManager::editorWindow(int32_t windowId)
{
    if (windowId != 0)
        return nullptr;
    if (gDesktop != nullptr) {
        if (UWindow* open = gDesktop->findWindowOfClass("GCommandEditor")) {
            open->activate();
            return open;
        }
    }
    UWindow* window = gEditorFactory != nullptr ? gEditorFactory(*this)
                                                : new (std::nothrow) GCommandEditor(*this);
    if (window == nullptr)
        return nullptr;
    window->activate();
    // The new editor takes the keyboard focus.
    if (the_controller != nullptr)
        the_controller->setFocusView(window);
    return window;
}

int32_t GCommandManager::openEditor(int32_t windowId)
{
    return editorWindow(windowId) != nullptr ? 1 : 0;
}
