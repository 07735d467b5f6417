/*
 * Shows an effect slot's plug-in as text and turns presses and drags into calls on the plug-in
 * host. refreshTexts asks the host for all texts, compares them with the ones kept in
 * EffectPanelState and reports whether anything differs; update and the drag loop draw only on a
 * true answer. draw itself paints from the kept lines, so a refresh has to come before it. Both
 * panels share the helpers for the name field, the slot colour and the reference to the plug-in,
 * which is taken in the constructor and given back by leave_effect.
 */
#include "mixer/windows/effect_displays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "mixer/container_value.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/mixer_device.h"

CM_DEFINE_CLASS(ORBFXDisplay, 0);
CM_DEFINE_CLASS(ORBFXSmallDisplay, 0);

namespace {

constexpr int32_t kSlotFont = 2;
// Colour numbers for mixerColor; slots take them in turn and start again after four.
constexpr int32_t kSlotColours[4] = {15, 18, 12, 24};
constexpr const char kBlanks29[] = "                             ";
constexpr const char kBlanks13[] = "             ";
constexpr uint32_t kTextRoom = 256;   // what a panel keeps of one plug-in text

// The panels need nothing loaded or freed, but both classes still register a pair of hooks.
bool no_hook() { return true; }
FInitializer gDisplayInitializer(&no_hook, "ORBFXDisplay", nullptr);
FTerminator gDisplayTerminator(&no_hook, "ORBFXDisplay");
FInitializer gSmallInitializer(&no_hook, "ORBFXSmallDisplay", nullptr);
FTerminator gSmallTerminator(&no_hook, "ORBFXSmallDisplay");

// Answers -1 without a host, a number effectOn would count as off.
int32_t serial_of(ANEffect* effect) { return effect_host != nullptr ? effect_host->effectSerial(effect) : -1; }

UFont slot_font(ANEffect* effect)
{
    UFont font = the_scheme != nullptr ? the_scheme->font(kSlotFont) : UFont();
    const int32_t slot = effect != nullptr ? effect->slotIndex : 0;
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder. Slot 5 gives entry 1, colour 18; slot -1 gives entry 3, colour 24.
    const int32_t entry = kSlotColours[((slot % 4) + 4) % 4];
    if (mixer_device != nullptr) {
        // The colour is packed with its first component in the low byte. Multiplying by 257
        // stretches 8 bits over 16 exactly: 0 stays 0 and 255 becomes 65535. Without a mixer
        // device the font keeps the colour it came with.
        const uint32_t c = mixer_device->mixerColor(entry);
        font.setColor(UColor(int(c & 0xFF) * 257, int((c >> 8) & 0xFF) * 257, int((c >> 16) & 0xFF) * 257));
    }
    return font;
}

// The program name value of the slot (tag 3 of its value container), or none.
UValue* name_value(ANEffect* effect)
{
    return effect != nullptr && effect->valueContainer != nullptr
               ? effect->valueContainer->valueForTag(ORBContainerValue::kNameTag)
               : nullptr;
}

// The panel's name field over the program-name value, and the panel a dependent of it.
void make_name_edit(UView* panel, EffectPanelState& s, int32_t width)
{
    UValue* value = name_value(s.effect);
    // The field ends at y 11, the same limit below which ORBFXDisplay::mouseDown hands a press to
    // the view. It is made even when the slot has no name value.
    s.nameEdit = new (std::nothrow) UTextEdit(URect(2, 0, width, 11), 1, value, nullptr, 0);
    if (s.nameEdit == nullptr) return;
    s.nameEdit->setBackground(UBrush(UColor(0)));
    s.nameEdit->setFont(slot_font(s.effect));
    s.nameEdit->setStyle(1);
    if (value != nullptr) value->addDependent(panel);
    if (!panel->addSubview(s.nameEdit)) {
        s.nameEdit->release();
        s.nameEdit = nullptr;
    }
}

void leave_effect(UView* panel, EffectPanelState& s)
{
    // Done while the plug-in is still held, since the name value comes from its container. Copies
    // and default-made panels have neither a field nor a plug-in, and pass through untouched.
    if (s.nameEdit != nullptr && s.nameEdit->getValue() != nullptr) s.nameEdit->getValue()->removeDependent(panel);
    if (s.effect != nullptr) {
        // Cleared without asking who set it. ORBFXRack::build therefore sets the link to itself
        // after the old panel has gone.
        s.effect->parameterView = nullptr;
        s.effect->release();
        s.effect = nullptr;
    }
}

// Copies the fresh lines over the shown ones; true when any differed.
bool take_lines(EffectPanelState& s, CmString* fresh, int32_t count)
{
    // Goes on after the first difference, because every line must be brought up to date. The
    // caller keeps count within kLines.
    bool changed = false;
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(fresh[i].getText(), s.lines[i].getText()) == 0) continue;
        s.lines[i].assign(fresh[i].getText());
        changed = true;
    }
    return changed;
}

// The name field shows line 0 (no user change: the plug-in has the name already).
void show_name(EffectPanelState& s)
{
    // Runs after the fresh lines have been stored. The panel is a dependent of this value, so a
    // notice that comes back through update then finds nothing changed and stops there. The
    // comparison also spares a setText with the same name.
    if (s.nameEdit == nullptr) return;
    if (UValue* v = s.nameEdit->getValue()) {
        CmString now;
        v->getText(now);
        if (std::strcmp(now.getText(), s.lines[0].getText()) != 0) v->setText(s.lines[0].getText());
    }
}

std::string with_blanks(const char* text, const char* blanks) { return std::string(text) + blanks; }

void draw_line(UDrawPort& port, const CmString& text, int32_t x, int32_t y)
{
    port.drawString(text.getText(), UPoint(x, y));
}

}  // namespace

bool EffectPanelState::effectOn() const
{
    // A true answer also proves that effect_host and the plug-in are not null, which is why the
    // callers use both without testing again. Serial numbers of zero and below count as off.
    return effect_host != nullptr && effect != nullptr && effect_host->isEffectActive(effect) &&
           effect_host->effectSerial(effect) > 0;
}

intptr_t effect_text(int32_t serial, int32_t opcode, int32_t index, char* out, uint32_t size)
{
    if (out == nullptr || size == 0) return -1;
    out[0] = 0;
    if (effect_host == nullptr) return -1;
    // The protocol's texts are 9 to 64 bytes; plug-ins that write past them land in zeroes.
    char room[1024] = {};
    // The host's answer is passed on but does not decide the copy: whatever text stands in the
    // buffer reaches the caller even when the answer is negative.
    const intptr_t answer = effect_host->dispatchBySerial(serial, opcode, index, 0, room);
    // Ends the text for strlen even if the plug-in filled the whole buffer.
    room[sizeof room - 1] = 0;
    // One byte is kept for the terminator, so the panels' 256 bytes hold at most 255 characters.
    const size_t n = std::min<size_t>(std::strlen(room), size - 1);
    std::memcpy(out, room, n);
    out[n] = 0;
    return answer;
}

float drag_fineness(int32_t offset, int32_t columnWidth)
{
    // A width of zero or less would make the division below meaningless, so it gives the finest
    // step.
    if (columnWidth <= 0) return 0.001f;
    // The offset counts by its distance and is capped at the width: 15 of 60 pixels gives 0.75,
    // while 70 of 60 gives 0 and is raised to 0.001.
    const float f = 1.0f - float(std::min(std::abs(offset), columnWidth)) / float(columnWidth);
    return f <= 0.001f ? 0.001f : f;
}

float drag_value(float start, float fineness, int32_t pressY, int32_t y)
{
    // Screen y grows downwards, so moving up raises the value. From 0.5 with fineness 0.75, a drag
    // of 40 pixels up adds 0.25 and gives 0.75. At fineness 1 the full range takes 120 pixels.
    return std::clamp(start + fineness * float(pressY - y) / 120.0f, 0.0f, 1.0f);
}

// ---- ORBFXDisplay

ORBFXDisplay::ORBFXDisplay() = default;

// The kept state is left at its defaults. The copy holds no plug-in, so it owes no release and
// shows as off.
ORBFXDisplay::ORBFXDisplay(const ORBFXDisplay& other) : UView(other) {}

ORBFXDisplay::ORBFXDisplay(const URect& frame, ANEffect* effect) : UView(frame, nullptr)
{
    state_.effect = effect;
    if (effect != nullptr) effect->addRef();
    // The field must exist before the first refresh, which writes the program name into it.
    make_name_edit(this, state_, frame.width());
    refreshTexts();
}

ORBFXDisplay::~ORBFXDisplay() { leave_effect(this, state_); }

bool ORBFXDisplay::refreshTexts()
{
    EffectPanelState& s = state_;
    CmString fresh[EffectPanelState::kLines];
    // These stay at -1 while the slot is off, so switching on or off also counts as a change of
    // highlight.
    int32_t mode = -1, column = -1;
    if (!s.effectOn()) {
        for (CmString& l : fresh) l.assign(kBlanks29);
    } else {
        for (int32_t i = 1; i < EffectPanelState::kLines; ++i) fresh[i].assign(kBlanks29);
        const int32_t serial = serial_of(s.effect);
        char text[kTextRoom];
        if (effect_text(serial, plugOpGetProgramName, 0, text, sizeof text) >= 0) fresh[0].assign(text);
        // A negative selection is read as the first parameter, here and in mouseDown.
        const int32_t selected = std::max(0, effect_host->selectedParameter(s.effect));
        const int32_t count = effect_host->parameterCount(s.effect);
        // Pages hold three parameters and the division drops the rest: parameter 7 is on the page
        // starting at 6, shown as PAGE 3, in column 1.
        const int32_t pageStart = selected / 3 * 3;
        char number[48];
        std::snprintf(number, sizeof number, "PAGE %d", selected / 3 + 1);
        fresh[1].assign(with_blanks(number, "    ").c_str());
        std::snprintf(number, sizeof number, "PROG %lld", static_cast<long long>(effect_host->currentProgram(s.effect)) + 1);
        fresh[2].assign(with_blanks(number, "    ").c_str());
        // The last page may be short. With 7 parameters and number 6 selected, one column is
        // filled and the others keep their blanks.
        for (int32_t k = 0; k < 3 && pageStart + k < count; ++k) {
            const int32_t p = pageStart + k;
            const int32_t ops[3] = {plugOpGetParamName, plugOpGetParamDisplay, plugOpGetParamLabel};
            for (int32_t j = 0; j < 3; ++j) {
                effect_text(serial, ops[j], p, text, sizeof text);
                fresh[3 + 3 * k + j].assign(with_blanks(text, kBlanks13).c_str());
            }
        }
        mode = effect_host->effectMode(s.effect);
        column = selected % 3;
    }
    bool changed = take_lines(s, fresh, EffectPanelState::kLines);
    // A highlight can move while all the texts stay equal, for example when another mode is
    // chosen, so it is compared separately.
    if (mode != s.shownMode || column != s.shownColumn) {
        s.shownMode = mode;
        s.shownColumn = column;
        changed = true;
    }
    if (changed) show_name(s);
    return changed;
}

bool ORBFXDisplay::draw(const URect& rect)
{
    UView::draw(rect);
    EffectPanelState& s = state_;
    ++s.paints;
    UDrawPort port(this);
    port.setFillColor(0);
    if (!s.effectOn()) {
        port.fillRect(getLocalBounds());
        return true;
    }
    UFont font = slot_font(s.effect);
    font.setBackgroundMode(1);
    port.setFont(font);
    auto pen = [&port](bool lit) { port.setPenColor(lit ? 1 : 0); };
    // Each frame is drawn lit or in colour 0, so the highlight of the former mode is painted over.
    // Mode 1 lights the page box, 0 the program box and 2 the selected column.
    pen(s.shownMode == 1);
    draw_line(port, s.lines[1], 2, 20);
    port.frameRect(URect(0, 11, 59, 21));
    pen(s.shownMode == 0);
    draw_line(port, s.lines[2], 122, 20);
    port.frameRect(URect(120, 11, 179, 21));
    URect saved;
    port.getClipRect(saved);
    for (int32_t k = 0; k < 3; ++k) {
        const URect box(60 * k, 22, 60 * k + 59, 55);
        // Long plug-in texts are cut at the column's edge. The saved clip comes back after the
        // frame is drawn, so it does not narrow the next column.
        port.setClipRect(box);
        draw_line(port, s.lines[3 + 3 * k], 2 + 60 * k, 31);
        draw_line(port, s.lines[4 + 3 * k], 2 + 60 * k, 42);
        draw_line(port, s.lines[5 + 3 * k], 2 + 60 * k, 53);
        pen(s.shownMode == 2 && s.shownColumn == k);
        port.frameRect(box);
        port.setClipRect(saved);
    }
    return true;
}

bool ORBFXDisplay::mouseDown(const UPoint& point)
{
    EffectPanelState& s = state_;
    if (!s.effectOn()) return true;
    // Three bands: the name field down to y 10, the page and program boxes from 11 to 22, the
    // parameter columns below. In the middle band a press with x from 60 to 120 does nothing.
    if (point.y < 11) {
        UView::mouseDown(point);
    } else if (point.y <= 22) {
        if (point.x < 60) effect_host->setEffectMode(s.effect, 1);
        else if (point.x > 120) effect_host->setEffectMode(s.effect, 0);
    } else {
        // At least 1, so the column limits and the fineness still work in a very narrow panel.
        const int32_t columnWidth = std::max(1, getWidth() / 3);
        const int32_t column = point.x >= 2 * columnWidth ? 2 : point.x >= columnWidth ? 1 : 0;
        // The pressed column on the current page: with parameter 7 selected, a press in column 2
        // gives 6 + 2 = 8.
        const int32_t param = std::max(0, effect_host->selectedParameter(s.effect)) / 3 * 3 + column;
        effect_host->setEffectMode(s.effect, 2);
        effect_host->selectParameter(s.effect, param);
        const float start = effect_host->getParameter(s.effect, param);
        const float fineness = drag_fineness(point.x - (param % 3) * columnWidth, columnWidth);
        int32_t lastY = point.y;
        // Stays in this call until the button is up, handing events on meanwhile. Those events can
        // change the slot, hence the effectOn test in the loop.
        while (getMouseButtons() != 0 && the_controller != nullptr && the_controller->processNextEvent()) {
            const UPoint at = getMouseLocal();
            if (at.y == lastY) continue;
            if (!s.effectOn()) break;   // unloaded or switched off by what the events did
            // Computed from the press and not from the last step, so rounding does not add up and
            // returning to the press height restores the starting value.
            const float next = drag_value(start, fineness, point.y, at.y);
            if (next != effect_host->getParameter(s.effect, param)) {
                effect_host->setParameter(s.effect, param, next);
                refreshTexts();
                draw(getLocalBounds());
            }
            lastY = at.y;
        }
    }
    // In a rack row the parent is the rack, whose update brings the mode switches and the knob
    // into line with what the press changed.
    if (getParent() != nullptr) getParent()->update(this, 1);
    return true;
}

void ORBFXDisplay::update(CmObject* subject, int32_t code)
{
    (void)code;
    if (auto* v = dynamic_cast<UValue*>(subject); v != nullptr && v->getTag() == 0) return;
    if (refreshTexts()) draw(getLocalBounds());
}

// ---- ORBFXSmallDisplay

ORBFXSmallDisplay::ORBFXSmallDisplay() = default;

ORBFXSmallDisplay::ORBFXSmallDisplay(const ORBFXSmallDisplay& other) : UView(other) {}

ORBFXSmallDisplay::ORBFXSmallDisplay(const URect& frame, ANEffect* effect) : UView(frame, nullptr)
{
    state_.effect = effect;
    if (effect != nullptr) effect->addRef();
    // Starting from blanks means that a slot which is off counts as unchanged on the first
    // refresh.
    state_.lines[0].assign(kBlanks29);
    state_.lines[1].assign(kBlanks29);
    make_name_edit(this, state_, frame.width());
    refreshTexts();
}

ORBFXSmallDisplay::~ORBFXSmallDisplay() { leave_effect(this, state_); }

bool ORBFXSmallDisplay::refreshTexts()
{
    EffectPanelState& s = state_;
    CmString fresh[2];
    fresh[0].assign(kBlanks29);
    fresh[1].assign(kBlanks29);
    // Uses two of the kept lines; the shown mode and column stay at -1, as this panel has no
    // highlight.
    if (s.effectOn()) {
        char text[kTextRoom];
        if (effect_text(serial_of(s.effect), plugOpGetProgramName, 0, text, sizeof text) >= 0) fresh[0].assign(text);
        char number[48];
        std::snprintf(number, sizeof number, "PROG %lld  ", static_cast<long long>(effect_host->currentProgram(s.effect)) + 1);
        fresh[1].assign(number);
    }
    const bool changed = take_lines(s, fresh, 2);
    if (changed) show_name(s);
    return changed;
}

bool ORBFXSmallDisplay::draw(const URect& rect)
{
    UView::draw(rect);
    EffectPanelState& s = state_;
    ++s.paints;
    UDrawPort port(this);
    port.setFillColor(0);
    if (!s.effectOn()) {
        port.fillRect(getLocalBounds());
        return true;
    }
    UFont font = slot_font(s.effect);
    font.setBackgroundMode(1);
    port.setFont(font);
    draw_line(port, s.lines[1], 2, 21);
    return true;
}

bool ORBFXSmallDisplay::mouseDown(const UPoint& point)
{
    if (state_.effectOn() && point.y < 14) {
        UView::mouseDown(point);
        // The panel passes itself as the subject. It is not a UValue, so the tag test lets it
        // through and the texts are read again.
        update(this, 1);
    }
    return true;
}

void ORBFXSmallDisplay::update(CmObject* subject, int32_t code)
{
    (void)code;
    if (auto* v = dynamic_cast<UValue*>(subject); v != nullptr && v->getTag() == 0) return;
    if (refreshTexts()) draw(getLocalBounds());
}
