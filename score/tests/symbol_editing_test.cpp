// The symbol editing routines on a laid-out score window: events created with their symbols
// (and given up whole when memory runs out), chains replaced, moved, shifted and copied (a
// failed copy keeps the old chain), symbols deleted with their events and purged, selection
// marks, voices stamped into events, the glue, cut and length edits, and the beam geometry.

#include <vector>
#include "editors/functions/event_edits.h"
#include "score/interpretation.h"
#include "score/note_attributes.h"
#include "score/refresh.h"
#include "score/score_least.h"
#include "score/tests/editing_fixture.h"
#include "services/memory.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"

namespace arrtest {
namespace {

constexpr int32_t kBar = 1536;

TEST(SymbolGeometry, RoundingScalingAndLines)
{
    struct Round {
        int32_t value, grid;
        int16_t mode;
        int32_t expected;
    };
    for (const Round r : {Round{7, 4, 0, 8}, Round{6, 4, 0, 8}, Round{5, 4, 0, 4}, Round{-6, 4, 0, -8}, Round{-5, 4, 0, -4},
                          Round{5, 4, 1, 8}, Round{-5, 4, 1, -8}, Round{7, 4, 2, 4}, Round{-7, 4, 2, -4}, Round{8, 4, 0, 8},
                          Round{8, 4, 1, 8}, Round{-8, 4, 2, -8}, Round{9, 0, 0, 9}})
        EXPECT_EQ(round_multiple(r.value, r.grid, r.mode), r.expected) << r.value << " on " << r.grid << " mode " << r.mode;

    struct Scale {
        int32_t a, b, c, expected;
    };
    for (const Scale s : {Scale{10, 3, 4, 7},      // 7.5: the remainder's 500 thousandths do not round up
                          Scale{11, 5, 7, 8},      // 7.857
                          Scale{10, 5, 7, 7},      // 7.142
                          Scale{-11, 5, 7, -8}, Scale{5, 5, 0, 0}})
        EXPECT_EQ(scaled_round(s.a, s.b, s.c), s.expected) << s.a << " x " << s.b << " / " << s.c;

    const ScoreLine line{0, 0, 10, 5};
    EXPECT_EQ(y_on_line(line, 5), 3) << "2.5 rounds to nearest";
    EXPECT_EQ(y_on_line(line, 4), 2);
    EXPECT_EQ(y_on_line(ScoreLine{3, 7, 3, 20}, 3), 7) << "an upright line answers its top";
    ScoreLine part{};
    band_part(line, &part, 2, 8, 16);
    EXPECT_EQ(part.left, 2);
    EXPECT_EQ(part.top, 1 + 16);
    EXPECT_EQ(part.right, 8);
    EXPECT_EQ(part.bottom, 4 + 16);

    StaffRecord from{}, to{};
    from.xOrigin = 30;
    from.yOrigin = 100;
    to.xOrigin = 20;
    to.yOrigin = 160;
    const ClassicPoint p = map_point_to_staff(&from, ClassicPoint{5, 6}, &to);
    EXPECT_EQ(p.x, 5 + 10 * 16);
    EXPECT_EQ(p.y, 6 - 60 * 16);
}

// Templates: Alt alone (classic bits exactly 2) remembers the symbol when none is remembered.
TEST(SymbolTemplates, AltAloneRemembersAndAnyTypeFindsIt)
{
    ScoreSymbol a{}, b{};
    remember_template(nullptr, 0);
    EXPECT_TRUE(modifiers_match(2, 2));
    EXPECT_FALSE(modifiers_match(2 | 4, 2)) << "Alt with Shift is not Alt alone";
    remember_if_asked(&a, 10, 2 | 1);
    EXPECT_EQ(template_of(10), nullptr);
    remember_if_asked(&a, 10, 2);
    EXPECT_EQ(template_of(10), &a);
    EXPECT_EQ(template_of(11), nullptr);
    EXPECT_EQ(template_of(0x8000 | 11), &a) << "bit 0x8000 takes any type";
    remember_if_asked(&b, 11, 2);
    EXPECT_EQ(template_of(10), &a) << "one is remembered already";
    remember_template(nullptr, 0);
    set_sticky_template(1);
    remember_if_asked(&b, 11, 0);
    EXPECT_EQ(template_of(11), &b);
    set_sticky_template(0);
    remember_template(nullptr, 0);
    EXPECT_EQ(template_of(0x8000), nullptr);
}

class SymbolEditing : public EditingFixture {
protected:
    void TearDown() override
    {
        give_back_reserve();
        EditingFixture::TearDown();
    }
    // The node pool and the symbol pools refuse to grow, with n nodes (and, when asked, no
    // symbol record of the note pool) left to take.
    void leave_nodes(size_t n, bool noNoteSymbols = false)
    {
        static const MemoryHooks refusing{[](std::size_t bytes) { return std::calloc(1, bytes); }, [](void* p) { std::free(p); },
                                          [] { return int64_t(0); }};
        keptHooks_ = set_memory_hooks(&refusing);
        hooked_ = true;
        for (;;) {
            EventNode* e = new_event_node();
            if (e == nullptr || is_dummy(e) || out_of_memory != 0)
                break;
            *e = EventNode{};
            nodes_.push_back(e);
        }
        out_of_memory = 0;
        for (size_t i = 0; i < n && !nodes_.empty(); ++i) {
            free_event_node(nodes_.back());
            nodes_.pop_back();
        }
        if (noNoteSymbols) {
            while (ScoreSymbol* s = new_symbol(kNoteKey))
                symbols_.push_back(s);
            out_of_memory = 0;
        }
    }
    void give_back_reserve()
    {
        for (EventNode* e : nodes_)
            free_event_node(e);
        nodes_.clear();
        for (ScoreSymbol* s : symbols_)
            release_symbol_record(s);
        symbols_.clear();
        if (hooked_)
            set_memory_hooks(keptHooks_);
        hooked_ = false;
        out_of_memory = 0;
    }
    // The slot's events from the head sentinel on, as (status, position) in list order.
    std::vector<EventNode*> list_nodes() const
    {
        std::vector<EventNode*> out;
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            out.push_back(e);
        return out;
    }
    static EventNode* fill_note(EventNode* e, void* data)
    {
        e->status = 0x90;
        e->data1 = *static_cast<uint8_t*>(data);
        e->data2 = 100;
        e->flags |= kNodeHasLength;
        e->length = 384;
        return e;
    }
    static EventNode* fill_nothing(EventNode*, void*) { return nullptr; }
    CreateEventRequest note_request(int32_t at, uint8_t* pitch, StaffRecord* staff)
    {
        CreateEventRequest r{};
        r.track = slot;
        r.staff = staff;
        r.position = at;
        r.fill = fill_note;
        r.data = pitch;
        return r;
    }
    bool positions_in_order() const
    {
        const auto nodes = list_nodes();
        return std::is_sorted(nodes.begin(), nodes.end(), [](const EventNode* a, const EventNode* b) { return a->position < b->position; });
    }

    std::vector<EventNode*> nodes_;
    std::vector<ScoreSymbol*> symbols_;
    const MemoryHooks* keptHooks_ = nullptr;
    bool hooked_ = false;
};

// A note created on the staff: in the list between its neighbours, marked created, its symbol
// made on the staff and a level-9 change recorded; the part is reported changed.
TEST_F(SymbolEditing, ACreatedEventGetsItsPlaceFlagsAndSymbol)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}, {768, 64, 384}}), nullptr);
    const std::vector<EventNode*> before = note_ons();
    w->commitMode = 0;
    w->changedParts = 0;
    reset_changes();
    uint8_t pitch = 67;
    CreateEventRequest r = note_request(384, &pitch, w->firstStaff);
    r.modifiers = 2;
    EventNode* e = create_event_symbol(&r);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags & kEventCreated, kEventCreated);
    EXPECT_EQ(e->position, 384);
    EXPECT_EQ(e->part, get_edit_list(slot)->part);
    EXPECT_EQ(note_ons(), (std::vector<EventNode*>{before[0], e, before[1]}));
    ASSERT_NE(r.made, nullptr);
    EXPECT_EQ(symbol_type(r.made), kSymNote);
    EXPECT_EQ(static_cast<NoteSymbol*>(r.made)->event, e);
    EXPECT_NE(r.made->flags & kSymbolChanged, 0);
    EXPECT_EQ(staff_of_symbol(r.made), w->firstStaff);
    EXPECT_EQ(template_of(kSymNote), r.made) << "made with Alt alone";
    EXPECT_EQ(scoreChanges.level, kChangeSymbolPlaced);
    EXPECT_EQ(w->commitMode, kCommitChangedParts);
    EXPECT_EQ(w->changedParts, 1u << slot);

    // A range change over it shows it as a note of the score.
    ScoreChangeRequest range{1u << slot, 384, 768, 1, nullptr};
    note_change(kChangeRange, range);
    apply_changes();
    ASSERT_NE(note_of(e), nullptr);
    EXPECT_EQ(note_of(e)->pitch, 67);

    // No event alone: without a staff no symbol is made.
    pitch = 69;
    CreateEventRequest alone = note_request(1536, &pitch, nullptr);
    EventNode* bare = create_event_symbol(&alone);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(alone.made, nullptr);
    EXPECT_EQ(note_ons().back(), bare);

    // A lyric request makes nothing.
    CreateEventRequest lyric = note_request(1000, &pitch, w->firstStaff);
    lyric.keyFlags = kCreateLyric;
    EXPECT_EQ(create_event_symbol(&lyric), nullptr);
    EXPECT_EQ(note_ons().size(), 4u);
}

// A note created far on in the part goes to the line that holds its position, whichever
// line's record the request names.
TEST_F(SymbolEditing, ACreatedSymbolGoesToTheLineOfItsPosition)
{
    std::initializer_list<Note> none{};
    ASSERT_NE(open_notes(24, none), nullptr);
    StaffRecord* later = nullptr;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        if (s != w->firstStaff && s == s->systemFirst && s->position < w->rightTick)
            later = s;
    ASSERT_NE(later, nullptr) << "the song takes more than one line";
    uint8_t pitch = 72;
    CreateEventRequest r = note_request(later->position + 384, &pitch, w->firstStaff);
    ASSERT_NE(create_event_symbol(&r), nullptr);
    ASSERT_NE(r.made, nullptr);
    EXPECT_EQ(staff_of_symbol(r.made), later);
}

// Out of event memory nothing is inserted; a fill that gives up frees its event; without a
// symbol record the inserted event goes again: the node can be had for the next creation.
TEST_F(SymbolEditing, CreationWithoutMemoryLeavesNoHalfMadeEvent)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}}), nullptr);
    const std::vector<EventNode*> before = list_nodes();
    uint8_t pitch = 62;
    commit_event_undo();

    leave_nodes(0);
    CreateEventRequest none = note_request(384, &pitch, nullptr);
    EXPECT_EQ(create_event_symbol(&none), nullptr);
    EXPECT_EQ(list_nodes(), before);
    out_of_memory = 0;
    give_back_reserve();

    leave_nodes(1);
    CreateEventRequest givesUp = note_request(384, &pitch, nullptr);
    givesUp.fill = fill_nothing;
    EXPECT_EQ(create_event_symbol(&givesUp), nullptr);
    EXPECT_EQ(list_nodes(), before);
    CreateEventRequest again = note_request(384, &pitch, nullptr);
    EventNode* made = create_event_symbol(&again);
    ASSERT_NE(made, nullptr) << "the given-up event's node was freed";
    delete_event_undoable(made);
    give_back_reserve();

    leave_nodes(1, true);
    CreateEventRequest noSymbol = note_request(384, &pitch, w->firstStaff);
    EXPECT_EQ(create_event_symbol(&noSymbol), nullptr);
    EXPECT_EQ(noSymbol.made, nullptr);
    EXPECT_EQ(list_nodes(), before) << "the event without a symbol is taken out again";
    out_of_memory = 0;   // the refused symbol record set it
    CreateEventRequest bare = note_request(384, &pitch, nullptr);
    EventNode* second = create_event_symbol(&bare);
    EXPECT_NE(second, nullptr) << "and its node freed";
    if (second != nullptr)
        delete_event_undoable(second);
}

// A chain of three nodes: with two nodes to spare the copy fails and the old chain stays as it
// was; with enough it is replaced by copies (the filter may leave a node out).
TEST_F(SymbolEditing, AFailedChainCopyKeepsTheOldChain)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}, {1536, 62, 384}}), nullptr);
    EventNode* attr = add_event(slot, 768, kAttributeX, 66, 0);
    EventNode* event = add_event(slot, 768, 0x7E, 1, 2);
    EventNode* extra = add_event(slot, 768, 0x7F, 3, 4);
    attr->flags |= kNodeContinues;
    event->flags |= kNodeContinues;
    const std::vector<EventNode*> before = list_nodes();
    commit_event_undo();

    leave_nodes(2);
    EXPECT_EQ(replace_event_chain(event, nullptr, nullptr, nullptr), attr->prev) << "nothing inserted";
    EXPECT_EQ(list_nodes(), before);
    EXPECT_EQ(out_of_memory.load(), 0);
    give_back_reserve();

    EventNode* last = replace_event_chain(extra, nullptr, nullptr, nullptr);
    ASSERT_NE(last, nullptr);
    std::vector<EventNode*> now = list_nodes();
    ASSERT_EQ(now.size(), before.size());
    std::vector<uint8_t> statuses;
    for (EventNode* n : now)
        if (n->position == 768)
            statuses.push_back(n->status);
    EXPECT_EQ(statuses, (std::vector<uint8_t>{kAttributeX, 0x7E, 0x7F}));
    EXPECT_EQ(last->status, 0x7F);
    EXPECT_EQ(last->flags & kNodeContinues, 0);
    EXPECT_EQ(last_node_of_event(last->prev->prev), last);
    EXPECT_EQ(std::count(now.begin(), now.end(), event), 0) << "the old nodes are gone";

    // Without the last node: the event ends the chain.
    EventNode* shorter = replace_event_chain(last, [](const EventNode* n, void*) { return n->status != 0x7F; }, nullptr, nullptr);
    ASSERT_NE(shorter, nullptr);
    EXPECT_EQ(shorter->status, 0x7E);
    EXPECT_EQ(shorter->flags & kNodeContinues, 0);
    EXPECT_EQ(list_nodes().size(), before.size() - 1);
}

// A chain moved keeps the list in order, its events marked moved; shifting moves every event
// once (not below 0); a copy goes to its position with the created marks.
TEST_F(SymbolEditing, MovedShiftedAndCopiedChainsKeepTheListInOrder)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}, {384, 62, 384}, {768, 64, 384}}), nullptr);
    std::vector<EventNode*> ons = note_ons();
    EXPECT_EQ(move_event_chain(ons[0], 1000), ons[1]) << "answers the event that followed";
    EXPECT_EQ(ons[0]->position, 1000);
    EXPECT_EQ(ons[0]->flags & (kEventShifted | kNodeSplit), kEventShifted | kNodeSplit);
    EXPECT_EQ(note_ons(), (std::vector<EventNode*>{ons[1], ons[2], ons[0]}));
    EXPECT_TRUE(positions_in_order());

    shift_events(get_edit_list(slot), -500);
    std::vector<int32_t> positions;
    for (EventNode* e : note_ons())
        positions.push_back(e->position);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 268, 500}));
    EXPECT_TRUE(positions_in_order());

    EventNode* copy = copy_event_chain_to(ons[2], 1200, slot);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data1, 64);
    EXPECT_EQ(copy->position, 1200);
    EXPECT_EQ(copy->flags & kEventCreated, kEventCreated);
    EXPECT_EQ(note_ons().back(), copy);
    EXPECT_TRUE(positions_in_order());
    EXPECT_EQ(not_before_list_start(w->firstStaff, -50), 0);
}

// Selecting marks the event 0x11, deselecting keeps 0x01; a refused removal changes nothing;
// a deleted symbol marks its event and the purge removes it; a tied piece leaves its note.
TEST_F(SymbolEditing, SelectionMarksAndDeletionWithTheEvent)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}, {1152, 64, 768}}), nullptr);
    std::vector<EventNode*> ons = note_ons();
    NoteSymbol* first = note_of(ons[0]);
    ASSERT_NE(first, nullptr);
    StaffRecord* staff = staff_of_symbol(first);
    select_symbol(first, staff);
    select_symbol(first, staff);
    EXPECT_EQ(staff->selectedCount, 1) << "a selected symbol is not counted twice";
    EXPECT_EQ(ons[0]->flags & kEventShownSelected, kEventShownSelected);
    deselect_symbol(first, staff);
    EXPECT_EQ(staff->selectedCount, 0);
    EXPECT_EQ(ons[0]->flags & kEventShownSelected, kNodeSplit);
    EXPECT_EQ(first->flags & kSymbolSelected, 0);

    // A chord refuses the removal.
    ChordSymbol* chord = prev_chord(first, false);
    ASSERT_NE(chord, nullptr);
    DeleteRequest request{};
    request.undo = 1;
    EXPECT_EQ(delete_symbol_with_event(chord, nullptr, &request), 0);
    EXPECT_EQ(request.undo, 0) << "the undo step is taken once";
    EXPECT_EQ(prev_chord(first, false), chord);

    // The second note crosses the bar line: its tied piece goes without its event.
    NoteSymbol* piece = nullptr;
    for (NoteSymbol* n : notes())
        if (n->event == ons[1] && (n->noteFlags & kNoteTieContinuation) != 0)
            piece = n;
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(tied_note_symbol(note_of(ons[1])), piece);
    EXPECT_EQ(delete_symbol_with_event(piece, nullptr, &request), 1);
    EXPECT_EQ(ons[1]->flags & kEventRemove, 0);
    EXPECT_FALSE(pendingEventDeletions);

    EXPECT_EQ(delete_symbol_with_event(first, nullptr, &request), 1);
    EXPECT_NE(ons[0]->flags & kEventRemove, 0);
    EXPECT_TRUE(pendingEventDeletions);
    EXPECT_EQ(note_of(ons[0]), nullptr);
    apply_changes();
    EXPECT_EQ(note_ons(), (std::vector<EventNode*>{ons[1]}));
}

// Marked events go in the purge: inside a chain the chain is replaced without the event and
// its attribute; a chain whose event is marked goes whole. A symbol marked changed goes with
// its event (and the note's attribute record) at the next apply.
TEST_F(SymbolEditing, PurgedEventsAndDeadSymbols)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}, {768, 64, 384}}), nullptr);
    EventNode* a = add_event(slot, 400, kAttributeX, 66, 0);
    EventNode* e = add_event(slot, 400, 0x7E, 1, 2);
    EventNode* b = add_event(slot, 400, kAttributeXY, 70, 64);
    EventNode* f = add_event(slot, 400, 0x7F, 3, 4);
    a->flags |= kNodeContinues;
    e->flags |= kNodeContinues;
    b->flags |= kNodeContinues;
    f->flags |= kEventRemove;
    EventNode* g = add_event(slot, 500, kAttributeY, 66, 0);
    EventNode* h = add_event(slot, 500, 0x7E, 5, 6);
    g->flags |= kNodeContinues;
    h->flags |= kEventRemove;
    purge_marked_events();
    std::vector<uint8_t> at400, at500;
    for (EventNode* n : list_nodes()) {
        if (n->position == 400)
            at400.push_back(n->status);
        if (n->position == 500)
            at500.push_back(n->status);
    }
    EXPECT_EQ(at400, (std::vector<uint8_t>{kAttributeX, 0x7E})) << "the marked event left with its attribute";
    EXPECT_TRUE(at500.empty()) << "the chain of a marked event goes whole";

    std::vector<EventNode*> ons = note_ons();
    NoteSymbol* second = note_of(ons[1]);
    ASSERT_NE(second, nullptr);
    NoteAttributes record{};
    record.head = kAttributeDefaultHead;
    record.colour = 3;
    ASSERT_NE(add_attribute_event(ons[1], &record), nullptr);
    reset_changes();
    mark_symbol_changed(second);
    EXPECT_EQ(second->flags & (kSymbolChanged | kSymbolDead), kSymbolChanged | kSymbolDead);
    EXPECT_EQ(scoreChanges.level, kChangeSymbolArea);
    EXPECT_TRUE(pendingSymbolRemovals);
    mark_changed_notes();
    EXPECT_EQ(scoreChanges.level, kChangeRange);
    EXPECT_EQ(scoreChanges.staffMask, 1u << slot);
    EXPECT_LE(scoreChanges.from, 768);
    EXPECT_GE(scoreChanges.to, 768 + 384);
    apply_changes();
    EXPECT_FALSE(pendingSymbolRemovals);
    EXPECT_EQ(note_ons(), (std::vector<EventNode*>{ons[0]}));
    EXPECT_EQ(notes().size(), 1u);
    for (EventNode* n : list_nodes())
        EXPECT_FALSE(is_score_attribute_record(n)) << "the note's attribute record went with it";
}

// The glue joins the next note of the pitch (level 5 over its span and 384 ticks around); the
// scissors cut a tied piece into a note of its own.
TEST_F(SymbolEditing, GlueAndCut)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}, {384, 62, 384}, {768, 60, 384}, {1152, 64, 768}}), nullptr);
    std::vector<EventNode*> ons = note_ons();
    reset_changes();
    EXPECT_EQ(glue_note(note_of(ons[1])), 0) << "no later note of its pitch";
    EXPECT_EQ(scoreChanges.level, 0);
    ASSERT_EQ(glue_note(note_of(ons[0])), 1);
    EXPECT_EQ(ons[0]->length, 1152);
    EXPECT_EQ(note_ons(), (std::vector<EventNode*>{ons[0], ons[1], ons[3]}));
    EXPECT_EQ(scoreChanges.level, kChangeRange);
    EXPECT_EQ(scoreChanges.from, -384);
    EXPECT_EQ(scoreChanges.to, 1152 + 384);
    EXPECT_EQ(scoreChanges.staffMask, 1u << slot);
    apply_changes();
    ASSERT_NE(note_of(ons[0]), nullptr);

    NoteSymbol* piece = nullptr;
    for (NoteSymbol* n : notes())
        if (n->event == ons[3] && (n->noteFlags & kNoteTieContinuation) != 0)
            piece = n;
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(cut_tied_note(note_of(ons[1])), 0) << "not a tied piece";
    reset_changes();
    ASSERT_EQ(cut_tied_note(piece), 1);
    EXPECT_EQ(ons[3]->length, 384);
    std::vector<EventNode*> now = note_ons();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[3]->position, 1536);
    EXPECT_EQ(now[3]->length, 384);
    EXPECT_EQ(now[3]->data1, 64);
    EXPECT_EQ(scoreChanges.from, 1152);
    EXPECT_EQ(scoreChanges.to, 1920);
    apply_changes();
}

// The length edit gives every selected note the length and lays the range out again.
TEST_F(SymbolEditing, SelectedNotesTakeTheLength)
{
    ASSERT_NE(open_notes(2, {{0, 60, 384}, {768, 62, 384}, {1536, 64, 384}}), nullptr);
    std::vector<EventNode*> ons = note_ons();
    for (size_t i : {size_t(0), size_t(2)}) {
        NoteSymbol* n = note_of(ons[i]);
        ASSERT_NE(n, nullptr);
        select_symbol(n, staff_of_symbol(n));
    }
    set_selected_lengths(768);
    EXPECT_EQ(ons[0]->length, 768);
    EXPECT_EQ(ons[1]->length, 384) << "not selected";
    EXPECT_EQ(ons[2]->length, 768);
    ASSERT_NE(note_of(ons[0]), nullptr);
    EXPECT_EQ(note_of(ons[0])->length, 768) << "shown as a half note";
    ASSERT_NE(note_of(ons[2]), nullptr);
    EXPECT_EQ(note_of(ons[2])->length, 768);
}

// A note glued to one so far after it that its length would not fit in 16 bits stays as it is.
TEST_F(SymbolEditing, AGlueBeyondTheLengthFieldIsRefused)
{
    ASSERT_NE(open_notes(48, {{0, 60, 384}, {66000, 60, 384}}), nullptr);
    std::vector<EventNode*> ons = note_ons();
    ASSERT_NE(note_of(ons[0]), nullptr);
    EXPECT_EQ(glue_note(note_of(ons[0])), 0);
    EXPECT_EQ(ons[0]->length, 384);
    EXPECT_EQ(note_ons().size(), 2u);
}

// The voice group a staff shows is stamped into its events; the channel a note shows under.
TEST(SymbolVoices, StampedVoicesAndTheNoteVoice)
{
    StaffRecord staff{};
    struct Case {
        uint8_t status, data1, data2;
        uint16_t flags;
        uint8_t voice;
        uint8_t data2_after;
        uint16_t flags_after;
    };
    for (const Case c : {Case{112, 0, 0x7F, 0, 5, 0x3F, kNodeData2High},
                         Case{112, 0, 0x7F, kNodeData2High, 2, 0x5F, 0},
                         Case{kQuantiseEventStatus, 0, 0x20, 0, 7, 0x60, kNodeData2High},
                         Case{14, 6, 0x00, 0, 1, 0x20, 0},
                         Case{14, 5, 0x7F, 0, 1, 0x7F, 0},
                         Case{0x90, 60, 100, 0, 6, 100, kNodeData2High}}) {
        EventNode e{};
        e.status = c.status;
        e.data1 = c.data1;
        e.data2 = c.data2;
        e.flags = c.flags;
        staff.voiceIndex = c.voice;
        stamp_staff_voice(&staff, &e);
        EXPECT_EQ(e.data2, c.data2_after) << int(c.status) << " voice " << int(c.voice);
        EXPECT_EQ(e.flags & kNodeData2High, c.flags_after) << int(c.status) << " voice " << int(c.voice);
    }
    // A chord name: the flag goes to its second chord word; the tensions of the first stay.
    EventNode chordName{}, words{};
    chordName.status = 0x80;
    chordName.flags = kNodeContinues;
    chordName.next = &words;
    words.prev = &chordName;
    words.status = 0x80;
    words.note_attribute = 0xFFF3;
    staff.voiceIndex = 4;
    stamp_staff_voice(&staff, &chordName);
    EXPECT_EQ(words.length & 0x20, 0x20);
    EXPECT_EQ(words.note_attribute, 0xFFF3);
    EXPECT_EQ(chordName.flags & kNodeData2High, 0);
    staff.voiceIndex = 3;
    stamp_staff_voice(&staff, &chordName);
    EXPECT_EQ(words.length & 0x20, 0);
    EXPECT_EQ(words.note_attribute, 0xFFF3);

    TrackSettings settings{};
    TrackRecord part{};
    EventNode note{};
    note.status = 0x93;
    note.data1 = 60;
    note.part = &part;
    staff.settings = &settings;
    staff.voiceEntry = 9;
    part.channel = -1;
    EXPECT_EQ(note_voice(&staff, &note), 3) << "the event's own channel";
    part.channel = 5;
    EXPECT_EQ(note_voice(&staff, &note), 5) << "the part's channel";
    settings.polyphonyMode = 1;
    EXPECT_EQ(note_voice(&staff, &note), 9) << "voices by channel: the staff's voice entry";
}

}  // namespace
}  // namespace arrtest
