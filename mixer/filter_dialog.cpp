/*
 * Lists the discovered filters in a single window and lets the user switch each one on or off. The
 * dialog borrows the caller's vector of filters; a matrix definition turns row numbers into
 * entries of that vector, and the matrix view draws and clicks through it. Usage counts are taken
 * once at construction and then refreshed a few rows at a time from idle. Two file-wide variables
 * tie it together: the open dialog, which registers itself, and the frame that the next opening
 * uses. When the filters are freed, a hook makes the open dialog drop its pointers to them.
 */
#include "mixer/filter_dialog.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/audio_system_links.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/views/column_view.h"
#include "mixer/dx_filters.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_device.h"

CM_DEFINE_CLASS(AFXFilterMatrixDef, 0);
CM_DEFINE_CLASS(AFXFilterMatrix, 0);
CM_DEFINE_CLASS(AFXFilterDialog, 0);

namespace {

constexpr char kFilterDialogReturnKey = 4;   // special-key code
constexpr int32_t kFilterDialogLeftButton = 1;
constexpr int32_t kFilterDialogRightButton = 4;
constexpr int32_t kFilterDialogRowHeight = 16;
constexpr int32_t kFilterDialogFont = 0;

// Set near the end of the filter-list constructor and cleared by the destructor. Dialogs made by
// the default or copy constructor do not register here, so they leave the remembered frame alone.
AFXFilterDialog* gOpenFilterDialog = nullptr;

// The constant exists so that its initializer installs the hook during static initialization. The
// dialog does not own the filters, so it has to let go of them when they are freed.
const bool gFilterFreedHook = [] {
    dx_filters_freed = [] {
        if (gOpenFilterDialog != nullptr) gOpenFilterDialog->forgetFilters();
    };
    return true;
}();
URect gFilterDialogFrame(200, 200, 200 + 300, 200 + 400);

// A loaded effect that holds the filter: its list entry is a filter entry of that name (the
// entry keeps the first characters of a longer name).
bool filter_held_by(const ANEffect* effect, const FilterhostFilter* filter)
{
    if (effect == nullptr || effect_host == nullptr) return false;
    const PluginListEntry* e = effect_host->entry(effect->loadedKey, false);
    if (e == nullptr || e->kind != kDirectXPlugin) return false;
    // Case is ignored and the comparison stops at the characters an entry can keep. If the room
    // were 8 bytes, 7 characters would count: the entry "Reverb" matches only a filter of exactly
    // that name, while the full entry "ReverbX" also matches "ReverbXL".
    return strncasecmp(e->name, filter->name(), sizeof e->name - 1) == 0 &&
           (std::strlen(e->name) < sizeof e->name - 1 || std::strlen(filter->name()) >= sizeof e->name - 1);
}

// Both usage functions test this before they dereference effect_host and mixer_device.
bool filter_usage_counted() { return effect_host != nullptr && effect_host->scannedPluginCount() > 0 && mixer_device != nullptr; }

void draw_filter_box(UDrawPort& port, const URect& cell)
{
    control_scheme().drawFrame(port, cell, UScheme::kSunkenField, nullptr);
}

}  // namespace

// Each matching slot adds 1, so a filter loaded twice counts twice. The channel loop stops at the
// smaller of the mixer's channel count and kInsertChannels, and asks only for insert slot 0.
int32_t dx_filter_usage(const FilterhostFilter* filter)
{
    if (filter == nullptr || !filter_usage_counted()) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < kSendSlots + kMasterSlots; ++i) n += filter_held_by(effect_host->sendOrMasterEffect(i), filter);
    const int32_t channels = mixer_device->audioChannelCount();
    for (int32_t c = 0; c < channels && c < kInsertChannels; ++c) n += filter_held_by(effect_host->insertEffect(c, 0), filter);
    return n;
}

// Uses the same match and the same channel limits as the count. Numbers in the texts start at 1:
// send index 0 becomes "Channel FX 01", and channel index 4 becomes "Insert FX Channel 05, Slot
// 01".
std::vector<std::string> dx_filter_slots(const FilterhostFilter* filter)
{
    std::vector<std::string> out;
    if (filter == nullptr || !filter_usage_counted()) return out;
    char text[64];
    for (int32_t i = 0; i < kSendSlots; ++i)
        if (filter_held_by(effect_host->sendOrMasterEffect(i), filter)) {
            std::snprintf(text, sizeof text, "Channel FX %02d", i + 1);
            out.push_back(text);
        }
    for (int32_t i = 0; i < kMasterSlots; ++i)
        if (filter_held_by(effect_host->masterEffect(i), filter)) {
            std::snprintf(text, sizeof text, "Master FX %02d", i + 1);
            out.push_back(text);
        }
    const int32_t channels = mixer_device->audioChannelCount();
    for (int32_t c = 0; c < channels && c < kInsertChannels; ++c)
        if (filter_held_by(effect_host->insertEffect(c, 0), filter)) {
            std::snprintf(text, sizeof text, "Insert FX Channel %02d, Slot %02d", c + 1, 1);
            out.push_back(text);
        }
    return out;
}

// ---- AFXFilterMatrixDef

AFXFilterMatrixDef::AFXFilterMatrixDef() = default;

AFXFilterMatrixDef::AFXFilterMatrixDef(std::vector<FilterhostFilter*>* filters) : filters_(filters)
{
    // Counted up front so that the first drawing already shows the numbers; idle later redraws
    // only rows whose count differs.
    if (filters_ != nullptr)
        for (FilterhostFilter* f : *filters_) f->setUsageCount(dx_filter_usage(f));
    lastRow_ = filters_ != nullptr ? int32_t(filters_->size()) - 1 : -1;
    defaultTrue();
}

// The copy shares the same filter vector but starts without a view, so it redraws nothing until
// setView is called.
AFXFilterMatrixDef::AFXFilterMatrixDef(const AFXFilterMatrixDef& other)
    : UMatrixDef(other), filters_(other.filters_), lastRow_(other.lastRow_)
{
}

AFXFilterMatrixDef::~AFXFilterMatrixDef() = default;

FilterhostFilter* AFXFilterMatrixDef::filterAt(int32_t row) const
{
    // The vector is borrowed and can change size, so the row is checked against its present size
    // as well as lastRow_. After forgetFilters every row gives null.
    if (filters_ == nullptr || row < 0 || row > lastRow_ || size_t(row) >= filters_->size()) return nullptr;
    return (*filters_)[size_t(row)];
}

bool AFXFilterMatrixDef::drawCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row)
{
    const FilterhostFilter* f = filterAt(row);
    if (f == nullptr) return true;
    const UScheme& scheme = control_scheme();
    switch (columnId) {
    case 0:
        draw_filter_box(port, cell);
        if (f->use()) {
            port.setPenColor(0);
            // The check mark is drawn three times, each one pixel lower, to thicken it. In a cell
            // at 0,0 the first stroke runs 2,5 to 4,7 to 9,2 and the last 2,7 to 4,9 to 9,4.
            for (int32_t down = 0; down < 3; ++down) {
                port.moveTo(UPoint(cell.left + 2, cell.top + 5 + down));
                port.lineTo(UPoint(cell.left + 4, cell.top + 7 + down));
                port.lineTo(UPoint(cell.left + 9, cell.top + 2 + down));
            }
        }
        break;
    case 1:
        draw_filter_box(port, cell);
        if (f->usageCount() > 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", f->usageCount());
            port.setFont(scheme.font(kFilterDialogFont));
            port.drawStringInRect(text, cell, 0, 0);
        }
        break;
    case 2: {
        URect place = cell;
        place.left += 3;
        port.setFont(scheme.font(kFilterDialogFont));
        port.drawStringInRect(f->name(), place, UDrawDevice::kAlignLeft, 0);
        break;
    }
    default: break;
    }
    return true;
}

// The button value is compared for equality, so a combination of buttons does nothing. The left
// button acts only in column 0, the right one in any column.
bool AFXFilterMatrixDef::clickCell(UDrawPort&, const URect& cell, int32_t columnId, int32_t row, bool fromKeyboard)
{
    FilterhostFilter* f = filterAt(row);
    if (f == nullptr || fromKeyboard || the_controller == nullptr) return true;
    const int32_t buttons = the_controller->eventMouseButtons();
    if (buttons == kFilterDialogLeftButton && columnId == 0) {
        f->setUse(f->use() ? 0 : 1);
        // Needed here because the idle walk redraws a row for a changed usage count, not for a
        // changed switch.
        if (view_ != nullptr) view_->redrawRow(row);
    } else if (buttons == kFilterDialogRightButton) {
        const std::vector<std::string> slots = dx_filter_slots(f);
        if (slots.empty() || view_ == nullptr || view_->getMatrixClient() == nullptr) return true;
        auto* menu = new (std::nothrow) UMenu("");
        if (menu == nullptr) return true;
        for (const std::string& s : slots) menu->addItem(s.c_str());
        UPoint below(cell.left, cell.bottom);
        // The cell's lower-left corner is converted to screen coordinates so the menu opens below
        // the cell. The result of track is ignored, as the menu only informs.
        view_->getMatrixClient()->localToScreen(below);
        menu->track(below, 0, 0);
        menu->release();
    }
    return true;
}

// ---- AFXFilterMatrix

AFXFilterMatrix::AFXFilterMatrix() = default;

AFXFilterMatrix::AFXFilterMatrix(const URect& frame, AFXFilterMatrixDef* definition, UColumnList* columns)
    : UMatrixView(frame, short(UScrollView::kVerticalBar | UScrollView::kHeaderStrip), definition, columns)
{
}

AFXFilterMatrix::AFXFilterMatrix(const AFXFilterMatrix& other) : UMatrixView(other) {}

AFXFilterMatrix::~AFXFilterMatrix() = default;

// ---- AFXFilterDialog

AFXFilterDialog::AFXFilterDialog() = default;

AFXFilterDialog::AFXFilterDialog(const AFXFilterDialog& other) : GEditor(other) {}

AFXFilterDialog::AFXFilterDialog(std::vector<FilterhostFilter*>* filters)
    : GEditor(gFilterDialogFrame, kWindowStyle), filters_(filters)
{
    auto* columns = new (std::nothrow) UColumnList(3);
    if (columns != nullptr) {
        // The widths 14, 18 and 268 add up to 300, the width of the initial frame.
        columns->addColumn(14, "");
        columns->addColumn(18, "");
        columns->addColumn(268, "Plugin");
    }
    setName("DirectX PlugIns");
    definition_ = new (std::nothrow) AFXFilterMatrixDef(filters);
    UPoint client;
    getClientSize(client);
    if (definition_ != nullptr) matrix_ = new (std::nothrow) AFXFilterMatrix(URect(0, 0, client.x, client.y), definition_, columns);
    // Without a matrix nothing has taken over the definition and the columns, so they are given up
    // here.
    if (matrix_ == nullptr) {
        delete definition_;
        definition_ = nullptr;
        if (columns != nullptr) columns->release();
    } else {
        definition_->setView(matrix_);
        matrix_->setRowHeight(kFilterDialogRowHeight);
        matrix_->setRowCount(definition_->lastRow() + 1);
        matrix_->setSizing(int16_t(UView::kKeepTop));
        addSubview(matrix_);
    }
    // Must run while gFilterDialogFrame still holds the frame asked for. If 300 by 400 was asked
    // for and the window came out 308 by 427, the decoration is 8 by 27.
    decoration_ = UPoint(getFrame().width() - gFilterDialogFrame.width(), getFrame().height() - gFilterDialogFrame.height());
    const int32_t width = getFrame().width();
    // Equal lower and upper widths leave only the height adjustable.
    setSizeLimits(URect(width, kMinHeight, width, kMaxHeight));
    addToIdleViews();
    // Registered only once the decoration is known, because from here on moves and resizes
    // overwrite the remembered frame.
    gOpenFilterDialog = this;
    show();
}

AFXFilterDialog::~AFXFilterDialog()
{
    if (gOpenFilterDialog != this) return;
    remember();
    gOpenFilterDialog = nullptr;
}

void AFXFilterDialog::remember()
{
    // As the window is made: the frame's top-left corner and the client's size.
    // The frame's top-left corner and its size less the decoration the window was made with.
    const URect& frame = getFrame();
    const int32_t width = frame.width() - decoration_.x;
    const int32_t height = frame.height() - decoration_.y;
    // Storing the full frame would make the window grow by its decoration at each opening. With a
    // decoration of 8 by 27, a frame of 308 by 527 at 50,60 is kept as 50,60,350,560. An empty or
    // negative size leaves the old value.
    if (width > 0 && height > 0) gFilterDialogFrame = URect(frame.left, frame.top, frame.left + width, frame.top + height);
}

// Each count visits all the slots, so the work is spread out: 25 rows take three calls, covering 0
// to 9, 10 to 19 and 20 to 24, after which walk_ returns to 0.
bool AFXFilterDialog::idle()
{
    if (definition_ == nullptr) return true;
    const int32_t rows = definition_->lastRow() + 1;
    for (int32_t n = 0; n < kRowsPerIdle && walk_ < rows; ++n, ++walk_) {
        FilterhostFilter* f = definition_->filterAt(walk_);
        if (f == nullptr) continue;
        const int32_t count = dx_filter_usage(f);
        if (count == f->usageCount()) continue;
        f->setUsageCount(count);
        if (matrix_ != nullptr) matrix_->redrawRow(walk_);
    }
    if (walk_ >= rows) walk_ = 0;
    return true;
}

void AFXFilterDialog::moved()
{
    // The base class handles the move first, and the frame is read afterwards.
    GEditor::moved();
    if (gOpenFilterDialog == this) remember();
}

bool AFXFilterDialog::parentResized(const URect& oldBounds)
{
    const bool done = GEditor::parentResized(oldBounds);
    if (gOpenFilterDialog == this) remember();
    return done;
}

bool AFXFilterDialog::keyDown(const UKeyStroke& key)
{
    if (key.code != kFilterDialogReturnKey) return GEditor::keyDown(key);
    requestClose();
    return true;
}

// Touches no filter, only the pointers and the row count. The window stays open with no rows, and
// idle then finds nothing to walk.
void AFXFilterDialog::forgetFilters()
{
    filters_ = nullptr;
    walk_ = 0;
    if (definition_ != nullptr) definition_->forgetFilters();
    if (matrix_ != nullptr) matrix_->setRowCount(0);
}

AFXFilterDialog* AFXFilterDialog::open() { return gOpenFilterDialog; }

URect AFXFilterDialog::rememberedFrame() { return gFilterDialogFrame; }

// Takes effect at the next opening; a dialog that is already open replaces it when it is moved,
// resized or destroyed.
void AFXFilterDialog::setRememberedFrame(const URect& frame) { gFilterDialogFrame = frame; }

int32_t dx_open_filter_dialog(std::vector<FilterhostFilter*>* filters)
{
    if (dx_filter_count() == 0 || filters == nullptr || filters->empty()) {
        if (audio_system_links.show_warning != nullptr) audio_system_links.show_warning("No DirectX Plugin found.");
        return 0;
    }
    // An open dialog is only brought forward and keeps the vector it was made with; the one passed
    // in is not used.
    if (gOpenFilterDialog != nullptr) {
        gOpenFilterDialog->activate();
        return 1;
    }
    // The pointer is not kept here because the constructor registers the dialog and shows it. A
    // failed allocation gives 0.
    return new (std::nothrow) AFXFilterDialog(filters) != nullptr ? 1 : 0;
}
