#pragma once
// What is dragged. A pack made inside the program holds a list of objects (not retained; the
// source keeps them alive for the pack's life) and is handed to the drag loop with a data
// object of its own that serves its first item as text to whatever takes it; a pack made for a
// drop from outside wraps the data object that came with it and offers the dropped files as
// paths or as objects read from the files, and dropped text as a CmString. Objects of other
// classes come through the converter's object filters.
//
// The pack made last is the current pack until it goes. Views take part through their drag
// operations (acceptsDrag on entering, dragMoved while over, dragExited on leaving, drop);
// every dialog window has a drop target (new_drop_target) that turns the drag loop's calls
// into them. Feedback is drawn by a drawer the pack owns, or else as the drag rectangle
// framed on the desktop with a not-xor pen. User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"
#include "framework/ui/views/scroll_view.h"
#include "platform/base/memory.h"
#include "platform/win/dnd/drag_drop.h"

class FFileType;
class FMessage;
class UDataObject;
class UDragPack;
class UDropSource;
class UView;
class UWindow;

// Draws a pack's feedback in place of the default frame; owned by the pack.
class UDragFeedback {
public:
    virtual ~UDragFeedback() = default;
    virtual void show(UDragPack* pack, UView* target) = 0;
    virtual void hide(UDragPack* pack, UView* target) = 0;
    virtual void move(UDragPack* pack, UView* target, const UPoint& screen) = 0;
};

class UDragPack : public FShared {
    CM_DECLARE_CLASS(UDragPack, FShared)
public:
    // What a drop did.
    static constexpr int32_t kResultNothing = 0;
    static constexpr int32_t kResultMoved = 1;
    static constexpr int32_t kResultCopied = 2;

    // Empty, no source (class factory); it does not become the current pack.
    UDragPack();
    // A pack made inside the program: the first object may be null; the source is not
    // counted. Start and mouse point are the controller's last pointer position; the drop
    // source and data object of the process are made for it; it becomes the current pack.
    UDragPack(CmObject* first, UView* source, int32_t userValue);
    // A pack for a drop from outside, wrapping the data object (not retained); it takes the
    // dropped files when the object gives them, and becomes the current pack.
    explicit UDragPack(plat::dnd::IDataObject* data);
    // The same objects, source and value, without files or data object; not current.
    UDragPack(const UDragPack& other);
    UDragPack& operator=(const UDragPack&) = delete;
    ~UDragPack() override;

    // Message 1000 (the idle tick): autoScroll, answering 1; anything else 0.
    int32_t handleMessage(FMessage& message) override;

    bool addObject(CmObject* object);
    // Runs the drag loop (copy allowed) and answers the result a drop on one of the
    // program's windows set, 0 otherwise.
    int32_t doDragDrop();

    // Items of a pack from inside; dropped files of one from outside (1 without files).
    int32_t objectCount() const;
    // Direct, then through an object filter. A pack from inside answers its own item (not
    // to be freed); any other answer is a new object the caller owns.
    CmObject* getObject(int32_t index, const char* className);
    CmObject* getObjectDirect(int32_t index, const char* className);
    // A negative index asks about any item.
    bool hasObjectOfClass(int32_t index, const char* className);
    // A dropped file whose extension (at most 5 characters) matches the type.
    bool hasFileOfType(int32_t index, const FFileType& type) const;

    bool isExternal() const { return external_; }
    bool isFromSource(const UView* view) const { return view == source_; }
    UView* getSource() const { return source_; }
    int32_t getUserValue() const { return userValue_; }
    void setUserValue(int32_t value) { userValue_ = value; }
    int32_t getResult() const { return result_; }
    void setResult(int32_t result) { result_ = result; }
    UPoint getMousePoint() const { return mousePoint_; }
    const UPoint& getStartPoint() const { return startPoint_; }
    const URect& getDragRect() const { return dragRect_; }
    const UPoint& getGrabOffset() const { return grabOffset_; }
    UView* getTargetView() const { return targetView_; }
    UWindow* getTargetWindow() const { return targetWindow_; }
    bool isAccepted() const { return accepted_; }
    bool isFeedbackShown() const { return feedbackShown_; }
    // The data object of the drag now over a program window, null when none.
    plat::dnd::IDataObject* getDataObject() const { return dataObject_; }

    // The grab offset becomes the start point minus the rectangle's top-left.
    void setDragRect(const URect& rect);
    // Hides the feedback while shown, frees the old drawer, takes the new one (may be null)
    // and shows again what was shown.
    void setFeedback(UDragFeedback* drawer);
    void removeFeedback();

    // ---- the window drag, driven by the drop target
    // The drag came over the window with this data object; the pack becomes an idle client.
    void enterWindow(plat::dnd::IDataObject* data, UWindow* window);
    // Follows the pointer (screen point) over the target window.
    void dragOverWindow(const UPoint& screen);
    // Whether the view or one of its subviews (point in the view's coordinates) takes the
    // pack; the first that does becomes the target.
    bool findTarget(UView* view, const UPoint& local);
    // The drag left the window: the target hears of it, the pack leaves the idle clients and
    // is released once.
    void endWindowDrag();
    void autoScroll();
    // One step of a drag the program tracks itself (screen point); moving false: released.
    void trackTo(bool moving, const UPoint& screen);

    // The pack being dragged now, null when none.
    static UDragPack* current() { return current_; }

private:
    void showFeedback();
    void hideFeedback();
    // The default frame at the mouse point minus the grab offset, drawn not-xor.
    void drawFrame(const URect& rect) const;
    bool hasDropBlock() const { return static_cast<bool>(dropBlock_); }
    std::string droppedFile(int32_t index) const;
    bool hasObjectDirect(int32_t index, const char* className);
    // The text the data object gives, read as a CmString; null when it gives none.
    CmObject* readDataText();
    static void disposeMade(CmObject* object);

    CmLinkedList items_;                 // not retained
    UDragFeedback* feedback_ = nullptr;  // owned
    bool feedbackShown_ = false;
    int32_t userValue_ = 0;
    URect dragRect_;
    UPoint mousePoint_;                  // screen
    UPoint startPoint_;                  // screen
    UPoint grabOffset_;
    bool accepted_ = false;
    UView* targetView_ = nullptr;        // not retained
    UView* source_ = nullptr;            // not retained
    UWindow* targetWindow_ = nullptr;    // not retained
    plat::dnd::IDataObject* dataObject_ = nullptr;  // not retained
    UScroller scroller_;
    plat::mem::MemRef dropBlock_;        // the dropped files, ours to free
    plat::com::IUnknown* dropRelease_ = nullptr;  // frees dropBlock_ when set
    std::vector<std::string> droppedNames_;  // read from dropBlock_ once
    bool external_ = false;
    int32_t result_ = 0;
    UDropSource* madeSource_ = nullptr;  // the process's drop source, when this pack made it
    UDataObject* madeData_ = nullptr;    // the process's data object, when this pack made it
    URect frameDrawn_;                   // where the default frame was drawn

    static inline UDragPack* current_ = nullptr;
};

// The drop source of the program's drags: Esc cancels, a held left or right button goes on,
// else the drop; the system's default cursors.
class UDropSource final : public plat::dnd::IDropSource {
public:
    UDropSource() = default;
    plat::com::HResult QueryInterface(const plat::com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    plat::com::HResult QueryContinueDrag(int escape, uint32_t keys) override;
    plat::com::HResult GiveFeedback(uint32_t effect) override;

private:
    ~UDropSource() = default;
    int32_t count_ = 1;
};

// The drop target of one window: the drag loop's calls become the current pack's window drag.
class UDropTarget final : public plat::dnd::IDropTarget {
public:
    explicit UDropTarget(UWindow* window) : window_(window) {}
    plat::com::HResult QueryInterface(const plat::com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    plat::com::HResult DragEnter(plat::dnd::IDataObject* data, uint32_t keys, plat::win::Point screen,
                                 uint32_t* effect) override;
    plat::com::HResult DragOver(uint32_t keys, plat::win::Point screen, uint32_t* effect) override;
    plat::com::HResult DragLeave() override;
    plat::com::HResult Drop(plat::dnd::IDataObject* data, uint32_t keys, plat::win::Point screen,
                            uint32_t* effect) override;
    UWindow* window() const { return window_; }
    int32_t refCount() const { return count_; }

private:
    ~UDropTarget() = default;
    UWindow* window_;  // not retained
    int32_t count_ = 0;
};

// The data object of a pack from inside: its first item as text (CF_TEXT) and nothing else.
class UDataObject final : public plat::dnd::IDataObject {
public:
    explicit UDataObject(UDragPack* pack) : pack_(pack) {}
    plat::com::HResult QueryInterface(const plat::com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    plat::com::HResult GetData(const plat::dnd::FormatEtc& format, plat::dnd::StgMedium* medium) override;
    plat::com::HResult GetDataHere(const plat::dnd::FormatEtc& format, plat::dnd::StgMedium* medium) override;
    plat::com::HResult QueryGetData(const plat::dnd::FormatEtc& format) override;
    plat::com::HResult GetCanonicalFormatEtc(const plat::dnd::FormatEtc& in, plat::dnd::FormatEtc* out) override;
    plat::com::HResult SetData(const plat::dnd::FormatEtc& format, plat::dnd::StgMedium* medium, int release) override;
    plat::com::HResult EnumFormatEtc(uint32_t direction, plat::dnd::IEnumFormatEtc** out) override;
    plat::com::HResult DAdvise(const plat::dnd::FormatEtc& format, uint32_t flags, plat::com::IUnknown* sink,
                               uint32_t* connection) override;
    plat::com::HResult DUnadvise(uint32_t connection) override;
    plat::com::HResult EnumDAdvise(plat::com::IUnknown** out) override;

private:
    ~UDataObject() = default;
    UDragPack* pack_;  // not retained
    int32_t count_ = 1;
};

// The formats of UDataObject: CF_TEXT as a global block, once.
class UEnumFormatEtc final : public plat::dnd::IEnumFormatEtc {
public:
    UEnumFormatEtc(uint32_t position = 0, uint32_t count = 1) : position_(position), total_(count) {}
    plat::com::HResult QueryInterface(const plat::com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    plat::com::HResult Next(uint32_t count, plat::dnd::FormatEtc* out, uint32_t* fetched) override;
    plat::com::HResult Skip(uint32_t count) override;
    plat::com::HResult Reset() override;
    plat::com::HResult Clone(plat::dnd::IEnumFormatEtc** out) override;

private:
    ~UEnumFormatEtc() = default;
    uint32_t position_;
    uint32_t total_;
    int32_t count_ = 1;
};

// A new drop target for the window (count 0) for register_drag_drop.
UDropTarget* new_drop_target(UWindow* window);
