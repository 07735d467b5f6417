// The effect windows over a plug-in whose every answer comes from the fuzz input: texts of
// any length up to the host's room (ended or not, or a failed call), counts, modes, values
// and editor rectangles. The slot row is built in each layout, the text panels and the
// generic panel refresh and take the row's and panel's commands, and the editor view is sized
// from the rectangle; every size must stay on the screen and every text within its room.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/ui/controls/control.h"
#include "framework/ui/values/value.h"
#include "mixer/container_value.h"
#include "mixer/effect_host.h"
#include "mixer/fuzz/fuzz_plugin.h"
#include "mixer/loaded_plugin.h"
#include "mixer/windows/effect_displays.h"
#include "mixer/windows/effect_rack.h"
#include "mixer/windows/generic_panel.h"
#include "mixer/windows/mixer_pictures.h"
#include "mixer/windows/plugin_editor.h"
#include "plugins/kit/fuzz/fuzz_bytes.h"

namespace {

// What the plug-in answers, all from the input.
struct PanelPlugin {
    explicit PanelPlugin(FuzzBytes& in) : in(in)
    {
        record.magic = kOrbMagic;
        record.dispatch = dispatch;
        record.setParameter = [](OrbPluginRecord*, int32_t, float) {};
        record.getParameter = [](OrbPluginRecord* r, int32_t) { return of(r)->in.f32(); };
        record.programCount = int32_t(in.u8() % 40);
        record.parameterCount = int32_t(in.u8() % 40);
        record.inputCount = 1 + int32_t(in.u8() % 2);
        record.outputCount = 2;
        record.flags = int32_t(in.u8() & 0x9);
        record.uniqueId = 0x50467A7A;
        record.version = 1;
        record.object = this;
    }
    static PanelPlugin* of(OrbPluginRecord* r) { return static_cast<PanelPlugin*>(r->object); }
    static intptr_t dispatch(OrbPluginRecord* r, int32_t opcode, int32_t, int32_t, void* ptr, float)
    {
        PanelPlugin* p = of(r);
        if (opcode == plugOpIdentify) return kOrbIdentifyAnswer;
        const bool text = opcode == plugOpGetProgramName || (opcode >= plugOpGetParamLabel && opcode <= plugOpGetParamName);
        if (text && ptr != nullptr) {
            // Up to 255 bytes, the room every caller of this system hands at least.
            const size_t n = p->in.u8();
            for (size_t i = 0; i < n && i < 255; ++i) static_cast<char*>(ptr)[i] = char(1 + p->in.u8() % 255);
            return (p->in.u8() & 7) == 0 ? -1 : 0;
        }
        if (opcode == plugOpEditorGetRect && ptr != nullptr) {
            if ((p->in.u8() & 3) == 0) return 0;
            for (int16_t& v : p->rect) v = int16_t(p->in.u32());
            *static_cast<int16_t**>(ptr) = p->rect;
            return 1;
        }
        return intptr_t(int32_t(p->in.u32()));
    }
    FuzzBytes& in;
    OrbPluginRecord record{};
    int16_t rect[4] = {};
};

void check_panel(const EffectPanelState& s)
{
    for (int32_t n = 0; n < EffectPanelState::kLines; ++n)
        if (std::strlen(s.line(n).getText()) > 255 + 13) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzPeers peers;
    static ANEffectHost host(&peers);
    // The pictures the rows share are loaded once and stay until the run ends, as they stay
    // until the windows' unit shuts down.
    static const bool picturesFreedAtExit = [] {
        free_mixer_pictures();  // makes the table first, so that it is freed before it goes
        return std::atexit([] { free_mixer_pictures(); }) == 0;
    }();
    (void)picturesFreedAtExit;
    FuzzBytes in(data, size);
    PanelPlugin plugin(in);
    auto* effect = new ANEffect;
    if (!host.checkPlugin(effect, &plugin.record, "Fuzz", 1)) {
        effect->release();
        return 0;
    }
    constexpr int32_t kinds[] = {kSendSlot, kMasterSlot, kInsertSlot, kInstrumentSlot};
    const int32_t kind = kinds[in.u8() % 4];
    EffectHostAccess::place(host, effect, kind, 0);
    host.setEffectActive(effect, (in.u8() & 1) != 0);
    {
        auto* rack = new ORBFXRack(URect(0, 0, 444, 22), kind, nullptr, 0);
        auto* display = new ORBFXDisplay(URect(36, 7, 219, 62), effect);
        auto* small = new ORBFXSmallDisplay(URect(36, 5, 219, 42), effect);
        auto* multi = new ORBFXMulti(effect);
        for (int step = 0; step < 32 && !in.empty(); ++step) {
            int32_t a = int32_t(in.u32());
            switch (in.u8() % 8) {
            case 0: rack->build(a & 3); break;
            case 1: host.setEffectMode(effect, a % 4); host.selectParameter(effect, a >> 8); break;
            case 2: display->refreshTexts(); small->refreshTexts(); break;
            case 3:
                if (UView* v = rack->getFirstSubview())
                    if (auto* c = dynamic_cast<UControl*>(v); c != nullptr && c->getValue() != nullptr)
                        c->getValue()->setValueByUser(a & 1);
                rack->update(rack, ORBFXRack::rackRefreshCode);
                break;
            case 4: {
                // A command of the generic panel through one of its own values.
                uint32_t pick = uint32_t(a);
                for (UView* v = multi->getFirstSubview(); v != nullptr; v = multi->subviewAfter(v), pick >>= 1)
                    if (auto* c = dynamic_cast<UControl*>(v); c != nullptr && c->getValue() != nullptr && (pick & 1) != 0)
                        c->getValue()->setValueByUser(int32_t(pick >> 4 & 0x7FFF));
                break;
            }
            case 5: host.setEffectActive(effect, a & 1); multi->update(multi, 1); break;
            case 6: {
                int16_t* r = nullptr;
                if (plugin_dispatch(effect->record, plugOpEditorGetRect, 0, 0, &r) != 0 && r != nullptr) {
                    const int32_t w = 1 + (a & 0xFFF), h = 1 + (a >> 12 & 0xFFF);
                    const EditorViewSize s = editor_view_size(r[0], r[1], r[2], r[3], w, h);
                    if (s.width < 0 || s.width > w || s.height < 0 || s.height > h) std::abort();
                    if (s.toolbar != (s.width < 232 ? 45 : 25)) std::abort();
                }
                break;
            }
            default: host.setParameter(effect, a % 48, in.f32()); multi->idle(); rack->idle(); break;
            }
            check_panel(display->state());
            check_panel(small->state());
        }
        multi->release();
        small->release();
        display->release();
        rack->release();
    }
    host.unloadEffect(effect);
    return 0;
}
