/*
 * Runs a drag from start to drop: a pack carries either the program's own objects or a view of
 * data dragged in from outside, and looks for the view that takes them. The system calls
 * UDropTarget, which hands its window's enter, over, leave and drop calls to the current pack; the
 * pack asks views, draws feedback and scrolls. UDropSource and UDataObject serve the system's side
 * of a drag begun here. DragEnter takes a reference that endWindowDrag gives back, so the two must
 * stay paired. Objects are fetched directly or through one converter filter.
 */
#include "framework/app/drag_pack.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/controller.h"
#include "framework/core/converter.h"
#include "framework/core/file_stream.h"
#include "framework/core/file_system.h"
#include "framework/core/file_type.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message.h"
#include "framework/core/path.h"
#include "framework/core/string.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "framework/ui/windows/window_proc.h"

namespace dnd = plat::dnd;
namespace com = plat::com;

CM_DEFINE_CLASS(UDragPack, 0);

namespace {

// The drop source and data object of the program's drag, made by the pack from inside.
UDropSource* gDropSource = nullptr;
UDataObject* gDataObject = nullptr;

constexpr int32_t kMaxFileName = 259;  // characters of a dropped name that are read
// Characters of an extension that can still name a file type: "html" passes, a six-letter one
// matches nothing in hasFileOfType.
constexpr int32_t kMaxExtension = 5;

// Either name asks for the dropped file itself and not for its contents; null is neither.
bool isPathClass(const char* name)
{
    return name != nullptr && (std::strcmp(name, "FNPath") == 0 || std::strcmp(name, "FPath") == 0);
}

bool isStringClass(const char* name)
{
    return name != nullptr && std::strcmp(name, "CmString") == 0;
}

// The text after the last dot of the name's last component; empty when there is none.
std::string extensionOf(const std::string& file)
{
    // The colon counts as a separator too. In "a.b\readme" the dot at 1 lies before the separator
    // at 3, so it belongs to the folder and the answer is empty.
    const std::size_t slash = file.find_last_of("\\/:");
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    // A name ending in a dot gives an empty string here as well, which callers treat as having no
    // extension.
    return file.substr(dot + 1);
}

// Whether the object filter makes objects of a kind of the class.
bool producesKindOf(UObjectFilter* filter, const char* className)
{
    const char* target = filter->targetClassName();
    if (target == nullptr || className == nullptr || gClassRegistry == nullptr)
        return false;
    // Judged by the class record, so a filter that makes a derived class also counts for its base
    // class. A target without a record is passed over.
    FClass* record = gClassRegistry->find(target);
    return record != nullptr && record->isKindOf(className);
}

// The common QueryInterface of the four COM classes below: each answers to its own interface and
// to IUnknown. The out pointer is cleared before the test, so a refusal leaves null in it.
template <class Interface>
com::HResult answerInterface(Interface* self, const com::Guid& own, const com::Guid& iid, void** out)
{
    if (out == nullptr)
        return com::kPointer;
    *out = nullptr;
    if (iid != own && iid != com::kIidUnknown)
        return com::kNoInterface;
    *out = self;
    // By the COM rule the pointer handed out carries its own reference, which the caller releases.
    self->AddRef();
    return com::kOk;
}

// The drop target factory for the toolkit's dialog windows.
dnd::IDropTarget* makeDropTarget(UWindow* window)
{
    return new_drop_target(window);
}

// The comma expression runs the setter while the program's static objects are initialized; the
// constant exists only to make that happen.
[[maybe_unused]] const bool gDropTargetFactoryInstalled = (set_drop_target_factory(&makeDropTarget), true);

}  // namespace

// ---- construction and life

UDragPack::UDragPack() : dragRect_(0, 0, 20, 20) {}

// Begins a drag from inside the program. The new source and data object replace those of an
// earlier drag, and the pack remembers which pair it made so that its destructor can tell its own
// from a newer one.
UDragPack::UDragPack(CmObject* first, UView* source, int32_t userValue)
    : userValue_(userValue), dragRect_(0, 0, 20, 20), source_(source)
{
    // The drag starts where the pointer was last seen, not where it is now, since it may have
    // moved on before the pack was made.
    if (the_controller != nullptr)
        startPoint_.set(the_controller->lastPointerX(), the_controller->lastPointerY());
    mousePoint_ = startPoint_;
    grabOffset_ = startPoint_;
    // Gives up only the reference held by the global pointer; an older pack then finds another
    // object there and releases nothing.
    if (gDropSource != nullptr)
        gDropSource->Release();
    if (gDataObject != nullptr)
        gDataObject->Release();
    gDropSource = madeSource_ = new UDropSource();
    gDataObject = madeData_ = new UDataObject(this);
    current_ = this;
    if (first != nullptr)
        items_.append(first);
}

// Wraps data that comes from outside and asks it for a list of files first. The names are read out
// at once, while the block itself is kept for the destructor. Null data leaves a pack without
// files or text.
UDragPack::UDragPack(dnd::IDataObject* data) : dragRect_(0, 0, 20, 20), dataObject_(data), external_(true)
{
    current_ = this;
    if (data == nullptr)
        return;
    dnd::StgMedium medium;
    if (data->GetData(dnd::format_of(dnd::kCfHDrop), &medium) == com::kOk) {
        if (medium.tymed == dnd::kTymedHGlobal && medium.hglobal) {
            dropBlock_ = medium.hglobal;
            dropRelease_ = medium.release;
            droppedNames_ = dnd::dropped_files(dropBlock_);
        } else {
            // A medium that is not a memory block is of no use here and goes back at once, as the
            // destructor frees only dropBlock_.
            dnd::release_medium(medium);
        }
    }
}

// The copy shares the items and the geometry but takes neither the drop block, the feedback drawer
// nor the made source and data object. The destructor frees those, so copying them would free them
// twice. The copy does not become the current pack.
UDragPack::UDragPack(const UDragPack& other)
    : FShared(other), items_(other.items_), userValue_(other.userValue_), dragRect_(other.dragRect_),
      mousePoint_(other.mousePoint_), startPoint_(other.startPoint_), grabOffset_(other.grabOffset_),
      source_(other.source_), external_(other.external_), result_(other.result_)
{
}

UDragPack::~UDragPack()
{
    // Must come out of the idle list, or the controller would go on sending messages to a deleted
    // pack.
    if (the_controller != nullptr)
        the_controller->removeIdleClient(this);
    // Only the pack that made them lets them go: a pack from outside made meanwhile must not
    // take them from a drag that still runs, nor an older pack those of a newer one.
    if (madeSource_ != nullptr && gDropSource == madeSource_) {
        gDropSource->Release();
        gDropSource = nullptr;
    }
    if (madeData_ != nullptr && gDataObject == madeData_) {
        gDataObject->Release();
        gDataObject = nullptr;
    }
    if (dropBlock_) {
        // The rule of storage media: when the giver supplied a releaser, the block is freed by
        // releasing that; otherwise the receiver frees the block itself.
        if (dropRelease_ != nullptr)
            dropRelease_->Release();
        else
            plat::mem::free(dropBlock_);
    }
    delete feedback_;
    // A newer pack may have become current meanwhile and must stay so.
    if (current_ == this)
        current_ = nullptr;
}

// Idle messages arrive between enterWindow and endWindowDrag and keep the target scrolling while
// the pointer rests near its edge.
int32_t UDragPack::handleMessage(FMessage& message)
{
    if (message.id() != UController::kIdleMessage)
        return 0;
    autoScroll();
    return 1;
}

bool UDragPack::addObject(CmObject* object)
{
    return object != nullptr && items_.append(object);
}

// Returns when the drag is over. The answer is what UDropTarget::Drop stored with setResult during
// the call, not the system's effect, so a drop on another program leaves result_ as it was.
int32_t UDragPack::doDragDrop()
{
    if (gDropSource == nullptr || gDataObject == nullptr)
        return result_;
    uint32_t effect = dnd::kEffectNone;
    dnd::do_drag_drop(gDataObject, gDropSource, dnd::kEffectCopy, &effect);
    return result_;
}

// ---- queries

std::string UDragPack::droppedFile(int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= droppedNames_.size())
        return {};
    std::string file = droppedNames_[static_cast<std::size_t>(index)];
    // Longer names are cut to 259 characters, which with the closing zero fit the buffer in
    // getObjectDirect.
    if (file.size() > static_cast<std::size_t>(kMaxFileName))
        file.resize(kMaxFileName);
    return file;
}

int32_t UDragPack::objectCount() const
{
    if (!external_)
        return items_.count();
    if (hasDropBlock())
        return static_cast<int32_t>(droppedNames_.size());
    // Data from outside without a file list counts as one object, whatever it offers.
    return 1;
}

// Compares by extension alone and does not open the file. Objects of the program's own drag have
// no file and answer false.
bool UDragPack::hasFileOfType(int32_t index, const FFileType& type) const
{
    if (!external_ || !hasDropBlock())
        return false;
    const std::string file = droppedFile(index);
    const std::string extension = extensionOf(file);
    if (file.empty() || extension.empty() || extension.size() > static_cast<std::size_t>(kMaxExtension))
        return false;
    return FFileType::matches(FFileType(nullptr, extension.c_str()), type);
}

// Makes a new string object from the text of the outside data; the caller disposes of it. Null
// when no text is offered, the medium is not a memory block or there is no converter.
CmObject* UDragPack::readDataText()
{
    if (dataObject_ == nullptr || dataObject_->QueryGetData(dnd::format_of(dnd::kCfText)) != com::kOk)
        return nullptr;
    dnd::StgMedium medium;
    if (dataObject_->GetData(dnd::format_of(dnd::kCfText), &medium) != com::kOk)
        return nullptr;
    CmObject* text = nullptr;
    void* bytes = medium.tymed == dnd::kTymedHGlobal ? plat::mem::lock(medium.hglobal) : nullptr;
    UConverter* converter = UConverter::current();
    if (bytes != nullptr && converter != nullptr) {
        // Text from outside: read no further than the block and the text limit.
        const std::size_t size = std::min(plat::mem::size(medium.hglobal), dnd::kMaxTextBytes);
        FMemoryStream stream(bytes, static_cast<int32_t>(size));
        stream.setFileType(FFileType("TEXT", "txt"));
        text = converter->readObject(&stream, "CmString");
    }
    // The stream works on the locked block, so unlocking and then releasing the medium must wait
    // until the converter has finished.
    if (bytes != nullptr)
        plat::mem::unlock(medium.hglobal);
    dnd::release_medium(medium);
    return text;
}

// Ownership depends on where the drag began. From inside, the answer is the pack's own item and
// must not be disposed of; from outside, it is a new object that belongs to the caller. A null
// class means any kind, but only for a drag from inside.
CmObject* UDragPack::getObjectDirect(int32_t index, const char* className)
{
    if (!external_) {
        CmObject* item = index >= 0 ? items_.at(index) : nullptr;
        if (item == nullptr || (className != nullptr && !item->isKindOf(className)))
            return nullptr;
        return item;
    }
    if (className == nullptr)
        return nullptr;
    if (isPathClass(className)) {
        const std::string file = droppedFile(index);
        if (file.empty())
            return nullptr;
        char resolved[kMaxFileName + 1] = {};
        // A shortcut is replaced by the file it points to; when it does not resolve, the dropped
        // name itself is used.
        const char* name = FNFileSystem::resolveShortcut(file.c_str(), resolved) ? resolved : file.c_str();
        return new FNPath(name, FNPath::kFile);
    }
    if (hasDropBlock()) {
        const std::string file = droppedFile(index);
        const std::string extension = extensionOf(file);
        UConverter* converter = UConverter::current();
        if (file.empty() || extension.empty() || converter == nullptr || gFileSystem == nullptr)
            return nullptr;
        FFileType type(nullptr, extension.c_str());
        // Asked before the file is opened, so that a file of an unsuitable type costs no disk
        // access.
        if (!converter->canRead(&type, className))
            return nullptr;
        FNPath path(file.c_str(), FNPath::kFile);
        FFileStream* stream = gFileSystem->open(path, FFileStream::kRead);
        if (stream == nullptr)
            return nullptr;
        stream->setFileType(type);
        CmObject* object = converter->readObject(stream, className);
        // The stream is closed whether or not the converter made an object.
        gFileSystem->closeFile(stream);
        return object;
    }
    // Without a file list, text is the one thing outside data can give.
    return isStringClass(className) ? readDataText() : nullptr;
}

// Counted objects may have other holders, so they are released; the rest have a single owner and
// are deleted.
void UDragPack::disposeMade(CmObject* object)
{
    if (object == nullptr)
        return;
    if (auto* shared = dynamic_cast<FShared*>(object))
        shared->release();
    else
        delete object;
}

// Tries the object as it is, then each filter that makes the wanted class, until one succeeds. The
// filter's source must be directly available: filters are not chained, so a class two conversions
// away is not found.
CmObject* UDragPack::getObject(int32_t index, const char* className)
{
    if (CmObject* direct = getObjectDirect(index, className))
        return direct;
    UConverter* converter = UConverter::current();
    if (converter == nullptr || className == nullptr)
        return nullptr;
    CmIteratorRef it(converter->makeObjectFilterIterator());
    while (it && !it->isDone()) {
        auto* filter = dynamic_cast<UObjectFilter*>(it->next());
        if (filter == nullptr || !producesKindOf(filter, className))
            continue;
        const char* source = filter->sourceClassName();
        if (!hasObjectDirect(index, source))
            continue;
        CmObject* object = getObjectDirect(index, source);
        if (object == nullptr)
            continue;
        CmObject* result = filter->canConvert(object) ? filter->convert(object) : nullptr;
        // A source object from outside was made for this one conversion and goes now; one from
        // inside still belongs to the pack.
        if (external_)
            disposeMade(object);
        if (result != nullptr)
            return result;
    }
    return nullptr;
}

// Answers without making an object, so it can be asked often while the pointer moves.
bool UDragPack::hasObjectDirect(int32_t index, const char* className)
{
    if (className == nullptr)
        return false;
    if (!external_) {
        CmObject* item = index >= 0 ? items_.at(index) : nullptr;
        if (item != nullptr && item->isKindOf(className))
            return true;
    }
    if (isPathClass(className) && hasDropBlock())
        return index >= 0 && index < objectCount();
    return isStringClass(className) && dataObject_ != nullptr &&
           dataObject_->QueryGetData(dnd::format_of(dnd::kCfText)) == com::kOk;
}

// A negative index asks whether any object will do. The loop calls back with indexes from 0 up, so
// the recursion goes one level deep.
bool UDragPack::hasObjectOfClass(int32_t index, const char* className)
{
    if (index < 0) {
        for (int32_t i = 0; i < objectCount(); ++i) {
            if (hasObjectOfClass(i, className))
                return true;
        }
        return false;
    }
    if (hasObjectDirect(index, className))
        return true;
    UConverter* converter = UConverter::current();
    if (converter == nullptr || className == nullptr)
        return false;
    CmIteratorRef it(converter->makeObjectFilterIterator());
    while (it && !it->isDone()) {
        auto* filter = dynamic_cast<UObjectFilter*>(it->next());
        if (filter == nullptr || !producesKindOf(filter, className))
            continue;
        const char* source = filter->sourceClassName();
        // Being a path says little about the file behind it, so the filter is shown the actual
        // path. For other sources the class is enough.
        if (isPathClass(source)) {
            CmObject* path = getObjectDirect(index, source);
            const bool accepted = path != nullptr && filter->canConvert(path);
            if (external_)
                disposeMade(path);
            if (accepted)
                return true;
        } else if (hasObjectDirect(index, source)) {
            return true;
        }
    }
    return false;
}

// ---- geometry and feedback

void UDragPack::setDragRect(const URect& rect)
{
    // The offset keeps the grabbed spot under the pointer: with the start at (100, 50) and a
    // rectangle whose corner is (90, 45), it is (10, 5).
    dragRect_ = rect;
    grabOffset_.set(startPoint_.x - rect.left, startPoint_.y - rect.top);
}

// Takes the drawer over. The old one must first wipe what it drew, as nobody else can, and is then
// deleted unless the same drawer is set again. If feedback was showing, the new drawer shows it;
// with null, the default frame does.
void UDragPack::setFeedback(UDragFeedback* drawer)
{
    const bool shown = feedbackShown_;
    hideFeedback();
    if (drawer != feedback_)
        delete feedback_;
    feedback_ = drawer;
    if (shown)
        showFeedback();
}

void UDragPack::removeFeedback()
{
    setFeedback(nullptr);
}

void UDragPack::drawFrame(const URect& rect) const
{
    if (gDesktop == nullptr)
        return;
    UDrawPort port(gDesktop);
    UPen pen(0);
    // In this mode drawing the same frame twice restores the screen, which is how hideFeedback
    // erases it.
    pen.setMode(UPen::kModeNotXor);
    pen.setWidth(1);
    port.setPen(pen);
    port.frameRect(rect);
}

void UDragPack::showFeedback()
{
    // A second drawing would wipe the default frame instead of showing it, so the flag lets show
    // and hide only alternate.
    if (feedbackShown_)
        return;
    if (feedback_ != nullptr) {
        feedback_->show(this, targetView_);
    } else {
        frameDrawn_ = URect(0, 0, dragRect_.width(), dragRect_.height());
        // With an offset of (10, 5) and the mouse at (150, 80), a 20 by 20 frame gets its corner
        // at (140, 75). The result is kept, because erasing needs exactly this rectangle.
        frameDrawn_.offset(mousePoint_.x - grabOffset_.x, mousePoint_.y - grabOffset_.y);
        drawFrame(frameDrawn_);
    }
    feedbackShown_ = true;
}

void UDragPack::hideFeedback()
{
    if (!feedbackShown_)
        return;
    if (feedback_ != nullptr)
        feedback_->hide(this, targetView_);
    else
        drawFrame(frameDrawn_);  // where it was drawn, wherever the mouse is now
    feedbackShown_ = false;
}

// ---- the window drag

void UDragPack::enterWindow(dnd::IDataObject* data, UWindow* window)
{
    // Happens once for each window the drag enters; the idle messages start here and stop in
    // endWindowDrag.
    dataObject_ = data;
    targetWindow_ = window;
    if (the_controller != nullptr)
        the_controller->addIdleClient(this);
}

// Follows the pointer within the window. The present target keeps the drag as long as the point
// stays in its visible part, and no other view is asked meanwhile. Once the point is outside, the
// target is told and a search starts from the window down.
void UDragPack::dragOverWindow(const UPoint& screen)
{
    if (targetWindow_ == nullptr)
        return;
    if (targetView_ != nullptr) {
        UPoint local(screen);
        targetView_->screenToLocal(local);
        URect visible;
        targetView_->getVisibleRect(visible);
        if (visible.contains(local) && targetView_->getWindow() == targetWindow_) {
            accepted_ = targetView_->dragMoved(local, this);
            if (accepted_) {
                UPoint mouse;
                UController::mouseLocation(mouse);
                // Redrawing only on a real move avoids flicker, since the system also calls while
                // the mouse is still.
                if (!(mouse == mousePoint_)) {
                    if (feedback_ != nullptr) {
                        // Called while mousePoint_ still holds the old position; it is updated
                        // afterwards.
                        feedback_->move(this, targetView_, mouse);
                        mousePoint_ = mouse;
                    } else {
                        // The default frame follows the mouse.
                        hideFeedback();
                        mousePoint_ = mouse;
                        showFeedback();
                    }
                }
                if (scroller_.shouldScroll(targetView_)) {
                    // Scrolling moves the pixels on the screen. A frame left showing would move
                    // with them, and erasing it at its old place would leave marks.
                    hideFeedback();
                    scroller_.scroll();
                    showFeedback();
                }
            }
            return;
        }
        targetView_->dragExited(local, this);
        // The drawer still needs the old target to hide, so targetView_ is cleared last.
        hideFeedback();
        removeFeedback();
        accepted_ = false;
        targetView_ = nullptr;
    }
    UPoint local(screen);
    targetWindow_->screenToLocal(local);
    findTarget(targetWindow_, local);
}

// Asks the view itself before its subviews, so an enclosing view that accepts takes the drag from
// those inside it. A disabled view shuts out its subviews too. The point is in the view's own
// coordinates.
bool UDragPack::findTarget(UView* view, const UPoint& local)
{
    if (view == nullptr || !view->isEnabled())
        return false;
    URect visible;
    view->getVisibleRect(visible);
    if (visible.contains(local) && view->acceptsDrag(local, this)) {
        // Set before showFeedback, which passes the target to the drawer.
        targetView_ = view;
        accepted_ = true;
        UController::mouseLocation(mousePoint_);
        showFeedback();
        return true;
    }
    // From the last subview back, so where siblings overlap the later one is asked first.
    for (UView* sub = view->getLastSubview(); sub != nullptr; sub = view->subviewBefore(sub)) {
        UPoint inner(local);
        sub->parentToLocal(inner);
        if (findTarget(sub, inner))
            return true;
    }
    return false;
}

// Ends the stay in one window, after a leave or a drop. The target hears of it first, while the
// pack is still whole; then feedback, target and idle messages are cleared.
void UDragPack::endWindowDrag()
{
    if (targetView_ != nullptr) {
        UPoint local;
        UController::mouseLocation(local);
        targetView_->screenToLocal(local);
        targetView_->dragExited(local, this);
    }
    if (accepted_)
        hideFeedback();
    removeFeedback();
    accepted_ = false;
    targetView_ = nullptr;
    targetWindow_ = nullptr;
    // The program's own pack may go on to another window, where enterWindow sets the data object
    // again.
    if (!external_)
        dataObject_ = nullptr;
    scroller_.reset();
    if (the_controller != nullptr)
        the_controller->removeIdleClient(this);
    // Gives back the reference DragEnter took or the one a new pack was born with. It may delete
    // the pack, so nothing may follow it.
    release();
}

void UDragPack::autoScroll()
{
    if (targetWindow_ == nullptr || targetView_ == nullptr || !accepted_ || !scroller_.shouldScroll(targetView_))
        return;
    hideFeedback();
    scroller_.scroll();
    showFeedback();
}

// Tracks a drag over the whole desktop without the system's drop target calls. While moving is
// true the view under the point is told of the move; when it is false, the view receives the drop
// and its answer becomes the result.
void UDragPack::trackTo(bool moving, const UPoint& screen)
{
    hideFeedback();
    mousePoint_ = screen;
    showFeedback();
    UView* under = gDesktop != nullptr ? gDesktop->findWindowAt(screen) : nullptr;
    if (under != nullptr) {
        UPoint local(screen);
        under->screenToLocal(local);
        under = under->findSubviewAt(local, true);
    }
    UPoint local(screen);
    if (under != nullptr)
        under->screenToLocal(local);
    if (under != targetView_) {
        // The old target hears that the drag has left before the new one is asked.
        if (targetView_ != nullptr) {
            UPoint old(screen);
            targetView_->screenToLocal(old);
            targetView_->dragExited(old, this);
        }
        targetView_ = under;
        if (under != nullptr) {
            under->acceptsDrag(local, this);
            if (!moving)
                result_ = under->drop(local, this);
        }
    } else if (under != nullptr) {
        if (moving)
            under->dragMoved(local, this);
        else
            result_ = under->drop(local, this);
    }
}

// ---- the drop source

com::HResult UDropSource::QueryInterface(const com::Guid& iid, void** out)
{
    return answerInterface<dnd::IDropSource>(this, dnd::kIidDropSource, iid, out);
}

uint32_t UDropSource::AddRef()
{
    return static_cast<uint32_t>(++count_);
}

uint32_t UDropSource::Release()
{
    // The count is kept in a local variable because the object may be gone by the time the answer
    // is returned.
    const int32_t left = --count_;
    if (left < 1)
        delete this;
    return static_cast<uint32_t>(std::max(left, 0));
}

// Escape cancels. Otherwise the drag lasts while the left or the right button is down, so one
// begun with either works, and letting go of both drops.
com::HResult UDropSource::QueryContinueDrag(int escape, uint32_t keys)
{
    if (escape != 0)
        return dnd::kDropSCancel;
    if ((keys & (dnd::kMkLButton | dnd::kMkRButton)) != 0)
        return com::kOk;
    return dnd::kDropSDrop;
}

com::HResult UDropSource::GiveFeedback(uint32_t)
{
    // Leaves it to the system to show its usual cursor for the effect.
    return dnd::kDropSUseDefaultCursors;
}

// ---- the drop target

UDropTarget* new_drop_target(UWindow* window)
{
    return new UDropTarget(window);
}

com::HResult UDropTarget::QueryInterface(const com::Guid& iid, void** out)
{
    return answerInterface<dnd::IDropTarget>(this, dnd::kIidDropTarget, iid, out);
}

uint32_t UDropTarget::AddRef()
{
    return static_cast<uint32_t>(++count_);
}

uint32_t UDropTarget::Release()
{
    const int32_t left = --count_;
    if (left < 1)
        delete this;
    return static_cast<uint32_t>(std::max(left, 0));
}

// An existing current pack means that the drag began in this program, or that a pack is still at
// work: it gets one more reference. Otherwise a pack is made around the data and lives on its
// first reference. Both are balanced by endWindowDrag.
com::HResult UDropTarget::DragEnter(dnd::IDataObject* data, uint32_t keys, plat::win::Point screen, uint32_t* effect)
{
    UDragPack* pack = UDragPack::current();
    if (pack != nullptr)
        pack->addRef();
    else
        pack = new UDragPack(data);
    pack->enterWindow(data, window_);
    // Looks for a target at once, so the first effect reported already fits the view under the
    // pointer.
    if (UDragPack::current() != nullptr)
        return DragOver(keys, screen, effect);
    return com::kFalse;
}

com::HResult UDropTarget::DragOver(uint32_t, plat::win::Point screen, uint32_t* effect)
{
    UDragPack* pack = UDragPack::current();
    if (pack == nullptr)
        return com::kUnexpected;
    pack->dragOverWindow(UPoint(screen.x, screen.y));
    if (effect != nullptr)
        *effect = pack->isAccepted() ? dnd::kEffectCopy : dnd::kEffectNone;
    return com::kOk;
}

com::HResult UDropTarget::DragLeave()
{
    UDragPack* pack = UDragPack::current();
    if (pack == nullptr)
        return com::kUnexpected;
    pack->endWindowDrag();
    return com::kOk;
}

// The data argument is not needed, as the pack has held it since DragEnter.
com::HResult UDropTarget::Drop(dnd::IDataObject*, uint32_t, plat::win::Point screen, uint32_t* effect)
{
    UDragPack* pack = UDragPack::current();
    if (pack == nullptr)
        return com::kOk;
    if (pack->isAccepted() && pack->getTargetView() != nullptr) {
        UView* view = pack->getTargetView();
        UPoint local(screen.x, screen.y);
        view->screenToLocal(local);
        const int32_t result = view->drop(local, pack);
        // Stored before DragLeave, which may delete the pack; doDragDrop returns this value to the
        // code that began the drag.
        pack->setResult(result);
        if (effect != nullptr) {
            *effect = result == UDragPack::kResultMoved    ? dnd::kEffectMove
                      : result == UDragPack::kResultCopied ? dnd::kEffectCopy
                                                           : dnd::kEffectNone;
        }
    }
    // The system sends no leave after a drop, so the stay in the window is ended here.
    DragLeave();
    return com::kOk;
}

// ---- the data object

com::HResult UDataObject::QueryInterface(const com::Guid& iid, void** out)
{
    return answerInterface<dnd::IDataObject>(this, dnd::kIidDataObject, iid, out);
}

uint32_t UDataObject::AddRef()
{
    return static_cast<uint32_t>(++count_);
}

uint32_t UDataObject::Release()
{
    const int32_t left = --count_;
    if (left < 1)
        delete this;
    return static_cast<uint32_t>(std::max(left, 0));
}

// Offers the first object as text to whoever receives the drop. The converter writes it into a
// memory stream, whose block is then handed over.
com::HResult UDataObject::GetData(const dnd::FormatEtc& format, dnd::StgMedium* medium)
{
    if (format.format != dnd::kCfText || medium == nullptr || pack_ == nullptr)
        return com::kUnexpected;
    UConverter* converter = UConverter::current();
    if (converter == nullptr || !pack_->hasObjectOfClass(0, "CmString"))
        return com::kUnexpected;
    CmObject* first = pack_->getObjectDirect(0, nullptr);
    auto* stream = new FMemoryStream();
    stream->setFileType(FFileType("TEXT", "txt"));
    com::HResult answer = com::kUnexpected;
    if (first != nullptr && converter->writeObject(first, stream)) {
        // The block holds the text with its terminating zero, as the format has it.
        const char zero = 0;
        if (stream->writeBytes(&zero, 1) == 1) {
            stream->trim();
            // Once detached, the block no longer goes with the stream. The null releaser in the
            // medium tells the receiver to free it.
            const plat::mem::MemRef block = stream->detachBlock();
            if (block) {
                plat::mem::unlock(block);
                *medium = dnd::StgMedium{dnd::kTymedHGlobal, block, nullptr};
                answer = com::kOk;
            }
        }
    }
    stream->release();
    return answer;
}

com::HResult UDataObject::GetDataHere(const dnd::FormatEtc&, dnd::StgMedium*)
{
    return com::kNotImpl;
}

com::HResult UDataObject::QueryGetData(const dnd::FormatEtc& format)
{
    return format.format == dnd::kCfText ? com::kOk : dnd::kDvEFormatEtc;
}

com::HResult UDataObject::GetCanonicalFormatEtc(const dnd::FormatEtc&, dnd::FormatEtc*)
{
    return com::kNotImpl;
}

com::HResult UDataObject::SetData(const dnd::FormatEtc&, dnd::StgMedium*, int)
{
    return com::kNotImpl;
}

// The direction is ignored; the caller releases the new enumerator.
com::HResult UDataObject::EnumFormatEtc(uint32_t, dnd::IEnumFormatEtc** out)
{
    if (out == nullptr)
        return com::kPointer;
    *out = new UEnumFormatEtc();
    return com::kOk;
}

com::HResult UDataObject::DAdvise(const dnd::FormatEtc&, uint32_t, com::IUnknown*, uint32_t*)
{
    return com::kNotImpl;
}

com::HResult UDataObject::DUnadvise(uint32_t)
{
    return com::kNotImpl;
}

com::HResult UDataObject::EnumDAdvise(com::IUnknown**)
{
    return com::kNotImpl;
}

// ---- the format enumerator

com::HResult UEnumFormatEtc::QueryInterface(const com::Guid& iid, void** out)
{
    return answerInterface<dnd::IEnumFormatEtc>(this, dnd::kIidEnumFormatEtc, iid, out);
}

uint32_t UEnumFormatEtc::AddRef()
{
    return static_cast<uint32_t>(++count_);
}

uint32_t UEnumFormatEtc::Release()
{
    const int32_t left = --count_;
    if (left < 1)
        delete this;
    return static_cast<uint32_t>(std::max(left, 0));
}

com::HResult UEnumFormatEtc::Next(uint32_t count, dnd::FormatEtc* out, uint32_t* fetched)
{
    // Taking the smaller value first keeps the unsigned subtraction from wrapping when the
    // position lies past the end.
    const uint32_t left = total_ - std::min(position_, total_);
    // With total_ 1 and position_ 0, a request for 3 gives 1 and answers kFalse, and the next
    // gives 0. A null array gets nothing and does not move the position.
    const uint32_t given = out != nullptr ? std::min(count, left) : 0;
    for (uint32_t i = 0; i < given; ++i)
        out[i] = dnd::format_of(dnd::kCfText);
    position_ += given;
    if (fetched != nullptr)
        *fetched = given;
    return given < count ? com::kFalse : com::kOk;
}

com::HResult UEnumFormatEtc::Skip(uint32_t count)
{
    const uint32_t left = total_ - std::min(position_, total_);
    // Stops at the end; asking for more than is left moves there and answers kFalse.
    position_ += std::min(count, left);
    return count > left ? com::kFalse : com::kOk;
}

com::HResult UEnumFormatEtc::Reset()
{
    position_ = 0;
    return com::kOk;
}

// The copy continues from the same position. Allocation without exceptions lets a lack of memory
// come back as a result code, as COM callers expect.
com::HResult UEnumFormatEtc::Clone(dnd::IEnumFormatEtc** out)
{
    if (out == nullptr)
        return com::kPointer;
    *out = new (std::nothrow) UEnumFormatEtc(position_, total_);
    return *out != nullptr ? com::kOk : com::kOutOfMemory;
}
