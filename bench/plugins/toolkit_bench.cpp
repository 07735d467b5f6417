// The editor toolkit's drawing. "transparent_36/ours" draws a 36 x 36 bitmap of the library's
// resources leaving out its key colour (the mask method of five memory devices); the peer
// "transparent_36/pixman" composites the same pixels through a one-bit mask with pixman.
// "editor_paint/ours" repaints the whole 548 x 242 test editor (picture and every control)
// through its window's paint message, "editor_redraw/ours" changes all 40 parameters and runs
// one editor idle, which redraws the 40 dirty controls (goal for both: below 5 ms);
// "editor_idle/ours" runs an idle with nothing dirty (goal: below 50 us).
// "zeph_idle/ours" runs Zeph's editor idle with nothing changed (goal: below 50 us);
// "kd4_idle/ours" runs KD-4's editor idle while its voices flip all nine lamps every block:
// each iteration processes one block, struck and silent in turn, on a kit of samples between
// one and two blocks long, outside the timing, then times the idle (goal: below 1 ms). A
// strike holds 16 hits, as many as the drum machine keeps sounding: with more, the oldest
// are faded out within the block, and a faded voice's end clears its slot's flag although
// newer hits of the slot still sound.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include "bench_drum_kit.h"
#include "platform/base/paths.h"
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "plugins/kit/tests/editor/test_art.h"
#include "plugins/kit/tests/host/test_host.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_draw_context.h"

namespace gfx = plat::gfx;
namespace win = plat::win;

namespace {

constexpr int kSprite = 36;
constexpr int kParameters = 40;

void transparentOurs(benchmark::State& state) {
    win::start_headless();
    PlugBitmap* sprite = new PlugBitmap(kit_test_art::kSprite);
    if (sprite->width() != kSprite) {
        state.SkipWithError("the sprite resource is missing");
        sprite->release();
        return;
    }
    PlugOffscreen surface(nullptr, 64, 64, kPlugGreen);
    for (auto _ : state) {
        sprite->drawTransparent(&surface, {10, 10, 10 + kSprite, 10 + kSprite});
        benchmark::ClobberMemory();
    }
    sprite->release();
}

void transparentPixman(benchmark::State& state) {
    win::start_headless();
    PlugBitmap* sprite = new PlugBitmap(kit_test_art::kSprite);
    const gfx::Surface* pixels = sprite->width() == kSprite ? gfx::bitmap_surface(sprite->handle()) : nullptr;
    if (!pixels) {
        state.SkipWithError("the sprite resource is missing");
        sprite->release();
        return;
    }
    std::vector<uint32_t> source(kSprite * kSprite), target(64 * 64, 0xFF00FF00u);
    std::vector<uint32_t> maskBits(kSprite * ((kSprite + 31) / 32));
    const int maskStride = (kSprite + 31) / 32;
    for (int y = 0; y < kSprite; ++y)
        for (int x = 0; x < kSprite; ++x) {
            const uint32_t rgb = pixels->rgb(x, y);
            source[size_t(y * kSprite + x)] = 0xFF000000u | rgb;
            if (rgb != 0xFFFFFFu) maskBits[size_t(y * maskStride + x / 32)] |= 1u << (x % 32);
        }
    sprite->release();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSprite, kSprite, source.data(), kSprite * 4);
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a1, kSprite, kSprite, maskBits.data(), maskStride * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, target.data(), 64 * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 10, 10, kSprite, kSprite);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(mask);
    pixman_image_unref(dst);
}

intptr_t hostProc(win::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) { return win::default_window_proc(w, msg, wp, lp); }

// A library's editor (the test editor's by default) opened in a host window of a fresh
// headless desktop and painted once; `beforeOpen` may prepare the plug-in first.
struct OpenEditor {
    TestHost host;
    LoadedPlugin plugin;
    win::WinId window;

    explicit OpenEditor(benchmark::State& state, const char* module = KIT_EDITOR_MODULE,
                        void (*beforeOpen)(LoadedPlugin&) = nullptr) {
        win::start_headless();
        win::ClassInfo info;
        info.name = "BenchHost";
        info.proc = hostProc;
        win::register_class(info);
        win::CreateInfo create;
        create.class_name = "BenchHost";
        create.style = win::Style::Popup | win::Style::Visible;
        create.x = 10;
        create.y = 10;
        create.width = 600;
        create.height = 300;
        window = win::create_window(create);
        std::string reason;
        plugin = load_plugin(module, &reason);
        if (!plugin) {
            state.SkipWithError((std::string(module) + " refused: " + reason).c_str());
            return;
        }
        if (beforeOpen) beforeOpen(plugin);
        plugin.dispatch(plugOpEditorOpen, 0, 0, plug_pointer_of(window));
        win::pump_until_idle(1000);
    }
    ~OpenEditor() {
        if (plugin) plugin.dispatch(plugOpEditorClose);
        plugin.close();
        win::reset_desktop();
    }
};

void editorRedraw(benchmark::State& state) {
    OpenEditor editor(state);
    if (!editor.plugin) return;
    OrbPluginRecord* r = editor.plugin.record();
    int round = 0;
    for (auto _ : state) {
        const float value = (round++ & 1) ? 0.25f : 0.75f;
        for (int i = 0; i < kParameters; ++i) r->setParameter(r, i, i == 14 ? 0.0f : value);
        editor.plugin.dispatch(plugOpEditorIdle);
    }
}

void editorPaint(benchmark::State& state) {
    OpenEditor editor(state);
    if (!editor.plugin) return;
    const win::WinId frame = win::get_window(editor.window, win::Gw::Child);
    for (auto _ : state) {
        win::invalidate_rect(frame, nullptr, false);
        win::update_window(frame);
    }
}

void editorIdle(benchmark::State& state) {
    OpenEditor editor(state);
    if (!editor.plugin) return;
    editor.plugin.dispatch(plugOpEditorIdle);
    for (auto _ : state) editor.plugin.dispatch(plugOpEditorIdle);
}

void zephIdle(benchmark::State& state) {
    OpenEditor editor(state, ZEPH_MODULE);
    if (!editor.plugin) return;
    editor.plugin.dispatch(plugOpEditorIdle);
    for (auto _ : state) editor.plugin.dispatch(plugOpEditorIdle);
}

constexpr int kLampHits = 16;
constexpr int32_t kLampBlock = 256;
const std::filesystem::path kLampSamples =
    std::filesystem::temp_directory_path() / ("kd4lamps" + std::to_string(getpid()));
const std::filesystem::path kLampKit = std::filesystem::path(KD4_MODULE).parent_path() / "BenchLamps.txt";

// The program named after the bench kit, resumed so that the kit loads.
void loadLampKit(LoadedPlugin& plugin) {
    char name[] = "BenchLamps";
    plugin.dispatch(plugOpSetProgramName, 0, 0, name);
    plugin.dispatch(plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(plugOpSetBlockSize, 0, kLampBlock);
    plugin.dispatch(plugOpSetActive, 0, 1);
}

void kd4Idle(benchmark::State& state) {
    // Samples of 300 frames: a struck block lights every slot, the silent one after it ends
    // every voice and so puts every lamp out.
    write_bench_drum_kit(kLampSamples, kLampKit, *plat::fs::host_to_windows(kLampSamples.string()), kLampHits, 300);
    {
        OpenEditor editor(state, KD4_MODULE, loadLampKit);
        if (editor.plugin) {
            OrbPluginRecord* r = editor.plugin.record();
            std::vector<OrbMidiEvent> notes(kLampHits);
            std::vector<char> bytes(sizeof(OrbEventList) + kLampHits * sizeof(OrbMidiEvent*));
            auto* list = reinterpret_cast<OrbEventList*>(bytes.data());
            list->count = kLampHits;
            for (int i = 0; i < kLampHits; ++i) {
                notes[size_t(i)] = OrbMidiEvent{1, 24, 0, {}, {0x90, uint8_t(36 + i), 100, 0}, 0};
                list->events[i] = &notes[size_t(i)];
            }
            std::vector<float> left(kLampBlock), right(kLampBlock);
            float* outputs[2] = {left.data(), right.data()};
            // The premise: a struck block lights lamp 0, the silent block after it puts it out.
            auto lampZero = [&] { return gfx::screen_surface().rgb(10 + 32 + 6, 10 + 113 + 5); };
            editor.plugin.dispatch(plugOpProcessEvents, 0, 0, list);
            r->processReplace(r, nullptr, outputs, kLampBlock);
            editor.plugin.dispatch(plugOpEditorIdle);
            const uint32_t lit = lampZero();
            r->processReplace(r, nullptr, outputs, kLampBlock);
            editor.plugin.dispatch(plugOpEditorIdle);
            if (lampZero() == lit) state.SkipWithError("the lamps do not flip: the bench kit did not load");
            bool strike = true;
            for (auto _ : state) {
                state.PauseTiming();
                if (strike) editor.plugin.dispatch(plugOpProcessEvents, 0, 0, list);
                r->processReplace(r, nullptr, outputs, kLampBlock);
                strike = !strike;
                state.ResumeTiming();
                editor.plugin.dispatch(plugOpEditorIdle);
            }
        }
    }
    std::filesystem::remove(kLampKit);
    std::filesystem::remove_all(kLampSamples);
}

}  // namespace

BENCHMARK(transparentOurs)->Name("transparent_36/ours");
BENCHMARK(transparentPixman)->Name("transparent_36/pixman");
BENCHMARK(editorPaint)->Name("editor_paint/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(editorRedraw)->Name("editor_redraw/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(editorIdle)->Name("editor_idle/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(zephIdle)->Name("zeph_idle/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(kd4Idle)->Name("kd4_idle/ours")->Unit(benchmark::kMicrosecond);
