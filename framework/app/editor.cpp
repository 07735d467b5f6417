/*
 * Connects an editor window with its viewers, the action processor and the context menu.
 * GEditor::handleMessage() first looks for a context menu fill, then for Undo or Redo, then offers
 * the message to the viewers and last to UDocWindow. GContextMenu::popup() collects entries by
 * sending the fill message to the view under the pointer and up through its parents. The editor's
 * share comes from the menu bar or, without one, from the table behind gEditorCommands, and each
 * candidate is first tested by a message through the same handler. Until set_editor_commands() has
 * supplied that table, the editor adds no commands.
 */
#include "framework/app/editor.h"

#include <new>
#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/action_processor.h"
#include "framework/app/application.h"
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"

CM_DEFINE_CLASS(GEditor, 0);
CM_DEFINE_CLASS(GContextMenu, 0);

namespace {

// Shared by all editors and not owned here: setting a new table just replaces the pointer, so the
// table must stay valid until another one or null is set.
GEditorCommands* gEditorCommands = nullptr;

// Editor windows tell the processors which history they use.
const bool gQueryInstalled = [] {
    // The initialiser of a namespace-scope constant runs this once, with no explicit call. A null
    // window passes through the dynamic_cast and gives a null processor.
    GActionProcessorBase::setEditorProcessorQuery([](UWindow* window) -> GActionProcessorBase* {
        auto* editor = dynamic_cast<GEditor*>(window);
        return editor != nullptr ? editor->getActionProcessor() : nullptr;
    });
    return true;
}();

GApplication* frameworkApplication()
{
    // The kind is checked before the static_cast, so an application object of another class gives
    // null instead of a wrongly typed pointer.
    if (gApplication == nullptr || !gApplication->isKindOf("GApplication"))
        return nullptr;
    return static_cast<GApplication*>(gApplication);
}

std::string joined(const CmString& head, const CmString& tail)
{
    // "Edit" and "Copy" become "Edit - Copy", which tells the user where a lone command comes
    // from.
    return std::string(head.text()) + " - " + tail.text();
}

// Adds one command under a title of its own and gives the command its old title back, since
// adding with a title renames the command.
void addKeepingTitle(GContextMenu& context, const char* category, const char* name,
                     const std::string& title)
{
    // The title has to be read before the command is added, because adding replaces it. If the
    // lookup fails, there is nothing to put back.
    CmString saved;
    const bool known = gEditorCommands != nullptr && gEditorCommands->getTitle(category, name, saved);
    context.addCommand(category, name, title.c_str(), -1, nullptr, 0);
    if (known)
        gEditorCommands->setTitle(category, name, saved.text());
}

// The flag is passed by reference through a whole fill, so only the first group with something to
// add puts in this separator, and a fill that collects nothing adds none.
void addSeparatorIfNeeded(GContextMenu& context, bool& separatorNeeded)
{
    if (separatorNeeded)
        context.addItem("-", 0, nullptr, nullptr, 0);
    separatorNeeded = false;
}

}  // namespace

void set_editor_commands(GEditorCommands* commands)
{
    gEditorCommands = commands;
}

GEditorCommands* editor_commands()
{
    return gEditorCommands;
}

// ---- GEditor

GEditor::GEditor()
{
    (void)gQueryInstalled;
}

GEditor::GEditor(const URect& frame, int style) : UDocWindow(frame, style, nullptr) {}

GEditor::GEditor(const GEditor& other) : UDocWindow(other) {}

GEditor::~GEditor()
{
    // The viewers outlive the list in the view tree; they must not reach a dead editor.
    CmIteratorRef it(viewers_.makeIterator());
    while (!it->isDone()) {
        auto* viewer = static_cast<GViewer*>(it->next());
        // A viewer may meanwhile point to another editor; that link is left alone.
        if (viewer->getEditor() == this)
            viewer->setEditor(nullptr);
    }
    viewers_.removeAll();
}

void GEditor::addViewer(GViewer* viewer)
{
    if (viewer == nullptr)
        return;
    viewers_.append(viewer);
    viewer->setEditor(this);
}

void GEditor::removeViewer(GViewer* viewer)
{
    viewers_.remove(viewer);
}

GActionProcessorBase* GEditor::getActionProcessor()
{
    return gActionProcessor;
}

bool GEditor::activated()
{
    UDocWindow::activated();
    // In window mode 1 this refresh is skipped; setMenuBar() updates the undo items of the
    // window's own bar when that bar is installed.
    if (the_controller == nullptr || the_controller->windowMode() != 1) {
        if (GActionProcessorBase* processor = getActionProcessor())
            processor->updateMenus();
    }
    return true;
}

void GEditor::setMenuBar(UMenuBarLink* menuBar)
{
    UDocWindow::setMenuBar(menuBar);
    // The comparison makes sure that the base really took the bar; one that was not installed is
    // not updated.
    if (menuBar == nullptr || getMenuBar() != menuBar)
        return;
    if (GActionProcessorBase* processor = getActionProcessor())
        processor->updateUndoMenuItems(dynamic_cast<UMenuBar*>(menuBar));
}

// Asks by sending a throw-away action in a kTest message along the path a real command takes, so
// viewers and base window decide. Only a positive answer enables: 0, where nobody answered, and -1
// both mean no, as does a failed allocation.
bool GEditor::enables(const char* category, const char* name)
{
    GAction* test = new (std::nothrow) GAction(category, name);
    if (test == nullptr)
        return false;
    FMessage message(GAction::kTest);
    message.addObject("Action", test);
    const int32_t answer = handleMessage(message);
    test->release();
    return answer > 0;
}

// Collects first and adds afterwards, since the form depends on the number of usable commands:
// none adds nothing, one becomes a direct entry with the menu's title in front, several go into a
// submenu named after the menu. Nested menus are set aside and then handled by the same rule, each
// adding straight to the context menu, so the nesting is flattened.
void GEditor::addMenuCommands(GContextMenu& context, UMenu& menu, bool& separatorNeeded)
{
    struct Collected {
        UMenuItem* item;
        CmString category;
        CmString name;
    };
    std::vector<Collected> collected;
    std::vector<UMenu*> submenus;
    for (int32_t i = 0; i < menu.getItemCount(); ++i) {
        UMenuItem* item = menu.getItem(i);
        if (item == nullptr)
            continue;
        if (item->getSubmenu() != nullptr) {
            submenus.push_back(item->getSubmenu());
            continue;
        }
        CmObject* target = item->getTarget();
        // Only a GCommand that the table can identify has the category and name needed for the
        // test, so other items are passed over.
        if (target == nullptr || !target->isKindOf("GCommand") || gEditorCommands == nullptr)
            continue;
        Collected entry{item, CmString(), CmString()};
        if (!gEditorCommands->identify(target, entry.category, entry.name) ||
            entry.category.equalsText("File"))
            continue;
        if (enables(entry.category.text(), entry.name.text()))
            collected.push_back(entry);
    }
    if (!collected.empty())
        addSeparatorIfNeeded(context, separatorNeeded);
    if (collected.size() == 1) {
        const Collected& only = collected.front();
        addKeepingTitle(context, only.category.text(), only.name.text(),
                        joined(menu.getTitle(), only.item->getText()));
    } else if (collected.size() > 1) {
        auto* submenu = new (std::nothrow) UMenu(menu.getTitle().text());
        if (submenu != nullptr) {
            // These entries reuse the text, tag and target of the menu bar's items, so no command
            // is renamed and no title has to be restored.
            for (const Collected& entry : collected)
                submenu->addItem(entry.item->getText().text(), entry.item->getTag(),
                                 entry.item->getTarget());
            // The new menu is ours until addSubmenu() accepts it, so a refusal means releasing it
            // here.
            if (context.addSubmenu(submenu) == nullptr)
                submenu->release();
        }
    }
    for (UMenu* submenu : submenus)
        addMenuCommands(context, *submenu, separatorNeeded);
}

// Stands in for addMenuCommands() when there is no menu bar: categories take the place of menus,
// with the same split between a single entry and a submenu.
void GEditor::addManagerCommands(GContextMenu& context, bool& separatorNeeded)
{
    GEditorCommands* commands = gEditorCommands;
    if (commands == nullptr)
        return;
    for (int32_t c = 0; c < commands->categoryCount(); ++c) {
        const char* category = commands->categoryName(c);
        if (category == nullptr || CmString(category).equalsText("File"))
            continue;
        const CmString categoryName(category);  // the manager's text may move meanwhile
        std::vector<CmString> collected;
        for (int32_t i = 0; i < commands->commandCount(c); ++i) {
            const char* name = commands->commandName(c, i);
            if (name != nullptr && enables(categoryName.text(), name))
                collected.emplace_back(name);
        }
        if (!collected.empty())
            addSeparatorIfNeeded(context, separatorNeeded);
        GApplication* application = frameworkApplication();
        if (collected.size() > 1 && application != nullptr) {
            auto* submenu = new (std::nothrow) UMenu(categoryName.text());
            if (submenu == nullptr)
                continue;
            for (const CmString& name : collected)
                application->addCommandItem(submenu, categoryName.text(), name.text(), nullptr,
                                            -1, 0, nullptr, 0);
            if (context.addSubmenu(submenu) == nullptr)
                submenu->release();
        } else if (collected.size() == 1) {
            // This pointer reaches into the first collected string, so the list must not change
            // until the entry has been added.
            const char* name = collected.front().text();
            CmString title;
            // A command without a title appears under its name.
            if (!commands->getTitle(categoryName.text(), name, title))
                title = CmString(name);
            addKeepingTitle(context, categoryName.text(), name, joined(categoryName, title));
        }
    }
}

// Viewers are asked in list order, and a 1 or -1 ends the round at once. kPerformUndoably does
// not: the remaining viewers still receive the message, but their answers no longer count, and the
// action then goes through the processor a single time.
int32_t GEditor::offerToViewers(FMessage& message)
{
    int32_t kept = 0;
    bool undoably = false;
    CmIteratorRef it(viewers_.makeIterator());
    while (!it->isDone()) {
        auto* viewer = static_cast<GViewer*>(it->next());
        const int32_t answer = viewer->handleMessage(message);
        if (undoably)
            continue;
        kept = answer;
        if (answer == kPerformUndoably)
            undoably = true;
        else if (answer == 1 || answer == -1)
            return answer;
    }
    if (undoably) {
        auto* action = dynamic_cast<GAction*>(message.getObject("Action"));
        GActionProcessorBase* processor = getActionProcessor();
        if (action != nullptr && processor != nullptr)
            processor->perform(action);
        return 1;
    }
    return kept;
}

int32_t GEditor::handleMessage(FMessage& message)
{
    if (message.hasId(GContextMenu::kFillMessage)) {
        auto* context = dynamic_cast<GContextMenu*>(message.getObject("ContextMenu"));
        if (context != nullptr) {
            bool separatorNeeded = context->getItemCount() > 0;
            UMenuBar* bar = nullptr;
            if (the_controller != nullptr && the_controller->windowMode() == 1)
                bar = dynamic_cast<UMenuBar*>(getMenuBar());
            else if (the_controller != nullptr)
                bar = the_controller->getMenuBar();
            // The bar is null without a controller, when the controller has none, or when the
            // window's own bar is not a UMenuBar. The command table then serves as the source.
            if (bar != nullptr) {
                const CmArray& menus = bar->getMenus();
                for (int32_t m = 0; m < menus.getCount(); ++m) {
                    if (auto* menu = static_cast<UMenu*>(menus.at(m)))
                        addMenuCommands(*context, *menu, separatorNeeded);
                }
            } else {
                addManagerCommands(*context, separatorNeeded);
            }
        }
        // The base window sees the fill as well, and its answer is the one popup() gets from the
        // editor.
        return UDocWindow::handleMessage(message);
    }
    if (message.hasId(GAction::kPerform)) {
        auto* action = dynamic_cast<GAction*>(message.getObject("Action"));
        if (action != nullptr && action->getCategory().equalsText("Edit")) {
            // Undo and Redo act on the processor's history, so they are taken here before a viewer
            // can see them. Only kPerform is caught: a kTest for the same commands goes on to the
            // viewers and the base.
            const bool undo = action->getName().equalsText("Undo");
            if (undo || action->getName().equalsText("Redo")) {
                if (GActionProcessorBase* processor = getActionProcessor()) {
                    if (undo)
                        processor->undo();
                    else
                        processor->redo();
                }
                return 1;
            }
        }
    }
    // Any non-zero answer ends the matter, a refusal of -1 included; only 0 lets the base window
    // try.
    if (const int32_t answer = offerToViewers(message); answer != 0)
        return answer;
    return UDocWindow::handleMessage(message);
}

bool GEditor::mouseDown(const UPoint& point)
{
    if (the_controller != nullptr && the_controller->eventMouseButtons() == 4) {
        if (!isActive())
            activate();
        UView* view = findSubviewAt(point, true);
        // The menu is a local object, so items that have it as their target are valid only until
        // popup() returns.
        GContextMenu context("Popup Menu", this);
        // If no menu is shown, because nothing was added or a view answered -1, the press goes on
        // as an ordinary one.
        if (context.popup(view))
            return true;
    }
    return UDocWindow::mouseDown(point);
}

// ---- GContextMenu

GContextMenu::GContextMenu()
{
    actions_.setOwnsObjects(true);
    spare_.setOwnsObjects(true);
}

GContextMenu::GContextMenu(const char* title, GEditor* window)
    : menu_(new (std::nothrow) UMenu(title)), window_(window)
{
    actions_.setOwnsObjects(true);
    spare_.setOwnsObjects(true);
}

GContextMenu::GContextMenu(const GContextMenu& other)
    : CmObject(other), window_(other.window_), actions_(other.actions_), spare_(other.spare_)
{
    if (other.menu_ == nullptr)
        return;
    menu_ = new (std::nothrow) UMenu(*other.menu_);
    if (menu_ == nullptr)
        return;
    // Copied action items still have the other menu as their target, and choosing one would send
    // its tag there. Items with different targets, such as commands, keep them.
    for (int32_t i = 0; i < menu_->getItemCount(); ++i) {
        UMenuItem* item = menu_->getItem(i);
        if (item != nullptr && item->getTarget() == &other)
            item->setTarget(this);
    }
}

GContextMenu::~GContextMenu()
{
    if (menu_ != nullptr)
        menu_->release();
}

int32_t GContextMenu::getItemCount() const
{
    return menu_ != nullptr ? menu_->getItemCount() : 0;
}

UMenuItem* GContextMenu::addItem(const char* text, int tag, CmObject* target, UView* view, int flags)
{
    (void)view;
    if (menu_ == nullptr)
        return nullptr;
    return menu_->addItem(text, tag, target, nullptr, flags);
}

UMenuItem* GContextMenu::addSubmenu(UMenu* submenu)
{
    if (menu_ == nullptr || submenu == nullptr)
        return nullptr;
    return menu_->addSubmenu(submenu);
}

UMenuItem* GContextMenu::addCommand(const char* category, const char* name, const char* title,
                                    int tag, UView* view, int flags)
{
    GApplication* application = frameworkApplication();
    if (menu_ == nullptr || application == nullptr)
        return nullptr;
    // A null title falls back to the command's name.
    return application->addCommandItem(menu_, category, name, title != nullptr ? title : name,
                                        -1, tag, view, flags);
}

UMenuItem* GContextMenu::addAction(GAction* action, const char* text, UView* view, int flags)
{
    if (menu_ == nullptr || action == nullptr)
        return nullptr;
    // The tag is the index the action is about to get in actions_, so the count is read before the
    // append: with two actions present the new item gets tag 2. handleMessage() uses the tag to
    // find the action again.
    UMenuItem* item = addItem(text, actions_.count(), this, view, flags);
    if (item == nullptr)
        return nullptr;
    // actions_ owns its objects, so it needs a reference of its own beside the caller's. It is
    // taken only once the item exists, so a failed addItem() leaves nothing to undo.
    action->addRef();
    actions_.append(action);
    return item;
}

// Turns a chosen item back into its action and sends it to the window as kPerform, where it takes
// the same route as any other command, Undo and Redo included. The answer is 0 without a window or
// when the tag leads to no action.
int32_t GContextMenu::handleMessage(FMessage& message)
{
    if (!message.hasId(UMenuItem::kCommandMessage) || window_ == nullptr)
        return 0;
    const int32_t index = int16_t(message.getInt("Tag"));
    auto* action = dynamic_cast<GAction*>(actions_.at(index));
    if (action == nullptr)
        return 0;
    FMessage perform(GAction::kPerform);
    perform.addObject("Action", action);
    return window_->handleMessage(perform);
}

bool GContextMenu::popup(UView* view)
{
    if (menu_ == nullptr)
        return false;
    UPoint place;
    UController::mouseLocation(place);
    place.x -= 10;
    place.y -= 10;
    if (view != nullptr) {
        FMessage fill(kFillMessage);
        fill.addObject("ContextMenu", this);
        int32_t lastCount = 0;
        UMenuItem* lastSeparator = nullptr;
        UView* window = view->getWindow();
        // The clicked view is asked first, then each parent up to the window, so the nearest
        // view's entries come first. An answer of 1 ends the round and keeps what was collected;
        // -1 calls off the whole menu, even if entries were already added.
        for (UView* asked = view; asked != nullptr; asked = asked->getParent()) {
            // A separator goes in only if the count changed since the last one. Two entries from
            // the first view plus a separator make 3; a parent that adds nothing leaves 3, so no
            // second separator follows.
            if (menu_->getItemCount() != lastCount) {
                lastSeparator = menu_->addItem("-");
                lastCount = menu_->getItemCount();
            }
            const int32_t answer = asked->handleMessage(fill);
            if (answer == -1)
                return false;
            if (answer == 1 || asked == window)
                break;
        }
        const int32_t count = menu_->getItemCount();
        // The separator was added before it was known whether anything would follow. If it is
        // still the last item, it is taken out and released.
        if (lastSeparator != nullptr && count > 0 && menu_->getItem(count - 1) == lastSeparator) {
            menu_->removeItem(lastSeparator);
            lastSeparator->release();
        }
    }
    // Entries added before popup() count as well, so the menu can open even without a view to ask.
    if (menu_->getItemCount() == 0)
        return false;
    menu_->track(place, 0, 0);
    return true;
}
