#pragma once
// ANEffect: one plug-in the host has instantiated and accepted: its record (owned by the
// plug-in library), where it sits, whether it is on, what the remote controls address and
// its windows. The host owns every ANEffect; it never frees a library itself.
//
// Calls into a plug-in go through plugin_dispatch and its siblings, which keep the host's
// floating-point control state: a plug-in that changes rounding, precision or exception
// masks in any call leaves the host's as they were.

#include <atomic>
#include <cstdint>

#include "framework/core/object.h"
#include "plugins/kit/orb_protocol.h"

class CmObject;

class ORBContainerValue;

// A parameter view that the host tells of changes by a mark alone: the host sets it from any
// thread, taking no lock and allocating nothing; the view takes it on the user-interface
// thread's idle tick and refreshes once however many changes came.
class EffectChangeMark {
public:
    void markChanged() noexcept { marked_.store(true, std::memory_order_release); }
    bool takeMark() noexcept { return marked_.exchange(false, std::memory_order_acq_rel); }

protected:
    ~EffectChangeMark() = default;

private:
    std::atomic<bool> marked_{false};
};

class ANEffect : public FShared {
    CM_DECLARE_CLASS(ANEffect, FShared)
public:
    ANEffect();
    ANEffect(const ANEffect& other);
    ~ANEffect() override;
    bool write(FArchive& archive) override;

    // The parameter view's mark set, or for a view without one 'kUDp' queued for it.
    void viewNotice();

    ANEffect* next = nullptr;
    OrbPluginRecord* record = nullptr;
    CmObject* editorWindow = nullptr;
    CmObject* parameterView = nullptr;
    ORBContainerValue* valueContainer = nullptr;   // the slot controls' values; owned
    int32_t serial = 0;
    int32_t listKey = -1;
    int32_t selectedParameter = 0;
    int32_t loadedKey = -1;
    int32_t channel = -1;            // inserts: 0..255
    int32_t slotIndex = 0;
    int32_t kind = 0;                // effectSlotKinds
    int32_t midiPort = 0;            // 1-based, 0 none
    int16_t mode = 0;                // 0 program, 1 parameter choice, 2 parameter value
    int16_t pendingOn = -1;          // -1 none, 0 off, 1 on
    bool on = false;
    bool changed = false;
    bool editorOpen = false;
    bool busBound = false;
    bool hasEditor = false;
    bool idleRegistered = false;
    char name[64] = {};
};

// Closes the plug-in's editor window (the mixer windows' link), then clears the editor marks.
void close_plugin_editor(ANEffect* effect);

inline constexpr int32_t kEffectArchiveCode = 0x414E4566;   // 'ANEf'
inline constexpr int32_t kViewNoticeCode = 0x6B554470;      // 'kUDp'

// The plug-in's dispatcher, setParameter and getParameter with the host's floating-point
// control state kept across the call.
intptr_t plugin_dispatch(OrbPluginRecord* record, int32_t opcode, int32_t index = 0, int32_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f) noexcept;
void plugin_set_parameter(OrbPluginRecord* record, int32_t index, float value) noexcept;
float plugin_get_parameter(OrbPluginRecord* record, int32_t index) noexcept;
// One block through processReplace (when `replace` and the plug-in has it) or processAdd,
// with the floating-point control state kept; nothing without a record.
void plugin_process(OrbPluginRecord* record, bool replace, float** inputs, float** outputs, int32_t frames) noexcept;

// A parameter value kept to 0..1; NaN becomes 0.
float unit_clamp(float value) noexcept;

// Text from a plug-in: the opcode writes into a zeroed buffer four times the room the
// protocol promises, and the answer is cut to `size` - 1 characters and ended.
void plugin_text(OrbPluginRecord* record, int32_t opcode, int32_t index, char* out, uint32_t size) noexcept;

// The floating-point control state (x87 control word and SSE control and status register).
struct FpControlState {
    uint16_t x87;
    uint32_t mxcsr;
};
FpControlState fp_control_state() noexcept;
void set_fp_control_state(FpControlState state) noexcept;
