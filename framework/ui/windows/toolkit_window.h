#pragma once
// What the popup, modal and plain dialog windows share: they make their system windows
// themselves on the toolkit's own window classes, map the style word to system styles the
// same way, keep the window object in the system window's user data and show, hide and
// destroy their system windows without the classic window layer.

#include <cstdint>
#include "platform/win/types.h"

class UWindow;

// The style-word bits common to the three kinds: 0x1 thick frame, 0x4 maximise box,
// 0x8 minimise box, 0x10 and 0x20 caption and system menu, 0x40 caption.
uint32_t toolkit_window_style(uint32_t styleWord);
// Makes the window's system window on the class (the classes are registered first), with
// the outer rectangle grown from the view frame for the styles (no menu), the view's name as
// title and the parent (or owner) given; the handle is stored in the window and the window
// object in the system window's user data. Answers the handle, null when it was not made.
plat::win::WinId create_toolkit_window(UWindow& window, const char* className, uint32_t style,
                                       uint32_t exStyle, plat::win::WinId parent);
// Shows (visible flag, attached subviews, the system window shown active) or hides the
// window; the frame and bounds are read again.
void show_toolkit_window(UWindow& window, bool show);
// Clears the user data and destroys the system window, but only while the handle still
// names this window's system window: one that went meanwhile (a popup destroys itself on
// deactivation) is left alone, as is any window that got its handle since.
void destroy_toolkit_window(UWindow& window);
