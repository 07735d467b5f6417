/*
 * Keeps the audio pool: a linked list of file records starting at pool_head, with a list of
 * segments under each file that events reach through numeric ids. New files and segments are
 * linked in first and then filled in, because names and numbering depend on the list. Edits and
 * removals only set flags, so undo_pool_edits can flip them back and forth until commit_pool_edits
 * turns hidden, unused entries into purge marks and purge_marked_entries frees them. The row and
 * lookup helpers skip hidden and purged entries, and the functions at the end convert between an
 * audio event's ticks, real time and samples.
 */
#include "audio/pool/audio_pool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/tracks/audio_events.h"
#include "audio/recording/record_paths.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_data_layer.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_records.h"
#include "services/lists.h"
#include "services/memory.h"
#include "audio/pool/segment_ids.h"
#include "audio/system/tick_conversion.h"
#include "audio/system/time_converter.h"
#include "framework/core/class_registry.h"
#include "shell/devices/device_registry.h"
#include "song/model/arrangement_link.h"
#include "song/model/edit_slots.h"
#include "song/time/tempo_map.h"

CM_DEFINE_CLASS(TName, 0);

TName::TName() = default;
TName::TName(const TName& other) : CmObject(other), text(other.text) {}
TName::~TName() = default;

// Returns null when memory runs out instead of throwing, which is why callers test the result.
TName* new_tname() { return new (std::nothrow) TName(); }

// A null text is stored as an empty one, and a null name is passed through, so a failed new_tname
// can be handed in directly.
TName* tname_set_text(TName* name, const char* text)
{
    if (name != nullptr) name->text = text != nullptr ? text : "";
    return name;
}

void set_file_record_path(const char* path, AudioFileRecord* file)
{
    if (file == nullptr) return;
    if (file->path == nullptr) file->path = new_tname();
    tname_set_text(file->path, path);
}

// The copy has no limit: the buffer must hold the whole text and its terminator. A null name
// yields an empty string.
char* tname_copy_text(const TName* name, char* buffer)
{
    std::strcpy(buffer, tname_get_text(name));
    return buffer;
}

const char* tname_get_text(const TName* name)
{
    const char* t = name != nullptr ? name->text.getText() : nullptr;
    return t != nullptr ? t : "";
}

namespace {

AudioFileRecord* pool_head = nullptr;
constexpr uint8_t kHiddenOrPurged = kEntryHidden | kEntryPurge;
// An entry with either bit has a pending change; undo swaps the two bits and commit clears them.
constexpr uint8_t kUndoMarks = kEntryEdited | kEntryHidden;
constexpr int kPathBytes = 260;

// The cast is only there because pool_entry takes a non-const pointer; nothing is written.
bool visible(const void* entry) { return (pool_entry(const_cast<void*>(entry))->flags & kHiddenOrPurged) == 0; }

// Copies at most `chars` characters and terminates them.
void copy_name(char* to, const char* from, int chars)
{
    const size_t n = from != nullptr ? strnlen(from, chars) : 0;
    std::memcpy(to, from, n);
    to[n] = 0;
}

// Counts hidden and purge-marked segments too, so a number derived from it also reflects entries
// the user cannot see.
int16_t segment_count(const AudioFileRecord* file)
{
    int16_t n = 0;
    for (const AudioSegment* s = file->first_segment; s != nullptr; s = s->next) ++n;
    return n;
}

// The position's real time in subframes and back (the song's conversion table); the marker
// bit of a real time is cleared.
int32_t real_time(int32_t ticks) { return song_time.ticks_to_time(ticks) & 0x7FFFFFFF; }
int32_t ticks_of(int32_t time) { return song_time.time_to_ticks(time); }

// Names: case-insensitive, the first difference decides, a name that ends first sorts first,
// an empty name equals any.
int compare_names(const char* a, const char* b)
{
    // Equal here means that sorting by name sees no order between an unnamed entry and its
    // neighbour.
    if (*a == 0 || *b == 0) return 0;
    for (;; ++a, ++b) {
        // tolower is undefined for negative values other than EOF, so characters above 127 must go
        // through unsigned char first.
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca == 0 ? -1 : cb == 0 ? 1 : ca - cb;
        if (ca == 0) return 0;
    }
}

template <typename T>
int descending(T a, T b)
{
    // Compares instead of subtracting, because a difference of unsigned file times or of large
    // lengths could wrap. descending(5, 9) is 1, which puts the 9 first.
    return b > a ? 1 : b < a ? -1 : 0;
}

} // namespace

int32_t device_sample_rate(int16_t key)
{
    const DeviceRecord* d = find_device(key);
    return d != nullptr && d->sampleRate > 0 ? d->sampleRate : kFallbackRate;
}

// A segment rate of 0 means not yet known and falls back to the device's rate, itself replaced by
// kFallbackRate when the device is missing or reports none.
int32_t segment_sample_rate(const AudioSegment* segment)
{
    return segment->rate != 0 ? segment->rate : device_sample_rate(segment->key);
}

// Reads back what new_audio_file_record stored: key 2 is kept as 0x20, and shifting right by four
// gives 2 again. Three bits remain, so only device keys 0 to 7 survive the round trip.
int16_t file_device_key(const AudioFileRecord* file) { return static_cast<int16_t>((file->key16 >> 4) & 7); }

// ---- Files

AudioFileRecord* get_audio_file_list() { return pool_head; }

void set_audio_file_list_head(AudioFileRecord* file)
{
    pool_head = file;
    // The head must have no predecessor, since unlink_audio_file uses a null prev to recognise it.
    if (file != nullptr) file->prev = nullptr;
}

// Takes the record out without freeing it and clears both links, so it can be appended again, as
// sorting does. A record that is neither linked nor the head leaves pool_head alone.
void unlink_audio_file(AudioFileRecord* file)
{
    if (file->prev != nullptr)
        file->prev->next = file->next;
    else if (pool_head == file)
        set_audio_file_list_head(file->next);
    if (file->next != nullptr) file->next->prev = file->prev;
    file->next = file->prev = nullptr;
}

void append_audio_file(AudioFileRecord* file)
{
    file->next = nullptr;
    if (pool_head == nullptr) {
        set_audio_file_list_head(file);
        return;
    }
    AudioFileRecord* last = pool_head;
    while (last->next != nullptr) last = last->next;
    last->next = file;
    file->prev = last;
}

// The record joins the end of the pool only after its path object exists, so a failed allocation
// never leaves a half-built record in the list.
AudioFileRecord* new_audio_file_record(int16_t key)
{
    AudioFileRecord* file = new_file_record_block();
    if (file == nullptr) return nullptr;
    file->path = new_tname();
    if (file->path == nullptr) {
        free_file_record_block(file);
        return nullptr;
    }
    file->key16 = static_cast<int8_t>(key << 4);
    append_audio_file(file);
    return file;
}

// Overwrites all of flags, so marks set there earlier are lost; flags2, with the stereo bit, is
// left alone.
void init_audio_file_record(AudioFileRecord* file, int32_t length, const char* name, int16_t open)
{
    file->flags = open != 0 ? kFileOpen : 0;
    file->use_count = 0;
    file->length = length;
    copy_name(file->name, name, kFileNameChars);
}

// The file's name is taken from the path through a temporary TName, which is released on both the
// failure and the success route. With open at 0 only the record is made and no open message is
// sent; otherwise the result is still the record when the engine does not open the file, just
// without an overview.
AudioFileRecord* create_audio_file(int16_t key, int32_t length, DevicePath* path, int16_t open, int16_t stereo)
{
    TName* name = new_tname();
    if (name == nullptr) return nullptr;
    AudioFileRecord* file = new_audio_file_record(key);
    if (file == nullptr) {
        name->release();
        return nullptr;
    }
    path_name_to_tname(path, name);
    if (stereo != 0) file->flags2 |= kFileStereo;
    init_audio_file_record(file, length, tname_get_text(name), open);
    name->release();
    rename_audio_file(path, file);
    if (open == 0) return file;
    file->modified = static_cast<uint32_t>(send_audio_file_message(file, kMsgFileTime));
    if (send_audio_file_message(file, kMsgOpenInEngine) != 0) {
        send_audio_file_message(file, kMsgLoadOverview);
        // Building an overview is the fallback for when the load message did not leave
        // kFileOverview set.
        if (overviews_enabled() != 0 && (file->flags & kFileOverview) == 0) audio_links.build_overview(file);
    }
    return file;
}

// Returns the segment, not the file; its file pointer leads to the new record. If no segment can
// be made the file is removed again, so the pool is left without an empty leftover.
AudioSegment* create_audio_file_with_segment(int16_t key, int32_t length, DevicePath* path, int16_t open,
                                             int16_t stereo)
{
    AudioFileRecord* file = create_audio_file(key, length, path, open, stereo);
    if (file == nullptr) return nullptr;
    AudioSegment* segment = new_audio_segment(key, 1);
    if (segment == nullptr) {
        remove_audio_file(file);
        return nullptr;
    }
    segment->end = length;
    ++file->use_count;
    append_audio_segment(segment, file);
    init_audio_segment(segment, file);
    // The name comes after the append because its number is the count of the file's segments: the
    // first one gets 1.
    make_segment_name(segment->name, file);
    return segment;
}

int16_t remove_audio_file(AudioFileRecord* file)
{
    // The message needs a live record, so it has to go out before the record is freed.
    send_audio_file_message(file, kMsgReleaseFromEngine);
    return delete_audio_file_record(file);
}

// Frees the record without touching its segments, so they must be deleted beforehand; their file
// pointers would otherwise dangle. The association notice goes first, while the record is still
// complete.
int16_t delete_audio_file_record(AudioFileRecord* file)
{
    audio_links.notify_association(kAssociationAudioFile, file);
    if (file->path != nullptr) file->path->release();
    file->path = nullptr;
    // The record owns its loaded overview: it goes with the record even when the file's
    // device, closed or gone, never heard the release.
    Mfree(file->overview);
    file->overview = nullptr;
    unlink_audio_file(file);
    free_file_record_block(file);
    return 1;
}

// Each deletion unlinks the current head, which moves first_segment on until the list is empty.
int16_t delete_audio_file_and_segments(AudioFileRecord* file)
{
    while (file->first_segment != nullptr) delete_audio_segment(file->first_segment);
    return remove_audio_file(file);
}

// One device path is opened and refilled for each file of the same device, then closed on every
// route after it was opened. Null means no match, a null path or no path object.
AudioFileRecord* find_audio_file_by_path(int16_t key, DevicePath* path)
{
    if (path == nullptr) return nullptr;
    DevicePath* own = open_device_path(key);
    if (own == nullptr) return nullptr;
    AudioFileRecord* found = nullptr;
    for (AudioFileRecord* f = pool_head; f != nullptr && found == nullptr; f = f->next) {
        if (file_device_key(f) != key) continue;
        request_audio_file_path(f, own);
        if (paths_differ(own, path) != 0) continue;
        // A match is about to be used again, so a pending purge mark is lifted and the next purge
        // will not free it.
        f->flags = static_cast<uint8_t>(f->flags & ~kEntryPurge);
        found = f;
    }
    close_device_path(own);
    return found;
}

int16_t refresh_audio_file_length(AudioFileRecord* file)
{
    DevicePath* path = open_device_path(file_device_key(file));
    if (path == nullptr) return 0;
    request_audio_file_path(file, path);
    file->length = get_audio_file_length_at_path(path);
    close_device_path(path);
    return 1;
}

// Sums lengths over the visible files of one device; with all_files at 0, files whose use_count is
// 0 are left out. The counts are taken as they stand, without a recount.
int32_t total_audio_file_length(int16_t key, int16_t all_files)
{
    int32_t total = 0;
    for (AudioFileRecord* f = pool_head; f != nullptr; f = f->next)
        if (file_device_key(f) == key && visible(f) && (all_files != 0 || f->use_count != 0)) total += f->length;
    return total;
}

const char* get_audio_file_name(AudioFileRecord* file, char* buffer)
{
    if (buffer != nullptr) std::strcpy(buffer, file->name);
    return file->name;
}

int16_t audio_file_name_to_tname(AudioFileRecord* file, TName* name)
{
    tname_set_text(name, file->name);
    return 1;
}

int16_t set_audio_file_name(AudioFileRecord* file, const char* text)
{
    copy_name(file->name, text, kFileNameChars);
    return 1;
}

// The buffer needs kPathBytes bytes. It stays untouched when the record has no path, so the caller
// should fill it beforehand.
void get_audio_file_path(const AudioFileRecord* file, char* buffer)
{
    if (file->path == nullptr) return;
    copy_name(buffer, tname_get_text(file->path), kPathBytes - 1);
}

// The key here picks the order, not a device: 0 sorts by name, 1 by newest modification, 2 by
// greatest length. Any other key, or fewer than two files, returns 0.
int16_t sort_audio_files(int16_t key)
{
    if (pool_head == nullptr || pool_head->next == nullptr || key < 0 || key > 2) return 0;
    auto move = [](AudioFileRecord* f) {
        unlink_audio_file(f);
        append_audio_file(f);
    };
    // The record itself serves as the sort key, so each comparison can read whichever field it
    // needs.
    auto same = [](AudioFileRecord* f, AudioFileRecord*& k) { k = f; };
    AudioFileRecord* a = nullptr;
    AudioFileRecord* b = nullptr;
    switch (key) {
    case 0:
        return list_sort_by_moving(
            pool_head, same, [](AudioFileRecord* x, AudioFileRecord* y) { return compare_names(x->name, y->name); }, move, a, b);
    case 1:
        return list_sort_by_moving(
            pool_head, same, [](AudioFileRecord* x, AudioFileRecord* y) { return descending(x->modified, y->modified); }, move,
            a, b);
    default:
        return list_sort_by_moving(
            pool_head, same, [](AudioFileRecord* x, AudioFileRecord* y) { return descending(x->length, y->length); }, move, a,
            b);
    }
}

// Fits segments to a file whose length changed. With a length of 1000, a segment 900..1500 becomes
// 900..1000, and one at 1200..1500 collapses to 1000..1000 with no samples left.
void clamp_file_segments(AudioFileRecord* file)
{
    for (AudioSegment* s = file->first_segment; s != nullptr; s = s->next) {
        s->end = std::min(s->end, file->length);
        // The end must be cut first, as it is the upper bound for the start; max keeps that bound
        // from falling below 0, which std::clamp does not allow.
        s->start = std::clamp(s->start, 0, std::max(s->end, 0));
        s->length_ticks = samples_to_ticks(s->end - s->start, s->rate);
    }
}

// ---- Segments

int16_t allocate_segment_id() { return take_free_segment_id(); }

void set_segment_id(AudioSegment* segment, int16_t id)
{
    if (segment == nullptr) return;
    // A partner equal to the segment's own id means there is no backup, so an undo that swaps the
    // two changes nothing.
    segment->id = segment->partner = id;
    register_segment(segment);
}

AudioSegment* find_audio_segment(int16_t id) { return segment_by_id(id); }
void free_segment_id(int16_t id) { release_segment_id(id); }
void reset_segment_ids() { free_segment_tables(); }

// Gives a registered segment that belongs to no file yet; the caller appends and initialises it. A
// negative id means none was available, and the record is freed again. The second parameter is not
// used.
AudioSegment* new_audio_segment(int16_t key, int16_t)
{
    AudioSegment* segment = new_segment_record();
    if (segment == nullptr) return nullptr;
    const int16_t id = allocate_segment_id();
    if (id < 0) {
        free_segment_record(segment);
        return nullptr;
    }
    segment->key = static_cast<uint8_t>(key);
    set_segment_id(segment, id);
    return segment;
}

// back holds the address of the pointer that leads to this segment, either the file's
// first_segment or the previous segment's next. Writing through it removes the first and later
// segments alike, without needing the file.
void unlink_audio_segment(AudioSegment* segment)
{
    if (segment->back != nullptr) *segment->back = segment->next;
    if (segment->next != nullptr) segment->next->back = segment->back;
    segment->next = nullptr;
    segment->back = nullptr;
}

void append_audio_segment(AudioSegment* segment, AudioFileRecord* file)
{
    AudioSegment** link = &file->first_segment;
    while (*link != nullptr) link = &(*link)->next;
    *link = segment;
    segment->back = link;
    segment->next = nullptr;
    segment->file = file;
}

// Resets the segment to span the whole file, so it must run before any copied or edited range is
// put in. The file's length must already be set.
void init_audio_segment(AudioSegment* segment, AudioFileRecord* file)
{
    segment->start = 0;
    segment->end = file->length;
    segment->rate = device_sample_rate(file_device_key(file));
    segment->length_ticks = samples_to_ticks(file->length, segment->rate);
    segment->level = kNoLevel;
    segment->time_offset = file->time_offset;
}

AudioSegment* add_audio_segment(AudioFileRecord* file)
{
    AudioSegment* segment = new_audio_segment(file_device_key(file), 1);
    if (segment == nullptr) return nullptr;
    ++file->use_count;
    append_audio_segment(segment, file);
    init_audio_segment(segment, file);
    make_segment_name(segment->name, file);
    return segment;
}

// The target keeps its own id, partner, flags, use count and links, so a copy remains a separate
// pool entry.
void copy_audio_segment(const AudioSegment* from, AudioSegment* to)
{
    to->file = from->file;
    to->length_ticks = from->length_ticks;
    to->start = from->start;
    to->end = from->end;
    to->rate = from->rate;
    to->time_offset = from->time_offset;
    std::memcpy(to->name, from->name, sizeof to->name);
    std::memcpy(to->name_extra, from->name_extra, sizeof to->name_extra);
    if ((from->flags & kSegmentAttached) != 0)
        copy_attached_list(from, to);
    else
        to->level = from->level;
}

// The copy is first appended at the end of the file's list and then relinked right behind its
// original, so the two appear together. It gets a generated name at first, which
// copy_audio_segment replaces with the original's.
AudioSegment* duplicate_audio_segment(AudioSegment* segment)
{
    AudioSegment* copy = add_audio_segment(segment->file);
    if (copy == nullptr) return nullptr;
    copy_audio_segment(segment, copy);
    unlink_audio_segment(copy);
    copy->next = segment->next;
    copy->back = &segment->next;
    // The follower's back must now point into the copy; otherwise unlinking it would write over
    // the original's next.
    if (segment->next != nullptr) segment->next->back = &copy->next;
    segment->next = copy;
    return copy;
}

// Exchanges which segment each id leads to, so events holding an id reach the other segment
// without being changed. With ids 9 and 5, the segment that was 9 becomes 5 with partner 9, and
// the other becomes 9 with partner 5, so a second swap restores both.
int16_t swap_segment_ids(int16_t a, int16_t b)
{
    // Both segments are looked up before a slot changes, since the lookups depend on the same
    // registration.
    AudioSegment* sa = find_audio_segment(a);
    AudioSegment* sb = find_audio_segment(b);
    SegmentIdSlot* slot_a = segment_slot(a, 0);
    SegmentIdSlot* slot_b = segment_slot(b, 0);
    if (slot_a != nullptr && slot_b != nullptr) {
        std::swap(slot_a->attached, slot_b->attached);
        slot_a->segment = sb;
        slot_b->segment = sa;
    }
    if (sa != nullptr) {
        sa->id = b;
        sa->partner = a;
    }
    if (sb != nullptr) {
        sb->id = a;
        sb->partner = b;
    }
    return 1;
}

// Leaves the file's use_count as it is; callers that need it correct run recount_audio_uses.
// Unlinking comes before freeing because the neighbours hold pointers into the record.
void delete_audio_segment(AudioSegment* segment)
{
    // A pool file may name one id twice: only the registered segment frees the slot.
    if (find_audio_segment(segment->id) == segment) free_segment_id(segment->id);
    unlink_audio_segment(segment);
    free_segment_record(segment);
}

// Measures the whole file at the segment's rate, not the range from start to end; without a file
// it converts 0 samples.
int32_t segment_length_in_ticks(const AudioSegment* segment)
{
    return samples_to_ticks(segment->file != nullptr ? segment->file->length : 0, segment->rate);
}

// Builds the name from the start of the file name and the segment count. A count of 12 has two
// digits, so take_name gets a limit of 9 - 2 = 7 and 12 is added behind the result.
void make_segment_name(char* name, AudioFileRecord* file)
{
    int n = segment_count(file);
    // Keeps the number within three digits: 1000 becomes 1 and 1005 becomes 6, so numbers can
    // repeat in very large files.
    if (n >= 1000) n %= 999;
    const int d = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    char text[kFileNameChars + 1];
    copy_name(text, file->name, kFileNameChars);
    char cut[kSegmentNameChars + 1];
    take_name(cut, text, static_cast<int16_t>(9 - d));
    cut[std::min<size_t>(std::strlen(cut), kSegmentNameChars - d)] = 0;
    char full[kFileNameChars + 8];
    std::snprintf(full, sizeof full, "%s%d", cut, n);
    // The field is zeroed first so that no old characters remain behind a shorter name; a name
    // that fills all kSegmentNameChars has no terminator within them.
    std::memset(name, 0, kSegmentNameChars);
    std::memcpy(name, full, std::min<size_t>(std::strlen(full), kSegmentNameChars));
}

// Sorts within each file, in ascending order of start; segments never move to another file. The
// results of the single sorts are added up.
int16_t sort_segments_by_start()
{
    int16_t moves = 0;
    for (AudioFileRecord* f = pool_head; f != nullptr; f = f->next) {
        if (f->first_segment == nullptr) continue;
        int32_t a = 0, b = 0;
        moves = static_cast<int16_t>(
            moves + list_sort_by_moving(
                        f->first_segment, [](AudioSegment* s, int32_t& k) { k = s->start; },
                        [](int32_t x, int32_t y) { return x < y ? -1 : x > y ? 1 : 0; },
                        [f](AudioSegment* s) {
                            unlink_audio_segment(s);
                            append_audio_segment(s, f);
                        },
                        a, b));
    }
    return moves;
}

// ---- Entries of both kinds

int16_t is_audio_segment(const void* entry)
{
    // A file keeps its device key in the upper four bits and a segment in the lower ones: key 1 is
    // 0x10 for a file and 0x01 for a segment. The test therefore relies on segments having a
    // nonzero device key.
    return entry != nullptr && (pool_entry(const_cast<void*>(entry))->key & 0x0F) != 0 ? 1 : 0;
}

void* next_visible_entry(void* entry)
{
    if (entry == nullptr) return nullptr;
    const uint8_t key = pool_entry(entry)->key;
    // Comparing the key byte matters for files, where the one pool list mixes devices; the walk
    // passes over the others.
    for (PoolEntryHead* e = pool_entry(entry)->next; e != nullptr; e = e->next)
        if (e->key == key && visible(e)) return e;
    return nullptr;
}

AudioSegment* first_visible_segment(AudioFileRecord* file)
{
    AudioSegment* s = file->first_segment;
    if (s != nullptr && !visible(s)) s = static_cast<AudioSegment*>(next_visible_entry(s));
    return s;
}

AudioFileRecord* first_visible_file(int16_t key)
{
    AudioFileRecord* f = pool_head;
    while (f != nullptr && file_device_key(f) != key) f = f->next;
    if (f != nullptr && !visible(f)) f = static_cast<AudioFileRecord*>(next_visible_entry(f));
    return f;
}

// A file takes one row, and its visible segments add theirs only while kFileListed is set. A
// listed file with 3 segments and an unlisted one with 5 give 4 + 1 = 5 rows.
int16_t count_pool_rows(int16_t key)
{
    int16_t rows = 0;
    for (AudioFileRecord* f = first_visible_file(key); f != nullptr;
         f = static_cast<AudioFileRecord*>(next_visible_entry(f))) {
        ++rows;
        if ((f->flags & kFileListed) == 0) continue;
        for (AudioSegment* s = first_visible_segment(f); s != nullptr; s = static_cast<AudioSegment*>(next_visible_entry(s)))
            ++rows;
    }
    return rows;
}

// Only visible entries are reached; hidden or purge-marked ones keep their mark, as do the
// segments below such files.
void clear_unused_marks(int16_t key)
{
    for (AudioFileRecord* f = first_visible_file(key); f != nullptr;
         f = static_cast<AudioFileRecord*>(next_visible_entry(f))) {
        f->flags = static_cast<uint8_t>(f->flags & ~kEntryUnused);
        for (AudioSegment* s = first_visible_segment(f); s != nullptr; s = static_cast<AudioSegment*>(next_visible_entry(s)))
            s->flags = static_cast<uint8_t>(s->flags & ~kEntryUnused);
    }
}

int16_t mark_segment_edited(AudioSegment* segment)
{
    segment->flags |= kEntryEdited | kSegmentMarked;
    return 1;
}

// Recounts first so the decision rests on current uses. An entry with two or more uses stays
// visible, yet the result is 1 either way.
int16_t mark_entry_removed(void* entry)
{
    recount_audio_uses();
    PoolEntryHead* e = pool_entry(entry);
    if (e->use_count < 2) e->flags |= kEntryHidden | kSegmentMarked;
    return 1;
}

// The original stays in place and keeps its id, while a hidden copy holds the state before the
// edit. It must be called before the segment is changed. A file entry only brings a warning and
// still returns 1; 0 means the copy could not be made.
int16_t edit_segment_with_backup(void* entry)
{
    if (is_audio_segment(entry) == 0) {
        arrangement_link.show_warning(audio_links.audio_text(kTextBackupOfFile));
        recount_audio_uses();
        return 1;
    }
    auto* segment = static_cast<AudioSegment*>(entry);
    AudioSegment* copy = duplicate_audio_segment(segment);
    if (copy == nullptr) {
        arrangement_link.show_warning(audio_links.audio_text(kTextNoBackup));
        return 0;
    }
    segment->flags |= kEntryEdited | kSegmentMarked;
    copy->flags |= kEntryHidden | kSegmentMarked;
    copy->use_count = segment->use_count;
    // Each side records the other's id, which lets undo find the pair from whichever one is
    // hidden.
    copy->partner = segment->id;
    segment->partner = copy->id;
    recount_audio_uses();
    return 1;
}

int16_t undo_pool_edits()
{
    int16_t count = 0;
    // Turns edited into hidden and hidden into edited, and selects what it flipped; entries
    // without a mark only lose their selection.
    auto flip = [&count](uint8_t& flags) {
        flags = static_cast<uint8_t>(flags & ~kEntrySelected);
        if ((flags & kUndoMarks) == 0) return false;
        flags ^= kEntrySelected | kUndoMarks;
        ++count;
        return true;
    };
    for (AudioFileRecord* f = pool_head; f != nullptr; f = f->next) {
        flip(f->flags);
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next) {
            // Read before the flip, so that only the hidden half of a pair swaps the ids. If both
            // halves did, the second swap would cancel the first. Running undo again hides the
            // other half and so acts as redo.
            const bool was_hidden = (s->flags & kEntryEdited) == 0;
            if (flip(s->flags) && was_hidden && s->partner != -1) swap_segment_ids(s->id, s->partner);
        }
    }
    recount_audio_uses();
    return count;
}

// Makes the pending edits final. Hidden entries still in use are not purged: they lose their marks
// and become visible again. The result is the number of entries marked here, not the number
// purge_marked_entries removed.
int16_t commit_pool_edits()
{
    recount_audio_uses();
    int16_t count = 0;
    for (AudioFileRecord* f = pool_head; f != nullptr; f = f->next) {
        if ((f->flags & kEntryHidden) != 0 && f->use_count == 0) {
            f->flags |= kEntryPurge;
            ++count;
        }
        f->flags = static_cast<uint8_t>(f->flags & ~kUndoMarks);
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next) {
            // A purged file takes its segments with it, whatever their own marks or uses; the
            // file's mark was set just above for this test.
            if (((s->flags & kEntryHidden) != 0 && s->use_count == 0) || (f->flags & kEntryPurge) != 0) {
                s->flags |= kEntryPurge;
                ++count;
            }
            // Ends the pairing, so a later undo cannot swap ids with a backup that may be gone.
            s->partner = s->id;
            s->flags = static_cast<uint8_t>(s->flags & ~(kUndoMarks | kSegmentMarked));
        }
    }
    purge_marked_entries();
    return count;
}

int16_t purge_marked_entries()
{
    int16_t removed = 0;
    int16_t files_removed = 0;
    for (AudioFileRecord* f = pool_head; f != nullptr;) {
        // The successor is saved before the record can be freed; the segment loop does the same.
        AudioFileRecord* next_file = f->next;
        for (AudioSegment* s = f->first_segment; s != nullptr;) {
            AudioSegment* next = s->next;
            if ((s->flags & kEntryPurge) != 0 || (f->flags & kEntryPurge) != 0) {
                delete_audio_segment(s);
                ++removed;
            }
            s = next;
        }
        if ((f->flags & kEntryPurge) != 0) {
            // These files are sent a delete message if open, and their record then goes without a
            // separate release message. Other files are released from the engine through
            // remove_audio_file.
            if ((f->flags2 & kFileDeleteOnLeave) != 0) {
                if ((f->flags & kFileOpen) != 0) send_audio_file_message(f, kMsgDeleteFile);
                delete_audio_file_record(f);
            } else {
                remove_audio_file(f);
            }
            ++removed;
            ++files_removed;
        }
        f = next_file;
    }
    if (files_removed > 0) resume_device_output(kAudioDeviceKey);
    return removed;
}

int16_t pool_has_undo()
{
    for (AudioFileRecord* f = pool_head; f != nullptr; f = f->next) {
        if ((f->flags & kUndoMarks) != 0) return 1;
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
            if ((s->flags & kUndoMarks) != 0) return 1;
    }
    return 0;
}

// ---- Audio events and their segments

EventNode* first_audio_event() { return next_audio_event(get_edit_list(AudioEventList)); }

// The list's tail node ends the walk and is never returned. The given node must not be null, and
// it is itself skipped.
EventNode* next_audio_event(EventNode* node)
{
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = node->next; n != nullptr && n != tail; n = n->next)
        if ((n->flags & kNodeHidden) == 0) return n;
    return nullptr;
}

EventNode* next_playing_audio_event(EventNode* node)
{
    for (EventNode* n = next_audio_event(node); n != nullptr; n = next_audio_event(n)) {
        if ((n->flags & kNodeAudioMuted) != 0) continue;
        if (n->part != nullptr && (n->part->flags & (kRecordStopped | kRecordTrackMuted)) != 0) continue;
        return n;
    }
    return nullptr;
}

// The same samples last a different number of ticks depending on tempo, so the length is found in
// real time: the position is converted to time, the duration added, and the end converted back to
// ticks.
int32_t segment_length_at(const AudioSegment* segment, int32_t position)
{
    const int32_t r = real_time(position);
    const int32_t d = samples_to_subframes(segment->end - segment->start, segment_sample_rate(segment));
    return ticks_of(r + d) - position;
}

int32_t audio_event_length(EventNode* node) { return segment_length_at(get_event_segment(node), node->position); }

// Both ends count: an event at 100 with a length of 50 covers 100 up to and including 150.
int16_t audio_event_covers(EventNode* node, int32_t position)
{
    return node->position <= position && position <= node->position + audio_event_length(node) ? 1 : 0;
}

int32_t audio_event_sample_rate(EventNode* node)
{
    AudioSegment* s = get_event_segment(node);
    if (s->rate != 0) return s->rate;
    const int32_t rate = device_sample_rate(s->key);
    // The rate is remembered only if this is the segment registered under the event's own id; any
    // other segment the lookup returns is left unchanged.
    if (s->id == node_segment_id(node) && find_audio_segment(s->id) == s) s->rate = rate;
    return rate;
}

// The stored offset is real time, so its size in ticks depends on the tempo at the event's
// position.
int32_t audio_event_offset(EventNode* node)
{
    const AudioSegment* s = get_event_segment(node);
    if (s->time_offset == 0) return 0;
    return ticks_of(real_time(node->position) + s->time_offset) - node->position;
}

void set_audio_event_offset(EventNode* node, int32_t ticks)
{
    AudioSegment* s = get_event_segment(node);
    // Only the segment registered under the event's id may be changed here, not another one that
    // get_event_segment returned.
    const bool own = find_audio_segment(node_segment_id(node)) == s;
    if (ticks <= 0) {
        if (own) s->time_offset = 0;
        return;
    }
    if (own)
        s->time_offset = std::clamp(real_time(node->position + ticks) - real_time(node->position), 0, 65535);
    node->work = static_cast<int16_t>(std::min(ticks, 65535));
}

// The buffer needs kTrackNameBytes + 1 bytes, because a name that fills the field still gets a
// terminator.
void copy_track_name(const TrackRecord* track, char* buffer) { copy_name(buffer, track->name, kTrackNameBytes); }
