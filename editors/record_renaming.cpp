/*
 * A name is edited in a popup on a local buffer, written back to the record padded with zeros, and
 * then handed on to other parts. The second step works from the stored name, so the record must be
 * updated before it runs. One walk over the arrangement finds the receivers and redraws them.
 */
#include "editors/record_renaming.h"

#include <cstring>
#include "editors/arrangement_commands.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/track_classes.h"
#include "shell/windows/keys.h"
#include "shell/dialogs/text_popup.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

namespace {

constexpr uint8_t kNoNameSharing = 0xC0;     // flags bits 6 and 7: the part keeps its own name
constexpr uint8_t kNameNotShared = 0x80;     // flags bit 7: a copy that does not take the name

// Takes at most kTrackNameBytes - 1 characters and zeroes the rest, so the field stays terminated
// and no tail of a longer old name remains.
void copy_name(TrackRecord* record, const char* name)
{
    const size_t length = strnlen(name, kTrackNameBytes - 1);
    std::memmove(record->name, name, length);
    std::memset(record->name + length, 0, kTrackNameBytes - length);
}

// The track a record belongs to: the track itself, or the track at the head of a part's chain.
const TrackRecord* track_of(const TrackRecord* record)
{
    while (record->part_back != nullptr)
        record = record->part_back;
    return record;
}

}  // namespace

void rename_record(TrackRef* ref, const ClassicRect* cell)
{
    TrackRecord* record = ref != nullptr ? ref->track : nullptr;
    if (record == nullptr || cell == nullptr)
        return;
    // the name field keeps its terminating zero
    char name[kTrackNameBytes] = {};
    std::memcpy(name, record->name, kTrackNameBytes - 1);
    const int16_t rect[4] = {cell->left, cell->top, cell->right, cell->bottom};
    edit_text_popup(name, rect, kTrackNameBytes - 1);
    copy_name(record, name);
    propagate_record_name(ref);
}

void propagate_record_name(TrackRef* ref)
{
    TrackRecord* record = ref->track;
    const char* name = record->name;
    // Either flag bit stops a part from giving its name. A receiver is tested for bit 7 only, so a
    // part with flags 0x40 gives none but can still take one.
    const bool to_copies = (record->flags & kNoNameSharing) == 0 && record->track_class != kTrackClassGroup &&
                           record->data != nullptr;
    const bool to_track = modifier_keys_down(kModCtrl) != 0;
    const TrackRecord* own_track = track_of(record);
    ArrangementView* view = ref->view;
    TrackRecord* head = view != nullptr ? head_of_arrangement(view->slot) : nullptr;
    // The walk starts behind the list head and ends at the first record that is not a track.
    // Without a view there is no head, and nothing is copied or drawn.
    for (TrackRecord* t = head != nullptr ? head->next : nullptr; t != nullptr && is_track_record(t); t = t->next) {
        for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) {
            const bool copy = to_copies && p != record && p->data == record->data &&
                              p->track_class != kTrackClassGroup && (p->flags & kNameNotShared) == 0;
            const bool same_track = to_track && t == own_track;
            // The renamed part itself passes only to be redrawn.
            if (copy || same_track || p == record) {
                if (p != record)
                    copy_name(p, name);
                if (part_visible(view, p))
                    arrangement_command_links.draw_single_part(view, p);
            }
        }
    }
}
