#include "drivers/common/test_dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "drivers/common/driver_core.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/port_test_drive.h"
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
#include "platform/win/dialogs/dialog.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

std::function<void(pw::WinId, int)> g_testDialogResponder;
std::function<void(int32_t, double)> g_detectionSizeWatcher;

}  // namespace

// ---- the bar

bool BarMeter::create(pw::WinId dlg, int item, int fontHeight) {
    dialog = dlg;
    control = pw::dlg_item(dlg, item);
    if (!control) return false;
    white = gfx::brush_solid(gfx::rgb(255, 255, 255));
    red = gfx::brush_solid(gfx::rgb(255, 0, 0));
    if (fontHeight != 0) {
        gfx::FontDesc desc = gfx::font_desc("Arial", fontHeight, 400);
        desc.charset = 0;                 // ANSI
        desc.pitch_and_family = 0x2 | 0x20;   // variable pitch, Swiss family
        font = gfx::font_create(desc);
    }
    client = pw::client_rect(control);
    inner = {client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    return true;
}

void BarMeter::destroy() {
    for (gfx::GdiId* o : {&white, &red, &font})
        if (*o) {
            gfx::object_delete(*o);
            *o = {};
        }
    control = dialog = {};
}

void BarMeter::draw(gfx::DcId dc) {
    if (!dc) return;
    pw::Rect edge = client;
    gfx::draw_edge(dc, &edge, gfx::bdr::Sunken, gfx::bf::Rect);
    const int width = inner.right - inner.left;
    int redWidth = int(fraction * width);
    redWidth = std::clamp(redWidth, 0, std::max(width, 0));
    if (redWidth > 0) gfx::fill_rect(dc, {inner.left, inner.top, inner.left + redWidth, inner.bottom}, red);
    if (redWidth < width) gfx::fill_rect(dc, {inner.left + redWidth, inner.top, inner.right, inner.bottom}, white);
    if (!showsNumber) return;
    const gfx::GdiId oldFont = font ? gfx::select(dc, font) : gfx::GdiId{};
    const gfx::BkMode oldMode = gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
    const gfx::ColorRef oldColour = gfx::set_text_color(dc, gfx::rgb(0, 0, 0));
    const std::string text = std::to_string(value);
    gfx::Size size{};
    gfx::text_extent(dc, text, &size);
    const int edgeGap = numberInset ? 1 : 0;
    int x = inner.left + (width - size.cx) / 2, y = inner.top + ((inner.bottom - inner.top) - size.cy) / 2;
    if (size.cx > width) x = inner.left + edgeGap;
    if (size.cy > inner.bottom - inner.top) y = inner.top + edgeGap;
    gfx::text_out(dc, x, y, text);
    gfx::set_text_color(dc, oldColour);
    gfx::set_bk_mode(dc, oldMode);
    if (oldFont) gfx::select(dc, oldFont);
}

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
    if (!over) over = pw::desktop_window();
    const pw::Rect o = pw::window_rect(over), w = pw::window_rect(window);
    const int width = w.right - w.left, height = w.bottom - w.top;
    const int x = o.left + ((o.right - o.left) - width) / 2;
    const int y = o.top + ((o.bottom - o.top) - height) / 2 + shift;
    pw::move_window(window, x, y, width, height, true);
}

void moveWindowTo(pw::WinId window, int x, int y) {
    const pw::Rect w = pw::window_rect(window);
    pw::move_window(window, x, y, w.right - w.left, w.bottom - w.top, true);
}

void blitBitmap(gfx::DcId dc, gfx::GdiId bitmap, int x, int y) {
    if (!dc || !bitmap) return;
    const gfx::DcId memory = gfx::dc_memory(dc);
    if (!memory) return;
    gfx::set_map_mode(memory, gfx::kMapModeText);   // the only mapping mode there is
    const gfx::GdiId old = gfx::select(memory, bitmap);
    const gfx::Size size = gfx::bitmap_size(bitmap);
    gfx::bit_blt(dc, x, y, size.cx, size.cy, memory, 0, 0, gfx::rop::SrcCopy);
    if (old) gfx::select(memory, old);
    gfx::dc_delete(memory);
}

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

class DetectionDialog final : public PortTestDisplay {
public:
    DetectionDialog(DriverCore& core, LanguageTexts& texts, WavePortSettings& port, int32_t rate)
        : core_(core), texts_(texts), port_(port), rate_(rate), slot_(rateSlot(rate)) {
        kept_ = slot_ >= 0 ? port.bufferFrames[slot_] : 0;
    }

    void showDetectionSize(int32_t size) override {
        bar_.value = size;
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
    int32_t found_ = -1;
    bool running_ = false, ran_ = false;
    uint32_t parent_ = 0;
    BarMeter bar_;

private:
    int32_t portSize() const { return slot_ >= 0 ? port_.bufferFrames[slot_] : 0; }
    void start(pw::WinId dlg);
};

void DetectionDialog::start(pw::WinId dlg) {
    ran_ = true;
    bar_.base = 0;
    running_ = true;
    found_ = detectPortBufferSize(core_, texts_, dlg.v, port_, rate_, this);
    if (found_ == 0) kept_ = portSize();
    running_ = false;
    bar_.value = portSize();
    if (bar_.control) pw::invalidate_rect(bar_.control, nullptr, false);
    pw::post_message(dlg, pw::Msg::Command, pw::Id::Ok, 0);
}

intptr_t DetectionDialog::proc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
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
        switch (int(wp & 0xFFFF)) {
        case kDetectionCommandStart:
            if (!self->ran_) self->start(dlg);
            return 1;
        case pw::Id::Ok:
            self->bar_.destroy();
            pw::end_dialog(dlg, 1);
            return 1;
        default: return 0;
        }
    default: return 0;
    }
}

}  // namespace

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

void setTestDialogResponder(std::function<void(pw::WinId, int)> responder) {
    g_testDialogResponder = std::move(responder);
}

void setDetectionSizeWatcher(std::function<void(int32_t, double)> watcher) {
    g_detectionSizeWatcher = std::move(watcher);
}
