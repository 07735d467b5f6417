/*
 * Builds and drives a linked chain of panes whose behaviour comes from callbacks stored in each
 * record. A window makes the chain, sends codes such as create, layout and destroy through it, and
 * looks up panes by index or by point. Drawing walks a pane's elements through its iterator and
 * passes each to its drawer, with -1 meaning no element and, for rectangles, the pane itself.
 * scroll_pane_handler is a complete handler that owns a scroller from the create code until the
 * destroy code.
 */
#include "audio/windows/pane_kit.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "services/memory.h"
#include "shell/dialogs/scrollers.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/pointer.h"

namespace {

ClassicPoint point_of(int32_t argument)
{
    // This undoes pane_point; the casts to 16 bits restore the sign of coordinates left of or
    // above the window.
    return ClassicPoint{static_cast<int16_t>(argument & 0xFFFF), static_cast<int16_t>(argument >> 16)};
}

bool rect_holds(const ClassicRect& r, ClassicPoint p)
{
    // All four edges count as inside, so a point on a border shared by two rectangles is in both.
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

PaneScroller* scroller_of(Pane* pane) { return static_cast<PaneScroller*>(pane->data); }

int16_t draw_scroller_element(Pane* pane, int16_t)
{
    PaneScroller* s = scroller_of(pane);
    return s != nullptr ? static_cast<int16_t>(scroller_ctl(1, s->scroller, 0)) : 0;
}

int16_t scroller_element(Pane* pane, int16_t code, int32_t argument)
{
    PaneScroller* s = scroller_of(pane);
    if (s == nullptr) return -1;
    switch (code) {
    case kElementAtPoint: {
        const int16_t* r = s->scroller->rect;
        return rect_holds(ClassicRect{r[0], r[1], r[2], r[3]}, point_of(argument)) ? 0 : -1;
    }
    case kFirstElement:
    // The next-element code returns its argument unchanged, so after element 0 it answers 0 again;
    // draw_pane_elements takes that as the end.
    case kNextElement: return argument < pane->element_count ? static_cast<int16_t>(argument) : -1;
    default: return -1;
    }
}

} // namespace

Pane* make_pane_list(int16_t count)
{
    Pane* first = nullptr;
    // The link points at the field that receives the next pane, so the first pane needs no special
    // case and the chain keeps index order.
    Pane** link = &first;
    for (int16_t i = 0; i < count; ++i) {
        auto* p = static_cast<Pane*>(Malloc(sizeof(Pane)));
        if (p == nullptr) {
            // The panes made so far are released, so a caller gets the whole chain or null. A
            // count of zero also gives null.
            free_pane_list(first);
            return nullptr;
        }
        *p = Pane{};
        p->index = i;
        p->drawer = draw_pane_outline;
        p->element_count = 1;
        *link = p;
        link = &p->next;
    }
    return first;
}

int16_t free_pane_list(Pane* first)
{
    for (Pane* p = first; p != nullptr;) {
        // The successor is read before the record is released.
        Pane* next = p->next;
        Mfree(p);
        p = next;
    }
    return 1;
}

Pane* find_pane(Pane* first, int16_t index)
{
    // Index -1 asks for the last pane of the chain.
    for (Pane* p = first; p != nullptr; p = p->next)
        if (p->index == index || (index == -1 && p->next == nullptr)) return p;
    return nullptr;
}

int16_t send_pane_code(Pane* first, int16_t code)
{
    // A pane without a handler counts as 1, the same as a handler that accepts the code.
    int16_t sum = 0;
    for (Pane* p = first; p != nullptr; p = p->next)
        sum = static_cast<int16_t>(sum + (p->handler != nullptr ? p->handler(p, code) : 1));
    return sum;
}

int16_t create_panes(Pane* first)
{
    // The first handler that answers 0 ends the walk; panes before it stay created and those after
    // it have not seen the code.
    for (Pane* p = first; p != nullptr; p = p->next)
        if (p->handler != nullptr && p->handler(p, kPaneCreate) == 0) return 0;
    return 1;
}

int16_t idle_panes(Pane* first)
{
    for (Pane* p = first; p != nullptr; p = p->next)
        if (p->handler != nullptr) p->handler(p, kPaneIdle);
    return 1;
}

int16_t click_panes(Pane* first, ClassicPoint point)
{
    // The search resumes behind the pane just asked, so where panes overlap a click reaches the
    // next one until a handler answers non-zero.
    for (Pane* p = find_pane_at(first, point); p != nullptr; p = find_pane_at(p->next, point)) {
        if (p->handler == nullptr) continue;
        const int16_t answer = p->handler(p, kPaneClick);
        if (answer != 0) return answer;
    }
    return 0;
}

Pane* find_pane_at(Pane* pane, ClassicPoint point)
{
    for (Pane* p = pane; p != nullptr; p = p->next)
        if (pane_contains(p, point)) return p;
    return nullptr;
}

bool pane_contains(Pane* pane, ClassicPoint point)
{
    ClassicRect r{};
    return pane != nullptr && pane_rect(pane, &r) != 0 && rect_holds(r, point);
}

int16_t draw_pane_elements(Pane* pane)
{
    if (pane == nullptr || pane->drawer == nullptr) return 0;
    int16_t element = pane_iterate(pane, kFirstElement, 0);
    if (element == -1) return 0;
    int16_t sum = 0;
    // An iterator that keeps returning positive elements would loop without end; the guard bounds
    // the number of draws.
    for (int guard = 0; guard <= 32767; ++guard) {
        sum = static_cast<int16_t>(sum + pane->drawer(pane, element));
        element = pane_iterate(pane, kNextElement, element);
        // Zero ends the walk as well as -1, since element 0 can only be the first one.
        if (element <= 0) break;
    }
    return sum;
}

int16_t pane_iterate(Pane* pane, int16_t code, int32_t argument)
{
    return pane->iterator != nullptr ? pane->iterator(pane, code, argument) : int16_t{-1};
}

int16_t pane_element_rect(Pane* pane, int16_t element, ClassicRect* rect)
{
    return pane->rect_getter != nullptr ? pane->rect_getter(pane, element, rect) : int16_t{0};
}

int16_t pane_draw_element(Pane* pane, int16_t element)
{
    return pane->drawer != nullptr ? pane->drawer(pane, element) : int16_t{0};
}

// Element -1 stands for the whole pane, so a rect getter must answer it besides the real element
// numbers.
int16_t pane_rect(Pane* pane, ClassicRect* rect) { return pane_element_rect(pane, -1, rect); }

int16_t draw_pane_outline(Pane* pane, int16_t)
{
    ClassicRect r{};
    if (pane_rect(pane, &r) != 0) draw_rect_outline(r);
    return 1;
}

int16_t indexed_element_iterator(Pane* pane, int16_t code, int32_t argument)
{
    switch (code) {
    case kElementAtPoint: {
        const ClassicPoint p = point_of(argument);
        // The search runs through to the end, so among overlapping elements the highest index
        // wins, which is also the one drawn last.
        int16_t found = -1;
        for (int16_t e = 0; e < pane->element_count; ++e) {
            ClassicRect r{};
            if (pane_element_rect(pane, e, &r) != 0 && rect_holds(r, p)) found = e;
        }
        return found;
    }
    case kFirstElement: return argument >= 0 && argument < pane->element_count ? static_cast<int16_t>(argument) : -1;
    case kNextElement: return argument + 1 < pane->element_count ? static_cast<int16_t>(argument + 1) : -1;
    default: return -1;
    }
}

int16_t scroll_pane_handler(Pane* pane, int16_t code)
{
    // The data is null before the create code and after the destroy code, so the other cases test
    // it first.
    PaneScroller* s = scroller_of(pane);
    switch (code) {
    case kPaneCreate: {
        auto* made = static_cast<PaneScroller*>(Malloc(sizeof(PaneScroller)));
        Scroller* scroller = new (std::nothrow) Scroller{};
        // Both allocations are checked together; if either fails, the other is given back and the
        // pane is left unchanged.
        if (made == nullptr || scroller == nullptr) {
            Mfree(made);
            delete scroller;
            return 0;
        }
        *made = PaneScroller{scroller, pane, nullptr};
        scroller->owner = pane->window;
        pane->data = made;
        pane->drawer = draw_scroller_element;
        pane->iterator = scroller_element;
        pane->element_count = 1;
        return 1;
    }
    case kPaneLayout: {
        if (s == nullptr) return 1;
        ClassicRect r{};
        // Without a rectangle the scroller receives zeros and a different control code, so a
        // layout can leave the bar out.
        const bool has_rect = pane_rect(pane, &r) != 0;
        s->scroller->rect[0] = r.left;
        s->scroller->rect[1] = r.top;
        s->scroller->rect[2] = r.right;
        s->scroller->rect[3] = r.bottom;
        if (has_rect) {
            scroller_ctl(21, s->scroller, 0);
            scroller_ctl(19, s->scroller, 0);
        } else {
            scroller_ctl(20, s->scroller, 0);
        }
        // The callback comes last, when the scroller already has its new rectangle.
        if (s->relayout != nullptr) s->relayout(pane);
        return 1;
    }
    case kPaneClick:
        if (s != nullptr && scroller_ctl(7, s->scroller, 0) != 0) scroller_ctl(5, s->scroller, 0);
        // The answer is 0 even after the scroller has handled the press, so click_panes goes on to
        // the panes behind.
        return 0;
    case kPaneDestroy:
        if (s != nullptr) {
            // The scroller must still exist for its last control code; clearing the data
            // afterwards keeps later codes away from released memory.
            scroller_ctl(14, s->scroller, 0);
            delete s->scroller;
            Mfree(s);
            pane->data = nullptr;
        }
        return 1;
    case kPaneDeactivate:
    case kPaneActivate:
        // The system scroll bar shows the window's activation itself.
        return 1;
    default: return 1;
    }
}

void set_scroller_proportion(Scroller* scroller, int32_t visible)
{
    if (scroller == nullptr) return;
    const int32_t range = std::max<int32_t>(1, scroller->maximum - scroller->minimum);
    // With 20 units visible in a range of 80 the page is 250. The product is formed in 64 bits,
    // and the lower bound of 1 keeps a thumb for very long ranges.
    const int32_t page = static_cast<int32_t>(std::clamp<int64_t>(int64_t{visible} * 1000 / range, 1, 1000));
    if (scroller_ctl(6, scroller, page) == 0) scroller->page = page;
}
