#pragma once
// ULabel: the static text of dialogs and panels. The text is the view's name; the label
// draws it in its own font, placed in its frame by an alignment code of the draw port's
// text-in-rectangle operation: low byte 1 left, 2 right, anything else centred; 0x100 top,
// 0x200 bottom, neither vertically centred.

#include <cstdint>
#include "framework/ui/views/decor.h"
#include "framework/ui/drawing/font.h"

class ULabel : public UDecor {
    CM_DECLARE_CLASS(ULabel, UDecor)
public:
    // Empty frame, no text, the default font, alignment 0 (the class factory).
    ULabel();
    // The font is the scheme's font 1 in the scheme's colour 13.
    ULabel(const URect& frame, const char* text, int alignment);
    ULabel(const ULabel& other);
    ~ULabel() override;

    // The name in 0,0,frame width,frame height with the alignment and no margin; true.
    bool drawContent(const URect& rect) override;
    // The new text shows on the next paint: the whole label is invalidated.
    void setName(const char* name) override;
    // Copies every attribute of the font; nothing is redrawn.
    virtual void setFont(const UFont& font);

    const UFont& getFont() const { return font_; }
    int32_t getAlignment() const { return alignment_; }

private:
    UFont font_;
    int32_t alignment_;
};
