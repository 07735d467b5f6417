// Drag packs over the program's dialog windows by scripted mouse input, drops from the host,
// the pack's data object, and the program clipboard apart from the desktop's text clipboard.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/clipboard.h"
#include "framework/app/drag_pack.h"
#include "framework/core/converter.h"
#include "framework/core/file_type.h"
#include "framework/core/path.h"
#include "framework/core/string.h"
#include "framework/ui/tests/window_test_support.h"
#include "framework/ui/windows/dialog.h"
#include "platform/base/paths.h"
#include "platform/win/controls/edit.h"
#include "platform/win/dnd/text_clipboard.h"
#include "platform/win/windows/message.h"

namespace {

namespace dnd = plat::dnd;
namespace com = plat::com;
namespace win = plat::win;
using plat::win::Point;

// Takes packs whose first item is a CmString, and outside packs with files or text (or any
// pack, when told); notes the drag calls and what it
// could read from the pack, and answers its drop result.
class DropView : public UView {
public:
    // The given result is what drop() answers whatever the pack holds, so a test can tell that
    // doDragDrop() passes the view's own answer back.
    DropView(const URect& frame, int32_t result) : UView(frame, "drop"), result_(result) {}
    // Three rules in order: takeAll wins outright; an outside pack is asked with index -1, which
    // names no single item, whether it has a path or a text; a pack from this program must hold a
    // CmString as item 0 itself. A pack with a UPoint first is therefore refused.
    bool acceptsDrag(const UPoint&, UDragPack* pack) override
    {
        calls += "enter ";
        if (takeAll)
            return true;
        if (pack->isExternal())
            return pack->hasObjectOfClass(-1, "FNPath") || pack->hasObjectOfClass(-1, "CmString");
        return pack->getObjectDirect(0, "CmString") != nullptr;
    }
    bool dragMoved(const UPoint&, UDragPack* pack) override
    {
        // Repeated moves leave one "over ". After "enter " the last five characters are "nter ",
        // so "over " is added; on the next move they are "over " and nothing is. The size test
        // comes first because size() - 5 would wrap around on a shorter log and compare() would
        // throw.
        if (calls.size() < 5 || calls.compare(calls.size() - 5, 5, "over ") != 0)
            calls += "over ";
        // Sticky: one move with the feedback showing is enough, and a later move without it does
        // not take that back.
        feedbackShown = feedbackShown || pack->isFeedbackShown();
        return true;
    }
    bool dragExited(const UPoint&, UDragPack*) override
    {
        calls += "leave ";
        return false;
    }
    // Everything is copied out of the pack into plain members during the call, because an outside
    // pack is gone by the time the test looks at the results.
    int32_t drop(const UPoint& point, UDragPack* pack) override
    {
        calls += "drop ";
        dropPoint = point;
        external = pack->isExternal();
        count = pack->objectCount();
        for (int32_t i = 0; i < count; ++i) {
            // An item that gives no path answers null; the cast of null is null too, so a text
            // pack leaves paths empty.
            CmObject* path = pack->getObject(i, "FNPath");
            if (auto* p = dynamic_cast<FNPath*>(path)) {
                char full[1024] = {};
                p->getFullPath(full);
                paths.push_back(full);
                // Gathered over the items: with "first.all" and "notes" the first makes it true
                // and the second cannot clear it.
                allType = allType || pack->hasFileOfType(i, FFileType("ALLS", "all"));
            }
            // The path got from an outside pack belongs to the caller and is released after its
            // last use. A pack from this program answers its own item, which the test keeps on its
            // stack, so that one must be left alone.
            if (pack->isExternal() && path != nullptr)
                path->release();
        }
        if (CmObject* text = pack->getObject(0, "CmString")) {
            this->text = static_cast<CmString*>(text)->text();
            if (pack->isExternal())
                text->release();
        }
        if (dnd::IDataObject* data = pack->getDataObject()) {
            // The same text is read a second way, through the pack's data object, as another
            // program would. The medium is released once its text has been copied to served, and
            // only when GetData succeeded and so filled it.
            dnd::StgMedium medium;
            if (data->GetData(dnd::format_of(dnd::kCfText), &medium) == com::kOk) {
                dnd::read_text_block(medium.hglobal, &served);
                dnd::release_medium(medium);
            }
        }
        return result_;
    }

    bool takeAll = false;
    // Each word ends in a space, so a test can compare the whole order of calls or look for one
    // call in it.
    std::string calls;
    bool feedbackShown = false;
    // In this view's own coordinates: a button released at screenOf(taking_, 40, 45) leaves (40,
    // 45) here.
    UPoint dropPoint;
    bool external = false;
    // Starts at -1 so that a drop that did not come differs from a drop of an empty pack.
    int32_t count = -1;
    std::vector<std::string> paths;
    bool allType = false;
    std::string text;
    std::string served;

private:
    int32_t result_;
};

// Writes down what the pack asked of it; the pack deletes it.
class LogFeedback : public UDragFeedback {
public:
    // The log is the test's and is held by reference, since it has to be read after this object is
    // deleted.
    explicit LogFeedback(std::vector<std::string>& log) : log_(log) {}
    ~LogFeedback() override { log_.push_back("deleted"); }
    void show(UDragPack*, UView*) override { note("show"); }
    void hide(UDragPack*, UView*) override { note("hide"); }
    void move(UDragPack*, UView*, const UPoint&) override { note("move"); }

private:
    // Writes a call down only when it differs from the last entry, so the log shows the order of
    // the calls and does not depend on how many moves the drag made.
    void note(const char* what)
    {
        if (log_.empty() || log_.back() != what)
            log_.push_back(what);
    }
    std::vector<std::string>& log_;
};

// A point as text, for the converter cases.
class PointToText : public UObjectFilter {
public:
    PointToText() : UObjectFilter("UPoint", "CmString") {}
    bool canConvert(CmObject*) override { return true; }
    // Makes a new object, which whoever asked for the conversion must release. The cast relies on
    // the class names given to the constructor, as canConvert() does not look at the object.
    CmObject* convert(CmObject* object) override
    {
        auto* p = static_cast<UPoint*>(object);
        return new CmString((std::to_string(p->x) + "," + std::to_string(p->y)).c_str());
    }
};

// Two dialogs that do not overlap, with a DropView in the right one alone, so a screen point
// decides which window and view a drag meets. A converter of the test's own keeps added filters
// from reaching other tests.
class DragPackTest : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Read before the new converter is made, because making one changes which converter is
        // current; TearDown() needs the earlier one.
        previous_ = UConverter::current();
        converter_ = std::make_unique<UConverter>();
        ASSERT_TRUE(UConverter::addStandardFilters());
        left_ = new UDialog(URect(10, 10, 250, 200), 0x40, "Left");
        right_ = new UDialog(URect(300, 10, 600, 250), 0x40, "Right");
        taking_ = new DropView(URect(20, 20, 180, 150), UDragPack::kResultCopied);
        right_->addSubview(taking_);
        left_->show();
        right_->show();
        ASSERT_TRUE(win::pump_until_idle());
    }
    void TearDown() override
    {
        // The desktop's text clipboard is the process's: nothing is left in it for others.
        win::set_clipboard_text("");
        gClipboard.clear();
        // The test's converter is destroyed first and the earlier one made current after it, so
        // that no pointer to the destroyed converter is left behind.
        converter_.reset();
        UConverter::setCurrent(previous_);
        plat::fs::reset_drive_map();
        WindowTest::TearDown();
    }
    static UPoint screenOf(UView* view, int x, int y)
    {
        UPoint p(x, y);
        view->localToScreen(p);
        return p;
    }
    static Point at(const UPoint& p) { return Point{p.x, p.y}; }
    // Presses at the point, then scripts the moves, 50 ms apart, and the release.
    void scriptDrag(const UPoint& from, const std::vector<UPoint>& path)
    {
        // The press is pumped through at once, so the button is already down when the test calls
        // doDragDrop(). The moves and the release stay scripted and are met by the drag itself.
        win::script_move(soon(1), at(from));
        win::script_button(soon(2), 1, true);
        ASSERT_TRUE(win::pump_until_idle());
        controller_->setLastPointerPosition(from.x, from.y);
        uint32_t t = 10;
        // Steps t before it is used: three moves fall at 60, 110 and 160 and the release at 210. A
        // drag with one move has it at 60 and the release at 110.
        for (const UPoint& p : path)
            win::script_move(soon(t += 50), at(p));
        win::script_button(soon(t + 50), 1, false);
    }

    UConverter* previous_ = nullptr;
    std::unique_ptr<UConverter> converter_;
    UDialog* left_ = nullptr;
    UDialog* right_ = nullptr;
    DropView* taking_ = nullptr;
};

TEST_F(DragPackTest, TextDraggedFromOneWindowToAnotherIsCopiedWithFeedback)
{
    CmString item("dragged words");
    // Started beside the target: a drawer lasts only while the drag stays in one window.
    scriptDrag(screenOf(right_, 5, 5), {screenOf(right_, 8, 8), screenOf(taking_, 30, 30), screenOf(taking_, 40, 45)});
    // On the heap and counted: the test holds the one reference that release() gives up below.
    // Constructing the pack is enough to make it the current one.
    auto* pack = new UDragPack(&item, right_, 7);
    EXPECT_EQ(UDragPack::current(), pack);
    std::vector<std::string> log;
    pack->setFeedback(new LogFeedback(log));

    EXPECT_EQ(pack->doDragDrop(), UDragPack::kResultCopied);
    // "leave" comes after "drop" too, so a view can clean up in dragExited() whichever way the
    // drag ended.
    EXPECT_EQ(taking_->calls, "enter over drop leave ");
    EXPECT_TRUE(taking_->feedbackShown);
    EXPECT_EQ(taking_->dropPoint, UPoint(40, 45));
    EXPECT_FALSE(taking_->external);
    EXPECT_EQ(taking_->text, "dragged words") << "the pack's own item";
    EXPECT_EQ(taking_->served, "dragged words") << "the pack's data object serves it as text";
    // Compared before the pack is released: the feedback is deleted at the end of the drag, not
    // together with the pack.
    EXPECT_EQ(log, (std::vector<std::string>{"show", "move", "hide", "deleted"}));
    // The window drag is over: the pack is back to the source's one reference.
    EXPECT_EQ(pack->getTargetView(), nullptr);
    EXPECT_EQ(pack->getTargetWindow(), nullptr);
    EXPECT_FALSE(pack->isAccepted());
    EXPECT_EQ(pack->refCount(), 1);
    EXPECT_TRUE(pack->isFromSource(right_));
    pack->release();
    EXPECT_EQ(UDragPack::current(), nullptr);
}

TEST_F(DragPackTest, APackNoViewTakesIsRefusedAndEndsWithNothing)
{
    // A point is no CmString, so DropView's acceptsDrag() turns this pack down.
    UPoint item(3, 4);
    scriptDrag(screenOf(left_, 40, 40), {screenOf(taking_, 30, 30), screenOf(taking_, 35, 30)});
    UDragPack pack(&item, left_, 0);
    EXPECT_EQ(pack.doDragDrop(), UDragPack::kResultNothing);
    // Two times "enter " is 12 characters. Only the start is compared, since the view may be asked
    // again at the release.
    EXPECT_EQ(taking_->calls.substr(0, 12), "enter enter ") << "asked again on every move";
    EXPECT_EQ(taking_->calls.find("drop"), std::string::npos) << taking_->calls;
    // The pack is on the stack here, so a reference kept by the drag would point at a dead object
    // after the test.
    EXPECT_EQ(pack.refCount(), 1);

    // A disabled view is passed over with its subviews.
    taking_->takeAll = true;
    // With takeAll set the view would accept the pack, which leaves its disabled state as the one
    // reason it is not asked.
    taking_->setEnabled(false);
    taking_->calls.clear();
    scriptDrag(screenOf(left_, 40, 40), {screenOf(taking_, 30, 30)});
    EXPECT_EQ(pack.doDragDrop(), UDragPack::kResultNothing);
    EXPECT_EQ(taking_->calls, "");

    // Esc with the button still down cancels.
    taking_->setEnabled(true);
    scriptDrag(screenOf(left_, 40, 40), {screenOf(taking_, 30, 30)});
    // Falls between the move at 60 and the release at 110, while the button is still held; after
    // the release it would come too late to cancel.
    win::script_key(soon(80), win::Vk::Escape, true);
    EXPECT_EQ(pack.doDragDrop(), UDragPack::kResultNothing);
    EXPECT_EQ(taking_->calls.find("drop"), std::string::npos) << taking_->calls;
    EXPECT_EQ(taking_->calls.rfind("leave "), taking_->calls.size() - 6) << taking_->calls;
}

TEST_F(DragPackTest, FilesAndTextDroppedFromTheHostArriveAsAnOutsidePack)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lumisel_drag_pack_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string song = (dir / "first.all").string(), notes = (dir / "notes").string();
    // Opening for writing and closing at once leaves an empty file; the test needs the names, not
    // the contents.
    std::fclose(std::fopen(song.c_str(), "w"));
    std::fclose(std::fopen(notes.c_str(), "w"));

    ASSERT_TRUE(dnd::host_drop_files(at(screenOf(taking_, 10, 12)), {song, notes}));
    ASSERT_TRUE(win::pump_until_idle());
    // There is no "over": a host drop comes at one point without moves in between.
    EXPECT_EQ(taking_->calls, "enter drop leave ");
    EXPECT_TRUE(taking_->external);
    EXPECT_EQ(taking_->count, 2);
    ASSERT_EQ(taking_->paths.size(), 2u);
    // The view notes paths in Windows form, so the host names are converted the same way before
    // they are compared.
    EXPECT_EQ(taking_->paths[0], *plat::fs::host_to_windows(song));
    EXPECT_EQ(taking_->paths[1], *plat::fs::host_to_windows(notes));
    EXPECT_TRUE(taking_->allType);
    EXPECT_EQ(UDragPack::current(), nullptr) << "the outside pack went with the drag";

    // The log grows from drop to drop and must be emptied here; count and text are overwritten by
    // the next drop.
    taking_->calls.clear();
    ASSERT_TRUE(dnd::host_drop_text(at(screenOf(taking_, 10, 12)), "from the host"));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(taking_->calls, "enter drop leave ");
    EXPECT_EQ(taking_->count, 1);
    EXPECT_EQ(taking_->text, "from the host");
    EXPECT_EQ(UDragPack::current(), nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(DragPackTest, ManyDroppedNamesAreReadOnceForTheWholeDrop)
{
    // 4,096 names of 200 bytes: read name by name from the block, this took seconds.
    std::vector<std::string> names;
    for (int i = 0; i < 4096; ++i) {
        std::string name = "C:\\drop\\" + std::to_string(i) + "_";
        // Pads to 196 characters, and ".all" makes 200. The longest start, "C:\drop\4095_", has 13
        // characters, so the resize does not cut a number off and the names stay different.
        name.resize(196, 'x');
        names.push_back(name + ".all");
    }
    dnd::IDataObject* data = dnd::make_file_list_data(names, Point{});
    ASSERT_NE(data, nullptr);
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block ends the pack before the clock is read, so its clean-up counts in the
        // two seconds. The test's own reference to the data object is released separately
        // afterwards.
        UDragPack pack(data);
        ASSERT_EQ(pack.objectCount(), 4096);
        for (int32_t i = 0; i < 4096; ++i)
            ASSERT_TRUE(pack.hasFileOfType(i, FFileType("ALLS", "all"))) << i;
        // An index equal to the count is answered with false.
        EXPECT_FALSE(pack.hasFileOfType(4096, FFileType("ALLS", "all")));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    data->Release();
}

TEST_F(DragPackTest, TheDataObjectServesTextOnlyAndConvertersFillIn)
{
    CmString words("some text");
    UPoint point(5, 6);
    struct Case {
        CmObject* first;
        com::HResult text;
    };
    // The string can be served as text; the point cannot, as no filter makes text of it yet, and
    // GetData answers kUnexpected. The rest of the loop must hold for both.
    for (const Case& c : {Case{&words, com::kOk}, Case{&point, com::kUnexpected}}) {
        UDragPack pack(c.first, nullptr, 0);
        auto* data = new UDataObject(&pack);
        dnd::StgMedium medium;
        EXPECT_EQ(data->GetData(dnd::format_of(dnd::kCfText), &medium), c.text);
        if (c.text == com::kOk) {
            std::string got;
            dnd::read_text_block(medium.hglobal, &got);
            EXPECT_EQ(got, "some text");
            dnd::release_medium(medium);
        }
        // The two calls refuse a file list with different codes: GetData with kUnexpected,
        // QueryGetData with kDvEFormatEtc.
        EXPECT_EQ(data->GetData(dnd::format_of(dnd::kCfHDrop), &medium), com::kUnexpected);
        EXPECT_EQ(data->QueryGetData(dnd::format_of(dnd::kCfHDrop)), dnd::kDvEFormatEtc);
        void* asked = nullptr;
        EXPECT_EQ(data->QueryInterface(dnd::kIidDropTarget, &asked), com::kNoInterface);
        EXPECT_EQ(data->QueryInterface(com::kIidUnknown, &asked), com::kOk);
        // Gives back the reference that the successful QueryInterface added; the second Release,
        // after the enumerator is made, gives up the test's own. The enumerator has to go on
        // working after that.
        data->Release();
        dnd::IEnumFormatEtc* formats = nullptr;
        ASSERT_EQ(data->EnumFormatEtc(1, &formats), com::kOk);
        data->Release();
        dnd::FormatEtc got[3];
        uint32_t fetched = 0;
        // Asking for three formats when there is one fills got[0], sets fetched to 1 and answers
        // kFalse; kOk means that as many came as were asked for.
        EXPECT_EQ(formats->Next(3, got, &fetched), com::kFalse);
        EXPECT_EQ(fetched, 1u);
        // Text is listed for the point as well, although GetData has just refused it: the list
        // does not tell whether this pack's item can be converted.
        EXPECT_EQ(got[0].format, dnd::kCfText);
        EXPECT_EQ(formats->Skip(1), com::kFalse);
        // The enumerator stood at its end, where Skip(1) failed. It is set back before cloning so
        // that the copy has a format left to give.
        formats->Reset();
        dnd::IEnumFormatEtc* copy = nullptr;
        ASSERT_EQ(formats->Clone(&copy), com::kOk);
        EXPECT_EQ(copy->Next(1, got, &fetched), com::kOk);
        copy->Release();
        formats->Release();
    }

    // A point becomes text only through an object filter; the answer is then the caller's.
    UDragPack pack(&point, nullptr, 0);
    EXPECT_FALSE(pack.hasObjectOfClass(0, "CmString"));
    EXPECT_EQ(pack.getObject(0, "CmString"), nullptr);
    // The pack made above finds the new filter through the current converter, so its answers
    // change without a change to the pack.
    converter_->addObjectFilter(new PointToText);
    EXPECT_TRUE(pack.hasObjectOfClass(-1, "CmString"));
    CmObject* text = pack.getObject(0, "CmString");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<CmString*>(text)->text(), "5,6");
    text->release();
    // Asked for in its own class, the item itself comes back unconverted, and there is nothing to
    // release.
    EXPECT_EQ(pack.getObject(0, "UPoint"), &point);
    EXPECT_EQ(pack.getObject(1, nullptr), nullptr);
}

TEST_F(DragPackTest, DropTargetCallsWithoutAPackAndTheDialogsTargetGoesWithItsWindow)
{
    // Kept in a local because the dialog can no longer be asked for its handle after its release
    // below.
    const win::WinId hwnd = right_->getHWND();
    auto* target = dynamic_cast<UDropTarget*>(dnd::drop_target_of(hwnd));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->window(), right_);
    EXPECT_EQ(target->refCount(), 1);
    uint32_t effect = dnd::kEffectCopy;
    // No DragEnter came first, so the target has no pack: DragOver and DragLeave report that,
    // while Drop answers kOk even with null data.
    EXPECT_EQ(target->DragOver(0, Point{}, &effect), com::kUnexpected);
    EXPECT_EQ(target->DragLeave(), com::kUnexpected);
    EXPECT_EQ(target->Drop(nullptr, 0, Point{}, &effect), com::kOk);

    // The source's rules: Esc cancels, a held button goes on, else the drop.
    auto* source = new UDropSource();
    // Esc wins over a held button. The right button keeps the drag going as the left would, and
    // Shift alone is no button, so the third call drops.
    EXPECT_EQ(source->QueryContinueDrag(1, dnd::kMkLButton), dnd::kDropSCancel);
    EXPECT_EQ(source->QueryContinueDrag(0, dnd::kMkRButton), com::kOk);
    EXPECT_EQ(source->QueryContinueDrag(0, dnd::kMkShift), dnd::kDropSDrop);
    EXPECT_EQ(source->GiveFeedback(dnd::kEffectNone), dnd::kDropSUseDefaultCursors);
    source->Release();

    right_->release();
    right_ = nullptr;
    EXPECT_EQ(dnd::drop_target_of(hwnd), nullptr) << "revoked when the window went";
}

// Counts the objects alive, to see the clipboard delete them.
class Counted : public CmObject {
public:
    Counted() { ++live; }
    // Copies are counted as well; otherwise a clone's destructor would take live below the true
    // number.
    Counted(const Counted& other) : CmObject(other) { ++live; }
    ~Counted() override { --live; }
    CmObject* clone() const override { return new Counted(*this); }
    static inline int live = 0;
};

TEST_F(DragPackTest, TheClipboardHoldsObjectsApartFromTheDesktopsText)
{
    UClipboard clipboard;
    clipboard.clear();
    // Copy of objects: the clipboard owns them and leaves them in place on every read.
    auto* point = new UPoint(1, 2);
    // The clipboard keeps this very object, as the get() calls below show by comparing pointers,
    // so the test must not release it.
    ASSERT_TRUE(clipboard.addObject(point));
    ASSERT_TRUE(clipboard.addObject(new Counted));
    EXPECT_FALSE(clipboard.addObject(nullptr));
    EXPECT_EQ(clipboard.count(), 2);
    EXPECT_EQ(clipboard.get(0, nullptr), point);
    EXPECT_EQ(clipboard.get(0, "UPoint"), point);
    EXPECT_EQ(clipboard.get(2, nullptr), nullptr);
    EXPECT_EQ(clipboard.get(-1, nullptr), nullptr);
    EXPECT_TRUE(clipboard.isKindAt(0, "UPoint"));
    EXPECT_FALSE(clipboard.isKindAt(1, "UPoint"));
    EXPECT_EQ(clipboard.get(1, "CmString"), nullptr) << "no filter makes text of it";
    converter_->addObjectFilter(new PointToText);
    // A converted answer is a new object for the caller to release; the point stays in the
    // clipboard, and the count stays 2.
    CmObject* asText = clipboard.get(0, "CmString");
    ASSERT_NE(asText, nullptr);
    EXPECT_STREQ(static_cast<CmString*>(asText)->text(), "1,2");
    asText->release();
    EXPECT_EQ(clipboard.count(), 2);
    clipboard.clear();
    EXPECT_EQ(clipboard.count(), 0);
    EXPECT_EQ(Counted::live, 0);

    // The program's clipboard is its own: copied text does not reach the desktop's text
    // clipboard, and text cut in an edit field does not replace the objects.
    win::set_clipboard_text("desktop words");
    clipboard.addObject(new CmString("line one"));
    EXPECT_EQ(win::clipboard_text(), "desktop words");
    win::CreateInfo info;
    info.class_name = win::kEditClass;
    info.style = win::Style::Child | win::Style::Visible;
    info.parent = frame_;
    info.x = info.y = 0;
    info.width = 200;
    info.height = 20;
    const win::WinId edit = win::create_window(info);
    ASSERT_TRUE(edit);
    win::set_window_text(edit, "cut me");
    // From 0 to -1 selects the whole text, so that Cut takes "cut me" complete.
    win::send_message(edit, win::Em::SetSel, 0, -1);
    win::send_message(edit, win::ClipMsg::Cut, 0, 0);
    EXPECT_EQ(win::clipboard_text(), "cut me");
    ASSERT_EQ(clipboard.count(), 1);
    EXPECT_STREQ(static_cast<CmString*>(clipboard.get(0, "CmString"))->text(), "line one");
    win::destroy_window(edit);
}

}  // namespace
