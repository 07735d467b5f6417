// Any event list and any staff settings interpreted as notation: the first six bytes are the
// track's score fields (quantise, split, clef and key, flags, program, channel), the next
// eight the staff settings (flag word, polyphony mode, four bytes of voice channels two to a
// byte with 15 for an empty entry, staff lines), the rest events of nine bytes (position step,
// status, data 1, data 2, length low and high, flags, score display word low and high). The
// window opens (which interprets every staff), the settings are put on its staves and every
// staff is rebuilt: each staff list stays linked and in order with every note after a chord
// of its position, and closing leaves no record, open count or pool of the score.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "score/fuzz/score_fuzz.h"
#include "score/interpretation.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"

namespace {

constexpr int kFieldBytes = 6;
constexpr int kSettingsBytes = 8;
constexpr int kEventBytes = 9;

void fail_check(int line)
{
    std::fprintf(stderr, "interpretation_fuzz: check at line %d failed\n", line);
    std::abort();
}
#define check(condition) ((condition) ? void(0) : fail_check(__LINE__))

void check_staff(const StaffRecord* staff)
{
    int32_t last = INT32_MIN;
    const ChordSymbol* chord = nullptr;
    int count = 0;
    for (const ScoreSymbol* s = staff->next; s != nullptr; s = s->next, ++count) {
        check(count < 1000000);
        check(s->prev != nullptr && s->prev->next == s);
        if (symbol_type(s) == kSymStaff)
            break;
        check(symbol_type(s) < kSymbolTypes);
        check(s->position >= last);
        last = s->position;
        if (is_chord(s))
            chord = static_cast<const ChordSymbol*>(s);
        if (symbol_type(s) == kSymNote && s->position != kScoreEnd) {
            check(chord != nullptr && chord->position == s->position);
            const auto* n = static_cast<const NoteSymbol*>(s);
            check(n->length > 0 && n->pitch <= 127);
        }
        if ((s->flags & kSymbolBoundary) != 0)
            break;
    }
}

void check_window(const ScoreWindow* w)
{
    for (const StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        check_staff(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kFieldBytes + kSettingsBytes || size > kFieldBytes + kSettingsBytes + kEventBytes * 512)
        return 0;
    if (!scorefuzz::start_engine())
        return 0;

    TrackRecord part = scorefuzz::score_fields_track(data);
    int16_t slot = 0;
    EventNode* head = scorefuzz::take_slot(part, slot);
    if (head == nullptr)
        return 0;
    int32_t position = 0;
    int32_t end = 0;
    const size_t events = kFieldBytes + kSettingsBytes;
    for (size_t i = events; i + kEventBytes <= size; i += kEventBytes) {
        EventNode* n = new_event_node();
        if (out_of_memory != 0)
            break;
        *n = EventNode{};
        position += data[i] * 24;
        n->position = position;
        n->status = data[i + 1];
        n->data1 = data[i + 2] & 0x7F;
        n->data2 = data[i + 3] & 0x7F;
        const uint8_t f = data[i + 6];
        n->flags = uint16_t(((f & 1) != 0 ? kNodeHasLength : 0) | ((f & 2) != 0 ? kNodeHidden : 0) |
                            ((f & 4) != 0 ? kNodeSelected : 0) | ((f & 8) != 0 ? kNodeData2High : 0));
        // Events with long data keep none here; the others take the length and display word.
        if (n->status >= 16 && n->status != 0xF0) {
            n->length = uint16_t(data[i + 4] | data[i + 5] << 8);
            n->note_attribute = uint16_t(data[i + 7] | data[i + 8] << 8);
        }
        n->part = &part;
        insert_node_before(get_list_tail(slot), n);
        end = position + 1;
    }
    set_slot_range_start(*head, 0);
    set_slot_range_end(*head, end);

    ChildWindow owner = scorefuzz::slot_owner(slot);
    const TrackSettings keptDefault = defaultTrackSettings;
    if (open_score_window(&owner) == 1) {
        ScoreWindow* w = currentScoreWindow;
        check(w != nullptr);
        check_window(w);
        // The staff settings put on the staves, and everything interpreted again.
        const uint8_t* s = data + kFieldBytes;
        TrackSettings* settings = w->firstStaff != nullptr ? w->firstStaff->settings : nullptr;
        if (settings != nullptr) {
            settings->flags = uint16_t(s[0] | s[1] << 8);
            settings->polyphonyMode = int16_t(s[2] & 1);
            for (int v = 0; v < 8; ++v) {
                const int channel = (s[3 + v / 2] >> (v % 2 * 4)) & 0x0F;
                settings->voices[v][0] = int8_t(channel == 15 ? -1 : channel);
            }
            settings->lineCount = uint8_t(s[7] % 6);
            count_score_staves(w);
            if (w->staffCount > 0 && rebuild_all_staves(w, true) == 1)
                check_window(w);
        }
        w->commitMode = kCommitDrop;
        close_score_window(1);
    }
    defaultTrackSettings = keptDefault;
    check(owner.user == nullptr && currentScoreWindow == nullptr);
    check(openScoreWindowCount == 0 && slot_editor_count[slot] == 1);
    check(!symbol_pools_ready());
    scorefuzz::check_list(head);

    slot_editor_count[slot] = 0;
    free_edit_slot(slot);
    free_song_engine_memory();
    return 0;
}
