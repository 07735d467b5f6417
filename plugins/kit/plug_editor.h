#pragma once
// The plain base of a plug-in's editor: the object the host reaches through the editor
// opcodes 13, 14, 15 and 19. The plug-in that owns it deletes it with itself. Editors with
// views and a frame window build on it.

#include <atomic>
#include <cstddef>
#include <cstdint>

class OrbPlugin;

// The editor's size as the host receives it.
struct PlugEditorRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(PlugEditorRect) == 8);
static_assert(offsetof(PlugEditorRect, left) == 2 && offsetof(PlugEditorRect, bottom) == 4 &&
              offsetof(PlugEditorRect, right) == 6);

class PlugEditor {
public:
    explicit PlugEditor(OrbPlugin* effect) : effect(effect) {}
    virtual ~PlugEditor() = default;
    PlugEditor(const PlugEditor&) = delete;
    PlugEditor& operator=(const PlugEditor&) = delete;

    // Stores a pointer to the editor's rectangle in *rect; the base stores null and answers 0.
    virtual int32_t getRect(PlugEditorRect** rect);
    // Opens inside the host's window; the base keeps the window and answers 0.
    virtual int32_t open(void* parentWindow);
    virtual void close() {}
    // Runs a pending update (postUpdate asked for one).
    virtual void idle();
    // Moves the plug-in's parameter values into the controls; the base does nothing.
    virtual void update() {}
    // Asks for an update at the next idle call; may come from any thread.
    virtual void postUpdate() { updateFlag.store(1, std::memory_order_relaxed); }

protected:
    OrbPlugin* effect;
    void* systemWindow = nullptr;
    std::atomic<int32_t> updateFlag{0};
};
