/*
 * Draws the small bar meters of the port test dialogs and runs two dialogs: one that detects a
 * port's buffer size and one that tests its synchronization. The detection dialog paints once,
 * posts itself a start command, runs the detection on its own thread and closes itself. In the
 * synchronization dialog, progress arrives from the buffer-switch thread through atomics and a
 * posted message, and everything else happens on the dialog's thread. Both work directly on the
 * caller's port settings, and the run functions write the values to be kept back into them once
 * the dialog is over. The remaining functions are small window, text, bitmap and version helpers.
 */
#include "drivers/common/test_dialogs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "drivers/common/cell_values.h"
#include "drivers/common/driver_core.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/port_test_drive.h"
#include "platform/base/module.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/font.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/text.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/edit.h"
#include "platform/win/controls/trackbar.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/input/focus.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

// Called at the end of each dialog's InitDialog with its window and dialog number, when the fields
// are already filled. An empty function switches it off.
std::function<void(pw::WinId, int)> g_testDialogResponder;
// Gets each reported size and the bar's fraction after it was updated but before the bar is drawn.
std::function<void(int32_t, double)> g_detectionSizeWatcher;

}  // namespace

// ---- the bar

bool BarMeter::create(pw::WinId dlg, int item, int fontHeight) {
    // The handles are stored before the check, so a missing item leaves control null and no
    // brushes made. Callers test control before they draw or invalidate on their own account.
    dialog = dlg;
    control = pw::dlg_item(dlg, item);
    if (!control) return false;
    white = gfx::brush_solid(gfx::rgb(255, 255, 255));
    red = gfx::brush_solid(gfx::rgb(255, 0, 0));
    // Height 0 makes no font, and draw then uses whatever font the device context holds. A
    // negative height, such as the -14 and -12 used below, asks for a character height instead of
    // a cell height.
    if (fontHeight != 0) {
        gfx::FontDesc desc = gfx::font_desc("Arial", fontHeight, 400);
        desc.charset = 0;                 // ANSI
        desc.pitch_and_family = 0x2 | 0x20;   // variable pitch, Swiss family
        font = gfx::font_create(desc);
    }
    // Measured once here and never again, so a control resized later would still be drawn with its
    // old rectangle. The two pixels taken off each side leave room for the sunken edge.
    client = pw::client_rect(control);
    inner = {client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    return true;
}

// May be called more than once: each handle is cleared after its release, so a second call finds
// nothing to do. The control's former window procedure goes back first, and only while the window
// still exists, because the handle may outlive the control.
void BarMeter::destroy() {
    if (previous && control && pw::is_window(control)) pw::set_window_proc(control, previous);
    previous = nullptr;
    for (gfx::GdiId* o : {&white, &red, &font})
        if (*o) {
            gfx::object_delete(*o);
            *o = {};
        }
    control = dialog = {};
}

// Paints red from the left and white for the rest, then the number over both. With an inner width
// of 200 and a fraction of 0.25, 50 pixels are red and 150 white. The two fills don't overlap, so
// a repaint doesn't flicker from one colour to the other.
void BarMeter::draw(gfx::DcId dc) {
    if (!dc) return;
    pw::Rect edge = client;
    gfx::draw_edge(dc, &edge, gfx::bdr::Sunken, gfx::bf::Rect);
    const int width = inner.right - inner.left;
    int redWidth = int(fraction * width);
    // The fraction may lie outside 0 to 1. A control narrower than four pixels gives a negative
    // width, and std::clamp requires its upper bound not to be below the lower one, hence the
    // inner max.
    redWidth = std::clamp(redWidth, 0, std::max(width, 0));
    if (redWidth > 0) gfx::fill_rect(dc, {inner.left, inner.top, inner.left + redWidth, inner.bottom}, red);
    if (redWidth < width) gfx::fill_rect(dc, {inner.left + redWidth, inner.top, inner.right, inner.bottom}, white);
    if (!showsNumber) return;
    const gfx::GdiId oldFont = font ? gfx::select(dc, font) : gfx::GdiId{};
    // Transparent, so that the red and white stay visible behind the digits. Font, mode and colour
    // are put back at the end because the context belongs to the caller, and the font must not be
    // left selected when destroy deletes it.
    const gfx::BkMode oldMode = gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    const gfx::ColorRef oldColour = gfx::set_text_color(dc, gfx::rgb(0, 0, 0));
    const std::string text = std::to_string(value);
    gfx::Size size{};
    gfx::text_extent(dc, text, &size);
    const int edgeGap = numberInset ? 1 : 0;
    // Centred while it fits: a text 30 wide in a width of 100 starts 35 from the left. A text too
    // wide or too high starts at the left or top edge instead, so its first digits stay in view,
    // one pixel further in when numberInset is set.
    int x = inner.left + (width - size.cx) / 2, y = inner.top + ((inner.bottom - inner.top) - size.cy) / 2;
    if (size.cx > width) x = inner.left + edgeGap;
    if (size.cy > inner.bottom - inner.top) y = inner.top + edgeGap;
    gfx::text_out(dc, x, y, text);
    gfx::set_text_color(dc, oldColour);
    gfx::set_bk_mode(dc, oldMode);
    if (oldFont) gfx::select(dc, oldFont);
}

// The bar shows a window of kDetectionBarRange sizes starting at *base. A size past its end moves
// the window up by one range and shows a full bar for that call; the next call with the same size
// measures from the new base. With base 0 and range R, size R + 1 answers 1 first and 1/R the
// second time. A size below the base also answers 1.
double detectionBarFraction(int32_t size, int32_t* base) {
    if (size > *base + kDetectionBarRange) {
        *base += kDetectionBarRange;
        return 1;
    }
    if (size < *base) return 1;
    return double(size - *base) / kDetectionBarRange;
}

// ---- window utilities

void centreWindow(pw::WinId over, pw::WinId window, int shift) {
    // Without a window to centre over, the desktop is used. The size is kept: a window 300 wide
    // over one 1000 wide lands 350 from its left. A window larger than the other sticks out on
    // both sides, since nothing clamps the position.
    if (!over) over = pw::desktop_window();
    const pw::Rect o = pw::window_rect(over), w = pw::window_rect(window);
    const int width = w.right - w.left, height = w.bottom - w.top;
    const int x = o.left + ((o.right - o.left) - width) / 2;
    const int y = o.top + ((o.bottom - o.top) - height) / 2 + shift;
    pw::move_window(window, x, y, width, height, true);
}

// Moves the top left corner to x, y and passes the present size back, because move_window sets
// both.
void moveWindowTo(pw::WinId window, int x, int y) {
    const pw::Rect w = pw::window_rect(window);
    pw::move_window(window, x, y, w.right - w.left, w.bottom - w.top, true);
}

// Copies the bitmap at its own size, without stretching. It goes through a temporary memory
// context, since a bitmap can be a source only while selected into one. The bitmap stays the
// caller's.
void blitBitmap(gfx::DcId dc, gfx::GdiId bitmap, int x, int y) {
    if (!dc || !bitmap) return;
    const gfx::DcId memory = gfx::dc_memory(dc);
    if (!memory) return;
    gfx::set_map_mode(memory, gfx::kMapModeText);   // the only mapping mode there is
    const gfx::GdiId old = gfx::select(memory, bitmap);
    const gfx::Size size = gfx::bitmap_size(bitmap);
    gfx::bit_blt(dc, x, y, size.cx, size.cy, memory, 0, 0, gfx::rop::SrcCopy);
    // A bitmap still selected into a context can't be deleted by its owner, so the former one goes
    // back before the context is deleted.
    if (old) gfx::select(memory, old);
    gfx::dc_delete(memory);
}

// All three outputs are optional and are cleared first, so a failed read leaves an empty text and
// zeros. True means that the version record was read; the text can still be empty when the record
// has no translation or no FileVersion string.
bool readFileVersion(const std::string& path, std::string* text, uint32_t* mostSignificant,
                     uint32_t* leastSignificant) {
    if (text) text->clear();
    if (mostSignificant) *mostSignificant = 0;
    if (leastSignificant) *leastSignificant = 0;
    plat::VersionRecord record;
    if (plat::VersionRecord::read(path, &record) != plat::ModuleStatus::Ok) return false;
    if (mostSignificant) *mostSignificant = record.fixed().file_ms;
    if (leastSignificant) *leastSignificant = record.fixed().file_ls;
    if (text && !record.translations().empty()) {
        // String tables are named by language and code page in hexadecimal: language 0x0409 with
        // code page 0x04B0 gives \StringFileInfo\040904B0\FileVersion. Only the first translation
        // is tried.
        char key[64];
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileVersion", record.translations()[0].language,
                      record.translations()[0].code_page);
        if (const std::string* v = record.text(key)) *text = *v;
    }
    return true;
}

// Text 60 wide in a width of 100 gives 20. Text wider than the width gives a negative offset, so
// it overhangs both sides equally.
int centreTextOffset(gfx::DcId dc, int width, const std::string& text) {
    gfx::Size size{};
    gfx::text_extent(dc, text, &size);
    return (width - size.cx) / 2;
}

// x and y count from the item's own corner, not from that of the list.
void drawTextAt(const pw::DrawItemStruct& item, const std::string& text, int x, int y) {
    gfx::text_out(item.dc, item.item_rect.left + x, item.item_rect.top + y, text);
}

void drawListItem(const pw::DrawItemStruct& item, const std::function<void(const pw::DrawItemStruct&)>& drawRow,
                  const std::function<void(const pw::DrawItemStruct&)>& redrawSelection) {
    // An item id of -1 is what an empty list sends when it only wants its focus shown; there is no
    // row to draw.
    if (item.item_id == uint32_t(-1)) return;
    // A full draw takes precedence when both bits are set, so drawRow has to paint the selection
    // too. An action with neither bit, such as a focus change alone, draws nothing.
    if (item.item_action & pw::Oda::DrawEntire) drawRow(item);
    else if (item.item_action & pw::Oda::Select) redrawSelection(item);
}

void disableOutputGroup(pw::WinId dlg) {
    // Ids the dialog doesn't have are skipped, so dialogs with only some of these controls can use
    // it.
    for (int id : {1039, 1101, 1043, 1045, 1027, 1063, 1028, 1029})
        if (const pw::WinId control = pw::dlg_item(dlg, id)) pw::enable_window(control, false);
}

// Whole 16-byte blocks first, then the rest: a count of 37 makes two block copies and a final
// memset of 5. A null buffer or a count of zero or less does nothing, which also keeps the cast to
// size_t from turning a negative count into a huge one.
void fillBytes(void* buffer, uint8_t value, int32_t count) {
    if (!buffer || count <= 0) return;
    auto* p = static_cast<uint8_t*>(buffer);
    uint8_t block[16];
    std::memset(block, value, sizeof block);
    for (; count >= 16; count -= 16, p += 16) std::memcpy(p, block, 16);
    std::memset(p, value, size_t(count));
}

// ---- the detection dialog

namespace {

// Its address travels through the dialog's init parameter into the window's user data, where proc
// finds it again. It lives on the stack of runDetectionDialog.
class DetectionDialog final : public PortTestDisplay {
public:
    DetectionDialog(DriverCore& core, LanguageTexts& texts, WavePortSettings& port, int32_t rate)
        : core_(core), texts_(texts), port_(port), rate_(rate), slot_(rateSlot(rate)) {
        // The size the port will have afterwards. It starts as the present one, so a detection
        // that fails or never runs changes nothing. A negative slot means the rate has no entry in
        // bufferFrames; the size then reads as 0 and is never written.
        kept_ = slot_ >= 0 ? port.bufferFrames[slot_] : 0;
    }

    void showDetectionSize(int32_t size) override {
        bar_.value = size;
        // Only a running detection moves the bar; at other times just the number changes.
        if (running_) bar_.fraction = detectionBarFraction(size, &bar_.base);
        if (g_detectionSizeWatcher) g_detectionSizeWatcher(size, bar_.fraction);
        // The detection holds this thread: draw now, not at the next paint.
        if (bar_.control) {
            const gfx::DcId dc = pw::get_dc(bar_.control);
            bar_.draw(dc);
            pw::release_dc(bar_.control, dc);
        }
    }
    void showSyncProgress(int32_t, int32_t, int32_t, int32_t, bool) override {}

    static intptr_t proc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);

    DriverCore& core_;
    LanguageTexts& texts_;
    WavePortSettings& port_;
    int32_t rate_, slot_;
    int32_t kept_ = 0;
    // Stays -1 until a detection has run, then holds the result of detectPortBufferSize.
    int32_t found_ = -1;
    bool running_ = false, ran_ = false;
    uint32_t parent_ = 0;
    BarMeter bar_;

private:
    int32_t portSize() const { return slot_ >= 0 ? port_.bufferFrames[slot_] : 0; }
    void start(pw::WinId dlg);
};

// Runs the whole detection within the start command. ran_ is set first, so start commands still in
// the queue, or posted by repaints meanwhile, don't begin a second one.
void DetectionDialog::start(pw::WinId dlg) {
    ran_ = true;
    bar_.base = 0;
    running_ = true;
    found_ = detectPortBufferSize(core_, texts_, dlg.v, port_, rate_, this);
    // Only result 0 makes the port's current size the one to keep. After any other result kept_
    // still holds the old size, which runDetectionDialog writes back over whatever the detection
    // left in the port.
    if (found_ == 0) kept_ = portSize();
    running_ = false;
    bar_.value = portSize();
    if (bar_.control) pw::invalidate_rect(bar_.control, nullptr, false);
    // Posted, not sent, so that this command returns before the dialog is torn down.
    pw::post_message(dlg, pw::Msg::Command, pw::Id::Ok, 0);
}

intptr_t DetectionDialog::proc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // Null for messages that arrive before InitDialog has stored the pointer; the cases that use
    // it check for that.
    auto* self = reinterpret_cast<DetectionDialog*>(pw::window_long_ptr(dlg, pw::Dwl::User));
    switch (msg) {
    case pw::Msg::InitDialog: {
        self = reinterpret_cast<DetectionDialog*>(lp);
        pw::set_window_long_ptr(dlg, pw::Dwl::User, lp);
        self->bar_.create(dlg, kDetectionItemBar, -14);
        self->bar_.showsNumber = true;
        self->bar_.numberInset = true;
        self->bar_.value = self->portSize();
        centreWindow(pw::WinId{self->parent_}, dlg, 0);
        const WavePortSettings& p = self->port_;
        pw::set_dlg_item_text(dlg, kDetectionItemDevice, std::string(p.aliasName, strnlen(p.aliasName, sizeof p.aliasName)));
        self->running_ = false;
        if (g_testDialogResponder) g_testDialogResponder(dlg, kDialogDetection);
        return 1;
    }
    case pw::Msg::DrawItem: {
        const auto* d = reinterpret_cast<const pw::DrawItemStruct*>(lp);
        if (!self || !d || d->ctl_id != uint32_t(kDetectionItemBar)) return 0;
        self->bar_.draw(d->dc);
        // Start once the dialog can be seen.
        if (!self->ran_) pw::post_message(dlg, pw::Msg::Command, kDetectionCommandStart, 0);
        return 1;
    }
    case pw::Msg::Help: return 1;   // no help file is delivered
    case pw::Msg::Command:
        if (!self) return 0;
        // Cancel has no case of its own, so the dialog ends only through Ok, which start posts
        // when the detection is over.
        switch (int(wp & 0xFFFF)) {
        case kDetectionCommandStart:
            if (!self->ran_) self->start(dlg);
            return 1;
        case pw::Id::Ok:
            // Done while the controls still exist. The call in runDetectionDialog covers a dialog
            // that ended without passing here.
            self->bar_.destroy();
            pw::end_dialog(dlg, 1);
            return 1;
        default: return 0;
        }
    default: return 0;
    }
}

}  // namespace

// Returns the dialog's result, 1 after Ok. Whether a size was found is told by *found: 0 for
// success, -1 when no detection ran.
intptr_t runDetectionDialog(DriverCore& core, LanguageTexts& texts, uint32_t parent, WavePortSettings& port,
                            int32_t rate, int32_t* found) {
    DetectionDialog d(core, texts, port, rate);
    d.parent_ = parent;
    const intptr_t result = texts.dialog({}, pw::WinId{parent}, kDialogDetection, DetectionDialog::proc,
                                         reinterpret_cast<intptr_t>(&d));
    d.bar_.destroy();
    if (d.slot_ >= 0) port.bufferFrames[d.slot_] = d.kept_;
    if (found) *found = d.found_;
    return result;
}

// ---- the synchronization test dialog

int32_t syncTestPeriodAfter(int32_t period, uint16_t code, int32_t thumb) {
    // One-sided limits are enough for the page steps because the period is already within range.
    // EndTrack reports only that the movement is over, so the period stays. Every other code takes
    // the thumb's position, clamped.
    switch (code) {
    case pw::Tb::PageUp: return std::max(period - 10, kSyncPeriodMin);
    case pw::Tb::PageDown: return std::min(period + 10, kSyncPeriodMax);
    case pw::Tb::EndTrack: return period;
    default: return std::clamp(thumb, kSyncPeriodMin, kSyncPeriodMax);
    }
}

namespace {

// The progress of the running measurement, posted to the dialog by the buffer-switch thread.
constexpr uint32_t kSyncProgressMessage = pw::Msg::User + 0x100;

// Keeps two sets of values: those in the port, which the editors change and the next test uses,
// and the last applied ones, to which the port returns when the dialog is over.
class SyncTestDialog final : public PortTestDisplay {
public:
    SyncTestDialog(DriverCore& core, LanguageTexts& texts, WavePortSettings& port, int32_t rate, int32_t method)
        : core_(core), texts_(texts), port_(port), rate_(rate), slot_(rateSlot(rate)), method_(method) {
        appliedSize_ = size();
        appliedCount_ = port.bufferCount;
    }

    void showDetectionSize(int32_t) override {}
    // The buffer-switch thread: records and posts once until the dialog has taken it.
    void showSyncProgress(int32_t framesAdvanced, int32_t, int32_t syncLost, int32_t, bool bufferLost) override {
        // syncLost arrives as a total and is stored, while bufferLost is a flag for this one
        // report and is counted up here.
        frames_.store(framesAdvanced, std::memory_order_relaxed);
        syncLost_.store(syncLost, std::memory_order_relaxed);
        if (bufferLost) buffersLost_.fetch_add(1, std::memory_order_relaxed);
        // Loaded once, so the check and the post use the same handle. 0 means the dialog isn't
        // ready or is closing, and nothing is posted.
        const uint32_t w = window_.load();
        // The exchange lets through only the first report after takeProgress has cleared the flag.
        // However fast the buffers switch, at most one progress message waits in the queue, and it
        // shows the newest numbers.
        if (w && !progressPosted_.exchange(true)) pw::post_message(pw::WinId{w}, kSyncProgressMessage, 0, 0);
    }

    static intptr_t proc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);
    static intptr_t valueButtonProc(pw::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);
    static intptr_t editorProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);

    int32_t size() const { return slot_ >= 0 ? port_.bufferFrames[slot_] : 0; }
    void setSize(int32_t v) {
        if (slot_ >= 0) port_.bufferFrames[slot_] = v;
    }
    // The port back to the settings last applied.
    void restoreApplied() {
        // Must follow the end of the dialog, because the editors write their values into the port
        // before Apply is pressed.
        setSize(appliedSize_);
        port_.bufferCount = uint16_t(appliedCount_);
    }

    DriverCore& core_;
    LanguageTexts& texts_;
    WavePortSettings& port_;
    int32_t rate_, slot_, method_;
    int32_t period_ = kSyncPeriodStart;
    bool running_ = false;
    int32_t appliedSize_ = 0, appliedCount_ = 0;
    // The frames of a whole test, the divisor for the progress bar.
    int64_t denominator_ = 1;
    // What the two counters show now, so that their texts are rewritten only when a number
    // changes.
    int32_t shownSyncLost_ = 0, shownBuffersLost_ = 0;
    uint32_t parent_ = 0;
    std::function<void()> applied_;
    BarMeter progress_, countButton_, sizeButton_;
    std::atomic<uint32_t> window_{0};
    std::atomic<int32_t> frames_{0}, syncLost_{0}, buffersLost_{0};
    std::atomic<bool> progressPosted_{false};
    // The value editor open now: its item, the value it started from and the one it keeps.
    int editing_ = 0;
    int32_t editStart_ = 0, editValue_ = 0;
    // Set as soon as the editor's result is decided. Ending the dialog takes away focus and
    // activation, and those messages would otherwise store a value a second time.
    bool editorClosing_ = false;

private:
    void initialise(pw::WinId dlg);
    void start(pw::WinId dlg);
    void finish(pw::WinId dlg);
    void takeProgress();
    void showPeriod(pw::WinId dlg);
    void enableTestControls(pw::WinId dlg, bool enable);
    void edit(pw::WinId dlg, int item);
    void close(pw::WinId dlg, intptr_t result);
};

// One dialog at a time: the value buttons' procedure and the editors find it here.
SyncTestDialog* g_syncDialog = nullptr;

std::string periodText(LanguageTexts& texts, const char* word, int32_t seconds) {
    char t[64];
    std::snprintf(t, sizeof t, "%s %d %s", word, seconds, texts.text(40));
    return t;
}

void SyncTestDialog::showPeriod(pw::WinId dlg) {
    char t[48];
    std::snprintf(t, sizeof t, "%d %s", period_, texts_.text(40));
    pw::set_dlg_item_text(dlg, kSyncItemPeriodText, t);
}

// The method and the period are fixed for the length of a test, so their controls are off while
// one runs.
void SyncTestDialog::enableTestControls(pw::WinId dlg, bool enable) {
    for (int id : {kSyncItemSamplePosition, kSyncItemDmaBlock, kSyncItemPeriod})
        pw::enable_window(pw::dlg_item(dlg, id), enable);
}

// Fills the controls and hooks the two value buttons. window_ is stored last, so no progress is
// posted to a half-built dialog.
void SyncTestDialog::initialise(pw::WinId dlg) {
    period_ = kSyncPeriodStart;
    progress_.create(dlg, kSyncItemProgress, 0);
    for (auto [bar, item] : {std::pair{&sizeButton_, kSyncItemBufferSize}, std::pair{&countButton_, kSyncItemBufferCount}}) {
        // create has to come before the hook: it stores the control by which valueButtonProc tells
        // the buttons apart.
        if (!bar->create(dlg, item, -12)) continue;
        bar->showsNumber = true;
        bar->previous = pw::set_window_proc(bar->control, valueButtonProc);
    }
    centreWindow(pw::WinId{parent_}, dlg, 0);
    pw::set_dlg_item_text(dlg, kSyncItemDevice,
                          std::string(port_.aliasName, strnlen(port_.aliasName, sizeof port_.aliasName)));
    const pw::WinId track = pw::dlg_item(dlg, kSyncItemPeriod);
    // The trackbar takes both limits in one parameter, the minimum in the low word and the maximum
    // in the high word. The page size of 10 set below matches the step in syncTestPeriodAfter.
    pw::send_message(track, pw::Tbm::SetRange, 0, intptr_t((uint32_t(kSyncPeriodMax) << 16) | uint32_t(kSyncPeriodMin)));
    pw::send_message(track, pw::Tbm::SetTicFreq, 10, 0);
    pw::send_message(track, pw::Tbm::SetPageSize, 0, 10);
    pw::send_message(track, pw::Tbm::SetPos, 1, period_);
    pw::set_dlg_item_text(dlg, kSyncItemPeriodMin, periodText(texts_, texts_.text(72), kSyncPeriodMin));
    pw::set_dlg_item_text(dlg, kSyncItemPeriodMax, periodText(texts_, texts_.text(73), kSyncPeriodMax));
    showPeriod(dlg);
    pw::check_radio_button(dlg, kSyncItemSamplePosition, kSyncItemDmaBlock,
                           method_ == 0 ? kSyncItemSamplePosition : kSyncItemDmaBlock);
    pw::set_dlg_item_text(dlg, kSyncItemBufferLost, "0");
    pw::set_dlg_item_text(dlg, kSyncItemSyncLost, "0");
    pw::enable_window(pw::dlg_item(dlg, kSyncItemApply), false);
    window_.store(dlg.v);
}

// Everything the buffer-switch thread writes is cleared before startSyncTest, since reports may
// come in from then on; clearing afterwards could wipe out the first losses.
void SyncTestDialog::start(pw::WinId dlg) {
    pw::set_dlg_item_text(dlg, kSyncItemSyncLost, "0");
    pw::set_dlg_item_text(dlg, kSyncItemBufferLost, "0");
    shownSyncLost_ = shownBuffersLost_ = 0;
    frames_.store(0);
    syncLost_.store(0);
    buffersLost_.store(0);
    progress_.fraction = 0;
    // Rate times seconds, taken in 64 bits: 48000 and a period of 60 give 2,880,000 frames, so
    // 720,000 frames advanced fill a quarter of the bar.
    denominator_ = int64_t(rate_) * period_;
    enableTestControls(dlg, false);
    // Any result but 0 means no test is running: the controls come back on, and running_ stays
    // false so that nothing tries to finish it.
    if (startSyncTest(core_, texts_, dlg.v, kSyncTestNotifyMessage, method_, port_, period_, rate_, this) != 0) {
        enableTestControls(dlg, true);
        return;
    }
    pw::set_dlg_item_text(dlg, kSyncItemStart, texts_.text(39));
    running_ = true;
}

// Ends the test before the display is reset. The two loss counts stay on view until the next
// start.
void SyncTestDialog::finish(pw::WinId dlg) {
    finishSyncTest(core_, texts_, dlg.v);
    progress_.fraction = 0;
    if (progress_.control) pw::invalidate_rect(progress_.control, nullptr, false);
    running_ = false;
    pw::set_dlg_item_text(dlg, kSyncItemStart, texts_.text(38));
    enableTestControls(dlg, true);
}

void SyncTestDialog::takeProgress() {
    // Cleared before the counters are read. Cleared afterwards, it would hide a report that came
    // in between the two, which would post nothing and stay unshown until the next one.
    progressPosted_.store(false);
    const pw::WinId dlg{window_.load()};
    // A message still queued when the test ended is dropped here, so it can't fill the bar that
    // finish has just emptied.
    if (!running_ || !dlg) return;
    if (const int32_t lost = syncLost_.load(); lost != shownSyncLost_) {
        shownSyncLost_ = lost;
        pw::set_dlg_item_text(dlg, kSyncItemSyncLost, std::to_string(lost));
    }
    if (const int32_t lost = buffersLost_.load(); lost != shownBuffersLost_) {
        shownBuffersLost_ = lost;
        pw::set_dlg_item_text(dlg, kSyncItemBufferLost, std::to_string(lost));
    }
    progress_.fraction = denominator_ > 0 ? double(frames_.load()) / double(denominator_) : 0;
    if (progress_.control) pw::invalidate_rect(progress_.control, nullptr, false);
}

// The in-place editor of a value button, its top left corner on the button's.
void SyncTestDialog::edit(pw::WinId dlg, int item) {
    // editing_ holds the item id, so it both blocks a second editor and tells editorProc which
    // value it serves. A running test uses the port's values, so they can't be edited then.
    if (running_ || editing_) return;
    editing_ = item;
    // Both start equal: if the editor can't be shown, the assignment after it puts the same value
    // back.
    editStart_ = editValue_ = item == kSyncItemBufferSize ? size() : int32_t(port_.bufferCount);
    editorClosing_ = false;
    const int number = item == kSyncItemBufferSize ? kSyncEditorBufferSize : kSyncEditorBufferCount;
    texts_.dialog({}, dlg, number, editorProc, 0);
    if (item == kSyncItemBufferSize) setSize(editValue_);
    else port_.bufferCount = uint16_t(editValue_);
    editing_ = 0;
    sizeButton_.value = size();
    countButton_.value = port_.bufferCount;
    // Apply is on only while the port differs from the applied values, so editing a value back to
    // what it was switches it off again.
    pw::enable_window(pw::dlg_item(dlg, kSyncItemApply), size() != appliedSize_ || port_.bufferCount != appliedCount_);
    pw::invalidate_rect(pw::dlg_item(dlg, item), nullptr, false);
}

void SyncTestDialog::close(pw::WinId dlg, intptr_t result) {
    // Sent, not posted, so that finish has run before the window is given up and the bars are
    // destroyed.
    if (running_) pw::send_message(dlg, kSyncTestNotifyMessage, 0, 0);
    window_.store(0);
    // The buttons still exist here, so they get their own window procedures back before they are
    // destroyed with the dialog.
    for (BarMeter* b : {&progress_, &sizeButton_, &countButton_}) b->destroy();
    pw::end_dialog(dlg, result);
}

// Takes a double click to open the editor and passes everything else to the button's former
// procedure.
intptr_t SyncTestDialog::valueButtonProc(pw::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    SyncTestDialog* self = g_syncDialog;
    if (!self) return pw::default_window_proc(win, msg, wp, lp);
    BarMeter& bar = win == self->sizeButton_.control ? self->sizeButton_ : self->countButton_;
    const pw::WndProc previous = bar.previous;
    if (msg == pw::Msg::LButtonDblClk) {
        self->edit(bar.dialog, pw::dlg_ctrl_id(win));
        return 0;
    }
    return previous ? pw::call_window_proc(previous, win, msg, wp, lp) : pw::default_window_proc(win, msg, wp, lp);
}

// Serves both editors; editing_ picks the field and its limits. Outside an open edit it handles
// nothing.
intptr_t SyncTestDialog::editorProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t) {
    SyncTestDialog* self = g_syncDialog;
    if (!self || !self->editing_) return 0;
    const bool sizeField = self->editing_ == kSyncItemBufferSize;
    const int field = sizeField ? kSyncEditorBufferSizeField : kSyncEditorBufferCountField;
    // typing is true for each change of the text and false for the value finally kept.
    auto accepted = [sizeField](int64_t v, bool typing) {
        return sizeField ? acceptedBufferSize(v, typing) : acceptedBufferCount(v, typing);
    };
    // The one way to accept a value, reached by Ok, by loss of focus and by a click elsewhere.
    // Whichever comes first decides, and the messages that end_dialog sets off find editorClosing_
    // set.
    auto keep = [&](intptr_t result) {
        if (self->editorClosing_) return;
        self->editorClosing_ = true;
        self->editValue_ = accepted(readFieldNumber(pw::dlg_item_text(dlg, field).c_str()), false);
        pw::end_dialog(dlg, result);
    };
    switch (msg) {
    case pw::Msg::InitDialog: {
        const pw::Rect r = pw::window_rect(pw::dlg_item(pw::WinId{self->window_.load()}, self->editing_));
        moveWindowTo(dlg, r.left, r.top);
        pw::send_dlg_item_message(dlg, field, pw::Em::LimitText, 15, 0);
        pw::set_dlg_item_text(dlg, field, std::to_string(self->editValue_));
        // InitDialog answers 0 below because the focus is set here; 1 would let the system choose
        // the control.
        pw::set_focus(pw::dlg_item(dlg, field));
        if (g_testDialogResponder) g_testDialogResponder(dlg, sizeField ? kSyncEditorBufferSize : kSyncEditorBufferCount);
        return 0;
    }
    case pw::Msg::Activate:
        // A click outside the editor keeps its value.
        if ((wp & 0xFFFF) == pw::Wa::Inactive) keep(1);
        return 0;
    case pw::Msg::Command: {
        const int id = int(wp & 0xFFFF), code = int(wp >> 16);
        if (id == field) {
            if (self->editorClosing_) return 1;
            const std::string typed = pw::dlg_item_text(dlg, field);
            const int64_t read = readFieldNumber(typed.c_str());
            if (code == pw::En::SetFocus) {
                pw::set_dlg_item_text(dlg, field, std::to_string(self->editValue_));
            } else if (code == pw::En::Change) {
                // The field is rewritten only if the accepted number differs from the one read.
                // Setting the text raises Change again, and this comparison ends the round once
                // the number is accepted as it stands.
                if (const int32_t v = accepted(read, true); v != read) pw::set_dlg_item_text(dlg, field, std::to_string(v));
            } else if (code == pw::En::KillFocus) {
                keep(1);
            }
            return 1;
        }
        if (id == pw::Id::Ok) {
            keep(1);
            return 1;
        }
        if (id == pw::Id::Cancel) {
            // Set before end_dialog, so that the loss of focus can't run keep and replace the
            // restored start value with the typed one.
            self->editorClosing_ = true;
            self->editValue_ = self->editStart_;
            pw::end_dialog(dlg, 0);
            return 1;
        }
        return 0;
    }
    default: return 0;
    }
}

// Finds its object through g_syncDialog, not the window's user data, so it also works for messages
// that come before InitDialog.
intptr_t SyncTestDialog::proc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    SyncTestDialog* self = g_syncDialog;
    if (!self) return 0;
    switch (msg) {
    case pw::Msg::InitDialog:
        self->initialise(dlg);
        self->sizeButton_.value = self->size();
        self->countButton_.value = self->port_.bufferCount;
        if (g_testDialogResponder) g_testDialogResponder(dlg, kDialogSyncTest);
        return 1;
    case pw::Msg::DrawItem: {
        const auto* d = reinterpret_cast<const pw::DrawItemStruct*>(lp);
        if (!d) return 0;
        if (d->ctl_id == uint32_t(kSyncItemProgress)) self->progress_.draw(d->dc);
        else if (d->ctl_id == uint32_t(kSyncItemBufferSize)) self->sizeButton_.draw(d->dc);
        else if (d->ctl_id == uint32_t(kSyncItemBufferCount)) self->countButton_.draw(d->dc);
        else return 0;
        return 1;
    }
    case pw::Msg::HScroll: {
        if (pw::WinId{uint32_t(lp)} != pw::dlg_item(dlg, kSyncItemPeriod)) return 0;
        const uint16_t code = uint16_t(wp & 0xFFFF);
        // Only the two thumb codes carry a position in the high word; for the others the trackbar
        // itself is asked.
        const int32_t thumb = code == pw::Tb::ThumbTrack || code == pw::Tb::ThumbPosition
                                  ? int32_t(int16_t(wp >> 16))
                                  : int32_t(pw::send_dlg_item_message(dlg, kSyncItemPeriod, pw::Tbm::GetPos, 0, 0));
        self->period_ = syncTestPeriodAfter(self->period_, code, thumb);
        // For page steps the period is worked out here, so the trackbar is set to it to keep the
        // thumb and the text in agreement.
        if (code == pw::Tb::PageUp || code == pw::Tb::PageDown)
            pw::send_dlg_item_message(dlg, kSyncItemPeriod, pw::Tbm::SetPos, 1, self->period_);
        self->showPeriod(dlg);
        return 1;
    }
    case kSyncProgressMessage: self->takeProgress(); return 1;
    case kSyncTestNotifyMessage:
        // The test's end: its time is over, or Stop was pressed.
        if (!self->running_) return 0;
        self->finish(dlg);
        return 1;
    case pw::Msg::Help: return 1;   // no help file is delivered
    case pw::Msg::Command:
        switch (int(wp & 0xFFFF)) {
        case kSyncItemSamplePosition: self->method_ = 0; return 1;
        case kSyncItemDmaBlock: self->method_ = 1; return 1;
        case kSyncItemStart:
            if (self->running_) pw::send_message(dlg, kSyncTestNotifyMessage, 0, 0);
            else self->start(dlg);
            return 1;
        case kSyncItemApply:
            // The applied values are updated before the callback, so the port keeps them even if
            // it closes the dialog.
            self->appliedSize_ = self->size();
            self->appliedCount_ = self->port_.bufferCount;
            pw::enable_window(pw::dlg_item(dlg, kSyncItemApply), false);
            if (self->applied_) self->applied_();
            return 1;
        // Ok and Cancel differ only in the result. Neither applies anything: values changed since
        // the last Apply are dropped by restoreApplied in both cases.
        case pw::Id::Ok: self->close(dlg, 1); return 1;
        case pw::Id::Cancel: self->close(dlg, 0); return 1;
        default: return 0;
        }
    default: return 0;
    }
}

}  // namespace

intptr_t runSyncTestDialog(DriverCore& core, LanguageTexts& texts, uint32_t parent, int32_t syncChoice,
                           WavePortSettings& port, int32_t rate, std::function<void()> applied) {
    // A second call while the dialog is open is refused with 0, the same answer as Cancel.
    if (g_syncDialog) return 0;
    // Only bit 0 of the choice counts: 0 selects the sample position and 1 the DMA block, so 3
    // gives 1.
    SyncTestDialog d(core, texts, port, rate, syncChoice & 1);
    d.parent_ = parent;
    d.applied_ = std::move(applied);
    g_syncDialog = &d;
    const intptr_t result = texts.dialog({}, pw::WinId{parent}, kDialogSyncTest, SyncTestDialog::proc, 0);
    // A dialog that could not be shown or ended another way leaves no test behind.
    if (d.running_) finishSyncTest(core, texts, parent);
    // These repeat what close does and are harmless after it. g_syncDialog is cleared only after
    // the bars have unhooked the buttons, since valueButtonProc needs it to find their former
    // procedures.
    d.window_.store(0);
    for (BarMeter* b : {&d.progress_, &d.sizeButton_, &d.countButton_}) b->destroy();
    g_syncDialog = nullptr;
    d.restoreApplied();
    return result;
}

// Replaces the former responder for both dialogs and the value editors.
void setTestDialogResponder(std::function<void(pw::WinId, int)> responder) {
    g_testDialogResponder = std::move(responder);
}

// Replaces the former watcher. It is called on the thread that runs the detection, so the
// detection waits while it works.
void setDetectionSizeWatcher(std::function<void(int32_t, double)> watcher) {
    g_detectionSizeWatcher = std::move(watcher);
}
