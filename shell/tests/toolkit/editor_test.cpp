// Editor windows on the headless desktop: viewers answering 2 so that the editor does the
// action through the program's undo history, Undo and Redo in any editor walking that one
// history, and context menus filled by the views under the pointer, ended by the editor's
// enabled commands (from the menu bar or the command manager) and chosen by the user.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/action_processor.h"
#include "framework/app/application.h"
#include "framework/app/editor.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "platform/win/codes.h"

namespace editortest {

namespace win = plat::win;
namespace Vk = plat::win::Vk;

std::vector<std::string> editorHeard;

std::string nameOf(FMessage& message)
{
    auto* action = dynamic_cast<GAction*>(message.getObject("Action"));
    return action != nullptr ? std::string(action->getCategory().text()) + "/" + action->getName().text()
                             : std::string();
}

// Does, undoes and redoes what it is sent, and says so.
class Target : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    int32_t handleMessage(FMessage& message) override
    {
        editorHeard.push_back("target " + std::to_string(message.id()));
        return 1;
    }
};

// Answers fixed values; 2001 is answered 1 only for the names it enables.
class Viewer : public GViewer {
public:
    Viewer(std::string name, int32_t answer) : GViewer(URect(0, 0, 100, 80), "Viewer"),
                                               name_(std::move(name)), answer_(answer) {}
    int32_t handleMessage(FMessage& message) override
    {
        if (message.hasId(GAction::kTest))
            return enabled.count(nameOf(message)) != 0 ? 1 : 0;
        if (message.hasId(GContextMenu::kFillMessage)) {
            auto* context = static_cast<GContextMenu*>(message.getObject("ContextMenu"));
            if (fill)
                fill(*context);
            return fillAnswer;
        }
        editorHeard.push_back(name_ + " " + std::to_string(message.id()) + " " + nameOf(message));
        return answer_;
    }
    std::string name_;
    int32_t answer_;
    std::map<std::string, bool> enabled;
    std::function<void(GContextMenu&)> fill;
    int32_t fillAnswer = 0;
};

// A command object as the command manager makes them.
class Command : public CmObject {
public:
    Command(std::string category, std::string name, std::string title)
        : category(std::move(category)), name(std::move(name)), title(std::move(title)) {}
    CmObject* clone() const override { return nullptr; }
    bool isKindOf(const char* kind) const override
    {
        return std::string(kind) == "GCommand" || CmObject::isKindOf(kind);
    }
    int32_t handleMessage(FMessage& message) override
    {
        if (message.hasId(UMenuItem::kCommandMessage))
            editorHeard.push_back("command " + category + "/" + name);
        return 1;
    }
    std::string category, name, title;
};

// The command manager's side: categories of commands; adding an item with a title renames
// the command, as the manager does.
class Commands : public GEditorCommands, public GApplicationCommands {
public:
    Commands()
    {
        for (auto [category, name] : std::vector<std::pair<const char*, const char*>>{
                 {"File", "Save"}, {"Edit", "Cut"}, {"Edit", "Copy"}, {"View", "Zoom"},
                 {"Tools", "Tune"}}) {
            commands.emplace_back(category, name, std::string(name) + " Title");
        }
    }
    Command* find(const char* category, const char* name)
    {
        for (Command& c : commands)
            if (c.category == category && c.name == name)
                return &c;
        return nullptr;
    }
    std::vector<std::string> categories() const { return {"File", "Edit", "View", "Tools"}; }
    int32_t categoryCount() override { return 4; }
    const char* categoryName(int32_t c) override { return kCategories[c]; }
    int32_t commandCount(int32_t c) override { return int32_t(of(c).size()); }
    const char* commandName(int32_t c, int32_t i) override { return of(c)[size_t(i)]->name.c_str(); }
    bool identify(CmObject* object, CmString& category, CmString& name) override
    {
        auto* c = dynamic_cast<Command*>(object);
        if (c == nullptr)
            return false;
        category = CmString(c->category.c_str());
        name = CmString(c->name.c_str());
        return true;
    }
    bool getTitle(const char* category, const char* name, CmString& title) override
    {
        Command* c = find(category, name);
        if (c != nullptr)
            title = CmString(c->title.c_str());
        return c != nullptr;
    }
    void setTitle(const char* category, const char* name, const char* title) override
    {
        if (Command* c = find(category, name))
            c->title = title;
    }
    CmObject* addCommand(const char* category, const char* name, const char* title) override
    {
        Command* c = find(category, name);
        if (c != nullptr && title != nullptr)
            c->title = title;
        return c;
    }
    bool lastKeyOf(const char*, const char*, UKeyStroke&) override { return false; }
    bool dispatchKey(const UKeyStroke&) override { return false; }

    std::vector<Command*> of(int32_t c)
    {
        std::vector<Command*> out;
        for (Command& command : commands)
            if (command.category == kCategories[c])
                out.push_back(&command);
        return out;
    }
    static constexpr const char* kCategories[4] = {"File", "Edit", "View", "Tools"};
    std::vector<Command> commands;
};

// An editor with a history of its own.
class OwnHistoryEditor : public GEditor {
public:
    OwnHistoryEditor() : GEditor(URect(30, 30, 300, 200), 0x10) {}
    GActionProcessorBase* getActionProcessor() override { return &own; }
    GActionProcessor own;
};

GAction* reversible(const char* title, CmObject* target)
{
    auto* action = new GAction("Edit", "Change");
    action->setTitle(title);
    action->setTarget(target);
    action->setReversible(true);
    return action;
}

std::vector<std::string> texts(const UMenu& menu)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < menu.getItemCount(); ++i)
        out.emplace_back(menu.getItem(i)->getText().text());
    return out;
}

class EditorTest : public toolkittest::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        if (windowMode() != 0) {
            controller_.reset();
            controller_ = std::make_unique<UController>(windowMode());
            controller_->setWindowHandles(frame_, client_, 0);
        }
        editorHeard.clear();
        GApplication::setMaximumUndo(-1);
        set_editor_commands(&commands_);
        set_application_commands(&commands_);
        application_ = std::make_unique<GApplication>(0, "Editors");
        application_->start();
        UMenuBar* bar = application_->buildMenuBar();
        controller_->setMenuBar(bar);
        bar->release();
    }
    void TearDown() override
    {
        controller_->setMenuBar(nullptr);
        ToolkitTest::TearDown();
        application_.reset();
        set_editor_commands(nullptr);
        set_application_commands(nullptr);
    }

    virtual int32_t windowMode() const { return 0; }

    GEditor* editor()
    {
        auto* made = new GEditor(URect(10, 10, 300, 200), 0x10);
        gDesktop->addOwnedWindow(made);
        made->show();
        EXPECT_TRUE(win::pump_until_idle());
        made->activate();
        EXPECT_TRUE(win::pump_until_idle());
        return made;
    }
    // A viewer in the editor's view tree and its viewer list.
    Viewer* viewer(GEditor* editor, const char* name, int32_t answer, UView* parent = nullptr)
    {
        auto* made = new Viewer(name, answer);
        (parent != nullptr ? parent : editor)->addSubview(made);
        editor->addViewer(made);
        return made;
    }
    static void keys(std::initializer_list<uint16_t> vks)
    {
        uint32_t t = soon(5);
        for (uint16_t vk : vks) {
            win::script_key(t, vk, true);
            win::script_key(t + 1, vk, false);
            t += 5;
        }
    }
    // A right-button press over the view (the first point of the window that hits it).
    bool rightPress(GEditor* editor, UView* view)
    {
        UPoint at(0, 0);
        bool found = false;
        for (int y = 0; y < 200 && !found; y += 4)
            for (int x = 0; x < 300 && !found; x += 4)
                if (editor->findSubviewAt(UPoint(x, y), true) == view) {
                    at = UPoint(x, y);
                    found = true;
                }
        EXPECT_TRUE(found);
        controller_->setMessageButtons(4);
        const bool answer = editor->mouseDown(at);
        controller_->setMessageButtons(0);
        return answer;
    }

    Commands commands_;
    std::unique_ptr<GApplication> application_;
};

TEST_F(EditorTest, AViewerAnswering2HasTheActionDoneThroughTheSharedHistory)
{
    GEditor* first = editor();
    viewer(first, "a", 0);
    Viewer* b = viewer(first, "b", 2);
    viewer(first, "c", 1);  // still asked; its answer no longer counts
    EXPECT_EQ(b->getEditor(), first);
    EXPECT_EQ(gDesktop->getFrontDocWindow(), first);

    Target target;
    GAction* action = reversible("Paint", &target);
    action->perform();  // along the route: the front document window first
    EXPECT_EQ(editorHeard, (std::vector<std::string>{"a 2000 Edit/Change", "b 2000 Edit/Change",
                                               "c 2000 Edit/Change", "target 2002"}));
    ASSERT_EQ(gActionProcessor->lastUndoable(), action);
    action->release();
    UMenuItem* undo = application_->getStandardItem(8);
    UMenuItem* redo = application_->getStandardItem(9);
    EXPECT_STREQ(undo->getText().text(), "Undo Paint");

    // Any editor undoes the newest action of the whole program, and redoes it.
    GEditor* second = editor();
    EXPECT_EQ(second->getActionProcessor(), first->getActionProcessor());
    editorHeard.clear();
    FMessage undoIt(GAction::kPerform);
    GAction undoAction("Edit", "Undo");
    undoIt.addObject("Action", &undoAction);
    EXPECT_EQ(second->handleMessage(undoIt), 1);
    EXPECT_EQ(editorHeard, (std::vector<std::string>{"target 2003"}));
    EXPECT_STREQ(undo->getText().text(), "Undo");
    EXPECT_STREQ(redo->getText().text(), "Redo Paint");
    GAction("Edit", "Redo").perform();
    EXPECT_EQ(editorHeard.back(), "target 2004");
    EXPECT_STREQ(undo->getText().text(), "Undo Paint");

    // Activation (the classic layer's event) brings the items back in line with the history.
    undo->setText("Undo stale");
    EXPECT_TRUE(first->activated());
    EXPECT_STREQ(undo->getText().text(), "Undo Paint");
    EXPECT_EQ(gDesktop->getFrontDocWindow(), first);

    // A bar given to an editor follows the history at once.
    UMenuBar* own = application_->buildMenuBar();
    UMenuItem* ownUndo = application_->getStandardItem(8);
    ownUndo->setText("Undo stale");
    first->setMenuBar(own);
    own->release();
    EXPECT_STREQ(ownUndo->getText().text(), "Undo Paint");
    first->setMenuBar(nullptr);
}

TEST_F(EditorTest, ViewerAnswersDecideInListOrder)
{
    struct Case {
        std::vector<int32_t> answers;
        int32_t want;
        size_t asked;
    };
    const Case cases[] = {
        {{0, -1, 1}, -1, 2},  // -1 ends it at once
        {{0, 1, 2}, 1, 2},
        {{3, 0}, 0, 2},       // the last answer is kept
        {{0, 3}, 3, 2},
    };
    for (const Case& c : cases) {
        GEditor* made = editor();
        for (size_t i = 0; i < c.answers.size(); ++i)
            viewer(made, ("v" + std::to_string(i)).c_str(), c.answers[i]);
        editorHeard.clear();
        FMessage message(3000);
        EXPECT_EQ(made->handleMessage(message), c.want);
        EXPECT_EQ(editorHeard.size(), c.asked);
    }
    // 2 without an action still answers 1; nothing is recorded.
    GEditor* made = editor();
    viewer(made, "v", 2);
    FMessage bare(GAction::kPerform);
    EXPECT_EQ(made->handleMessage(bare), 1);
    EXPECT_EQ(gActionProcessor->lastUndoable(), nullptr);
}

TEST_F(EditorTest, ContextMenuFromNestedViewsAndTheCommandManager)
{
    controller_->setMenuBar(nullptr);  // the editor's commands come from the command manager
    GEditor* made = editor();
    Viewer* outer = viewer(made, "outer", 2);
    auto* inner = new Viewer("inner", 0);
    outer->addSubview(inner);
    outer->enabled = {{"Edit/Cut", true}, {"Edit/Copy", true}, {"View/Zoom", true},
                      {"File/Save", true}};
    Target target;
    GAction* nudge = reversible("Nudge", &target);
    inner->fill = [&](GContextMenu& context) {
        EXPECT_NE(context.addAction(nudge, "Nudge", nullptr, 0), nullptr);
    };
    outer->fill = [](GContextMenu& context) { context.addItem("Outer", 5, nullptr, nullptr, 0); };
    // Down, Return chooses the first entry: the action goes to the editor and the history.
    keys({Vk::Down, Vk::Return});
    ASSERT_TRUE(rightPress(made, inner));
    EXPECT_EQ(nudge->refCount(), 2);  // the history holds it now
    EXPECT_EQ(gActionProcessor->lastUndoable(), nudge);
    EXPECT_EQ(editorHeard.back(), "target 2002");
    nudge->release();

    // What the menu held: the views' entries, the popup's separator and the editor's, the
    // two Edit commands as a submenu, the one View command under its category; no File.
    GContextMenu context("Popup Menu", made);
    editorHeard.clear();
    inner->fill = [&](GContextMenu& c) { c.addItem("Inner", 1, nullptr, nullptr, 0); };
    outer->fill = [](GContextMenu& c) { c.addItem("Outer", 5, nullptr, nullptr, 0); };
    keys({Vk::Escape});
    EXPECT_TRUE(context.popup(inner));
    EXPECT_EQ(texts(*context.getMenu()),
              (std::vector<std::string>{"Inner", "-", "Outer", "-", "-", "Edit", "View - Zoom Title"}));
    UMenu* edit = context.getMenu()->getItem(5)->getSubmenu();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(texts(*edit), (std::vector<std::string>{"Cut", "Copy"}));
    EXPECT_EQ(edit->getItem(0)->getTarget(), commands_.find("Edit", "Cut"));
    EXPECT_EQ(commands_.find("View", "Zoom")->title, "Zoom Title");  // given back
    EXPECT_EQ(context.getMenu()->getItem(6)->getTarget(), commands_.find("View", "Zoom"));
}

TEST_F(EditorTest, ContextMenuFromTheMenuBarAndNoSeparatorAtTheEnds)
{
    // The menu bar's commands: Edit with two enabled, Tools with one, File never.
    auto* bar = new UMenuBar;
    auto* file = new UMenu("File");
    file->addItem("Save", 4, commands_.find("File", "Save"));
    auto* edit = new UMenu("Edit");
    edit->addItem("Cut", 10, commands_.find("Edit", "Cut"));
    edit->addItem("Copy", 11, commands_.find("Edit", "Copy"));
    auto* more = new UMenu("More");
    more->addItem("Tune", 3, commands_.find("Tools", "Tune"));
    edit->addSubmenu(more);
    bar->addMenu(file);
    bar->addMenu(edit);
    controller_->setMenuBar(bar);
    bar->release();

    GEditor* made = editor();
    Viewer* only = viewer(made, "only", 0);
    only->enabled = {{"Edit/Cut", true}, {"Edit/Copy", true}, {"Tools/Tune", true},
                     {"File/Save", true}};
    GContextMenu context("Popup Menu", made);
    keys({Vk::Escape});
    EXPECT_TRUE(context.popup(only));
    // Nothing stood before the editor's commands: no separator first.
    EXPECT_EQ(texts(*context.getMenu()), (std::vector<std::string>{"Edit", "More - Tune"}));
    UMenu* sub = context.getMenu()->getItem(0)->getSubmenu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(texts(*sub), (std::vector<std::string>{"Cut", "Copy"}));
    EXPECT_EQ(sub->getItem(1)->getTag(), 11);
    EXPECT_EQ(sub->getItem(1)->getTarget(), commands_.find("Edit", "Copy"));
    EXPECT_EQ(commands_.find("Tools", "Tune")->title, "Tune Title");

    // Choosing the single command sends it its menu command.
    GContextMenu again("Popup Menu", made);
    editorHeard.clear();
    keys({Vk::Down, Vk::Down, Vk::Return});
    EXPECT_TRUE(again.popup(only));
    EXPECT_EQ(editorHeard, (std::vector<std::string>{"command Tools/Tune"}));

    // A view that adds entries but nothing else follows: its separator is taken off.
    only->enabled.clear();
    only->fill = [](GContextMenu& c) { c.addItem("Mine", 1, nullptr, nullptr, 0); };
    GContextMenu alone("Popup Menu", made);
    keys({Vk::Escape});
    EXPECT_TRUE(alone.popup(only));
    EXPECT_EQ(texts(*alone.getMenu()), (std::vector<std::string>{"Mine"}));
}

TEST_F(EditorTest, CancelledOrEmptyMenusAreNotShown)
{
    GEditor* made = editor();
    Viewer* refusing = viewer(made, "no", 0);
    refusing->fillAnswer = -1;
    int fills = 0;
    refusing->fill = [&](GContextMenu& c) {
        ++fills;
        c.addItem("Never", 1, nullptr, nullptr, 0);
    };
    GContextMenu context("Popup Menu", made);
    EXPECT_FALSE(context.popup(refusing));
    // The press is then the window's: the views were asked, nothing was shown or chosen.
    rightPress(made, refusing);
    EXPECT_EQ(fills, 2);
    EXPECT_TRUE(editorHeard.empty());

    // Nothing enabled: an empty menu is not shown.
    refusing->fill = nullptr;
    refusing->fillAnswer = 0;
    GContextMenu empty("Popup Menu", made);
    EXPECT_FALSE(empty.popup(refusing));
    EXPECT_EQ(empty.getItemCount(), 0);
    GContextMenu none;
    EXPECT_FALSE(none.popup(refusing));
    EXPECT_EQ(none.addItem("x", 0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(none.addSubmenu(nullptr), nullptr);
}

TEST_F(EditorTest, ChosenTagsOutsideTheActionsAnswer0)
{
    GEditor* made = editor();
    viewer(made, "v", 1);
    GContextMenu context("Popup Menu", made);
    GAction* action = reversible("One", nullptr);
    UMenuItem* item = context.addAction(action, "One", nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getTag(), 0);
    EXPECT_EQ(item->getTarget(), &context);
    EXPECT_EQ(action->refCount(), 2);
    for (int32_t tag : {-1, 1, 65536 + 1}) {
        FMessage chosen(UMenuItem::kCommandMessage);
        chosen.addInt("Tag", tag);
        EXPECT_EQ(context.handleMessage(chosen), 0) << tag;
    }
    editorHeard.clear();
    FMessage chosen(UMenuItem::kCommandMessage);
    chosen.addInt("Tag", 65536);  // the low 16 bits: 0
    EXPECT_EQ(context.handleMessage(chosen), 1);
    EXPECT_EQ(editorHeard, (std::vector<std::string>{"v 2000 Edit/Change"}));
    action->release();

    // Command entries need a GApplication.
    application_.reset();
    UApplication plain(0, "Plain");
    EXPECT_EQ(context.addCommand("Edit", "Cut", nullptr, 0, nullptr, 0), nullptr);
}

// Every document window carries its own menu bar.
class EditorWindowModeTest : public EditorTest {
protected:
    int32_t windowMode() const override { return 1; }
};

TEST_F(EditorWindowModeTest, EachBarFollowsTheHistoryItsEditorUses)
{
    GEditor* shared = editor();
    auto* own = new OwnHistoryEditor;
    gDesktop->addOwnedWindow(own);
    own->show();
    ASSERT_TRUE(win::pump_until_idle());
    UMenuBar* sharedBar = application_->buildMenuBar();
    UMenuItem* sharedUndo = application_->getStandardItem(8);
    shared->setMenuBar(sharedBar);
    sharedBar->release();
    UMenuBar* ownBar = application_->buildMenuBar();
    UMenuItem* ownUndo = application_->getStandardItem(8);
    own->setMenuBar(ownBar);
    ownBar->release();
    Viewer* v = viewer(shared, "v", 2);

    Target target;
    GAction* action = reversible("Draw", &target);
    FMessage perform(GAction::kPerform);
    perform.addObject("Action", action);
    EXPECT_EQ(shared->handleMessage(perform), 1);
    action->release();
    EXPECT_STREQ(sharedUndo->getText().text(), "Undo Draw");
    EXPECT_STREQ(ownUndo->getText().text(), "Undo");  // its editor uses another history

    // In this mode the context menu takes the editor's own bar.
    v->enabled = {{"Edit/Cut", true}};
    GContextMenu context("Popup Menu", shared);
    keys({Vk::Escape});
    EXPECT_TRUE(context.popup(shared));
    EXPECT_EQ(texts(*context.getMenu()), (std::vector<std::string>{"Edit - Cut"}));
    GContextMenu none("Popup Menu", own);
    EXPECT_FALSE(none.popup(own));  // no viewer enables anything there: nothing is shown
}

}  // namespace editortest
