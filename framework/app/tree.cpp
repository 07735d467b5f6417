#include "framework/app/tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"

CM_DEFINE_ABSTRACT_CLASS(GTreeEntry, 0);
CmObject* GTreeEntry::clone() const { return nullptr; }
CM_DEFINE_CLASS(GPath, 0);
CM_DEFINE_ABSTRACT_CLASS(GTree, 1);
CmObject* GTree::clone() const { return nullptr; }
CM_DEFINE_CLASS(GTreeInformer, 0);
CM_DEFINE_CLASS(GTreeViewer, 0);
CM_DEFINE_ABSTRACT_CLASS(GTreeView, 0);
CmObject* GTreeView::clone() const { return nullptr; }

GTreeEntry::GTreeEntry() = default;

GTreeEntry::~GTreeEntry()
{
    for (GTreeEntry* child : children_)
        delete child;
    if (object_ != nullptr)
        object_->release();
}

GTreeEntry* GTreeEntry::childAt(int32_t index) const
{
    return index >= 0 && index < childCount() ? children_[static_cast<size_t>(index)] : nullptr;
}

void GTreeEntry::setFlag(uint16_t bit, bool on)
{
    flags_ = on ? uint16_t(flags_ | bit) : uint16_t(flags_ & ~bit);
}

GPath::GPath(const char* text, bool folder) : text_(text != nullptr ? text : ""), folder_(folder) {}
GPath::GPath(const GPath& other) : FShared(other), text_(other.text_), folder_(other.folder_) {}
GPath::~GPath() = default;

void GPath::append(const char* name)
{
    if (!folder_)
        return;
    text_.append("\\");
    text_.append(name != nullptr ? name : "");
}

GTree::GTree(const char* rootName, GTreeInformer* informer, int32_t)
    : root_(new GTreeEntry), informer_(nullptr)
{
    root_->name_.assign(rootName != nullptr ? rootName : "");
    setInformer(informer);
}

GTree::~GTree()
{
    delete root_;
    setInformer(nullptr);
}

void GTree::setInformer(GTreeInformer* informer)
{
    if (informer == informer_)
        return;
    if (informer != nullptr)
        informer->addRef();
    if (informer_ != nullptr)
        informer_->release();
    informer_ = informer;
}

namespace {

void walkFrom(GTreeEntry* entry, int32_t mode, std::vector<GTreeEntry*>& out)
{
    for (int32_t i = 0; i < entry->childCount(); ++i) {
        GTreeEntry* child = entry->childAt(i);
        const bool skipped = ((mode & 2) != 0 && (child->flags() & GTreeEntry::kShown) == 0) ||
                             ((mode & 4) != 0 && child->object() == nullptr);
        if (!skipped)
            out.push_back(child);
        if ((mode & 8) != 0)
            walkFrom(child, mode, out);
    }
}

void pathInto(const GTreeEntry* entry, CmString& out)
{
    if (entry->parent() != nullptr) {
        pathInto(entry->parent(), out);
        out.append("\\");
    }
    out.append(entry->name());
}

}  // namespace

std::vector<GTreeEntry*> GTree::walk(GTreeEntry* from, int32_t mode) const
{
    std::vector<GTreeEntry*> out;
    GTreeEntry* start = from != nullptr ? from : root_;
    if ((mode & 1) != 0)
        out.push_back(start);
    walkFrom(start, mode, out);
    return out;
}

GTreeEntry* GTree::find(const GPath& path) const
{
    for (GTreeEntry* entry : walk(nullptr, 9)) {
        CmString text;
        pathInto(entry, text);
        if (std::strcmp(text.getText(), path.text().getText()) == 0)
            return entry;
    }
    return nullptr;
}

GTreeEntry* GTree::makeFolderPath(const GPath& path)
{
    const char* text = path.text().getText();
    const char* cut = std::strchr(text, '\\');
    const size_t rootLength = cut != nullptr ? size_t(cut - text) : std::strlen(text);
    if (rootLength != size_t(root_->name().length()) ||
        std::strncmp(text, root_->name().getText(), rootLength) != 0)
        return nullptr;
    GTreeEntry* folder = root_;
    while (cut != nullptr) {
        const char* start = cut + 1;
        cut = std::strchr(start, '\\');
        CmString name(start, cut != nullptr ? int32_t(cut - start) : -1);
        GTreeEntry* next = nullptr;
        for (int32_t i = 0; i < folder->childCount() && next == nullptr; ++i) {
            GTreeEntry* child = folder->childAt(i);
            if (child->isFolder() && std::strcmp(child->name().getText(), name.getText()) == 0)
                next = child;
        }
        if (next == nullptr) {
            next = new (std::nothrow) GTreeEntry;
            if (next == nullptr)
                return nullptr;
            next->name_ = name;
            next->parent_ = folder;
            folder->children_.push_back(next);
        }
        folder = next;
    }
    return folder;
}

GTreeEntry* GTree::addEntry(GTreeEntry* folder, CmObject* object, const char* name)
{
    if (folder == nullptr || object == nullptr || !folder->isFolder())
        return nullptr;
    auto* entry = new (std::nothrow) GTreeEntry;
    if (entry == nullptr)
        return nullptr;
    entry->name_.assign(name != nullptr ? name : "");
    entry->object_ = object;
    entry->parent_ = folder;
    folder->children_.push_back(entry);
    return entry;
}

GPath* GTree::entryPath(GTreeEntry* entry) const
{
    std::vector<GTreeEntry*> all = walk(nullptr, 9);
    if (entry == nullptr || std::find(all.begin(), all.end(), entry) == all.end())
        return nullptr;
    auto* path = new (std::nothrow) GPath(nullptr, entry->isFolder());
    if (path == nullptr)
        return nullptr;
    CmString text;
    pathInto(entry, text);
    path->text_ = text;
    return path;
}

GTreeInformer::GTreeInformer(GTree* tree, int32_t flags) : tree_(tree), flags_(flags)
{
    if (tree_ != nullptr)
        tree_->setInformer(this);
}

GTreeInformer::GTreeInformer(const GTreeInformer& other)
    : FShared(other), tree_(nullptr), flags_(other.flags_)
{
}

GTreeInformer::~GTreeInformer() = default;

GTreeViewer::GTreeViewer() = default;
GTreeViewer::GTreeViewer(const GTreeViewer& other) : FShared(other), flags_(other.flags_) {}
GTreeViewer::~GTreeViewer() = default;

void GTreeViewer::selectEntry(GTreeEntry* entry, int32_t redraw)
{
    selected_ = entry;
    if (view_ != nullptr && (redraw != 0 || entry != nullptr))
        view_->invalidateAll();
    changed(1);
}

void GTreeViewer::setFlag(int32_t bit, bool on)
{
    flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
}

GTreeView::GTreeView() : viewer_(new GTreeViewer)
{
    viewer_->setView(this);
}

GTreeView::GTreeView(const URect& frame, GTreeInformer* informer, int32_t style)
    : UView(frame, nullptr), informer_(informer), viewer_(new GTreeViewer), style_(style)
{
    if (informer_ != nullptr)
        informer_->addRef();
    viewer_->setView(this);
}

GTreeView::~GTreeView()
{
    viewer_->setView(nullptr);
    viewer_->release();
    if (informer_ != nullptr)
        informer_->release();
}

std::vector<GTreeEntry*> GTreeView::rows() const
{
    if (informer_ == nullptr || informer_->tree() == nullptr)
        return {};
    return informer_->tree()->walk(nullptr, 10);
}

int32_t GTreeView::levelOf(const GTreeEntry* entry) const
{
    int32_t level = -1;
    for (const GTreeEntry* e = entry->parent(); e != nullptr; e = e->parent())
        ++level;
    return level;
}

int32_t GTreeView::contentWidth()
{
    UDrawPort port(this);
    port.setFont(control_scheme().font(1));
    int32_t width = 0;
    for (GTreeEntry* entry : rows()) {
        const int32_t right =
            4 + levelOf(entry) * kIndent + port.stringWidth(informer_->nameOf(entry)) + 4;
        width = std::max(width, right);
    }
    return width;
}

bool GTreeView::drawContent(const URect&)
{
    UDrawPort port(this);
    port.setOriginToFrame();
    port.setBrush(UBrush(UColor(5)));
    port.fillRect(getFrameSize());
    port.setFont(control_scheme().font(1));
    int32_t y = 0;
    for (GTreeEntry* entry : rows()) {
        if (entry == viewer_->selectedEntry()) {
            port.setBrush(UBrush(UColor(13)));
            port.fillRect(URect(0, y, getFrameSize().width(), y + kRowHeight));
        }
        port.drawString(informer_->nameOf(entry),
                        UPoint(4 + levelOf(entry) * kIndent, y + kRowHeight - 4));
        y += kRowHeight;
    }
    return true;
}

bool GTreeView::mouseDown(const UPoint& point)
{
    const std::vector<GTreeEntry*> shown = rows();
    const int32_t row = point.getY() / kRowHeight;
    if (point.getY() < 0 || row >= static_cast<int32_t>(shown.size()))
        return true;
    viewer_->selectEntry(shown[static_cast<size_t>(row)], 1);
    return true;
}
