/*
 * Keeps two static slots and passes the clip operations on to the callbacks of the slot's current
 * owner. An owner calls clip_register first; clip_copy then lets its callback change the two
 * content words, and clip_paste hands them back. The free callback runs while both words are
 * nonzero.
 */
#include "shell/commands/clipboards.h"

namespace {

InternalClipboard clipboards[2];

void clear_words(InternalClipboard& c) { c.data = c.size = c.extra = 0; }

}  // namespace

InternalClipboard& internal_clipboard(int16_t selector) { return clipboards[selector != 0 ? 1 : 0]; }

int16_t clip_register(int16_t selector, int16_t kind, ClipFree free, ClipCopy copy, ClipPaste paste)
{
    InternalClipboard& c = internal_clipboard(selector);
    // Whatever the kind: a registered owner's content goes when the next owner comes.
    if (c.free != nullptr && c.data != 0 && c.size != 0)
        c.free(c.data, c.size);
    // Cleared even when nothing was freed, so the new owner's copy callback starts from zero
    // words.
    clear_words(c);
    if (free == nullptr || copy == nullptr || paste == nullptr) {
        c.kind = 0;
        c.free = nullptr;
        c.copy = nullptr;
        c.paste = nullptr;
        return 0;
    }
    c.kind = kind;
    c.free = free;
    c.copy = copy;
    c.paste = paste;
    return 1;
}

int16_t clip_clear(int16_t selector)
{
    InternalClipboard& c = internal_clipboard(selector);
    if (c.kind != 0 && c.free != nullptr && c.data != 0 && c.size != 0)
        c.free(c.data, c.size);
    c.kind = 0;
    clear_words(c);
    return 1;
}

int16_t clip_kind(int16_t selector) { return internal_clipboard(selector).kind; }

int16_t clip_copy(int16_t selector, void* source)
{
    InternalClipboard& c = internal_clipboard(selector);
    if (c.copy == nullptr)
        return 0;
    c.copy(source, &c.data, &c.size);
    return 1;
}

intptr_t clip_paste(int16_t selector, int16_t argument)
{
    InternalClipboard& c = internal_clipboard(selector);
    // The extra word goes by address and lasts between pastes until a clear or a registration
    // zeroes it.
    return c.paste != nullptr ? c.paste(argument, c.data, c.size, &c.extra) : 0;
}
