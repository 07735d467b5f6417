#include "framework/ui/views/string_list.h"

#include <new>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/string.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/views/column_view.h"

namespace {

constexpr int32_t kStringListRowMetric = 7;  // the scheme's row height, 16 pixels
constexpr int32_t kStringListColumnWidth = 100;
constexpr int32_t kStringListTextInset = 3;  // pixels between the cell's left edge and the text
constexpr int32_t kStringListAlignLeft = 1;  // left, centred vertically

// The matrix style of a string list: the view keeps the selection itself and takes no drops;
// the header row only with a title.
short stringListStyle(int flags, const char* title)
{
    uint32_t style = uint32_t(flags) & ~(UMatrixView::kDefinitionSelects | UMatrixView::kDragAndDrop);
    if (title != nullptr)
        style |= UScrollView::kHeaderStrip;
    else
        style &= ~UScrollView::kHeaderStrip;
    return short(style);
}

UColumnList* stringListColumns(const char* title)
{
    if (title == nullptr)
        return nullptr;  // the matrix view makes one untitled column of 100
    auto* columns = new (std::nothrow) UColumnList(3);
    if (columns != nullptr)
        columns->addColumn(kStringListColumnWidth, title);
    return columns;
}

CmString* textAt(const CmLinkedList* texts, int32_t index)
{
    return texts != nullptr ? static_cast<CmString*>(texts->at(index)) : nullptr;
}

}  // namespace

// ---- UStringListDef

CM_DEFINE_CLASS(UStringListDef, 0);

UStringListDef::UStringListDef() : texts(nullptr) {}

UStringListDef::UStringListDef(const CmLinkedList* texts) : texts(texts) {}

UStringListDef::UStringListDef(const UStringListDef& other) : UMatrixDef(other), texts(other.texts) {}

UStringListDef::~UStringListDef() = default;

bool UStringListDef::drawCell(UDrawPort& port, const URect& cell, int32_t, int32_t row)
{
    if (const CmString* text = textAt(texts, row)) {
        URect r = cell;
        r.left += kStringListTextInset;
        port.drawStringInRect(text->getText(), r, kStringListAlignLeft, 0);
    }
    return true;
}

bool UStringListDef::clickCell(UDrawPort&, const URect&, int32_t, int32_t, bool)
{
    return true;
}

// ---- UStringList

CM_DEFINE_CLASS(UStringList, 0);

UStringList::UStringList() : selectionValue(new UIntValue(kNoSelection, kNoSelection))
{
    texts.setOwnsObjects(true);
}

UStringList::UStringList(const URect& frame, int flags, const char* title)
    : UMatrixView(frame, stringListStyle(flags, title), new (std::nothrow) UStringListDef(&texts),
                  stringListColumns(title)),
      selectionValue(new UIntValue(kNoSelection, kNoSelection))
{
    texts.setOwnsObjects(true);
    const int32_t height = control_scheme().metric(kStringListRowMetric);
    setRowHeight(height);
    setScrollUnits(-1, height);
    selectionValue->setMin(kNoSelection);
    selectionValue->setMax(kNoSelection);
}

UStringList::UStringList(const UStringList& other)
    : UMatrixView(other), texts(other.texts),
      selectionValue(static_cast<UIntValue*>(other.selectionValue->clone()))
{
    if (selectionValue == nullptr)
        selectionValue = new UIntValue(kNoSelection, kNoSelection);
}

UStringList::~UStringList()
{
    // The definition reads the texts: it goes before them.
    setDefinition(nullptr);
    selectionValue->setOwner(nullptr, 0);
    selectionValue->release();
}

void UStringList::selectRow(int32_t row)
{
    UMatrixView::selectRow(row);
    // The matrix view selects no row outside the rows: the value is left as it is.
    if (row >= 0 && row < getRowCount())
        selectionValue->setValueByUser(row);
}

void UStringList::deselectRow(int32_t row)
{
    UMatrixView::deselectRow(row);
    clearSelectionValue();
}

void UStringList::deselectAll()
{
    UMatrixView::deselectAll();
    clearSelectionValue();
}

void UStringList::clearSelectionValue()
{
    if (selectionValue->getValue() != kNoSelection)
        selectionValue->setValueByUser(kNoSelection);
}

void UStringList::countChanged()
{
    const int32_t count = texts.count();
    // The range first: a kept selection selects the first row of a filled list, and the
    // value must be able to name it.
    selectionValue->setMax(count - 1);
    setRowCount(count);
}

bool UStringList::addString(const char* text)
{
    return insertString(texts.count(), text);
}

bool UStringList::insertString(int32_t index, const char* text)
{
    if (index < 0 || index > texts.count())
        return false;
    auto* copy = new (std::nothrow) CmString(text);
    if (copy == nullptr)
        return false;
    if (!texts.insertAt(index, copy)) {
        copy->release();
        return false;
    }
    countChanged();
    return true;
}

bool UStringList::addStringSorted(const char* text)
{
    const CmString key(text);
    int32_t index = texts.count();
    if (index > 0 && key.compare(*static_cast<CmString*>(texts.last())) < 0) {
        // Before the first text that is greater (the last one is), the front when smaller
        // than the first.
        index = 0;
        CmIteratorRef it(texts.makeIterator());
        if (it) {
            for (int32_t i = 0; !it->isDone(); ++i) {
                if (static_cast<CmString*>(it->next())->compare(key) > 0) {
                    index = i;
                    break;
                }
            }
        }
    }
    return insertString(index, text);
}

void UStringList::setStrings(const CmContainer& container)
{
    // Copied first, so that the list's own texts may be the source.
    std::vector<CmString*> copies;
    {
        CmIteratorRef it(container.makeIterator());
        while (it && !it->isDone()) {
            CmObject* element = it->next();
            if (element == nullptr || !element->isKindOf("CmString"))
                continue;
            if (auto* copy = new (std::nothrow) CmString(*static_cast<CmString*>(element)))
                copies.push_back(copy);
        }
    }
    texts.removeAll();
    for (CmString* copy : copies) {
        if (!texts.append(copy))
            copy->release();
    }
    countChanged();
}

bool UStringList::removeString(int32_t index)
{
    if (textAt(&texts, index) == nullptr)
        return false;
    const bool wasSelected = index == selectionValue->getValue();
    // A kept selection would otherwise show the row that moves up as selected.
    if (wasSelected)
        UMatrixView::deselectRow(index);
    texts.removeAt(index);
    countChanged();
    if (wasSelected)
        selectionValue->setValueByUser(kNoSelection);
    return true;
}

void UStringList::removeAll()
{
    const bool hadSelection = selectionValue->getValue() != kNoSelection;
    texts.removeAll();
    setRowCount(0);
    selectionValue->setMax(kNoSelection);
    if (hadSelection)
        selectionValue->setValueByUser(kNoSelection);
}

int32_t UStringList::getCount() const
{
    return texts.count();
}

CmString* UStringList::getString(int32_t index) const
{
    return textAt(&texts, index);
}

CmString* UStringList::setString(int32_t index, const char* text)
{
    CmString* held = textAt(&texts, index);
    if (held == nullptr)
        return nullptr;
    *held = text != nullptr ? text : "";
    redrawRow(index);
    return held;
}

void UStringList::setSelectionOwner(CmObject* owner, int32_t tag)
{
    selectionValue->setOwner(owner, tag);
}
