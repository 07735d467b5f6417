/*
 * Shows the key bindings in a modal window and carries the column widths from one window to the
 * next. startupInitializer() puts the first column list into the defaults, the dialog's
 * constructor works on a clone of it, and the destructor stores a clone of the list's columns
 * again. The binding list is shared, not copied: both the cell drawer and the matrix view keep the
 * pointer, so it must outlive the dialog. Its length is read once, in the constructor, so later
 * additions get no row.
 */
#include "framework/app/key_list_dialog.h"

#include <new>
#include "framework/app/command_manager.h"
#include "framework/app/key_commands_file.h"
#include "framework/core/class_registry.h"
#include "framework/core/defaults.h"
#include "framework/core/linked_list.h"
#include "framework/core/startup_hooks.h"
#include "framework/core/string.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/geometry/rect.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/column_view.h"

CM_DEFINE_CLASS(UMatrixKeyView, 0);
CM_DEFINE_CLASS(UListKeyDialog, 0);

namespace {

constexpr const char* kListGroup = "ListKeyDialog";
constexpr const char* kColumnsEntry = "Columns";
constexpr int32_t kListMargin = 0;      // scheme metric: margin
constexpr int32_t kListButtonHeight = 1;
constexpr int32_t kListRowHeight = 7;
constexpr short kKeyListFlags = 286;
constexpr int32_t kOkTag = 0;

GKeyCommand* bindingAt(const CmLinkedList* bindings, int32_t row)
{
    return bindings != nullptr ? static_cast<GKeyCommand*>(bindings->at(row)) : nullptr;
}

FInitializer gKeyListInitializer(&UListKeyDialog::startupInitializer, "UListKeyDialog", nullptr);

}  // namespace

// ---- UKeyListDef

UKeyListDef::UKeyListDef(const CmLinkedList* bindings) : bindings_(bindings) {}

bool UKeyListDef::drawCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row)
{
    GKeyCommand* binding = bindingAt(bindings_, row);
    // A row without a binding is left blank and still counts as drawn, as does an unknown column
    // below.
    if (binding == nullptr)
        return true;
    URect place = cell;
    place.left += 3;
    CmString text;
    // The numbers follow the order in which startupInitializer() adds the columns.
    switch (columnId) {
    case 0: text = KeyCommandsFile::key_text(binding->getKey()).c_str(); break;
    case 1: text = binding->getCategory(); break;
    case 2: text = binding->getName(); break;
    default: return true;
    }
    port.drawStringInRect(text.text(), place, 1, 0);
    return true;
}

// ---- UMatrixKeyView

UMatrixKeyView::UMatrixKeyView() = default;

UMatrixKeyView::UMatrixKeyView(const URect& frame, short flags, UMatrixDef* definition,
                               UColumnList* columns)
    : UMatrixView(frame, flags, definition, columns)
{
}

UMatrixKeyView::UMatrixKeyView(const UMatrixKeyView& other)
    : UMatrixView(other), bindings_(other.bindings_)
{
}

bool UMatrixKeyView::keyUp(const UKeyStroke& key)
{
    for (int32_t row = 0; bindings_ != nullptr && row < bindings_->count(); ++row) {
        const UKeyStroke bound = bindingAt(bindings_, row)->getKey();
        // The typed stroke decides: its special key, or else its character in any case.
        if (!(key == bound))
            continue;
        // The old selection is cleared first, so the found row ends up as the only one selected.
        // Further bindings of the same key are not looked at.
        deselectAll();
        scrollToRow(0, row);
        selectRow(row);
        return true;
    }
    return false;
}

// ---- UListKeyDialog

UListKeyDialog::UListKeyDialog() = default;

UListKeyDialog::UListKeyDialog(const URect& frame, int style, const char* title,
                               const CmLinkedList* bindings)
    : UModalDialog(frame, style, title)
{
    const UScheme& scheme = control_scheme();
    const int32_t m0 = scheme.metric(kListMargin);
    const int32_t m1 = scheme.metric(kListButtonHeight);
    // Room for the button row is kept below the list: in a frame 300 high, with a button height of
    // 20 and a margin of 10, the area ends at 270 before the inset.
    URect place(0, 0, frame.width(), frame.height() - m1 - m0);
    place.inset(m0);

    FDefaults* group = gDefaultPool != nullptr ? gDefaultPool->getGroup(kListGroup, 0) : nullptr;
    auto* stored = group != nullptr
                       ? static_cast<UColumnList*>(group->getObject(kColumnsEntry, "UColumnList"))
                       : nullptr;
    // The window gets its own copy, so changed widths reach the defaults only through the
    // destructor.
    auto* columns = stored != nullptr ? static_cast<UColumnList*>(stored->clone()) : nullptr;
    if (columns == nullptr)
        return;
    auto* definition = new (std::nothrow) UKeyListDef(bindings);
    list_ = new (std::nothrow) UMatrixKeyView(place, kKeyListFlags, definition, columns);
    // Without the view nothing has taken over the definition and the columns, so both are freed
    // here.
    if (list_ == nullptr) {
        delete definition;
        columns->release();
        return;
    }
    const int32_t rowHeight = scheme.metric(kListRowHeight);
    list_->setRowHeight(rowHeight);
    list_->setScrollUnits(-1, rowHeight);
    list_->setSizing(0xF00);
    list_->setRowCount(bindings != nullptr ? bindings->count() : 0);
    list_->setBindings(bindings);
    addSubview(list_);
    addOkCancelButtons(kOkTag, kNoCancel);
}

// list_ is not copied and stays null, so a copy shows no list of its own and writes no columns
// back when it goes.
UListKeyDialog::UListKeyDialog(const UListKeyDialog& other) : UModalDialog(other) {}

UListKeyDialog::~UListKeyDialog()
{
    // This runs before the base class destructor, while the list is still there to be read. A
    // dialog that never got its list has no widths to save.
    if (list_ == nullptr || list_->getColumnList() == nullptr || gDefaultPool == nullptr)
        return;
    FDefaults* group = gDefaultPool->getGroup(kListGroup, 0);
    // A clone is stored because the view's own column list belongs to the view. If the group is
    // missing, nobody takes the clone and it is released.
    CmObject* copy = list_->getColumnList()->clone();
    if (group != nullptr && copy != nullptr)
        group->setObject(kColumnsEntry, copy);
    else if (copy != nullptr)
        copy->release();
}

void UListKeyDialog::update(CmObject* subject, int32_t)
{
    if (subject != nullptr && subject->isKindOf("UValue") &&
        static_cast<UValue*>(subject)->getTag() == kOkTag)
        close();
}

bool UListKeyDialog::startupInitializer()
{
    FDefaults* group = gDefaultPool != nullptr ? gDefaultPool->getGroup(kListGroup, 0) : nullptr;
    if (group == nullptr)
        return true;
    // The entry is set without a look at an earlier one. When the group or the memory is missing
    // the hook still answers true, and the dialog later finds no columns.
    auto* columns = new (std::nothrow) UColumnList(3);
    if (columns == nullptr)
        return true;
    columns->addColumn(100, "Keys", 50);
    columns->addColumn(100, "Categories", 50);
    columns->addColumn(150, "Commands", 50);
    group->setObject(kColumnsEntry, columns);
    return true;
}
