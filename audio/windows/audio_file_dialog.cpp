/*
 * Lets the user pick audio files and checks the choice, using the file selector with an added
 * panel that describes and plays the selected file. The choosers first take a path already handed
 * to the program and otherwise run audioFileDialog, which installs panel_hook for that one call.
 * The hook fills the format display when the selection changes and drives the preview kept in
 * g_preview. A chosen path, unless it is a loop file or already in the pool, must pass addable
 * before a caller gets it. The state is shared without locks, so all of this has to stay on one
 * thread.
 */
#include "audio/windows/audio_file_dialog.h"

#include <clocale>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/system/audio_engine_calls.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/audio_files.h"
#include "audio/system/audio_system.h"
#include "audio/system/audition.h"
#include "audio/system/file_handler.h"
#include "platform/win/controls/button.h"
#include "platform/win/windows/timer.h"
#include "services/files.h"
#include "platform/win/codes.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/input/input.h"
#include "platform/win/win.h"
#include "shell/commands/file_menu.h"
#include "shell/dialogs/file_selector.h"
#include "shell/start/texts.h"

namespace {

namespace pw = plat::win;

constexpr int16_t kPanelTemplate = 1613;
constexpr int kPreviewButton = 20;
// Each number is the first of a pair: show_format enables the id and the one after it together,
// and writes its text to the first.
constexpr int kDisplays[4] = {30, 40, 50, 60};
constexpr int32_t kManyFilesBytes = 65528;

int16_t g_filter = 1;          // the filter last chosen
std::string g_handed_over;     // a path to take once instead of asking

// Every point or comma between two digits becomes the separator.
std::string localised(std::string text, char separator)
{
    // Starting at 1 and testing i + 1 keeps both neighbours in range, and an empty or
    // two-character text skips the loop. With a comma as separator "44.100 kHz" becomes "44,100
    // kHz".
    for (size_t i = 1; i + 1 < text.size(); ++i)
        if ((text[i] == '.' || text[i] == ',') && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 1])))
            text[i] = separator;
    return text;
}

std::string printed(const char* format, auto... values)
{
    // snprintf cuts anything longer than 127 characters, so a long translated unit text shortens
    // the result and does not overrun the buffer.
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// A file on disk by its program path: its info and size; false when it cannot be read.
bool info_at(const char* path, AudioFileInfo* info, int64_t* bytes)
{
    *bytes = file_size(path);
    return AAudioFileHandler::readPathInfo(path, info);
}

void show_format(pw::WinId panel, const char* path)
{
    AudioFileInfo info;
    int64_t bytes = 0;
    // An empty path never reaches the disk; panel_hook passes one at opening to start with the
    // display disabled.
    const bool readable = path[0] != '\0' && info_at(path, &info, &bytes);
    for (int id : kDisplays) {
        pw::enable_window(pw::dlg_item(panel, id), readable);
        pw::enable_window(pw::dlg_item(panel, id + 1), readable);
    }
    // The texts of the previous file stay in the disabled fields; only a readable file overwrites
    // them.
    if (!readable) return;
    const FormatDisplay d = format_display(info, bytes, user_decimal_separator());
    pw::set_dlg_item_text(panel, 30, d.rate);
    pw::set_dlg_item_text(panel, 40, d.sample);
    pw::set_dlg_item_text(panel, 50, d.size);
    pw::set_dlg_item_text(panel, 60, d.length);
}

// The preview of the selected file: a pool record of it, opened in the engine and played
// whole as an audition, a timer that stops it at the file's end.
struct Preview {
    bool on = false;          // the engine is open: the button works
    pw::WndProc buttonProc = nullptr;   // the button's own procedure while subclassed
    bool playing = false;
    bool stopping = false;
    AudioFileRecord* file = nullptr;
    bool ownFile = false;     // made for the preview (else the pool's own record of the file)
    // Opened by start_preview for every preview and closed by forget_preview_file, also when the
    // pool's own record is the one playing.
    DevicePath* path = nullptr;
    int32_t frames = 0;
};
Preview g_preview;
constexpr uintptr_t kPreviewTimer = 1;
constexpr uint32_t kPreviewTickMs = 200;

// Releases what start_preview acquired, whether or not playing began. The preview's own record
// goes before the path it was created with, while a pool record is merely let go of because the
// pool still uses it. Clearing both pointers makes a second call do nothing.
void forget_preview_file()
{
    Preview& p = g_preview;
    if (p.file != nullptr && p.ownFile) delete_audio_file_and_segments(p.file);
    if (p.path != nullptr) close_device_path(p.path);
    p.file = nullptr;
    p.path = nullptr;
}

void stop_preview(pw::WinId panel)
{
    Preview& p = g_preview;
    // playing stays true until the end of the function, so stopping is what turns away a nested
    // call. A focus or style message reaching the button during the steps below could otherwise
    // release the same file twice.
    if (!p.playing || p.stopping) return;
    p.stopping = true;
    pw::kill_timer(panel, kPreviewTimer);
    stop_file_preview();
    forget_preview_file();
    p.playing = p.stopping = false;
    pw::set_dlg_item_text(panel, kPreviewButton, setup_text(4852));
}

void start_preview(pw::WinId panel)
{
    Preview& p = g_preview;
    char chosen[kSelectorPathSize] = {};
    // The panel is a child of the selector, so the question for the selected path goes to its
    // parent.
    pw::send_message(pw::parent(panel), pw::Cdm::GetFilePath, sizeof chosen, reinterpret_cast<intptr_t>(chosen));
    AudioFileInfo info;
    if (chosen[0] == '\0' || !AAudioFileHandler::readPathInfo(chosen, &info) || info.frames <= 0) return;
    // A file of the pool plays from its own record, which a record of the preview's own would
    // take out of the engine when it goes; a file being recorded into does not play.
    AudioFileRecord* pooled = nullptr;
    if (AAudioFileHandler::isFileInUse(chosen, &pooled) && pooled == nullptr) return;
    p.path = open_device_path(kAudioSystemKey);
    if (p.path == nullptr) return;
    std::snprintf(p.path->buffer, kSelectorPathSize, "%s", chosen);
    // Ownership is settled before the record exists, because forget_preview_file relies on it to
    // decide whether to delete.
    p.ownFile = pooled == nullptr;
    p.file = pooled != nullptr ? pooled : create_audio_file(kAudioSystemKey, info.frames, p.path, 1, info.channels == 2 ? 1 : 0);
    p.frames = info.frames;
    p.playing = p.file != nullptr && preview_file_record(p.file, 0, info.frames) != 0;
    // Covers both a record that could not be made and an engine that refused to play it. The path
    // is open by now in either case, so it has to be released here; no timer runs yet.
    if (!p.playing) {
        forget_preview_file();
        return;
    }
    pw::set_timer(panel, kPreviewTimer, kPreviewTickMs);
    pw::set_dlg_item_text(panel, kPreviewButton, setup_text(4853));
}

// The subclassed preview button: losing the focus, or becoming a default button, stops
// the preview.
intptr_t preview_button_proc(pw::WinId button, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    // The stop comes before the message is passed on, and the button's own procedure still sees
    // every message, so it draws and clicks as usual.
    if (msg == pw::Msg::KillFocus || (msg == pw::Bm::SetStyle && wp != 0)) stop_preview(pw::parent(button));
    return pw::call_window_proc(g_preview.buttonProc, button, msg, wp, lp);
}

intptr_t panel_hook(pw::WinId panel, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    switch (msg) {
    case pw::Msg::InitDialog:
        // The state outlives the dialog, so each opening starts from a fresh one. The button is
        // subclassed only when the engine is open, and buttonProc stays null otherwise, which
        // Destroy tests.
        g_preview = Preview{};
        g_preview.on = audio_system != nullptr && audio_system->engineOpen;
        pw::set_dlg_item_text(panel, kPreviewButton, setup_text(4852));
        pw::enable_window(pw::dlg_item(panel, kPreviewButton), g_preview.on);
        if (g_preview.on) g_preview.buttonProc = pw::set_window_proc(pw::dlg_item(panel, kPreviewButton), preview_button_proc);
        show_format(panel, "");
        break;
    case pw::Msg::Command:
        if ((wp & 0xFFFF) == kPreviewButton && (wp >> 16) == pw::Bn::Clicked && g_preview.on) {
            if (g_preview.playing) stop_preview(panel);
            else start_preview(panel);
        }
        break;
    case pw::Msg::Timer:
        // The position is polled every 200 ms, so playing may run slightly past the last frame
        // before the tick that stops it.
        if (wp == kPreviewTimer && audio_engine.SM_get_samplepos() >= g_preview.frames) stop_preview(panel);
        break;
    case pw::Msg::Destroy:
        // The preview stops while the panel and its button still exist, since stopping kills the
        // panel's timer and resets the button text. Only then does the button get its own
        // procedure back.
        stop_preview(panel);
        if (g_preview.buttonProc != nullptr) pw::set_window_proc(pw::dlg_item(panel, kPreviewButton), g_preview.buttonProc);
        g_preview.buttonProc = nullptr;
        break;
    case pw::Msg::Notify: {
        const auto* note = reinterpret_cast<const pw::OfNotify*>(lp);
        if (note->hdr.code != pw::Cdn::SelChange) break;
        char path[kSelectorPathSize] = {};
        pw::send_message(pw::parent(panel), pw::Cdm::GetFilePath, sizeof path, reinterpret_cast<intptr_t>(path));
        show_format(panel, path);
        break;
    }
    default: break;
    }
    // Handled messages are passed on as well: the panel adds to the selector's standard behaviour
    // and replaces none of it.
    return default_selector_hook(panel, msg, wp, lp);
}

// Whether a chosen file may join the pool, and its format.
bool addable(const char* path, AudioFileFormat* format)
{
    // A file in use is refused whether it has a pool record or is being recorded into. Callers
    // that want to reuse a pool record must therefore ask isFileInUse themselves first.
    if (AAudioFileHandler::isFileInUse(path, nullptr)) return false;
    AudioFileInfo info;
    int64_t bytes = 0;
    // Admits 16-bit and 24-bit storage only, and format is written only on success.
    if (!info_at(path, &info, &bytes) || info.frames <= 0 || info.bytesPerSample < 2 || info.bytesPerSample > 3) return false;
    *format = file_format_of(info);
    return true;
}

// The paths of a selector answer: one full path, or a folder and the names after it.
std::vector<std::string> chosen_paths(const char* buffer)
{
    std::vector<std::string> names;
    // Names are separated by a null and the list ends with an empty one, so an empty buffer gives
    // no paths. A folder C:\Audio followed by a.wav and b.wav gives C:\Audio\a.wav and
    // C:\Audio\b.wav; a single entry is already a full path.
    for (const char* at = buffer; *at != '\0'; at += std::strlen(at) + 1) names.emplace_back(at);
    if (names.size() < 2) return names;
    std::string folder = names.front();
    if (folder.back() != '\\') folder += '\\';
    std::vector<std::string> paths;
    for (size_t i = 1; i < names.size(); ++i) paths.push_back(folder + names[i]);
    return paths;
}

// The path needs room for kSelectorPathSize bytes. When both sources are filled, audio_import_path
// wins and the other waits for the next call.
bool take_handed_over(char* path)
{
    // A path the program was handed (a dropped file, a module's import) is taken once.
    if (audio_import_path[0] != '\0') {
        std::snprintf(path, kSelectorPathSize, "%s", audio_import_path);
        audio_import_path[0] = '\0';
        return true;
    }
    if (g_handed_over.empty()) return false;
    std::snprintf(path, kSelectorPathSize, "%s", g_handed_over.c_str());
    g_handed_over.clear();
    return true;
}

const char* kAudioFilters[] = {"Wave (*.wav)", "AIFF (*.aif)", nullptr};
const char* kLoopFilters[] = {"Slicewise (*.slx)", nullptr};

bool choose_one(char* path, const char** filters)
{
    // A waiting path is taken before the filters are looked at, so it need not match them.
    if (take_handed_over(path)) return true;
    path[0] = '\0';
    return audioFileDialog(path, 0, filters) > 0;
}

} // namespace

FormatDisplay format_display(const AudioFileInfo& info, int64_t bytes, char separator)
{
    FormatDisplay d;
    d.rate = localised(printed("%.3f kHz", info.rate / 1000.0), separator);
    d.sample = printed("%u Bit %s", static_cast<unsigned>(info.bits), audio_text(info.channels == 2 ? 24601 : 24600));
    std::string digits = std::to_string(bytes);
    // Spaces go in from the right, so an insertion does not shift the places still to come:
    // 1234567 first becomes "1234 567", then "1 234 567".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), " ");
    d.size = digits + " Bytes";
    // A rate of zero would divide by zero; such a file shows a length of zero instead.
    const double ms = info.rate > 0 ? info.frames * 1000.0 / info.rate : 0;
    // 90500 ms gives 1 minute and 30.500 seconds, while exactly 60000 ms still takes the short
    // form and shows 60.000 seconds.
    if (ms > 60000) {
        const int minutes = static_cast<int>(ms / 60000);
        d.length = printed("%d %s %.3f %s", minutes, setup_text(4391), (ms - minutes * 60000.0) / 1000, common_text(93));
    } else {
        d.length = printed("%.3f %s", ms / 1000, common_text(93));
    }
    d.length = localised(d.length, separator);
    return d;
}

char user_decimal_separator()
{
    // Follows the C library's current locale, which is the "C" locale with a point until setlocale
    // is called.
    const std::lconv* l = std::localeconv();
    return l != nullptr && l->decimal_point != nullptr && l->decimal_point[0] != '\0' ? l->decimal_point[0] : ',';
}

int16_t audioFileDialog(char* buffer, int16_t several, const char** filters)
{
    // Hook and template are settings of the selector as a whole. They are cleared right after the
    // call so that other users of file_dialog, such as the wave editor dialog, open without the
    // audio panel.
    set_selector_hook(panel_hook);
    set_selector_template(kPanelTemplate);
    // The buffer size travels in the upper byte of the mode. For 65528 bytes the caller passes
    // 255, and 255 * 256 = 65280 does not fit a positive int16_t, so the cast keeps just the bit
    // pattern.
    const int16_t mode = several > 0 ? static_cast<int16_t>(several * 256 + kSelectSeveral) : int16_t{kSelectOpen};
    const int16_t answer = file_dialog(buffer, filters, g_filter, 0, mode, audio_text(24683));
    set_selector_hook(nullptr);
    set_selector_template(0);
    // A cancelled dialog leaves the remembered filter as it was.
    if (answer > 0) g_filter = answer;
    return answer;
}

// Collects over several rounds into one list, which is made only when the first addable file turns
// up. A file that fails is skipped and the rest go on; cancelling a later round keeps what the
// earlier ones gathered.
ImportListNode* chooseAudioFiles()
{
    ImportListNode* list = nullptr;
    bool failed = false;
    std::vector<char> buffer(kManyFilesBytes);
    for (bool again = true; again;) {
        again = false;
        std::vector<std::string> paths;
        char one[kSelectorPathSize];
        if (take_handed_over(one)) {
            paths.emplace_back(one);
        } else {
            std::fill(buffer.begin(), buffer.end(), '\0');
            if (audioFileDialog(buffer.data(), static_cast<int16_t>(kManyFilesBytes / 256), kAudioFilters) <= 0) break;
            paths = chosen_paths(buffer.data());
            // The high bit says that the key is down at this moment, so it is read straight after
            // the selector closes and before the files are examined. A handed-over path never asks
            // for another round.
            again = (pw::async_key_state(pw::Vk::Shift) & 0x8000) != 0;
        }
        for (const std::string& p : paths) {
            AudioFileFormat format{};
            if (!addable(p.c_str(), &format)) {
                failed = true;
                continue;
            }
            if (list == nullptr) list = new_import_list();
            AudioFileFormat* kept = new_audio_file_format();
            DevicePath* path = open_device_path(kAudioSystemKey);
            // Each of the three may have failed alone, so whatever was obtained for this file is
            // released; entries already in the list stay.
            if (list == nullptr || kept == nullptr || path == nullptr) {
                if (kept != nullptr) free_audio_file_format(kept);
                if (path != nullptr) close_device_path(path);
                failed = true;
                continue;
            }
            *kept = format;
            std::snprintf(path->buffer, kSelectorPathSize, "%s", p.c_str());
            // Out of memory, the list is given up whole.
            if (add_import_list_entry(list, path, kept) == 0) {
                list = nullptr;
                failed = true;
                again = false;
                break;
            }
        }
    }
    if (failed) show_audio_text(24701);
    return list;
}

ImportListNode* chooseOneAudioFile(AudioFileRecord** pooled)
{
    *pooled = nullptr;
    char path[kSelectorPathSize] = {};
    if (!choose_one(path, kAudioFilters)) return nullptr;
    AudioFileRecord* file = nullptr;
    // This test has to come before addable, which refuses every file in use and would report a
    // pool file as an error. A file in use without a record falls through and is refused there.
    if (AAudioFileHandler::isFileInUse(path, &file) && file != nullptr) {
        *pooled = file;
        return nullptr;
    }
    AudioFileFormat format{};
    // Each step runs only if the one before it succeeded, so a null where stands for a failure
    // anywhere in the chain, and the clean-up tests which parts exist.
    ImportListNode* list = addable(path, &format) ? new_import_list() : nullptr;
    AudioFileFormat* kept = list != nullptr ? new_audio_file_format() : nullptr;
    DevicePath* where = kept != nullptr ? open_device_path(kAudioSystemKey) : nullptr;
    if (where == nullptr) {
        if (kept != nullptr) free_audio_file_format(kept);
        if (list != nullptr) free_import_list(list);
        show_audio_text(24701);
        return nullptr;
    }
    *kept = format;
    std::snprintf(where->buffer, kSelectorPathSize, "%s", path);
    if (add_import_list_entry(list, where, kept) == 0) return nullptr;
    return list;
}

// After a refusal path still holds the chosen name, so callers must go by the result and not by
// the text.
bool chooseAudioFile(char* path)
{
    AudioFileFormat format{};
    if (!choose_one(path, kAudioFilters)) return false;
    if (addable(path, &format)) return true;
    show_audio_text(24701);
    return false;
}

bool chooseLoopFile(char* path) { return choose_one(path, kLoopFilters); }

// Keeps its own copy, so the caller's text may go away. A newer path replaces one not yet taken,
// and null withdraws it.
void hand_over_audio_path(const char* path) { g_handed_over = path != nullptr ? path : ""; }
