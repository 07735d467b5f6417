#pragma once
// UTextView: a decoration that shows its name as a multi-line text, broken into lines at
// white space to fit its width (UTextLayout), each line aligned left, right or centred.

#include <cstdint>
#include "framework/ui/drawing/font.h"
#include "framework/ui/views/decor.h"

class UTextView : public UDecor {
    CM_DECLARE_CLASS(UTextView, UDecor)
public:
    // Empty frame, no text, the default font (the class factory).
    UTextView();
    // Alignment: 2 right, else 1 left, else centred. The font is face 1, size 12, plain,
    // black.
    UTextView(const URect& frame, const char* text, int alignment);
    UTextView(const UTextView& other);
    ~UTextView() override;

    // The text laid out in 0,0,width,height with the view's font and the default leading.
    bool drawContent(const URect& rect) override;
    // The new text shows on the next paint: the whole view is invalidated.
    void setName(const char* name) override;
    // Copies the font description into the view's font; nothing is redrawn.
    virtual void setFont(const UFont& font);

    const UFont& getFont() const { return font_; }
    int32_t getAlignment() const { return alignment_; }

private:
    UFont font_;
    int32_t alignment_;  // UTextLayout's alignment bits
};
