/*
 * Carries a staff's settings between the score window, the track record, the track's settings node
 * and a packed byte form, with one StaffSettings record as the common shape. A staff is first
 * bound and the record filled, then a dialog, a kept template or an unpacked form changes the
 * record. The apply step compares it with the old state, stores the differences and rebuilds as
 * much as they require. Dialog and form share openStaffSettings, whose record outlives a call, so
 * a template can be applied to the next staff. Binding must come before applying, because the
 * apply step works through the staff pointers in that object.
 */
#include "score/clef_key_symbols.h"
#include "score/staff_settings.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "score/score_areas.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/start/texts.h"
#include "shell/windows/keys.h"
#include "shell/windows/message_boxes.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/track_display.h"

OpenStaffSettings openStaffSettings{};
// Any value but 0 makes open_staff_settings apply the waiting record without the dialog; with 1
// the staff keeps its own key.
int16_t staffPresetMode = 0;
// While set, opening the settings applies the record still held in openStaffSettings to the new
// staff instead of showing the dialog.
bool staffTemplateRemembered = false;

namespace {

constexpr int16_t kModifierAlt = 2;
constexpr int16_t kModifierMask = 0x7;
constexpr int16_t kWholeWindowChange = 1;
constexpr int16_t kNoticeScoreChange = 129;
constexpr int32_t kTextStrayNotes = 8342;
constexpr int32_t kTextStrayNotesKeep = 8343;
constexpr int32_t kTextStrayNotesMove = 8344;
constexpr uint8_t kByte77Stale = 0x10;
constexpr uint8_t kPartOfTrack = 0x20;    // byte 47 of a part that is not the track itself
// The remaining bits of byte 69 stay each part's own when the track's byte is copied to its parts.
constexpr uint8_t kTrackScoreBits69 = 0x1D; // byte 69: a display switch and the first staff's clef

// Turns a switch table's byte offset into the field. The caller writes through the answer without
// a test, so each offset used in kTrackDisplaySwitches needs a case here.
uint8_t* track_byte(TrackRecord* track, uint8_t offset)
{
    switch (offset) {
    case 47: return &track->setting_47;
    case 48: return &track->setting_48;
    case 69: return &track->flags69;
    case 77: return &track->setting_77;
    default: return nullptr;
    }
}

// Byte 76 keeps the key in its high nibble and the clef in its low one; 0xFF is the
// template's "none", read as 0.
void set_key_clef_nibble(TrackRecord* track, bool high, int value)
{
    // Without this a first key of 3 on 0xFF would give 0x3F, a clef of 15 nobody chose; with it
    // the result is 0x30.
    const uint8_t was = track->setting_76 == 0xFF ? 0 : track->setting_76;
    // The other nibble survives: with 0x25 stored, a high value of 3 gives 0x35 and a low value of
    // 3 gives 0x23.
    track->setting_76 = high ? uint8_t((was & 0x0F) | (value & 0x0F) << 4) : uint8_t((was & 0xF0) | (value & 0x0F));
}

// The staves of the staff's track that stand at the same place within its part, over every
// system.
template <typename F>
void for_each_line_of(const StaffRecord* staff, F&& f)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff)
        if (s->track == staff->track && s->lineIndex == staff->lineIndex)
            f(s);
}

// The setters of the staff's key and clef: every line of the staff, and the track record for
// the part's first staff.
void set_staff_key(StaffRecord* staff, TrackRecord* track, int8_t key)
{
    for_each_line_of(staff, [&](StaffRecord* s) { s->defaultKey = uint8_t(key & 0x0F); });
    // A null track limits the change to the staff records. The apply step relies on this for the
    // tablature staff, whose key must not replace the track's.
    if (track != nullptr && staff->lineIndex == 0)
        store_staff_key(track, 0, uint8_t(key & 0x0F));
}

void set_staff_clef(StaffRecord* staff, TrackRecord* track, int8_t clef)
{
    for_each_line_of(staff, [&](StaffRecord* s) { s->defaultClef = uint8_t(clef & 0x0F); });
    if (track != nullptr && staff->lineIndex == 0)
        store_staff_clef(track, 0, uint8_t(clef & 0x0F));
}

// The track record's score bytes from the record, copied to every part of the track that is
// not a group part; a part that is not the track itself is marked as such in byte 47.
void write_track_bytes(TrackRecord* track, const StaffSettings& r)
{
    track->setting_77 = uint8_t(track->setting_77 & ~kByte77Stale);
    for (const DisplaySwitch& d : kTrackDisplaySwitches) {
        uint8_t* b = track_byte(track, d.offset);
        *b = (r.displayFlags & d.display) != 0 ? uint8_t(*b | d.bit) : uint8_t(*b & ~d.bit);
    }
    // Both values run from 1 to 16 and are stored less one, a nibble each: the 17 is 16 for the
    // note value and 1 for the end value. 3 and 5 give 48 + 5 - 17 = 36, or 0x24.
    track->setting_46 = uint8_t(r.noteValue * 16 + r.endValue - 17);
    // The split point has the low seven bits; bit 7 stays as it is after the switches above.
    track->setting_48 = uint8_t((r.splitPoint & 0x7F) | (track->setting_48 & 0x80));
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) {
        if ((p->flags & kRecordGroupPart) != 0 || p->track_class == kTrackClassGroup)
            continue;
        p->setting_46 = track->setting_46;
        p->setting_47 = uint8_t(track->setting_47 | (p != track ? kPartOfTrack : 0));
        p->setting_48 = track->setting_48;
        // Byte 76 is not set in this function. The key and clef must already be in the track's
        // byte, or the parts would receive the old ones.
        p->setting_76 = track->setting_76;
        p->setting_77 = track->setting_77;
        p->flags69 = uint8_t((p->flags69 & ~kTrackScoreBits69) | (track->flags69 & kTrackScoreBits69));
    }
}

// Visibility, tuning, string count and tablature mode have no place in the record, so the node
// keeps its own values for them.
void write_settings_node(TrackSettings* node, const StaffSettings& r)
{
    // The kept flags survive only while the option bit stays the same; when it flips, the flag
    // word is built from the record alone.
    const bool optionKept = (r.optionBit != 0) == ((node->flags & kSettingsOptionBit) != 0);
    uint16_t word = optionKept ? uint16_t(node->flags & kSettingsKeptFlags) : uint16_t(0);
    for (const SettingsDisplaySwitch& d : kSettingsDisplaySwitches)
        if ((r.displayFlags & d.display) != 0)
            word |= d.bit;
    if (r.optionBit != 0)
        word |= kSettingsOptionBit;
    node->flags = word;
    std::memcpy(node->displayOptions, r.displayOptions, sizeof node->displayOptions);
    node->displayWord = r.displayWord;
    node->transposition = int8_t(r.transposition);
    node->sizePercent = r.sizePercent;
    // The one-line switch in the display word wins over the record's line count.
    node->lineCount = (r.displayWord & 0x4000) != 0 ? uint8_t(1) : r.lineCount;
    node->lineDistance = r.lineDistance;
    std::memcpy(node->options, r.options, sizeof node->options);
    std::memcpy(node->voices, r.voices, sizeof node->voices);
    node->polyphonyMode = r.polyphonyMode;
}

// What a staff takes from its track record and settings node again, after they changed
// without a rebuild of the staff records (the lower staff of a split keeps its clef).
void refresh_staves_of_track(const StaffRecord* staff, TrackRecord* track)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff) {
        if (s->track != staff->track)
            continue;
        // Fetched again because the track may just have received its first node, while the staff
        // still points to the default one.
        s->settings = slot_staff_settings(s->track);
        // Saved before the transfer, which takes key and clef from the track record; those belong
        // to the staff at index 0.
        const uint8_t clef = s->defaultClef;
        const uint8_t key = s->defaultKey;
        s->transposition = transfer_staff_settings(s, track);
        if (s->lineIndex > 0) {
            s->defaultClef = clef;
            s->defaultKey = key;
        }
    }
}

bool has_voice_of_channel(const StaffSettings& r, int channel)
{
    // Empty entries hold -1 and so never match a channel of 0 to 15.
    for (const auto& v : r.voices)
        if (v[0] == channel)
            return true;
    return false;
}

// Notes on channels the voice table does not name: the user may put them into the first
// used voice.
void reassign_stray_notes(const OpenStaffSettings* open, int16_t slot)
{
    if (slot < 0 || slot >= kPlayerSlots || edit_slot_table.in_use[slot] == 0)
        return;
    const StaffSettings& r = open->record;
    // The first used entry of the voice table is the destination. A table of empty entries leaves
    // nowhere to move notes, so the function ends without asking.
    int8_t target = -1;
    for (const auto& v : r.voices)
        if (v[0] >= 0) {
            target = v[0];
            break;
        }
    if (target < 0)
        return;
    // Collected before anything changes, so the user is asked once, and not at all when no note is
    // affected.
    std::vector<EventNode*> strays;
    // The walk starts after the list head and stops before the last node. Status 0x9n is a note
    // on, with the channel n in the low nibble.
    for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
        if ((e->status & 0xF0) == 0x90 && !is_continuation_node(e) && !has_voice_of_channel(r, e->status & 0x0F))
            strays.push_back(e);
    if (strays.empty())
        return;
    if (decide_box(score_text(kTextStrayNotes), score_text(kTextStrayNotesKeep), score_text(kTextStrayNotesMove)) != 1)
        return;
    for (EventNode* e : strays) {
        // Only the channel nibble changes: with target 2, a status of 0x95 becomes 0x92.
        e->status = uint8_t(0x90 | (target & 0x0F));
        mark_event_changed(e);
    }
}

// Binds the record to the staff: the tablature staff with its key and clef (else 0xFF in
// both), the window flags and the routines.
void bind_staff_settings(StaffRecord* staff, OpenStaffSettings* open)
{
    const ScoreWindow* w = currentScoreWindow;
    open->staff = staff;
    open->tabStaff = tablature_staff_of(staff);
    // Overwrites whatever tablature key and clef the record held; a caller that wants other values
    // must set them after binding.
    open->record.tabKey = open->tabStaff != nullptr ? int8_t(open->tabStaff->defaultKey) : int8_t(-1);
    open->record.tabClef = open->tabStaff != nullptr ? int8_t(open->tabStaff->defaultClef) : int8_t(-1);
    bool later = false;
    // Looks no further than the staff's own system. In a system of tracks 3, 3 and 4 the first two
    // staves answer true and the last one false.
    for (const StaffRecord* s = staff->nextStaff; s != nullptr && s != staff->systemLast->nextStaff; s = s->nextStaff)
        later = later || s->track != staff->track;
    open->notLastTrack = w != nullptr && later;
    open->notFirstInSystem = staff != staff->systemFirst;
    open->refill = fill_staff_settings;
    open->apply = apply_staff_settings;
}

}  // namespace

// Null comes back for a null staff, a slot out of range or not in use, and a list without a part,
// so callers must test the answer.
TrackRecord* staff_track_record(const StaffRecord* staff)
{
    const int16_t slot = staff != nullptr ? staff->track : int16_t(-1);
    if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0)
        return nullptr;
    TrackRecord* part = get_edit_list(slot)->part;
    return part != nullptr ? track_of_part(part) : nullptr;
}

StaffRecord* tablature_staff_of(const StaffRecord* staff)
{
    if (staff == nullptr || staff->systemFirst == nullptr)
        return nullptr;
    // Searches the staff's own system, its last staff included. The staff itself is passed over,
    // so a tablature staff does not find itself.
    for (StaffRecord* s = staff->systemFirst; s != nullptr; s = s->nextStaff) {
        if (s != staff && s->track == staff->track && (s->flags & kStaffTablature) != 0)
            return s;
        if (s == staff->systemLast)
            break;
    }
    return nullptr;
}

// The staff pointers are bound in either case; the last argument decides only whether the object
// is also marked as bound.
void fill_staff_settings(StaffRecord* staff, OpenStaffSettings* open, bool bind)
{
    const TrackSettings& node = staff->settings != nullptr ? *staff->settings : defaultTrackSettings;
    StaffSettings& r = open->record;
    // Clears what an earlier staff left in the record. Split point, quantise, key, clef and
    // display flags then come from the staff record, the rest from the settings node; the apply
    // step compares against the same sources.
    r = StaffSettings{};
    r.splitPoint = staff->splitPoint;
    r.optionBit = (node.flags & kSettingsOptionBit) != 0 ? 1 : 0;
    r.noteValue = staff->quantise[0];
    r.endValue = staff->quantise[1];
    r.key = int8_t(staff->defaultKey);
    r.clef = int8_t(staff->defaultClef);
    std::memcpy(r.voices, node.voices, sizeof r.voices);
    r.polyphonyMode = node.polyphonyMode;
    std::memcpy(r.displayOptions, node.displayOptions, sizeof r.displayOptions);
    r.displayWord = node.displayWord;
    r.transposition = node.transposition;
    r.sizePercent = node.sizePercent;
    r.lineCount = node.lineCount;
    r.lineDistance = node.lineDistance;
    r.displayFlags = staff->displayFlags;
    std::memcpy(r.options, node.options, sizeof r.options);
    bind_staff_settings(staff, open);
    if (bind)
        open->bound = true;
}

// Answers 1 when the settings are applied or nothing needs doing, and 0 when the staff records
// could not be rebuilt.
int16_t apply_staff_settings(OpenStaffSettings* open)
{
    StaffRecord* staff = open->staff;
    ScoreWindow* w = currentScoreWindow;
    if (staff == nullptr || w == nullptr)
        return 1;
    const StaffSettings& r = open->record;
    const int16_t slot = staff->track;
    TrackRecord* track = staff_track_record(staff);
    // A copy, not a reference: the node is overwritten further down, while the old size is still
    // needed after that.
    const TrackSettings was = staff->settings != nullptr ? *staff->settings : defaultTrackSettings;

    // Compared before the refresh below, which loads the new values into the staff record and
    // would hide the difference.
    bool noted = ((r.displayFlags ^ staff->displayFlags) & kStaffSettingsLayoutFlags) != 0 ||
                 r.noteValue != staff->quantise[0] || r.endValue != staff->quantise[1];
    // Staff records hold the key as a nibble, so the record's value is masked before comparing;
    // the clef is treated alike.
    if ((r.key & 0x0F) != staff->defaultKey) {
        set_staff_key(staff, track, r.key);
        noted = true;
    }
    if ((r.clef & 0x0F) != staff->defaultClef) {
        set_staff_clef(staff, track, r.clef);
        noted = true;
    }
    if (StaffRecord* tab = open->tabStaff) {
        if (r.tabKey >= 0 && r.tabKey != tab->defaultKey) {
            set_staff_key(tab, nullptr, r.tabKey);
            noted = true;
        }
        if (r.tabClef >= 0 && r.tabClef != tab->defaultClef) {
            set_staff_clef(tab, nullptr, r.tabClef);
            noted = true;
        }
    } else if (track != nullptr) {
        // With no tablature staff in the system, a key or clef other than -1 is kept in the
        // track's byte 76.
        if (r.tabKey >= 0) {
            set_key_clef_nibble(track, true, r.tabKey);
            noted = true;
        }
        if (r.tabClef >= 0) {
            set_key_clef_nibble(track, false, r.tabClef);
            noted = true;
        }
    }

    // A set of bits: 1 for changes held in the staff and track records, 2 for changes that need
    // the settings node written, 4 for changes that need the staff records built anew.
    int16_t work = noted ? 1 : 0;
    if (r.transposition != was.transposition) {
        work |= 2;
        // Key events move by the difference, not by the new value: from 2 to -10 they shift by
        // -12.
        transpose_key_events(slot, int16_t(r.transposition - was.transposition));
    }
    if (std::memcmp(r.displayOptions, was.displayOptions, sizeof r.displayOptions) != 0 || r.displayWord != was.displayWord)
        work |= 2;
    if (std::memcmp(r.voices, was.voices, sizeof r.voices) != 0 || r.polyphonyMode != was.polyphonyMode) {
        // Makes the last step below interpret the track's notes again, since a new voice table or
        // split point distributes them differently.
        open->changed = true;
        work |= 2 | 4;
    }
    // The split point lives in the track's byte 48, so the settings node need not be written for
    // it.
    if (r.splitPoint != staff->splitPoint) {
        open->changed = true;
        work |= 1 | 4;
    }
    // Display flags outside the layout group call for a node write; those inside it were counted
    // above as a change for the track bytes.
    if (r.sizePercent != was.sizePercent || r.lineCount != was.lineCount || r.lineDistance != was.lineDistance ||
        r.optionBit != ((was.flags & kSettingsOptionBit) != 0 ? 1 : 0) ||
        std::memcmp(r.options, was.options, sizeof r.options) != 0 ||
        ((r.displayFlags ^ staff->displayFlags) & ~kStaffSettingsLayoutFlags) != 0)
        work |= 2;
    // With applyAlways set, even an unchanged record goes through the track bytes, the refresh and
    // the chain rebuild.
    if (work == 0 && !open->applyAlways)
        return 1;

    open->rebuildNeeded = true;
    if (track != nullptr)
        write_track_bytes(track, r);
    if ((work & 2) != 0 && track != nullptr) {
        // A track without a node of its own gets one here, so that the default node shared by
        // other tracks is not written.
        TrackSettings* node = track_settings_node(track, 1);
        if (node == nullptr)
            node = reset_track_settings(track);
        if (node != nullptr)
            write_settings_node(node, r);
        set_track_display_transposition(track, int8_t(r.transposition));
    }
    // Must follow the writes above, because the staves read their values back from the track
    // record and node.
    refresh_staves_of_track(staff, track);
    // Comes after the refresh, so the staves already point to their current settings when the old
    // size's metrics are considered for removal.
    if (r.sizePercent != was.sizePercent)
        drop_unused_metrics(w->firstStaff, was.sizePercent);

    if ((work & 4) != 0) {
        count_score_staves(w);
        // On failure the window is marked and the function leaves before it touches the staff
        // chain or the symbols.
        if (rebuild_staff_records(w) == 0) {
            w->flags |= kScoreFailed;
            return 0;
        }
        // The staff pointer from before the rebuild must not be used any more. The slot number was
        // saved at the start and finds the track's first new record.
        StaffRecord* same = nullptr;
        for (StaffRecord* s = w->firstStaff; s != nullptr && same == nullptr; s = s->nextStaff)
            if (s->track == slot)
                same = s;
        open->staff = same;
        open->tabStaff = same != nullptr ? tablature_staff_of(same) : nullptr;
        if (same != nullptr) {
            w->currentStaff = same;
            currentStaff = same;
        }
        open->bound = false;
    }
    if (w->staffCount > 0)
        rebuild_staff_chain();
    // Split mode assigns no voices by channel, so stray channels matter only in the other modes.
    // This runs before the interpretation below, which then sees the moved notes.
    if (r.polyphonyMode != 0)
        reassign_stray_notes(open, slot);
    if (open->changed) {
        // The part's first staff fills its other staves: all are cleared before.
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            if (s->track == slot)
                clear_staff_symbols(s);
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
            if (s->track == slot) {
                ScoreRange range{kRangeEverything | kRangeLineStart | kRangeScanBefore, s, nullptr, w->leftTick, w->rightTick};
                interpret_staff(s, &range);
            }
    }
    return 1;
}

void open_staff_settings(StaffRecord* staff)
{
    ScoreWindow* w = currentScoreWindow;
    if (staff == nullptr || w == nullptr)
        return;
    OpenStaffSettings& open = openStaffSettings;
    // The object is shared, so marks from the previous staff must go; otherwise they would cause a
    // needless rebuild or change notice.
    open.rebuildNeeded = false;
    open.changed = false;
    int16_t answer = 1;
    if (staffPresetMode != 0) {
        // The preset's record, bound to this staff.
        bind_staff_settings(staff, &open);
        // Done after binding, which sets the tablature key itself. With the staff's own key in the
        // record, the preset leaves that key unchanged.
        if (staffPresetMode == 1)
            open.record.key = open.record.tabKey = int8_t(staff->defaultKey);
        // Later calls go on applying this record even after the preset mode is back at 0.
        staffTemplateRemembered = true;
        answer = apply_staff_settings(&open);
    } else if (staffTemplateRemembered) {
        // Gives the kept record a new target; apart from the tablature key and clef, its values
        // stay those of the template.
        bind_staff_settings(staff, &open);
        answer = apply_staff_settings(&open);
    } else {
        deselect_all();
        fill_staff_settings(staff, &open, true);
        // Any other answer leaves before the record is applied or a change is noted.
        if (edit_staff_settings(&open) != 1)
            return;
        // Holding Alt alone as the dialog closes keeps the record as the template for the next
        // staves; another modifier held with it does not count.
        if ((poll_modifier_keys() & kModifierMask) == kModifierAlt)
            staffTemplateRemembered = true;
        answer = apply_staff_settings(&open);
    }
    (void)answer;
    // Read from the object because applying may have replaced the staff record or found none. Each
    // slot has one bit, so track 5 sets 0x20, and 32 or more would shift out of range.
    if (open.staff != nullptr && open.staff->track >= 0 && open.staff->track < 32)
        w->changedParts |= 1u << open.staff->track;
    w->commitMode = kNoticeScoreChange;
    // The code is cleared whether or not a warning is shown, so it is not reported again at the
    // next change.
    if (layoutErrorCode != 0) {
        if (layoutErrorCode == kLayoutPageTooSmall)
            show_warning(score_text(kTextLayoutTooSmall));
        layoutErrorCode = 0;
    }
    if (open.rebuildNeeded)
        note_change(kWholeWindowChange, 0);
}

// The transfer form.

void pack_form_value(uint16_t value, uint8_t* out)
{
    // Splits 16 bits into 7, 7 and 2, so no byte reaches 0xFF, the value that ends the form. 1000
    // becomes 104, 7, 0, since 7 * 128 + 104 = 1000.
    out[0] = uint8_t(value & 0x7F);
    out[1] = uint8_t(value >> 7 & 0x7F);
    out[2] = uint8_t(value >> 14 & 3);
}

uint16_t unpack_form_value(const uint8_t* in)
{
    // The inverse of the split; the cast drops anything above bit 15.
    return uint16_t((in[1] << 7 & 0x3FFF) | (in[0] & 0x7F) | in[2] << 14);
}

namespace {

// Each packed value takes three bytes: eight voice channels from 23 end at 47, and eight second
// values from there end at 71. Moving one offset shifts those after it and breaks forms already
// stored.
constexpr int kFormFlags = 2, kFormValues = 5, kFormKeys = 11, kFormVoices = 23, kFormVoiceSeconds = 47;
constexpr int kFormPolyphony = 71, kFormOptions = 72, kFormWords = 74, kFormDistance = 83, kFormLines = 86;
constexpr int kFormLastOptions = 90;

// -1 becomes 0xFFFF and is packed as 0x7F, 0x7F, 3.
uint16_t sign_extended(int8_t v) { return uint16_t(int16_t(v)); }

// A form's reader: each field is taken only when all its bytes lie before the cut; a field
// that the packer could not have written marks the form damaged.
struct FormReader {
    const uint8_t* b;
    int end;                  // bytes from here on are not in the form
    bool damaged = false;
    bool has(int at, int n) const { return at + n <= end; }
    bool value(int at, uint16_t* out)
    {
        // A field beyond the cut is not damage: the output stays untouched and the caller keeps
        // the value it had.
        if (!has(at, 3))
            return false;
        if (b[at] > 0x7F || b[at + 1] > 0x7F || b[at + 2] > 3) {
            damaged = true;
            return false;
        }
        *out = unpack_form_value(b + at);
        return true;
    }
    // A value the packer wrote from one signed byte.
    bool byte(int at, int8_t* out)
    {
        uint16_t v = 0;
        if (!value(at, &v))
            return false;
        // The upper byte must repeat the sign: 0xFFFF is read as -1, while 0x00FF is refused.
        if (v != sign_extended(int8_t(v & 0xFF))) {
            damaged = true;
            return false;
        }
        *out = int8_t(v & 0xFF);
        return true;
    }
    // A raw byte can hold any value, so range checks are left to the caller.
    bool raw(int at, uint8_t* out) const
    {
        if (!has(at, 1))
            return false;
        *out = b[at];
        return true;
    }
};

bool in_nibble(int v) { return v >= 0 && v <= 15; }

}  // namespace

void pack_staff_settings(StaffRecord* staff, uint8_t* buffer)
{
    // The buffer needs room for kStaffSettingsFormBytes; bytes that belong to no field, such as 87
    // to 89, stay 0.
    std::memset(buffer, 0, kStaffSettingsFormBytes);
    // A local object, so packing does not disturb the dialog's shared one or a remembered
    // template.
    OpenStaffSettings open{};
    fill_staff_settings(staff, &open, false);
    const StaffSettings& r = open.record;
    buffer[0] = r.splitPoint;
    buffer[1] = r.optionBit;
    pack_form_value(r.displayFlags, buffer + kFormFlags);
    pack_form_value(uint16_t(r.noteValue), buffer + kFormValues);
    pack_form_value(uint16_t(r.endValue), buffer + kFormValues + 3);
    const int8_t keys[4] = {r.key, r.clef, r.tabKey, r.tabClef};
    for (int i = 0; i < 4; ++i)
        pack_form_value(sign_extended(keys[i]), buffer + kFormKeys + 3 * i);
    for (int i = 0; i < 8; ++i) {
        pack_form_value(sign_extended(r.voices[i][0]), buffer + kFormVoices + 3 * i);
        pack_form_value(sign_extended(r.voices[i][1]), buffer + kFormVoiceSeconds + 3 * i);
    }
    // Read back as a signed byte, so a mode of -1 survives the trip as 0xFF.
    buffer[kFormPolyphony] = uint8_t(r.polyphonyMode & 0xFF);
    buffer[kFormOptions] = r.displayOptions[0];
    buffer[kFormOptions + 1] = r.displayOptions[1];
    pack_form_value(r.displayWord, buffer + kFormWords);
    pack_form_value(uint16_t(r.transposition), buffer + kFormWords + 3);
    pack_form_value(uint16_t(r.sizePercent), buffer + kFormWords + 6);
    // Sent through a signed byte because the reader insists on sign extension: 200 travels as -56
    // and the cast to uint8_t restores 200.
    pack_form_value(sign_extended(int8_t(r.lineDistance)), buffer + kFormDistance);
    buffer[kFormLines] = r.lineCount;
    buffer[kFormLastOptions] = r.options[0];
    buffer[kFormLastOptions + 1] = r.options[1];
}

int16_t read_staff_settings_form(const uint8_t* buffer, StaffSettings* record)
{
    // The layout part keeps the data up to its first 0xFF: a raw byte of that value is the
    // last one kept.
    const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(buffer, 0xFF, kStaffSettingsFormUsed));
    // The end lies one past the 0xFF. If it stands at 71, the polyphony byte still counts and the
    // fields from 72 on are absent.
    FormReader in{buffer, cut != nullptr ? int(cut - buffer) + 1 : kStaffSettingsFormUsed};
    // A 0xFF can only end the form in a raw byte; anywhere else the form is damaged.
    static constexpr int kRawBytes[] = {0, 1, kFormPolyphony, kFormOptions, kFormOptions + 1, kFormLines,
                                        kFormLastOptions, kFormLastOptions + 1};
    if (cut != nullptr && std::find(std::begin(kRawBytes), std::end(kRawBytes), int(cut - buffer)) == std::end(kRawBytes))
        return 0;
    // All fields go into a copy, so a refused form leaves the caller's record as it was.
    StaffSettings r = *record;
    uint8_t u = 0;
    uint16_t v = 0;
    int8_t s = 0;
    if (in.raw(0, &u)) {
        // The track record has seven bits for the split point; this also refuses a form whose
        // first byte is 0xFF.
        if (u > 0x7F)
            return 0;
        r.splitPoint = u;
    }
    if (in.raw(1, &u)) {
        if (u > 1)
            return 0;
        r.optionBit = u;
    }
    if (in.value(kFormFlags, &v))
        r.displayFlags = v;
    for (int i = 0; i < 2; ++i)
        if (in.value(kFormValues + 3 * i, &v)) {
            // Each display value is a nibble of the track record, less one.
            if (v < 1 || v > 16)
                return 0;
            (i == 0 ? r.noteValue : r.endValue) = int16_t(v);
        }
    int8_t* keys[4] = {&r.key, &r.clef, &r.tabKey, &r.tabClef};
    for (int i = 0; i < 4; ++i)
        if (in.byte(kFormKeys + 3 * i, &s)) {
            // -1 means no tablature staff and is therefore accepted for the last two values only.
            if (!in_nibble(s) && !(i >= 2 && s == -1))
                return 0;
            *keys[i] = s;
        }
    for (int i = 0; i < 8; ++i) {
        if (in.byte(kFormVoices + 3 * i, &s)) {
            // -1 marks an empty entry, otherwise this is a channel; the second value of the pair
            // may be any signed byte.
            if (s < -1 || s > 15)
                return 0;
            r.voices[i][0] = s;
        }
        if (in.byte(kFormVoiceSeconds + 3 * i, &s))
            r.voices[i][1] = s;
    }
    if (in.raw(kFormPolyphony, &u))
        r.polyphonyMode = int16_t(int8_t(u));
    if (in.raw(kFormOptions, &u))
        r.displayOptions[0] = u;
    if (in.raw(kFormOptions + 1, &u))
        r.displayOptions[1] = u;
    if (in.value(kFormWords, &v))
        r.displayWord = v;
    if (in.value(kFormWords + 3, &v)) {
        // The settings node stores one signed byte. 0xFFF4 is -12 both ways and passes; 0x00F4 is
        // 244 against -12 and is refused.
        if (int16_t(v) != int8_t(v & 0xFF))
            return 0;
        r.transposition = int16_t(v);
    }
    if (in.value(kFormWords + 6, &v))
        r.sizePercent = int16_t(v);
    if (in.byte(kFormDistance, &s))
        r.lineDistance = uint8_t(s);
    if (in.raw(kFormLines, &u))
        r.lineCount = u;
    if (in.raw(kFormLastOptions, &u))
        r.options[0] = u;
    if (in.raw(kFormLastOptions + 1, &u))
        r.options[1] = u;
    // The reader only records damage, so one test after the last field covers the packed ones.
    if (in.damaged)
        return 0;
    *record = r;
    return 1;
}

// Answers -1 for a null staff or a refused form, otherwise the result of the apply step.
int16_t unpack_staff_settings(StaffRecord* staff, const uint8_t* buffer)
{
    if (staff == nullptr)
        return -1;
    OpenStaffSettings& open = openStaffSettings;
    // Starts afresh, so marks and record left by the dialog do not reach this staff; a template
    // held there is replaced too.
    open = OpenStaffSettings{};
    // What the form does not reach stays as the staff has it.
    fill_staff_settings(staff, &open, false);
    StaffSettings record = open.record;
    if (read_staff_settings_form(buffer, &record) == 0)
        return -1;
    open.record = record;
    // Binding puts the tablature staff's present values into the record, so the form's are set
    // aside and restored afterwards. Without this the apply step would see no change in them.
    const int8_t tabKey = record.tabKey, tabClef = record.tabClef;
    bind_staff_settings(staff, &open);
    open.record.tabKey = tabKey;
    open.record.tabClef = tabClef;
    open.bound = true;
    return apply_staff_settings(&open);
}
