/*
 * Finds audio files that a song names but that are not where it says, by trying known folders,
 * then asking the user to search the drives, locate the file or skip it. The folder list and the
 * answers given for a load are kept between searches, while the found and stopped flags start
 * afresh with each one. A hit is noted in a single result node and copied from there to the
 * caller's path. Dialogs, progress box and drive queries go through a table of replaceable
 * functions. The state is shared and unguarded, so it belongs to the main thread.
 */
#include "audio/files/audio_file_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>
#include <string>

#include "audio/pool/audio_file_handlers.h"
#include "audio/system/audio_system.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/file_selector.h"
#include "shell/dialogs/question_boxes.h"
#include "song/files/file_stream.h"

namespace {

// File times count steps of 100 ns from the year 1601; this many lie before the start of 1970.
constexpr uint64_t kUnixEpochIn100ns = 116444736000000000ull;

// The program's progress box for the drive walk.
struct WalkBox {
    ProgressBox box{};
    char title[128] = {};
    bool open = false;
};
WalkBox walk_box;

bool box_open(const char* title)
{
    std::snprintf(walk_box.title, sizeof walk_box.title, "%s", title);
    walk_box.open = progress_open(&walk_box.box, walk_box.title, "", 100, kProgressCanCancel) != 0;
    return walk_box.open;
}

void box_close()
{
    if (walk_box.open) progress_close(&walk_box.box);
    walk_box.open = false;
}

// Hidden by closing; shown again at the same place of the bar.
void box_show(bool shown)
{
    if (!shown) {
        if (!walk_box.open) return;
        const int32_t at = walk_box.box.current;
        box_close();
        // The bar's place is put back after the close, so that the next showing can read it and
        // set the new box to it.
        walk_box.box.current = at;
        return;
    }
    if (walk_box.open) return;
    const int32_t at = walk_box.box.current;
    if (box_open(walk_box.title)) progress_set(&walk_box.box, at);
}

bool box_update(const char* folder, int32_t hundredths)
{
    // Without an open box the walk simply goes on. With one, a 0 from progress_set becomes false,
    // which count_step turns into a stop.
    if (!walk_box.open) return true;
    std::snprintf(walk_box.box.caption, sizeof walk_box.box.caption, "%s", folder);
    draw_item(walk_box.box.window, kProgressCaption);
    return progress_set(&walk_box.box, hundredths) != 0;
}

std::string choose_in_selector(const char* title)
{
    const char* filters[] = {"Wave File (*.wav)", "AIFF File (*.aif)", "Slx File (*.slx)", nullptr};
    char path[kSelectorPathSize] = {};
    if (file_dialog(path, filters, 1, 0, kSelectOpen, title) <= 0) return {};
    return path;
}

// Every mapped drive is a fixed disk: the drive map keeps no other kind.
SearchDriveKind mapped_drive_kind(char letter)
{
    // Bit 0 of the map is drive A, so C is bit 2, mask 4. Letters must be upper case; others give
    // None.
    const int bit = letter - 'A';
    if (bit < 0 || bit > 25) return SearchDriveKind::None;
    return (plat::fs::mapped_drives() & (1u << bit)) != 0 ? SearchDriveKind::Fixed : SearchDriveKind::None;
}

// Gives the used space in clusters, the unit the walk counts in, and the size of one cluster in
// bytes: 8 sectors of 512 bytes make 4096. A free count above the total gives 0 instead of
// wrapping.
bool disk_usage(char letter, uint64_t* used, uint64_t* cluster)
{
    const char root[] = {letter, ':', '\\', '\0'};
    plat::fs::DiskSpace space;
    if (!plat::fs::disk_free_space(root, &space)) return false;
    *used = space.total_clusters >= space.free_clusters ? space.total_clusters - space.free_clusters : 0;
    *cluster = uint64_t(space.bytes_per_sector) * std::max<uint32_t>(space.sectors_per_cluster, 1);
    return true;
}

FileSearchLinks default_links()
{
    FileSearchLinks l{};
    l.ask3 = decide_box3;
    l.ask = decide_box;
    l.progress_open = box_open;
    l.progress_show = box_show;
    l.progress_update = box_update;
    l.progress_close = box_close;
    l.choose_file = choose_in_selector;
    l.song_path = [] { return static_cast<const char*>(song_file_path); };
    l.drive_kind = mapped_drive_kind;
    l.drive_usage = disk_usage;
    l.text = audio_text;
    return l;
}

// ---- the search's state (main thread only)

SearchFolderNode folder_head{};      // the search folder list's empty head
// Exists while search_missing_audio_file runs and is null otherwise, which is why the functions
// that fill it test it first.
SearchFolderNode* result_list = nullptr;

struct SearchState {
    std::string stored;              // the stored full path
    std::string name;                // its file part
    bool found = false;
    bool stopped = false;
    bool skip_all = false;           // skip all further missing files of this load
    bool take_silently = false;      // take files found in known folders without asking
    int32_t found_time = 0;
    std::string song_path;           // the song file's path at the last search
    // The drive walk's progress: steps counted and the count of the next hundredth.
    uint64_t walk_total = 1, walk_count = 0, walk_next = 0, cluster_bytes = 512;
    bool walking = false;
};
SearchState state;

FileSearchLinks& L() { return file_search_links(); }

const char* text(int32_t number)
{
    // A missing hook or a null text becomes an empty string, so callers can use the result without
    // a test.
    const char* t = L().text != nullptr ? L().text(number) : nullptr;
    return t != nullptr ? t : "";
}

// The language text with each "%s" replaced by the next argument ("%%" is a percent sign), so
// that a text of the language module can never read what was not given.
std::string fill(int32_t number, std::initializer_list<std::string> args)
{
    const char* t = text(number);
    std::string out;
    auto next = args.begin();
    for (; *t != '\0'; ++t) {
        if (t[0] == '%' && t[1] == 's') {
            // A "%s" beyond the last argument is dropped and spare arguments are ignored. "Find
            // %s, 100%%" with "kick.wav" becomes "Find kick.wav, 100%".
            if (next != args.end()) out += *next++;
            ++t;
        } else if (t[0] == '%' && t[1] == '%') {
            out += '%';
            ++t;
        } else {
            out += *t;
        }
    }
    return out;
}

std::string two_digits(int value)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d", value);
    return b;
}

void copy_cut(char* buffer, int32_t length, const char* from, size_t count)
{
    if (buffer == nullptr || length <= 0) return;
    // One place is kept for the closing zero, so a buffer of 4 takes at most 3 characters and the
    // rest is cut.
    count = std::min(count, size_t(length - 1));
    std::memmove(buffer, from, count);
    buffer[count] = '\0';
}

bool is_file(const std::string& path)
{
    const uint32_t a = plat::fs::attributes(path);
    return a != plat::fs::kInvalidAttributes && (a & plat::fs::AttrDirectory) == 0;
}

// A candidate longer than the result node holds is passed over rather than cut.
bool is_candidate(const std::string& path) { return path.size() < size_t(kSearchFolderChars) && is_file(path); }

bool file_times_of(const std::string& path, plat::fs::FileTimes* times)
{
    // Opened with no read or write access, since nothing but the times is asked for.
    plat::fs::FileRef f = plat::fs::file_open(path, 0, plat::fs::ShareRead | plat::fs::ShareWrite,
                                              plat::fs::Disposition::OpenExisting);
    if (!f) return false;
    const bool ok = plat::fs::file_times(f, times);
    plat::fs::file_close(f);
    return ok;
}

std::tm local_time(uint64_t file_time)
{
    std::tm t{};
    // Dividing by ten million turns 100 ns steps into seconds; a time at or before 1970 counts as
    // 0.
    const std::time_t seconds =
        file_time > kUnixEpochIn100ns ? std::time_t((file_time - kUnixEpochIn100ns) / 10000000ull) : 0;
    localtime_r(&seconds, &t);
    return t;
}

void drop_song_folders()
{
    for (SearchFolderNode* n = folder_head.next; n != nullptr;) {
        // The next node is read before this one may be deleted. The static head means that each
        // node in the list has a node before it to relink.
        SearchFolderNode* next = n->next;
        if (n->song_folder != 0) {
            n->back->next = next;
            if (next != nullptr) next->back = n->back;
            delete n;
        }
        n = next;
    }
}

void update_song_folders()
{
    const char* song = L().song_path != nullptr ? L().song_path() : nullptr;
    const std::string path = song != nullptr ? song : "";
    // The same song, whatever the case of its path, keeps its folders and the answers already
    // given; for another song both are dropped.
    if (!state.song_path.empty() && plat::fs::equal_no_case(path, state.song_path)) return;
    state.skip_all = false;
    state.take_silently = false;
    drop_song_folders();
    state.song_path = path;
    if (path.empty()) return;
    char folder[kSearchFolderChars];
    path_folder(path.c_str(), folder, sizeof folder);
    // The trailing backslash matters because add_search_folder cuts the last part of what it is
    // given. For the song C:\songs\one the folders are C:\songs\audio and C:\songs; both go in at
    // the front, so the second one added, C:\songs, is tried first.
    const std::string audio = std::string(folder) + "\\audio\\";
    add_search_folder(audio.c_str(), 1);
    add_search_folder(path.c_str(), 1);
}

void take(const std::string& candidate)
{
    state.found = true;
    state.found_time = file_modification_time(candidate.c_str());
    if (result_list != nullptr) {
        copy_cut(result_list->folder, kSearchFolderChars, candidate.data(), candidate.size());
        result_list->use = 1;
    }
}

void ask_skip_all()
{
    if (state.skip_all) return;
    // The boxes answer with the number of the button, so 0 is the first, Yes.
    if (L().ask(text(kTextSkipAllFiles), text(kTextAnswerYes), text(kTextAnswerNo)) == 0) state.skip_all = true;
}

void ask_take_from_folder(const std::string& path)
{
    char folder[kSearchFolderChars];
    path_folder(path.c_str(), folder, sizeof folder);
    const std::string question = fill(kTextTakeFromFolder, {folder});
    if (L().ask(question.c_str(), text(kTextAnswerYes), text(kTextAnswerNo)) == 0) state.take_silently = true;
}

// Shows the candidate with its dates, or takes it when not asking. True when taken or stopped.
bool offer_candidate(const std::string& candidate, bool ask)
{
    plat::fs::FileTimes times;
    // A candidate whose times cannot be read is passed over as if it were not there.
    if (!file_times_of(candidate, &times)) return false;
    // Starting at 0 makes a candidate that is not asked about count as accepted.
    int16_t answer = 0;
    if (ask) {
        const std::tm made = local_time(times.created);
        const std::tm changed = local_time(times.written);
        const std::string question =
            fill(kTextCandidateQuestion,
                 {state.name, std::to_string(made.tm_year + 1900), two_digits(made.tm_mon + 1), two_digits(made.tm_mday),
                  two_digits(made.tm_hour), two_digits(made.tm_min), std::to_string(changed.tm_year + 1900),
                  two_digits(changed.tm_mon + 1), two_digits(changed.tm_mday), two_digits(changed.tm_hour),
                  two_digits(changed.tm_min), candidate});
        // The progress box is taken away while the question stands, and only if the walk has
        // opened one.
        if (state.walking) L().progress_show(false);
        answer = L().ask3(question.c_str(), text(kTextAnswerYes), text(kTextAnswerNo), text(kTextAnswerSkip));
        if (state.walking) L().progress_show(true);
    }
    if (answer == 0) {
        take(candidate);
        // The folder is added in either case, because the call comes first in the condition. The
        // follow-up question is put when the folder is new or when the user was asked about this
        // file.
        if (add_search_folder(candidate.c_str(), 0) == 1 || ask) ask_take_from_folder(candidate);
        return true;
    }
    if (answer == 1) return false;
    // The third answer, or none at all, gives up this file.
    ask_skip_all();
    state.stopped = true;
    return true;
}

bool try_search_folders(bool ask, bool song_only)
{
    for (SearchFolderNode* n = folder_head.next; n != nullptr && !state.found && !state.stopped; n = n->next) {
        // The first pass of a search looks at the song's own folders, the second at each folder
        // marked for use, song folders included.
        if ((song_only ? n->song_folder : n->use) == 0) continue;
        const std::string candidate = std::string(n->folder) + "\\" + state.name;
        if (!is_candidate(candidate)) continue;
        if (!song_only) {
            offer_candidate(candidate, ask);
        } else if (plat::fs::equal_no_case(candidate, state.stored)) {
            // The very path the song stored needs no question; a file of the same name in another
            // song folder is offered, unless missing files are being skipped.
            take(candidate);
        } else if (!state.skip_all) {
            offer_candidate(candidate, ask);
        }
    }
    return state.found || state.stopped;
}

// One step of the walk: true to go on.
bool count_step(const std::string& folder, uint64_t steps)
{
    state.walk_count += steps;
    // A count of 1, which each folder entered gives, refreshes the box at once so that its name
    // shows. Larger counts wait for the next hundredth of the bar.
    if (state.walk_count < state.walk_next && steps != 1) return true;
    const uint64_t hundredth = std::max<uint64_t>(state.walk_total / 100, 1);
    // With a total of 5000 clusters a hundredth is 50, so at a count of 120 the next refresh comes
    // at 150.
    state.walk_next = (state.walk_count / hundredth + 1) * hundredth;
    // Folders are counted along with clusters, so the count can pass the total; the value is
    // capped at 100.
    const auto hundredths = int32_t(std::min<uint64_t>(state.walk_count * 100 / state.walk_total, 100));
    if (!L().progress_update(folder.c_str(), hundredths)) state.stopped = true;
    return !state.stopped;
}

// The folder path ends in a backslash.
void walk_folder(std::string& folder)
{
    if (result_list == nullptr || state.found || state.stopped) return;
    if (!count_step(folder, 1)) return;
    const std::string candidate = folder + state.name;
    if (is_candidate(candidate) && offer_candidate(candidate, true)) return;
    plat::fs::FindData data;
    plat::fs::FindRef search = plat::fs::find_first(folder + "*.*", &data);
    if (!search) return;
    do {
        if (data.name == "." || data.name == "..") continue;
        if ((data.attributes & plat::fs::AttrDirectory) != 0) {
            // Folders whose name begins with a dot are not entered.
            if (data.name.empty() || data.name[0] == '.') continue;
            const size_t at = folder.size();
            folder += data.name;
            folder += '\\';
            if (folder.size() < plat::fs::kMaxPath) walk_folder(folder);
            // One string serves the whole recursion, so it is cut back to this folder before the
            // next entry is added to it.
            folder.resize(at);
        } else {
            // Rounds up to whole clusters, as the used space is counted: 5000 bytes in clusters of
            // 4096 take 2. An empty file takes none and is not counted.
            const uint64_t clusters = (data.size + state.cluster_bytes - 1) / state.cluster_bytes;
            if (clusters > 0) count_step(folder, clusters);
        }
    } while (!state.found && !state.stopped && plat::fs::find_next(search, &data));
    // The loop has no return inside, so a hit or a stop in a deeper folder still passes here and
    // closes the search handle at each level.
    plat::fs::find_close(search);
}

bool walked_kind(SearchDriveKind kind)
{
    return kind == SearchDriveKind::Fixed || kind == SearchDriveKind::Removable || kind == SearchDriveKind::Unknown;
}

// Tries the known folders once more, then walks the drives from C to Z until the file is found or
// the user stops. The caller's path changes only on a hit.
void search_drives(char* buffer, int32_t length)
{
    try_search_folders(!state.take_silently, false);
    for (char letter = 'C'; letter <= 'Z' && !state.found && !state.stopped; ++letter) {
        if (!walked_kind(L().drive_kind(letter))) continue;
        uint64_t used = 0, cluster = 512;
        if (!L().drive_usage(letter, &used, &cluster)) continue;
        // Held to at least 1, like the cluster size below, because count_step and walk_folder
        // divide by them.
        state.walk_total = std::max<uint64_t>(used, 1);
        state.walk_count = 0;
        state.walk_next = 0;
        state.cluster_bytes = std::max<uint64_t>(cluster, 1);
        const bool boxed = L().progress_open(fill(kTextWalkTitle, {state.name}).c_str());
        // Records whether a box really opened, so that offer_candidate does not try to bring back
        // one that was never there.
        state.walking = boxed;
        std::string root = std::string(1, letter) + ":\\";
        walk_folder(root);
        state.walking = false;
        if (boxed) L().progress_close();
    }
    if (state.found && result_list != nullptr)
        copy_cut(buffer, length, result_list->folder, std::strlen(result_list->folder));
}

SearchFolderNode* new_node()
{
    // Returns null instead of throwing when memory is short; the callers then give up with 0.
    auto* n = new (std::nothrow) SearchFolderNode{};
    return n;
}

void free_result_list()
{
    delete result_list;
    result_list = nullptr;
}

} // namespace

FileSearchLinks& file_search_links()
{
    // Filled with the program's own functions on first use and returned by reference, so an entry
    // replaced by a caller stays replaced.
    static FileSearchLinks links = default_links();
    return links;
}

// Takes what follows the last backslash or colon: both D:\takes\kick.wav and D:kick.wav give
// kick.wav, and a path ending in a backslash gives an empty name.
void path_file_name(const char* path, char* buffer, int32_t length)
{
    const char* from = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == ':') from = p + 1;
    copy_cut(buffer, length, from, std::strlen(from));
}

// The folder comes without its closing backslash, which callers add when they join a name:
// D:\takes\kick.wav gives D:\takes and D:\kick.wav gives D:. A path with neither backslash nor
// colon gives an empty folder.
void path_folder(const char* path, char* buffer, int32_t length)
{
    const char* slash = std::strrchr(path, '\\');
    if (slash != nullptr) {
        copy_cut(buffer, length, path, size_t(slash - path));
        return;
    }
    const char* colon = std::strrchr(path, ':');
    copy_cut(buffer, length, path, colon != nullptr ? size_t(colon - path + 1) : 0);
}

// Returns 1 only when a new folder was added; 0 means it was already listed, compared without
// regard to case, or memory ran out. The last part of the path is dropped, so a bare folder must
// end in a backslash.
int16_t add_search_folder(const char* path, int16_t kind)
{
    char folder[kSearchFolderChars];
    path_folder(path, folder, sizeof folder);
    SearchFolderNode* last = &folder_head;
    for (SearchFolderNode* n = folder_head.next; n != nullptr; n = n->next) {
        if (plat::fs::equal_no_case(n->folder, folder)) return 0;
        last = n;
    }
    SearchFolderNode* node = new_node();
    if (node == nullptr) return 0;
    std::memcpy(node->folder, folder, sizeof folder);
    node->use = 1;
    if (kind == 1 || kind == 2) {
        node->song_folder = 1;
        // Song folders go straight after the head and are tried before the others, which are
        // appended at the end.
        last = &folder_head;
    }
    node->back = last;
    node->next = last->next;
    // The old follower is relinked before last->next is overwritten, since that is the one way to
    // reach it.
    if (last->next != nullptr) last->next->back = node;
    last->next = node;
    return 1;
}

const SearchFolderNode* search_folders() { return folder_head.next; }

// Forgets the two standing answers, so questions are put again; the folder list stays.
void reset_missing_file_questions()
{
    state.skip_all = false;
    state.take_silently = false;
}

void free_search_folders()
{
    for (SearchFolderNode* n = folder_head.next; n != nullptr;) {
        SearchFolderNode* next = n->next;
        delete n;
        n = next;
    }
    folder_head.next = nullptr;
    // Were the old path kept, the next search for the same song would take its folders as still
    // listed and not add them again.
    state.song_path.clear();
}

int16_t locate_audio_file(char* path, int32_t length, int32_t* modified)
{
    if (path == nullptr || length <= 0) return 0;
    char name[kSearchFolderChars];
    path_file_name(path, name, sizeof name);
    const std::string title = fill(kTextLocateTitle, {name});
    const std::string chosen = L().choose_file != nullptr ? L().choose_file(title.c_str()) : std::string{};
    if (chosen.empty() || !is_file(chosen)) return 0;
    const int32_t time = file_modification_time(chosen.c_str());
    // A time of 0 is taken as a failure, and the caller's path is still untouched at this point.
    if (time == 0) return 0;
    copy_cut(path, length, chosen.data(), chosen.size());
    // Outside a running search there is no result node, and the path buffer alone carries the
    // choice.
    if (result_list != nullptr) {
        copy_cut(result_list->folder, kSearchFolderChars, chosen.data(), chosen.size());
        result_list->use = 1;
    }
    state.found = true;
    state.found_time = time;
    if (add_search_folder(chosen.c_str(), 0) == 1) ask_take_from_folder(chosen);
    if (modified != nullptr) *modified = time;
    return 1;
}

// Tries the song's folders, then the stored path itself, then the known folders, and asks the user
// only after that. Returns 1 with the path and time filled in, or 0 when the file is given up, in
// which case the time stays 0.
int16_t search_missing_audio_file(char* path, int32_t length, int32_t* modified)
{
    if (path == nullptr || length <= 0) return 0;
    free_result_list();
    result_list = new_node();
    if (result_list == nullptr) return 0;
    state.stored = path;
    char name[kSearchFolderChars];
    path_file_name(path, name, sizeof name);
    state.name = name;
    state.found = false;
    state.stopped = false;
    state.found_time = 0;
    if (modified != nullptr) *modified = 0;

    update_song_folders();
    if (try_search_folders(!state.take_silently, true) && state.found)
        copy_cut(path, length, result_list->folder, std::strlen(result_list->folder));
    // A standing skip answer or a candidate given up ends the search here, before the wider search
    // and its question.
    if (!state.found && (state.skip_all || state.stopped)) {
        free_result_list();
        return 0;
    }
    // The stored path is good as it is, so nothing is copied and only the time is taken.
    if (!state.found && is_file(state.stored)) {
        state.found = true;
        state.found_time = file_modification_time(state.stored.c_str());
    }
    if (!state.found) {
        if (try_search_folders(!state.take_silently, false) && state.found)
            copy_cut(path, length, result_list->folder, std::strlen(result_list->folder));
        // The answer may have been given during the pass just made, so it is tested again.
        if (!state.found && state.skip_all) {
            free_result_list();
            return 0;
        }
        // Runs until the file is found or given up. A cancelled file choice leaves both flags
        // unset, so the question returns, whereas stopping the drive walk sets stopped and ends
        // the loop.
        while (!state.found && !state.stopped) {
            const std::string question = fill(kTextNotFoundQuestion, {state.name});
            const int16_t answer = L().ask3(question.c_str(), text(kTextAnswerSearchDrives), text(kTextAnswerSkip),
                                            text(kTextAnswerLocate));
            if (answer == 0) {
                search_drives(path, length);
                // A walk that found nothing asks again.
            } else if (answer == 2) {
                int32_t time = 0;
                locate_audio_file(path, length, &time);
            } else {
                // The second answer, or none at all.
                ask_skip_all();
                state.stopped = true;
            }
        }
    }
    free_result_list();
    if (!state.found) return 0;
    if (modified != nullptr) *modified = state.found_time;
    return 1;
}
