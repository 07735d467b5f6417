#pragma once
// The style panel: a small modeless window over the style player's shared record. It lets the
// players start (enabled), chooses the style slot and the number of its patterns, switches
// patterns, asks for a fill and switches the capture of the style output. The player asks it
// through notifyFn for another style (70) or pattern (60); whenever the player changes
// something it sets the refresh bit, and the panel redraws itself on its next tick.
//
// Threads: the panel's window and items are the user-interface thread's. The actions take the
// real-time lock, so that no tick runs while they change players; notifyFn runs in the tick.

#include <cstdint>

struct ChildWindow;

constexpr int16_t kStylePanelTemplate = 1618;
// Items of the panel's template.
constexpr int16_t kStylePanelEnabled = 10, kStylePanelSlot = 20, kStylePanelCount = 30,
                  kStylePanelFirstPattern = 40, kStylePanelFill = 50, kStylePanelCapture = 60;
constexpr int16_t kStylePanelSlotLabel = 21, kStylePanelCountLabel = 31;
// The file commands: styles, style sets and settings.
constexpr int16_t kStylePanelLoadStyle = 70, kStylePanelSaveStyle = 71, kStylePanelSaveStyleAs = 72,
                  kStylePanelLoadSet = 73, kStylePanelSaveSet = 74, kStylePanelDefaultSettings = 75,
                  kStylePanelLoadSettings = 76, kStylePanelSaveSettings = 77;
// Texts of the setup block: the item labels, then the pattern numbers.
constexpr int16_t kStylePanelFirstText = 4670, kStylePanelPatternTexts = 4683;
constexpr int16_t kStylePanelPatterns = 8;
constexpr int16_t kStyleFillPattern = 6;

// Opens the panel, or brings it to the front when it is open; null when it could not be made.
ChildWindow* open_style_panel();
void close_style_panel();
ChildWindow* style_panel_window();

// The panel's actions, also reached by its items. Switched off while running, the style
// players end with their patterns.
void style_panel_enable(bool on);
// A style slot 17..31 that holds an arrangement (others are refused: false); the pattern
// count becomes the number of patterns of its first track. While running, the voices go over
// to it through a pattern switch.
bool style_panel_select_style(int16_t slot);
void style_panel_set_pattern_count(int16_t count);
// Pattern 0..patternCount-1: at once while stopped, through the pattern switch while running
// (false when refused or out of range).
bool style_panel_select_pattern(int16_t pattern);
// The fill of an eight-pattern style: pattern 6, then back to the pattern playing now.
bool style_panel_fill();
void style_panel_capture(bool on);
// A file command of an item (kStylePanelLoadStyle ... kStylePanelSaveSettings) through the
// style record's file command entry; afterwards the panel follows the styles loaded: the
// style in use gets its pattern count again, and without one the (first) style loaded is taken.
void style_panel_file_command(int16_t item);

// The player's notifier (notifyFn).
void style_panel_notify(int16_t code, int16_t value, int16_t, int16_t);
// Makes the panel the party of the shared record: the notifier and the refresh byte.
void install_style_panel();
// The patterns of a style: the usable parts of its first track (at most 32).
int16_t style_pattern_count(int16_t slot);
