// The channel mixer window's meters on the 40 ms idle tick: the window open on a 1600x900
// headless desktop with 32 channel strips and the master strip, every meter in use.
// - meter_redraw/ours_all_changing: every channel and bus level differs from the last tick;
//   the tick (the mixer's idle pass with its deferred notices, on which each meter whose
//   level or peak changed draws itself at once) and any repaint left behind are timed
//   together. tick_share_pct is their processor time as a share of the 40 ms frame (goal:
//   under 10 %, 4 ms); meters_drawn counts the meters' change notices per tick.
// - meter_redraw/ours_unchanged: the same tick when no level moved; no meter hears a change
//   and nothing is left to repaint (the run stops with an error otherwise).
// No peer does this work; the frame is the measure.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "thread_time.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/system/host_busses.h"
#include "audio/tests/accepting_engine.h"
#include "devices/automation.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/message.h"
#include "framework/core/object.h"
#include "framework/ui/controls/level_meter.h"
#include "framework/ui/views/view.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_engine.h"
#include "mixer/windows/channel_mixer.h"
#include "mixer/windows/mixer_windows.h"
#include "platform/base/paths.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/input/focus.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/window.h"
#include "services/files.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"

namespace {

constexpr double kFrameSeconds = 0.040;
constexpr int32_t kShownWidth = 32 * 40 + 80;
int32_t meter_level = 0;   // what every meter reads on this tick

using lumisel::bench::thread_seconds;

void install_meter_engine()
{
    AudioEngineCalls& e = audio_engine;
    take_every_route(e);
    e.SM_setParam = [](int32_t, int16_t, intptr_t, int32_t, int32_t) {};
    e.SM_setSubmixerParam = [](int32_t, int16_t, int32_t, int32_t, int32_t) {};
    e.SM_setTimeStamp = [](int32_t t) { return t; };
    e.SM_get_samplepos = []() -> int32_t { return 0; };
    e.SM_getNumChannels = []() -> int32_t { return 32; };
    e.SM_getNumPorts = [](int32_t* in, int32_t* out) -> int32_t {
        *in = 2;
        *out = 8;
        return 1;
    };
    e.SM_setStereo = [](int16_t, int16_t) -> int32_t { return 1; };
    e.SM_getPortInfo = [](int16_t, int32_t, char* name, int16_t*) -> int32_t {
        std::strcpy(name, "Out");
        return 1;
    };
    mixer_engine.SM_lockAutomation = [](int16_t, int32_t, int32_t, int32_t) -> int32_t { return 1; };
    mixer_meters = {[](int32_t) { return meter_level; }, [](int32_t) { return meter_level; },
                    [](int32_t) { return meter_level; }, [](int32_t) { return meter_level; }};
}

void flush()
{
    if (gDependencies != nullptr) gDependencies->flushChanges();
}

// Counts the change notices that reach the meters: each one redraws a meter.
class NoticeCounter : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    void update(CmObject*, int32_t code) override
    {
        if (code == UValue::kChanged) ++heard;
    }
    int64_t heard = 0;
};

void collect_meters(UView* view, std::vector<UBitmapScale*>& out)
{
    for (UView* v = view->getFirstSubview(); v != nullptr; v = view->subviewAfter(v)) {
        if (auto* meter = dynamic_cast<UBitmapScale*>(v)) out.push_back(meter);
        collect_meters(v, out);
    }
}

// The program's frame, controller and desktop, the mixer device and its open channel mixer.
struct MeterRig {
    std::unique_ptr<UController> controller;
    ORBMixerDevice* device = nullptr;
    OrbLumMixer* window = nullptr;
    UPoint client;
    NoticeCounter notices;
    std::vector<UValue*> watched;
    std::string failure;

    MeterRig()
    {
        namespace pw = plat::win;
        pw::start_headless({1600, 900, 32});
        std::string folder = *plat::fs::host_to_windows(LUMISEL_BIN_DIR);
        if (folder.back() != '\\') folder += '\\';
        set_program_file_name((folder + "lumisel").c_str());
        if (load_language_module() != 1 || !register_window_classes() || !register_window_classes(0)) {
            failure = "the language module or the window classes are missing";
            return;
        }
        install_classic_layer(true);
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.width = 1600;
        info.height = 900;
        pw::create_window(info);
        controller = std::make_unique<UController>();
        controller->setWindowHandles(frame_window, mdi_client, 0);
        new UDesktop;
        auto* scheme = new UScheme;
        scheme->reloadColors();
        scheme->loadFonts();
        UScheme::makeCurrent(scheme);
        pw::set_active_window(frame_window);

        install_meter_engine();
        make_host_busses();
        device = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
        mixer_device = device;
        device->reset();
        auto* automation = new PAutomation();
        device->setAutomation(automation);
        automation->release();
        device->getParameter(kPeakHoldId)->setValue(1);
        flush();
        install_mixer_windows();
        // Wide enough for every strip: 32 of 40 pixels and the master's 80.
        OrbLumMixer::rememberedPosition(0) = UPoint(0, 0);
        OrbLumMixer::rememberedSize(0).x = kShownWidth;
        if (device->openEditor(kChannelMixerWindow) != 1 || !pw::pump_until_idle()) {
            failure = "the channel mixer did not open";
            return;
        }
        window = static_cast<OrbLumMixer*>(gDesktop->findWindowOfClass("OrbLumMixer"));
        if (window == nullptr) {
            failure = "no channel mixer window";
            return;
        }
        if (window->setView() == nullptr || window->setView()->shownChannels().size() != 32) {
            failure = "the window does not show 32 strips";
            return;
        }
        window->getClientSize(client);
        std::vector<UBitmapScale*> meters;
        collect_meters(window, meters);
        // 32 channel meters and the master's two at least.
        if (meters.size() < 34) {
            failure = "only " + std::to_string(meters.size()) + " meters in the window";
            return;
        }
        for (UBitmapScale* m : meters)
            for (UValue* v : {m->getValue(), m->getPeak()})
                if (v != nullptr && v->addDependent(&notices)) watched.push_back(v);
    }

    // One idle tick of the mixer at the level and the repaint it left; the meters it drew.
    int64_t tick(int32_t level)
    {
        meter_level = level;
        const int64_t before = notices.heard;
        FMessage message(1000);
        device->handleMessage(message);
        flush();
        plat::win::Rect dirty{};
        if (plat::win::update_rect(window->getHWND(), &dirty, false)) {
            ++repaints;
            plat::win::update_window(window->getHWND());
        }
        return notices.heard - before;
    }
    int64_t repaints = 0;
};

MeterRig& rig()
{
    static MeterRig r;
    return r;
}

void run(benchmark::State& state, bool changing)
{
    MeterRig& r = rig();
    if (!r.failure.empty()) {
        state.SkipWithError(r.failure.c_str());
        return;
    }
    int32_t level = 1000;
    r.tick(level);
    const int64_t repaintsBefore = r.repaints;
    double spent = 0.0;
    int64_t drawn = 0;
    for (auto _ : state) {
        if (changing) level = level == 1000 ? 2000 : 1000;
        const double t0 = thread_seconds();
        const int64_t meters = r.tick(level);
        spent += thread_seconds() - t0;
        drawn += meters;
        if ((meters != 0) != changing) {
            state.SkipWithError(changing ? "a changing tick drew no meter" : "an unchanged tick drew meters");
            break;
        }
    }
    if (!changing && r.repaints != repaintsBefore) state.SkipWithError("an unchanged tick left a repaint");
    state.counters["meters_drawn"] = state.iterations() != 0 ? double(drawn) / double(state.iterations()) : 0.0;
    state.counters["client_width"] = double(r.client.x);
    state.counters["tick_share_pct"] =
        state.iterations() != 0 ? 100.0 * spent / double(state.iterations()) / kFrameSeconds : 0.0;
}

void all_changing(benchmark::State& state) { run(state, true); }
void unchanged(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(all_changing)->Name("meter_redraw/ours_all_changing")->Unit(benchmark::kMicrosecond);
BENCHMARK(unchanged)->Name("meter_redraw/ours_unchanged")->Unit(benchmark::kMicrosecond);
