// The effect windows on the 40 ms idle tick: the send effects window (two Swayer rows),
// the master effects window (four rows of the mixer windows' stereo test effect: the
// program's own effects all take one input, the master slots want two) and the plug-in
// instruments window (four Zeph rows) open on a 1600x900 headless desktop, every plug-in on.
// - effect_windows/ours_all_changing: before each tick every parameter of every plug-in is set
//   anew through the host, as automation or a plug-in's own editor would; the tick (the idle
//   pass on which each marked row refreshes its panel, and the repaint left behind) is timed.
//   tick_share_pct is its processor time as a share of the 40 ms frame (goal: under 10 %,
//   4 ms); rows counts the effect rows in the three windows, panels_painted the panels that
//   painted anew per tick (the run stops with an error when none did).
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

#include <filesystem>
#include "framework/ui/windows/window.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/operator_graph_calls.h"
#include "mixer/windows/effect_displays.h"
#include "mixer/windows/effect_rack.h"
#include "mixer/windows/effect_windows.h"
#include "platform/registry/registry.h"

namespace {

constexpr double kFrameSeconds = 0.040;

using lumisel::bench::thread_seconds;

// The first two buffers serve as the send pair and the last two as the master pair. The length of
// 256 samples matches the block size that both the graph calls and BenchPeers report, so the three
// must change together.
float engine_buffers[4][256];

// Fills the global call tables with fixed answers, so the mixer device and the plug-in host run
// without an audio engine. The single entries are set after take_every_route, so they stand
// whatever that call put in the table. The lambdas capture nothing, since each has to convert to a
// plain function pointer.
void install_engine()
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
    // The caller's name buffer must hold at least four bytes, the three letters and the
    // terminator.
    e.SM_getPortInfo = [](int16_t, int32_t, char* name, int16_t*) -> int32_t {
        std::strcpy(name, "Out");
        return 1;
    };
    e.SM_addSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_removeSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_setSubMixerStereo = [](int16_t, int16_t) -> int32_t { return 1; };
    mixer_engine.SM_lockAutomation = [](int16_t, int32_t, int32_t, int32_t) -> int32_t { return 1; };
    OperatorGraphCalls& g = operator_graph_calls;
    // Send indices 0 and 1 give buffers 0 and 1, and master indices 0 and 1 give buffers 2 and 3.
    // An index outside that range gives null instead of reaching into the other pair.
    g.SM_getSendBuffer = [](int32_t i) -> float* { return i >= 0 && i < 2 ? engine_buffers[i] : nullptr; };
    g.SM_getMasterBuffer = [](int32_t i) -> float* { return i >= 0 && i < 2 ? engine_buffers[2 + i] : nullptr; };
    // The same rate as engineSampleRate in BenchPeers, so the graph and the host work from one
    // figure.
    g.SM_getSampleRates = [](uint32_t* rate) -> int32_t {
        *rate = 44100;
        return 1;
    };
    g.SM_getBlockSize = []() -> int32_t { return 256; };
}

void flush()
{
    if (gDependencies != nullptr) gDependencies->flushChanges();
}

// The host's surroundings reduced to constants and empty calls. Only folder varies: the rig sets
// it before it builds the host, and sharedFolder reads it anew at each call.
class BenchPeers : public EffectHostPeers {
public:
    int32_t engineBlockSize() override { return 256; }
    int32_t engineSampleRate() override { return 44100; }
    void setEngineEffect(int32_t, int32_t, OrbPluginRecord*) override {}
    void loadLog(const char*, bool) override {}
    bool loadLogLoading(char*, uint32_t) override { return false; }
    void checkLoadLog() override {}
    std::string programPath() override { return "C:\\nonexistent-bench-folder\\lumisel"; }
    // A folder that has no Windows form comes back as an empty string.
    std::string sharedFolder() override { return plat::fs::host_to_windows(folder.string()).value_or(std::string()); }
    std::filesystem::path folder;
};

// Reads a running paint count from whichever of the two display types the rack holds. A null
// display or one of another type counts as 0, because dynamic_cast gives null for both. The count
// is a total, so callers need the difference of two readings.
int32_t panel_paints(ORBFXRack* rack)
{
    if (auto* full = dynamic_cast<ORBFXDisplay*>(rack->display())) return full->state().paints;
    if (auto* small = dynamic_cast<ORBFXSmallDisplay*>(rack->display())) return small->state().paints;
    return 0;
}

// The program's frame, controller and desktop, the mixer device, the plug-in host with every
// slot of the three windows filled, and the windows open.
struct EffectRig {
    std::unique_ptr<UController> controller;
    ORBMixerDevice* device = nullptr;
    // Declared before host, which is given its address: members are destroyed in reverse order, so
    // the host goes first and never outlives its peers.
    BenchPeers peers;
    std::unique_ptr<ANEffectHost> host;
    std::vector<ANEffect*> effects;
    std::vector<UWindow*> windows;
    std::vector<ORBFXRack*> racks;
    // Empty when the set-up succeeded. The constructor stores a text here and returns early, which
    // leaves the later members empty, so this must be checked before the rest is used.
    std::string failure;

    EffectRig()
    {
        namespace pw = plat::win;
        pw::start_headless({1600, 900, 32});
        std::string folder = *plat::fs::host_to_windows(LUMISEL_BIN_DIR);
        // The program name is appended directly, so the folder has to end in exactly one
        // separator.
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
        // The returned handle is not kept. The controller gets the frame through frame_window and
        // mdi_client, so the frame is created before it.
        pw::create_window(info);
        controller = std::make_unique<UController>();
        controller->setWindowHandles(frame_window, mdi_client, 0);
        new UDesktop;
        auto* scheme = new UScheme;
        scheme->reloadColors();
        scheme->loadFonts();
        UScheme::makeCurrent(scheme);
        pw::set_active_window(frame_window);

        // The tables are filled before the busses and the device are made, so a call into the
        // engine from either meets the answers above.
        install_engine();
        make_host_busses();
        device = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
        mixer_device = device;
        device->reset();
        auto* automation = new PAutomation();
        device->setAutomation(automation);
        automation->release();
        flush();
        install_mixer_windows();

        plat::reg::use_memory_store();
        // mkdtemp writes the unique name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/effect_windows_bench_XXXXXX";
        if (mkdtemp(name) == nullptr) {
            failure = "no folder for the plug-ins";
            return;
        }
        peers.folder = name;
        std::filesystem::copy_file(SWAYER_MODULE, peers.folder / "Swayer.dll");
        std::filesystem::copy_file(ZEPH_MODULE, peers.folder / "Zeph.dll");
        std::filesystem::copy_file(WIDE_MODULE, peers.folder / "Wide.dll");
        // The folder is filled by now, so a look into sharedFolder finds all three modules from
        // the start.
        host = std::make_unique<ANEffectHost>(&peers);
        const int32_t swayer = host->findScannedPlugin("Swayer"), zeph = host->findScannedPlugin("Zeph"),
                      wide = host->findScannedPlugin("Wide");
        if (swayer < 0 || zeph < 0 || wide < 0) {
            failure = "Swayer, Zeph or the stereo test effect was not found";
            return;
        }
        struct Slot {
            int32_t kind, slots, plugin;
        };
        // Two sends, four master slots and four instruments make ten effects in all.
        for (const Slot& s : {Slot{kSendSlot, 2, swayer}, Slot{kMasterSlot, 4, wide}, Slot{kInstrumentSlot, 4, zeph}}) {
            for (int32_t i = 0; i < s.slots; ++i) {
                if (const int32_t result = device->installEffect(s.kind, -1, i, s.plugin); result != 1) {
                    failure = "slot kind " + std::to_string(s.kind) + " did not take its plug-in: " + std::to_string(result);
                    return;
                }
                // The same kind, -1 and index as in installEffect, so this is the slot just
                // filled.
                ANEffect* e = host->effectAt(s.kind, -1, i);
                if (e == nullptr) {
                    failure = "a slot stayed empty";
                    return;
                }
                host->setEffectActive(e, true);
                effects.push_back(e);
            }
        }
        for (int32_t id : {kSendEffectsWindow, kMasterEffectsWindow, kInstrumentsWindow}) {
            // The cast gives null both when nothing was opened and when the result is not a
            // UWindow, so one test covers both.
            auto* w = dynamic_cast<UWindow*>(open_effect_window(device, id));
            if (w == nullptr) {
                failure = "an effect window did not open";
                return;
            }
            windows.push_back(w);
            // Only direct subviews are walked; a rack nested deeper would be missing from the row
            // count and from the paint totals.
            for (UView* v = w->getFirstSubview(); v != nullptr; v = w->subviewAfter(v))
                if (auto* r = dynamic_cast<ORBFXRack*>(v)) racks.push_back(r);
        }
        // The first painting of the windows is finished here, so it does not fall into a measured
        // tick.
        if (!plat::win::pump_until_idle()) failure = "the windows did not settle";
    }

    // Every parameter of every plug-in set to its next value.
    void changeEverything(float value)
    {
        // One value goes to all parameters, so a caller must pass a different one each time for
        // them to change.
        for (ANEffect* e : effects)
            for (int32_t p = 0; p < host->parameterCount(e); ++p) host->setParameter(e, p, value);
    }
    // One idle tick and the repaint it left; the panels that painted anew.
    int64_t tick()
    {
        // Paint counts are summed over all racks before and after the work. Two racks going from 3
        // and 5 to 4 and 6 give 10 - 8 = 2 panels painted.
        int64_t before = 0, after = 0;
        for (ORBFXRack* r : racks) before += panel_paints(r);
        controller->idlePass();
        // Changes the idle pass left pending are delivered before the dirty areas are read, so the
        // repaint they cause belongs to this tick.
        flush();
        for (UWindow* w : windows) {
            plat::win::Rect dirty{};
            // Painting is forced at once, and only for a window with a dirty area; otherwise it
            // would wait for the message loop and escape the timing.
            if (plat::win::update_rect(w->getHWND(), &dirty, false)) plat::win::update_window(w->getHWND());
        }
        int64_t painted = 0;
        for (ORBFXRack* r : racks) {
            const int32_t n = panel_paints(r);
            after += n;
        }
        painted = after - before;
        return painted;
    }
};

// Built on the first call and kept, since the library may run the benchmark function several
// times. A failed set-up is kept too and reported on each run.
EffectRig& rig()
{
    static EffectRig r;
    return r;
}

void all_changing(benchmark::State& state)
{
    EffectRig& r = rig();
    if (!r.failure.empty()) {
        state.SkipWithError(r.failure.c_str());
        return;
    }
    float value = 0.25f;
    // One untimed round, so the first measured tick does not carry work left from opening the
    // windows. The loop then starts with 0.75.
    r.changeEverything(value);
    r.tick();
    double spent = 0.0;
    int64_t painted = 0;
    for (auto _ : state) {
        // Switching between two values makes every pass a real change from the one before.
        value = value == 0.25f ? 0.75f : 0.25f;
        state.PauseTiming();
        r.changeEverything(value);
        state.ResumeTiming();
        // The clock is read right around the tick, so the cost of pausing and resuming stays out
        // of the share.
        const double t0 = thread_seconds();
        const int64_t n = r.tick();
        spent += thread_seconds() - t0;
        painted += n;
        // A tick that paints nothing would look fast without doing the work, so it ends the run.
        if (n == 0) {
            state.SkipWithError("a changing tick painted no panel");
            break;
        }
    }
    const double ticks = double(state.iterations());
    state.counters["rows"] = double(r.racks.size());
    state.counters["panels_painted"] = ticks != 0 ? double(painted) / ticks : 0.0;
    // For example, 0.02 seconds spent over 10 ticks is 0.002 per tick, and 100 * 0.002 / 0.040
    // gives 5 percent. With no iterations the share is 0 and nothing is divided by zero.
    state.counters["tick_share_pct"] = ticks != 0 ? 100.0 * spent / ticks / kFrameSeconds : 0.0;
}

}  // namespace

BENCHMARK(all_changing)->Name("effect_windows/ours_all_changing")->Unit(benchmark::kMicrosecond);
