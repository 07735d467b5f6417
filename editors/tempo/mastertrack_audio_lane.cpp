/*
 * Shows the slice points of one audio event as markers in the tempo editor, over its waveform, and
 * writes moved markers back into the audio segment. Showing turns frames into ticks through a
 * stretch ratio set by the adjust strip, and storing applies the inverse, so both must see the
 * same strip setting. Rebuilding discards the lane's own nodes, hence edits are stored before the
 * shown event or the ratio changes. The shown event is checked against the audio list whenever it
 * is fetched, because it may have gone. Painting, auditioning and strip clicks all start from that
 * check.
 */
#include "editors/tempo/mastertrack_audio_lane.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "audio/audio_data_layer.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/system/audio_system.h"
#include "audio/commands/offline_processing.h"
#include "audio/pool/pool_operations.h"
#include "audio/files/sample_conversion.h"
#include "audio/pool/segment_ids.h"
#include "audio/system/tick_conversion.h"
#include "audio/windows/waveform_drawing.h"
#include "editors/tempo/mastertrack_edits.h"
#include "editors/tempo/mastertrack_files.h"
#include "shell/commands/menus.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/keys.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/master_track.h"
#include "song/model/record_pool.h"
#include "song/model/arrangements.h"
#include "song/model/parts.h"
#include "song/model/records.h"

// store_slice_markers and audio_event_rect read the strip from this object, while
// show_slice_markers uses the lane it is given. A lane passed to these functions should be this
// one, or the two directions use different ratios.
MastertrackAudioLane mastertrack_audio;

namespace {

constexpr int16_t kLabelWidth = 40;
constexpr int16_t kStripInset = 4;
constexpr int16_t kThumbHalf = 3;
constexpr int32_t kOverviewZoomRatio = 3;   // ticks per pixel above which overviews are drawn
constexpr int32_t kScratchBytes = 256 * 1024;
constexpr int kRoundTripSteps = 256;        // frames tried past a truncated conversion

// The base is the size of both factors at rest. The slider shifts one factor by up to about 150,
// so a larger base means a finer range: 150 / 500 is 30 percent, 150 / 15000 is 1 percent.
struct AdjustRange {
    const char* text;
    int32_t base;
};
constexpr AdjustRange kRanges[kAdjustRanges] = {
    {"30%", 500},   {"18%", 800},   {"14%", 1100},  {"11%", 1400},  {"9%", 1700},   {"7.5%", 2000},
    {"6.5%", 2300}, {"5.7%", 2600}, {"5.2%", 2900}, {"4.7%", 3200}, {"4.2%", 3500}, {"3.9%", 3800},
    {"3.6%", 4100}, {"3.4%", 4400}, {"3.2%", 4700}, {"3.0%", 5000}, {"2%", 7500},   {"1%", 15000},
};

// The run-time words of the settings block name the shown event: a token that only this run
// hands out (a pointer does not fit the 32-bit word, and a stale one must not be followed),
// and the event's segment id.
EventNode* shown_node = nullptr;
// Zero stands for no shown event, both here and in the settings word.
int32_t shown_token = 0;
int32_t last_token = 0;

// Compares addresses only and does not follow the node asked about, so it can be called with a
// pointer to a node that no longer exists.
bool in_audio_list(const EventNode* node)
{
    for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n))
        if (n == node) return true;
    return false;
}

// Other time markers share the status, so the tag in the upper 16 bits of the value is what sets
// the lane's own markers apart. The lower bits hold the segment id.
bool is_slice_marker(const EventNode* n)
{
    return n->status == kMtTimeMarker && (mastertrack_event_value(n) >> 16) == kSliceMarkerTag;
}

// The rate stored in the segment wins. Without one the event's rate is taken, and without an event
// the rate of the device the segment's key names.
int32_t segment_rate(EventNode* event, const AudioSegment* segment)
{
    if (segment->rate != 0) return segment->rate;
    return event != nullptr ? audio_event_sample_rate(event) : device_sample_rate(segment->key);
}

// All four edges count as inside, so boxes that share an edge both claim a point on it.
bool in_box(const ClassicRect& r, int16_t x, int16_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

int16_t default_popup(const char* const* entries, int16_t count, int16_t x, int16_t y) { return popup_menu(entries, count, x, y); }

// The preview tells the file frame it plays; the lane keeps it as a song position. The
// preview plays on after the call, so the values it needs are copied.
struct PreviewOrigin {
    int32_t position = 0;   // the event's, ticks
    int32_t first = 0;      // the segment's first frame
    int32_t rate = 44100;
};
PreviewOrigin preview_origin;
// It is -1 from the start of an audition until the first report arrives.
std::atomic<int32_t> preview_at{-1};
// The lane whose preview runs, and whether its position cursor is up for it.
MastertrackAudioLane* previewing = nullptr;
bool preview_cursor_up = false;

void drop_preview_cursor(MastertrackAudioLane* audio)
{
    // The line is drawn inverted, so it can only be erased at the coordinates it was drawn with.
    // This has to run before the cursor's fields change.
    if (preview_cursor_up) hide_position_cursor(&audio->cursor);
    preview_cursor_up = false;
}

// The cursor line stands at the reported position while it lies inside the lane.
void move_preview_cursor(MastertrackAudioLane* audio, int32_t position)
{
    const MastertrackLane& lane = audio->lane;
    PositionCursor& cursor = audio->cursor;
    int16_t x = mastertrack_position_to_x(lane.time_axis, position);
    // With x at -1 the cursor still counts as shown but draws no line, which keeps each show
    // matched by one hide when the position leaves the lane.
    if (x < lane.rect.left || x >= lane.rect.right) x = -1;
    // Reports that fall on the same pixel column stop here, which avoids erasing and redrawing the
    // line for nothing.
    if (preview_cursor_up && x == cursor.x) return;
    drop_preview_cursor(audio);
    cursor.x = x;
    cursor.top = lane.rect.top;
    cursor.bottom = int16_t(lane.rect.bottom - 1);
    show_position_cursor(&cursor);
    preview_cursor_up = true;
}

// Plays while the button is held (the preview's wait mode), reporting as it goes.
void default_preview(AudioSegment* segment, int32_t frame, EventNode*)
{
    preview_audio_entry(segment, 0, frame, 1, audio_lane_preview_report);
}

void default_warn(int32_t text) { show_audio_text(text); }

int16_t default_modifiers() { return int16_t(poll_modifier_keys() & (kModCtrl | kModAlt | kModShift)); }

// b scaled by a / c in integers, as the pool's drawing scales its bars.
int32_t ratio_scale(int32_t a, int32_t b, int32_t c)
{
    if (a <= 0 || c <= 0) return 0;
    // Below 1 the ratio is taken as one over a whole number: a = 100, c = 250 gives 250 / 100 = 2,
    // so b = 40 becomes 20. Since a < c here, the inner division is at least 1.
    if (a < c) return b / (c / a);
    return int32_t(int64_t(b) * (int64_t(a) * 1000 / c) / 1000);
}

// A tempo-list node for the lane: not owned by a marker record, so the marker records never
// take it in; its time is computed by the next refresh.
EventNode* lane_node(int32_t position, uint8_t type, int32_t value)
{
    EventNode* n = new_event_node();
    // Both null and the shared dummy node mean that no node was to be had. The dummy must not be
    // cleared or linked into a list.
    if (n == nullptr || n == dummy_node()) return nullptr;
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    n->position = std::max(position, 0);
    n->status = type;
    set_mt_time(n, kTimeUnset);
    // An anchor keeps the segment id in its value field, where store_slice_markers reads it back.
    // Markers carry a 32-bit value and go through the tempo list's own packing.
    if (type == kMtAudio) n->value = int16_t(value);
    else mastertrack_store_value(n, value);
    return n;
}

void drop_node(EventNode* n)
{
    unlink_node(n);
    free_event_node(n);
}

// The event's length as drawn and as the markers take it.
int32_t event_length(EventNode* event) { return event != nullptr ? audio_event_length(event) : 0; }

// A view of the editor's time axis whose real time runs stretched by the strip's factors from
// the event's start, so that the waveform lies under its markers.
class StretchedView : public WaveformView {
public:
    // time_of already uses state_ while origin_time_ is being initialised, so state_ must stay
    // declared ahead of origin_time_. The factors are held at 1 or more because a_ is a divisor.
    StretchedView(const MastertrackTimeAxis* axis, MastertrackState* state, int32_t origin, int32_t a, int32_t b)
        : axis_(axis), state_(state), origin_time_(time_of(origin)), a_(std::max(a, 1)), b_(std::max(b, 1))
    {
    }
    // The clamp keeps the value within 16 bits, so a far-off x does not wrap around to the other
    // side in the cast.
    int32_t x_to_position(int32_t x) const override { return mastertrack_x_to_position(axis_, int16_t(std::clamp(x, -30000, 30000))); }
    int32_t position_to_x(int32_t position) const override { return mastertrack_position_to_x(axis_, position); }
    int32_t position_to_time(int32_t position) const override
    {
        // This is the storing direction, b / a: with factors 500 and 550, a point 1000 time units
        // after the event's start reads the audio at 1100. The 64-bit product avoids overflow
        // before the division.
        return origin_time_ + int32_t(int64_t(time_of(position) - origin_time_) * b_ / a_);
    }
    int32_t x_to_time(int32_t x) const override { return position_to_time(x_to_position(x)); }
    bool real_time_scale() const override { return true; }

private:
    int32_t time_of(int32_t position) const
    {
        // The editor's working copy of the tempo list comes first, so the waveform follows tempo
        // edits held only there. The song's own conversion serves when there is no copy.
        if (state_ != nullptr && state_->copy.list != nullptr) return mastertrack_time_at(state_, std::max(position, 0));
        return song_time.ticks_to_time != nullptr ? song_time.ticks_to_time(std::max(position, 0)) : 0;
    }
    const MastertrackTimeAxis* axis_;
    MastertrackState* state_;
    int32_t origin_time_;
    int32_t a_, b_;
};

// Samples of one channel of a file read through a stream into the scratch buffer, a window at a
// time; a two-channel file gives every second sample to its channel.
struct SampleSource {
    // This must stay the first member: load_samples receives a pointer to the provider and casts
    // it to the whole SampleSource.
    WaveformProvider provider;
    AudioStreamHandle* stream = nullptr;
    int16_t* interleaved = nullptr;
    int16_t* channel = nullptr;
    int32_t capacity = 0;       // frames per window
    int16_t channels = 1;
    int16_t which = 0;          // 0 first, 1 second
    int32_t file_frames = 0;
};

// Answers 1 with the provider's window set to the frames actually read, or 0 with the old window
// untouched. The window may be shorter than asked for, so the caller has to go by window_frames.
int16_t load_samples(WaveformProvider* p, int32_t first, int32_t count)
{
    auto* s = reinterpret_cast<SampleSource*>(p);
    if (first < 0 || first >= s->file_frames) return 0;
    // The request is cut to what the buffer holds and to what the file still has: with 1000 frames
    // in the file, first = 900 and count = 500 give 100.
    const int32_t n = std::min({std::max(count, 1), s->capacity, s->file_frames - first});
    if (n <= 0 || seek_audio_stream(s->stream, first) == 0) return 0;
    const int32_t got = read_audio_stream(s->stream, s->interleaved, n, kSample16);
    if (got <= 0) return 0;
    const int32_t frames = std::min(got, n);
    // For the second channel of a two-channel file, frame 3 comes from index 3 * 2 + 1 = 7.
    for (int32_t i = 0; i < frames; ++i) s->channel[i] = s->interleaved[i * s->channels + s->which];
    p->data = reinterpret_cast<const uint8_t*>(s->channel);
    p->window_start = first;
    p->window_frames = frames;
    return 1;
}

}  // namespace

MastertrackAudioLink mastertrack_audio_link{default_popup, default_preview, default_warn, default_modifiers};
void reset_mastertrack_audio_link() { mastertrack_audio_link = MastertrackAudioLink{default_popup, default_preview, default_warn, default_modifiers}; }

// ---- The shown event

void show_audio_event_in_tempo_track(EventNode* event)
{
    if (event == nullptr) {
        forget_shown_audio_event();
        return;
    }
    shown_node = event;
    // The second increment steps over 0, which is reserved for no event. Each call hands out a new
    // token, even for the event already shown.
    shown_token = ++last_token != 0 ? last_token : ++last_token;
    mastertrack_settings.audio_event = shown_token;
    mastertrack_settings.run_word = node_segment_id(event);
}

void forget_shown_audio_event()
{
    shown_node = nullptr;
    shown_token = 0;
    mastertrack_settings.audio_event = 0;
    mastertrack_settings.run_word = 0;
}

// Gives the shown event only while the settings still hold this run's token and the node is still
// in the audio list with the same segment id. Otherwise the answer is null, so each caller fetches
// the event anew instead of keeping the pointer.
EventNode* shown_audio_event()
{
    if (shown_node == nullptr || shown_token == 0 || mastertrack_settings.audio_event != shown_token) return nullptr;
    // The list search has to come first, since node_segment_id reads the node. The id then catches
    // a node that was freed and reused for another segment.
    if (!in_audio_list(shown_node) || node_segment_id(shown_node) != mastertrack_settings.run_word) return nullptr;
    return shown_node;
}

// Answers an event only when exactly one visible event lies on the selected audio parts. With none
// or several there is no clear choice, and the answer is null.
EventNode* selected_arrangement_audio_event()
{
    if (current_arrangement < 0 || head_of_arrangement(current_arrangement) == nullptr) return nullptr;
    std::vector<const TrackRecord*> parts;
    for_each_arrangement_part(current_arrangement, [&](TrackRecord* p) {
        // The part_back test keeps out track records, which stand at the head of their chain and
        // have nothing before them.
        if (is_audio_record(p) && !is_hidden_record(p) && p->part_back != nullptr && (p->flags & kRecordSelected) != 0)
            parts.push_back(p);
    });
    if (parts.empty()) return nullptr;
    EventNode* found = nullptr;
    for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n)) {
        if ((n->flags & (kNodeHidden | kNodeBackedUp)) != 0) continue;
        if (std::find(parts.begin(), parts.end(), n->part) == parts.end()) continue;
        if (found != nullptr) return nullptr;
        found = n;
    }
    return found;
}

// Answers 1 when another event became the shown one. The lane's nodes still belong to the earlier
// event at that point, until show_slice_markers builds new ones.
int16_t show_selected_audio_event()
{
    EventNode* event = selected_arrangement_audio_event();
    if (event == nullptr || event == shown_audio_event()) return 0;
    // markers moved for the event shown so far go back into its segment first
    MastertrackState* s = mastertrack_audio.lane.owner;
    // This must come before the switch, because storing asks for the shown event to find the
    // sample rate and, without an anchor, the origin.
    if (s != nullptr && shown_audio_event() != nullptr) store_slice_markers(s->copy.list, 0);
    show_audio_event_in_tempo_track(event);
    return 1;
}

// ---- Factors

int32_t mul_div_forward(int32_t x, int32_t a, int32_t b)
{
    // A zero divisor gives 0. The product of two 32-bit numbers fits 64 bits, and a quotient too
    // large for 32 bits is held at the limit.
    if (b == 0) return 0;
    const int64_t v = int64_t(x) * a / b;  // C++ division truncates toward zero
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t adjust_range_base(int16_t range) { return range >= 1 && range <= kAdjustRanges ? kRanges[range - 1].base : 0; }

const char* adjust_range_text(int16_t range) { return range >= 1 && range <= kAdjustRanges ? kRanges[range - 1].text : ""; }

// Turns the strip's setting into the ratio a / b used for showing. Below rest only b grows: base
// 500 and value 1000, if that lies below rest, give b = 500 - 100 + 150 = 550, so frame 11000
// shows at 10000. Above rest only a grows. A range outside the table gives equal factors, hence no
// stretch.
void adjust_factors(const AdjustStrip& strip, int32_t* a, int32_t* b)
{
    const int32_t base = adjust_range_base(strip.range);
    if (base == 0) {
        *a = *b = kAdjustRest;
        return;
    }
    *a = *b = base;
    const int32_t v = strip.value;
    if (v < kAdjustRest) *b = base - v / 10 + 150;
    else *a = base + v / 10 - 150;
}

// ---- Markers

void remove_events_of_kind(int16_t slot, uint8_t kind)
{
    EventNode* head = get_edit_list(slot);
    if (head == nullptr) return;
    // The node without a successor is the tail and is left alone. The successor is read first
    // because drop_node frees the current node.
    for (EventNode* n = head->next; n != nullptr && n->next != nullptr;) {
        EventNode* next = n->next;
        // Only the upper four bits are compared, so kind 0x90 also removes 0x93.
        if ((n->status & 0xF0) == (kind & 0xF0)) drop_node(n);
        n = next;
    }
}

// Replaces the lane's anchor and markers with new ones made from the segment's attached list.
// Marker positions that were not stored before are lost here. Answers 1 only when the attached
// list could be opened, and an event without such a list still gets its anchor.
int16_t show_slice_markers(MastertrackAudioLane* audio)
{
    MastertrackState* s = audio->lane.owner;
    if (s == nullptr || s->copy.list == nullptr) return 0;
    EventNode* list = s->copy.list;
    bool removed = false;
    for (EventNode* n = list->next; !mt_is_tail(n);) {
        EventNode* next = n->next;
        if (n->status == kMtAudio || is_slice_marker(n)) {
            // the node's continuations (a name) go with it
            while (!mt_is_tail(next) && is_continuation_node(next)) next = next->next;
            mastertrack_free_event(n);
            removed = true;
        }
        n = next;
    }
    // Until an event is recorded again, the -1 keeps audio_lane_changed from finding the lane
    // unchanged.
    audio->last_length = -1;
    audio->seen_node = nullptr;
    EventNode* event = shown_audio_event();
    AudioSegment* segment = event != nullptr ? get_event_segment(event) : nullptr;
    if (segment == nullptr || is_empty_segment(segment)) {
        if (removed) {
            mastertrack_mark_all_changed(s);
            mastertrack_refresh(s);
        }
        return 0;
    }
    if (EventNode* anchor = lane_node(event->position, kMtAudio, segment->id))
        insert_node_before(find_event_at(list->next, anchor->position + 1), anchor);
    int16_t made = 0;
    if (attached_list(segment) != nullptr) {
        // A copy is kept because the live event may move, and audio_lane_changed compares its
        // position with this one.
        audio->last_seen = *event;
        audio->seen_node = event;
        audio->last_length = event_length(event);
        const int16_t slot = attached_list_to_events(segment);
        if (slot >= 0) {
            int32_t a = 0, b = 0;
            adjust_factors(audio->strip, &a, &b);
            const int32_t rate = segment_rate(event, segment);
            EventNode* tail = get_list_tail(slot);
            for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e != tail; e = e->next) {
                if ((e->status & 0xF0) != kSliceKind) continue;
                // The stretch applies to the distance from the segment's first frame, not to the
                // frame number itself, so a slice at the segment's start stays at the event's
                // start.
                const int32_t r = mul_div_forward(e->position - segment->start, a, b);
                // The end is exclusive. Slices outside the segment's frames have no place under
                // the event and get no marker.
                if (r < 0 || e->position >= segment->end) continue;
                // The length in ticks depends on the tempo from the event's position onward, so
                // the origin goes into the conversion along with the frames.
                const int32_t p = event->position + sample_length_in_ticks(event->position, r, rate);
                EventNode* m = lane_node(p, kMtTimeMarker, kSliceMarkerTag << 16 | segment->id);
                if (m == nullptr) break;
                // The slice's data byte rides along in the marker, and store_slice_markers puts it
                // back into data1.
                m->data3 = e->data1;
                // after what lies there already: the anchor comes first
                insert_node_before(find_event_at(list->next, p + 1), m);
            }
            free_edit_slot(slot);
            made = 1;
        }
    }
    mastertrack_mark_all_changed(s);
    mastertrack_refresh(s);
    return made;
}

// Rewrites the slice entries of one segment from the markers in the list. The first visible anchor
// or slice marker decides which segment that is. A nonzero mark also flags the visited nodes as
// stored. A null list changes nothing, and the answer is 1 in every case.
int16_t store_slice_markers(EventNode* list, int16_t mark)
{
    if (list == nullptr) return 1;
    AudioSegment* segment = nullptr;
    int16_t slot = -1;
    int32_t origin = 0, rate = 44100, a = 0, b = 0;
    adjust_factors(mastertrack_audio.strip, &a, &b);
    EventNode* event = shown_audio_event();
    auto open_segment = [&](int16_t id, int32_t position) {
        segment = segment_by_id(id);
        if (segment == nullptr || is_empty_segment(segment)) {
            segment = nullptr;
            return;
        }
        // The origin is the anchor's position, not the event's present one. After the event has
        // moved, the markers still measure from the place they were built for.
        origin = position;
        // The event may lend its rate only if it plays this very segment.
        rate = segment_rate(event != nullptr && node_segment_id(event) == id ? event : nullptr, segment);
        slot = attached_list_to_events(segment);
        if (slot < 0) {
            segment = nullptr;
            return;
        }
        // The old entries go first, so a marker deleted in the lane also disappears from the
        // segment.
        remove_events_of_kind(slot, kSliceKind);
    };
    bool named = false;
    for (EventNode* n = list->next; !mt_is_tail(n); n = n->next) {
        if (!mt_visible(n)) continue;
        if (n->status == kMtAudio) {
            if (mark != 0) n->flags |= kSliceStoredMark;
            if (!named) {
                // Set even when opening fails, so no later node is tried as a second source. The
                // markers are then passed over at the test for a null segment.
                named = true;
                open_segment(n->value, n->position);
            }
            continue;
        }
        if (!is_slice_marker(n)) continue;
        if (mark != 0) n->flags |= kSliceStoredMark;
        if (!named) {
            // no anchor before it: the marker names the segment, the shown event the origin
            named = true;
            // The mask keeps the lower 15 bits, so the tag above them does not get into the id and
            // the id is not negative.
            const int16_t id = int16_t(mastertrack_event_value(n) & 0x7FFF);
            const int32_t at = event != nullptr && node_segment_id(event) == id ? event->position : 0;
            open_segment(id, at);
        }
        if (segment == nullptr) continue;
        const int32_t samples = ticks_to_sample_count(origin, n->position - origin, rate);
        // The factors are swapped against show_slice_markers: with 500 and 550, a marker 10000
        // frames in is stored at 10000 * 550 / 500 = 11000.
        int32_t offset = mul_div_forward(samples, b, a);
        // Both conversions truncate: the first frame that shows at the marker's tick again, so
        // that storing and showing does not walk the markers back a tick at a time.
        for (int step = 0; step < kRoundTripSteps && offset >= 0 &&
                           origin + sample_length_in_ticks(origin, mul_div_forward(offset, a, b), rate) < n->position;
             ++step)
            ++offset;
        const int32_t frame = offset + segment->start;
        EventNode* entry = new_event_node();
        if (entry == nullptr || entry == dummy_node()) break;
        std::memset(static_cast<void*>(entry), 0, sizeof *entry);
        entry->position = frame;
        entry->status = kSliceKind;
        entry->data1 = n->data3;
        insert_node_before(find_event_at(get_edit_list(slot)->next, frame + 1), entry);
    }
    if (segment != nullptr && slot >= 0) events_to_attached_list(slot, segment);
    audio_slices_changed = 0;
    return 1;
}

// Answers 1 when the lane must be rebuilt. A change of event, position or length first stores the
// present markers, as the rebuild would drop them. An event that is gone, hidden or no longer in
// an edit slot is forgotten without storing.
int16_t audio_lane_changed(MastertrackAudioLane* audio)
{
    if (shown_token == 0 || mastertrack_settings.audio_event == 0) return 0;
    EventNode* event = shown_audio_event();
    if (event == nullptr || event->part == nullptr || (event->part->flags & kRecordInEditSlot) == 0 ||
        (event->flags & (kNodeHidden | kNodeBackedUp)) != 0) {
        forget_shown_audio_event();
        return 1;
    }
    // Unchanged only while it is the same node at the same place and length: another event shown
    // since (a copy, say, at the same place) has markers of its own.
    if (audio->last_length >= 0 && event == audio->seen_node && event->position == audio->last_seen.position &&
        event_length(event) == audio->last_length)
        return 0;
    MastertrackState* s = audio->lane.owner;
    store_slice_markers(s != nullptr ? s->copy.list : nullptr, 0);
    return 1;
}

// ---- The lane

namespace {

void audio_event_rect(MastertrackLane* lane, EventNode* anchor, int16_t x, ClassicRect* rect)
{
    EventNode* event = shown_audio_event();
    int32_t a = 0, b = 0;
    adjust_factors(mastertrack_audio.strip, &a, &b);
    // The length is stretched by the same a / b as the markers, so the rectangle's end moves with
    // them.
    const int32_t end = anchor->position + mul_div_forward(event_length(event), a, b);
    ClassicRect r{int16_t(x - 1), int16_t(lane->rect.top + 1), int16_t(mastertrack_position_to_x(lane->time_axis, end) + 1),
                  int16_t(lane->rect.bottom - 1)};
    // An event wholly outside the lane ends up with its right edge at or before its left, which
    // audio_lane_paint tests before drawing.
    r.left = std::max(r.left, lane->rect.left);
    r.right = std::min(r.right, lane->rect.right);
    *rect = r;
}

int32_t audio_lane_value(MastertrackLane* lane, int16_t y)
{
    return std::clamp(kValueTop - mastertrack_axis_value(lane->value_axis, y), 1000, kValueTop);
}

// The lane's events are ordered by their second coordinate: a point lies in an event's range
// when it is not above it.
bool audio_in_range(MastertrackLane*, int16_t x, int16_t y, const ClassicRect& rect)
{
    return y >= rect.top && x >= rect.left && x <= rect.right;
}

void no_draw(MastertrackLane*, EventNode*, const ClassicRect&) {}

// Level to pixels for the overview's one-byte peaks of a band of height h.
const int16_t* amplitude_table(int32_t height)
{
    // The table is shared, and each call overwrites it, so a result is valid only until the next
    // call with another height.
    static int16_t table[256];
    // Half the band less a margin of 3: height 100 gives 47, and the highest level 255 becomes 255
    // * 47 / 256 = 46 pixels. Bands of 6 or less give a flat line.
    const int32_t s = std::max<int32_t>(0, height / 2 - 3);
    for (int32_t i = 0; i < 256; ++i) table[i] = int16_t((i * s) >> 8);
    return table;
}

// Draws one channel from the file's overview peaks when zoomed out and from the samples themselves
// when zoomed in. If the reader, path or stream cannot be opened, the band stays empty.
void draw_channel(const MastertrackAudioLane* audio, EventNode* event, AudioSegment* segment, int16_t which,
                  const ClassicRect& band, const ClassicRect& clip)
{
    AudioFileRecord* file = segment->file;
    const MastertrackLane& lane = audio->lane;
    int32_t a = 0, b = 0;
    adjust_factors(audio->strip, &a, &b);
    const StretchedView view(lane.time_axis, lane.owner, event->position, a, b);
    DrawRequest request{};
    request.rate = segment_rate(event, segment);
    request.frames = segment->end - segment->start;
    request.position = event->position;
    request.length = mul_div_forward(event_length(event), a, b);
    const bool stereo = (file->flags2 & kFileStereo) != 0;
    select_pen(kPenBlack);
    if (mastertrack_ticks_per_pixel(lane.time_axis->zoom) > kOverviewZoomRatio) {
        AudioStreamHandle* reader = open_overview_reader(file, int16_t(which + 1));
        if (reader == nullptr) return;
        // Passed by address, so the call can replace the wanted count by the number of peaks it
        // delivers. The provider is set up with that number.
        int32_t frames = request.frames;
        const uint8_t* peaks = read_overview_peaks(reader, segment->start, &frames);
        if (peaks != nullptr) {
            WaveformProvider provider;
            init_data_provider(&provider, load_overview_window, peaks, frames, reader);
            provider.base = segment->start;
            request.data_kind = 0;
            request.data = peaks;
            request.provider = &provider;
            request.peak_table = amplitude_table(band.bottom - band.top);
            request.entry_kind = overview_stream_flags(reader) == kTwoByteEntries ? kTwoByteEntries : kOneByteEntries;
            // The request points at a provider on the stack, so the drawing has to be complete
            // before this block ends.
            draw_segment_waveform(view, request, band, clip, nullptr);
        }
        close_overview_reader(reader);
        return;
    }
    DevicePath* path = open_device_path(segment->key);
    if (path == nullptr) return;
    get_audio_file_path(file, path->buffer);
    AudioStreamHandle* stream = open_audio_stream(path, 0);
    if (stream != nullptr) {
        // the scratch buffer, halved: the interleaved read and the channel's samples
        static int16_t scratch[kScratchBytes / sizeof(int16_t)];
        SampleSource source;
        source.stream = stream;
        source.channels = int16_t(stereo ? 2 : 1);
        source.which = which;
        // Room for the interleaved frames plus one separate channel: 65536 samples make 65536 / 3
        // = 21845 frames for two channels and 32768 for one.
        source.capacity = int32_t(kScratchBytes / 2 / sizeof(int16_t)) / (source.channels + 1);
        source.interleaved = scratch;
        source.channel = scratch + source.capacity * source.channels;
        source.file_frames = file->length;
        init_data_provider(&source.provider, load_samples, nullptr, 0, nullptr);
        request.data_kind = kWaveformSamples;
        // load_samples counts frames from the start of the file, so the segment's first frame goes
        // in as an offset.
        request.frame_offset = segment->start;
        request.provider = &source.provider;
        draw_segment_waveform(view, request, band, clip, nullptr);
        close_audio_stream(stream);
    }
    close_device_path(path);
}

}  // namespace

void setup_audio_lane(MastertrackAudioLane* audio, MastertrackLane* lane_template)
{
    MastertrackLane& lane = audio->lane;
    // The lane's own rectangle is saved across the template copy, which overwrites every field.
    const ClassicRect rect = lane.rect;
    if (lane_template != nullptr) lane = *lane_template;
    lane.rect = rect;
    lane.type = kMtAudio;
    lane.tool_mask = kAudioLaneTools;
    lane.line_mode = 1;
    lane.modify_existing = 0;
    lane.time_locked = 0;
    lane.draw = no_draw;
    lane.event_rect = audio_event_rect;
    lane.value_at = audio_lane_value;
    lane.in_range = audio_in_range;
    lane.drag_out = nullptr;
    lane.partner = nullptr;
    audio->built = shown_audio_event() != nullptr ? 1 : 0;
    audio->strip.enabled = audio->built;
    // This comes last because it needs the owner taken over from the template. Without an owner it
    // builds nothing.
    show_slice_markers(audio);
}

void lane_strip_hook(MastertrackLane*) {}

void audio_lane_paint(MastertrackAudioLane* audio)
{
    MastertrackLane& lane = audio->lane;
    // The same flag bit gates audio_lane_mouse, so a lane that is not painted takes no lane clicks
    // either.
    if ((lane.flags & 4) == 0 || lane.rect.right <= lane.rect.left || lane.rect.bottom <= lane.rect.top) return;
    const ClassicRect whole{lane.rect.left, lane.rect.top, lane.rect.right, int16_t(lane.rect.bottom - 1)};
    push_clip();
    set_clip_rect(whole);
    fill_rect_window(whole);
    set_current_color(0);
    draw_hline(lane.rect.left, lane.rect.top, lane.rect.right);
    EventNode* event = shown_audio_event();
    AudioSegment* segment = event != nullptr ? get_event_segment(event) : nullptr;
    EventNode* anchor = lane.owner != nullptr && lane.owner->copy.list != nullptr ? mastertrack_first(lane.owner->copy.list, kMtAudio) : nullptr;
    if (segment != nullptr && !is_empty_segment(segment) && segment->file != nullptr && anchor != nullptr) {
        ClassicRect extent;
        audio_event_rect(&lane, anchor, mastertrack_position_to_x(lane.time_axis, event->position), &extent);
        if (extent.right > extent.left) {
            select_brush(kBrushLightGrey);
            fill_rect(extent);
            const bool stereo = (segment->file->flags2 & kFileStereo) != 0;
            // The halves are rounded down: a lane 101 pixels high gives two bands of 50 and leaves
            // the last row free.
            const int16_t half = int16_t((lane.rect.bottom - lane.rect.top) / 2);
            for (int16_t c = 0; c < (stereo ? 2 : 1); ++c) {
                ClassicRect band = lane.rect;
                if (stereo) {
                    band.top = int16_t(lane.rect.top + c * half);
                    band.bottom = int16_t(band.top + half);
                }
                draw_channel(audio, event, segment, c, band, extent);
            }
        }
    }
    pop_clip();
    // Drawn after pop_clip, since the lane's clip rectangle would cut the strip off.
    redraw_adjust_strip(audio->strip);
}

bool audio_lane_audition(MastertrackAudioLane* audio, const MastertrackMouse& click)
{
    EventNode* event = shown_audio_event();
    AudioSegment* segment = event != nullptr ? get_event_segment(event) : nullptr;
    if (segment == nullptr || is_empty_segment(segment)) return false;
    const int32_t rate = segment_rate(event, segment);
    const int32_t position = std::max(0, mastertrack_x_to_position(audio->lane.time_axis, click.x));
    // Both positions are converted from the song's start and then subtracted, so tempo changes
    // between the event and the click are counted.
    const int32_t frame = ticks_to_samples(position, rate) - ticks_to_samples(event->position, rate) + segment->start;
    if (frame >= segment->end || frame < segment->start) return false;
    // The report function reads these three variables while the preview call is still running, so
    // they must be set before it.
    preview_origin = PreviewOrigin{event->position, segment->start, rate};
    preview_at = -1;
    previewing = audio;
    mastertrack_audio_link.preview(segment, frame, event);
    // the preview has ended: its cursor goes
    drop_preview_cursor(audio);
    // A report that comes in later still updates the position but no longer draws a cursor.
    previewing = nullptr;
    return true;
}

int32_t audio_lane_preview_position() { return preview_at; }

void audio_lane_preview_report(int32_t frame)
{
    const PreviewOrigin o = preview_origin;
    // Frames before the segment's start count as 0, so the position does not fall before the
    // event.
    preview_at = o.position + sample_length_in_ticks(o.position, std::max(0, frame - o.first), o.rate);
    if (previewing != nullptr) move_preview_cursor(previewing, preview_at);
}

bool audio_lane_mouse(MastertrackAudioLane* audio, const MastertrackMouse& mouse)
{
    MastertrackLane& lane = audio->lane;
    // Clicks outside the lane are offered to the strip, whose answer tells the caller whether the
    // click was used.
    if ((lane.flags & 4) == 0 || !in_box(lane.rect, mouse.x, mouse.y)) return click_adjust_strip(audio, mouse);
    lane_strip_hook(&lane);
    if (mouse.tool == kToolAudition && mouse.button == 1) {
        audio_lane_audition(audio, mouse);
        // Waits for the release before returning, so the press is over when the caller goes on.
        while (mastertrack_pointer.held() != 0) {}
        return true;
    }
    return mastertrack_lane_mouse(&lane, mouse);
}

// ---- The fine-adjust strip

void layout_adjust_strip(AdjustStrip* strip, const ClassicRect& area)
{
    // The defaults are set at the first layout only, so laying out again after a resize keeps the
    // user's value and range.
    if (strip->laid_out == 0) {
        strip->limit = kAdjustLimit;
        strip->value = kAdjustRest;
        strip->range = kAdjustDefaultRange;
        strip->laid_out = 1;
    }
    strip->rect = ClassicRect{int16_t(area.left + kStripInset), int16_t(area.top + kStripInset), int16_t(area.right - kStripInset),
                              int16_t(area.bottom - kStripInset)};
    // An area from 0 to 200 gives the strip 4 to 196, the label 156 to 196 and the slider 4 to
    // 152. In a narrow area the slider shrinks to nothing, and drawing skips it.
    const int16_t label_left = int16_t(std::max<int>(strip->rect.left, strip->rect.right - kLabelWidth));
    strip->label = ClassicRect{label_left, strip->rect.top, strip->rect.right, strip->rect.bottom};
    strip->slider = ClassicRect{strip->rect.left, strip->rect.top, int16_t(std::max<int>(strip->rect.left, label_left - kStripInset)),
                                strip->rect.bottom};
}

int16_t slider_value_at(const AdjustStrip& strip, int16_t x, int16_t modifiers)
{
    const ClassicRect& r = strip.slider;
    const int32_t width = std::max(1, r.right - r.left);
    const int32_t from_left = std::clamp<int32_t>(x, r.left, r.right) - r.left;
    int32_t v = ratio_scale(strip.limit, strip.reversed != 0 ? width - from_left : from_left, width);
    // With Ctrl and Shift the value moves a single step from its present place toward the pointer,
    // instead of jumping there.
    if ((modifiers & kModCtrl) != 0 && (modifiers & kModShift) != 0) v = strip.value + (v > strip.value ? 1 : v < strip.value ? -1 : 0);
    return int16_t(std::clamp<int32_t>(v, 0, strip.limit - 1));
}

namespace {

int16_t value_x(const AdjustStrip& strip)
{
    const ClassicRect& r = strip.slider;
    const int32_t width = std::max(1, r.right - r.left);
    // The reverse of slider_value_at: value 750 of limit 3000 on a width of 200 lies 50 pixels in.
    const int32_t offset = int32_t(int64_t(strip.value) * width / std::max<int32_t>(1, strip.limit));
    return int16_t(strip.reversed != 0 ? r.right - offset : r.left + offset);
}

bool at_rest_or_zero(const AdjustStrip& strip) { return strip.value == 0 || strip.value == kAdjustRest; }

void rebuild(MastertrackAudioLane* audio)
{
    // The markers come from the segment's stored list, not from the lane, so unsaved marker moves
    // must be stored before calling this.
    show_slice_markers(audio);
    redraw_adjust_strip(audio->strip);
}

}  // namespace

void draw_adjust_slider(const AdjustStrip& strip)
{
    const ClassicRect& r = strip.slider;
    if (r.right <= r.left) return;
    fill_rect_face_plain(r);
    const int16_t mid = int16_t((r.top + r.bottom) / 2);
    set_current_color(0);
    draw_hline(r.left, mid, r.right);
    // The mark stands at the middle pixel and is not worked out from kAdjustRest, so the limit has
    // to stay twice the rest value for the thumb to meet it.
    const int16_t rest = int16_t(r.left + (r.right - r.left) / 2);
    draw_vline(rest, int16_t(mid - 2), int16_t(mid + 2));
    const int16_t x = value_x(strip);
    const ClassicRect thumb{int16_t(x - kThumbHalf), r.top, int16_t(x + kThumbHalf), r.bottom};
    fill_rect_black(thumb);
}

void draw_adjust_label(const AdjustStrip& strip)
{
    const ClassicRect& r = strip.label;
    if (r.right <= r.left) return;
    fill_rect_window(r);
    set_current_color(0);
    draw_rect_outline(r);
    mastertrack_select_small_font();
    set_bk_mode(1);
    draw_string(adjust_range_text(strip.range), int16_t(r.left + 4), int16_t(r.bottom - 3));
}

void redraw_adjust_strip(const AdjustStrip& strip)
{
    if (strip.enabled == 0 || strip.rect.right <= strip.rect.left) return;
    // The frame lies one pixel outside the strip's rectangle, in the margin that the layout inset
    // leaves.
    ClassicRect frame{int16_t(strip.rect.left - 1), int16_t(strip.rect.top - 1), int16_t(strip.rect.right + 1), int16_t(strip.rect.bottom + 1)};
    set_current_color(0);
    draw_rect_outline(frame);
    draw_adjust_slider(strip);
    draw_adjust_label(strip);
}

bool click_adjust_strip(MastertrackAudioLane* audio, const MastertrackMouse& mouse)
{
    AdjustStrip& strip = audio->strip;
    if (strip.enabled == 0 || mouse.button != 1 || !in_box(strip.rect, mouse.x, mouse.y)) return false;
    MastertrackState* s = audio->lane.owner;
    if (in_box(strip.label, mouse.x, mouse.y)) {
        // Stored before the popup, while the factors are still those the markers were shown with.
        if (at_rest_or_zero(strip)) store_slice_markers(s != nullptr ? s->copy.list : nullptr, 1);
        const char* entries[kAdjustRanges];
        for (int16_t i = 0; i < kAdjustRanges; ++i) entries[i] = kRanges[i].text;
        const int16_t chosen = mastertrack_audio_link.popup(entries, kAdjustRanges, strip.label.left, strip.label.bottom);
        while (mastertrack_pointer.held() != 0) {}
        // Entries count from 1. Any other answer means no choice, and then only the label is drawn
        // again.
        if (chosen >= 1 && chosen <= kAdjustRanges && chosen != strip.range) {
            strip.range = chosen;
            rebuild(audio);
        } else {
            draw_adjust_label(strip);
        }
        return true;
    }
    if (shown_audio_event() == nullptr) {
        mastertrack_audio_link.warn(kTextNoAudioEvent);
        while (mastertrack_pointer.held() != 0) {}
        return true;
    }
    drag_adjust_slider(audio, mouse);
    return true;
}

void drag_adjust_slider(MastertrackAudioLane* audio, const MastertrackMouse& mouse)
{
    AdjustStrip& strip = audio->strip;
    MastertrackState* s = audio->lane.owner;
    EventNode* list = s != nullptr ? s->copy.list : nullptr;
    // Ctrl alone resets the slider. Ctrl with Shift goes on to the loop below, where it means
    // single steps.
    if ((mouse.modifiers & kModCtrl) != 0 && (mouse.modifiers & kModShift) == 0) {
        // back to rest, the moved markers kept first
        if (audio_slices_changed != 0) store_slice_markers(list, 0);
        strip.value = kAdjustRest;
        while (mastertrack_pointer.held() != 0) {}
        rebuild(audio);
        return;
    }
    // Each rebuild in the loop starts from the stored list, so marker moves made at rest have to
    // be in it before the value changes.
    if (at_rest_or_zero(strip)) store_slice_markers(list, 0);
    int16_t x = mouse.x, y = mouse.y;
    do {
        // The value is read once before the button is tested, so a short click also moves the
        // slider.
        const int16_t v = slider_value_at(strip, x, mastertrack_audio_link.modifiers());
        if (v != strip.value) {
            strip.value = v;
            rebuild(audio);
        }
        if (mastertrack_pointer.held() == 0) break;
        mastertrack_pointer.position(&x, &y);
    } while (true);
    if (at_rest_or_zero(strip)) store_slice_markers(list, 0);
}

// ---- The position cursor

void show_position_cursor(PositionCursor* cursor)
{
    // Only the outermost show draws. The count goes up even for a negative x, so that the matching
    // hide stays balanced.
    if (cursor->nesting++ != 0 || cursor->x < 0) return;
    set_draw_mode(kInvertMode);
    draw_vline(cursor->x, cursor->top, cursor->bottom);
    set_draw_mode(0);
}

void hide_position_cursor(PositionCursor* cursor)
{
    if (cursor->nesting <= 0) return;
    if (--cursor->nesting != 0 || cursor->x < 0) return;
    // Inverting the same line a second time brings back the pixels beneath it. The coordinates
    // must be unchanged since the show.
    set_draw_mode(kInvertMode);
    draw_vline(cursor->x, cursor->top, cursor->bottom);
    set_draw_mode(0);
}

// ---- Links

void install_mastertrack_audio_links()
{
    tempo_track_link.audio_slot_pass = [](int16_t slot) {
        // Takes the list from the given slot instead of the lane's working copy, and flags the
        // nodes it has stored.
        if (slot >= 0) store_slice_markers(get_edit_list(slot), 1);
    };
    // The offline processing of the tempo editor works on the segment of the shown event.
    offline_links.tempo_editor_segment = [](ChildWindow*) -> AudioSegment* {
        EventNode* event = shown_audio_event();
        return event != nullptr ? get_event_segment(event) : nullptr;
    };
}
