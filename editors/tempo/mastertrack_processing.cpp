/*
 * Rewrites runs of tempo or signature events in the working copy: ramps over a range, tempos
 * scaled to fit a new duration, and thinning or smoothing of the selected tempos. The edits run
 * inside mastertrack_locked and report whether, or how many, events changed. The fit dialog keeps
 * its state in a MastertrackFit: field edits alter only the wanted end time, Apply rescales the
 * events, and the state is then read afresh from the list. Ramps, thinning and smoothing begin no
 * undo step here, while mastertrack_fit_apply does.
 */
#include "editors/tempo/mastertrack_processing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include "editors/tempo/mastertrack_edits.h"
#include "shell/dialogs/dialogs.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/dialogs/value_entry.h"
#include "shell/windows/pointer.h"
#include "song/time/tempo_map.h"

namespace {

constexpr int32_t kTextManySteps = 16517;
constexpr int32_t kTextGoOn = 16495;
constexpr int32_t kTextCancel = 16465;
constexpr int32_t kTextRepeatCount = 16496;
constexpr int32_t kTextFitItems = 16497;  // eleven item texts from here on
constexpr int32_t kTextUndoFit = 16448;
constexpr int32_t kTextFitRefused = 16456;
constexpr int16_t kRepeatDialog = 1130;
constexpr int16_t kFitDialog = 1131;
// Tempo values are in thousandths of a bpm, so this is 1 bpm.
constexpr int32_t kMinFitTempo = 1000;
constexpr int32_t kMaxRampSteps = 100;
constexpr int32_t kSmoothThreshold = 1000;   // 1 bpm
// Starting value for the smallest-gap search in mastertrack_thin_out.
constexpr int32_t kNoSpacing = 99999;

// The value at a grid offset from the ramp's start (the sign of the slope applied last).
int32_t ramp_value(const MastertrackRamp& r, int32_t offset)
{
    // Works on the size of the rise so that rising and falling ramps truncate alike. From 120000
    // to 60000 over 0 to 1920, offset 480 gives 15000 and so 105000. r.end must lie above r.start,
    // which mastertrack_fill_range ensures by adding a step.
    const int64_t rise = std::abs(int64_t(r.end_value) - r.start_value);
    const int32_t part = int32_t(int64_t(offset) * rise / (r.end - r.start));
    return r.end_value >= r.start_value ? r.start_value + part : r.start_value - part;
}

// Leaves one event on each grid point from r.start up to, but not including, r.end. With start 0
// and step 480, the pass for 480 first deletes events at 1 to 479, then writes the value at 480.
bool insert_ramp(MastertrackState* state, const MastertrackRamp& r)
{
    bool changed = false;
    EventNode* list = state->copy.list;
    for (int32_t g = r.start; g < r.end; g += r.step) {
        // what lies between the previous grid point and this one goes
        for (EventNode* n = g > r.start ? mastertrack_first_from(list, g - r.step + 1, r.type) : nullptr;
             n != nullptr && n->position < g;) {
            // The successor is fetched first because n may no longer exist after the deletion.
            EventNode* next = mastertrack_next(n, r.type);
            changed |= mastertrack_delete_event(state, n, true) != 0;
            n = next;
        }
        const int32_t value = ramp_value(r, g - r.start);
        // An event already on the grid point takes the new value, so no second event of that type
        // lands on the same position.
        EventNode* at = mastertrack_last_at(list, nullptr, g, r.type);
        if (at != nullptr && at->position == g) changed |= mastertrack_set_value(state, at, value);
        else changed |= mastertrack_insert_event(state, g, r.type, value, nullptr) != nullptr;
    }
    return changed;
}

// Changes only the values of existing events and adds none. It starts with the event found for
// r.start and gives up if there is none.
bool modify_ramp(MastertrackState* state, const MastertrackRamp& r)
{
    EventNode* e = mastertrack_find_at(state, r.start, r.type);
    if (e == nullptr) return false;
    EventNode* n = mastertrack_next(e, r.type);
    // With no further event up to the last grid point there is nothing to slope across, so the one
    // event takes the start value.
    if (n == nullptr || n->position > r.end - r.step) return mastertrack_set_value(state, e, r.start_value);
    bool changed = false;
    for (EventNode* t = e; t != nullptr && t->position < r.end; t = mastertrack_next(t, r.type)) {
        // Rounds down to the grid, so events within one step share a value: with start 960 and
        // step 480, an event at 1500 uses offset 480. The first event may lie before the start;
        // the clamp keeps its offset from going negative.
        const int32_t offset = std::max(0, (t->position - r.start) / r.step * r.step);
        changed |= mastertrack_set_value(state, t, ramp_value(r, offset));
    }
    return changed;
}

// A longer duration needs a slower tempo: 120000 stretched from 4000 to 5000 becomes 96000. The
// product is formed in 64 bits because it can exceed 32.
int32_t scaled(int32_t value, int32_t old_duration, int32_t new_duration)
{
    return int32_t(int64_t(value) * old_duration / new_duration);
}

// 100000 × a ÷ b rounded to a multiple of 1000 (a remainder above 500 rounds up).
int32_t percent_of(int64_t a, int64_t b)
{
    // A missing duration counts as 100 percent and avoids the division by zero.
    if (b <= 0) return 100000;
    const int64_t p = 100000 * a / b;
    return int32_t(p / 1000 * 1000 + (p % 1000 > 500 ? 1000 : 0));
}

}  // namespace

// Works on a copy, so the caller's ramp stays as it was. False means that nothing changed, which
// includes a declined question.
bool mastertrack_fill_range(MastertrackState* state, const MastertrackRamp& ramp)
{
    MastertrackRamp r = ramp;
    if (state->copy.list == nullptr) return false;
    // A range drawn from right to left is turned round together with its values, so the slope
    // stays the same.
    if (r.end < r.start) {
        std::swap(r.start, r.end);
        std::swap(r.start_value, r.end_value);
    }
    // The step divides everything below, so it must be at least 1. With step 480, a range of 500
    // to 1500 becomes 480 to 1920, which holds the grid points 480, 960 and 1440.
    r.step = std::max<int16_t>(r.step, 1);
    r.start = r.start / r.step * r.step;
    r.end = r.step + r.end / r.step * r.step;
    // Only inserting can create many events, so only that asks first. Exactly 100 steps pass
    // without a question.
    if (r.insert != 0 && (r.end - r.start) / r.step > kMaxRampSteps) {
        if (decide_box(mastertrack_text(kTextManySteps), mastertrack_text(kTextGoOn), mastertrack_text(kTextCancel)) != 0)
            return false;
    }
    set_wait_cursor();
    const bool changed = mastertrack_locked(state, [&] { return r.insert != 0 ? insert_ramp(state, r) : modify_ramp(state, r); });
    set_arrow_cursor();
    return changed;
}

bool mastertrack_fit_range(MastertrackState* state, int32_t from, int32_t to, int32_t old_duration, int32_t new_duration)
{
    if (state->copy.list == nullptr || old_duration <= 0 || new_duration <= 0) return false;
    EventNode* first = mastertrack_first_from(state->copy.list, from, kMtTempo);
    if (first == nullptr || first->position >= to) return false;
    // Checks each tempo before the first is changed, so a refusal leaves the whole range
    // untouched. The range includes from and excludes to.
    for (EventNode* t = first; t != nullptr && t->position < to; t = mastertrack_next(t, kMtTempo)) {
        const int32_t v = scaled(mastertrack_event_value(t), old_duration, new_duration);
        if (v < kMinFitTempo || v > kMtMaxTempo) return false;
    }
    return mastertrack_locked(state, [&] {
        bool changed = false;
        for (EventNode* t = first; t != nullptr && t->position < to; t = mastertrack_next(t, kMtTempo))
            changed |= mastertrack_set_value(state, t, scaled(mastertrack_event_value(t), old_duration, new_duration));
        return changed;
    });
}

// On failure the fit stays reset with a null first event, which mastertrack_fit_apply refuses.
bool mastertrack_fit_init(MastertrackState* state, MastertrackFit* fit)
{
    // The applied mark survives the reset because mastertrack_fit_apply sets it just before
    // calling here, and the Undo button depends on it.
    const uint8_t applied = fit->applied;
    *fit = MastertrackFit{};
    fit->applied = applied;
    EventNode* list = state->copy.list;
    if (list == nullptr) return false;
    EventNode* first = mastertrack_first_selected(list, kMtTempo);
    EventNode* last = mastertrack_last_selected(list, kMtTempo);
    // The range runs to the tempo event after the last selected one, so without such an event
    // there is no end to fit.
    EventNode* after = last != nullptr ? mastertrack_next(last, kMtTempo) : nullptr;
    if (first == nullptr || after == nullptr) return false;
    fit->first = first;
    fit->from = first->position;
    fit->from_time = mastertrack_time_at(state, fit->from);
    // The last position inside the range; mastertrack_fit_apply adds 1 to get the exclusive end
    // back.
    fit->end = after->position - 1;
    fit->end_time = mastertrack_time_at(state, fit->end);
    fit->new_end_time = fit->end_time;
    fit->applied_end_time = fit->end_time;
    return true;
}

int32_t mastertrack_fit_old_duration(const MastertrackFit& fit) { return fit.end_time - fit.from_time; }
int32_t mastertrack_fit_new_duration(const MastertrackFit& fit) { return fit.new_end_time - fit.from_time; }

// Tempo change in thousandths of a percent: 4000 fitted into 3000 gives 133333, rounded to 133000.
int32_t mastertrack_fit_percent(const MastertrackFit& fit)
{
    return percent_of(mastertrack_fit_old_duration(fit), mastertrack_fit_new_duration(fit));
}

// Turns the tempo percentage into a duration: 200 percent of an old 4000 gives 2000. The end
// time's own limits apply afterwards, so an old 200 at 400 percent gives 50 and is raised to 80.
void mastertrack_fit_set_percent(MastertrackFit* fit, int32_t percent)
{
    percent = std::clamp(percent, 25, 400);
    const int64_t duration = int64_t(mastertrack_fit_old_duration(*fit)) * 100000 / (int64_t(percent) * 1000);
    mastertrack_fit_set_end_time(fit, int32_t(fit->from_time + duration));
}

void mastertrack_fit_set_end_time(MastertrackFit* fit, int32_t time)
{
    // Four times the old duration matches the lowest percentage, 25. For an old duration below 20
    // that is less than the minimum of 80, and std::clamp needs its upper bound not below its
    // lower one, hence the max.
    const int64_t longest = fit->from_time + 4 * int64_t(mastertrack_fit_old_duration(*fit));
    fit->new_end_time = int32_t(std::clamp<int64_t>(time, fit->from_time + 80, std::max<int64_t>(longest, fit->from_time + 80)));
}

bool mastertrack_fit_apply(MastertrackState* state, MastertrackFit* fit)
{
    if (fit->first == nullptr) return false;
    mastertrack_begin_step(state);
    mastertrack_undo_text(kTextUndoFit);
    if (!mastertrack_fit_range(state, fit->from, fit->end + 1, mastertrack_fit_old_duration(*fit), mastertrack_fit_new_duration(*fit)))
        return false;
    fit->applied = 1;
    // Reads the range again, so the result becomes the new 100 percent and a further Apply starts
    // from it.
    mastertrack_fit_init(state, fit);
    return true;
}

// Finds the smallest gap between neighbouring selected tempos, then deletes those within that gap
// of the last one kept. Events at 0, 480, 960 and 1440 leave 0 and 960. A single selected event
// has no neighbour and stays. Returns the number deleted.
int32_t mastertrack_thin_out(MastertrackState* state)
{
    EventNode* list = state->copy.list;
    if (list == nullptr) return 0;
    return mastertrack_locked(state, [&] {
        int32_t spacing = kNoSpacing;
        for (EventNode* e = mastertrack_first_selected(list, kMtTempo); e != nullptr;) {
            EventNode* n = mastertrack_next_selected(e, kMtTempo);
            if (n != nullptr) spacing = std::min(spacing, n->position - e->position);
            e = n;
        }
        int32_t deleted = 0;
        for (EventNode* e = mastertrack_first_selected(list, kMtTempo); e != nullptr;) {
            EventNode* n = mastertrack_next_selected(e, kMtTempo);
            while (n != nullptr && n->position <= e->position + spacing) {
                EventNode* after = mastertrack_next_selected(n, kMtTempo);
                if (mastertrack_delete_event(state, n, true) != 0) ++deleted;
                n = after;
            }
            e = n;
        }
        return deleted;
    });
}

// Pulls a selected tempo to the mean of the tempo event before it, selected or not, and the next
// selected one. Neighbours 120000 and 122000 turn 130000 into 121000 but leave 121500, only 500
// off. Working left to right, a value already smoothed feeds into the next mean.
bool mastertrack_smooth(MastertrackState* state)
{
    EventNode* list = state->copy.list;
    if (list == nullptr) return false;
    return mastertrack_locked(state, [&] {
        bool changed = false;
        for (EventNode* e = mastertrack_first_selected(list, kMtTempo); e != nullptr;) {
            EventNode* n = mastertrack_next_selected(e, kMtTempo);
            // The last selected event has no selected successor and keeps its value.
            if (n == nullptr) break;
            if (EventNode* p = mastertrack_previous(e, kMtTempo)) {
                const int32_t mean = (mastertrack_event_value(p) + mastertrack_event_value(n)) / 2;
                if (std::abs(mastertrack_event_value(e) - mean) > kSmoothThreshold) changed |= mastertrack_set_value(state, e, mean);
            }
            e = n;
        }
        return changed;
    });
}

// ---- Dialogs

namespace {

// fit_show redraws from kFitFrom to kFitEndTime by counting, so those ids must stay consecutive.
enum FitItem : int16_t {
    kFitClose = 2,
    kFitApply = 3,
    kFitUndo = 4,
    kFitFromLabel = 103,
    kFitToLabel = 104,
    kFitFrom = 105,
    kFitTo = 106,
    kFitStartTime = 107,
    kFitDuration = 108,
    kFitPercent = 109,
    kFitEndTime = 110,
    kFitHelp = 9999,
};
// Must match the number of entries in the items table of mastertrack_fit_dialog.
constexpr int16_t kFitItems = 12;
constexpr int32_t kTextHelp = 4738;

// The dialog items hold pointers to these value records, so the struct must live as long as the
// dialog runs.
struct FitDialog {
    MastertrackState* state;
    MastertrackFit fit;
    int16_t format;
    ItemValueRecord from, to, start_time, duration, percent, end_time;
};
// The dialog callbacks receive only the window, so they reach their state through this pointer. It
// is set only while mastertrack_fit_dialog runs, which allows one such dialog at a time.
FitDialog* fit_dialog = nullptr;
// The text callback gets nothing but the value, so the chosen time format is passed to it here.
int16_t time_format_option = 1;

void bar_text(int32_t value, char* out)
{
    char shorter[kShortTextBytes];
    position_text(0, value, out, shorter, false);
}
void fit_time_text(int32_t value, char* out)
{
    char shorter[kShortTextBytes];
    position_text(time_format_option, value, out, shorter, false);
}
void percent_text(int32_t value, char* out) { std::snprintf(out, 16, "%3d %%", int(value)); }

// Copies the fit into the field records. A null window only prepares the records before the dialog
// opens. The end time limits repeat those of mastertrack_fit_set_end_time, and Apply is enabled
// only while the wanted end differs from the applied one.
void fit_show(ChildWindow* w)
{
    FitDialog& d = *fit_dialog;
    d.from.value = d.fit.from;
    d.to.value = d.fit.end;
    d.start_time.value = d.fit.from_time;
    d.duration.value = mastertrack_fit_new_duration(d.fit);
    d.percent.value = mastertrack_fit_percent(d.fit) / 1000;
    d.end_time.value = d.fit.new_end_time;
    d.end_time.minimum = d.fit.from_time + 80;
    d.end_time.maximum = d.fit.from_time + 4 * mastertrack_fit_old_duration(d.fit);
    if (w == nullptr) return;
    enable_item(w, kFitApply, d.fit.new_end_time != d.fit.applied_end_time);
    enable_item(w, kFitUndo, d.fit.applied != 0 && mastertrack_has_undo(d.state));
    for (int16_t id = kFitFrom; id <= kFitEndTime; ++id) draw_item(w, id);
}

int16_t fit_open(ChildWindow* w)
{
    for (int16_t id : {kFitFromLabel, kFitToLabel}) set_value(w, id, 0);
    fit_show(w);
    return 1;
}

// A typed percentage or end time passes through the fit's limits, and fit_show then writes all
// fields back, so the two stay consistent. The three buttons return 0 to end the dialog with their
// id as the answer; other items return 1 to keep it open.
int16_t fit_item(ChildWindow* w, int16_t id)
{
    FitDialog& d = *fit_dialog;
    if (id == kFitPercent) {
        mastertrack_fit_set_percent(&d.fit, d.percent.value);
        fit_show(w);
        return 1;
    }
    if (id == kFitEndTime) {
        mastertrack_fit_set_end_time(&d.fit, d.end_time.value & 0x7FFFFFFF);
        fit_show(w);
        return 1;
    }
    return id == kFitClose || id == kFitApply || id == kFitUndo ? 0 : 1;
}

}  // namespace

void mastertrack_fit_dialog(MastertrackState* state, int16_t time_format)
{
    FitDialog d{};
    d.state = state;
    d.format = time_format;
    // Without a selected tempo and another one after the selection, no dialog appears.
    if (!mastertrack_fit_init(state, &d.fit)) return;
    time_format_option = std::clamp<int16_t>(time_format, 1, 4);
    d.from = {0, 0, 0, 0, bar_text, nullptr};
    d.to = d.from;
    d.start_time = {0, 0, 0, 0, fit_time_text, nullptr};
    d.duration = d.start_time;
    d.percent = {100, 5, 25, 400, percent_text, nullptr};
    d.end_time = {0, 16, 0, 0, fit_time_text, nullptr};
    fit_dialog = &d;
    int16_t answer;
    // Apply and Undo close the dialog, do their work and open it again with fresh values; any
    // other answer ends the loop. A refused Apply warns and keeps the entered end time.
    do {
        fit_show(nullptr);
        DialogItem items[kFitItems] = {
            {kFitClose, kItemPushButton, mastertrack_text(kTextFitItems), kItemUp | kItemDefault, 0},
            {kFitApply, kItemPushButton, mastertrack_text(kTextFitItems + 1), kItemUp, 0},
            {kFitUndo, kItemPushButton, mastertrack_text(kTextFitItems + 2), kItemUp, 0},
            {kFitFromLabel, kItemStaticText, mastertrack_text(kTextFitItems + 3), kItemUp, 0},
            {kFitToLabel, kItemStaticText, mastertrack_text(kTextFitItems + 4), kItemUp, 0},
            {kFitFrom, kItemValueLeft, mastertrack_text(kTextFitItems + 5), kItemUp, reinterpret_cast<intptr_t>(&d.from)},
            {kFitTo, kItemValueLeft, mastertrack_text(kTextFitItems + 6), kItemUp, reinterpret_cast<intptr_t>(&d.to)},
            {kFitStartTime, kItemValueLeft, mastertrack_text(kTextFitItems + 7), kItemUp, reinterpret_cast<intptr_t>(&d.start_time)},
            {kFitDuration, kItemValueLeft, mastertrack_text(kTextFitItems + 8), kItemUp, reinterpret_cast<intptr_t>(&d.duration)},
            {kFitPercent, kItemValueLeft, mastertrack_text(kTextFitItems + 9), kItemUp, reinterpret_cast<intptr_t>(&d.percent)},
            {kFitEndTime, kItemValueLeft, mastertrack_text(kTextFitItems + 10), kItemUp, reinterpret_cast<intptr_t>(&d.end_time)},
            {kFitHelp, kItemPushButton, item_number(kTextHelp), kItemUp, 0},
        };
        answer = run_dialog(kFitDialog, items, kFitItems, fit_open, nullptr, fit_item, nullptr, nullptr);
        if (answer == kFitApply && !mastertrack_fit_apply(state, &d.fit)) mastertrack_link.warn(mastertrack_text(kTextFitRefused));
        if (answer == kFitUndo && d.fit.applied != 0) {
            mastertrack_undo(state);
            mastertrack_mark_all_changed(state);
            mastertrack_refresh(state);
            // Cleared before the fit is read again, since mastertrack_fit_init carries the mark
            // over. Undo then stays disabled until the next Apply.
            d.fit.applied = 0;
            mastertrack_fit_init(state, &d.fit);
        }
    } while (answer == kFitApply || answer == kFitUndo);
    // The state is a local variable, so the pointer must not outlast this call.
    fit_dialog = nullptr;
}

// Returns the repeat count from 1 to 1000, or 0 if the dialog was left without confirming. The
// record is static but set back to 1 on each call, so no earlier entry is remembered.
int16_t mastertrack_repeat_dialog()
{
    static ItemValueRecord count;
    count = {1, 5, 1, 1000, nullptr, nullptr};
    DialogItem items[3] = {
        {1, kItemPushButton, mastertrack_text(kTextGoOn), kItemUp | kItemDefault, 0},
        {2, kItemPushButton, mastertrack_text(kTextCancel), kItemUp, 0},
        {104, kItemValueLeft, mastertrack_text(kTextRepeatCount), kItemUp, reinterpret_cast<intptr_t>(&count)},
    };
    const auto item = [](ChildWindow*, int16_t id) -> int16_t { return id == 1 || id == 2 ? 0 : 1; };
    // Return in the count field presses the default button 1.
    const int16_t answer = run_dialog(kRepeatDialog, items, 3, nullptr, nullptr, item, nullptr, nullptr);
    return answer == 1 ? int16_t(std::clamp<int32_t>(count.value, 1, 1000)) : 0;
}
