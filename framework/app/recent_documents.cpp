/*
 * Keeps a list of document paths, newest first, and opens one when its menu item is chosen. add
 * trims the tail, then moves or copies a path to the front; handleMessage uses the item's tag as
 * an index into the list, so menu and list must stay in step. The application has to be set
 * beforehand, as a chosen item does nothing without it.
 */
#include "framework/app/recent_documents.h"

#include <cstdio>
#include "framework/app/application.h"
#include "framework/core/class_registry.h"
#include "framework/core/message.h"
#include "framework/core/message_box.h"
#include "framework/core/path.h"
#include "framework/ui/menus/menu.h"

CM_DEFINE_CLASS(GRecentDocumentPaths, 0);

GRecentDocumentPaths::GRecentDocumentPaths() : GRecentDocumentPaths(10) {}

GRecentDocumentPaths::GRecentDocumentPaths(int32_t maximum) : maximum_(maximum)
{
    paths_.setOwnsObjects(true);
}

GRecentDocumentPaths::GRecentDocumentPaths(const GRecentDocumentPaths& other)
    : CmObject(other), paths_(other.paths_), maximum_(other.maximum_)
{
}

GRecentDocumentPaths::~GRecentDocumentPaths() = default;

void GRecentDocumentPaths::dropFromEnd(int32_t keepBelow)
{
    // Stops when fewer than keepBelow entries remain: 9 entries with keepBelow 5 leave 4. The size
    // test ends the loop at an empty list when keepBelow is 0 or negative.
    while (paths_.size() > 0 && paths_.size() >= keepBelow)
        paths_.removeAt(paths_.size() - 1);
}

void GRecentDocumentPaths::setMaximum(int32_t n)
{
    maximum_ = n;
    dropFromEnd(n);
}

bool GRecentDocumentPaths::add(FNPath* path)
{
    if (path == nullptr)
        return false;
    const int32_t before = paths_.size();
    // Makes room first: with maximum 10, a list of 9 shrinks to 8 and a new path brings it back to
    // 9.
    dropFromEnd(maximum_ - 1);
    bool changed = paths_.size() != before;
    const int32_t index = paths_.indexOfEqual(path);
    if (index >= 0) {
        if (index == 0)
            return changed;
        CmObject* entry = paths_.at(index);
        // The owning list gives up its reference on removal, so an extra one keeps the entry alive
        // until it is back at the front.
        entry->addRef();
        paths_.removeAt(index);
        paths_.prepend(entry);
        return true;
    }
    CmObject* copy = path->clone();
    if (copy == nullptr || !paths_.prepend(copy)) {
        if (copy != nullptr)
            copy->release();
        return changed;
    }
    return true;
}

FPath* GRecentDocumentPaths::at(int32_t index) const
{
    return static_cast<FPath*>(paths_.at(index));
}

bool GRecentDocumentPaths::read(FArchive& archive)
{
    const bool ok = paths_.read(archive);
    // Stored data is outside input: only paths stay, in an owning list of the usual length.
    paths_.setOwnsObjects(true);
    // Runs backwards so that a removal does not shift entries still to be checked. The unchecked
    // cast in at relies on this filter.
    for (int32_t i = paths_.size() - 1; i >= 0; --i) {
        CmObject* entry = paths_.at(i);
        if (entry == nullptr || !entry->isKindOf("FPath") || dynamic_cast<FPath*>(entry) == nullptr)
            paths_.removeAt(i);
    }
    dropFromEnd(maximum_);
    return ok;
}

bool GRecentDocumentPaths::write(FArchive& archive)
{
    return paths_.write(archive);
}

void GRecentDocumentPaths::entryText(const FPath& entry, CmString& out)
{
    if (const auto* path = dynamic_cast<const FNPath*>(&entry))
        path->fullPathString(out);
    else
        out = entry.pathString();
}

int32_t GRecentDocumentPaths::handleMessage(FMessage& message)
{
    if (message.id() == UMenuItem::kStateMessage)
        return 1;
    if (message.id() != UMenuItem::kCommandMessage)
        return 0;
    if (application_ == nullptr)
        return 1;
    const int32_t index = message.getInt("Tag");
    FPath* entry = at(index);
    auto* path = dynamic_cast<FNPath*>(entry);
    if (entry == nullptr)
        return 1;
    // The entry stays alive while it is opened, whatever the open does to the list.
    entry->addRef();
    CmObject* document = path != nullptr ? application_->openDocument(path, false) : nullptr;
    if (document == nullptr) {
        message_box(program_window(), "Cannot open document !", program_title().c_str(), kMbOk);
        // The list may have changed during the open, so the entry's position is looked up again.
        // Removal shifts the entries behind it, so the menu is rebuilt to match.
        const int32_t at = paths_.indexOf(entry);
        paths_.removeAt(at >= 0 ? at : index);
        application_->rebuildRecentMenu();
    }
    entry->release();
    return 1;
}

GRecentDocumentPaths& recent_document_paths()
{
    static GRecentDocumentPaths list(10);
    return list;
}
