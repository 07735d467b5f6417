#pragma once
// The about box and the start-up splash: the edition's about picture (bitmap 1061 of the
// edition library) in template 1000, sized to the picture, with the program's revision in its
// top band. Modal from the menu and the frame's system menu (any click closes it), modeless
// while the program starts. User-interface thread only.

#include <cstdint>

struct ChildWindow;

inline constexpr int16_t kAboutDialog = 1000;
inline constexpr int16_t kAboutPictureItem = 1111;

void show_about_box();
ChildWindow* open_splash_window();
void close_splash_window();
// Whether a box holds the picture's palette (a resume repaints the front window then).
int16_t about_palette_exists();
// The text written into the picture's top band for a fourth version number: " R%d", or
// empty for 0.
void about_revision_text(uint32_t revision, char* out, int size);
