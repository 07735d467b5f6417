/*
 * Shows the audio inputs as rows of two and passes changes on to host_busses. The window's
 * constructor calls buildRows(), which stacks the rows in a container inside a scroll view and
 * fits the window's height to them. Each row owns the values of its switch and name fields, so a
 * change comes to ORBInputRow::update(), which calls the bus set and then notifies the input
 * parameter of the mixer channels. The window position lives in a file-wide variable and so
 * outlasts each window.
 */
#include "mixer/windows/input_window.h"

#include <algorithm>
#include <new>
#include "audio/system/host_busses.h"
#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/core/startup_hooks.h"
#include "framework/core/string.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/label.h"
#include "framework/ui/views/scroll_view.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/mixer_pictures.h"
#include "shell/windows/pointer.h"

CM_DEFINE_CLASS(ORBInputWindow, 0);
CM_DEFINE_CLASS(ORBInputRow, 0);

namespace {

constexpr int32_t kHeader = 18110, kRowBack = 18111, kPairSwitch = 18112;
constexpr int32_t kSwitchMode = 0x8001;   // toggles at the press
constexpr int32_t kVerticalScroll = 6;    // vertical bar, corner kept
constexpr int16_t kFollowWindow = 0xF00;  // keeps left and top, follows right and bottom
constexpr uint8_t kReturnKey = 4;
constexpr int32_t kBarRoomMetric = 6;

// Read by the constructor and written by moved(), so the next window opens where the last one was
// left.
UPoint gPosition(100, 100);

bool input_hooks()
{
    mixer_picture(kRowBack);
    mixer_picture(kPairSwitch);
    return true;
}
bool input_unhook() { return free_mixer_pictures(); }
// The rows need no hooks of their own, since the window's hooks fetch and free the pictures they
// use.
bool no_hook() { return true; }

FInitializer gInputInitializer(&input_hooks, "ORBInputWindow", nullptr);
FTerminator gInputTerminator(&input_unhook, "ORBInputWindow");
FInitializer gRowInitializer(&no_hook, "ORBInputRow", nullptr);
FTerminator gRowTerminator(&no_hook, "ORBInputRow");

// Hands a new view to its parent. Null passes through, so a failed allocation needs no check
// before the call, and a view the parent refuses is released here; callers test only the result.
template <class C>
C* put(UView* parent, C* view)
{
    if (view == nullptr) return nullptr;
    if (!parent->addSubview(view)) {
        view->release();
        return nullptr;
    }
    return view;
}

UFont row_font()
{
    UFont font = the_scheme != nullptr ? the_scheme->font(2) : UFont();
    font.setColor(UColor(1));
    return font;
}

// Falls back to 38 if the picture is missing or has no height, because rows are stacked and
// scrolled by this number and zero would put them all on top of each other.
int32_t row_height()
{
    UBitmap* back = mixer_picture(kRowBack);
    return back != nullptr && back->getHeight() > 0 ? back->getHeight() : 38;
}

}  // namespace

// ---- ORBInputRow

ORBInputRow::ORBInputRow() = default;

// Only the input number is copied; the switch and name field pointers stay null.
ORBInputRow::ORBInputRow(const ORBInputRow& other) : UImage(other), firstInput_(other.firstInput_) {}

ORBInputRow::ORBInputRow(const URect& frame, int32_t firstInput)
    : UImage(frame, mixer_picture(kRowBack)), firstInput_(firstInput)
{
    AHostBusses* busses = host_busses;
    switch_ = put(this, new (std::nothrow) USwitch(URect(149, 12, 185, 48), mixer_picture(kPairSwitch), kSwitchMode));
    if (switch_ != nullptr && switch_->getValue() != nullptr) {
        // Set before the row becomes the owner, so showing the present state is not taken for a
        // user's change that switches ports.
        switch_->getValue()->setValue(busses != nullptr && busses->isInputPortActive(firstInput) ? 1 : 0);
        switch_->getValue()->setOwner(this, kSwitchTag);
    }
    const UFont font = row_font();
    // With firstInput 4 the upper line, at 2, is input 4 and the lower one, at 21, is input 5.
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t input = firstInput + i, top = i == 0 ? 2 : 21;
        // Zeroed, so the name is an empty text when there is no bus set to fill it.
        char name[80] = {};
        if (busses != nullptr) busses->inputPortName(input, name, false);
        if (auto* label = put(this, new (std::nothrow) ULabel(URect(6, top, 147, top + 16), name, 1))) label->setFont(font);
        char user[80] = {};
        if (busses != nullptr) busses->inputUserName(input, user);
        auto* edit = put(this, new (std::nothrow) UTextEdit(URect(191, top, 370, top + 16), 1, user, nullptr, 0));
        if (edit == nullptr) continue;
        edit->setFont(font);
        edit->setBackground(UBrush(UColor(0)));
        edit->setStyle(1);
        if (edit->getValue() != nullptr) edit->getValue()->setOwner(this, i == 0 ? kFirstNameTag : kSecondNameTag);
        (i == 0 ? nameEdit1_ : nameEdit2_) = edit;
    }
}

void ORBInputRow::update(CmObject* subject, int32_t code)
{
    (void)code;
    AHostBusses* busses = host_busses;
    if (auto* value = dynamic_cast<UValue*>(subject); value != nullptr && busses != nullptr) {
        const int32_t tag = value->getTag();
        if (tag == kFirstNameTag || tag == kSecondNameTag) {
            CmString text;
            value->getText(text);
            // The second field's tag adds one to the row's first input: in the row of input 4 it
            // names input 5.
            busses->setInputUserName(firstInput_ + (tag == kSecondNameTag ? 1 : 0), text.text());
        } else if (tag == kSwitchTag && switch_ != nullptr && value == switch_->getValue()) {
            // Paired with end_wait() below; a return added in between would leave the wait open.
            begin_wait();
            if (value->getValue() != 0) busses->activateInputPair(firstInput_);
            else busses->deactivateInputPair(firstInput_, false);
            busses->applyPorts(false);
            // A refused change or a cancelled question shows the pair as it really is.
            value->setValue(busses->isInputPortActive(firstInput_) ? 1 : 0);
            // Bus levels and names again, and every channel's routing choices read anew.
            if (mixer_device != nullptr) mixer_device->applyBusses();
            end_wait();
        }
    }
    // The strips' input choices follow at once.
    if (ORBMixerDevice* device = mixer_device) {
        // Runs for every update, even one whose subject is no value. Missing channels and channels
        // without an input parameter are skipped.
        for (int32_t i = 0; i < device->getChannelCount(); ++i) {
            ORBChannel* channel = device->channel(i);
            // The qualified name calls CmObject's own changed() directly, past any override in
            // UValue.
            if (UValue* input = channel != nullptr ? channel->getParameter(kInputId) : nullptr) input->CmObject::changed(1);
        }
    }
}

// ---- ORBInputWindow

UPoint& ORBInputWindow::rememberedPosition() { return gPosition; }

// Without a scheme the scroll bar gets 18, which makes 372 + 18 = 390.
int32_t ORBInputWindow::contentWidth() { return kRowWidth + (the_scheme != nullptr ? the_scheme->metric(kBarRoomMetric) : 18); }

// The frame starts only as high as the header, and buildRows() sets the real height. The move
// comes before it because the height limit depends on the window's position, and show() comes last
// because moved() stores nothing until the window is shown.
ORBInputWindow::ORBInputWindow()
    : GEditor(URect(gPosition.x, gPosition.y, gPosition.x + contentWidth(), gPosition.y + kHeaderHeight), kStyle)
{
    setName("ORB Inputs");
    moveTo(gPosition);
    buildRows();
    show();
}

ORBInputWindow::ORBInputWindow(const ORBInputWindow& other) : GEditor(other), inputCount_(other.inputCount_) {}

void ORBInputWindow::buildRows()
{
    inputCount_ = host_busses != nullptr ? host_busses->inputPortCount() : 0;
    // Empties the window first, so a second call replaces the views instead of adding to them.
    // Each view is taken out before its reference is released.
    while (UView* v = getLastSubview()) {
        removeSubview(v);
        v->release();
    }
    const int32_t width = contentWidth(), rowHeight = row_height();
    // Eight inputs make 4 rows; at 38 each that is 152, or 180 with the header. The division
    // rounds down, so an odd last input gets no row.
    const int32_t rows = inputCount_ / 2, contentHeight = rows * rowHeight;
    put(this, new (std::nothrow) UImage(URect(0, 0, kRowWidth, kHeaderHeight), kHeader, 1, nullptr));
    auto* container = new (std::nothrow) UView(URect(0, 0, width, contentHeight), "");
    if (container != nullptr)
        for (int32_t i = 0; i < rows; ++i)
            put(container, new (std::nothrow) ORBInputRow(URect(0, i * rowHeight, kRowWidth, (i + 1) * rowHeight), 2 * i));
    UPoint size;
    getClientSize(size);
    if (auto* scroll = put(this, new (std::nothrow) UScrollView(URect(0, kHeaderHeight, size.x, size.y), kVerticalScroll, container))) {
        // One vertical scroll step moves by a whole row.
        scroll->setScrollUnits(0, rowHeight);
        scroll->setSizing(kFollowWindow);
    }
    // Least and greatest width are equal, so only the height can change, from the bare header up
    // to all rows.
    setSizeLimits(URect(width, kHeaderHeight, width, contentHeight + kHeaderHeight));
    int32_t height = contentHeight + kHeaderHeight;
    if (gDesktop != nullptr) {
        UPoint at;
        getPosition(at);
        // Stops at the bottom of the screen. With the window at 100 and the screen ending at 768,
        // a wanted height of 788 becomes 668, and the remaining rows are reached by scrolling.
        height = std::min(height, gDesktop->getScreenRect().bottom - at.y);
    }
    // Comes after the scroll view has its sizing flags, because that view was laid out for the old
    // client size and has to follow this change.
    setClientSize(UPoint(width, height));
}

void ORBInputWindow::moved()
{
    GEditor::moved();
    // Moves made before the window is shown, such as those during construction, must not replace
    // the remembered position.
    if (isShown()) getPosition(gPosition);
}

bool ORBInputWindow::keyDown(const UKeyStroke& key)
{
    // Only the low eight bits of the key code are compared. Any other key is reported as not
    // handled.
    if (uint8_t(key.code) == kReturnKey) {
        requestClose();
        return true;
    }
    return false;
}

// Keeps to one window while a desktop exists to search. A new window shows itself in its
// constructor; the result is null if memory runs out.
CmObject* open_inputs_window()
{
    if (gDesktop != nullptr) {
        if (UWindow* open = gDesktop->findWindowOfClass("ORBInputWindow")) {
            open->activate();
            return open;
        }
    }
    return new (std::nothrow) ORBInputWindow();
}
