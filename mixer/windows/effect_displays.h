#pragma once
// The text panels of an effect slot row. ORBFXDisplay serves a plug-in without an editor of
// its own: the program name (editable), the page and program numbers and three parameter
// columns of the current page, each of which a press selects and a vertical drag changes.
// ORBFXSmallDisplay serves a plug-in with its own editor: the program name and number only.
// Both read everything through the plug-in host, keep the texts they showed last and repaint
// only what changed. A panel holds a reference to the slot's plug-in, so that an unload
// elsewhere leaves it reading a closed plug-in (which the host answers as off), never freed
// memory. User-interface thread only.

#include <cstdint>
#include "framework/core/string.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/views/view.h"

class ANEffect;
class UTextEdit;

// What both panels keep: the plug-in (one reference), the name field and the texts and
// highlight last shown.
struct EffectPanelState {
    static constexpr int32_t kLines = 12;
    ANEffect* effect = nullptr;
    UTextEdit* nameEdit = nullptr;   // a subview of the panel
    int32_t shownMode = -1;
    int32_t shownColumn = -1;
    CmString lines[kLines];
    int32_t paints = 0;              // whole-panel paints of the panel's own

    // Whether the slot's plug-in is loaded, on and addressable by its host number.
    bool effectOn() const;
    const CmString& line(int32_t n) const { return lines[n < 0 || n >= kLines ? 0 : n]; }
};

class ORBFXDisplay : public UView {
    CM_DECLARE_CLASS(ORBFXDisplay, UView)
public:
    ORBFXDisplay();
    ORBFXDisplay(const URect& frame, ANEffect* effect);
    ORBFXDisplay(const ORBFXDisplay& other);
    ORBFXDisplay& operator=(const ORBFXDisplay&) = delete;
    // Leaves the program-name value and clears the plug-in's view link.
    ~ORBFXDisplay() override;

    // Rebuilds the texts from the plug-in: true when anything shown changed.
    bool refreshTexts();
    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;
    // A value of tag 0 changes nothing; anything else refreshes and draws when it changed.
    void update(CmObject* subject, int32_t code) override;

    const EffectPanelState& state() const { return state_; }

private:
    EffectPanelState state_;
};

class ORBFXSmallDisplay : public UView {
    CM_DECLARE_CLASS(ORBFXSmallDisplay, UView)
public:
    ORBFXSmallDisplay();
    ORBFXSmallDisplay(const URect& frame, ANEffect* effect);
    ORBFXSmallDisplay(const ORBFXSmallDisplay& other);
    ORBFXSmallDisplay& operator=(const ORBFXSmallDisplay&) = delete;
    ~ORBFXSmallDisplay() override;

    bool refreshTexts();
    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;
    void update(CmObject* subject, int32_t code) override;

    const EffectPanelState& state() const { return state_; }

private:
    EffectPanelState state_;
};

// A plug-in text through the host: the call writes into a zeroed buffer far longer than the
// protocol's lengths and the text is cut at `size` - 1 characters. The call's answer, or -1
// without a host.
intptr_t effect_text(int32_t serial, int32_t opcode, int32_t index, char* out, uint32_t size);
// The drag's fineness for a press `offset` pixels from the column's left edge: 1 at the edge,
// falling to 0.001 at the column's width.
float drag_fineness(int32_t offset, int32_t columnWidth);
// The value a vertical drag gives: start + fineness x (pressY - y) / 120 kept to 0..1.
float drag_value(float start, float fineness, int32_t pressY, int32_t y);
