/*
 * Turns a track file, chosen in a file dialog or dropped, into a wave file, takes that wave into
 * the audio pool and puts a part with it on an audio track. import_track_file_command settles the
 * target and position, import_track_file gets the wave through choose_track_file and makes the
 * pool segment, and place_track_part builds the part. The dialog's extra panel edits the settings
 * in g_record; previews and the final import both go through render_track_to_wav, which reads the
 * track again with such settings. The position must be settled before the dialog opens, because
 * the panel takes its first target tempo from there.
 */
#include "audio/commands/track_file_import.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/system/audio_engine_calls.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/files/audio_files.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/system/audio_system.h"
#include "audio/audio_system_links.h"
#include "audio/system/audition.h"
#include "audio/system/file_handler.h"
#include "audio/commands/import_parts.h"
#include "audio/files/loop_tracks.h"
#include "audio/recording/record_paths.h"
#include "audio/commands/track_import.h"
#include "platform/base/files.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/text.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"
#include "sequencer/locate_cycle.h"
#include "services/files.h"
#include "shell/commands/file_menu.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/file_selector.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace {

namespace pw = plat::win;
namespace gfx = plat::gfx;

constexpr int16_t kKey = kAudioDeviceKey;
constexpr int32_t kTextCannotOpen = 20693;
constexpr int32_t kTextNotImported = 20782;
constexpr int32_t kTextNotAudioTrack = 20897;
constexpr int32_t kTextImportButton = 20965;
constexpr int32_t kTextNoFolder = 15578;
constexpr int32_t kTextFirstReadError = 15579; // -3 .. -6
constexpr int32_t kTextOtherError = 15583;
constexpr int32_t kTextNotWritten = 15584;
constexpr int32_t kTextTitle = 15585;
constexpr int32_t kTextOriginal = 4844;
constexpr int32_t kTextProcessed = 4845;
constexpr int32_t kTextStop = 4853;
constexpr int32_t kTextOwnTempo = 4837;
constexpr const char* kTrackName = "GROOVA";
constexpr const char* kTrackFilter = "Groova Track (*.trk)";

// Panel items.
constexpr int kOriginalButton = 20;
constexpr int kProcessedButton = 21;
constexpr int16_t kTempoItem = 40;
constexpr int16_t kOwnTempoItem = 50;
constexpr int16_t kTransposeItem = 70;
constexpr int kSwitchABox = 80;
constexpr int16_t kStretchItem = 100;
constexpr int kSwitchBBox = 110;
constexpr uintptr_t kPreviewTimer = 1;
constexpr uint32_t kPreviewTickMs = 200;
// The frequency ratio of one semitone, the twelfth root of 2: raised to the power 12 it gives 2,
// an octave.
constexpr double kSemitone = 1.059463094;

// Holds both the panel's settings and the buffers of the last track read. Free it with
// free_loop_track before assigning a new value, or the buffers are lost.
LoopTrack g_record;

// One run of the file selector at a time.
struct PanelState {
    pw::WinId panel;
    int playing = 0;                 // the preview button that plays, 0 none
    bool loaded = false;             // a track is read
    char temp_name[kSelectorPathSize] = {};
    int32_t output_size = 0;         // bytes of the last rendering
    // Set while stop_preview is at work, so that a focus or style message arriving in the middle
    // does not start a second stop.
    bool stopping = false;
    // The window procedures that were in place before the panel put its own in front; null means
    // nothing to restore.
    pw::WndProc original_proc = nullptr;
    pw::WndProc processed_proc = nullptr;
    pw::WndProc selector_proc = nullptr;
    // The pool record and path of the sounding preview belong to the panel until
    // forget_preview_file gives them up.
    AudioFileRecord* preview_file = nullptr;
    DevicePath* preview_path = nullptr;
};
PanelState g_panel;

// Where the next import's part goes when the arrangement window gave a position.
bool g_position_given = false;
// Holds a meaning only while g_position_given is set.
int32_t g_given_position = 0;

// The dialog items point at these four records, and both fill_items and panel_item_changed use
// them, so they must outlive the function that builds the item table.
ItemValueRecord g_tempo_value;
ItemValueRecord g_transpose_value;
ItemValueRecord g_stretch_value;
ItemValueRecord g_own_tempo_value;

void show_message_text(int32_t number) { audio_system_links.show_warning(get_message_text(number)); }

// The read errors have consecutive texts while their codes count downwards, so the distance from
// the first code is added: the first gives 15579, the code one below it 15580. A code outside that
// span gets the general text.
void show_loop_error(int16_t code)
{
    if (code == kLoopTrackCannotOpen)
        show_audio_text(kTextCannotOpen);
    else if (code <= kLoopTrackNotATrack && code >= kLoopTrackNoSample)
        show_message_text(kTextFirstReadError + (kLoopTrackNotATrack - code));
    else
        show_message_text(kTextOtherError);
}

// Serves both the part's start and the tempo lookup, so a track dropped at the mouse is first
// offered the tempo of the place where it will land.
int32_t song_position() { return g_position_given ? g_given_position : arrangement_link.song_position(); }

// Cuts after the last backslash, or after a drive colon when that comes later: C:\Audio\x.trk and
// C:x.trk both give x.trk. A text with neither comes back whole.
std::string file_part(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    const char* colon = std::strrchr(path, ':');
    const char* after = slash != nullptr ? slash + 1 : colon != nullptr ? colon + 1 : path;
    if (colon != nullptr && colon + 1 > after) after = colon + 1;
    return after;
}

// Replaces what follows the last dot, so loop.trk becomes loop.wav and a.b.trk becomes a.b.wav; a
// name without a dot just gets the ending. The search covers the whole text, so a full path passed
// here needs an extension of its own if a folder name has a dot.
std::string with_wav_extension(std::string name)
{
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".wav";
}

// The text of a path before its last backslash.
std::string path_folder(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

// The file part of the preview's target, through the first device's names.
std::string target_file_part(const char* target)
{
    DeviceRecord* device = find_device(-1);
    TName* name = new_tname();
    std::string part;
    if (device != nullptr && name != nullptr) {
        char buffer[kSelectorPathSize];
        std::snprintf(buffer, sizeof buffer, "%s", target);
        DevicePath path{device, buffer};
        // The text belongs to the name object, so it is copied before that is deleted. An empty
        // result falls back to the plain cut of file_part.
        if (path_name_to_tname(&path, name) != 0 && tname_get_text(name) != nullptr) part = tname_get_text(name);
    }
    delete name;
    return part.empty() ? file_part(target) : part;
}

// The settings of a record without its buffers, for a rendering of its own.
LoopTrack settings_of(const LoopTrack& track)
{
    // What is not copied keeps its default, buffers included, so freeing the copy leaves the
    // source untouched and the other way round.
    LoopTrack copy;
    std::memcpy(copy.path, track.path, sizeof copy.path);
    copy.target_tempo = track.target_tempo;
    copy.switch_a = track.switch_a;
    copy.transposition = track.transposition;
    copy.switch_b = track.switch_b;
    copy.stretch_factor = track.stretch_factor;
    copy.beat_count = track.beat_count;
    return copy;
}

// ---- The panel

ChildWindow* panel_items() { return modal_dialogs; }

// Brings the panel in line with a newly read track. The target tempo and the switches stay as the
// user had them, but transposition and stretch go back to neutral in both the record and the
// items. The items count in whole numbers: a tempo of 174.5 becomes 174500 and a stretch of 1
// becomes 100.
void fill_items()
{
    LoopTrack& t = g_record;
    pw::check_dlg_button(g_panel.panel, kSwitchABox, t.switch_a != 0 ? 1 : 0);
    pw::check_dlg_button(g_panel.panel, kSwitchBBox, t.switch_b != 0 ? 1 : 0);
    g_tempo_value.value = static_cast<int32_t>(t.target_tempo);
    g_own_tempo_value.value = static_cast<int32_t>(t.tempo * 1000);
    t.transposition = 0;
    t.stretch_factor = 1;
    g_transpose_value.value = 0;
    g_stretch_value.value = 100;
    if (ChildWindow* items = panel_items()) {
        for (int16_t id : {kTempoItem, kOwnTempoItem, kTransposeItem, kStretchItem}) draw_item(items, id);
    }
}

void apply_enables()
{
    const TrackPanelEnables e = track_panel_enables(g_panel.loaded, g_record);
    // The OK button belongs to the file dialog, which is the panel's parent; the preview buttons
    // and switches are the panel's own children.
    pw::enable_window(pw::dlg_item(pw::parent(g_panel.panel), pw::FileDlgId::Ok), e.ok);
    for (int id : {kOriginalButton, kProcessedButton}) pw::enable_window(pw::dlg_item(g_panel.panel, id), e.previews);
    for (int id : {kSwitchABox, kSwitchBBox}) pw::enable_window(pw::dlg_item(g_panel.panel, id), e.switches);
    if (ChildWindow* items = panel_items()) {
        enable_item(items, kTempoItem, e.tempo);
        enable_item(items, kTransposeItem, e.transposition);
        enable_item(items, kStretchItem, e.stretch);
    }
}

// The stored name is the one without the wave ending, so the ending is put on again to find the
// rendering. Clearing the name makes a second call do nothing.
void delete_temp_file()
{
    if (g_panel.temp_name[0] == '\0') return;
    const std::string path = with_wav_extension(g_panel.temp_name);
    if (file_exists(path.c_str())) file_delete(path.c_str());
    g_panel.temp_name[0] = '\0';
}

// The pool record goes before the path it was made with. Both pointers are cleared, so it may be
// called again or with only one of them set.
void forget_preview_file()
{
    if (g_panel.preview_file != nullptr) delete_audio_file_and_segments(g_panel.preview_file);
    if (g_panel.preview_path != nullptr) close_device_path(g_panel.preview_path);
    g_panel.preview_file = nullptr;
    g_panel.preview_path = nullptr;
}

void stop_preview()
{
    if (g_panel.playing == 0 || g_panel.stopping) return;
    g_panel.stopping = true;
    // The timer sits on the Original button whichever button plays, so it is also taken off there.
    pw::kill_timer(pw::dlg_item(g_panel.panel, kOriginalButton), kPreviewTimer);
    stop_file_preview();
    forget_preview_file();
    const int button = g_panel.playing;
    // Cleared before the label changes, so that messages sent by the change find no preview
    // playing; the local copy still tells which label to restore.
    g_panel.playing = 0;
    pw::set_dlg_item_text(g_panel.panel, button, setup_text(button == kOriginalButton ? kTextOriginal : kTextProcessed));
    g_panel.stopping = false;
}

// Renders the chosen track into a temporary wave and plays it from the pool. The rendering works
// on a copy of the settings, because render_track_to_wav frees the record it is given and the
// panel still needs g_record. Each way out must reach end_wait to match the begin_wait at the top.
void start_preview(int button)
{
    begin_wait();
    if (g_record.path[0] == '\0') {
        end_wait();
        return;
    }
    const bool original = button == kOriginalButton;
    delete_temp_file();
    char folder[kSelectorPathSize] = {};
    get_program_folder(folder, sizeof folder);
    const std::optional<std::string> temp = plat::fs::temp_file_name(folder, "grt", 0);
    if (!temp) {
        end_wait();
        return;
    }
    std::snprintf(g_panel.temp_name, sizeof g_panel.temp_name, "%s", temp->c_str());
    // The file under the bare temporary name is not wanted, only its unique name; the sound goes
    // into a file of that name with the wave ending.
    file_delete(g_panel.temp_name);
    const std::string wav = with_wav_extension(g_panel.temp_name);
    LoopTrack copy = settings_of(g_record);
    // For the unprocessed sound the settings are made neutral: transposition 0 gives a pitch
    // factor of 1, and loop_render_arguments turns a stretch factor of 0 into 1.
    if (original) {
        copy.target_tempo = 0;
        copy.switch_a = copy.switch_b = 0;
        copy.transposition = 0;
        copy.stretch_factor = 0;
    }
    // A scratch copy, because render_track_to_wav overwrites the path with that of the wave it
    // wrote; the preview below opens that one.
    char path[kSelectorPathSize];
    std::snprintf(path, sizeof path, "%s", copy.path);
    if (render_track_to_wav(path, wav.c_str(), copy) == 0) {
        pw::set_timer(pw::dlg_item(g_panel.panel, kOriginalButton), kPreviewTimer, kPreviewTickMs);
        g_panel.playing = button;
        pw::set_dlg_item_text(g_panel.panel, button, setup_text(kTextStop));
        g_panel.preview_path = open_device_path(kKey);
        const int32_t frames = g_panel.preview_path != nullptr
                                   ? (std::snprintf(g_panel.preview_path->buffer, kSelectorPathSize, "%s", path),
                                      get_audio_file_length_at_path(g_panel.preview_path))
                                   : 0;
        if (frames != 0) g_panel.preview_file = create_audio_file(kKey, frames, g_panel.preview_path, 1, 0);
        // If the length is 0, the record cannot be made or playing is refused, the record and path
        // are dropped here.
        if (g_panel.preview_file == nullptr || preview_file_record(g_panel.preview_file, 0, frames) == 0) forget_preview_file();
    }
    end_wait();
}

intptr_t preview_button_proc(pw::WinId button, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    const int id = pw::dlg_ctrl_id(button);
    const pw::WndProc own = id == kOriginalButton ? g_panel.original_proc : g_panel.processed_proc;
    // A state of 0 is the button coming up again, by mouse or key. The button's own procedure runs
    // first so that it is drawn released before the rendering takes its time. While one preview
    // plays, releasing either button just stops it.
    if (msg == pw::Bm::SetState && wp == 0) {
        const intptr_t answer = pw::call_window_proc(own, button, msg, wp, lp);
        if (g_panel.playing != 0)
            stop_preview();
        else
            start_preview(id);
        return answer;
    }
    // Losing the focus ends the preview, as does a restyle with redraw; the message still goes on
    // to the button's own procedure.
    if (msg == pw::Msg::KillFocus || (msg == pw::Bm::SetStyle && lp != 0)) stop_preview();
    if (msg == pw::Msg::Timer && wp == kPreviewTimer) {
        // The byte count less 44, halved, gives the length in 16-bit samples: 88244 bytes end the
        // preview at sample 44100.
        if (audio_engine.SM_get_samplepos() >= (g_panel.output_size - 44) / 2) stop_preview();
        return 0;
    }
    return pw::call_window_proc(own, button, msg, wp, lp);
}

// The file dialog keeps its context menu to itself.
intptr_t selector_proc(pw::WinId window, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == pw::Msg::ContextMenu) return 0;
    return pw::call_window_proc(g_panel.selector_proc, window, msg, wp, lp);
}

void panel_selection_changed()
{
    char path[kSelectorPathSize] = {};
    // The file dialog is the parent and answers with the full path of the selection. The buffer
    // starts empty, so no answer counts as no file.
    pw::send_message(pw::parent(g_panel.panel), pw::Cdm::GetFilePath, sizeof path, reinterpret_cast<intptr_t>(path));
    // A trial opening sorts out folders and half-typed names before the reader sees them; these
    // just disable the panel, without a message.
    const int descriptor = path[0] != '\0' ? file_open(path, 0) : -1;
    if (descriptor >= 0) {
        file_close(descriptor);
        const int16_t code = read_loop_track(path, g_record);
        if (code != 0)
            show_loop_error(code);
        else
            fill_items();
        g_panel.loaded = true;
    } else {
        g_panel.loaded = false;
    }
    apply_enables();
}

void switch_clicked(bool a)
{
    // Toggling one switch can also turn the other off, so both boxes are drawn again from the
    // record.
    toggle_track_switch(g_record, a);
    pw::check_dlg_button(g_panel.panel, kSwitchABox, g_record.switch_a != 0 ? 1 : 0);
    pw::check_dlg_button(g_panel.panel, kSwitchBBox, g_record.switch_b != 0 ? 1 : 0);
    apply_enables();
}

intptr_t panel_hook(pw::WinId panel, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    switch (msg) {
    case pw::Msg::InitDialog: {
        const intptr_t answer = default_selector_hook(panel, msg, wp, lp);
        // The panel state starts afresh for each dialog. This must come before the window
        // procedures are replaced below, since it clears the fields that keep the old ones.
        g_panel = PanelState{};
        g_panel.panel = panel;
        free_loop_track(g_record);
        g_record = LoopTrack{};
        g_record.switch_a = 1;
        g_record.stretch_factor = 1;
        pw::set_dlg_item_text(panel, kOriginalButton, setup_text(kTextOriginal));
        pw::set_dlg_item_text(panel, kProcessedButton, setup_text(kTextProcessed));
        g_panel.original_proc = pw::set_window_proc(pw::dlg_item(panel, kOriginalButton), preview_button_proc);
        g_panel.processed_proc = pw::set_window_proc(pw::dlg_item(panel, kProcessedButton), preview_button_proc);
        g_panel.selector_proc = pw::set_window_proc(pw::parent(panel), selector_proc);
        pw::set_dlg_item_text(pw::parent(panel), pw::FileDlgId::Ok, audio_text(kTextImportButton));
        // Set before fill_items, which copies it into the tempo item.
        g_record.target_tempo = static_cast<float>(get_tempo_at(song_position()));
        fill_items();
        apply_enables();
        return answer;
    }
    case pw::Msg::Notify: {
        const auto* note = reinterpret_cast<const pw::OfNotify*>(lp);
        if (note->hdr.code == pw::Cdn::SelChange) panel_selection_changed();
        if (note->hdr.code == pw::Cdn::FileOk) {
            // The path goes straight into the record when the user confirms. Answering 0 lets the
            // file dialog accept the choice and close.
            pw::send_message(pw::parent(panel), pw::Cdm::GetFilePath, sizeof g_record.path,
                             reinterpret_cast<intptr_t>(g_record.path));
            return 0;
        }
        break;
    }
    case pw::Msg::Command:
        // The upper half of wp is the notification and the lower half the control, so both are
        // checked before a switch is toggled.
        if ((wp >> 16) == pw::Bn::Clicked && ((wp & 0xFFFF) == kSwitchABox || (wp & 0xFFFF) == kSwitchBBox))
            switch_clicked((wp & 0xFFFF) == kSwitchABox);
        break;
    case pw::Msg::DrawItem:
        draw_dialog_item(panel, reinterpret_cast<pw::DrawItemStruct*>(lp));
        return 1;
    case pw::Msg::Destroy:
        // Stopping comes first, while the buttons still exist: it takes the timer off and sets a
        // label. Then the old window procedures go back, so that no later message reaches the
        // panel's own through a cleared pointer.
        stop_preview();
        if (g_panel.original_proc != nullptr) pw::set_window_proc(pw::dlg_item(panel, kOriginalButton), g_panel.original_proc);
        if (g_panel.processed_proc != nullptr)
            pw::set_window_proc(pw::dlg_item(panel, kProcessedButton), g_panel.processed_proc);
        if (g_panel.selector_proc != nullptr) pw::set_window_proc(pw::parent(panel), g_panel.selector_proc);
        g_panel.original_proc = g_panel.processed_proc = g_panel.selector_proc = nullptr;
        break;
    default: break;
    }
    return default_selector_hook(panel, msg, wp, lp);
}

// The track's own tempo on the button face, centred.
void draw_own_tempo(ChildWindow*, pw::DrawItemStruct* request)
{
    // The face is filled before the tempo is tested, so an earlier number disappears when no tempo
    // is known.
    gfx::fill_rect(request->dc, request->item_rect, gfx::sys_color_brush(static_cast<int>(gfx::SysColor::BtnFace)));
    if (g_record.tempo <= 0) return;
    char text[128];
    std::snprintf(text, sizeof text, "%s = %7.3f", setup_text(kTextOwnTempo), static_cast<double>(g_record.tempo));
    const gfx::GdiId font{static_cast<uint32_t>(pw::send_message(g_panel.panel, pw::Msg::GetFont, 0, 0))};
    const gfx::GdiId old = font ? gfx::select(request->dc, font) : gfx::GdiId{};
    gfx::set_bk_mode(request->dc, gfx::BkMode::Transparent);
    pw::Rect rect = request->item_rect;
    gfx::draw_text(request->dc, text, &rect, gfx::dt::Center | gfx::dt::VCenter | gfx::dt::SingleLine);
    // The device context is the caller's, so its former font is put back.
    if (old) gfx::select(request->dc, old);
}

// Shows hundredths as a factor, 105 as 1 . 05. The caller's buffer must hold 16 characters.
void stretch_text(int32_t value, char* out) { std::snprintf(out, 16, "%ld . %02ld", long{value / 100}, long{value % 100}); }

// The way back to hundredths: 1.5 gives 150, and a text without a number gives 100, which is no
// stretch.
int32_t stretch_parse(const char* text)
{
    float f = 0;
    return std::sscanf(text, "%f\n", &f) == 1 ? static_cast<int32_t>(f * 100) : 100;
}

// Carries the items' whole numbers into the record: a transposition of 700 becomes 7 semitones and
// a stretch of 150 becomes 1.5. The tempo keeps its thousandths, which loop_render_arguments
// divides out later.
int16_t panel_item_changed(ChildWindow*, int16_t id)
{
    if (id == kTempoItem) g_record.target_tempo = static_cast<float>(g_tempo_value.value);
    if (id == kTransposeItem) g_record.transposition = static_cast<float>(g_transpose_value.value) / 100;
    if (id == kStretchItem) g_record.stretch_factor = static_cast<float>(g_stretch_value.value) / 100;
    return 1;
}

int16_t run_track_selector(char* path)
{
    g_tempo_value = {120000, 21, 30000, 250000, nullptr, nullptr};
    g_transpose_value = {0, 5, -2400, 2400, nullptr, nullptr};
    g_stretch_value = {100, 5, 50, 200, stretch_text, stretch_parse};
    g_own_tempo_value = {0, 0, 0, 0, nullptr, nullptr};
    // The three value items start disabled; apply_enables frees them once a track is read. The
    // count of 7 passed below must follow the length of this table.
    DialogItem items[7] = {
        {30, kItemGroup, item_number(4159), kItemUp, 0},
        {kTempoItem, kItemValueRight, item_number(4236), kItemUp | kItemDisabled, reinterpret_cast<intptr_t>(&g_tempo_value)},
        {kOwnTempoItem, kItemOwnerDrawn, nullptr, kItemUp, reinterpret_cast<intptr_t>(&draw_own_tempo)},
        {60, kItemGroup, item_number(4750), kItemUp, 0},
        {kTransposeItem, kItemValueRight, item_number(4838), kItemUp | kItemDisabled,
         reinterpret_cast<intptr_t>(&g_transpose_value)},
        {90, kItemGroup, item_number(4839), kItemUp, 0},
        {kStretchItem, kItemValueRight, item_number(4842), kItemUp | kItemDisabled,
         reinterpret_cast<intptr_t>(&g_stretch_value)},
    };
    return file_dialog_with_items(path, kTrackFilter, get_message_text(kTextTitle), panel_hook, kTrackPanelTemplate, items,
                                  7, nullptr, nullptr, panel_item_changed, nullptr, nullptr);
}

} // namespace

// The reference stays good, but its contents are replaced by each dialog run and each dropped
// track, and its buffers are freed by the rendering.
LoopTrack& track_panel_record() { return g_record; }

// Works out the renderer's numbers from the settings. A target tempo of 120000 becomes 120, a
// transposition of 12 a pitch factor of about 2, and more than 16 beats are passed as 0. Switch a
// sets the pitch to 0 and switch b the stretch to 1, whatever the items say.
LoopRenderArguments loop_render_arguments(const LoopTrack& track)
{
    LoopRenderArguments a;
    a.beat_count = track.beats <= 16 ? track.beats : 0;
    a.tempo = track.target_tempo / 1000;
    a.pitch = track.switch_a != 0 ? 0.0f : static_cast<float>(std::pow(kSemitone, static_cast<double>(track.transposition)));
    a.stretch = track.switch_b != 0 || track.stretch_factor == 0 ? 1.0f : track.stretch_factor;
    a.switch_a = track.switch_a;
    a.switch_b = track.switch_b;
    return a;
}

TrackPanelEnables track_panel_enables(bool loaded, const LoopTrack& track)
{
    // The values go by position, so they must keep the order of the struct's fields. The last two,
    // for transposition and stretch, are off while the switch that overrides them is on.
    return {loaded, loaded, loaded, loaded, loaded && track.switch_a == 0, loaded && track.switch_b == 0};
}

// After a call the other switch is off, so the two are not on together; both may be off.
void toggle_track_switch(LoopTrack& track, bool a)
{
    int16_t& own = a ? track.switch_a : track.switch_b;
    int16_t& other = a ? track.switch_b : track.switch_a;
    own = own != 0 ? 0 : 1;
    if (other != 0) other = 0;
}

// Reads the track at path, renders it with the settings in track and writes a wave, beside target
// when one is given and else in the audio folder. Path is also the result: it needs room for
// kSelectorPathSize characters and receives the wave's path once that is fully written. Reader and
// renderer failures come back as their code; a missing folder or failed writing shows a message
// and gives 0 with path unchanged.
int16_t render_track_to_wav(char* path, const char* target, LoopTrack& track)
{
    std::string folder, name;
    if (target != nullptr) {
        folder = target;
        name = target_file_part(target);
    } else {
        const char* audio = audio_files_folder();
        if (audio == nullptr) {
            choose_record_folder(nullptr, nullptr);
            // Asked for again, because the user may have chosen a folder just now or cancelled.
            audio = audio_files_folder();
        }
        if (audio == nullptr) {
            show_message_text(kTextNoFolder);
            return 0;
        }
        folder = audio;
        name = file_part(path);
    }
    // path_folder cuts at the last backslash, which takes the file name off a target. The audio
    // folder keeps its last part only if its text ends in a backslash.
    const std::string wav = path_folder(folder) + "\\" + with_wav_extension(name);
    char wav_path[kSelectorPathSize];
    std::snprintf(wav_path, sizeof wav_path, "%s", wav.c_str());
    if (file_exists(wav_path)) {
        // The new name is written into wav_path itself through the device path, so an existing
        // wave is not overwritten.
        DevicePath unique{find_device(kKey), wav_path};
        make_path_unique(&unique);
    }

    int16_t code = read_loop_track(path, track);
    if (code != 0) {
        show_loop_error(code);
        free_loop_track(track);
        return code;
    }
    // Worked out after the reading, because the beats are not among the settings that settings_of
    // carries over.
    const LoopRenderArguments a = loop_render_arguments(track);
    begin_wait();
    code = render_loop_track(track, a.tempo, a.switch_a, a.pitch, a.switch_b, a.stretch, a.beat_count);
    if (code != 0) {
        show_loop_error(code);
        free_loop_track(track);
        end_wait();
        return code;
    }
    const int descriptor = file_create(wav_path);
    if (descriptor >= 0) {
        const bool written = file_write(descriptor, track.output_size, track.output) == track.output_size;
        file_close(descriptor);
        if (written) {
            std::snprintf(path, kSelectorPathSize, "%s", wav_path);
            g_panel.output_size = track.output_size;
        } else {
            // A short write would leave a broken wave behind, so the file is removed.
            file_delete(wav_path);
            show_message_text(kTextNotWritten);
        }
    } else {
        show_message_text(kTextNotWritten);
    }
    free_loop_track(track);
    end_wait();
    return 0;
}

// Gives the rendered wave's path in path and the track file's own path in second, both of
// kSelectorPathSize characters. It answers 0 when the dialog was cancelled or gave no name.
int16_t choose_track_file(char* path, char* second)
{
    if (audio_import_path[0] != '\0') {
        // A dropped track file is rendered with the panel's first settings.
        std::snprintf(path, kSelectorPathSize, "%s", audio_import_path);
        // The dropped path is used up here, so the next import opens the dialog again.
        audio_import_path[0] = '\0';
        std::snprintf(second, kSelectorPathSize, "%s", path);
        free_loop_track(g_record);
        g_record = LoopTrack{};
        g_record.switch_a = 1;
        g_record.stretch_factor = 1;
        g_record.target_tempo = static_cast<float>(get_tempo_at(song_position()));
        render_track_to_wav(path, nullptr, g_record);
        return 1;
    }
    path[0] = '\0';
    const int16_t answer = run_track_selector(path);
    // The last preview's wave can go now: the closing panel has stopped playing it and released
    // its pool record.
    delete_temp_file();
    // The panel's last reading goes; its settings stay for the rendering.
    const LoopTrack settings = settings_of(g_record);
    free_loop_track(g_record);
    g_record = settings;
    if (answer <= 0 || path[0] == '\0') return 0;
    std::snprintf(second, kSelectorPathSize, "%s", path);
    render_track_to_wav(path, nullptr, g_record);
    return 1;
}

// Puts a part with the file's first segment on the track at position. It answers 1 when the part
// is in place and 0 when the track refuses it or a step fails, after giving up what was built so
// far.
int16_t place_track_part(AudioFileRecord* file, int32_t position, TrackRecord* track)
{
    if (file == nullptr || file->first_segment == nullptr || refuses_import_part(track)) return 0;
    // The part may belong on another track than the one passed in, so the answer replaces it for
    // all that follows.
    track = import_part_track(track, file, kKey, kTrackName);
    if (track == nullptr) return 0;
    TrackRecord* part = copy_track_as_part(track);
    if (part == nullptr) return 0;
    if (part->channel == -1) {
        free_track_record(part);
        return 0;
    }
    if (!start_import_part(part, file, position)) {
        free_track_record(part);
        return 0;
    }
    const auto channel = static_cast<uint8_t>(part->channel);
    // The last byte is the low six bits of the channel, doubled, plus 0x80: channel 3 gives 0x86
    // and channel 0x3F gives 0xFE, so it stays within a byte.
    PackedEvent* at = put_import_event(part->data, part, channel, 0, file->first_segment,
                                       static_cast<uint8_t>((channel & 0x3F) * 2 + 0x80));
    if (at == nullptr) {
        // The part has its event data by now, so it is given up with free_part and not as a bare
        // record.
        free_part(part);
        return 0;
    }
    return finish_import_part(part, at, track, false) ? 1 : 0;
}

int16_t import_track_file(void*, TrackRecord* track)
{
    ImportListNode* list = new_import_list();
    DevicePath* where = list != nullptr ? open_device_path(kKey) : nullptr;
    if (where == nullptr) {
        if (list != nullptr) free_import_list(list);
        return 0;
    }
    char second[kSelectorPathSize] = {};
    if (choose_track_file(where->buffer, second) == 0) {
        close_device_path(where);
        free_import_list(list);
        return 0;
    }
    if (!add_file_to_import_list(list, where)) {
        free_import_list(list);   // still empty: the first entry of a list needs no memory
        return 0;
    }
    // This points into the list, so the list is freed only after the segment has taken its rate
    // and region from it.
    const AudioFileFormat* format = list->format;
    AudioSegment* segment = nullptr;
    // A file already in the pool gets one more segment instead of a second record for the same
    // path.
    if (AudioFileRecord* pooled = find_audio_file_by_path(kKey, where))
        segment = add_audio_segment(pooled);
    else
        segment = create_audio_file_with_segment(kKey, format->length, where, 1, format->channels == 2 ? 1 : 0);
    if (segment != nullptr) {
        segment->rate = format->rate;
        segment->start = format->region_start;
        // The end is exclusive: a region from 1000 with a length of 4000 ends at 5000.
        segment->end = format->region_start + format->region_length;
        free_import_list(list);
        // The answer below stands for the file being in the pool; it stays 1 when the track takes
        // no part.
        place_track_part(segment->file, song_position(), track);
        return 1;
    }
    show_audio_text(kTextNotImported);
    free_import_list(list);
    return 0;
}

int16_t import_track_file_command(ChildWindow* window, int16_t from_window)
{
    TrackRecord* target = nullptr;
    g_position_given = false;
    // Without a window, or over one that has no view, the first selected track and the song
    // position are used instead of the mouse.
    void* view = from_window != 0 && window != nullptr ? track_import_links.view_of_window(window) : nullptr;
    if (view != nullptr) {
        target = track_import_links.track_under_mouse(view);
        g_given_position = track_import_links.mouse_position(view);
        g_position_given = true;
    } else {
        target = track_import_links.first_selected_track();
    }
    int16_t answer = 0;
    if (target == nullptr || !is_audio_record(target))
        show_audio_text(kTextNotAudioTrack);
    else
        answer = import_track_file(nullptr, target);
    // Cleared again so that a later import, or a dialog opened another way, does not take over
    // this mouse position.
    g_position_given = false;
    return answer;
}
