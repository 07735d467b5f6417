/*
 * Calls into loaded plug-ins and the host operations built on those calls. The plugin_* functions
 * check the record's pointers, keep the floating-point state and call through. instantiate runs a
 * module's entry, and checkPlugin either refuses the record or appends the effect to the host's
 * list. Operations from the program then pass a live() check, while automation on the audio
 * timer's thread reads atomic slots under a reader count. Knob, step and touch operations share
 * the effect's mode and selectedParameter, and pass changes to the recorder if there is one.
 */
#include "mixer/loaded_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"
#include "mixer/container_value.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_window_links.h"

CM_DEFINE_CLASS(ANEffect, 0);

namespace {

// Keeps the caller's floating-point control state across a call into a plug-in.
struct FpKeep {
    // Saved on construction and restored by the destructor, so the state returns after the
    // plug-in's result has been taken, whichever way the scope is left.
    FpControlState saved = fp_control_state();
    ~FpKeep() { set_fp_control_state(saved); }
};

// Holds the slot readers' count while the audio timer is inside a plug-in.
struct SlotRead {
    // Counts up before the slot is read, so a non-zero count covers the whole time a pointer from
    // a slot is in use.
    explicit SlotRead(std::atomic<int32_t>& count) : count(count) { count.fetch_add(1); }
    ~SlotRead() { count.fetch_sub(1); }
    std::atomic<int32_t>& count;
};

using SingleEntry = OrbPluginRecord* (*)(OrbHostCallback);
using ClassEntry = OrbPluginRecord* (*)(OrbHostCallback, uint8_t*);

}  // namespace

// Written as v > 0 so that NaN, which fails every comparison, gives 0 instead of passing through.
float unit_clamp(float v) noexcept { return v > 0.0f ? std::min(1.0f, v) : 0.0f; }

// Reads both the x87 control word and MXCSR, because x87 and SSE arithmetic have separate rounding
// and exception settings.
FpControlState fp_control_state() noexcept
{
    FpControlState s;
    asm volatile("fnstcw %0" : "=m"(s.x87));
    s.mxcsr = _mm_getcsr();
    return s;
}

void set_fp_control_state(FpControlState s) noexcept
{
    asm volatile("fldcw %0" : : "m"(s.x87));
    _mm_setcsr(s.mxcsr);
}

// Answers -1 when there is no record or dispatcher. A plug-in may answer -1 itself, so the value
// alone does not tell the two apart.
intptr_t plugin_dispatch(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                         float opt) noexcept
{
    if (record == nullptr || record->dispatch == nullptr) return -1;
    FpKeep keep;
    return record->dispatch(record, opcode, index, value, ptr, opt);
}

void plugin_set_parameter(OrbPluginRecord* record, int32_t index, float value) noexcept
{
    if (record == nullptr || record->setParameter == nullptr) return;
    FpKeep keep;
    record->setParameter(record, index, value);
}

// -1 lies outside the 0..1 range of parameter values and marks a missing function; knobValue's
// clamp turns it into 0.
float plugin_get_parameter(OrbPluginRecord* record, int32_t index) noexcept
{
    if (record == nullptr || record->getParameter == nullptr) return -1.0f;
    FpKeep keep;
    return record->getParameter(record, index);
}

// A record without processReplace is run through processAdd even when replace is asked for. With
// neither function the output buffers stay untouched.
void plugin_process(OrbPluginRecord* record, bool replace, float** inputs, float** outputs, int32_t frames) noexcept
{
    if (record == nullptr) return;
    OrbProcessFunction process = replace && record->processReplace != nullptr ? record->processReplace : record->processAdd;
    if (process == nullptr) return;
    FpKeep keep;
    process(record, inputs, outputs, frames);
}

// The plug-in writes into a zeroed 1024-byte room, not the caller's buffer, so a text longer than
// the caller allowed is cut there. At most 256 bytes are copied: with size 300, room[255] becomes
// 0 and the rest of out stays as it was. A plug-in that writes nothing gives an empty text.
void plugin_text(OrbPluginRecord* record, int32_t opcode, int32_t index, char* out, uint32_t size) noexcept
{
    if (out == nullptr || size == 0) return;
    char room[1024] = {};
    size = std::min<uint32_t>(size, 4 * 64);
    plugin_dispatch(record, opcode, index, 0, room);
    room[size - 1] = 0;
    std::memcpy(out, room, size);
}

// ---- ANEffect

ANEffect::ANEffect() = default;

// The copy names the same plug-in record and carries the same serial. It points on to the same
// next effect, but nothing here links the copy itself into the host's list.
ANEffect::ANEffect(const ANEffect& other) : FShared(other)
{
    next = other.next;
    record = other.record;
    editorWindow = other.editorWindow;
    parameterView = other.parameterView;
    valueContainer = nullptr;   // the copy makes its own binding
    serial = other.serial;
    listKey = other.listKey;
    selectedParameter = other.selectedParameter;
    loadedKey = other.loadedKey;
    channel = other.channel;
    slotIndex = other.slotIndex;
    kind = other.kind;
    midiPort = other.midiPort;
    mode = other.mode;
    pendingOn = other.pendingOn;
    on = other.on;
    changed = other.changed;
    editorOpen = other.editorOpen;
    busBound = other.busBound;
    hasEditor = other.hasEditor;
    idleRegistered = other.idleRegistered;
    std::memcpy(name, other.name, sizeof name);
    if (other.valueContainer != nullptr) valueContainer = new ORBContainerValue(this);
}

// Does not tell the plug-in to close: plugOpClose is sent by closeEffect, or by checkPlugin on a
// refusal.
ANEffect::~ANEffect()
{
    if (editorOpen) close_plugin_editor(this);
    delete valueContainer;
}

// Also called from automate on the audio timer's thread. A view that is an EffectChangeMark is
// only marked; others get a deferred change notice.
void ANEffect::viewNotice()
{
    if (parameterView == nullptr) return;
    if (auto* mark = dynamic_cast<EffectChangeMark*>(parameterView)) mark->markChanged();
    else parameterView->changedLater(kViewNoticeCode);
}

// The order of the puts is the stored layout, and the first put that fails ends the writing with
// false. A bank the host could not write in full is stored as length 0 with no bytes, and the
// effect's other fields are still written.
bool ANEffect::write(FArchive& archive)
{
    FStream* s = archive.stream();
    if (record == nullptr || s == nullptr || effect_host == nullptr) return false;
    const int32_t size = effect_host->bankByteSize(this);
    std::vector<uint8_t> bank(size_t(std::max(size, 0)));
    if (size > 0 && effect_host->writeBankToBlock(this, bank.data(), size) != 1) bank.clear();
    return s->putInt(kEffectArchiveCode) && s->putInt(1) && s->putInt(serial) && s->putString(name) &&
           s->putInt(kind) && s->putInt(channel) && s->putInt(slotIndex) &&
           s->putShort(int16_t(plugin_dispatch(record, plugOpGetProgram))) && s->putShort(int16_t(selectedParameter)) &&
           s->putShort(on ? 1 : 0) && s->putInt(int32_t(bank.size())) &&
           s->putBytes(bank.data(), int32_t(bank.size()));
}

// Clears editorOpen and editorWindow after the window link has run, so a second call does not
// reach the link again.
void close_plugin_editor(ANEffect* effect)
{
    if (effect == nullptr) return;
    if (effect->editorWindow != nullptr) mixer_window_links.close_plugin_editor(effect);
    effect->editorOpen = false;
    effect->editorWindow = nullptr;
}

// ---- instantiation and acceptance

bool ANEffectHost::instantiate(void* entry, const char* name, int32_t loadedKey, int32_t kind, uint8_t* classId)
{
    // Cleared first, so false with no refusal text means the kind was none of the three accepted
    // below.
    lastRefusal_ = nullptr;
    if (kind != kOrbPluginLibrary && kind != kWaveEditorPlugin && kind != kDirectXPlugin) return false;
    auto* effect = new ANEffect;
    // Noted before any of the plug-in's code runs; the entry and checkPlugin's dispatches both
    // fall between this call and the matching one with false.
    peers_->loadLog(name, true);
    OrbPluginRecord* record = nullptr;
    {
        // The kind decides the entry's signature: only kOrbPluginLibrary is called without a class
        // id.
        FpKeep keep;
        record = kind == kOrbPluginLibrary ? reinterpret_cast<SingleEntry>(entry)(orb_host_callback)
                                           : reinterpret_cast<ClassEntry>(entry)(orb_host_callback, classId);
    }
    const bool accepted = checkPlugin(effect, record, name, loadedKey);
    peers_->loadLog(name, false);
    if (!accepted) {
        // After a failed identify the effect still points to a record that was told to close, so
        // the pointer goes before the release.
        effect->record = nullptr;
        effect->release();
    }
    return accepted;
}

// The answers are string literals, so lastRefusal_ can keep the pointer. The pointer tests come
// first because the later ones read through the record.
const char* ANEffectHost::recordFault(const OrbPluginRecord* r)
{
    if (r == nullptr) return "the entry answered no record";
    if (r->dispatch == nullptr) return "the record has no dispatcher";
    if (r->uniqueId == 0) return "the record's unique id is 0";
    if (r->magic != kOrbMagic) return "the record does not begin with 'OrbP'";
    if (r->programCount < 0 || r->parameterCount < 0 || r->inputCount < 0 || r->outputCount < 0)
        return "the record gives a negative program, parameter, input or output count";
    // The bank of values is the largest image the host writes for a plug-in, a program of
    // values the largest without programs.
    const int64_t program = 56 + 4 * int64_t(r->parameterCount);
    // With 1000 parameters a program takes 4056 bytes, and 128 programs give 156 + 128 * 4056 =
    // 519324. The program size is tested alone first, which keeps the product below 2^62 and
    // inside 64 bits.
    if (program > INT32_MAX || 156 + int64_t(r->programCount) * program > INT32_MAX)
        return "the record's bank would not fit the file format's 32-bit sizes";
    return nullptr;
}

// Fills the effect before asking the plug-in to identify itself. Only an accepted effect advances
// nextSerial_ and joins the list, so a refused one uses up no serial.
bool ANEffectHost::checkPlugin(ANEffect* effect, OrbPluginRecord* record, const char* name, int32_t loadedKey)
{
    const char* fault = recordFault(record);
    if (fault != nullptr) {
        lastRefusal_ = fault;
        // A record refused for its magic, its counts or its bank size is still told to close; one
        // without a dispatcher or with id 0 is not.
        if (record != nullptr && record->dispatch != nullptr && record->uniqueId != 0) plugin_dispatch(record, plugOpClose);
        return false;
    }
    effect->loadedKey = loadedKey;
    effect->record = record;
    effect->serial = nextSerial_;
    effect->on = effect->changed = false;
    effect->mode = 0;
    effect->pendingOn = -1;
    if (effect->valueContainer == nullptr) effect->valueContainer = new ORBContainerValue(effect);
    // The entry's marks are only set here, never cleared. A single input takes precedence, so the
    // monoFeed flag is not looked at then.
    if (loadingEntry_ != nullptr) {
        if (record->inputCount == 1)
            loadingEntry_->singleInput = true;
        else if ((record->flags & monoFeed) == 0)
            loadingEntry_->stereoOnly = true;
    }
    effect->hasEditor = (record->flags & hasEditor) != 0;
    std::snprintf(effect->name, sizeof effect->name, "%s", name != nullptr ? name : "");
    if (plugin_dispatch(record, plugOpIdentify) != kOrbIdentifyAnswer) {
        lastRefusal_ = "the plug-in does not identify itself with 'NvEf'";
        plugin_dispatch(record, plugOpClose);
        return false;
    }
    ++nextSerial_;
    // Walking the address of each next pointer makes an empty list and a filled one the same case,
    // and the effect lands at the end, in load order.
    ANEffect** at = &effects_;
    while (*at != nullptr) at = &(*at)->next;
    effect->next = nullptr;
    *at = effect;
    ++effectCounter_;
    return true;
}

// ---- operations

intptr_t ANEffectHost::dispatch(ANEffect* effect, int32_t opcode, int32_t index, int32_t value, void* ptr, float opt)
{
    // The operations below read effect->record straight after live(), so live() has to vouch for
    // the record as well as the effect.
    if (!live(effect)) return -1;
    return plugin_dispatch(effect->record, opcode, index, value, ptr, opt);
}

intptr_t ANEffectHost::dispatchBySerial(int32_t serial, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                        float opt)
{
    return dispatch(findBySerial(serial), opcode, index, value, ptr, opt);
}

float ANEffectHost::getParameter(ANEffect* effect, int32_t index)
{
    return live(effect) ? plugin_get_parameter(effect->record, index) : -1.0f;
}

// The value goes to the plug-in as given; the clamp to 0..1 belongs to the knob and automation
// paths.
int32_t ANEffectHost::setParameter(ANEffect* effect, int32_t index, float value)
{
    if (!live(effect) || index < 0 || index >= effect->record->parameterCount) return -1;
    plugin_set_parameter(effect->record, index, value);
    effect->changed = true;
    effect->viewNotice();
    return 1;
}

int32_t ANEffectHost::parameterCount(ANEffect* effect) { return live(effect) ? effect->record->parameterCount : -1; }

int32_t ANEffectHost::selectedParameter(ANEffect* effect) { return live(effect) ? effect->selectedParameter : -1; }

// Answers the index really selected: 12 with ten parameters gives 9. Without parameters the upper
// bound is -1 and the outer max gives 0.
int32_t ANEffectHost::selectParameter(ANEffect* effect, int32_t index)
{
    if (!live(effect)) return -1;
    effect->selectedParameter = std::max(0, std::min(index, effect->record->parameterCount - 1));
    return effect->selectedParameter;
}

int32_t ANEffectHost::currentProgram(ANEffect* effect)
{
    return live(effect) ? int32_t(plugin_dispatch(effect->record, plugOpGetProgram)) : -1;
}

bool ANEffectHost::setProgram(ANEffect* effect, int32_t program)
{
    if (!live(effect) || program < 0 || program >= effect->record->programCount) return false;
    plugin_dispatch(effect->record, plugOpSetProgram, 0, program);
    return true;
}

int32_t ANEffectHost::effectMode(ANEffect* effect) { return live(effect) ? effect->mode : -1; }

// Mode 0 makes the knob choose programs, 1 select a parameter and 2 set the selected one. Any
// other mode leaves the knob without effect.
bool ANEffectHost::setEffectMode(ANEffect* effect, int32_t mode)
{
    if (!live(effect)) return false;
    effect->mode = int16_t(mode);
    return true;
}

bool ANEffectHost::isEffectActive(ANEffect* effect) { return live(effect) && effect->on; }

bool ANEffectHost::isEffectChanged(ANEffect* effect) { return live(effect) && effect->changed; }

int32_t ANEffectHost::editorKind(ANEffect* effect) { return !live(effect) ? 0 : effect->hasEditor ? 2 : 1; }

void ANEffectHost::setEditorOpen(ANEffect* effect, bool open)
{
    if (live(effect)) effect->editorOpen = open;
}

// Copies the whole name array whatever the text's length, so the buffer must be at least as large
// as ANEffect's name.
bool ANEffectHost::effectName(ANEffect* effect, char* buffer)
{
    if (buffer == nullptr) return false;
    if (!live(effect)) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, effect->name, sizeof effect->name);
    return true;
}

int32_t ANEffectHost::effectSerial(ANEffect* effect) { return live(effect) ? effect->serial : -1; }

// 0 also stands for an effect that has no port, since the ports count from 1.
int32_t ANEffectHost::midiPort(ANEffect* effect) { return live(effect) ? effect->midiPort : 0; }

void ANEffectHost::setMidiPort(ANEffect* effect, int32_t port)
{
    if (live(effect)) effect->midiPort = port;
}

// An insert in slot 5 of channel 3 gives code 22 + 5 % 4 = 23 and index 3. For other kinds the
// answer is -1 and index is not written.
int32_t ANEffectHost::recorderCode(const ANEffect* effect, int32_t* index) const
{
    switch (effect->kind) {
    case kSendSlot: *index = effect->slotIndex; return 18;
    case kMasterSlot: *index = effect->slotIndex; return 20;
    case kInsertSlot: *index = effect->channel; return 22 + effect->slotIndex % 4;
    default: return -1;
    }
}

void ANEffectHost::recordProgram(ANEffect* effect, int32_t program)
{
    int32_t index = 0;
    const int32_t code = recorderCode(effect, &index);
    if (recorder == nullptr || code < 0) return;
    // Sends and masters have a program code of their own; an insert's program is parameter 0.
    recorder->record(effect->kind == kInsertSlot ? code : code + 1, program, index, 0);
}

// Takes 0..32767 and does nothing while the effect is off.
void ANEffectHost::setKnobValue(ANEffect* effect, int32_t value)
{
    if (!live(effect) || !effect->on) return;
    OrbPluginRecord* r = effect->record;
    value = std::clamp(value, 0, 32767);
    const float scaled = float(value) * controlScale_;
    switch (effect->mode) {
    case 0: {
        if (r->programCount < 1) return;
        // Truncation gives the programs equal shares of the range: with 8 programs, 0.5 picks 4.
        // At 1.0 the product is 8, one past the last, so it is held to 7.
        const int32_t p = int32_t(std::min<int64_t>(int64_t(scaled * float(r->programCount)), r->programCount - 1));
        plugin_dispatch(r, plugOpSetProgram, 0, p);
        recordProgram(effect, p);
        break;
    }
    case 1:
        effect->selectedParameter =
            int32_t(std::clamp<int64_t>(int64_t(scaled * float(r->parameterCount)), 0, std::max(0, r->parameterCount - 1)));
        break;
    case 2: {
        plugin_set_parameter(r, effect->selectedParameter, unit_clamp(scaled));
        effect->changed = true;
        int32_t index = 0;
        const int32_t code = recorderCode(effect, &index);
        // The recorder gets the unscaled knob value, the form automate scales again on playback.
        // Insert parameters are recorded one higher because 0 is the program, so parameter 14 goes
        // out as 15; later ones reach the plug-in but are not recorded.
        if (recorder != nullptr && code >= 0) {
            if (effect->kind != kInsertSlot)
                recorder->record(code, value, index, effect->selectedParameter);
            else if (effect->selectedParameter < 15)
                recorder->record(code, value, index, effect->selectedParameter + 1);
        }
        effect->viewNotice();
        break;
    }
    default: break;
    }
}

// The reverse of setKnobValue: where the knob should stand for the effect's present state in its
// mode.
int32_t ANEffectHost::knobValue(ANEffect* effect)
{
    if (!live(effect) || !effect->on) return 0;
    OrbPluginRecord* r = effect->record;
    switch (effect->mode) {
    // The plug-in's answers are its own: each figure is kept to 0..32767.
    case 0: {
        // One program or none shows a full knob and keeps the division below from a zero divisor.
        // Program 2 of 5 gives 2 * 32767 / 4 = 16383.
        if (r->programCount <= 1) return 32767;
        const int64_t program = int64_t(int32_t(plugin_dispatch(r, plugOpGetProgram)));
        return int32_t(std::clamp<int64_t>(program * 32767 / (r->programCount - 1), 0, 32767));
    }
    case 1: {
        // Positions go by pages of three. With ten parameters the last page starts at 9, so
        // selected parameter 4 counts as 3 and gives 3 * 32767 / 9 = 10922. Up to three parameters
        // make a single page, shown as full.
        const int64_t d = std::max(0, r->parameterCount - 1) / 3 * 3;
        return d == 0 ? 32767 : int32_t(std::clamp<int64_t>(int64_t(effect->selectedParameter / 3 * 3) * 32767 / d, 0, 32767));
    }
    case 2: return int32_t(unit_clamp(plugin_get_parameter(r, effect->selectedParameter)) * 32767.0f);
    default: return 0;
    }
}

// Stops at the first and last program without wrapping. While the effect is off, only the mode
// changes.
void ANEffectHost::stepProgram(ANEffect* effect, bool up)
{
    if (!live(effect)) return;
    if (effect->on) {
        const int64_t p = int64_t(int32_t(plugin_dispatch(effect->record, plugOpGetProgram))) + (up ? 1 : -1);
        if (p >= 0 && p < effect->record->programCount && setProgram(effect, int32_t(p))) recordProgram(effect, int32_t(p));
    }
    effect->mode = 0;
}

void ANEffectHost::stepPage(ANEffect* effect, bool up)
{
    if (!live(effect)) return;
    if (effect->on) {
        const int32_t count = effect->record->parameterCount;
        // Lands on the first parameter of a page. With ten parameters, 7 steps up to 9, and
        // another step up gives 12, which is brought back to 9; a step down from 1 gives -3, then
        // 0.
        int64_t s = effect->selectedParameter / 3 * 3 + (up ? 3 : -3);
        if (s < 0) s = 0;
        if (s >= count) s = std::max(0, count - 1) / 3 * 3;
        effect->selectedParameter = int32_t(s);
    }
    effect->mode = 1;
}

void ANEffectHost::stepParameter(ANEffect* effect, bool up)
{
    if (!live(effect)) return;
    const int32_t s = effect->selectedParameter + (up ? 1 : -1);
    if (effect->on && s >= 0 && s < effect->record->parameterCount) effect->selectedParameter = s;
    effect->mode = 2;
}

// Uses the same codes and parameter numbers as setKnobValue, so a touch and the values recorded
// during it name the same control.
void ANEffectHost::touchParameter(ANEffect* effect, bool touched)
{
    if (!live(effect) || effect->mode != 2 || recorder == nullptr) return;
    int32_t index = 0;
    const int32_t code = recorderCode(effect, &index);
    if (code < 0) return;
    if (effect->kind != kInsertSlot)
        recorder->touch(touched, code, index, effect->slotIndex, effect->selectedParameter);
    else if (effect->selectedParameter < 15)
        recorder->touch(touched, code, index, effect->slotIndex, effect->selectedParameter + 1);
}

// ---- automation playback, on the audio timer's thread

std::atomic<ANEffect*>* ANEffectHost::automationSlot(int32_t effectIndex, int32_t slot, int32_t channel) noexcept
{
    // A negative channel means effectIndex runs over the sends and then the masters: kSendSlots is
    // the first master.
    if (channel < 0) {
        if (effectIndex < 0 || effectIndex >= kSendSlots + kMasterSlots) return nullptr;
        return effectIndex < kSendSlots ? &sends_[effectIndex] : &masters_[effectIndex - kSendSlots];
    }
    return slot == 0 && channel < kInsertChannels ? &inserts_[channel] : nullptr;
}

// For a program change, parameter carries the program number and value is unused. Program changes
// do not set changed.
void ANEffectHost::automate(std::atomic<ANEffect*>* slot, int32_t parameter, int32_t value, bool program) noexcept
{
    if (slot == nullptr) return;
    // The count must go up before the slot is loaded; otherwise the pointer could be held for a
    // moment that the count does not show.
    SlotRead read(slotReaders_);
    ANEffect* e = slot->load();
    if (e == nullptr || e->record == nullptr) return;
    const int32_t count = program ? e->record->programCount : e->record->parameterCount;
    if (parameter < 0 || parameter >= count) return;
    if (program) {
        plugin_dispatch(e->record, plugOpSetProgram, 0, parameter);
    } else {
        plugin_set_parameter(e->record, parameter, unit_clamp(float(value) * controlScale_));
        e->changed = true;
    }
    e->viewNotice();
}

void ANEffectHost::automateEffectParameter(int32_t value, int32_t effectIndex, int32_t parameter) noexcept
{
    automate(automationSlot(effectIndex, 0, -1), parameter, value, false);
}

void ANEffectHost::automateEffectProgram(int32_t program, int32_t effectIndex) noexcept
{
    automate(automationSlot(effectIndex, 0, -1), program, 0, true);
}

void ANEffectHost::automateInsertParameter(int32_t slot, int32_t value, int32_t channel, int32_t parameter) noexcept
{
    // Without this test a negative channel would make automationSlot choose a send slot instead of
    // an insert.
    if (channel >= 0) automate(automationSlot(0, slot, channel), parameter, value, false);
}

void ANEffectHost::automateInsertProgram(int32_t slot, int32_t program, int32_t channel) noexcept
{
    if (channel >= 0) automate(automationSlot(0, slot, channel), program, 0, true);
}

// Leaves the idle list before the plug-in is told to close, and drops the record only after that
// call, which needs it. The effect itself is neither unlinked from the host's list nor released
// here.
void ANEffectHost::closeEffect(ANEffect* effect)
{
    if (!live(effect)) return;
    if (effect->idleRegistered) takeOffIdleList(effect);
    plugin_dispatch(effect->record, plugOpClose);
    effect->record = nullptr;
}
