#pragma once
// The shell's list sorter: sorts a list by moving entries to its end, never by swapping, so
// that a list whose links other records point into (the pool's files and segments) can be
// sorted with its own unlink-and-append step.
//
// Starting at the head with no marker: the keys of an entry p and its successor n are
// compared; p greater: p moves to the end and p := n; p smaller: without a marker n becomes
// the marker and moves to the end, when n is the marker p := n and the marker is cleared,
// otherwise n moves to the end; equal: p := n and the marker is cleared. It ends when p has
// no successor. With distinct keys the list ends ascending; equal keys keep their order.

#include <cstdint>

// Next(e) the successor or null; Compare(a, b) < 0, 0, > 0; MoveToEnd(e). The number of moves.
template <typename Entry, typename Next, typename Compare, typename MoveToEnd>
int16_t sort_list(Entry* head, Next next, Compare compare, MoveToEnd move_to_end)
{
    int16_t moves = 0;
    Entry* marker = nullptr;
    Entry* p = head;
    while (p != nullptr) {
        Entry* n = next(p);
        if (n == nullptr) break;
        const int c = compare(p, n);
        if (c > 0) {
            move_to_end(p);
            ++moves;
            p = n;
        } else if (c < 0) {
            if (marker == nullptr) {
                marker = n;
                move_to_end(n);
                ++moves;
            } else if (n == marker) {
                p = n;
                marker = nullptr;
            } else {
                move_to_end(n);
                ++moves;
            }
        } else {
            p = n;
            marker = nullptr;
        }
    }
    return moves;
}
