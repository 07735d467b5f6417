/*
 * Lets the user see and change which keys run which command. List selections and button presses
 * arrive in update, which switches on the sender's tag. The view remembers the selected rows and
 * finds the manager's objects again by name, since its lists are sorted. A change goes to the
 * manager, the keys list and the menu items together, and the menu items show the key bound last.
 * A key has one holder, so assignKey and resetCommand turn to releaseKey, which asks before it
 * takes a key from another command. Import and export carry the same bindings through
 * KeyCommandsFile.
 */
#include "framework/app/command_editor.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>
#include "framework/app/command_manager.h"
#include "framework/app/key_commands_file.h"
#include "framework/app/key_list_dialog.h"
#include "framework/core/class_registry.h"
#include "framework/core/defaults.h"
#include "framework/core/file_stream.h"
#include "framework/core/file_system.h"
#include "framework/core/file_type.h"
#include "framework/core/linked_list.h"
#include "framework/core/locks.h"
#include "framework/core/path.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/geometry/rect.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/frame.h"
#include "framework/ui/views/label.h"
#include "framework/ui/views/string_list.h"
#include "framework/ui/windows/desktop.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"

CM_DEFINE_CLASS(UKeyCodeEdit, 0);
CM_DEFINE_CLASS(GCommandEditorView, 0);
CM_DEFINE_CLASS(GCommandEditor, 0);

namespace {

// Scheme metrics: margin, button height, button width, key field height.
constexpr int32_t kEditorMargin = 0;
constexpr int32_t kEditorButtonHeight = 1;
constexpr int32_t kEditorButtonWidth = 2;
constexpr int32_t kEditorFieldHeight = 3;

constexpr int kListFlags = 1810;     // single selection, the first row selected when rows appear
constexpr int kKeysListFlags = 786;  // single selection
constexpr int kKeyFieldStyleBit = 8;
// Special-key codes of the modifier keys themselves.
constexpr uint8_t kShiftKey = 54;
constexpr uint8_t kCapsKey = 57;

GKeyQuestion gQuestion = nullptr;

// Set while a category change refills the commands list, whose own selection reports must
// not overwrite the command row meanwhile.
bool gCategoryChanging = false;

// A function set by set_key_command_question answers in place of the box. Answers count the
// buttons from 1, so for "Yes", "No" a 1 means yes.
int32_t ask(const char* text, const char* first, const char* second, const char* third)
{
    return gQuestion != nullptr ? gQuestion(text, first, second, third)
                                : ask_question(text, first, second, third);
}

std::string keyText(const UKeyStroke& key)
{
    return KeyCommandsFile::key_text(key);
}

// The first snprintf only measures the text, the second writes it; the size + 1 leaves room for
// the terminating null that a std::string keeps behind its characters. A pattern with fewer than
// three %s ignores the spare arguments, and a failed measurement yields an empty text.
std::string format(const char* pattern, const char* a, const char* b = "", const char* c = "")
{
    const int length = std::snprintf(nullptr, 0, pattern, a, b, c);
    std::string text(std::size_t(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, a, b, c);
    return text;
}

// The file type of the export and import dialogs, made on first use.
FFileType* keyFileType()
{
    static FFileType* type = new FFileType("KEY", "KEY", "key", "Key Commands File");
    return type;
}

UTextButton* addButton(UView* parent, CmObject* owner, const URect& place, const char* title,
                       int32_t tag)
{
    auto* button = new UTextButton(place, 0, nullptr, title);
    button->setOwner(owner, tag);
    parent->addSubview(button);
    return button;
}

// The last key bound to the command (empty when none) in its menu items.
void showLastKey(GCommandManager& manager, GCommand* command)
{
    if (command == nullptr)
        return;
    UKeyStroke last;
    // When no binding names the command, lastKeyOf leaves the empty key as it is, and the menu
    // items lose their shortcut.
    manager.lastKeyOf(command->getCategory().text(), command->getName().text(), last);
    manager.showKeyInMenus(command, last);
}

}  // namespace

void set_key_command_question(GKeyQuestion question)
{
    gQuestion = question;
}

// ---- UKeyCodeEdit

UKeyCodeEdit::UKeyCodeEdit() = default;

UKeyCodeEdit::UKeyCodeEdit(const URect& frame, int style, const char* text, const char* name)
    : UTextEdit(frame, style | kKeyFieldStyleBit, text, name, 0)
{
}

bool UKeyCodeEdit::keyDown(const UKeyStroke& key)
{
    if (!capturing_)
        return false;
    // A modifier pressed on the way to a combination has a code from 54 to 57 and is not captured,
    // so pressing Ctrl and then K takes only the stroke of K, not the Ctrl before it.
    if (key.code >= kShiftKey && key.code <= kCapsKey)
        return false;
    key_ = key;
    // Only the letters a to z change, so 'k' is shown as 'K' and a digit stays. The manager lowers
    // letters itself before it stores or compares a key, so the case matters for the shown text
    // alone.
    if (key_.character >= 'a' && key_.character <= 'z')
        key_.character = int8_t(key_.character - 'a' + 'A');
    setKeyText(keyText(key_).c_str());
    return true;
}

void UKeyCodeEdit::focusGained()
{
    // Characters would be discarded: the field needs no text entry, only the keys.
    capturing_ = true;
}

void UKeyCodeEdit::focusLost()
{
    capturing_ = false;
}

void UKeyCodeEdit::setKeyText(const char* text)
{
    setEditText(text != nullptr ? text : "");
    redraw();
}

// ---- GCommandEditorView

GCommandEditorView::GCommandEditorView() = default;

// Three columns share the width left by four margins, each a third with a fixed correction. For a
// frame 500 wide and a margin of 10, w is 153: the columns are 123, 163 and 171 wide and start at
// 10, 143 and 316.
GCommandEditorView::GCommandEditorView(const URect& frame, GCommandManager& manager)
    : UView(frame, nullptr), manager_(&manager)
{
    const UScheme& scheme = control_scheme();
    const int32_t m0 = scheme.metric(kEditorMargin);
    const int32_t m1 = scheme.metric(kEditorButtonHeight);
    const int32_t m2 = scheme.metric(kEditorButtonWidth);
    const int32_t m3 = scheme.metric(kEditorFieldHeight);
    const int32_t w = (frame.width() - 4 * m0) / 3;
    const int32_t h = getHeight();

    URect place(0, 0, w - 30, h - 2 * m0);
    place.offset(m0, m0);
    categories_ = new UStringList(place, kListFlags, "Categories");
    categories_->setSelectionOwner(this, kCategoriesTag);
    addSubview(categories_);

    place = URect(0, 0, w + 10, h - 2 * m0);
    place.offset((w - 30) + 2 * m0, m0);
    commands_ = new UStringList(place, kListFlags, "Commands");
    commands_->setSelectionOwner(this, kCommandsTag);
    addSubview(commands_);

    place = URect(0, 0, w + 18, h - 2 * m0);
    place.offset(3 * m0 + (w + 10) + (w - 30), m0);
    auto* keyboard = new UView(place, "Keyboard");
    const int32_t k = keyboard->getWidth();
    const int32_t l = keyboard->getHeight();
    keys_ = new UStringList(URect(0, 0, k, 101), kKeysListFlags, "Keys");
    keys_->setSelectionOwner(this, kKeysTag);
    keyboard->addSubview(keys_);
    keyboard->addSubview(new ULabel(URect(0, 126, k, 146), "Type new Shortcut", 1));
    keyField_ = new UKeyCodeEdit(URect(0, 146, k, 146 + m3), 1, "", "Empty");
    keyboard->addSubview(keyField_);

    // Both button stacks grow upward from the bottom edge by one height and one margin. With l =
    // 300, a height of 20 and a margin of 10, Reset takes 280 to 300, Remove 250 to 270 and Assign
    // 220 to 240.
    const int32_t step = m0 + m1;
    URect right(k - m2, l - m1, k, l);
    addButton(keyboard, this, right, "Reset", kResetTag);
    right.offset(0, -step);
    addButton(keyboard, this, right, "Remove", kRemoveTag);
    right.offset(0, -step);
    addButton(keyboard, this, right, "Assign", kAssignTag);
    URect left(0, l - m1, m2, l);
    addButton(keyboard, this, left, "Export", kExportTag);
    left.offset(0, -step);
    addButton(keyboard, this, left, "Import", kImportTag);
    left.offset(0, -step);
    addButton(keyboard, this, left, "Show List", kShowListTag);

    addSubview(keyboard);
    // Filling can make a list report a selection to update, whose showKeys works on keys_ and
    // keyField_, so it has to wait until those exist. categoryRow_ starts at 0, which lets
    // fillCommands list the first category at once.
    fillCategories();
    fillCommands();
    categories_->selectRow(0);
}

// The pointer leads into the string the list returned, so it is to be used before that row is
// removed; removeKey builds its key from it first.
const char* GCommandEditorView::rowText(UStringList* list, int32_t row)
{
    const CmString* text = list != nullptr ? list->getString(row) : nullptr;
    return text != nullptr ? text->text() : nullptr;
}

const char* GCommandEditorView::selectedCategory() const
{
    return rowText(categories_, categoryRow_);
}

const char* GCommandEditorView::selectedCommand() const
{
    return rowText(commands_, commandRow_);
}

bool GCommandEditorView::fillCategories()
{
    categories_->removeAll();
    const CmLinkedList& categories = manager_->getCategories();
    for (int32_t i = 0; i < categories.count(); ++i)
        categories_->addStringSorted(static_cast<GCommandCategory*>(categories.at(i))->getName().text());
    return true;
}

bool GCommandEditorView::fillCommands()
{
    if (categoryRow_ < 0)
        return false;
    commands_->removeAll();
    const char* name = selectedCategory();
    GCommandCategory* category = name != nullptr ? manager_->findCategory(name) : nullptr;
    if (category == nullptr)
        return true;
    const CmLinkedList& commands = category->getCommands();
    for (int32_t i = 0; i < commands.count(); ++i)
        commands_->addStringSorted(static_cast<GCommand*>(commands.at(i))->getName().text());
    return true;
}

GCommand* GCommandEditorView::commandAt(int32_t row) const
{
    if (categoryRow_ < 0)
        return nullptr;
    const char* category = selectedCategory();
    const char* name = rowText(commands_, row);
    if (category == nullptr || name == nullptr)
        return nullptr;
    return manager_->findCommand(category, name);
}

void GCommandEditorView::showKeys()
{
    if (commandRow_ < 0 || categoryRow_ < 0)
        return;
    command_ = commandAt(commandRow_);
    keys_->removeAll();
    keyRow_ = -1;
    keyField_->setKeyText("");
    if (command_ == nullptr)
        return;
    CmLinkedList keys;
    manager_->keysOfCommand(command_->getCategory().text(), command_->getName().text(), keys);
    for (int32_t i = 0; i < keys.count(); ++i)
        keys_->addString(keyText(static_cast<GKeyCommand*>(keys.at(i))->getKey()).c_str());
}

// Works before the new binding is made: a free key passes at once, and a held one is taken away
// only after the user agrees. A refusal changes nothing, so callers can simply stop or go on
// without the key.
bool GCommandEditorView::releaseKey(const UKeyStroke& key)
{
    CmLinkedList found;
    if (!manager_->findKeyBinding(key, found))
        return true;
    auto* binding = static_cast<GKeyCommand*>(found.first());
    // Copies: the binding goes with removeKey.
    const CmString category = binding->getCategory();
    const CmString name = binding->getName();
    GCommand* holder = manager_->findCommand(category.text(), name.text());
    if (holder == nullptr)
        return true;
    const std::string question =
        format("\"%s\" is already used as Shortcut by \"%s->%s\".\nDo you want to assign this existing Shortcut ?",
               keyText(key).c_str(), category.text(), name.text());
    if (ask(question.c_str(), "Assign", "Cancel", nullptr) != 1)
        return false;
    // The binding goes first, so that showLastKey finds the latest key the former holder has left.
    // If it had F5 and then Ctrl+K, losing Ctrl+K brings F5 back into its menu items.
    manager_->removeKey(key);
    showLastKey(*manager_, holder);
    return true;
}

void GCommandEditorView::assignKey()
{
    const CmString text = keyField_->getEditText();
    if (text.length() == 0)
        return;
    // The key is made from the field's text and not from its getKey, since selecting a row of the
    // keys list also fills the field, but only with text.
    const UKeyStroke key(text);
    int32_t same = -1;
    for (int32_t i = 0; i < keys_->getCount() && same < 0; ++i) {
        if (keys_->getString(i)->equalsText(text.text()))
            same = i;
    }
    // Here the command holds the key itself and nobody need be asked. With Ctrl+K and F5 bound,
    // assigning Ctrl+K again leaves F5, Ctrl+K, and the menus then show Ctrl+K.
    if (same >= 0) {
        // The key goes to the end of the command's keys below.
        manager_->removeKey(key);
        keys_->removeString(same);
    } else if (!releaseKey(key)) {
        return;
    }
    const char* category = selectedCategory();
    const char* name = selectedCommand();
    keys_->addString(text.text());
    // The manager's assignKey changes nothing for a key that is still bound, so the old binding
    // must be gone by now.
    manager_->assignKey(category, name, key);
    manager_->showKeyInMenus(commandAt(commandRow_), key);
}

void GCommandEditorView::removeKey()
{
    const char* text = rowText(keys_, keyRow_);
    if (text == nullptr)
        return;
    const int32_t row = keyRow_;
    const UKeyStroke key{CmString(text)};
    if (!manager_->removeKey(key))
        return;
    // Compared before the row is removed, while the count still includes it. Only the last key
    // stands in the menus: of three keys, removing row 2 brings up that of row 1, and removing row
    // 0 or 1 leaves the menus alone. Without a row before it, an empty key clears them.
    const bool wasLast = row == keys_->getCount() - 1;
    keys_->removeString(row);
    if (wasLast) {
        const char* before = rowText(keys_, row - 1);
        manager_->showKeyInMenus(commandAt(commandRow_),
                                 before != nullptr ? UKeyStroke(CmString(before)) : UKeyStroke());
    }
    keyField_->setKeyText("");
    keyRow_ = 0;
}

void GCommandEditorView::resetCommand()
{
    // The command's own keys go first, so a default key it already holds is free when releaseKey
    // looks and no question is asked about it.
    for (int32_t i = 0; i < keys_->getCount(); ++i)
        manager_->removeKey(UKeyStroke(*keys_->getString(i)));
    keys_->removeAll();
    keyField_->setKeyText("");
    keyRow_ = -1;
    GCommand* command = commandAt(commandRow_);
    if (command == nullptr)
        return;
    UKeyStroke key = command->getDefaultKey();
    // If the user leaves the default key with its other holder, the command ends without a key,
    // and the empty key below clears its menu items.
    if (!releaseKey(key))
        key = UKeyStroke();
    if (!key.isEmpty()) {
        keys_->addString(keyText(key).c_str());
        manager_->assignKey(command->getCategory().text(), command->getName().text(), key);
    }
    manager_->showKeyInMenus(command, key);
}

bool GCommandEditorView::resetAll(bool ask_)
{
    if (ask_ && ask("Do you want to reset all Key Commands ?", "Yes", "No", nullptr) != 1)
        return false;
    // All bindings go before the first default is assigned; otherwise a default key still held
    // elsewhere would be ignored by the manager's assignKey.
    manager_->clearKeys();
    const CmLinkedList& categories = manager_->getCategories();
    for (int32_t c = 0; c < categories.count(); ++c) {
        const CmLinkedList& commands = static_cast<GCommandCategory*>(categories.at(c))->getCommands();
        for (int32_t i = 0; i < commands.count(); ++i) {
            auto* command = static_cast<GCommand*>(commands.at(i));
            const UKeyStroke key = command->getDefaultKey();
            manager_->assignKey(command->getCategory().text(), command->getName().text(), key);
            manager_->showKeyInMenus(command, key);
        }
    }
    // showKeys returns early when no command is selected, so the list and field are emptied here,
    // or they would go on showing keys that are gone.
    keys_->removeAll();
    keyField_->setKeyText("");
    showKeys();
    return true;
}

// True also when no file was chosen; a file that cannot be written is reported and leaves
// a former file as it was.
bool GCommandEditorView::exportFile()
{
    if (gFileSystem == nullptr)
        return true;
    FNPath* path = gFileSystem->selectFileToSave("Export Key Commands", keyFileType(), nullptr, nullptr);
    if (path == nullptr)
        return true;
    if (!KeyCommandsFile::write_whole_file(*path, KeyCommandsFile::file_text(*manager_)))
        show_message("Can not write the Key Commands File!");
    path->release();
    return true;
}

// True when the file was read to its end (and when no file was chosen or it cannot be
// opened); false when it was refused or the user cancelled. A refused file changes nothing.
bool GCommandEditorView::importFile()
{
    if (gFileSystem == nullptr)
        return true;
    FNPath* path = gFileSystem->selectFileToOpen("Import Key Commands", keyFileType(), nullptr, nullptr);
    if (path == nullptr)
        return true;
    FFileStream* stream = gFileSystem->openFile(*path, FFileStream::kRead);
    path->release();
    if (stream == nullptr)
        return true;
    const int32_t size = stream->fileSize();
    std::string bytes;
    // The size is judged before the buffer is made, so a negative size or one above kMaxFileBytes
    // is refused without reading.
    bool whole = size >= 0 && std::size_t(size) <= KeyCommandsFile::kMaxFileBytes;
    if (whole) {
        bytes.resize(std::size_t(size));
        whole = size == 0 || stream->readBytes(bytes.data(), size) == size;
    }
    gFileSystem->closeFile(stream);
    std::vector<std::string> lines;
    if (!whole || !KeyCommandsFile::split_lines(bytes.data(), bytes.size(), lines)) {
        show_message(KeyCommandsFile::kNotAFile);
        return false;
    }
    if (const char* refusal = KeyCommandsFile::check_header(lines)) {
        show_message(refusal);
        return false;
    }
    // Asked only after the header passed, so a refused file never gets this far. Button 1 cancels,
    // 2 replaces and 3 adds; any other answer also cancels.
    const int32_t choice = ask("Do you want to replace the current Key Commands ?", "Cancel", "Replace", "Add to");
    if (choice != 2 && choice != 3)
        return false;
    KeyCommandsFile::apply_entries(*manager_, lines, choice == 2);
    showKeys();
    return true;
}

// Goes from the commands to their bindings, not through the manager's binding list, which gives
// the order by category and leaves out bindings whose command the manager lacks.
void GCommandEditorView::listedBindings(CmLinkedList& out) const
{
    const CmLinkedList& categories = manager_->getCategories();
    for (int32_t c = 0; c < categories.count(); ++c) {
        const CmLinkedList& commands = static_cast<GCommandCategory*>(categories.at(c))->getCommands();
        for (int32_t i = 0; i < commands.count(); ++i) {
            auto* command = static_cast<GCommand*>(commands.at(i));
            CmLinkedList keys;
            manager_->keysOfCommand(command->getCategory().text(), command->getName().text(), keys);
            for (int32_t k = 0; k < keys.count(); ++k) {
                auto* binding = static_cast<GKeyCommand*>(keys.at(k));
                if (!binding->getKey().isEmpty())
                    out.append(binding);
            }
        }
    }
}

bool GCommandEditorView::showList()
{
    CmLinkedList bindings;  // not owning: the bindings stay the manager's
    listedBindings(bindings);
    auto* dialog = new (std::nothrow)
        UListKeyDialog(URect(0, 0, 390, 330), 0, "List of Key Commands", &bindings);
    if (dialog != nullptr) {
        dialog->runModal();
        dialog->release();
    }
    bindings.removeAll();
    return true;
}

void GCommandEditorView::update(CmObject* subject, int32_t)
{
    if (subject == nullptr || !subject->isKindOf("UValue"))
        return;
    auto* value = static_cast<UValue*>(subject);
    switch (value->getTag()) {
    case kCommandsTag:
        if (!gCategoryChanging) {
            commandRow_ = value->getValue();
            showKeys();
        }
        break;
    case kCategoriesTag:
        gCategoryChanging = true;
        if (value->getValue() >= 0)
            categoryRow_ = value->getValue();
        fillCommands();
        // The new category starts with its first command in sorted order. Reports caused by the
        // refill are ignored, so showKeys has to be called here.
        commandRow_ = 0;
        showKeys();
        gCategoryChanging = false;
        break;
    case kKeysTag: {
        keyRow_ = value->getValue();
        const char* text = rowText(keys_, keyRow_);
        keyField_->setKeyText(text != nullptr ? text : "");
        break;
    }
    case kAssignTag:
        if (commandRow_ >= 0)
            assignKey();
        break;
    case kRemoveTag:
        if (keyRow_ >= 0 && commandRow_ >= 0) {
            const char* text = rowText(keys_, keyRow_);
            const std::string question =
                format("Do you want to remove this Shortcut \"%s\" ?", text != nullptr ? text : "");
            if (ask(question.c_str(), "Yes", "No", nullptr) == 1)
                removeKey();
        }
        break;
    case kResetTag:
        if (commandRow_ >= 0) {
            const char* category = selectedCategory();
            const char* name = selectedCommand();
            const std::string question = format("Do you want to reset this key command \"%s->%s\" ?",
                                                category != nullptr ? category : "",
                                                name != nullptr ? name : "");
            if (ask(question.c_str(), "Yes", "No", nullptr) == 1)
                resetCommand();
        }
        break;
    case kImportTag:
        importFile();
        break;
    case kExportTag:
        exportFile();
        break;
    case kShowListTag:
        showList();
        break;
    default:
        break;
    }
}

// ---- GCommandEditor

GCommandEditor::GCommandEditor() = default;

// The bottom strip of one button height and one margin is kept for the buttons, which are placed
// from right to left. For w = 500, a margin of 10 and a button width of 80, OK takes 410 to 490,
// Reset All 320 to 400 and Cancel 230 to 310.
GCommandEditor::GCommandEditor(GCommandManager& manager)
    : UDialog(URect(0, 0, 500, 330), 242, "Key Commands")
{
    const UScheme& scheme = control_scheme();
    const int32_t m0 = scheme.metric(kEditorMargin);
    const int32_t m1 = scheme.metric(kEditorButtonHeight);
    const int32_t m2 = scheme.metric(kEditorButtonWidth);
    const int32_t w = getWidth();
    const int32_t h = getHeight();

    URect area(0, 0, w, h - (m1 + m0));
    area.inset(m0);
    auto* frame = new UFrame(area, 1, nullptr);
    addSubview(frame);
    view_ = new GCommandEditorView(URect(0, 0, frame->getWidth(), frame->getHeight()), manager);
    frame->addSubview(view_);

    URect place(w - m0 - m2, h - m0 - m1, w - m0, h - m0);
    addButton(this, this, place, "OK", kOkTag);
    place.offset(-(m2 + m0), 0);
    addButton(this, this, place, "Reset All", kResetAllTag);
    place.offset(-(m2 + m0), 0);
    addButton(this, this, place, "Cancel", kCancelTag);

    centerOnScreen();
    show();
    if (gDesktop != nullptr)
        gDesktop->addOwnedWindow(this);
}

void GCommandEditor::update(CmObject* subject, int32_t)
{
    if (subject == nullptr || !subject->isKindOf("UValue"))
        return;
    const int32_t tag = static_cast<UValue*>(subject)->getTag();
    if (tag == kOkTag && gDefaultPool != nullptr)
        gDefaultPool->save();
    if (tag == kOkTag || tag == kCancelTag) {
        // Posted: the window must not go inside its own button's report.
        plat::win::post_message(getHWND(), plat::win::Msg::Close, 0, 0);
    } else if (tag == kResetAllTag && view_ != nullptr) {
        // kResetAllTag has the same number, 1000, as the view's kCommandsTag. They do not meet,
        // because the view's controls report to the view and only the three buttons made by the
        // window report here. The window stays open after a reset.
        view_->resetAll(true);
    }
}
