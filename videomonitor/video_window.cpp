/*
 * Runs the video monitor's one window: a module dialog with its own window procedure on top, a
 * player that draws into it, and a follower that steers the player by the song's time. The state
 * lives in `st`, while the stored settings (file, place, size, offset, follow) are the `clipview`
 * variables that the dialog and the commands change. set_module_side comes first, since texts,
 * menus and the module record are reached through it. open_video_window then builds the window and
 * loads the video, and frame ticks keep the picture on the song. Closing goes through the window's
 * close event, which drops the player and clears the state.
 */
#include "videomonitor/video_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "audio/recording/record_paths.h"
#include "framework/ui/windows/classic_window.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/win/codes.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/menus/menu.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/system_parameters.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"
#include "realtime/keld32/time_record.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/dialogs/value_entry.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/module_record.h"
#include "shell/start/shell_state.h"
#include "shell/windows/child_windows.h"
#include "videomonitor/video_follow.h"
#include "videomonitor/video_player.h"

// The audio part of the program may be missing where the module is loaded (a test of the
// shell alone): its folder is then unknown.
#pragma weak get_audiofilesfolder

namespace videomonitor {

namespace w = plat::win;

namespace {

constexpr int32_t kWindowType = 0x20000;
constexpr int16_t kWindowStyle = 0x1019;
constexpr int16_t kWindowKind = int16_t(0x8000);
constexpr const char* kWindowTemplate = "#1000";
constexpr int16_t kSettingsTemplate = 1001;
// The upper limit handed to the offset's editor; the lower one is 0.
constexpr int32_t kLargestOffset = 15358464;   // SMPTE
// The order is shared with the size texts and the dialog's list: list position n stands for
// kSizeFactors[n - 1].
constexpr double kSizeFactors[4] = {2.0, 1.0, 0.5, 0.25};
constexpr int kStaticSize = 500;

// A copy of what the module handed over. Its pointers are null until set_module_side runs, so the
// helpers below test them first.
ModuleSide side;

// What the open window needs between calls. Test videoOpen and player together: the window
// procedure deletes the player on Close or Destroy, while videoOpen stays true until close_video
// clears it.
struct WindowState {
    ChildWindow* window = nullptr;
    w::WndProc previous = nullptr;
    w::WinId procWindow;            // the window the procedure is installed over
    w::WinId staticChild;
    std::unique_ptr<DirectShowVideoPlayer> player;
    bool videoOpen = false;
    bool shown = false;
    bool settingsOpen = false;
    std::string fileTitle;
    VideoFollower follower{ppq_to_smpte};
    bool dragging = false;
    w::Point dragOffset;            // window's top-left corner minus the cursor
    w::Rect dragStart;
};
WindowState st;

const char* text(int16_t number) { return side.text != nullptr ? side.text(number) : ""; }
const char* display_name() { return side.record != nullptr ? side.record->displayName : ""; }
void update_menus()
{
    if (side.update_menus != nullptr) side.update_menus();
}

// ---- the song's time

int16_t frame_type() { return glbtm != nullptr ? glbtm->frameType : 1; }

// Does nothing without an open video, with following switched off or without the song's time
// record. Otherwise the follower gets the player, the song times, the clock and the offset in
// milliseconds, and decides what to do.
void follow_tick()
{
    if (!st.videoOpen || st.player == nullptr || clipviewFollow == 0 || glbtm == nullptr) return;
    st.follower.tick(*st.player, read_song_times(*glbtm), plat::clock_ms(), int32_t(clipviewVOffset_ms), true);
}

// Used when following starts anew, after an open or when the check box goes on: the follower
// learns whether the song is running before its first tick.
void prepare_and_follow()
{
    if (glbtm == nullptr) return;
    st.follower.prepare(glbtm->running != 0);
    follow_tick();
}

// ---- placing and titling

void set_title()
{
    // For example, a factor of 0.5 with INTRO.AVI gives "INTRO.AVI (50%)". Longer titles are cut
    // to the buffer.
    char title[400];
    std::snprintf(title, sizeof title, "%s (%.0f%%)", st.fileTitle.c_str(), clipviewSizeFactor * 100.0);
    if (st.window != nullptr) w::set_window_text(st.window->window, title);
}

// The stored place, pulled into the work area so that the whole window fits.
void place_window(ChildWindow* window = st.window)
{
    // The open event passes its own window, because st.window is assigned only when
    // open_module_dialog has returned.
    if (window == nullptr) return;
    const w::WinId win = window->window;
    // The whole screen is the starting value, so there is a usable rectangle even if the work area
    // query does not fill it.
    w::Rect area{0, 0, w::metric(w::Metric::CxScreen), w::metric(w::Metric::CyScreen)};
    w::system_parameters_info(w::Spi::GetWorkArea, 0, &area);
    const w::Rect r = w::window_rect(win);
    // With a work area from 0 to 1920 and a window 640 wide, a stored left of 1500 becomes 1280
    // and one of -50 becomes 0. The maximum is taken last, so a window wider than the area starts
    // at its left edge and keeps its top-left corner visible.
    const int left = std::max(area.left, std::min<int>(clipviewWindowLeft, area.right - r.width()));
    const int top = std::max(area.top, std::min<int>(clipviewWindowTop, area.bottom - r.height()));
    w::move_window(win, left, top, r.width(), r.height(), true);
    if (st.videoOpen && st.player != nullptr && st.staticChild)
        w::set_window_pos(st.staticChild, w::WinId{1}, st.player->scaledWidth(), 0, kStaticSize, kStaticSize,
                          w::Swp::NoActivate);
}

void show_as_wanted()
{
    if (st.window == nullptr) return;
    // st.shown holds only the user's wish; without an open video the window stays hidden whatever
    // it says.
    w::show_window(st.window->window, st.videoOpen && st.shown ? w::Show::Show : w::Show::Hide);
}

// ---- opening and closing the video

bool readable(const char* path)
{
    // Write sharing lets a file that another program holds open for writing still count as
    // readable.
    const plat::fs::FileRef f = plat::fs::file_open(path, plat::fs::AccessRead, plat::fs::ShareRead | plat::fs::ShareWrite,
                                                    plat::fs::Disposition::OpenExisting);
    if (!f) return false;
    plat::fs::file_close(f);
    return true;
}

// The open-file (or save) dialog over a name, owned by the program's frame, starting in the
// folder remembered for the name's extension, which then remembers the chosen folder;
// false when cancelled.
bool choose_file(const char* filter_text, const char* title, char* file, bool save = false,
                 const char* default_extension = nullptr)
{
    // The dialog expects zero-separated pairs closed by two zeros. "Wave (*.wav)|*.wav||" has its
    // bars turned into zeros, and the extra zero together with the string's own terminator closes
    // even a text that ends without bars.
    std::string filter = filter_text;
    for (char& c : filter)
        if (c == '|') c = 0;
    filter.push_back(0);
    w::OpenFileName ofn;
    ofn.owner = w::find_window("LUMORA_FRAME", "");
    ofn.filter = filter.c_str();
    ofn.filter_index = 1;
    ofn.file = file;
    // The chosen path is written back into the caller's buffer, which must therefore hold
    // kClipviewPathSize characters.
    ofn.max_file = kClipviewPathSize - 1;
    // A menu text may serve as the title: its mnemonic marks do not show ("&&" shows "&").
    std::string shown;
    for (const char* c = title; *c != 0; ++c) {
        // Skips the mark and copies the character after it, so "&Open" gives "Open". A lone mark
        // at the very end leaves the loop before c can step past the terminator.
        if (*c == '&' && *++c == 0) break;
        shown += *c;
    }
    ofn.title = shown.c_str();
    ofn.def_ext = default_extension;
    // Saving may name a new file, while opening insists on an existing one; the folder must exist
    // in both cases.
    ofn.flags = w::Ofn::HideReadOnly | w::Ofn::PathMustExist | (save ? 0 : w::Ofn::FileMustExist);
    ofn.initial_dir = get_ext_directory(file);
    if (!(save ? w::get_save_file_name(&ofn) : w::get_open_file_name(&ofn))) return false;
    set_ext_directory(file);
    return true;
}

// The question for a stored file that is gone: true to look for it.
bool ask_for_missing_file()
{
    // Text 15 serves as the format string, so its placeholders must take the display name and then
    // the path, both as strings.
    char question[1024];
    std::snprintf(question, sizeof question, text(15), display_name(), clipviewFileName);
    return decide_box(question, text(16), text(17)) == 0;
}

// Cuts at the last backslash, slash or colon: "C:\Clips\intro.avi" and "C:intro.avi" both give
// "INTRO.AVI". The cast is needed because toupper is undefined for negative char values.
std::string file_title(const char* path)
{
    std::string name = path;
    const std::size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Releases the player only; callers look after videoOpen and the other flags themselves.
void delete_player() { st.player.reset(); }

void open_video(bool asking)
{
    // An unreadable stored file turns into a search if the user agrees, so the file dialog below
    // serves both ways in.
    if (!asking && !readable(clipviewFileName)) {
        if (!ask_for_missing_file()) return;
        asking = true;
    }
    // A cancel returns before anything is torn down, so a video that is already open goes on.
    if (asking && !choose_file(text(12), text(2), clipviewFileName)) return;
    // The old player goes before the new one is built, since both would work on the same window.
    if (st.videoOpen) {
        w::show_window(st.window->window, w::Show::Hide);
        delete_player();
        st.videoOpen = false;
    }
    try {
        // The new player stays local until open succeeds. If open throws, it is destroyed here,
        // st.player stays empty and videoOpen stays false, which open_video_window takes as the
        // sign to close the window.
        auto player = std::make_unique<DirectShowVideoPlayer>(st.window->window);
        player->open(clipviewFileName, clipviewSizeFactor);
        st.player = std::move(player);
    } catch (const VideoPlayerException& e) {
        const std::string message = std::string(text(13)) + "\n" + clipviewFileName + "\n\n" + e.text();
        w::message_box({}, message, display_name(), w::Mb::Ok | w::Mb::IconExclamation);
        return;
    }
    // Must be set before prepare_and_follow, because follow_tick returns at once while it is
    // false.
    st.videoOpen = true;
    prepare_and_follow();
    st.fileTitle = file_title(clipviewFileName);
    set_title();
    st.player->setCaption(clipviewShowtbar != 0);
    // Placed only after the caption is set, since the window's current size is measured here; it
    // is shown last, in its final place.
    place_window();
    st.shown = true;
    show_as_wanted();
    w::invalidate_rect(st.window->window, nullptr, true);
}

// The close request: the video and its file are forgotten with the window.
void close_video()
{
    // Runs from the window's close event and does not close the window itself. videoOpen is
    // cleared before the menus are refreshed, so video_is_open already answers false to them.
    delete_player();
    st.videoOpen = false;
    update_menus();
    st.shown = false;
    st.window = nullptr;
    clipviewFileName[0] = 0;
}

// ---- the window's procedure and events

intptr_t pass_on(w::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (st.player != nullptr) st.player->paintHook3();
    // Read before the reset below, so that the final message still reaches the procedure
    // underneath.
    const w::WndProc previous = st.previous;
    // NcDestroy is the last message a window gets. Forgetting the window here keeps
    // end_video_window from restoring a procedure on a window that no longer exists.
    if (msg == w::Msg::NcDestroy && win == st.procWindow) {
        st.previous = nullptr;
        st.procWindow = {};
    }
    return previous != nullptr ? w::call_window_proc(previous, win, msg, wp, lp) : w::default_window_proc(win, msg, wp, lp);
}

intptr_t window_procedure(w::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    switch (msg) {
    case w::Msg::RButtonDown:
        // No menu while the settings dialog is up, so no command can start on top of it.
        if (!st.settingsOpen && side.popup) {
            const w::Point at = w::cursor_pos();
            // ReturnCmd makes the call return the chosen command itself; 0 means that nothing was
            // chosen.
            const intptr_t chosen =
                w::track_popup_menu(side.popup, w::Tpm::ReturnCmd | w::Tpm::RightButton, at.x, at.y, win);
            if (chosen > 0 && side.run_command != nullptr) side.run_command(int16_t(chosen));
        }
        return 0;
    case w::Msg::LButtonDown: {
        st.dragStart = w::window_rect(win);
        const w::Point at = w::cursor_pos();
        // With the corner at (100, 80) and the cursor at (130, 95) the offset is (-30, -15); a
        // cursor at (230, 145) then puts the corner at (200, 130). Screen coordinates are used
        // throughout, so the window's own movement does not disturb the sum.
        st.dragOffset = {st.dragStart.left - at.x, st.dragStart.top - at.y};
        st.dragging = true;
        // Capture keeps the mouse messages coming when the cursor outruns the window.
        w::set_capture(win);
        return 0;
    }
    case w::Msg::LButtonUp:
        if (st.dragging) {
            st.dragging = false;
            w::release_capture();
        }
        return 0;
    case w::Msg::MouseMove:
        // The button is checked as well, so a release that never arrived here does not leave the
        // window stuck to the cursor.
        if (st.dragging && (wp & w::Mk::LButton) != 0) {
            const w::Point at = w::cursor_pos();
            w::move_window(win, at.x + st.dragOffset.x, at.y + st.dragOffset.y, st.dragStart.width(),
                           st.dragStart.height(), true);
            return 0;
        }
        break;
    case DirectShowVideoPlayer::kGraphEventMessage:
        if (st.player != nullptr) st.player->handleGraphEvents();
        return 0;
    // The player was built over this window and is released while the window still exists; the
    // message then goes on to the earlier procedure.
    case w::Msg::Destroy:
    case w::Msg::Close:
        delete_player();
        break;
    // Painting and erasing go straight to the default procedure, past the dialog's own.
    case w::Msg::Paint:
        if (st.player != nullptr) st.player->paintHook2();
        return w::default_window_proc(win, msg, wp, lp);
    case w::Msg::EraseBkgnd:
        return w::default_window_proc(win, msg, wp, lp);
    default:
        break;
    }
    return pass_on(win, msg, wp, lp);
}

int16_t window_event(ChildWindow* window, int16_t event)
{
    switch (event) {
    case kEventOpen: place_window(window); return 1;
    case kEventClose: close_video(); return 1;
    case kEventKey: return 0;
    case kEventTick:
        // Ticks leave the video alone while the window is disabled.
        if (window != nullptr && w::is_enabled(window->window)) follow_tick();
        return 1;
    case kEventMoved: {
        if (st.player != nullptr) st.player->paintHook2();
        if (window != nullptr) {
            const w::Rect r = w::window_rect(window->window);
            // Remembers the place that place_window restores at the next open.
            clipviewWindowLeft = int16_t(r.left);
            clipviewWindowTop = int16_t(r.top);
        }
        return 1;
    }
    default: return 1;
    }
}

DialogItem window_items[1] = {{1, kItemPushButton, nullptr, kItemUp, 0}};

// ---- the settings dialog

ItemListRecord size_list{1, 4, nullptr, {}};
DialogItem settings_items[5];

void draw_offset(ChildWindow*, w::DrawItemStruct*)
{
    char smpte[64] = "";
    ltosmp1(int32_t(clipviewVOffset_smpte), smpte);
    // Keeps 11 characters, the length of an hh:mm:ss:ff time.
    smpte[11] = 0;
    set_textcolor(0x000000, 0xFFFFFF);
    draw_string(smpte, 4, 13);
}

int16_t factor_position()
{
    // Exact comparison works because the dialog stores factors taken from this same table: 0.5 is
    // found at k = 2 and gives position 3. A factor that is not in the table shows as the first
    // entry.
    for (int k = 0; k < 4; ++k)
        if (clipviewSizeFactor == kSizeFactors[k]) return int16_t(k + 1);
    return 1;
}

int16_t settings_open(ChildWindow* window)
{
    char title[128];
    std::snprintf(title, sizeof title, "%s - %s", display_name(), text(14));
    w::set_window_text(window->window, title);
    // The offset, item 15, needs no value here: draw_offset reads the variable each time it draws.
    set_value(window, 20, int16_t(clipviewFollow != 0));
    set_value(window, 30, factor_position());
    return 1;
}

int16_t settings_item(ChildWindow* window, int16_t id)
{
    switch (id) {
    case 15: {
        int16_t rect[4];
        get_irect(window, 15, rect);
        int32_t value = int32_t(clipviewVOffset_smpte);
        edit_smpte(rect, &value, nullptr, 0, 0, kLargestOffset, 0);
        // The mask clears the top bit, so the stored offset never turns negative when read as a
        // signed number.
        clipviewVOffset_smpte = uint32_t(value) & 0x7FFFFFFFu;
        const uint32_t ms = uint32_t(smpte_to_ms(int32_t(clipviewVOffset_smpte), frame_type()));
        // Drawn after the new value is stored, since draw_offset reads it from there.
        draw_item(window, 15);
        // Only a change in milliseconds matters to the follower; confirming the same offset does
        // not disturb it.
        if (ms != clipviewVOffset_ms) {
            clipviewVOffset_ms = ms;
            st.follower.offsetChanged();
        }
        break;
    }
    case 20:
        clipviewFollow = ToggleButton(window, 20) != 0 ? 1 : 0;
        if (st.videoOpen && st.player != nullptr) {
            // Switching on starts the follower afresh at the song's position; switching off stops
            // the video, as no more ticks will steer it.
            if (clipviewFollow != 0)
                prepare_and_follow();
            else
                st.player->stop();
        }
        break;
    case 30: {
        const int16_t chosen = get_value(window, 30);
        // Guards the table index below against a list without a valid choice.
        if (chosen < 1 || chosen > 4) break;
        const double factor = kSizeFactors[chosen - 1];
        if (factor == clipviewSizeFactor) break;
        clipviewSizeFactor = factor;
        if (st.videoOpen && st.player != nullptr) {
            // The player is resized first, because place_window uses the new scaled width and the
            // window's new size.
            st.player->setSizeFactor(factor);
            set_title();
            place_window();
        }
        break;
    }
    default: break;
    }
    return 1;
}

}  // namespace

void set_module_side(const ModuleSide& s)
{
    // The size list keeps the pointer and not the texts, so the array must outlive the dialog's
    // use of it.
    side = s;
    size_list.entries = const_cast<const char**>(side.size_texts);
}

bool video_is_open() { return st.videoOpen; }
bool video_window_shown() { return st.videoOpen && st.shown; }

void open_video_window(bool ask)
{
    if (st.window != nullptr) {
        // There is only one window: a second open reuses it, with its procedure already installed.
        bring_window_to_top(st.window);
    } else {
        st.window = open_module_dialog(window_event, kWindowStyle, kWindowType, nullptr, kWindowKind, kWindowTemplate,
                                       window_items, 1, side.record);
        if (st.window == nullptr) return;
        w::CreateInfo c;
        c.class_name = "Static";
        c.style = w::Style::Child | w::Style::Visible | w::Style::ClipSiblings | w::Style::ClipChildren | w::Style::TabStop;
        // Starts without a size; place_window later puts it just to the right of the picture.
        c.x = c.y = c.width = c.height = 0;
        c.parent = st.window->window;
        st.staticChild = w::create_window(c);
        st.procWindow = st.window->window;
        st.previous = w::set_window_proc(st.window->window, window_procedure);
    }
    open_video(ask);
    // A window without a video is closed again. If the user only cancelled a replacement, the old
    // video is still open and the window stays.
    if (!st.videoOpen && st.window != nullptr) close_wind(st.window, kCloseClose);
    update_menus();
}

void close_video_window()
{
    if (st.window != nullptr) close_wind(st.window, kCloseClose);
    update_menus();
}

void toggle_window_shown()
{
    st.shown = !st.shown;
    show_as_wanted();
    update_menus();
}

void toggle_title_bar()
{
    if (!st.videoOpen || st.player == nullptr) return;
    clipviewShowtbar = clipviewShowtbar != 0 ? 0 : 1;
    st.player->setCaption(clipviewShowtbar != 0);
    update_menus();
}

void video_settings_dialog()
{
    // Filled at each call, because the texts come from the module side. The last field carries the
    // drawing function for item 15 and the list record for item 30.
    settings_items[0] = {1, kItemPushButton, text(20), kItemUp | kItemDefault, 0};
    settings_items[1] = {10, kItemGroup, text(18), kItemUp, 0};
    settings_items[2] = {15, kItemOwnerDrawn, nullptr, kItemUp, reinterpret_cast<intptr_t>(&draw_offset)};
    settings_items[3] = {20, kItemCheckBox, text(19), kItemUp, 0};
    settings_items[4] = {30, kItemListRight, text(11), kItemUp, reinterpret_cast<intptr_t>(&size_list)};
    // Stays set for the whole modal run; the window procedure reads it to hold back the menu.
    st.settingsOpen = true;
    do_module_modal(kSettingsTemplate, settings_items, 5, settings_open, nullptr, settings_item, nullptr, nullptr,
                    side.record);
    st.settingsOpen = false;
}

void find_sound_track_name()
{
    // The function is a weak symbol, so its address is null when the audio part is absent, and it
    // must be tested before the call.
    if (!st.videoOpen || &get_audiofilesfolder == nullptr) return;
    char folder[kClipviewPathSize] = "";
    if (get_audiofilesfolder(folder, sizeof folder) != 0) return;
    std::string base = clipviewFileName;
    const std::size_t slash = base.find_last_of("\\/:");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    // Searched after the folder is cut off, so a dot in a folder name cannot be taken for the
    // extension; "intro.v2.avi" leaves "intro.v2".
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    std::string path = std::string(folder);
    if (!path.empty() && path.back() != '\\') path += '\\';
    std::string name = path + base + " Soundtrack.WAV";
    // If "intro Soundtrack.WAV" exists, "intro Soundtrack1.WAV" is tried next, and so on; the
    // bound ends the search.
    for (int n = 1; plat::fs::exists(name) && n < 10000; ++n)
        name = path + base + " Soundtrack" + std::to_string(n) + ".WAV";
    // What the sound track is to be made of is not settled: the name is all it takes.
}

void ask_for_new_sound_track()
{
    char wave[kClipviewPathSize] = "";
    if (!choose_file("Wave (*.wav)|*.wav||", "Select an audio file", wave)) return;
    char output[kClipviewPathSize] = "";
    choose_file("AVI (*.avi)|*.avi||", "Select output AVI file", output, true, "AVI");
}

void end_video_window()
{
    // The earlier procedure goes back before the close, so the messages of the closing window no
    // longer enter this module's procedure.
    if (st.procWindow && st.previous != nullptr) {
        w::set_window_proc(st.procWindow, st.previous);
        st.previous = nullptr;
        st.procWindow = {};
    }
    if (st.window != nullptr) close_wind(st.window, kCloseClose);
    // Repeats what the close event clears, for the case that no window was open; resetting an
    // empty player does nothing.
    delete_player();
    st.window = nullptr;
    st.videoOpen = false;
    st.shown = false;
}

}  // namespace videomonitor
