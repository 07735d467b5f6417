#pragma once
// Progress of a long task. UProgressIntValue is an integer value that tells its dependents
// only when the whole-number percentage of its range changes, so a bar over 0..100000 is
// redrawn about a hundred times on its way, whatever the number of steps. UProgressBar draws
// such a value (made by the bar itself) as a filled bar with an optional text and the
// percentage. User-interface thread only.

#include <cstdint>
#include "framework/core/string.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/values/int_value.h"

class UProgressIntValue : public UIntValue {
    CM_DECLARE_CLASS(UProgressIntValue, UIntValue)
public:
    // 0..1, percentage 0. With refresh set, every change of the percentage calls the
    // controller's refresh hook.
    explicit UProgressIntValue(bool refresh = true);
    UProgressIntValue(const UProgressIntValue& other);
    ~UProgressIntValue() override;

    // The same percentage as stored: the value is stored as given, unclamped and silently.
    // Another percentage: stored, then the ordinary clamped and notified setting.
    void setValue(int32_t value) override;

    int32_t getPercent() const { return percent_; }
    bool getRefresh() const { return refresh_; }
    void setRefresh(bool refresh) { refresh_ = refresh; }

    // (value - min) x 100 / (max - min), truncated and in 64 bits; 0 for an empty range and
    // for a value below the minimum.
    static int32_t percentOf(int64_t value, int64_t min, int64_t max);

private:
    int32_t percent_;
    bool refresh_;
};

class UProgressBar : public UControl {
    CM_DECLARE_CLASS(UProgressBar, UControl)
public:
    static constexpr int32_t kBevel = 0x1;      // bounds 2 pixels inside, a bevel around them
    static constexpr int32_t kNoPercent = 0x2;  // no percentage text
    static constexpr int32_t kNoRefresh = 0x4;  // the value's refresh switch is off

    UProgressBar();
    // Its own progress value (refresh on unless kNoRefresh), no text, the scheme's colours
    // and font.
    UProgressBar(const URect& frame, int flags);
    UProgressBar(const UProgressBar& other);
    ~UProgressBar() override;

    // Bar colour: system colour 17; background: the scheme's colour 8; font: the scheme's
    // font 4 in its colour 9. Then the bounds from the frame. True.
    bool initialize() override;
    // The background right of the split, the bar left of it, then the text and percentage
    // centred. Nothing for an empty range. True.
    bool draw(const URect& rect) override;
    // With kBevel the scheme's sunken bevel around the bounds grown by 2. True.
    bool drawContent(const URect& rect) override;
    // Draws at once when shown, never deferred. True.
    bool refresh(const URect& rect) override;
    void boundsFromFrame() override;
    virtual void setFont(const UFont& font);

    // Null removes the text. An attached bar redraws whole.
    void setText(const char* text);
    // Each answers the value's refresh switch afterwards (on exactly when kNoRefresh is clear).
    bool setFlags(int32_t flags);
    bool addFlags(int32_t flags);
    bool clearFlags(int32_t flags);
    // Copied in; nothing is redrawn.
    void setBarColor(const UColor& color);
    void setBackgroundColor(const UColor& color);
    void setTextColor(const UColor& color);

    int32_t getFlags() const { return flags_; }
    const CmString* getText() const { return text_; }
    const UColor& getBarColor() const { return barColor_; }
    const UColor& getBackgroundColor() const { return backgroundColor_; }
    const UFont& getFont() const { return font_; }
    UProgressIntValue* progressValue() const;
    // The text drawn in the bar: the bar's text and " (p %)", or "p %" alone, or the text
    // alone with kNoPercent; empty when there is neither.
    CmString caption() const;

private:
    bool applyRefreshSwitch();

    UColor barColor_;
    UColor backgroundColor_;
    UFont font_;
    int32_t flags_;
    CmString* text_;  // owned; null when there is none
};
