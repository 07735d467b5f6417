#pragma once
// Bitmap resources of the toolkit's tests and of the test editor library, drawn by
// kit_test_art at build time: numbers and sizes in pixels (strips hold their images one
// below the other unless stated otherwise).

#include <cstdint>

namespace kit_test_art {

inline constexpr int32_t kBackground = 100;      // 548 x 242, the test editor's picture
inline constexpr int32_t kKnobBack = 101;        // 40 x 40, a disc on the key colour
inline constexpr int32_t kKnobHandle = 102;      // 8 x 8, a red dot on the key colour
inline constexpr int32_t kFilmKnob = 103;        // 8 images of 32 x 32
inline constexpr int32_t kSwitch = 104;          // 3 images of 20 x 20
inline constexpr int32_t kRocker = 105;          // 3 images of 30 x 15
inline constexpr int32_t kToggle = 106;          // 2 images of 20 x 20
inline constexpr int32_t kButton = 107;          // 2 images of 24 x 16
inline constexpr int32_t kAnimation = 108;       // 4 images of 24 x 24
inline constexpr int32_t kVSliderBack = 109;     // 16 x 100
inline constexpr int32_t kVSliderHandle = 110;   // 16 x 8
inline constexpr int32_t kHSliderBack = 111;     // 100 x 16
inline constexpr int32_t kHSliderHandle = 112;   // 8 x 16
inline constexpr int32_t kDigitsDown = 113;      // 10 digits of 8 x 12, stacked
inline constexpr int32_t kDigitsAcross = 114;    // 10 digits of 8 x 12, side by side
inline constexpr int32_t kMeterOn = 115;         // 10 x 80
inline constexpr int32_t kMeterOff = 116;        // 10 x 80
inline constexpr int32_t kSplash = 117;          // 120 x 60
inline constexpr int32_t kDisplayBack = 118;     // 60 x 16
inline constexpr int32_t kPopupPressed = 119;    // 60 x 16
inline constexpr int32_t kStrip = 120;           // 10 images of 60 x 10
inline constexpr int32_t kLamp = 121;            // 4 images of 16 x 16 on the key colour
inline constexpr int32_t kProbe = 122;           // 4 x 4: blue with white at (0, 0) and (3, 3)
inline constexpr int32_t kHandle = 123;          // 10 x 14, the handle slider's handle
inline constexpr int32_t kSprite = 124;          // 36 x 36: a ring and a cross on the key colour

inline constexpr int32_t kFilmKnobImages = 8, kFilmKnobSize = 32;
inline constexpr int32_t kSwitchImages = 3, kSwitchSize = 20;
inline constexpr int32_t kRockerWidth = 30, kRockerHeight = 15;
inline constexpr int32_t kToggleSize = 20;
inline constexpr int32_t kButtonWidth = 24, kButtonHeight = 16;
inline constexpr int32_t kAnimationImages = 4, kAnimationSize = 24;
inline constexpr int32_t kDigitWidth = 8, kDigitHeight = 12;
inline constexpr int32_t kStripImages = 10, kStripWidth = 60, kStripHeight = 10;
inline constexpr int32_t kLampImages = 4, kLampSize = 16;

}  // namespace kit_test_art
